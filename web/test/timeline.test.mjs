// The page's frame timeline against a display refreshing at 60 Hz.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { FrameTimeline, FRAME, PART, END, MAX_LATE_FRAMES } from '../page/timeline.js'

// A show of parts given as [periodMs, frames]; records each frame's start.
function fakeShow(parts) {
  let part = 0
  let done = 0
  const starts = []
  return {
    starts,
    part: () => part,
    periodMs: () => parts[part][0],
    step(startsAt) {
      starts.push([part, startsAt])
      if (++done < parts[part][1]) return FRAME
      part++
      done = 0
      return part === parts.length ? END : PART
    },
  }
}

function runAt60Hz(timeline, show, ms) {
  let frames = 0
  for (let tick = 0; tick * 1000 / 60 <= ms; tick++) {
    const now = tick * 1000 / 60
    const drawn = timeline.run(now, show)
    if (drawn === END) return { frames, ended: true }
    frames += drawn
  }
  return { frames, ended: false }
}

test('frames keep their period, not the display rate', () => {
  for (const period of [25, 35, 37]) {
    const show = fakeShow([[period, 1e9]])
    const { frames } = runAt60Hz(new FrameTimeline(0), show, 1000)
    assert.equal(frames, Math.floor(1000 / period) + 1, `period ${period} ms`)
    show.starts.forEach(([, t], i) => assert.equal(t, i * period))
  }
})

test("a part's first frame starts at the instant the last one ended it", () => {
  const show = fakeShow([[25, 3], [37, 2], [35, 2]])
  const { ended } = runAt60Hz(new FrameTimeline(0), show, 1000)
  assert.ok(ended)
  assert.deepEqual(show.starts, [[0, 0], [0, 25], [0, 50], [1, 50], [1, 87], [2, 87], [2, 122]])
})

test('after a stall the timeline restarts from now', () => {
  const show = fakeShow([[25, 1e9]])
  const timeline = new FrameTimeline(0)
  timeline.run(0, show)
  assert.equal(timeline.run(10 + MAX_LATE_FRAMES * 25, show), 4, 'a short delay is caught up')
  const before = show.starts.length
  assert.equal(timeline.run(5000, show), 1, 'a long stall is not rushed through')
  assert.deepEqual(show.starts.slice(before), [[0, 5000]])
})
