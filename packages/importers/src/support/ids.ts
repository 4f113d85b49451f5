// Stable course-document ids derived from native source references.
import type { SourceRef } from '@dunmarrow/zoz';

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/**
 * 64-bit FNV-1a over UTF-16 code units, as 16 lower-case hex digits. The hash is kept as four 16-bit
 * limbs so every step stays in small-integer arithmetic: the prime is 2^40 + 0x1b3, so a step is
 * each limb times 0x1b3 with its carry, plus the two low limbs shifted up by 40 bits.
 */
export function fnv1a64(text: string): string {
  let h0 = 0x2325;
  let h1 = 0x8422;
  let h2 = 0x9ce4;
  let h3 = 0xcbf2;
  for (let i = 0; i < text.length; i++) {
    h0 ^= text.charCodeAt(i);
    const t0 = h0 * 0x1b3;
    const t1 = h1 * 0x1b3 + (t0 >>> 16);
    const t2 = h2 * 0x1b3 + (t1 >>> 16) + (h0 << 8);
    const t3 = h3 * 0x1b3 + (t2 >>> 16) + (h1 << 8);
    h0 = t0 & 0xffff;
    h1 = t1 & 0xffff;
    h2 = t2 & 0xffff;
    h3 = t3 & 0xffff;
  }
  return (
    HEX[h3 >>> 8]! +
    HEX[h3 & 255]! +
    HEX[h2 >>> 8]! +
    HEX[h2 & 255]! +
    HEX[h1 >>> 8]! +
    HEX[h1 & 255]! +
    HEX[h0 >>> 8]! +
    HEX[h0 & 255]!
  );
}

export function makeSourceRef(nativeId: unknown, nativeKind: unknown, part?: unknown): SourceRef {
  const id = String(nativeId ?? '').trim();
  const kind = String(nativeKind ?? '').trim();
  if (!id) throw new Error('makeSourceRef: a native id is required');
  if (!kind) throw new Error('makeSourceRef: a native kind is required');
  if (id.includes('\u0000') || kind.includes('\u0000'))
    throw new Error('sourceRef id and kind must not contain U+0000');
  const ref: SourceRef = { id, kind };
  const trimmedPart = part === undefined || part === null ? '' : String(part).trim();
  if (trimmedPart) ref.part = trimmedPart;
  return ref;
}

const HASHED_TAIL = /\.[0-9a-f]{16}$/;

export function zozId(ref: Partial<SourceRef> | null | undefined): string {
  const id = typeof ref?.id === 'string' ? ref.id.trim() : '';
  const kind = typeof ref?.kind === 'string' ? ref.kind.trim() : '';
  if (!id || !kind) {
    throw new Error(
      `zozId: sourceRef needs both id and kind (got ${JSON.stringify(ref ?? null)}); record an omission instead of inventing an id`,
    );
  }
  const raw = `${kind}:${id}`;
  let safe = raw.replace(/[^A-Za-z0-9_.:-]/g, '_');
  if (!/^[A-Za-z0-9]/.test(safe)) safe = `n${safe}`;
  if (safe === raw && !kind.includes(':') && !HASHED_TAIL.test(raw) && safe.length <= 128) return safe;
  const head = safe.length > 111 ? safe.slice(0, 111) : safe;
  return `${head}.${fnv1a64(`${kind}\u0000${id}`)}`;
}

export class IdRegistry {
  private readonly claimed = new Map<string, SourceRef>();

  claim(ref: SourceRef): string {
    const id = zozId(ref);
    const first = this.claimed.get(id);
    if (first) {
      throw new Error(
        `ccf id "${id}" was already claimed for ${JSON.stringify(first)}; refusing to claim it again for ${JSON.stringify(ref)}`,
      );
    }
    this.claimed.set(id, ref);
    return id;
  }

  /** Claims the id of `ref` when it is free; undefined when it is taken. */
  claimFree(ref: SourceRef): string | undefined {
    const id = zozId(ref);
    if (this.claimed.has(id)) return undefined;
    this.claimed.set(id, ref);
    return id;
  }

  peek(ref: SourceRef): string {
    return zozId(ref);
  }

  has(id: string): boolean {
    return this.claimed.has(id);
  }

  sourceOf(id: string): SourceRef | undefined {
    return this.claimed.get(id);
  }

  get size(): number {
    return this.claimed.size;
  }
}
