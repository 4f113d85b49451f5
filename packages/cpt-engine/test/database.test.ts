import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { ByteCursor, DatabaseFormatError, ObjectDatabase, readVersionFile } from '../src/index.js';
import { buildDatabaseBytes, buildVersionBytes, type ObjectSpec } from './builder.js';

const u32 = (n: number) => Uint8Array.from([n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255]);
const cat = (...parts: Uint8Array[]) => Uint8Array.from(parts.flatMap((p) => [...p]));
const m = (l: string) => u32(l.charCodeAt(0));
const errorOf = (bytes: Uint8Array) => {
  try {
    ObjectDatabase.parse(bytes);
  } catch (e) {
    return e;
  }
  return undefined;
};

const sample: ObjectSpec[] = [
  {
    type: 4,
    id: 1,
    props: [
      [1038, 1, 'Root'],
      [47, 9, [2, 3]],
      [7, 6, true],
      [449, 5, 2.5],
    ],
  },
  {
    type: 30,
    id: 2,
    props: [
      [2, 2, 1],
      [1038, 1, 'Slide \ufeff one'],
      [900913, 7, ['#ff0000', '#00ff00']],
      [
        2190,
        8,
        [
          [0, 0],
          [100, 50],
        ],
      ],
    ],
  },
  {
    type: 194,
    id: 3,
    props: [
      [82, 10, '#336699'],
      [
        2189,
        12,
        [
          { color: '#000000', flag: 0 },
          { color: '#ffffff', flag: 255 },
        ],
      ],
      [11, 11, null],
      [14, 14, [1.5, -2]],
      [15, 15, [{ flag: -1, subpaths: [{ a: -2, b: 3, c: -4, segments: [[1, 2, 3, 4]] }] }]],
      [16, 16, null],
      [18, 18, ['#010203', { components: [0.5, 0.5] }]],
      [13, 13, [4294967295]],
      [3, 3, 7],
      [4, 4, 9],
    ],
  },
];

describe('object database', () => {
  it('decodes every encoding and writes a parsed database back byte for byte', () => {
    const bytes = buildDatabaseBytes(sample);
    const db = ObjectDatabase.parse(bytes);
    expect(db.serialize()).toEqual(bytes);
    expect(db.clone().serialize()).toEqual(bytes);
    const byId = db.map();
    expect(byId.get(2)!.value(1038, 1)).toBe('Slide \ufeff one');
    expect(byId.get(1)!.value(7, 6)).toBe(true);
    const fill = byId.get(3)!;
    expect(fill.value(82, 10)).toBe('#336699');
    expect(fill.value(18, 18)).toEqual(['#010203', undefined]);
    expect(fill.value(2189, 12)).toEqual([
      { color: '#000000', flag: 0 },
      { color: '#ffffff', flag: 255 },
    ]);
    expect(fill.value(15, 15)).toEqual([{ flag: -1, subpaths: [{ a: -2, b: 3, c: -4, segments: [[1, 2, 3, 4]] }] }]);
    expect(fill.value(11)).toBeUndefined();
    expect(fill.value(999, undefined, 'none')).toBe('none');
    expect(bytes.length).toBe(
      4 +
        3 * 24 +
        db.objects.reduce(
          (n, o) => n + o.groups.length * 20 + o.properties.reduce((k, p) => k + 24 + p.raw.length, 0),
          0,
        ),
    );
  });

  it('hands out one property object per stored property, whether found by id or through its group', () => {
    const db = ObjectDatabase.parse(buildDatabaseBytes(sample));
    const slide = db.map().get(2)!;
    const title = slide.get(1038, 1)!;
    expect(slide.groups.find((g) => g.kind === 1)!.properties[0]).toBe(title);
    title.value = 'Renamed';
    expect(slide.value(1038, 1)).toBe('Renamed');
    expect(
      db
        .map()
        .get(1)!
        .groups.map((g) => g.kind),
    ).toEqual([1, 9, 6, 5]);
  });

  it('keeps a clone independent of its source', () => {
    const db = ObjectDatabase.parse(buildDatabaseBytes(sample));
    const copy = db.clone();
    (copy.objects[2]!.get(14)!.value as number[])[0] = 99;
    copy.objects[2]!.get(14)!.raw[0] = 1;
    expect(db.objects[2]!.value(14)).toEqual([1.5, -2]);
    expect(db.serialize()).toEqual(buildDatabaseBytes(sample));
  });

  it('accepts more properties than declared as a count mismatch and refuses fewer', () => {
    const more = buildDatabaseBytes([
      {
        type: 30,
        id: 5,
        props: [
          [1, 3, 1],
          [2, 3, 2],
        ],
        declared: { 3: 1 },
      },
    ]);
    const db = ObjectDatabase.parse(more);
    expect(db.countMismatches).toEqual([{ objectId: 5, objectType: 30, groupKind: 3, declared: 1, actual: 2 }]);
    expect(db.objects[0]!.groups[0]!.declaredCount).toBe(1);
    expect(db.serialize()).toEqual(more);
    const fewer = buildDatabaseBytes([
      { type: 30, id: 5, props: [[1, 3, 1]], declared: { 3: 2 } },
      { type: 30, id: 6, props: [[1, 1, 'enough bytes left']] },
    ]);
    expect(() => ObjectDatabase.parse(fewer)).toThrow(/^Unexpected database marker at byte \d+\.$/);
  });

  it('makes a property in two groups ambiguous only without a kind', () => {
    const db = ObjectDatabase.parse(
      buildDatabaseBytes([
        {
          type: 1,
          id: 9,
          props: [
            [70005, 2, 4],
            [70005, 3, 5],
          ],
        },
      ]),
    );
    const o = db.objects[0]!;
    expect(() => o.get(70005)).toThrow('Ambiguous property 70005 on object 9.');
    expect(o.value(70005, 3)).toBe(5);
  });

  const header = (kind: number, declared = 1) =>
    cat(u32(1), m('e'), u32(1), m('f'), u32(1), m('j'), m('m'), u32(kind), m('n'), u32(declared), m('k'));
  const prop = (id: number, kind: number, raw: Uint8Array) =>
    cat(m('g'), u32(id), m('h'), u32(kind), m('i'), raw, m('k'));
  const tail = cat(m('l'));

  it.each([
    [
      'an odd UTF-16 length',
      cat(header(1), prop(1, 1, cat(u32(3), Uint8Array.of(65, 0, 66))), tail),
      'Invalid UTF-16 string length.',
    ],
    [
      'a lone surrogate',
      cat(header(1), prop(1, 1, cat(u32(2), Uint8Array.of(0, 0xd8))), tail),
      'Invalid UTF-16 string.',
    ],
    [
      'a low surrogate first in a list of texts',
      cat(header(7), prop(1, 7, cat(u32(1), u32(4), Uint8Array.of(0, 0xdc, 0, 0xd8))), tail),
      'Invalid UTF-16 string.',
    ],
    [
      'a high surrogate before a plain letter',
      cat(header(1), prop(1, 1, cat(u32(4), Uint8Array.of(0, 0xd8, 65, 0))), tail),
      'Invalid UTF-16 string.',
    ],
    ['a Boolean stored as 2', cat(header(6), prop(1, 6, Uint8Array.of(2, 0)), tail), 'Unsupported Boolean encoding.'],
    [
      'encoding 17',
      cat(header(17), prop(1, 17, new Uint8Array(0)), tail),
      'Property encoding 17 is not supported yet.',
    ],
    ['group kind 19', cat(header(19), tail), 'Unsupported or duplicate group 19.'],
    [
      'a repeated group',
      cat(header(3, 0), m('m'), u32(3), m('n'), u32(0), m('k'), tail),
      'Unsupported or duplicate group 3.',
    ],
    [
      'a repeated property',
      cat(header(3, 2), prop(1, 3, u32(0)), prop(1, 3, u32(0)), tail),
      'Inconsistent property group.',
    ],
    ['a property of another kind', cat(header(3), prop(1, 2, u32(0)), tail), 'Inconsistent property group.'],
    ['a count past the end', cat(header(9), prop(1, 9, u32(4294967295)), tail), 'Invalid array count.'],
    ['an object count of 4294967295', u32(4294967295), 'Invalid array count.'],
    ['a string past the end', cat(header(1), prop(1, 1, u32(1000)), tail), 'Truncated data at byte 68.'],
    [
      'a path segment of kind 2',
      cat(
        header(15),
        prop(1, 15, cat(u32(1), u32(0), u32(1), u32(0), u32(0), u32(1), Uint8Array.of(2, 0), new Uint8Array(32))),
        tail,
      ),
      'Unsupported path segment encoding.',
    ],
    [
      'one trailing byte',
      cat(buildDatabaseBytes(sample), Uint8Array.of(0)),
      'Unexpected trailing bytes in the object database.',
    ],
    [
      'a repeated object id',
      buildDatabaseBytes([
        { type: 1, id: 3 },
        { type: 2, id: 3 },
      ]),
      'Duplicate object 3.',
    ],
  ])('refuses %s', (_, bytes, message) => {
    const error = errorOf(bytes);
    expect(error).toBeInstanceOf(DatabaseFormatError);
    expect((error as Error).message).toBe(message);
  });

  it('fails with a format error at every cut of a valid database', () => {
    const bytes = buildDatabaseBytes(sample);
    for (let cut = 0; cut < bytes.length; cut++) {
      const error = errorOf(bytes.subarray(0, cut));
      expect(error, `cut at ${cut}`).toBeInstanceOf(DatabaseFormatError);
    }
  });

  const arbitraryValue: Record<number, fc.Arbitrary<unknown>> = {
    1: fc.string({ maxLength: 8 }),
    2: fc.nat(),
    3: fc.nat(),
    5: fc.double({ noNaN: true }),
    6: fc.boolean(),
    7: fc.array(fc.string({ maxLength: 4 }), { maxLength: 3 }),
    8: fc.array(fc.tuple(fc.double({ noNaN: true }), fc.double({ noNaN: true })), { maxLength: 3 }),
    9: fc.array(fc.nat(), { maxLength: 4 }),
    10: fc.constantFrom('#000000', '#a1b2c3'),
    14: fc.array(fc.double({ noNaN: true }), { maxLength: 3 }),
  };
  const kinds = Object.keys(arbitraryValue).map(Number);
  const databases = fc
    .array(
      fc.record({
        type: fc.nat(2000),
        props: fc.uniqueArray(fc.tuple(fc.nat(50), fc.constantFrom(...kinds)), {
          selector: (p) => `${p[0]}:${p[1]}`,
          maxLength: 6,
        }),
      }),
      { maxLength: 6 },
    )
    .chain((objects) =>
      fc.tuple(...objects.map((o) => fc.tuple(...o.props.map(([, k]) => arbitraryValue[k]!)))).map((values) =>
        objects.map((o, i): ObjectSpec => ({
          type: o.type,
          id: i + 1,
          props: o.props.map(([id, k], j) => [id, k, (values[i] as unknown[])[j]]),
        })),
      ),
    );

  it('writes random databases back unchanged and meets any cut or flip with a format error', () => {
    fc.assert(
      fc.property(databases, fc.nat(), fc.nat(255), (objects, at, flip) => {
        const bytes = buildDatabaseBytes(objects);
        const db = ObjectDatabase.parse(bytes);
        expect(db.serialize()).toEqual(bytes);
        for (const o of objects)
          for (const [id, kind, value] of o.props ?? []) expect(db.map().get(o.id)!.value(id, kind)).toEqual(value);
        const cut = errorOf(bytes.subarray(0, at % bytes.length));
        expect(cut).toBeInstanceOf(DatabaseFormatError);
        const flipped = bytes.slice();
        flipped[at % bytes.length]! ^= flip || 1;
        const outcome = errorOf(flipped);
        if (outcome !== undefined) expect(outcome).toBeInstanceOf(DatabaseFormatError);
        // Values are decoded when asked for: whatever parsed must decode without a fault.
        else for (const o of ObjectDatabase.parse(flipped).objects) for (const p of o.properties) void p.value;
      }),
      { numRuns: 300 },
    );
  });
});

describe('byte cursor and version file', () => {
  it('reads little-endian numbers and checks counts against what remains', () => {
    const c = new ByteCursor(Uint8Array.of(0xff, 0xff, 0xff, 0xff, 1, 0));
    expect(c.peek()).toBe(4294967295);
    expect(c.int32()).toBe(-1);
    expect(c.peek()).toBeUndefined();
    expect(c.int16()).toBe(1);
    expect(() => c.take(-1)).toThrow('Truncated data at byte 6.');
    expect(() => new ByteCursor(u32(2)).count(1)).toThrow('Invalid array count.');
  });

  it('reads the version and refuses a wrong or short mark', () => {
    expect(readVersionFile(buildVersionBytes('12.3.0.12'))).toBe('12.3.0.12');
    expect(() => readVersionFile(Uint8Array.of(0xff))).toThrow('Unsupported info.cpi header.');
    expect(() => readVersionFile(buildVersionBytes('12', 0xfffe))).toThrow('Unsupported info.cpi header.');
  });
});
