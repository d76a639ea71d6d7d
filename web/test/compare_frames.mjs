// Frames of every part from the WebAssembly build against the native
// library's: same palette, same indices, frame by frame.
// Usage: node --no-experimental-fetch compare_frames.mjs NATIVE_DUMP SHOW_JS
// NATIVE_DUMP is korviltane-webframes; SHOW_JS the built show.js.
import { spawnSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { createRequire } from 'node:module'
import path from 'node:path'

// Frames per part: enough to pass every lettering window and script change.
const PARTS = [
  { part: 1, count: 1300 },
  { part: 2, count: 1500 },
  { part: 3, count: 900 },
  { part: 4, count: 1500 },
]
const FRAME = 64000
const PALETTE = 1024

const [nativeDump, showJs] = process.argv.slice(2)
if (!nativeDump || !showJs) {
  console.error('usage: compare_frames.mjs NATIVE_DUMP SHOW_JS')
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

function wasmFrames(show, part, count) {
  if (!show._kv_test_begin(part)) throw new Error(`wasm refused part ${part}`)
  const words = show._kv_test_palette() >> 2
  const palette = Buffer.from(show.HEAPU32.slice(words, words + 256).buffer) // little-endian, as the dump
  const frames = []
  for (let i = 0; i < count; i++) {
    const at = show._kv_test_frame()
    frames.push(sha(show.HEAPU8.subarray(at, at + FRAME)))
  }
  return { palette: sha(palette), frames }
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
  const wasm = wasmFrames(show, part, count)
  const problems = []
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
    console.log(`ok - part ${part}: palette and ${count} frames identical`)
  }
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed ? 1 : 0)
