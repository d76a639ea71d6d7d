// How long the page's frames take from being drawn to being on screen:
// from the canvas drawn in one animation frame to the start of the next,
// when the browser presents what was drawn. The median of the last 15, so
// that a slow refresh now and then moves it little. Milliseconds.

const FRAMES = 15

export class ScreenLead {
  constructor() {
    this.recent = []
    this.drawnAt = null // when the canvas was last drawn, not yet presented
  }

  // The canvas was drawn at `at`.
  drawn(at) {
    this.drawnAt = at
  }

  // An animation frame starts at `at`: what was drawn before it is shown.
  frameStarts(at) {
    if (this.drawnAt === null) return
    const took = at - this.drawnAt
    this.drawnAt = null
    if (!(took >= 0)) return // a clock that went back, or not a number
    this.recent.push(took)
    if (this.recent.length > FRAMES) this.recent.shift()
  }

  // The typical time from drawing to screen; 0 before any frame was shown.
  typical() {
    if (this.recent.length === 0) return 0
    const sorted = [...this.recent].sort((a, b) => a - b)
    return sorted[sorted.length >> 1]
  }

  clear() {
    this.recent.length = 0
    this.drawnAt = null
  }
}
