// How long the page's frames take from drawing to the screen.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { ScreenLead } from '../page/screen_lead.js'

test('drawing to the next animation frame, the median of the recent frames', () => {
  const cases = [
    // what, [drawn at, next animation frame at]..., typical
    ['nothing shown yet', [], 0],
    ['one frame', [[3, 16.7]], 13.7],
    ['one slow refresh among steady ones', [[3, 16], [20, 33], [36, 50], [53, 99], [103, 116]], 13],
    ['a frame start before the drawing ended is no figure', [[20, 16], [36, 50]], 14],
  ]
  for (const [what, frames, typical] of cases) {
    const lead = new ScreenLead()
    for (const [drawn, next] of frames) {
      lead.drawn(drawn)
      lead.frameStarts(next)
    }
    assert.ok(Math.abs(lead.typical() - typical) < 1e-9, `${what}: ${lead.typical()}`)
  }
})

test('an animation frame with nothing drawn before it adds nothing; only the last 15 count', () => {
  const lead = new ScreenLead()
  lead.frameStarts(10)
  assert.equal(lead.typical(), 0)
  for (let i = 0; i < 15; i++) { lead.drawn(0); lead.frameStarts(40) }
  for (let i = 0; i < 15; i++) { lead.drawn(0); lead.frameStarts(10) }
  assert.equal(lead.typical(), 10)
})

test('the next frame on screen: at the first animation frame from its start, a whole number of refreshes on', () => {
  const at60Hz = new ScreenLead()
  for (let i = 0; i <= 10; i++) at60Hz.frameStarts(i * 50 / 3) // 16.7 ms apart
  at60Hz.frameStarts(11 * 50 / 3 + 40) // one slow refresh moves it not
  const frameAt = 200
  const cases = [
    // what, clock, next frame starts at, gap
    ['rhythm not known yet: the period', new ScreenLead(), frameAt + 25, 25],
    ['25 ms on: two refreshes', at60Hz, frameAt + 25, 100 / 3],
    ['10 ms on: the next refresh', at60Hz, frameAt + 10, 50 / 3],
    ['exactly one refresh on', at60Hz, frameAt + 50 / 3, 50 / 3],
    ['started already: drawn in this same animation frame', at60Hz, frameAt - 5, 0],
  ]
  for (const [what, lead, nextStartsAt, gap] of cases)
    assert.ok(Math.abs(lead.gapTo(nextStartsAt, frameAt, 25) - gap) < 1e-9, `${what}: ${lead.gapTo(nextStartsAt, frameAt, 25)}`)
})
