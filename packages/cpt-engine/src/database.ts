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

const UNREAD = Symbol('unread');

/**
 * A parsed property. Its bytes were checked when the database was parsed; a value that would need
 * allocating (text, lists, colours) is decoded when first asked for, and its raw bytes are a view
 * made when first asked for.
 */
class StoredProperty implements Property {
  private view: Uint8Array | undefined;
  private decoded: unknown;
  constructor(
    readonly id: number,
    readonly kind: number,
    value: unknown,
    private readonly source: Uint8Array,
    private readonly start: number,
    private readonly end: number,
  ) {
    this.decoded = value;
  }
  get value(): unknown {
    if (this.decoded === UNREAD) {
      const c = new ByteCursor(this.source);
      c.pos = this.start;
      this.decoded = readValue(c, this.kind);
    }
    return this.decoded;
  }
  set value(next: unknown) {
    this.decoded = next;
  }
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

function repeated(ids: Uint32Array, first: number, count: number, id: number, set: Set<number> | undefined): boolean {
  if (set) return set.has(id);
  for (let i = first; i < first + count; i++) if (ids[i] === id) return true;
  return false;
}

const OBJECT_MIN = 24;
const GROUP_MIN = 24;

/**
 * Where a parsed database keeps its groups and properties: one row per group and per property in
 * typed columns over the file's bytes, so parsing makes no object per property. Records, groups and
 * properties are made when first asked for and then kept, so each is always the same object.
 */
class Columns {
  groupKind = new Uint8Array(1024);
  groupFirst = new Uint32Array(1024);
  /** The stored count, or -1 when it matched the properties read. */
  groupDeclared = new Int32Array(1024);
  groups = 0;
  propId = new Uint32Array(4096);
  propStart = new Uint32Array(4096);
  propEnd = new Uint32Array(4096);
  /** The checked value of a number or flag property; text and lists are decoded from the bytes. */
  propValue: unknown[] = [];
  props = 0;
  private made = new Map<number, StoredProperty>();

  constructor(readonly bytes: Uint8Array) {}

  addGroup(kind: number): void {
    if (this.groups === this.groupKind.length) {
      this.groupKind = grow(this.groupKind, new Uint8Array(this.groups * 2));
      this.groupFirst = grow(this.groupFirst, new Uint32Array(this.groups * 2));
      this.groupDeclared = grow(this.groupDeclared, new Int32Array(this.groups * 2));
    }
    this.groupKind[this.groups] = kind;
    this.groupFirst[this.groups] = this.props;
    this.groupDeclared[this.groups] = -1;
    this.groups++;
  }

  addProperty(id: number, start: number, end: number, value: unknown): void {
    if (this.props === this.propId.length) {
      this.propId = grow(this.propId, new Uint32Array(this.props * 2));
      this.propStart = grow(this.propStart, new Uint32Array(this.props * 2));
      this.propEnd = grow(this.propEnd, new Uint32Array(this.props * 2));
    }
    this.propId[this.props] = id;
    this.propStart[this.props] = start;
    this.propEnd[this.props] = end;
    this.propValue.push(value);
    this.props++;
  }

  groupEnd(g: number): number {
    return g + 1 < this.groups ? this.groupFirst[g + 1]! : this.props;
  }

  property(i: number, kind: number): StoredProperty {
    let p = this.made.get(i);
    if (!p) {
      p = new StoredProperty(
        this.propId[i]!,
        kind,
        this.propValue[i],
        this.bytes,
        this.propStart[i]!,
        this.propEnd[i]!,
      );
      this.made.set(i, p);
    }
    return p;
  }
}

function grow<T extends Uint8Array | Uint32Array | Int32Array>(from: T, to: T): T {
  to.set(from);
  return to;
}

export class ObjectRecord {
  private made: PropertyGroup[] | undefined;
  private columns: Columns | undefined;
  private firstGroup = 0;
  private endGroup = 0;

  constructor(
    readonly type: number,
    readonly id: number,
    groups: PropertyGroup[],
  ) {
    this.made = groups;
  }

  /** A record whose groups stay in the columns until asked for. */
  static stored(type: number, id: number, columns: Columns, firstGroup: number, endGroup: number): ObjectRecord {
    const r = new ObjectRecord(type, id, []);
    r.made = undefined;
    r.columns = columns;
    r.firstGroup = firstGroup;
    r.endGroup = endGroup;
    return r;
  }

  get groups(): PropertyGroup[] {
    if (!this.made) {
      const c = this.columns!;
      const groups: PropertyGroup[] = [];
      for (let g = this.firstGroup; g < this.endGroup; g++) {
        const kind = c.groupKind[g]!;
        const properties: Property[] = [];
        for (let i = c.groupFirst[g]!, end = c.groupEnd(g); i < end; i++) properties.push(c.property(i, kind));
        const group: PropertyGroup = { kind, properties };
        if (c.groupDeclared[g]! >= 0) group.declaredCount = c.groupDeclared[g]!;
        groups.push(group);
      }
      this.made = groups;
    }
    return this.made;
  }

  get properties(): Property[] {
    return this.groups.flatMap((g) => g.properties);
  }

  get(id: number, kind?: number): Property | undefined {
    if (!this.made) return this.stored(id, kind);
    let found: Property | undefined;
    for (const group of this.made) {
      if (kind !== undefined && group.kind !== kind) continue;
      for (const p of group.properties) {
        if (p.id !== id) continue;
        if (found) throw new DatabaseFormatError(`Ambiguous property ${id} on object ${this.id}.`);
        found = p;
      }
    }
    return found;
  }

  private stored(id: number, kind: number | undefined): Property | undefined {
    const c = this.columns!;
    let found = -1;
    let foundKind = 0;
    for (let g = this.firstGroup; g < this.endGroup; g++) {
      const k = c.groupKind[g]!;
      if (kind !== undefined && k !== kind) continue;
      for (let i = c.groupFirst[g]!, end = c.groupEnd(g); i < end; i++) {
        if (c.propId[i] !== id) continue;
        if (found >= 0) throw new DatabaseFormatError(`Ambiguous property ${id} on object ${this.id}.`);
        found = i;
        foundKind = k;
      }
    }
    return found < 0 ? undefined : c.property(found, foundKind);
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

/**
 * Checks one value as `readValue` would and moves past it, allocating nothing: numbers and flags are
 * returned, anything else is left `UNREAD` for the property to decode when asked.
 */
function checkValue(c: ByteCursor, kind: number): unknown {
  switch (kind) {
    case 1:
      c.skipString();
      return UNREAD;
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
    case 7: {
      const n = c.count(4);
      for (let i = 0; i < n; i++) c.skipString();
      return UNREAD;
    }
    case 8:
      c.skip(c.count(16) * 16);
      return UNREAD;
    case 9:
    case 13:
      c.skip(c.count(4) * 4);
      return UNREAD;
    case 10:
      skipColour(c);
      return UNREAD;
    case 11:
    case 16:
      c.skip(8);
      return undefined;
    case 12: {
      const n = c.count(53);
      for (let i = 0; i < n; i++) {
        skipColour(c);
        c.skip(1);
      }
      return UNREAD;
    }
    case 14:
      c.skip(c.count(8) * 8);
      return UNREAD;
    case 15: {
      const paths = c.count(8);
      for (let i = 0; i < paths; i++) {
        c.skip(4);
        const subpaths = c.count(12);
        for (let j = 0; j < subpaths; j++) {
          c.skip(8);
          const segments = c.count(34);
          for (let k = 0; k < segments; k++) {
            if (c.uint16() !== 1) throw new DatabaseFormatError('Unsupported path segment encoding.');
            c.skip(32);
          }
        }
      }
      return UNREAD;
    }
    case 18: {
      const n = c.count(52);
      for (let i = 0; i < n; i++) skipColour(c);
      return UNREAD;
    }
    default:
      throw new DatabaseFormatError(`Property encoding ${kind} is not supported yet.`);
  }
}

function skipColour(c: ByteCursor): void {
  c.skip(24);
  c.skip(c.count(8) * 8);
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
    const columns = new Columns(bytes);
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
      const firstGroup = columns.groups;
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
        const group = columns.groups;
        columns.addGroup(kind);
        const first = columns.props;
        let propertyIds: Set<number> | undefined;
        while (columns.props - first < declared || c.peek() === MARK_G) {
          c.expect('g');
          const pid = c.uint32();
          c.expect('h');
          const pkind = c.uint32();
          c.expect('i');
          const read = columns.props - first;
          if (pkind !== kind || repeated(columns.propId, first, read, pid, propertyIds))
            throw new DatabaseFormatError('Inconsistent property group.');
          if (read >= SMALL_GROUP) (propertyIds ??= new Set(columns.propId.subarray(first, first + read))).add(pid);
          const start = c.pos;
          const value = checkValue(c, kind);
          const end = c.pos;
          c.expect('k');
          columns.addProperty(pid, start, end, value);
        }
        const actual = columns.props - first;
        if (actual !== declared) {
          columns.groupDeclared[group] = declared;
          mismatches.push({ objectId: id, objectType: type, groupKind: kind, declared, actual });
        }
      }
      c.expect('l');
      objects.push(ObjectRecord.stored(type, id, columns, firstGroup, columns.groups));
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
