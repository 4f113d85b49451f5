// Substring lookups in one large text. A course's joined text runs to megabytes and thousands of
// runs are looked up in it; a scan per run made settling slower than the import itself. The
// positions of every eight-character piece are bucketed by a hash, and a lookup checks only the
// places where its rarest piece occurs.

const PIECE = 8;
/** Below this length a scan costs less than the table. */
const INDEX_FROM = 65_536;
const SCANS_BEFORE_TABLE = 32;
const MAX_BUCKET_BITS = 22;
/** A piece found in more places than the text's length over this is common enough to scan for. */
const SCAN_SHARE = 16;
const BASE = 0x01000193;
// BASE to the power PIECE - 1, modulo 2^32: the weight of a piece's first code unit.
const LEAD = Array.from({ length: PIECE - 1 }).reduce<number>((p) => Math.imul(p, BASE), 1);

export class SubstringIndex {
  private table: PieceTable | undefined;
  private scans = 0;

  constructor(private readonly text: string) {}

  /** Exactly `text.includes(part)`. */
  includes(part: string): boolean {
    const { text } = this;
    if (part.length < PIECE || text.length < INDEX_FROM) return text.includes(part);
    // The table costs about a hundred scans: a course with only a few runs to look for is scanned.
    if (!this.table && ++this.scans <= SCANS_BEFORE_TABLE) return text.includes(part);
    this.table ??= pieceTable(text);
    const { starts, positions } = this.table;
    let rarest = 0;
    let rarestBucket = 0;
    let rarestCount = Infinity;
    let h = headHash(part);
    for (let offset = 0; ; offset++) {
      const b = this.table.bucket(h);
      const count = starts[b + 1]! - starts[b]!;
      // Every piece of a part that occurs is somewhere in the text.
      if (count === 0) return false;
      if (count < rarestCount) {
        rarest = offset;
        rarestBucket = b;
        rarestCount = count;
      }
      if (offset + PIECE === part.length) break;
      h = roll(h, part.charCodeAt(offset), part.charCodeAt(offset + PIECE));
    }
    if (rarestCount * SCAN_SHARE > text.length) return text.includes(part);
    for (let k = starts[rarestBucket]!; k < starts[rarestBucket + 1]!; k++) {
      const at = positions[k]! - rarest;
      if (at >= 0 && text.startsWith(part, at)) return true;
    }
    return false;
  }
}

interface PieceTable {
  bucket(hash: number): number;
  /** Bucket b holds positions[starts[b]] up to positions[starts[b + 1]]. */
  starts: Int32Array;
  positions: Int32Array;
}

function pieceTable(text: string): PieceTable {
  const pieces = text.length - PIECE + 1;
  const bits = Math.min(MAX_BUCKET_BITS, Math.floor(Math.log2(pieces)));
  const shift = 32 - bits;
  const bucket = (hash: number) => Math.imul(hash, 0x9e3779b1) >>> shift;
  const starts = new Int32Array((1 << bits) + 1);
  let h = headHash(text);
  for (let p = 0; ; p++) {
    starts[bucket(h) + 1]!++;
    if (p + 1 === pieces) break;
    h = roll(h, text.charCodeAt(p), text.charCodeAt(p + PIECE));
  }
  for (let b = 1; b < starts.length; b++) starts[b]! += starts[b - 1]!;
  const fill = starts.slice(0, -1);
  const positions = new Int32Array(pieces);
  h = headHash(text);
  for (let p = 0; ; p++) {
    positions[fill[bucket(h)]!++] = p;
    if (p + 1 === pieces) break;
    h = roll(h, text.charCodeAt(p), text.charCodeAt(p + PIECE));
  }
  return { bucket, starts, positions };
}

function headHash(text: string): number {
  let h = 0;
  for (let i = 0; i < PIECE; i++) h = (Math.imul(h, BASE) + text.charCodeAt(i)) | 0;
  return h;
}

function roll(hash: number, leaving: number, entering: number): number {
  return (Math.imul((hash - Math.imul(leaving, LEAD)) | 0, BASE) + entering) | 0;
}
