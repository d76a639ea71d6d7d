// The page on a phone (390x844, touched, in headless Chromium): the start
// screen readable and reachable upright and on its side, the picture the
// full width at 4:3, and taps wherever keys act.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { servedPage, waitFor } from './served.mjs'
import { dropTune } from './browser.mjs'
import { testTune } from './tune.mjs'

const PORTRAIT = { width: 390, height: 844 }
const LANDSCAPE = { width: 844, height: 390 }
const served = servedPage({ viewport: PORTRAIT, touch: true })

test('upright and on its side the warning, the switch and Start are readable and reachable without zooming', async () => {
  for (const [name, viewport] of [['upright', PORTRAIT], ['on its side', LANDSCAPE]]) {
    await served.withPage({ viewport }, async page => {
      const width = await page.evaluate(() => document.documentElement.scrollWidth)
      assert.ok(width <= viewport.width, `${name}: the page is ${width} px wide, wider than the screen`)
      for (const [what, selector, minFont] of [['the warning', '#warning', 14], ['the switch', 'label:has(#reduce)', 14],
        ['Start', '#play', 14]]) {
        const element = page.locator(selector)
        await element.scrollIntoViewIfNeeded()
        const box = await element.boundingBox()
        assert.ok(box.x >= 0 && box.x + box.width <= viewport.width && box.y >= 0 && box.y + box.height <= viewport.height,
          `${name}: ${what} is not all on the screen (${JSON.stringify(box)})`)
        const font = await element.evaluate(e => parseFloat(getComputedStyle(e).fontSize))
        assert.ok(font >= minFont, `${name}: ${what} is in ${font} px type`)
      }
      const play = await page.locator('#play').boundingBox()
      assert.ok(play.height >= 44, `${name}: Start is ${play.height} px high, less than a fingertip`)
      await page.tap('#reduce')
      assert.equal(await page.isChecked('#reduce'), true, `${name}: the switch does not take a tap`)
    })
  }
})

test('a tap starts the show, the picture fills the width at 4:3, a tap on it toggles full screen, a tap on the end screen plays again', async () => {
  await served.withPage({ viewport: PORTRAIT }, async page => {
    await dropTune(page, testTune({ rows: 64 }))
    await page.tap('#play')
    await waitFor(page, () => korviltane.state === 'show' && korviltane.frames > 3)
    const box = await page.locator('#screen').boundingBox()
    assert.equal(box.width, PORTRAIT.width)
    assert.ok(Math.abs(box.height - PORTRAIT.width * 3 / 4) < 1, `the picture is ${box.width}x${box.height}`)
    await page.tap('#screen')
    await waitFor(page, () => document.fullscreenElement !== null, undefined, 5000)
    await page.tap('#screen')
    await waitFor(page, () => document.fullscreenElement === null, undefined, 5000)
    assert.equal(await page.evaluate(() => korviltane.state), 'show', 'a tap on the picture did more than full screen')
    await page.keyboard.press('Escape')
    await waitFor(page, () => korviltane.state === 'end')
    await page.touchscreen.tap(PORTRAIT.width / 2, 60) // not on the button
    await waitFor(page, () => korviltane.state === 'show' && korviltane.frames > 3, undefined, 10000)
  })
})
