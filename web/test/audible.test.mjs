// The song position heard at a moment: orders stamped with the context time
// they start at, the audio clock that maps context time to the page's, and
// the listener's offset.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { AudibleOrder, OutputClock, heardContextTime, latencyOf } from '../page/audible.js'

test('the order heard is the last one starting at or before the context time heard', () => {
  const heard = new AudibleOrder()
  heard.report(1.0, 3)
  heard.report(1.1, 4)
  heard.report(1.2, 5)
  const cases = [
    // context time heard, order
    [0.99, 0], // nothing started yet: the tune starts at order 0
    [1.0, 3],
    [1.15, 4],
    [1.25, 5],
  ]
  for (const [time, order] of cases) assert.equal(heard.at(time), order, `at ${time} s`)
})

test('old reports are dropped but the newest old one still counts', () => {
  const heard = new AudibleOrder()
  heard.report(0, 1)
  heard.report(0.5, 2)
  heard.report(5, 3)
  assert.equal(heard.at(4), 2) // drops the report at 0, keeps 0.5 as the one heard until 5
  assert.equal(heard.reports.length, 2)
  heard.clear()
  assert.equal(heard.at(6), 0)
})

test('context time heard: from the output timestamp, else from the latency, moved by the offset', () => {
  const stamped = { getOutputTimestamp: () => ({ contextTime: 10, performanceTime: 5000 }), currentTime: 10.05 }
  const misscaled = { getOutputTimestamp: () => ({ contextTime: 10 / 48000, performanceTime: 5000 }),
    currentTime: 10.05, outputLatency: 0.05 }
  const unstarted = { getOutputTimestamp: () => ({ contextTime: 0, performanceTime: 0 }), currentTime: 10.2,
    outputLatency: 0.15, baseLatency: 0.05 }
  const old = { currentTime: 10.2, baseLatency: 0.01 }
  const cases = [
    // what, context, performance time asked, offset ms, now, context time heard, clock
    ['timestamp, at its instant', stamped, 5000, 0, 5000, 10, 'timestamp'],
    ['timestamp, 250 ms later', stamped, 5250, 0, 5000, 10.25, 'timestamp'],
    ['timestamp, sound 150 ms later for the listener', stamped, 5250, 150, 5000, 10.1, 'timestamp'],
    ['timestamp, a negative offset', stamped, 5000, -100, 5000, 10.1, 'timestamp'],
    ['output not started: the latencies', unstarted, 5000, 0, 5000, 10.0, 'latency'],
    ['a timestamp far from the context time: the latencies', misscaled, 5000, 0, 5000, 10.0, 'latency'],
    ['no timestamp: base latency alone', old, 5100, 0, 5000, 10.29, 'latency'],
  ]
  for (const [what, context, at, offset, now, time, source] of cases) {
    const heard = heardContextTime(context, at, offset, now)
    assert.ok(Math.abs(heard.time - time) < 1e-9, `${what}: ${heard.time} s, not ${time}`)
    assert.equal(heard.source, source, what)
  }
})

test('latency adds output and base latency, missing values count as 0', () => {
  assert.equal(latencyOf({ outputLatency: 0.03, baseLatency: 0.01 }), 0.04)
  assert.equal(latencyOf({ baseLatency: 0.01 }), 0.01)
  assert.equal(latencyOf(null), 0)
})

// A context rendering at an even pace, `lagMs` behind performance time, its
// currentTime read up to `burstMs` after a burst of rendering moved it, whose output timestamp claims `claimMs` (a
// function of performance time) from rendered to heard.
function playingContext({ lagMs = 600, burstMs = 10, baseLatency = 0.01, claimMs = () => 42 } = {}) {
  const context = { baseLatency, outputLatency: 0.032, currentTime: 0, now: 0 }
  context.at = now => {
    context.now = now
    context.currentTime = (now - lagMs - (now * 7) % burstMs) / 1000
  }
  context.getOutputTimestamp = () => {
    const performanceTime = context.now - 5
    return { performanceTime, contextTime: (performanceTime - lagMs - claimMs(context.now)) / 1000 }
  }
  return context
}

// Plays `context` for `ms` from performance time `from`, a sample a frame.
function play(clock, context, from, ms) {
  for (let now = from; now <= from + ms; now += 16) {
    context.at(now)
    clock.sample(context, now)
  }
  return from + ms
}

test('the output clock: the set-up buffering while the output settles, then the steady claim', () => {
  // The render lag is 600 ms; what is rendered at performance time T is
  // heard at T + delay, so at performance time A the context time heard is
  // (A - 600 - delay) / 1000.
  const wandering = now => 42 + Math.min(50, now / 100) // claims that climb to 92 ms
  const cases = [
    // what, context, how long it has played (ms), delay expected (ms), clock
    ['settling: 4 device buffers, not the wandering claim', playingContext({ claimMs: wandering }), 6000, 40, 'buffers'],
    ['settled: the claim', playingContext({ claimMs: () => 45 }), 25000, 45, 'timestamp'],
    ['settled: a stray claim moves it not', playingContext({ claimMs: now => (now > 25980 || Math.floor(now / 16) % 9 === 0 ? 95 : 45) }), 25000, 45, 'timestamp'],
    ['no base latency: the claim from the start', playingContext({ baseLatency: 0, claimMs: () => 30 }), 1000, 30, 'timestamp'],
  ]
  for (const [what, context, ms, delay, source] of cases) {
    const clock = new OutputClock()
    const now = play(clock, context, 1000, ms)
    const heard = clock.heardContextTime(context, now + 100, 0, now)
    assert.ok(Math.abs(heard.time - (now + 100 - 600 - delay) / 1000) < 0.0005, `${what}: ${heard.time} s`)
    assert.equal(heard.source, source, what)
  }
})

test('the output clock: the offset moves what is heard; with no readings, the browser\'s figures', () => {
  const context = playingContext()
  const clock = new OutputClock()
  const now = play(clock, context, 1000, 2000)
  const plain = clock.heardContextTime(context, now, 0, now).time
  assert.ok(Math.abs(clock.heardContextTime(context, now, 150, now).time - (plain - 0.15)) < 1e-9)
  const fresh = new OutputClock()
  assert.deepEqual(fresh.heardContextTime(context, now, 0, now), heardContextTime(context, now, 0, now))
})

test('an announced order counts until it is rendered, which takes its place', () => {
  const cases = [
    // what, steps [kind, time, order], [context time, order heard]...
    ['announced, not yet rendered', [['report', 1.0, 3], ['announce', 1.5, 4]], [[1.4, 3], [1.5, 4], [1.6, 4]]],
    ['rendered a little later than announced', [['report', 1.0, 3], ['announce', 1.5, 4], ['report', 1.502, 4]],
      [[1.501, 3], [1.502, 4]]],
    ['rendered a little earlier', [['report', 1.0, 3], ['announce', 1.5, 4], ['report', 1.498, 4], ['announce', 2.0, 5]],
      [[1.497, 3], [1.498, 4], [1.999, 4], [2.0, 5]]],
    ['another order rendered first: the announcement after it goes', [['report', 1.0, 3], ['announce', 1.5, 4], ['report', 1.2, 9]],
      [[1.3, 9], [1.6, 9]]],
    ['paused: announcements go, rendered orders stay', [['report', 1.0, 3], ['announce', 1.5, 4], ['dropAnnounced']],
      [[1.6, 3]]],
  ]
  for (const [what, steps, heard] of cases) {
    const orders = new AudibleOrder()
    for (const [kind, ...args] of steps) orders[kind](...args)
    for (const [time, order] of heard) assert.equal(orders.at(time), order, `${what}: at ${time} s`)
  }
})
