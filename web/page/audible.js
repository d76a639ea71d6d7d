// The song position heard at a given moment, from the audio clock. The
// worklet reports each order with the context time at which it starts in
// the rendered stream; the browser tells which context time its output is
// playing at which performance.now() (getOutputTimestamp), or else how far
// its output lags what is rendered (outputLatency + baseLatency). A
// listener's offset moves the sound later still. Context times are in
// seconds, performance times in milliseconds.

const KEEP_S = 2 // reports older than this (behind the latest heard one) are dropped

export class AudibleOrder {
  constructor() {
    this.reports = [] // {time, order}, by context time
  }

  clear() {
    this.reports.length = 0
  }

  report(time, order) {
    this.reports.push({ time, order })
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

// The context time heard at performance time `at` (ms), `offsetMs` being
// how much later than the browser thinks the sound reaches the listener.
// `source` says which clock gave it: 'timestamp' or 'latency'.
export function heardContextTime(context, at, offsetMs, now = performance.now()) {
  const stamp = typeof context.getOutputTimestamp === 'function' ? context.getOutputTimestamp() : null
  // A browser that has not started its output yet gives zeros; one that
  // scales the context time wrongly (older Safari) gives a time far from
  // what it renders.
  if (stamp && stamp.performanceTime > 0 && Math.abs(stamp.contextTime - context.currentTime) < 1)
    return { time: stamp.contextTime + (at - offsetMs - stamp.performanceTime) / 1000, source: 'timestamp' }
  return { time: context.currentTime - latencyOf(context) + (at - offsetMs - now) / 1000, source: 'latency' }
}
