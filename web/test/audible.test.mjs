// The song position heard at a moment: orders stamped with the context time
// they start at, the audio clock that maps context time to the page's, and
// the listener's offset.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { AudibleOrder, heardContextTime, latencyOf } from '../page/audible.js'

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
