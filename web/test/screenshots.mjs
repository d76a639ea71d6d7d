// Screenshots of the page in headless Chromium: the start screen, each of
// the four parts and the end screen; the start screen on a 390x844 phone
// upright and on its side; the show in full screen at 1920x1080. PNG files
// in the given folder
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
}

// The start screen on a phone, then the show full screen on a big one.
async function startScreen(page) {
  await page.goto(server.url)
  await page.waitForFunction(() => window.korviltane && korviltane.state === 'start')
}
try {
  const phone = await launch({ viewport: { width: 390, height: 844 }, touch: true })
  try {
    const page = await phone.newPage()
    for (const [name, viewport] of [['7-phone-upright.png', { width: 390, height: 844 }],
      ['8-phone-on-its-side.png', { width: 844, height: 390 }]]) {
      await page.setViewportSize(viewport)
      await startScreen(page)
      await page.screenshot({ path: path.join(out, name) })
      console.log(path.join(out, name))
    }
  } finally {
    await phone.close()
  }
  const big = await launch({ viewport: { width: 1920, height: 1080 } })
  try {
    const page = await big.newPage()
    await startScreen(page)
    await dropTune(page, testTune({ rows: 32 }))
    await page.click('#fullscreen')
    await page.waitForFunction(() => document.fullscreenElement !== null)
    await page.click('#play')
    await page.waitForFunction(() => korviltane.state === 'show' && korviltane.frames > 40, undefined, { polling: 20 })
    await page.waitForTimeout(800) // the corner button fades
    await page.screenshot({ path: path.join(out, '9-full-screen-1920x1080.png') })
    console.log(path.join(out, '9-full-screen-1920x1080.png'))
  } finally {
    await big.close()
  }
} finally {
  await server.close()
}
