import type { PackageReader } from '../../src/index.js';
import { decodeText, entryTooLarge, missingPath, normalizePackagePath, sortPaths } from '../../src/index.js';

/** A package held as a map of paths to texts or bytes. */
export function memoryReader(
  files: Record<string, string | Uint8Array>,
  failing: string[] = [],
): PackageReader & { reads: string[] } {
  const enc = new TextEncoder();
  const map = new Map(
    Object.entries(files).map(([k, v]) => [normalizePackagePath(k), typeof v === 'string' ? enc.encode(v) : v]),
  );
  const reads: string[] = [];
  const get = (path: string) => {
    const p = normalizePackagePath(path);
    reads.push(p);
    if (failing.includes(p)) throw new Error(`cannot read ${p}`);
    const bytes = map.get(p);
    if (!bytes) throw missingPath(p);
    return bytes;
  };
  return {
    reads,
    listFiles: async () => sortPaths(map.keys()),
    exists: async (p) => map.has(normalizePackagePath(p)),
    stat: async (p) => {
      const b = map.get(normalizePackagePath(p));
      return b ? { path: normalizePackagePath(p), sizeBytes: b.length } : null;
    },
    readText: async (p, max) => {
      const bytes = get(p);
      return decodeText(max === undefined ? bytes : bytes.subarray(0, max));
    },
    readBytes: async (p, max) => {
      const bytes = get(p);
      if (max !== undefined && bytes.length > max) throw entryTooLarge(normalizePackagePath(p), bytes.length, max);
      return bytes;
    },
  };
}
