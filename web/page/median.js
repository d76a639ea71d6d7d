// The middle of some figures (the upper of the two middle ones when there is
// an even number of them), so that a stray figure moves it little; 0 for none.
export function median(values) {
  if (values.length === 0) return 0
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[sorted.length >> 1]
}
