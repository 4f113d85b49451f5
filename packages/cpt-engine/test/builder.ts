// Writes object databases and version files from a description, through serialize.
import { ObjectDatabase, ObjectRecord, type PathValue, type Property, type PropertyGroup } from '../src/database.js';

/** [property id, kind, value]; colours are "#rrggbb" or {components}. */
export type PropSpec = [number, number, unknown];

export interface ObjectSpec {
  type: number;
  id: number;
  props?: PropSpec[];
  /** Stored property counts by group kind, to write a count that differs from the properties. */
  declared?: Record<number, number>;
}

class Bytes {
  private chunks: number[] = [];
  u32(n: number) {
    this.chunks.push(n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, (n >>> 24) & 0xff);
    return this;
  }
  u16(n: number) {
    this.chunks.push(n & 0xff, (n >>> 8) & 0xff);
    return this;
  }
  f64(n: number) {
    const b = new Uint8Array(8);
    new DataView(b.buffer).setFloat64(0, n, true);
    this.chunks.push(...b);
    return this;
  }
  byte(n: number) {
    this.chunks.push(n & 0xff);
    return this;
  }
  str(text: string) {
    this.u32(text.length * 2);
    for (let i = 0; i < text.length; i++) this.u16(text.charCodeAt(i));
    return this;
  }
  get(): Uint8Array {
    return Uint8Array.from(this.chunks);
  }
}

function colour(b: Bytes, value: unknown): void {
  b.u32(0).f64(0).f64(0).u32(0);
  let components: number[] = [];
  if (typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value)) {
    components = [1, 3, 5].map((i) => parseInt(value.slice(i, i + 2), 16) / 255);
  } else if (value && typeof value === 'object' && Array.isArray((value as { components?: number[] }).components)) {
    components = (value as { components: number[] }).components;
  }
  b.u32(components.length);
  for (const c of components) b.f64(c);
}

export function encodeValue(kind: number, value: unknown): Uint8Array {
  const b = new Bytes();
  const arr = (v: unknown) => (Array.isArray(v) ? v : []);
  switch (kind) {
    case 1:
      b.str(String(value));
      break;
    case 2:
    case 3:
    case 4:
      b.u32(Number(value) >>> 0);
      break;
    case 5:
      b.f64(Number(value));
      break;
    case 6:
      b.u16(typeof value === 'number' ? value : value ? 1 : 0);
      break;
    case 7:
      b.u32(arr(value).length);
      for (const s of arr(value)) b.str(String(s));
      break;
    case 8:
      b.u32(arr(value).length);
      for (const [x, y] of arr(value) as number[][]) b.f64(x!).f64(y!);
      break;
    case 9:
    case 13:
      b.u32(arr(value).length);
      for (const n of arr(value)) b.u32(Number(n) >>> 0);
      break;
    case 10:
      colour(b, value);
      break;
    case 11:
    case 16:
      for (let i = 0; i < 8; i++) b.byte(0);
      break;
    case 12:
      b.u32(arr(value).length);
      for (const stop of arr(value) as Array<{ color: unknown; flag: number }>) {
        colour(b, stop.color);
        b.byte(stop.flag);
      }
      break;
    case 14:
      b.u32(arr(value).length);
      for (const n of arr(value)) b.f64(Number(n));
      break;
    case 15:
      b.u32(arr(value).length);
      for (const path of arr(value) as PathValue[]) {
        b.u32(path.flag >>> 0).u32(path.subpaths.length);
        for (const sp of path.subpaths) {
          b.u16(sp.a & 0xffff)
            .u16(sp.b & 0xffff)
            .u32(sp.c >>> 0)
            .u32(sp.segments.length);
          for (const seg of sp.segments) {
            b.u16(1);
            for (const v of seg) b.f64(v);
          }
        }
      }
      break;
    case 18:
      b.u32(arr(value).length);
      for (const c of arr(value)) colour(b, c);
      break;
    default:
      throw new Error(`the builder cannot write kind ${kind}`);
  }
  return b.get();
}

export function buildDatabase(objects: ObjectSpec[]): ObjectDatabase {
  const records = objects.map((spec) => {
    const groups: PropertyGroup[] = [];
    for (const [id, kind, value] of spec.props ?? []) {
      let group = groups.find((g) => g.kind === kind);
      if (!group) {
        group = { kind, properties: [] };
        groups.push(group);
      }
      const property: Property = { id, kind, value, raw: encodeValue(kind, value) };
      group.properties.push(property);
    }
    for (const g of groups) {
      const declared = spec.declared?.[g.kind];
      if (declared !== undefined && declared !== g.properties.length) g.declaredCount = declared;
    }
    return new ObjectRecord(spec.type, spec.id, groups);
  });
  return new ObjectDatabase(records);
}

export function buildDatabaseBytes(objects: ObjectSpec[]): Uint8Array {
  return buildDatabase(objects).serialize();
}

export function buildVersionBytes(version: string, mark = 0xfeff): Uint8Array {
  return Uint8Array.from([...new Bytes().u16(mark).get(), ...new Bytes().str(version).get()]);
}
