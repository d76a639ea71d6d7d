// Screenshots of the page in headless Chromium: the start screen, each of
// the four parts and the end screen, as PNG files in the given folder
// (default build-web/screenshots). Plays the built page's own korvil.xm if it
// has one, else a synthetic tune at 0.4 s an order.
// Usage: node web/test/screenshots.mjs [FOLDER]
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { serve } from './static_server.mjs'
import { launch, dropTune } from './browser.mjs'
import { testTune } from './tune.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const dist = path.resolve(here, '../dist')
const out = path.resolve(process.argv[2] || path.join(here, '../../build-web/screenshots'))
fs.mkdirSync(out, { recursive: true })

const server = await serve(dist)
const browser = await launch({ viewport: { width: 1280, height: 720 } }) // wider than 4:3: bars left and right
try {
  const page = await browser.newPage()
  await page.goto(server.url)
  await page.waitForFunction(() => window.korviltane && korviltane.state === 'start')
  if (!fs.existsSync(path.join(dist, 'korvil.xm'))) {
    await dropTune(page, testTune({ rows: 32 }))
    await page.waitForFunction(() => !document.getElementById('play').disabled)
  }
  const shot = async name => {
    await page.screenshot({ path: path.join(out, name) })
    console.log(path.join(out, name))
  }
  await shot('1-start.png')
  await page.click('#play')
  // Each part some way in: a second of frames after it began.
  for (const part of [0, 1, 2, 3]) {
    await page.waitForFunction(p => korviltane.part === p, part, { timeout: 180000, polling: 20 })
    const from = await page.evaluate(() => korviltane.frames)
    await page.waitForFunction(([p, f]) => korviltane.part !== p || korviltane.frames > f + 28, [part, from], { timeout: 60000, polling: 20 })
    await shot(`${part + 2}-part${part + 1}.png`)
  }
  await page.keyboard.press('Escape')
  await page.waitForFunction(() => korviltane.state === 'end')
  await shot('6-end.png')
} finally {
  await browser.close()
  await server.close()
}
