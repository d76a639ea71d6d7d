// Frames of every part from the WebAssembly build against the native
// library's: same palette, same indices, frame by frame.
// Usage: node --no-experimental-fetch compare_frames.mjs NATIVE_DUMP SHOW_JS CAPTURE
// NATIVE_DUMP is korviltane-webframes; SHOW_JS the built show.js; CAPTURE
// the capture tool, whose `--part N --count K` frames (PNGs) are compared
// with the WebAssembly frames at a few places in every part.
import { spawnSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { readIndexedPng } from './png.mjs'

// Frames per part: enough to pass every lettering window and script change.
const PARTS = [
  { part: 1, count: 1300 },
  { part: 2, count: 1500 },
  { part: 3, count: 900 },
  { part: 4, count: 1500 },
]
const FRAME = 64000
const PALETTE = 1024

const [nativeDump, showJs, capture] = process.argv.slice(2)
if (!nativeDump || !showJs || !capture) {
  console.error('usage: compare_frames.mjs NATIVE_DUMP SHOW_JS CAPTURE')
  process.exit(2)
}

const sha = bytes => createHash('sha256').update(bytes).digest('hex')

function nativeFrames(part, count) {
  const run = spawnSync(nativeDump, [String(part), String(count)], { maxBuffer: PALETTE + count * FRAME + 1 })
  if (run.status !== 0) throw new Error(`${nativeDump} ${part} ${count} failed: ${run.stderr}`)
  const out = run.stdout
  if (out.length !== PALETTE + count * FRAME) throw new Error(`native dump of part ${part}: ${out.length} bytes`)
  return {
    palette: sha(out.subarray(0, PALETTE)),
    frames: Array.from({ length: count }, (_, i) => sha(out.subarray(PALETTE + i * FRAME, PALETTE + (i + 1) * FRAME))),
  }
}

// Frames of one part from the WebAssembly build; `keep` lists frame
// numbers whose indices are kept whole besides their hashes.
function wasmFrames(show, part, count, keep = []) {
  if (!show._kv_test_begin(part, 0)) throw new Error(`wasm refused part ${part}`)
  const words = show._kv_test_palette() >> 2
  const colours = show.HEAPU32.slice(words, words + 256)
  const palette = Buffer.from(colours.buffer) // little-endian, as the dump
  const frames = []
  const kept = new Map()
  for (let i = 0; i < count; i++) {
    const at = show._kv_test_frame()
    frames.push(sha(show.HEAPU8.subarray(at, at + FRAME)))
    if (keep.includes(i)) kept.set(i, show.HEAPU8.slice(at, at + FRAME))
  }
  return { palette: sha(palette), colours: Array.from(colours), frames, kept }
}

// The capture tool's `--part N --count K`, written as PNGs for the frames in
// `keep`, against the WebAssembly frames kept at the same numbers.
function compareWithCapture(part, count, wasm, keep) {
  const dir = mkdtempSync(path.join(tmpdir(), 'korv-webframes-'))
  try {
    const only = keep.map(f => `${part}:${f}`).join(',')
    const run = spawnSync(capture, ['--part', String(part), '--count', String(count), '--frames', dir, '--only', only],
      { encoding: 'utf8' })
    if (run.status !== 0) return `capture --part ${part} failed: ${run.stderr}`
    for (const f of keep) {
      const png = readIndexedPng(path.join(dir, `part${part}-${String(f).padStart(5, '0')}.png`))
      if (png.palette.some((c, i) => c !== wasm.colours[i])) return `capture's palette of part ${part} differs`
      const frame = wasm.kept.get(f)
      const at = png.indices.findIndex((v, i) => v !== frame[i])
      if (at >= 0) return `capture's frame ${f} of part ${part} differs at pixel ${at % 320},${Math.floor(at / 320)}`
    }
    return null
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

// The fire's seeds come from rand(), never seeded: the browser build must
// give the native C library's sequence.
function compareRand(show, count) {
  const run = spawnSync(nativeDump, ['rand', String(count)], { encoding: 'utf8' })
  if (run.status !== 0) throw new Error(`${nativeDump} rand failed: ${run.stderr}`)
  const native = run.stdout.trim().split('\n').map(Number)
  const wasm = Array.from({ length: count }, (_, i) => show._kv_test_rand(i === 0 ? 1 : 0))
  const first = native.findIndex((v, i) => v !== wasm[i])
  return first < 0 && native.length === count ? null : `rand() differs from value ${first} on`
}

const require = createRequire(import.meta.url)
const show = await require(path.resolve(showJs))()

let passed = 0, failed = 0
const randProblem = compareRand(show, 100000)
if (randProblem) {
  failed++
  console.log(`not ok - ${randProblem}`)
} else {
  passed++
  console.log('ok - rand() gives the native sequence')
}
for (const { part, count } of PARTS) {
  const native = nativeFrames(part, count)
  const keep = [0, Math.floor(count / 2), count - 1]
  const wasm = wasmFrames(show, part, count, keep)
  const problems = []
  const captureProblem = compareWithCapture(part, count, wasm, keep)
  if (captureProblem) problems.push(captureProblem)
  if (native.palette !== wasm.palette) problems.push('palette differs')
  const first = native.frames.findIndex((h, i) => h !== wasm.frames[i])
  if (first >= 0) {
    const total = native.frames.filter((h, i) => h !== wasm.frames[i]).length
    problems.push(`${total} of ${count} frames differ, the first is frame ${first}`)
  }
  if (problems.length) {
    failed++
    console.log(`not ok - part ${part}: ${problems.join('; ')}`)
  } else {
    passed++
    console.log(`ok - part ${part}: palette and ${count} frames identical, and frames ${keep.join(', ')} as the capture tool writes them`)
  }
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed ? 1 : 0)
