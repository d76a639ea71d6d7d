// The listener's offset: how much later than the browser reckons the sound
// reaches the listener (Bluetooth headphones: 150-250 ms), as the desktop
// program's KORVILTANE_AUDIO_OFFSET_MS. Positive: the picture waits for the
// sound; negative: the screen lags the sound. Whole milliseconds within
// ±1000, from ?offset= in the address or else as last set, kept in
// localStorage.

export const OFFSET_LIMIT_MS = 1000
export const OFFSET_KEY = 'korviltane.offsetMs'

// The offset in `text`: a whole number with an optional sign within the
// limit, or null.
export function parseOffset(text) {
  if (typeof text !== 'string' || !/^[+-]?\d{1,4}$/.test(text.trim())) return null
  const ms = Number(text.trim())
  return Math.abs(ms) <= OFFSET_LIMIT_MS ? ms : null
}

// The offset the page starts with: the address's, which is then kept, or
// the one kept, or 0. `storage` may be null (storage switched off).
export function startingOffset(search, storage) {
  const asked = parseOffset(new URLSearchParams(search).get('offset') ?? '')
  if (asked !== null) {
    keepOffset(storage, asked)
    return asked
  }
  return parseOffset(read(storage)) ?? 0
}

export function keepOffset(storage, ms) {
  try { storage?.setItem(OFFSET_KEY, String(ms)) } catch { /* storage full or refused: not kept */ }
}

function read(storage) {
  try { return storage?.getItem(OFFSET_KEY) ?? '' } catch { return '' }
}
