// The page around the show: start and end screens, the tune, pacing,
// keys and taps, full screen, the pointer, the screen kept awake, pause
// while hidden, the listener's offset and a dropped tune. The show itself
// (effects, palettes, part sequencer and its part changes, frame counters)
// runs in show.wasm.
import { TunePlayer } from './tune_player.js'
import { AudibleOrder, OutputClock, latencyOf } from './audible.js'
import { ScreenLead } from './screen_lead.js'
import { startingOffset, keepOffset, parseOffset, OFFSET_LIMIT_MS } from './offset.js'
import { FrameTimeline, FRAME, PART, END } from './timeline.js'

const STEP_FRAME = 0, STEP_PART_CHANGED = 1, STEP_FINISHED = 2
const KEY_ESC = 27

const canvas = document.getElementById('screen')
const context2d = canvas.getContext('2d', { alpha: false })
const image = context2d.createImageData(320, 200)
const rgba = new Uint32Array(image.data.buffer)
const lut = new Uint32Array(256)

const ui = {
  start: document.getElementById('start'),
  end: document.getElementById('end'),
  play: document.getElementById('play'),
  again: document.getElementById('again'),
  fullscreen: document.getElementById('fullscreen'),
  message: document.getElementById('message'),
  tuneNote: document.getElementById('tune-note'),
  reduce: document.getElementById('reduce'),
  offset: document.getElementById('offset'),
}

const page = {
  state: 'loading', // loading, start, show, end
  wasm: null,
  tune: null,        // ArrayBuffer of the XM tune
  tuneName: 'korvil.xm',
  player: null,
  heard: new AudibleOrder(),
  output: new OutputClock(), // when what the context renders is heard
  acceptReports: false, // true once the worklet plays the tune now wanted
  lastOrder: 0,
  clockSource: '',   // which audio clock gave the last heard position
  screenLead: new ScreenLead(),
  offsetMs: 0,       // the listener's offset
  wakeLock: null,    // the screen kept awake while the show plays
  timeline: new FrameTimeline(0),
  hidden: false,
  frames: 0,
  parts: [],         // the part of every frame drawn, for the tests
  rafId: 0,          // the one pending animation frame, 0 if none
  starting: false,   // the player is being started
  frameStart: 0,     // the start of the frame being run, on the timeline
  animationFrameAt: 0, // the start of the animation frame running it
  changes: [],       // how each part change was decided, for the tests
}

function setState(state) {
  page.state = state
  document.body.dataset.state = state
  ui.start.hidden = state !== 'start' && state !== 'loading'
  ui.end.hidden = state !== 'end'
}

function say(text) {
  ui.message.textContent = text
  ui.message.hidden = !text
}

// --- drawing ---------------------------------------------------------------

function drawScreen() {
  const m = page.wasm
  const pixels = m.HEAPU8.subarray(m._kv_pixels(), m._kv_pixels() + 64000)
  const palette = m.HEAPU32.subarray(m._kv_palette() >> 2, (m._kv_palette() >> 2) + 256)
  for (let i = 0; i < 256; i++) {
    const c = palette[i] // 0x00RRGGBB; the canvas wants bytes R, G, B, A
    lut[i] = 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | ((c >>> 16) & 0xff)
  }
  for (let i = 0; i < 64000; i++) rgba[i] = lut[pixels[i]]
  context2d.putImageData(image, 0, 0)
}

function clearScreen() {
  rgba.fill(0xff000000)
  context2d.putImageData(image, 0, 0)
}

// --- the tune --------------------------------------------------------------

function latencyMs() {
  return latencyOf(page.player && page.player.context) * 1000
}

function makePlayer() {
  return new TunePlayer({
    // Reports still on their way from a tune just replaced must not count
    // for the new one: the worklet says it plays the new tune first, and
    // its port keeps the order of messages.
    onPlaying() {
      page.heard.clear()
      page.acceptReports = true
    },
    onOrder(order, startsAt, announced) {
      if (!page.acceptReports) return
      if (announced) return page.heard.announce(startsAt, order)
      page.lastOrder = order
      page.heard.report(startsAt, order)
    },
    onError: what => say(`The tune could not be played (${what}).`),
  })
}

async function startTune() {
  if (!page.player) page.player = makePlayer()
  await page.player.context.resume()
  await page.player.ready
  page.heard.clear()
  page.acceptReports = false
  page.lastOrder = 0
  page.player.play(page.tune.slice(0)) // the worklet takes the buffer over
}

// The order heard at performance time `at` (ms), the offset allowed for.
function heardOrderAt(at) {
  if (!page.player) return 0
  const heard = page.output.heardContextTime(page.player.context, at, page.offsetMs)
  page.clockSource = heard.source
  return page.heard.at(heard.time)
}

function stopTune() {
  if (page.player) page.player.stop()
  page.heard.clear()
}

// --- the show --------------------------------------------------------------

async function startShow() {
  if (!page.tune) {
    say('No tune: drop a korvil.xm on the page.')
    return
  }
  if (page.starting) return // a second click while the player warms up
  page.starting = true
  ui.play.disabled = ui.again.disabled = true
  say('')
  try {
    await startTune()
  } finally {
    page.starting = false
    ui.play.disabled = ui.again.disabled = false
  }
  page.wasm._kv_start(ui.reduce.checked ? 1 : 0)
  page.frames = 0
  page.parts = []
  page.changes = []
  page.screenLead.clear()
  page.timeline.restart(performance.now())
  setState('show')
  pointer.rest()
  keepAwake()
  arm()
}

// Keeps exactly one animation-frame callback pending while the show runs.
function arm() {
  if (!page.rafId) page.rafId = requestAnimationFrame(tick)
}

function endShow() {
  stopTune()
  clearScreen()
  setState('end')
  pointer.show()
  letSleep()
}

function tick(now) {
  page.rafId = 0
  if (page.state !== 'show' || page.hidden) return
  arm()
  page.screenLead.frameStarts(now) // what was drawn last time is on screen now
  page.animationFrameAt = now
  if (page.player) page.output.sample(page.player.context)
  const drawn = page.timeline.run(now, showSteps)
  if (drawn === END) endShow()
  else if (drawn > 0) {
    drawScreen()
    page.screenLead.drawn(performance.now())
  }
}

// One frame of the show, for the timeline.
const showSteps = {
  periodMs: () => page.wasm._kv_period() * 1000,
  step(startsAt) {
    const m = page.wasm
    const part = m._kv_part()
    const shownBefore = m._kv_frames_shown()
    page.frameStart = startsAt
    // The frame is on screen once this animation frame's drawing is: the
    // time since its start on the timeline and the measured drawing-to-screen.
    const lead = performance.now() - startsAt + page.screenLead.typical()
    // Were the part to go on, its next frame would be on screen this long after this one.
    const periodMs = m._kv_period() * 1000
    const gap = page.screenLead.gapTo(startsAt + periodMs, page.animationFrameAt, periodMs)
    const step = m._kv_step(lead / 1000, gap / 1000)
    if (m._kv_frames_shown() !== shownBefore) {
      page.frames++
      page.parts.push(part)
    }
    if (step === STEP_PART_CHANGED)
      page.changes.push({ part, startsAt, lead, gap, clock: page.clockSource, latency: latencyMs(), offset: page.offsetMs })
    if (step === STEP_FINISHED) return END
    return step === STEP_PART_CHANGED ? PART : FRAME
  },
}

function pause() {
  page.hidden = true
  if (page.state === 'show' && page.player) page.player.pause()
  page.heard.dropAnnounced() // the worklet announces it anew, later by the pause
  letSleep() // the browser lets it go with the tab anyway
}

function resume() {
  page.hidden = false
  if (page.state !== 'show') return
  if (page.player) page.player.unpause()
  page.timeline.restart(performance.now())
  keepAwake() // the browser let the lock go with the tab
  arm()
}

// --- the screen kept awake ---------------------------------------------------

// While the show plays the screen stays on, as for a film; a browser without
// the Screen Wake Lock API, or one that refuses, leaves it to its settings.
async function keepAwake() {
  if (!navigator.wakeLock || (page.wakeLock && !page.wakeLock.released)) return
  try {
    const lock = await navigator.wakeLock.request('screen')
    if (page.state === 'show' && !page.hidden) page.wakeLock = lock
    else lock.release() // the show ended while the request was on its way
  } catch {
    page.wakeLock = null
  }
}

function letSleep() {
  if (page.wakeLock) page.wakeLock.release().catch(() => {})
  page.wakeLock = null
}

// --- the pointer and the corner button --------------------------------------

// During the show the pointer and the full-screen button keep off the
// picture: both go when the show starts in full screen, when it goes full
// screen, and after the mouse has rested 2 s; both come back when it moves.
const POINTER_REST_MS = 2000

const pointer = {
  timer: 0,
  show() {
    clearTimeout(this.timer)
    document.body.classList.remove('resting')
  },
  rest() {
    clearTimeout(this.timer)
    if (page.state !== 'show') return
    if (document.fullscreenElement) document.body.classList.add('resting')
    else this.moved()
  },
  moved() {
    this.show()
    if (page.state === 'show')
      this.timer = setTimeout(() => {
        if (page.state === 'show') document.body.classList.add('resting')
      }, POINTER_REST_MS)
  },
}

document.addEventListener('mousemove', () => pointer.moved())
document.addEventListener('fullscreenchange', () => pointer.rest())

// --- input -----------------------------------------------------------------

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen()
  // Not every browser has it for a page (phones' may have it for videos only).
  else document.documentElement.requestFullscreen?.().catch(() => {})
}

document.addEventListener('keydown', e => {
  if (e.key === 'F11') {
    e.preventDefault()
    toggleFullscreen()
    return
  }
  if (page.state !== 'show') return
  // Every key goes to the show, which reads one a frame and acts on ESC only.
  const code = e.key === 'Escape' ? KEY_ESC : e.keyCode
  if (code) page.wasm._kv_key(code)
  if (code === KEY_ESC) e.preventDefault()
})

document.addEventListener('visibilitychange', () => {
  if (document.hidden) pause()
  else resume()
})

ui.play.addEventListener('click', () => startShow())
ui.fullscreen.addEventListener('click', () => toggleFullscreen())
// Touch works where keys do: a tap on the picture toggles full screen, as
// F11 does, and a tap anywhere on the end screen plays again.
canvas.addEventListener('click', () => {
  if (page.state === 'show') toggleFullscreen()
})
ui.end.addEventListener('click', () => startShow())

// A tune dropped on the page: on the start screen the next start plays to
// it; during the show or after it, the show starts over with it at once.
document.addEventListener('dragover', e => {
  e.preventDefault()
  document.body.classList.add('dragging')
})
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'))
document.addEventListener('drop', async e => {
  e.preventDefault()
  document.body.classList.remove('dragging')
  const file = e.dataTransfer && e.dataTransfer.files[0]
  if (!file) return
  await useTune(await file.arrayBuffer(), file.name)
})

async function useTune(buffer, name) {
  page.tune = buffer
  page.tuneName = name
  ui.tuneNote.textContent = `Tune: ${name}`
  if (page.state === 'start' || page.state === 'loading') {
    ui.play.disabled = page.wasm === null
    return
  }
  stopTune()
  await startShow()
}

// --- reduced flashing -----------------------------------------------------

// The switch starts as the browser's reduced-motion setting says and follows
// it until the person sets it themselves.
const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)')
let reduceSetByHand = false
ui.reduce.checked = reducedMotion.matches
reducedMotion.addEventListener('change', () => {
  if (!reduceSetByHand) ui.reduce.checked = reducedMotion.matches
})
ui.reduce.addEventListener('change', () => { reduceSetByHand = true })

// --- the listener's offset -------------------------------------------------

page.offsetMs = startingOffset(location.search, storage())
ui.offset.min = -OFFSET_LIMIT_MS
ui.offset.max = OFFSET_LIMIT_MS
ui.offset.value = page.offsetMs
ui.offset.addEventListener('change', () => {
  const ms = parseOffset(ui.offset.value)
  if (ms === null) {
    ui.offset.value = page.offsetMs // out of range or not a number: as it was
    return
  }
  page.offsetMs = ms
  keepOffset(storage(), ms)
})

function storage() {
  try { return window.localStorage } catch { return null }
}

// --- start-up --------------------------------------------------------------

async function load() {
  const [wasm, tune] = await Promise.all([
    // The driver asks for the order heard a moment after the frame's start.
    createShow({ heardIn: ahead => heardOrderAt(page.frameStart + ahead * 1000) }),
    fetch('korvil.xm').then(r => (r.ok ? r.arrayBuffer() : null)).catch(() => null),
  ])
  page.wasm = wasm
  if (tune && !page.tune) page.tune = tune
  if (!page.tune) ui.tuneNote.textContent = 'No korvil.xm next to the page: drop one here.'
  clearScreen()
  ui.play.textContent = 'Start'
  ui.play.disabled = !page.tune
  setState('start')
}

// For the tests and the curious: what the page is doing.
window.korviltane = {
  get state() { return page.state },
  get order() { return page.lastOrder },
  get heardOrder() { return heardOrderAt(performance.now()) },
  get part() { return page.wasm ? page.wasm._kv_part() : 0 },
  get frames() { return page.frames },
  get parts() { return page.parts.slice() },
  get latency() { return latencyMs() },
  get offsetMs() { return page.offsetMs },
  // Each part change: the part that ended, its frame's start, the screen
  // lead (ms), the audio clock used, the output latency and the offset.
  get changes() { return page.changes.slice() },
  // What the browser says of its audio output now.
  get audio() {
    const c = page.player && page.player.context
    if (!c) return null
    const stamp = c.getOutputTimestamp ? c.getOutputTimestamp() : null
    return { sampleRate: c.sampleRate, outputLatency: c.outputLatency, baseLatency: c.baseLatency,
      currentTime: c.currentTime, stamp: stamp && { contextTime: stamp.contextTime, performanceTime: stamp.performanceTime },
      now: performance.now() }
  },
  get wakeLockHeld() { return Boolean(page.wakeLock && !page.wakeLock.released) },
  get reducing() { return page.wasm ? page.wasm._kv_reducing() === 1 : false },
  // Part `part` alone for `count` frames as the switch now stands: a hash
  // of each frame as seen (its pixels through its palette).
  partFrames(part, count) {
    const m = page.wasm
    if (!m._kv_test_begin(part, ui.reduce.checked ? 1 : 0)) return []
    const hashes = []
    for (let f = 0; f < count; f++) {
      const pixels = m._kv_test_frame()
      if (!pixels) break
      const palette = m._kv_test_palette() >> 2
      let h = 0x811c9dc5
      for (let i = 0; i < 64000; i++) h = Math.imul(h ^ m.HEAPU32[palette + m.HEAPU8[pixels + i]], 0x01000193)
      hashes.push(h >>> 0)
    }
    return hashes
  },
  // The show's last frame through its palette as RGBA bytes.
  frameRgba() {
    const m = page.wasm
    const out = new Uint8ClampedArray(320 * 200 * 4)
    for (let i = 0; i < 64000; i++) {
      const c = m.HEAPU32[(m._kv_palette() >> 2) + m.HEAPU8[m._kv_pixels() + i]]
      out.set([(c >> 16) & 255, (c >> 8) & 255, c & 255, 255], i * 4)
    }
    return out
  },
  useTune,
}

load().catch(e => say(`The show could not be loaded: ${e}`))
