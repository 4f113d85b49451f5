import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { applyOperation } from '../src/operations';
import { resolveTarget } from '../src/resolve';
import { checkBatchData, normalizeOperations } from '../src/batch-data';
import {
  BatchRejectedError,
  ImmutableIdError,
  InvalidOperationError,
  OrphanedOmissionError,
  UnknownEntityError,
} from '../src/errors';
import type { DocumentOperation } from '../src/types';
import { smallCourse } from './fixtures';

const obj = (id: string, slideId = 's1', layerId?: string) => ({
  type: 'object' as const,
  id,
  slideId,
  ...(layerId ? { layerId } : {}),
});
const doc = { type: 'document' as const };

describe('resolveTarget', () => {
  it('finds entities and reports their full paths', () => {
    const d = smallCourse();
    expect(resolveTarget(d, { type: 'slide', id: 's2' }).path).toEqual(['slides', 1]);
    expect(resolveTarget(d, obj('g2')).path).toEqual(['slides', 0, 'objects', 2, 'children', 1]);
    expect(resolveTarget(d, { type: 'layer', id: 'L1', slideId: 's1' }).path).toEqual(['slides', 0, 'layers', 0]);
    expect(resolveTarget(d, { type: 'trigger', id: 'tr-l', slideId: 's1' }).path).toEqual([
      'slides',
      0,
      'layers',
      0,
      'triggers',
      0,
    ]);
    // A tab of a widget inside a layer's block, found without naming the layer.
    expect(resolveTarget(d, obj('deep')).path).toEqual([
      'slides',
      0,
      'layers',
      0,
      'blocks',
      0,
      'widget',
      'tabs',
      0,
      'content',
      'objects',
      0,
    ]);
    expect(resolveTarget(d, obj('deep', 's1', 'L1')).entity.id).toBe('deep');
  });

  it.each([
    [{ type: 'slide', id: 'nope' }, 'Unknown ZOZ entity {"type":"slide","id":"nope"}: not found in doc.slides'],
    [{ type: 'variable', id: 'v' }, 'Unknown ZOZ entity {"type":"variable","id":"v"}: doc.variables is not present'],
    [
      { type: 'breakpoint', id: 'bp' },
      'Unknown ZOZ entity {"type":"breakpoint","id":"bp"}: doc.canvas.breakpoints is not present',
    ],
    [
      { type: 'layer', id: 'x', slideId: 's2' },
      'Unknown ZOZ entity {"type":"layer","id":"x","slideId":"s2"}: slide "s2" has no layers',
    ],
    [
      { type: 'layer', id: 'x', slideId: 's1' },
      'Unknown ZOZ entity {"type":"layer","id":"x","slideId":"s1"}: layer "x" not found on slide "s1"',
    ],
    [
      { type: 'object', id: 'zz', slideId: 's1' },
      'Unknown ZOZ entity {"type":"object","id":"zz","slideId":"s1"}: object "zz" not found on slide "s1"',
    ],
    [
      { type: 'object', id: 'a', slideId: 's1', layerId: 'L1' },
      'Unknown ZOZ entity {"type":"object","id":"a","slideId":"s1","layerId":"L1"}: object "a" not found on layer "L1" of slide "s1"',
    ],
    [
      { type: 'trigger', id: 't', slideId: 's1' },
      'Unknown ZOZ entity {"type":"trigger","id":"t","slideId":"s1"}: trigger "t" not found on slide "s1"',
    ],
    [
      { type: 'trigger', id: 't', slideId: 's1', layerId: 'L1' },
      'Unknown ZOZ entity {"type":"trigger","id":"t","slideId":"s1","layerId":"L1"}: trigger "t" not found on layer "L1"',
    ],
    [{ type: 'widget', id: 'x' }, 'Unknown ZOZ entity {"type":"widget","id":"x"}'],
  ])('refuses %j', (target, message) => {
    const error = (() => {
      try {
        resolveTarget(smallCourse(), target as never);
      } catch (e) {
        return e;
      }
    })();
    expect(error).toBeInstanceOf(UnknownEntityError);
    expect((error as Error).message).toBe(message);
    expect((error as UnknownEntityError).ref).toEqual(target);
  });
});

describe('applyOperation refusals', () => {
  const cases: Array<[string, DocumentOperation, string, unknown?]> = [
    [
      'set of id',
      { kind: 'set', target: obj('a'), prop: ['id'], after: 'a' },
      `Cannot mutate immutable 'id' field on {"type":"object","id":"a","slideId":"s1"} at path ["id"] (Hard Rule 6)`,
      ImmutableIdError,
    ],
    [
      'inner id change',
      { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['objects', 0], after: { id: 'other', type: 'shape' } },
      `Cannot mutate immutable 'id' field on {"type":"slide","id":"s1"} at path ["objects",0,"id"] (Hard Rule 6)`,
      ImmutableIdError,
    ],
    [
      'deep id removal',
      { kind: 'set', target: obj('g'), prop: ['children'], after: [{ id: 'g1' }, { type: 'shape' }] },
      `Cannot mutate immutable 'id' field on {"type":"object","id":"g","slideId":"s1"} at path ["children",1,"id"] (Hard Rule 6)`,
      ImmutableIdError,
    ],
    [
      'array element to undefined',
      { kind: 'set', target: { type: 'layer', id: 'L1', slideId: 's1' }, prop: ['hideBaseObjectIds', 0] },
      "Cannot 'set' an array element to undefined at /slides/0/layers/0/hideBaseObjectIds/0; use 'remove' instead",
    ],
    [
      'array index out of bounds for set',
      { kind: 'set', target: { type: 'layer', id: 'L1', slideId: 's1' }, prop: ['hideBaseObjectIds', 3], after: 'b' },
      'Array index "3" out of bounds for \'set\' at /slides/0/layers/0/hideBaseObjectIds',
    ],
    ['empty prop', { kind: 'set', target: doc, prop: [], after: 1 }, 'Operation prop path must be a non-empty array'],
    [
      'forbidden key',
      { kind: 'set', target: doc, prop: ['title', '__proto__'], after: 1 },
      'Forbidden property key "__proto__"',
    ],
    [
      'constructor key',
      { kind: 'set', target: doc, prop: ['constructor'], after: 1 },
      'Forbidden property key "constructor"',
    ],
    [
      'traverse a leaf',
      { kind: 'set', target: doc, prop: ['title', 'x', 'y'], after: 1 },
      'Cannot traverse segment "x" at path /title: parent is not an object',
    ],
    [
      'missing container',
      { kind: 'set', target: doc, prop: ['nothing', 'x'], after: 1 },
      'Target container at /nothing is not an object or array',
    ],
    [
      'traverse index out of bounds',
      { kind: 'set', target: doc, prop: ['slides', 5, 'title'], after: 'x' },
      'Array index "5" out of bounds at /slides',
    ],
    [
      'insert into non-list',
      { kind: 'insert', target: doc, prop: ['title'], index: 0, value: 1 },
      "Target of 'insert' at /title is not an array",
    ],
    [
      'insert past end',
      { kind: 'insert', target: doc, prop: ['slides'], index: 3, value: { id: 'x' } },
      'Insert index 3 out of bounds (length 2) at /slides',
    ],
    [
      'remove past end',
      { kind: 'remove', target: doc, prop: ['slides'], index: 2 },
      'Remove index 2 out of bounds (length 2) at /slides',
    ],
    [
      'remove from non-list',
      { kind: 'remove', target: doc, prop: ['canvas'], index: 0 },
      "Target of 'remove' at /canvas is not an array",
    ],
    [
      'move from out of bounds',
      { kind: 'move', target: doc, prop: ['slides'], fromIndex: 2, toIndex: 0 },
      'Move fromIndex 2 out of bounds (length 2)',
    ],
    [
      'move to out of bounds',
      { kind: 'move', target: doc, prop: ['slides'], fromIndex: 0, toIndex: -1 },
      'Move toIndex -1 out of bounds (length 2)',
    ],
    [
      'unknown kind',
      { kind: 'patch', target: doc, prop: ['x'] } as never,
      'Unsupported operation kind: {"kind":"patch","target":{"type":"document"},"prop":["x"]}',
    ],
  ];
  it.each(cases)('%s', (_name, op, message, type = InvalidOperationError) => {
    const d = smallCourse();
    const text = JSON.stringify(d);
    expect(() => applyOperation(d, op)).toThrow(type as never);
    expect(() => applyOperation(d, op)).toThrow(message);
    expect(JSON.stringify(d)).toBe(text);
  });

  it('refuses removing a construct an omission points at, unless deferred', () => {
    const d = smallCourse();
    const op: DocumentOperation = { kind: 'remove', target: { type: 'slide', id: 's1' }, prop: ['objects'], index: 1 };
    expect(() => applyOperation(d, op)).toThrow(OrphanedOmissionError);
    expect(() => applyOperation(d, op)).toThrow(
      'Operation would orphan omission[0] at path "/slides/0/objects/1" by removing "/slides/0/objects/1" without removing the omission (Hard Rule 5)',
    );
    const seen: unknown[] = [];
    const inverse = applyOperation(d, op, { deferOrphanCheck: true, onOrphanedOmissions: (o) => seen.push(...o) });
    expect(seen).toHaveLength(1);
    expect(inverse).toMatchObject({ kind: 'insert', index: 1, unshiftedOmissionIndices: [0] });
    // Putting it back does not shift the orphan a second time.
    applyOperation(d, inverse);
    expect(JSON.stringify(d)).toBe(JSON.stringify(smallCourse()));
  });
});

describe('applyOperation effects and inverses', () => {
  it('replaces an object by a copy with the same id', () => {
    const d = smallCourse();
    const replacement = {
      id: 'a',
      type: 'shape',
      bounds: { x: 0, y: 0, width: 1, height: 1 },
      shape: { kind: 'oval' },
    };
    const inv = applyOperation(d, {
      kind: 'set',
      target: { type: 'slide', id: 's1' },
      prop: ['objects', 0],
      after: replacement,
    });
    expect(d.slides[0].objects[0]).toEqual(replacement);
    expect(d.slides[0].objects[0]).not.toBe(replacement);
    applyOperation(d, inv);
    expect(JSON.stringify(d)).toBe(JSON.stringify(smallCourse()));
  });

  it('deletes a property and undo restores its place in the key order', () => {
    const d = smallCourse();
    const inv = applyOperation(d, { kind: 'set', target: obj('a'), prop: ['name'] });
    expect(d.slides[0].objects[0].name).toBeUndefined();
    expect(inv).toMatchObject({ kind: 'set', after: 'Box A', keyOrder: ['id', 'type', 'name', 'bounds', 'shape'] });
    applyOperation(d, inv);
    expect(JSON.stringify(d)).toBe(JSON.stringify(smallCourse()));
  });

  it('appends at index = length', () => {
    const d = smallCourse();
    applyOperation(d, { kind: 'insert', target: doc, prop: ['slides'], index: 2, value: { id: 's3' } });
    expect(d.slides[2].id).toBe('s3');
  });

  it('shifts omissions below later positions when removing', () => {
    const d = smallCourse();
    d.omissions = [
      { path: '/slides/0/objects/2/children/0', reason: 'deep under g' },
      { path: '/slides/0/objects/2', reason: 'g' },
      { path: '/slides/0/objects/0/bounds', reason: 'a bounds' },
    ];
    const removed: unknown[] = [];
    applyOperation(
      d,
      { kind: 'remove', target: { type: 'slide', id: 's1' }, prop: ['objects'], index: 0 },
      { deferOrphanCheck: true, onOrphanedOmissions: (o) => removed.push(...o) },
    );
    expect(d.omissions.map((o: any) => o.path)).toEqual([
      '/slides/0/objects/1/children/0',
      '/slides/0/objects/1',
      '/slides/0/objects/0/bounds',
    ]);
    expect(removed).toHaveLength(1);
  });

  it('remaps omission positions on move and the inverse moves back', () => {
    const d: any = {
      id: 'c',
      list: [0, 1, 2, 3, 4].map((i) => ({ id: `e${i}` })),
      omissions: [0, 1, 2, 3, 4].map((i) => ({ path: `/list/${i}/x` })),
    };
    const inv = applyOperation(d, { kind: 'move', target: doc, prop: ['list'], fromIndex: 1, toIndex: 3 });
    expect(d.omissions.map((o: any) => o.path)).toEqual([
      '/list/0/x',
      '/list/3/x',
      '/list/1/x',
      '/list/2/x',
      '/list/4/x',
    ]);
    expect(inv).toMatchObject({ fromIndex: 3, toIndex: 1 });
    applyOperation(d, inv);
    expect(d.omissions.map((o: any) => o.path)).toEqual([0, 1, 2, 3, 4].map((i) => `/list/${i}/x`));
    expect(d.list.map((e: any) => e.id)).toEqual(['e0', 'e1', 'e2', 'e3', 'e4']);
  });

  it('never shifts paths for operations on the omissions list itself', () => {
    const d = smallCourse();
    d.omissions.push({ path: '/omissions/0', reason: 'self' });
    applyOperation(d, {
      kind: 'insert',
      target: doc,
      prop: ['omissions'],
      index: 0,
      value: { path: '/title', reason: 'r' },
    });
    expect(d.omissions[3].path).toBe('/omissions/0');
  });

  it('writes keys named like prototype members as plain data', () => {
    const d = smallCourse();
    applyOperation(d, {
      kind: 'set',
      target: doc,
      prop: ['vendorExtensions'],
      after: JSON.parse('{"__proto__":{"polluted":true}}'),
    });
    expect(({} as any).polluted).toBeUndefined();
    expect(Object.keys(d.vendorExtensions)).toEqual(['__proto__']);
  });
});

describe('batch data check', () => {
  class Thing {
    x = 1;
  }
  const cyclic: any = { a: {} };
  cyclic.a.self = cyclic;
  const getter = Object.defineProperty({}, 'g', { get: () => 1, enumerable: true });
  const deep = (n: number) => {
    let v: any = 1;
    for (let i = 0; i < n; i++) v = { v };
    return v;
  };
  it.each([
    [
      'function',
      { a: [1, () => 1] },
      '/a/1',
      'Batch data must be finite, acyclic JSON data within the ZOZ nesting limit',
    ],
    ['NaN', { a: NaN }, '/a', 'Batch data must be finite, acyclic JSON data within the ZOZ nesting limit'],
    ['Infinity', [Infinity], '/0', 'Batch data must be finite, acyclic JSON data within the ZOZ nesting limit'],
    ['cycle', cyclic, '/a/self', 'Batch data must be finite, acyclic JSON data within the ZOZ nesting limit'],
    ['Date', { when: new Date(0) }, '/when', 'Batch data must use plain JSON objects and arrays'],
    ['class instance', { t: new Thing() }, '/t', 'Batch data must use plain JSON objects and arrays'],
    ['getter', { o: getter }, '/o/g', 'Accessors are not course data'],
    [
      'too deep',
      deep(261),
      '/' + Array(260).fill('v').join('/'),
      'Batch data must be finite, acyclic JSON data within the ZOZ nesting limit',
    ],
  ])('refuses a %s with its pointer', (_n, value, path, message) => {
    try {
      checkBatchData(value);
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(BatchRejectedError);
      expect((e as BatchRejectedError).problems[0]).toMatchObject({ path, message });
    }
  });

  it('accepts undefined members, shared references, null prototypes and depth 260', () => {
    const shared = { x: 1 };
    expect(() =>
      checkBatchData({ a: undefined, b: shared, c: [shared], d: Object.create(null), e: deep(259) }),
    ).not.toThrow();
  });

  it('normalisation drops foreign keys, before and remove values', () => {
    const ops = normalizeOperations([
      { kind: 'set', target: doc, prop: ['title'], before: 'forged', after: 'x', extra: 1 },
      { kind: 'remove', target: doc, prop: ['slides'], index: 0, value: 'forged' },
    ]);
    expect(ops).toEqual([
      { kind: 'set', target: doc, prop: ['title'], after: 'x' },
      { kind: 'remove', target: doc, prop: ['slides'], index: 0 },
    ]);
    expect(() => normalizeOperations({})).toThrow('Batch ops must be an array');
    expect(() => normalizeOperations([{ kind: 'nope' }])).toThrow('Unknown operation kind');
  });

  // The same faults inside an operation, kept key or dropped one: normalisation refuses them as the
  // data check does, with the pointer into the list of operations.
  const kindGetter = Object.defineProperty({ target: doc, prop: ['title'], after: 'x' }, 'kind', {
    get: () => 'set',
    enumerable: true,
  });
  it.each([
    ['function in before', [{ kind: 'set', target: doc, prop: ['a'], before: [() => 1], after: 1 }], '/0/before/0'],
    ['NaN in after', [{ kind: 'set', target: doc, prop: ['a'], after: { n: NaN } }], '/0/after/n'],
    [
      'cycle in an inserted value',
      [{ kind: 'insert', target: doc, prop: ['a'], index: 0, value: cyclic }],
      '/0/value/a/self',
    ],
    ['Date as a target', [{ kind: 'set', target: new Date(0), prop: ['a'], after: 1 }], '/0/target'],
    ['getter in after', [{ kind: 'set', target: doc, prop: ['a'], after: getter }], '/0/after/g'],
    ['getter as the kind', [kindGetter], '/0/kind'],
    ['too deep a value', [{ kind: 'set', target: doc, prop: ['a'], after: deep(260) }], '/0/after' + '/v'.repeat(259)],
    [
      'foreign key holding a class instance',
      [{ kind: 'set', target: doc, prop: ['a'], after: 1, x: new Thing() }],
      '/0/x',
    ],
  ])('normalisation refuses a %s with its pointer', (_n, ops, path) => {
    let caught: unknown;
    try {
      checkBatchData(ops);
    } catch (e) {
      caught = e;
    }
    expect(caught).toBeInstanceOf(BatchRejectedError);
    const expected = (caught as BatchRejectedError).problems[0];
    expect(expected?.path).toBe(path);
    try {
      normalizeOperations(ops);
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(BatchRejectedError);
      expect((e as BatchRejectedError).problems[0]).toEqual(expected);
    }
  });

  it('normalisation copies what it keeps, sharing nothing with the caller', () => {
    const shared = { x: 1 };
    const bare = Object.assign(Object.create(null), { y: 2 });
    const withProto = JSON.parse('{"__proto__": {"z": 3}}');
    const after = { shared, again: [shared], bare, withProto, gone: undefined, deep: deep(258) };
    const [op] = normalizeOperations([{ kind: 'set', target: doc, prop: ['a'], after }]) as any[];
    expect(op).toEqual({ kind: 'set', target: doc, prop: ['a'], after: { ...after, gone: undefined } });
    expect(Object.keys(op)).toEqual(['kind', 'target', 'prop', 'after']);
    expect(op.target).not.toBe(doc);
    expect(op.after.shared).not.toBe(shared);
    expect(op.after.again[0]).not.toBe(op.after.shared);
    expect(Object.getPrototypeOf(op.after.bare)).toBe(Object.prototype);
    expect(Object.keys(op.after.withProto)).toEqual(['__proto__']);
    expect(Object.getPrototypeOf(op.after.withProto)).toBe(Object.prototype);
    expect('gone' in op.after).toBe(false);
  });

  it('normalisation reads a kept key that is not an own enumerable one as a property', () => {
    const hidden = Object.defineProperty({ kind: 'set', target: doc, prop: ['a'] }, 'after', { value: 5 });
    expect(normalizeOperations([hidden])).toEqual([{ kind: 'set', target: doc, prop: ['a'], after: 5 }]);
    // Lists nested deeper than any recursion should follow are still accepted and copied.
    let nested: unknown = 1;
    for (let i = 0; i < 1500; i++) nested = [nested];
    const [op] = normalizeOperations([{ kind: 'set', target: doc, prop: ['a'], after: nested }]) as any[];
    let copied = op.after;
    let levels = 0;
    for (let source = nested; Array.isArray(source); source = source[0], copied = copied[0], levels++)
      expect(copied).not.toBe(source);
    expect([levels, copied]).toEqual([1500, 1]);
  });
});

describe('random operation sequences', () => {
  const opArb = fc.oneof(
    fc.record({
      kind: fc.constant('set'),
      i: fc.nat(5),
      key: fc.constantFrom('name', 'note', 'x'),
      value: fc.option(fc.oneof(fc.string(), fc.integer()), { nil: undefined }),
    }),
    fc.record({ kind: fc.constant('insert'), i: fc.nat(8), value: fc.integer() }),
    fc.record({ kind: fc.constant('remove'), i: fc.nat(8) }),
    fc.record({ kind: fc.constant('move'), i: fc.nat(8), j: fc.nat(8) }),
  );
  it('apply then inverses in reverse gives back the same text', () => {
    fc.assert(
      fc.property(fc.array(opArb, { maxLength: 25 }), (steps) => {
        const d = smallCourse();
        d.slides[0].objects[0].nums = [1, 2, 3];
        d.omissions.push({ path: '/slides/0/objects/0/nums/2', reason: 'n' });
        const original = JSON.stringify(d);
        const inverses: DocumentOperation[] = [];
        const target = obj('a');
        for (const s of steps as any[]) {
          const len = d.slides[0].objects[0].nums.length;
          let op: DocumentOperation;
          if (s.kind === 'set') op = { kind: 'set', target, prop: [s.key], after: s.value };
          else if (s.kind === 'insert')
            op = { kind: 'insert', target, prop: ['nums'], index: s.i % (len + 1), value: s.value };
          else if (s.kind === 'remove') {
            if (len === 0) continue;
            op = { kind: 'remove', target, prop: ['nums'], index: s.i % len };
          } else {
            if (len === 0) continue;
            op = { kind: 'move', target, prop: ['nums'], fromIndex: s.i % len, toIndex: s.j % len };
          }
          inverses.push(applyOperation(d, op, { deferOrphanCheck: true }));
        }
        for (let i = inverses.length - 1; i >= 0; i--) applyOperation(d, inverses[i]!);
        expect(JSON.stringify(d)).toBe(original);
      }),
      { numRuns: 200 },
    );
  });
});
