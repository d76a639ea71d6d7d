// A short synthetic XM tune for the tests: `orders` orders of one silent
// pattern, `rows` rows each at speed 1, so the song position runs through
// every part's threshold in a few seconds.
// A 1-tick row lasts 2.5 / bpm seconds.

export function synthXm({ orders = 70, rows = 8, bpm = 200, channels = 2 } = {}) {
  const header = Buffer.alloc(60 + 276)
  header.write('Extended Module: ', 0, 'latin1')
  header.write('korviltane test', 17, 'latin1')
  header[37] = 0x1a
  header.write('test fixture', 38, 'latin1')
  header.writeUInt16LE(0x0104, 58)
  let p = 60
  header.writeUInt32LE(276, p); p += 4 // header size, from this field on
  header.writeUInt16LE(orders, p); p += 2
  header.writeUInt16LE(0, p); p += 2 // restart position
  header.writeUInt16LE(channels, p); p += 2
  header.writeUInt16LE(1, p); p += 2 // patterns
  header.writeUInt16LE(0, p); p += 2 // instruments
  header.writeUInt16LE(1, p); p += 2 // linear frequency table
  header.writeUInt16LE(1, p); p += 2 // speed: ticks per row
  header.writeUInt16LE(bpm, p); p += 2
  // order table: every order plays pattern 0 (already zero)

  const packed = Buffer.alloc(rows * channels, 0x80) // every cell empty
  const pattern = Buffer.alloc(9)
  pattern.writeUInt32LE(9, 0)
  pattern[4] = 0 // packing type
  pattern.writeUInt16LE(rows, 5)
  pattern.writeUInt16LE(packed.length, 7)
  return Buffer.concat([header, pattern, packed])
}
