// The page in headless Chromium: loading, the photosensitivity warning, the start click, the parts in
// turn with a short synthetic tune, ESC, pausing while hidden, and that
// nothing is fetched from anywhere but the page's own server.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { servedPage, waitFor } from './served.mjs'
import { dropTune, status, canvasAndExpected } from './browser.mjs'
import { testTune } from './tune.mjs'

const served = servedPage()

// A fresh tab on the start screen; closed again by b.close().
async function openPage() {
  const page = await served.open()
  return { page, requests: served.browser.requests, errors: page.errors, close: () => page.close() }
}

test('the page loads from its own server only and shows the start screen', async () => {
  const b = await openPage()
  try {
    await dropTune(b.page, testTune())
    await b.page.click('#play')
    await waitFor(b.page, () => korviltane.frames > 10)
    for (const url of b.requests) {
      const u = new URL(url)
      assert.ok(u.protocol === 'data:' || u.protocol === 'blob:' || u.hostname === '127.0.0.1', `request left the machine: ${url}`)
    }
    // The worklet and libopenmpt came from here (workers' fetches are seen by the server).
    for (const file of ['/show.wasm', '/tune.worklet.js', '/libopenmpt.worklet.js'])
      assert.ok(served.server.requested.includes(file), `${file} was not loaded from the page's server`)
    assert.deepEqual(b.errors, [])
  } finally {
    await b.close()
  }
})

test('the start screen warns of flashing images before the show can start', async () => {
  const b = await openPage()
  try {
    assert.equal(await b.page.isVisible('#start #warning'), true)
    const text = (await b.page.textContent('#warning')).replace(/\s+/g, ' ')
    assert.match(text, /^Photosensitivity warning: this show contains flashing images/)
    // Read before the button: it comes first on the screen, and nothing has been drawn yet.
    const warningFirst = await b.page.evaluate(() =>
      Boolean(document.getElementById('warning').compareDocumentPosition(document.getElementById('play')) &
        Node.DOCUMENT_POSITION_FOLLOWING))
    assert.equal(warningFirst, true, 'the warning comes after the Start button')
    const warning = await b.page.locator('#warning').boundingBox()
    const play = await b.page.locator('#play').boundingBox()
    assert.ok(warning.y + warning.height <= play.y, 'the warning is not above the Start button')
    assert.equal((await status(b.page)).frames, 0)
    await dropTune(b.page, testTune())
    await b.page.click('#play')
    await waitFor(b.page, () => korviltane.state === 'show')
    assert.equal(await b.page.isVisible('#warning'), false, 'the warning stays over the show')
  } finally {
    await b.close()
  }
})

test('after the start click the song position advances and the canvas shows the first part', async () => {
  const b = await openPage()
  try {
    assert.equal(await b.page.isVisible('#start'), true)
    await dropTune(b.page, testTune({ rows: 32 })) // 0.4 s an order: part 1 lasts over 4 s
    await b.page.click('#play')
    await waitFor(b.page, () => korviltane.order >= 2 && korviltane.frames >= 5)
    const s = await status(b.page)
    assert.equal(s.state, 'show')
    assert.equal(s.part, 0)
    assert.ok(s.parts.every(p => p === 0))
    assert.equal(await b.page.isVisible('#start'), false)
    const { differ, lit } = await canvasAndExpected(b.page)
    assert.equal(differ, 0, 'the canvas does not hold the show\'s last frame')
    assert.ok(lit > 1000, `only ${lit} pixels of the fire are lit`)
  } finally {
    await b.close()
  }
})

test('with a short tune all four parts come in turn, then the end screen', async () => {
  const b = await openPage()
  try {
    await dropTune(b.page, testTune()) // 0.1 s an order, 7 s in all
    await b.page.click('#play')
    await waitFor(b.page, () => korviltane.state === 'end', undefined, 30000)
    const { parts } = await status(b.page)
    const sequence = parts.filter((p, i) => i === 0 || p !== parts[i - 1])
    assert.deepEqual(sequence, [0, 1, 2, 3])
    for (const part of [0, 1, 2, 3])
      assert.ok(parts.filter(p => p === part).length >= 3, `part ${part + 1} drew only a frame or two`)
    assert.equal(await b.page.isVisible('#end'), true)
  } finally {
    await b.close()
  }
})

test('ESC ends the show on the end screen; later parts draw nothing', async () => {
  const b = await openPage()
  try {
    await dropTune(b.page, testTune({ rows: 24 }))
    await b.page.click('#play')
    await waitFor(b.page, () => korviltane.part === 1 && korviltane.frames > 3)
    await b.page.keyboard.press('Escape')
    await waitFor(b.page, () => korviltane.state === 'end', undefined, 5000)
    const { parts } = await status(b.page)
    assert.ok(!parts.includes(2) && !parts.includes(3), `parts drawn: ${[...new Set(parts)]}`)
    assert.equal(await b.page.isVisible('#end'), true)
  } finally {
    await b.close()
  }
})

test('a hidden tab pauses show and music together, and both resume', async () => {
  const b = await openPage()
  try {
    await dropTune(b.page, testTune({ rows: 64 }))
    await b.page.click('#play')
    await waitFor(b.page, () => korviltane.frames > 5)
    const setHidden = hidden => b.page.evaluate(h => {
      Object.defineProperty(document, 'hidden', { value: h, configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    }, hidden)
    await setHidden(true)
    await b.page.waitForTimeout(300) // let reports already on their way arrive
    const paused = await status(b.page)
    const order = await b.page.evaluate(() => korviltane.order)
    await b.page.waitForTimeout(1500)
    const still = await status(b.page)
    assert.equal(still.frames, paused.frames, 'frames went on while hidden')
    assert.equal(await b.page.evaluate(() => korviltane.order), order, 'the music went on while hidden')
    await setHidden(false)
    await waitFor(b.page, f => korviltane.frames > f + 5, paused.frames)
    await waitFor(b.page, o => korviltane.order > o, order, 10000)
  } finally {
    await b.close()
  }
})

test('a tune dropped during the show starts the show over with it', async () => {
  const b = await openPage()
  try {
    await dropTune(b.page, testTune({ rows: 8 }))
    await b.page.click('#play')
    await waitFor(b.page, () => korviltane.part >= 1)
    await dropTune(b.page, testTune({ rows: 32 }), 'other.xm')
    await waitFor(b.page, () => korviltane.state === 'show' && korviltane.part === 0 && korviltane.frames > 3)
    assert.match(await b.page.textContent('#tune-note'), /other\.xm/)
  } finally {
    await b.close()
  }
})

test('the corner button and F11 toggle full screen', async () => {
  const b = await openPage()
  try {
    await b.page.click('#fullscreen')
    await waitFor(b.page, () => document.fullscreenElement !== null, undefined, 5000)
    await b.page.keyboard.press('F11')
    await waitFor(b.page, () => document.fullscreenElement === null, undefined, 5000)
    await b.page.keyboard.press('F11')
    await waitFor(b.page, () => document.fullscreenElement !== null, undefined, 5000)
  } finally {
    await b.close()
  }
})

test('the Reduce flashing switch sits by the warning, follows prefers-reduced-motion and changes what is drawn', async () => {
  // No preference: off, right under the warning and above the Start button.
  const plain = await openPage()
  try {
    assert.equal(await plain.page.isVisible('#start #reduce'), true)
    assert.equal(await plain.page.isChecked('#reduce'), false)
    assert.match((await plain.page.textContent('label:has(#reduce)')).trim(), /^Reduce flashing$/)
    const warning = await plain.page.locator('#warning').boundingBox()
    const reduce = await plain.page.locator('#reduce').boundingBox()
    const play = await plain.page.locator('#play').boundingBox()
    assert.ok(warning.y + warning.height <= reduce.y && reduce.y + reduce.height <= play.y,
      'the switch is not between the warning and the Start button')
    assert.match((await plain.page.textContent('#warning')).replace(/\s+/g, ' '), /Reduce flashing dims/)
  } finally {
    await plain.close()
  }

  // The browser reports reduced motion (through the DevTools protocol): on
  // from the start, and it follows the setting until set by hand.
  const page = await served.browser.newPage()
  try {
    const cdp = await served.browser.context.newCDPSession(page)
    const emulate = value => cdp.send('Emulation.setEmulatedMedia',
      { features: [{ name: 'prefers-reduced-motion', value }] })
    await emulate('reduce')
    await page.goto(served.server.url)
    await page.waitForFunction(() => window.korviltane && korviltane.state === 'start')
    assert.equal(await page.isChecked('#reduce'), true)
    await emulate('no-preference')
    await page.waitForFunction(() => !document.getElementById('reduce').checked, undefined, { timeout: 5000 })
    await emulate('reduce')
    await page.waitForFunction(() => document.getElementById('reduce').checked, undefined, { timeout: 5000 })

    // What is drawn: the cube's first 450 frames as seen, with the switch on
    // and off. The frames before it comes close are the same; the mode
    // changes some of those after.
    const on = await page.evaluate(() => korviltane.partFrames(3, 450))
    await page.click('#reduce')
    assert.equal(await page.isChecked('#reduce'), false)
    await emulate('reduce') // set by hand now: the setting no longer moves it
    await page.waitForTimeout(200)
    assert.equal(await page.isChecked('#reduce'), false)
    const off = await page.evaluate(() => korviltane.partFrames(3, 450))
    assert.equal(on.length, 450)
    assert.equal(off.length, 450)
    assert.deepEqual(on.slice(0, 100), off.slice(0, 100), 'the mode changed frames that needed nothing')
    const changed = on.filter((h, i) => h !== off[i]).length
    assert.ok(changed > 0, 'the switch changed no frame')

    // The show itself starts with the mode as the switch says.
    await page.click('#reduce')
    await dropTune(page, testTune())
    await page.click('#play')
    await page.waitForFunction(() => korviltane.state === 'show' && korviltane.frames > 3)
    assert.equal(await page.evaluate(() => korviltane.reducing), true)
    assert.deepEqual(page.errors, [])
  } finally {
    await page.close()
  }
})
