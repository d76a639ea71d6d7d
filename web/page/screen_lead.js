// How long the page's frames take from being drawn to being on screen:
// from the canvas drawn in one animation frame to the start of the next,
// when the browser presents what was drawn. The median of the last 15, so
// that a slow refresh now and then moves it little. And the display's
// rhythm: a frame is drawn only at an animation frame, so frames a period
// apart reach the screen a whole number of refreshes apart. Milliseconds.

import { median } from './median.js'

const FRAMES = 15

export class ScreenLead {
  constructor() {
    this.recent = []
    this.drawnAt = null // when the canvas was last drawn, not yet presented
    this.refreshes = [] // the last intervals between animation frames
    this.lastFrameAt = null
  }

  // The canvas was drawn at `at`.
  drawn(at) {
    this.drawnAt = at
  }

  // An animation frame starts at `at`: what was drawn before it is shown.
  frameStarts(at) {
    if (this.lastFrameAt !== null && at > this.lastFrameAt) keepRecent(this.refreshes, at - this.lastFrameAt)
    this.lastFrameAt = at
    if (this.drawnAt === null) return
    const took = at - this.drawnAt
    this.drawnAt = null
    if (!(took >= 0)) return // a clock that went back, or not a number
    keepRecent(this.recent, took)
  }

  // The typical time from drawing to screen; 0 before any frame was shown.
  typical() {
    return median(this.recent)
  }

  // From the frame drawn in the animation frame that started at `frameAt`
  // to the next frame on screen, were it to start at `nextStartsAt`: that
  // one is drawn in the first animation frame starting at or after it (in
  // this same one, 0, if it has started already). `periodMs` before the
  // display's rhythm is known.
  gapTo(nextStartsAt, frameAt, periodMs) {
    const refresh = median(this.refreshes)
    if (!(refresh > 0)) return periodMs
    return Math.max(0, Math.ceil((nextStartsAt - frameAt) / refresh - 1e-6)) * refresh
  }

  clear() {
    this.recent.length = 0
    this.drawnAt = null
    this.refreshes.length = 0
    this.lastFrameAt = null
  }
}

function keepRecent(list, value) {
  list.push(value)
  if (list.length > FRAMES) list.shift()
}
