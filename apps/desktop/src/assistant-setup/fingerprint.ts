// FNV-1a with 64 bits over each file's path, a NUL, its text and a NUL, in file order. The hash is
// kept as four 16-bit limbs (lowest first), so every step is exact small-integer arithmetic.
export type Fnv64 = [number, number, number, number];

/** The standard 64-bit offset basis, 0xcbf29ce484222325. */
const OFFSET: Fnv64 = [0x2325, 0x8422, 0x9ce4, 0xcbf2];

export function fnv1a64(bytes: Uint8Array, seed: Fnv64 = OFFSET): Fnv64 {
  let [h0, h1, h2, h3] = seed;
  for (let i = 0; i < bytes.length; i++) {
    h0 ^= bytes[i]!;
    // Times the prime 2^40 + 0x1b3, modulo 2^64.
    const t0 = h0 * 0x1b3;
    const t1 = h1 * 0x1b3 + (t0 >>> 16);
    const t2 = h2 * 0x1b3 + (h0 << 8) + (t1 >>> 16);
    const t3 = h3 * 0x1b3 + (h1 << 8) + (t2 >>> 16);
    h0 = t0 & 0xffff;
    h1 = t1 & 0xffff;
    h2 = t2 & 0xffff;
    h3 = t3 & 0xffff;
  }
  return [h0, h1, h2, h3];
}

export function hex64([h0, h1, h2, h3]: Fnv64): string {
  return [h3, h2, h1, h0].map((h) => h.toString(16).padStart(4, '0')).join('');
}

export function workspaceFingerprint(files: ReadonlyArray<{ path: string; text: string }>): string {
  const encoder = new TextEncoder();
  let hash = OFFSET;
  for (const f of files) hash = fnv1a64(encoder.encode(`${f.path}\0${f.text}\0`), hash);
  return hex64(hash);
}
