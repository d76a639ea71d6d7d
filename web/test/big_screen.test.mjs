// The page on a big screen, in headless Chromium: the pointer and the
// full-screen button keep off the picture during the show, the screen is
// kept awake while it plays, and the listener's offset moves what is heard.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { servedPage, waitFor } from './served.mjs'
import { dropTune } from './browser.mjs'
import { testTune } from './tune.mjs'

const served = servedPage()

async function startShow(page, rows = 64) {
  await dropTune(page, testTune({ rows }))
  await page.click('#play')
  await waitFor(page, () => korviltane.state === 'show' && korviltane.frames > 3)
}

// That the pointer over the picture and the corner button are both seen
// (true) or both gone (false), once the button has had its 0.6 s to fade.
async function expectOnPicture(page, seen, what) {
  const look = () => page.evaluate(seen => ({
    pointer: getComputedStyle(document.getElementById('screen')).cursor !== 'none',
    button: Number(getComputedStyle(document.getElementById('fullscreen')).opacity) > (seen ? 0.3 : 0),
  }), seen)
  let now = await look()
  for (const until = Date.now() + 1000; Date.now() < until && !(now.pointer === seen && now.button === seen);) {
    await page.waitForTimeout(50)
    now = await look()
  }
  assert.deepEqual(now, { pointer: seen, button: seen }, what)
}

test('during the show the pointer and the corner button go after 2 s at rest and come back with the mouse', async () => {
  await served.withPage({}, async page => {
    await page.mouse.move(100, 100)
    await startShow(page)
    await expectOnPicture(page, true, 'gone before the mouse rested')
    await page.waitForTimeout(2000)
    await expectOnPicture(page, false, 'still there after 2 s at rest')
    await page.mouse.move(200, 150)
    await expectOnPicture(page, true, 'not back when the mouse moved')
    await page.keyboard.press('Escape')
    await waitFor(page, () => korviltane.state === 'end')
    await page.waitForTimeout(2300)
    await expectOnPicture(page, true, 'gone after the show')
  })
})

test('in full screen the pointer goes at once and comes back when the mouse moves', async () => {
  await served.withPage({}, async page => {
    await page.click('#fullscreen')
    await waitFor(page, () => document.fullscreenElement !== null, undefined, 5000)
    await startShow(page)
    await expectOnPicture(page, false, 'shown in full screen at rest')
    await page.mouse.move(300, 200)
    await expectOnPicture(page, true, 'not back when the mouse moved')
  })
})

test('the screen is kept awake while the show plays, let go at its end and after the tab comes back asked again', async () => {
  await served.withPage({}, async page => {
    assert.equal(await page.evaluate(() => korviltane.wakeLockHeld), false)
    await startShow(page)
    await waitFor(page, () => korviltane.wakeLockHeld, undefined, 5000)
    // Hidden, the browser lets the lock go; shown again, the page asks anew.
    const setHidden = hidden => page.evaluate(h => {
      Object.defineProperty(document, 'hidden', { value: h, configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    }, hidden)
    await setHidden(true)
    await waitFor(page, () => !korviltane.wakeLockHeld, undefined, 5000)
    await setHidden(false)
    await waitFor(page, () => korviltane.wakeLockHeld, undefined, 5000)
    await page.keyboard.press('Escape')
    await waitFor(page, () => korviltane.state === 'end')
    assert.equal(await page.evaluate(() => korviltane.wakeLockHeld), false, 'still held after the show')
  })
})

// How many orders the heard one trails the one just rendered, the median of
// a few looks a little apart.
async function ordersBehind(page) {
  const looks = []
  for (let i = 0; i < 7; i++) {
    looks.push(await page.evaluate(() => korviltane.order - korviltane.heardOrder))
    await page.waitForTimeout(60)
  }
  return looks.sort((a, b) => a - b)[3]
}

test('the offset from the address or the start screen is kept and holds the picture back by that much', async () => {
  await served.withPage({ query: '?offset=-150' }, async page => {
    assert.equal(await page.evaluate(() => korviltane.offsetMs), -150)
    assert.equal(await page.inputValue('#offset'), '-150')
    await page.fill('#offset', '1000')
    await page.dispatchEvent('#offset', 'change')
    await page.fill('#offset', '1200') // out of range: left as it was
    await page.dispatchEvent('#offset', 'change')
    assert.equal(await page.inputValue('#offset'), '1000')
    await page.goto(served.server.url)
    await page.waitForFunction(() => window.korviltane && korviltane.state === 'start')
    assert.equal(await page.evaluate(() => korviltane.offsetMs), 1000, 'not kept')

    // 0.1 s an order: a second later for the listener is ten orders back.
    await startShow(page, 8)
    await page.waitForTimeout(1500)
    const late = await ordersBehind(page)
    await page.evaluate(() => { // the start screen's control, hidden during the show
      const input = document.getElementById('offset')
      input.value = '0'
      input.dispatchEvent(new Event('change'))
    })
    const plain = await ordersBehind(page)
    assert.ok(late - plain >= 8 && late - plain <= 12, `the heard order trails by ${late} orders at +1000 ms, ${plain} at 0`)
  })
})
