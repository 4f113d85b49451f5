// The binary object database objects/objects.cpo: parse, look up, copy and write back.
import { ByteCursor, DatabaseFormatError } from './cursor.js';

export interface PathSegment {
  kind: number;
  values: [number, number, number, number];
}
export interface Subpath {
  a: number;
  b: number;
  c: number;
  segments: Array<[number, number, number, number]>;
}
export interface PathValue {
  flag: number;
  subpaths: Subpath[];
}
export interface GradientStop {
  color: string | undefined;
  flag: number;
}

export interface Property {
  id: number;
  kind: number;
  value: unknown;
  /** The exact stored bytes of the value, so the database writes back unchanged. */
  raw: Uint8Array;
}

export interface PropertyGroup {
  kind: number;
  properties: Property[];
  /** Only when the stored count differed from the number read. */
  declaredCount?: number;
}

export interface CountMismatch {
  objectId: number;
  objectType: number;
  groupKind: number;
  declared: number;
  actual: number;
}

/** A parsed property; its raw bytes are a view made when first asked for. */
class StoredProperty implements Property {
  private view: Uint8Array | undefined;
  constructor(
    readonly id: number,
    readonly kind: number,
    public value: unknown,
    private readonly source: Uint8Array,
    private readonly start: number,
    private readonly end: number,
  ) {}
  get raw(): Uint8Array {
    this.view ??= this.source.subarray(this.start, this.end);
    return this.view;
  }
  get rawLength(): number {
    return this.end - this.start;
  }
}

const rawLength = (p: Property) => (p instanceof StoredProperty ? p.rawLength : p.raw.length);

const MARK_M = 'm'.charCodeAt(0);
const MARK_G = 'g'.charCodeAt(0);
/** Small groups are searched in place; a set is built only for large ones. */
const SMALL_GROUP = 16;

function repeated(properties: Property[], id: number, set: Set<number> | undefined): boolean {
  if (set) return set.has(id);
  for (let i = 0; i < properties.length; i++) if (properties[i]!.id === id) return true;
  return false;
}

const OBJECT_MIN = 24;
const GROUP_MIN = 24;

export class ObjectRecord {
  constructor(
    readonly type: number,
    readonly id: number,
    readonly groups: PropertyGroup[],
  ) {}

  get properties(): Property[] {
    return this.groups.flatMap((g) => g.properties);
  }

  get(id: number, kind?: number): Property | undefined {
    let found: Property | undefined;
    for (const group of this.groups) {
      if (kind !== undefined && group.kind !== kind) continue;
      for (const p of group.properties) {
        if (p.id !== id) continue;
        if (found) throw new DatabaseFormatError(`Ambiguous property ${id} on object ${this.id}.`);
        found = p;
      }
    }
    return found;
  }

  value<T = unknown>(id: number, kind?: number, fallback: T | null = null): unknown {
    const p = this.get(id, kind);
    return p ? p.value : fallback;
  }
}

const mark = (letter: string) => letter.charCodeAt(0);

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

function list<T>(c: ByteCursor, minSize: number, read: () => T): T[] {
  const n = c.count(minSize);
  const out: T[] = [];
  for (let i = 0; i < n; i++) out.push(read());
  return out;
}

function segment(c: ByteCursor): [number, number, number, number] {
  if (c.uint16() !== 1) throw new DatabaseFormatError('Unsupported path segment encoding.');
  return [c.float64(), c.float64(), c.float64(), c.float64()];
}

/** Decodes one value in the encoding of its group. */
export function readValue(c: ByteCursor, kind: number): unknown {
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
      return list<GradientStop>(c, 53, () => ({ color: colour(c), flag: c.byte() }));
    case 14:
      return list(c, 8, () => c.float64());
    case 15:
      return list<PathValue>(c, 8, () => ({
        flag: c.int32(),
        subpaths: list<Subpath>(c, 12, () => ({
          a: c.int16(),
          b: c.int16(),
          c: c.int32(),
          segments: list(c, 34, () => segment(c)),
        })),
      }));
    case 18:
      return list(c, 52, () => colour(c));
    default:
      throw new DatabaseFormatError(`Property encoding ${kind} is not supported yet.`);
  }
}

function cloneValue(value: unknown): unknown {
  return value === undefined ? undefined : structuredClone(value);
}

export class ObjectDatabase {
  private index: Map<number, ObjectRecord> | undefined;

  constructor(
    readonly objects: ObjectRecord[],
    readonly countMismatches: CountMismatch[] = [],
  ) {}

  static parse(bytes: Uint8Array): ObjectDatabase {
    const c = new ByteCursor(bytes);
    const objects: ObjectRecord[] = [];
    const mismatches: CountMismatch[] = [];
    const ids = new Set<number>();
    const total = c.count(OBJECT_MIN);
    for (let o = 0; o < total; o++) {
      c.expect('e');
      const type = c.uint32();
      c.expect('f');
      const id = c.uint32();
      if (ids.has(id)) throw new DatabaseFormatError(`Duplicate object ${id}.`);
      ids.add(id);
      c.expect('j');
      const groups: PropertyGroup[] = [];
      // Group kinds are 1-18, so the kinds met fit in one bit mask.
      let kinds = 0;
      while (c.peek() === MARK_M) {
        c.expect('m');
        const kind = c.uint32();
        if (kind < 1 || kind > 18 || kinds & (1 << kind))
          throw new DatabaseFormatError(`Unsupported or duplicate group ${kind}.`);
        kinds |= 1 << kind;
        c.expect('n');
        const declared = c.count(GROUP_MIN);
        c.expect('k');
        const properties: Property[] = [];
        let propertyIds: Set<number> | undefined;
        while (properties.length < declared || c.peek() === MARK_G) {
          c.expect('g');
          const pid = c.uint32();
          c.expect('h');
          const pkind = c.uint32();
          c.expect('i');
          if (pkind !== kind || repeated(properties, pid, propertyIds))
            throw new DatabaseFormatError('Inconsistent property group.');
          if (properties.length >= SMALL_GROUP) (propertyIds ??= new Set(properties.map((p) => p.id))).add(pid);
          const start = c.pos;
          const value = readValue(c, kind);
          const end = c.pos;
          c.expect('k');
          properties.push(new StoredProperty(pid, kind, value, bytes, start, end));
        }
        const group: PropertyGroup = { kind, properties };
        if (properties.length !== declared) {
          group.declaredCount = declared;
          mismatches.push({ objectId: id, objectType: type, groupKind: kind, declared, actual: properties.length });
        }
        groups.push(group);
      }
      c.expect('l');
      objects.push(new ObjectRecord(type, id, groups));
    }
    if (c.remaining > 0) throw new DatabaseFormatError('Unexpected trailing bytes in the object database.');
    return new ObjectDatabase(objects, mismatches);
  }

  map(): Map<number, ObjectRecord> {
    this.index ??= new Map(this.objects.map((o) => [o.id, o]));
    return this.index;
  }

  clone(): ObjectDatabase {
    const objects = this.objects.map(
      (o) =>
        new ObjectRecord(
          o.type,
          o.id,
          o.groups.map((g) => ({
            kind: g.kind,
            properties: g.properties.map((p) => ({
              id: p.id,
              kind: p.kind,
              value: cloneValue(p.value),
              raw: p.raw.slice(),
            })),
            ...(g.declaredCount !== undefined ? { declaredCount: g.declaredCount } : {}),
          })),
        ),
    );
    return new ObjectDatabase(
      objects,
      this.countMismatches.map((m) => ({ ...m })),
    );
  }

  serialize(): Uint8Array {
    let size = 4;
    for (const o of this.objects) {
      size += 24;
      for (const g of o.groups) {
        size += 20;
        for (const p of g.properties) size += 24 + rawLength(p);
      }
    }
    const out = new Uint8Array(size);
    const view = new DataView(out.buffer);
    let at = 0;
    const u32 = (n: number) => {
      view.setUint32(at, n, true);
      at += 4;
    };
    u32(this.objects.length);
    for (const o of this.objects) {
      u32(mark('e'));
      u32(o.type);
      u32(mark('f'));
      u32(o.id);
      u32(mark('j'));
      for (const g of o.groups) {
        u32(mark('m'));
        u32(g.kind);
        u32(mark('n'));
        u32(g.declaredCount ?? g.properties.length);
        u32(mark('k'));
        for (const p of g.properties) {
          u32(mark('g'));
          u32(p.id);
          u32(mark('h'));
          u32(p.kind);
          u32(mark('i'));
          out.set(p.raw, at);
          at += p.raw.length;
          u32(mark('k'));
        }
      }
      u32(mark('l'));
    }
    return out;
  }
}

export function parseObjectDatabase(bytes: Uint8Array): ObjectDatabase {
  return ObjectDatabase.parse(bytes);
}
