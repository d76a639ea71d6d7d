// The show's frame timeline in the page. Frames keep the show's own clock,
// not the display's: each starts one part period after the one before (a new
// part's first frame at once), and is drawn with the song position heard at
// that instant. A display refresh may fall between two frame starts or hold
// several; the page shows the latest. After a stall (a slow machine, a
// throttled tab) the timeline restarts from now rather than rushing through
// the frames it missed. Times are in milliseconds.

export const MAX_LATE_FRAMES = 4

// Results of one show step, as the page's show object reports them.
export const FRAME = 'frame'     // a frame was drawn; the part goes on
export const PART = 'part'       // a frame was drawn and the part ended
export const END = 'end'         // the show is over

export class FrameTimeline {
  constructor(now) {
    this.nextFrameAt = now
  }

  restart(now) {
    this.nextFrameAt = now
  }

  // Runs every frame whose start has come by `now`. `show.periodMs()` is the
  // current part's period, `show.step(startsAt)` draws one frame. Gives the
  // number of frames drawn, or END once the show is over.
  run(now, show) {
    if (now - this.nextFrameAt > MAX_LATE_FRAMES * show.periodMs()) this.nextFrameAt = now
    let drawn = 0
    while (this.nextFrameAt <= now) {
      const startsAt = this.nextFrameAt
      const periodMs = show.periodMs()
      const step = show.step(startsAt)
      if (step === END) return END
      drawn++
      if (step === FRAME) this.nextFrameAt = startsAt + periodMs
    }
    return drawn
  }
}
