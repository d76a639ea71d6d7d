// Reads an 8-bit palettised PNG (as the capture tool writes them) into its
// indices and its palette as 0x00RRGGBB words.
import { readFileSync } from 'node:fs'
import { inflateSync } from 'node:zlib'

function paeth(a, b, c) {
  const p = a + b - c
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c)
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c
}

export function readIndexedPng(file) {
  const bytes = readFileSync(file)
  let width = 0, height = 0
  const palette = new Array(256).fill(0)
  const data = []
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at)
    const type = bytes.toString('latin1', at + 4, at + 8)
    const body = bytes.subarray(at + 8, at + 8 + length)
    if (type === 'IHDR') {
      width = body.readUInt32BE(0)
      height = body.readUInt32BE(4)
      if (body[8] !== 8 || body[9] !== 3) throw new Error(`${file}: not an 8-bit palettised PNG`)
    } else if (type === 'PLTE') {
      for (let i = 0; i < length / 3; i++) palette[i] = (body[3 * i] << 16) | (body[3 * i + 1] << 8) | body[3 * i + 2]
    } else if (type === 'IDAT') {
      data.push(body)
    }
    at += 12 + length
  }
  const raw = inflateSync(Buffer.concat(data))
  const indices = new Uint8Array(width * height)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)]
    const row = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1))
    for (let x = 0; x < width; x++) {
      const left = x > 0 ? indices[y * width + x - 1] : 0
      const up = y > 0 ? indices[(y - 1) * width + x] : 0
      const upLeft = x > 0 && y > 0 ? indices[(y - 1) * width + x - 1] : 0
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter]
      indices[y * width + x] = (row[x] + predictor) & 255
    }
  }
  return { width, height, indices, palette }
}
