// The Captivate object database (objects/objects.cpo) and version file (info.cpi).

export class DatabaseFormatError extends Error {
  override readonly name = 'DatabaseFormatError';
}

export class ByteCursor {
  pos = 0;
  private readonly view: DataView;
  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  get remaining(): number {
    return this.bytes.length - this.pos;
  }
  take(n: number): Uint8Array {
    if (!Number.isSafeInteger(n) || n < 0 || n > this.remaining)
      throw new DatabaseFormatError(`Truncated data at byte ${this.pos}.`);
    const out = this.bytes.subarray(this.pos, this.pos + n);
    this.pos += n;
    return out;
  }
  private at(n: number): number {
    if (n > this.remaining) throw new DatabaseFormatError(`Truncated data at byte ${this.pos}.`);
    const p = this.pos;
    this.pos += n;
    return p;
  }
  uint32(): number {
    return this.view.getUint32(this.at(4), true);
  }
  uint16(): number {
    return this.view.getUint16(this.at(2), true);
  }
  int32(): number {
    return this.view.getInt32(this.at(4), true);
  }
  int16(): number {
    return this.view.getInt16(this.at(2), true);
  }
  float64(): number {
    return this.view.getFloat64(this.at(8), true);
  }
  peek(): number | undefined {
    return this.remaining >= 4 ? this.view.getUint32(this.pos, true) : undefined;
  }
  expect(letter: string): void {
    if (this.uint32() !== letter.charCodeAt(0))
      throw new DatabaseFormatError(`Unexpected database marker at byte ${this.pos - 4}.`);
  }
  count(minSize: number): number {
    const n = this.uint32();
    if (n > Math.floor(this.remaining / minSize)) throw new DatabaseFormatError('Invalid array count.');
    return n;
  }
  string(): string {
    const length = this.uint32();
    if (length % 2 !== 0) throw new DatabaseFormatError('Invalid UTF-16 string length.');
    const bytes = this.take(length);
    try {
      return new TextDecoder('utf-16le', { fatal: true, ignoreBOM: true }).decode(bytes);
    } catch {
      throw new DatabaseFormatError('Invalid UTF-16 string.');
    }
  }
}

export interface DbProperty {
  id: number;
  kind: number;
  value: unknown;
  raw: Uint8Array;
}

export interface DbGroup {
  kind: number;
  properties: DbProperty[];
  declaredCount?: number;
}

export interface ObjectRecord {
  type: number;
  id: number;
  groups: DbGroup[];
}

export interface CountMismatch {
  objectId: number;
  objectType: number;
  groupKind: number;
  declared: number;
  actual: number;
}

export interface ObjectDatabase {
  objects: ObjectRecord[];
  countMismatches: CountMismatch[];
}

const marker = (letter: string) => letter.charCodeAt(0);

function colour(c: ByteCursor): string | undefined {
  c.int32();
  c.float64();
  c.float64();
  c.int32();
  const n = c.count(8);
  const parts: number[] = [];
  for (let i = 0; i < n; i++) parts.push(c.float64());
  if (parts.length !== 3 || !parts.every((p) => Number.isFinite(p) && p >= 0 && p <= 1)) return undefined;
  return `#${parts
    .map((p) =>
      Math.round(p * 255)
        .toString(16)
        .padStart(2, '0'),
    )
    .join('')}`;
}

function list<T>(c: ByteCursor, min: number, read: () => T): T[] {
  const n = c.count(min);
  const out: T[] = [];
  for (let i = 0; i < n; i++) out.push(read());
  return out;
}

function readValue(c: ByteCursor, kind: number): unknown {
  switch (kind) {
    case 1:
      return c.string();
    case 2:
    case 3:
    case 4:
      return c.uint32();
    case 5:
      return c.float64();
    case 6: {
      const v = c.uint16();
      if (v !== 0 && v !== 1) throw new DatabaseFormatError('Unsupported Boolean encoding.');
      return v === 1;
    }
    case 7:
      return list(c, 4, () => c.string());
    case 8:
      return list(c, 16, () => [c.float64(), c.float64()]);
    case 9:
    case 13:
      return list(c, 4, () => c.uint32());
    case 10:
      return colour(c);
    case 11:
    case 16:
      c.take(8);
      return undefined;
    case 12:
      return list(c, 53, () => ({ color: colour(c), flag: c.take(1)[0] }));
    case 14:
      return list(c, 8, () => c.float64());
    case 15:
      return list(c, 8, () => ({
        flag: c.int32(),
        subpaths: list(c, 12, () => ({
          a: c.int16(),
          b: c.int16(),
          c: c.int32(),
          segments: list(c, 34, () => {
            if (c.uint16() !== 1) throw new DatabaseFormatError('Unsupported path segment encoding.');
            return [c.float64(), c.float64(), c.float64(), c.float64()];
          }),
        })),
      }));
    case 18:
      return list(c, 52, () => colour(c));
    default:
      throw new DatabaseFormatError(`Property encoding ${kind} is not supported yet.`);
  }
}

export function parseObjectDatabase(bytes: Uint8Array): ObjectDatabase {
  const c = new ByteCursor(bytes);
  const objects: ObjectRecord[] = [];
  const countMismatches: CountMismatch[] = [];
  const ids = new Set<number>();
  const total = c.count(24);
  for (let o = 0; o < total; o++) {
    c.expect('e');
    const type = c.uint32();
    c.expect('f');
    const id = c.uint32();
    if (ids.has(id)) throw new DatabaseFormatError(`Duplicate object ${id}.`);
    ids.add(id);
    c.expect('j');
    const groups: DbGroup[] = [];
    const kinds = new Set<number>();
    while (c.peek() === marker('m')) {
      c.expect('m');
      const kind = c.uint32();
      if (kind < 1 || kind > 18 || kinds.has(kind))
        throw new DatabaseFormatError(`Unsupported or duplicate group ${kind}.`);
      kinds.add(kind);
      c.expect('n');
      const declared = c.count(24);
      c.expect('k');
      const properties: DbProperty[] = [];
      const propIds = new Set<number>();
      while (properties.length < declared || c.peek() === marker('g')) {
        c.expect('g');
        const pid = c.uint32();
        c.expect('h');
        const pkind = c.uint32();
        c.expect('i');
        if (pkind !== kind || propIds.has(pid)) throw new DatabaseFormatError('Inconsistent property group.');
        propIds.add(pid);
        const start = c.pos;
        const value = readValue(c, kind);
        const raw = bytes.subarray(start, c.pos);
        c.expect('k');
        properties.push({ id: pid, kind, value, raw });
      }
      const group: DbGroup = { kind, properties };
      if (properties.length !== declared) {
        group.declaredCount = declared;
        countMismatches.push({ objectId: id, objectType: type, groupKind: kind, declared, actual: properties.length });
      }
      groups.push(group);
    }
    c.expect('l');
    objects.push({ type, id, groups });
  }
  if (c.remaining > 0) throw new DatabaseFormatError('Unexpected trailing bytes in the object database.');
  return { objects, countMismatches };
}

/** The version text of info.cpi, or null when the file is not in its format. */
export function readVersionFile(bytes: Uint8Array): string | null {
  try {
    const c = new ByteCursor(bytes);
    if (c.uint16() !== 0xfeff) return null;
    const version = c.string();
    return version;
  } catch {
    return null;
  }
}

export function majorVersion(version: string): number | null {
  const digits = /^\d+/.exec(version.split('.')[0] ?? '')?.[0];
  return digits === undefined ? null : Number(digits);
}
