// How much two versions of a file share at their start and at their end: a save sends only what
// lies between, and the store keeps the rest from the file already on disk.

/** Leading and trailing bytes `a` and `b` have in common, never overlapping in either. */
export function sharedEnds(a: Uint8Array, b: Uint8Array): { head: number; tail: number } {
  const n = Math.min(a.length, b.length);
  let head = 0;
  // Four bytes at a time where both start on a word boundary: a course is tens of megabytes.
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const words = n >>> 2;
    const wa = new Uint32Array(a.buffer, a.byteOffset, words);
    const wb = new Uint32Array(b.buffer, b.byteOffset, words);
    while (head < words && wa[head] === wb[head]) head++;
    head <<= 2;
  }
  while (head < n && a[head] === b[head]) head++;
  const limit = n - head;
  let tail = 0;
  const endA = a.byteOffset + a.length;
  const endB = b.byteOffset + b.length;
  while (tail < limit && (endA - tail) % 4 !== 0 && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  if ((endA - tail) % 4 === 0 && (endB - tail) % 4 === 0) {
    const wa = new Uint32Array(a.buffer, 0, (endA - tail) >>> 2);
    const wb = new Uint32Array(b.buffer, 0, (endB - tail) >>> 2);
    let i = wa.length - 1;
    let j = wb.length - 1;
    while (tail + 4 <= limit && wa[i] === wb[j]) {
      tail += 4;
      i--;
      j--;
    }
  }
  while (tail < limit && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  return { head, tail };
}
