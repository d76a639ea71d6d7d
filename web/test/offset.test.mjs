// The listener's offset: from the address, else as kept, within ±1000 ms.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { parseOffset, startingOffset, OFFSET_KEY } from '../page/offset.js'

function memory(kept) {
  const items = new Map(kept === undefined ? [] : [[OFFSET_KEY, kept]])
  return { getItem: k => items.get(k) ?? null, setItem: (k, v) => items.set(k, v), items }
}

test('an offset is a whole number of milliseconds within ±1000', () => {
  const cases = [['-150', -150], ['+200', 200], ['0', 0], [' 1000 ', 1000], ['-1000', -1000],
    ['1001', null], ['-1500', null], ['12.5', null], ['', null], ['abc', null], ['1e3', null], [undefined, null]]
  for (const [text, ms] of cases) assert.equal(parseOffset(text), ms, JSON.stringify(text))
})

test('the address sets the offset and keeps it; else the kept one; else 0', () => {
  const cases = [
    // what, address, kept, offset, kept after
    ['address', '?offset=-150', '40', -150, '-150'],
    ['address out of range', '?offset=5000', '40', 40, '40'],
    ['kept', '', '120', 120, '120'],
    ['kept but damaged', '', 'lots', 0, 'lots'],
    ['nothing', '?other=1', undefined, 0, undefined],
  ]
  for (const [what, search, kept, ms, after] of cases) {
    const storage = memory(kept)
    assert.equal(startingOffset(search, storage), ms, what)
    assert.equal(storage.items.get(OFFSET_KEY), after, what)
  }
  assert.equal(startingOffset('?offset=30', null), 30, 'storage switched off')
})
