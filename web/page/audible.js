// The song position heard at a given moment, from the audio clock. The
// worklet reports each order with the context time at which it starts in
// the rendered stream; the output clock below tells which context time is
// heard at which performance.now(). A listener's offset moves the sound
// later still. Context times are in seconds, performance times in
// milliseconds.

import { median } from './median.js'

const KEEP_S = 2 // reports older than this (behind the latest heard one) are dropped

export class AudibleOrder {
  constructor() {
    this.reports = [] // {time, order, announced}, by context time
  }

  clear() {
    this.reports.length = 0
  }

  // The order starts at `time`, as rendered: it takes the place of its
  // announcement and of anything announced after it.
  report(time, order) {
    this.dropFrom(time, order)
    this.reports.push({ time, order, announced: false })
  }

  // The order will start at `time`, by the song's timeline.
  announce(time, order) {
    this.dropFrom(time, order)
    this.reports.push({ time, order, announced: true })
  }

  dropAnnounced() {
    this.reports = this.reports.filter(r => !r.announced)
  }

  dropFrom(time, order) {
    while (this.reports.length > 0) {
      const last = this.reports[this.reports.length - 1]
      if (!(last.announced && (last.order === order || last.time >= time))) break
      this.reports.pop()
    }
  }

  // The order sounding at context time `time`: 0 before anything reported
  // (the tune starts at order 0).
  at(time) {
    let order = 0
    for (const r of this.reports) {
      if (r.time > time) break
      order = r.order
    }
    this.trim(time - KEEP_S)
    return order
  }

  // Drops reports before `cutoff`, keeping the newest of those: it still
  // tells what is heard until a later report is.
  trim(cutoff) {
    let drop = 0
    while (drop + 1 < this.reports.length && this.reports[drop + 1].time <= cutoff) drop++
    if (drop > 0) this.reports.splice(0, drop)
  }
}

// Seconds the output lags what is rendered, as far as the browser tells.
export function latencyOf(context) {
  if (!context) return 0
  const output = Number.isFinite(context.outputLatency) ? context.outputLatency : 0
  const base = Number.isFinite(context.baseLatency) ? context.baseLatency : 0
  return Math.max(0, output + base)
}

// When the output plays what the page renders. Two clocks are read:
// - the render clock: context.currentTime against performance.now(). The
//   context renders in bursts, so the earliest of the last second's
//   readings is when a frame is rendered; it keeps an even pace.
// - the browser's claim of how long a rendered frame takes to be heard:
//   its output timestamp (getOutputTimestamp) less the render clock.
// On Linux, Chromium's timestamps come from the sound server's timing as
// its client library interpolates it, and for the first seconds of a
// context they can wander by tens of milliseconds while the sound itself
// keeps a steady delay (measured against the recorded sound; see
// web/README.md). Until the output has played SETTLE_MS, the delay is
// taken as the buffering the browser set up instead: its own device
// buffer (baseLatency) and three more in the sound server. After that, and
// in a browser that gives no baseLatency, the claim is used, the median of
// the last CLAIMS_MS, so that a stray claim moves it little.
const RENDER_MS = 1000
const CLAIMS_MS = 5000
const SETTLE_MS = 20000
const SERVER_BUFFERS = 3

export class OutputClock {
  constructor() {
    this.rendered = [] // {at, lag}: performance time less currentTime, ms
    this.claims = []   // {at, delay}: claimed time from rendered to heard, ms
    this.playingSince = null // when the output first gave a timestamp
  }

  // Reads both clocks; once per animation frame.
  sample(context, now = performance.now()) {
    if (!context || !Number.isFinite(context.currentTime) || context.currentTime <= 0) return
    this.rendered.push({ at: now, lag: now - context.currentTime * 1000 })
    dropBefore(this.rendered, now - RENDER_MS)
    const stamp = outputStamp(context)
    if (!stamp) return
    if (this.playingSince === null) this.playingSince = now
    this.claims.push({ at: now, delay: stamp.performanceTime - stamp.contextTime * 1000 - this.renderLag() })
    dropBefore(this.claims, now - CLAIMS_MS)
  }

  // The earliest lag of rendering behind performance time lately, ms.
  renderLag() {
    return Math.min(...this.rendered.map(r => r.lag))
  }

  // Milliseconds from rendered to heard, and which figure gave them.
  delay(context, now) {
    const settled = this.playingSince !== null && now - this.playingSince >= SETTLE_MS
    const base = Number.isFinite(context.baseLatency) ? context.baseLatency : 0
    if (this.claims.length > 0 && (settled || base <= 0))
      return { ms: median(this.claims.map(c => c.delay)), source: 'timestamp' }
    if (base > 0) return { ms: (1 + SERVER_BUFFERS) * base * 1000, source: 'buffers' }
    return { ms: latencyOf(context) * 1000, source: 'latency' }
  }

  // The context time heard at performance time `at` (ms), `offsetMs` being
  // how much later than the browser thinks the sound reaches the listener.
  heardContextTime(context, at, offsetMs, now = performance.now()) {
    if (this.rendered.length === 0) return heardContextTime(context, at, offsetMs, now)
    const { ms, source } = this.delay(context, now)
    return { time: (at - offsetMs - this.renderLag() - ms) / 1000, source }
  }
}

// The browser's output timestamp, if it has one that can be trusted: one
// that has not started its output yet gives zeros; one that scales the
// context time wrongly (older Safari) gives a time far from what it renders.
function outputStamp(context) {
  const stamp = typeof context.getOutputTimestamp === 'function' ? context.getOutputTimestamp() : null
  if (stamp && stamp.performanceTime > 0 && Math.abs(stamp.contextTime - context.currentTime) < 1) return stamp
  return null
}

function dropBefore(list, cutoff) {
  let drop = 0
  while (drop < list.length - 1 && list[drop].at < cutoff) drop++
  if (drop > 0) list.splice(0, drop)
}

// The context time heard at performance time `at` (ms) from one reading of
// the browser's figures, before the output clock has any: the output
// timestamp, else the latencies.
export function heardContextTime(context, at, offsetMs, now = performance.now()) {
  const stamp = outputStamp(context)
  if (stamp) return { time: stamp.contextTime + (at - offsetMs - stamp.performanceTime) / 1000, source: 'timestamp' }
  return { time: context.currentTime - latencyOf(context) + (at - offsetMs - now) / 1000, source: 'latency' }
}
