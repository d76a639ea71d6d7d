// The song position heard now. The player reports the order it has just
// rendered; that sound reaches the ears the output latency later. So the
// order heard at time t is the last one reported at or before t - latency.
// Times are in milliseconds.

const KEEP_MS = 2000 // reports older than this (behind the latest usable one) are dropped

export class AudibleOrder {
  constructor() {
    this.reports = [] // {time, order}, oldest first
  }

  clear() {
    this.reports.length = 0
  }

  report(time, order) {
    this.reports.push({ time, order })
    this.trim(time - KEEP_MS)
  }

  // The order heard at `now`, given the latency in milliseconds; 0 before
  // anything reported has been heard (the tune starts at order 0).
  at(now, latencyMs) {
    const heardAt = now - Math.max(0, latencyMs)
    let order = 0
    for (const r of this.reports) {
      if (r.time > heardAt) break
      order = r.order
    }
    return order
  }

  // Drops reports before `cutoff`, keeping the newest of those: it still
  // tells what is heard until a later report becomes audible.
  trim(cutoff) {
    let drop = 0
    while (drop + 1 < this.reports.length && this.reports[drop + 1].time <= cutoff) drop++
    if (drop > 0) this.reports.splice(0, drop)
  }
}

// Seconds of output latency of an AudioContext, as far as the browser tells.
export function latencyOf(context) {
  if (!context) return 0
  const output = Number.isFinite(context.outputLatency) ? context.outputLatency : 0
  const base = Number.isFinite(context.baseLatency) ? context.baseLatency : 0
  return output + base
}
