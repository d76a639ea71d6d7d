// Short synthetic tunes from the project's XM writer (korviltane-webtune,
// built in build/ by web/test.sh; KORV_WEBTUNE names another).
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const tool = process.env.KORV_WEBTUNE || path.join(root, 'build/web/korviltane-webtune')

// `orders` orders of `rows` one-tick rows at `bpm`: an order lasts
// rows * 2.5 / bpm seconds (8 rows at 200 BPM: 0.1 s).
export function testTune({ orders = 70, rows = 8, bpm = 200 } = {}) {
  if (!fs.existsSync(tool)) throw new Error(`${tool} is missing: build the target korviltane-webtune`)
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korviltane-tune-'))
  const file = path.join(dir, 'korvil.xm')
  try {
    execFileSync(tool, [String(orders), String(rows), '1', String(bpm), file])
    return fs.readFileSync(file)
  } finally {
    fs.rmSync(dir, { recursive: true, force: true })
  }
}
