// The song position heard now: reported orders delayed by the latency.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { AudibleOrder, latencyOf } from '../page/audible.js'

test('the order heard is the last one reported at least the latency ago', () => {
  const heard = new AudibleOrder()
  heard.report(1000, 3)
  heard.report(1100, 4)
  heard.report(1200, 5)
  const cases = [
    // now, latency, order heard
    [990, 0, 0],    // nothing reported yet: the tune starts at order 0
    [1000, 0, 3],
    [1150, 0, 4],
    [1150, 100, 3], // order 4 was rendered but is still on its way out
    [1250, 50, 5],
    [1250, -20, 5], // a nonsense negative latency counts as none
  ]
  for (const [now, latency, order] of cases)
    assert.equal(heard.at(now, latency), order, `at ${now} with ${latency} ms`)
})

test('old reports are dropped but the newest old one still counts', () => {
  const heard = new AudibleOrder()
  heard.report(0, 1)
  heard.report(500, 2)
  heard.report(5000, 3) // drops the report at 0, keeps 500 as the one heard until 5000
  assert.equal(heard.reports.length, 2)
  assert.equal(heard.at(4000, 0), 2)
  heard.clear()
  assert.equal(heard.at(6000, 0), 0)
})

test('latency adds output and base latency, missing values count as 0', () => {
  assert.equal(latencyOf({ outputLatency: 0.03, baseLatency: 0.01 }), 0.04)
  assert.equal(latencyOf({ baseLatency: 0.01 }), 0.01)
  assert.equal(latencyOf(null), 0)
})
