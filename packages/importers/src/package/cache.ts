export const CACHE_TOTAL_BYTES = 16_777_216;

/** Insertion-ordered byte cache: the oldest entries leave first; a hit does not refresh. */
export class ByteCache {
  private readonly entries = new Map<string, Uint8Array>();
  private used = 0;

  constructor(
    private readonly totalBytes: number = CACHE_TOTAL_BYTES,
    private readonly entryBytes: number = totalBytes,
  ) {}

  get(key: string): Uint8Array | undefined {
    return this.entries.get(key);
  }

  /** False when the bytes are too large to be kept (or the key is already held). */
  put(key: string, bytes: Uint8Array): boolean {
    if (bytes.length > this.entryBytes || bytes.length > this.totalBytes || this.entries.has(key)) return false;
    for (const [oldKey, old] of this.entries) {
      if (this.used + bytes.length <= this.totalBytes) break;
      this.entries.delete(oldKey);
      this.used -= old.length;
    }
    this.entries.set(key, bytes);
    this.used += bytes.length;
    return true;
  }

  delete(key: string): void {
    const old = this.entries.get(key);
    if (!old) return;
    this.entries.delete(key);
    this.used -= old.length;
  }

  get usedBytes(): number {
    return this.used;
  }
}
