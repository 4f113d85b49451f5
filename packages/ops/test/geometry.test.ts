import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { BatchRejectedError, UnknownEntityError } from '../src/errors';
import {
  alignObjects,
  deleteObject,
  distributeObjects,
  groupObjects,
  moveObject,
  planReorder,
  reorderObject,
  setObjectGeometry,
  ungroupObject,
} from '../src/builders/geometry';
import { round2, type EditPlan, type EditSession } from '../src/builders/frame';
import { smallCourse, testValidator } from './fixtures';

const session = (d: any = smallCourse()): EditSession & { doc: any } => ({
  doc: d,
  log: new OperationLog(d, { validator: testValidator }),
  author: 'user',
});
const bounds = (d: any, slide: number, ...path: (string | number)[]) => {
  let v = d.slides[slide];
  for (const p of path) v = v[p];
  return v.bounds;
};
/** Applies a plan through the log, checks it validates, and that undo restores the exact text. */
function applyAndUndo(s: EditSession, p: EditPlan) {
  const before = JSON.stringify(s.doc);
  s.log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const after = JSON.parse(JSON.stringify(s.doc));
  s.log.undo();
  expect(JSON.stringify(s.doc)).toBe(before);
  return after;
}
const errorOf = (fn: () => unknown): Error => {
  try {
    fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};

describe('set_object_geometry', () => {
  it('emits one set per changed field with the matching label', () => {
    const d = smallCourse();
    expect(setObjectGeometry(d, { objectId: 'a', x: 10, width: 120 })).toMatchObject({
      label: 'Edit object bounds.width (a)',
      ops: [{ kind: 'set', prop: ['bounds', 'width'], before: 100, after: 120 }],
      changed: ['a'],
    });
    expect(setObjectGeometry(d, { objectId: 'a', x: 1.005, y: 0 }).label).toBe('Edit object geometry (a)');
    // Caller values are taken as given, not rounded.
    expect(setObjectGeometry(d, { objectId: 'a', x: 1.005 }).ops[0]).toMatchObject({ after: 1.005 });
    expect(setObjectGeometry(d, { objectId: 'a', x: 10, y: 20 })).toEqual({
      label: 'Edit object geometry (a)',
      ops: [],
      changed: [],
      warnings: [],
    });
    // An id on no named slide resolves to the first slide in document order holding it.
    expect(setObjectGeometry(d, { objectId: 'l-obj', width: 0 }).ops[0]!.target).toEqual({
      type: 'object',
      id: 'l-obj',
      slideId: 's1',
      layerId: 'L1',
    });
    const s = session(d);
    expect(
      bounds(applyAndUndo(s, setObjectGeometry(d, { objectId: 'g1', height: 7 })), 0, 'objects', 2, 'children', 0)
        .height,
    ).toBe(7);
  });

  it.each([
    [{ objectId: 'a', x: Number.NaN }, 'Invalid x value: must be a finite number.'],
    [{ objectId: 'a', height: -1 }, 'Invalid height value: must be greater than or equal to 0.'],
    [
      { objectId: 'deep', x: 1 },
      'Object "deep" has no base layout bounds (for example, a flow/block object). Try: select a fixed-canvas object with base bounds.',
    ],
    [
      { objectId: 'nope', x: 1 },
      'Unknown ZOZ entity {"type":"object","slideId":"*","id":"nope"}: object "nope" not found in document',
    ],
    [
      { objectId: '', x: 1 },
      'That change was not applied: /objectId: objectId is required. Try: pass a non-empty objectId.',
    ],
  ])('refuses %j', (input, message) => {
    expect(errorOf(() => setObjectGeometry(smallCourse(), input as never)).message).toBe(message);
  });
});

describe('move_object', () => {
  it('moves a group and every descendant with bounds by the same delta', () => {
    const s = session();
    s.doc.slides[0].objects[2].children.push({ id: 'g3', type: 'text', text: { plain: 'no bounds' } });
    const before = JSON.stringify(s.doc);
    const result = moveObject(s, { objectId: 'g', x: 310.5 });
    expect(result.batch.label).toBe('user: Move object g');
    expect(result.changed).toEqual(['g', 'g1', 'g2', 'g3']);
    expect(bounds(s.doc, 0, 'objects', 2)).toMatchObject({ x: 310.5, y: 300 });
    expect(bounds(s.doc, 0, 'objects', 2, 'children', 0).x).toBe(310.5);
    expect(bounds(s.doc, 0, 'objects', 2, 'children', 1).x).toBe(460.5);
    expect(s.doc.slides[0].objects[2].children[2].bounds).toBeUndefined();
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [{ objectId: 'a' }, '/: No position was supplied Try: state x, y or both.'],
    [
      { objectId: 'a', y: Infinity },
      '/y: Position must be finite Try: state finite x/y coordinates in the object container canvas.',
    ],
    [
      { objectId: 'deep', x: 1 },
      '/objectId: The object has no recorded base bounds Try: choose an object with known base bounds; no engine position is inferred.',
    ],
  ])('refuses %j', (input, tail) => {
    expect(errorOf(() => moveObject(session(), input as never)).message).toBe(`That change was not applied: ${tail}`);
  });

  it('refuses objects inside object states', () => {
    const d = smallCourse();
    d.slides[0].objects[0].states = [
      {
        name: 'Hover',
        objects: [{ id: 'st-obj', type: 'text', bounds: { x: 0, y: 0, width: 1, height: 1 }, text: {} }],
      },
    ];
    expect(errorOf(() => moveObject(session(d), { objectId: 'st-obj', x: 5 })).message).toBe(
      'That change was not applied: /objectId: State appearance objects are not base-layout edits Try: choose the owning base object; state authoring is outside v1.',
    );
  });
});

describe('align_objects', () => {
  // a: x 10..110, y 20..70; b: x 200..250, y 100..150.
  it.each([
    ['left', [['b', 'x', 10]]],
    [
      'center',
      [
        ['a', 'x', 80],
        ['b', 'x', 105],
      ],
    ],
    ['right', [['a', 'x', 150]]],
    ['top', [['b', 'y', 20]]],
    [
      'middle',
      [
        ['a', 'y', 60],
        ['b', 'y', 60],
      ],
    ],
    ['bottom', [['a', 'y', 100]]],
  ])('two objects %s use their union box', (mode, moves) => {
    const p = alignObjects(smallCourse(), { objectIds: ['a', 'b'], mode });
    expect(p.ops.map((o: any) => [o.target.id, o.prop[1], o.after])).toEqual(moves);
    expect(p.label).toBe(`Align 2 objects ${mode === 'center' ? 'centre' : mode}`);
  });

  it('aligns a single object to the canvas, the given canvas size winning', () => {
    expect(alignObjects(smallCourse(), { objectIds: ['a'], mode: 'right' })).toMatchObject({
      label: 'Align Box A right',
      ops: [{ after: 900 }],
    });
    expect(
      alignObjects(smallCourse(), { objectIds: ['b', 'b', ''], mode: 'center', canvasSize: { width: 333, height: 1 } }),
    ).toMatchObject({
      label: 'Align b centre',
      ops: [{ after: 141.5 }],
    });
    const d = smallCourse();
    d.slides[0].canvas = { width: 401, height: 200 };
    expect(alignObjects(d, { objectIds: ['a'], mode: 'middle' }).ops[0]).toMatchObject({ after: 75 });
  });

  it('rounds half away from zero at two decimals', () => {
    const d = smallCourse();
    d.slides[0].objects[0].bounds = { x: -5, y: 0, width: 0.01, height: 1 };
    d.slides[0].objects[1].bounds = { x: -5, y: 0, width: 0.02, height: 1 };
    // Centre of a: -5 + 0.01 - 0.005 = -4.995, which rounds away from zero to -5 (its place), not to -4.99.
    const p = alignObjects(d, { objectIds: ['a', 'b'], mode: 'center' });
    expect(p.ops).toEqual([]);
    expect([round2(-4.995), round2(4.995), round2(-0.001), round2(2.675), round2(-1.5e-2)]).toEqual([
      -5, 5, 0, 2.68, -0.02,
    ]);
    expect(Object.is(round2(-0.001), 0)).toBe(true);
  });

  it('produces nothing when the centres already match', () => {
    const d = smallCourse();
    d.slides[0].objects[1].bounds = { x: 35, y: 0, width: 50, height: 5 };
    expect(alignObjects(d, { objectIds: ['a', 'b'], mode: 'center' })).toMatchObject({ ops: [], changed: [] });
  });

  // Arranging measures every member: bounds missing a size must not turn into NaN positions.
  it.each([
    ['center', { x: 10, y: 20 }],
    ['middle', { x: 10, y: 20, width: 100 }],
    ['left', { x: '10', y: 20, width: 100, height: 40 }],
  ])('refuses to %s an object whose bounds are partial (%j)', (mode, partial) => {
    const d = smallCourse();
    d.slides[0].objects[0].bounds = partial;
    expect(errorOf(() => alignObjects(d, { objectIds: ['a', 'b'], mode: mode as never })).message).toBe(
      'Object "a" has no recorded base bounds; no engine position is inferred.',
    );
  });

  it('moves a listed group once and carries its children', () => {
    const s = session();
    const p = alignObjects(s.doc, { objectIds: ['g', 'g2', 'a'], mode: 'left' });
    expect(p.label).toBe('Align 2 objects left');
    expect(p.changed).toEqual(['g', 'g1', 'g2']);
    const after = applyAndUndo(s, p);
    expect([
      bounds(after, 0, 'objects', 2).x,
      bounds(after, 0, 'objects', 2, 'children', 0).x,
      bounds(after, 0, 'objects', 2, 'children', 1).x,
    ]).toEqual([10, 10, 160]);
  });

  it.each([
    [
      { objectIds: ['a'], mode: 'diagonal' },
      'Invalid align mode "diagonal": must be one of left, center, right, top, middle, bottom.',
    ],
    [
      { objectIds: [], mode: 'left' },
      'Align requires at least one objectId. Try: pass one objectId to align to the slide canvas, or two or more objectIds to align to their selection bounds.',
    ],
    [{ objectIds: [' ', 3], mode: 'left' }, 'Align requires at least one non-empty objectId.'],
    [{ objectIds: ['a', 'a2'], mode: 'left' }, 'All aligned objects must belong to the same slide and layer.'],
    [{ objectIds: ['a', 'l-obj'], mode: 'left' }, 'All aligned objects must belong to the same slide and layer.'],
  ])('refuses %j', (input, message) => {
    expect(errorOf(() => alignObjects(smallCourse(), input as never)).message).toBe(message);
  });

  it('refuses non-fixed slides and missing canvas sizes', () => {
    const d = smallCourse();
    d.slides[1].layout = 'blocks';
    expect(errorOf(() => alignObjects(d, { objectIds: ['a2'], mode: 'left' })).message).toBe(
      'Slide "s2" uses blocks layout; align requires a fixed-canvas slide.',
    );
    const e = smallCourse();
    e.canvas = { layout: 'responsive' };
    expect(errorOf(() => alignObjects(e, { objectIds: ['a'], mode: 'left' })).message).toBe(
      'Slide "s1" has no recorded canvas dimensions to align a single object against.',
    );
  });
});

describe('distribute_objects', () => {
  const row = (xs: Array<[string, number, number]>) => {
    const d = smallCourse();
    d.slides[0].objects = xs.map(([id, x, width]) => ({
      id,
      type: 'shape',
      bounds: { x, y: 0, width, height: 10 },
      shape: {},
    }));
    d.omissions = [];
    d.slides[0].layers[0].hideBaseObjectIds = [xs[0]![0]];
    return d;
  };
  it('spaces the middle objects evenly, the outer ones staying', () => {
    const d = row([
      ['p', 0, 10],
      ['q', 50, 20],
      ['r', 13, 10],
      ['s', 100, 10],
    ]);
    // start 0, end 110, sizes 50 -> gap 20: r at 30, q at 60.
    const p = distributeObjects(d, { objectIds: ['q', 'p', 's', 'r'], axis: 'horizontal' });
    expect(p.ops.map((o: any) => [o.target.id, o.after])).toEqual([
      ['r', 30],
      ['q', 60],
    ]);
    expect(p.label).toBe('Distribute 4 objects horizontally');
  });

  it('overlaps evenly with a negative gap and rounds running positions', () => {
    const d = row([
      ['p', 0, 60],
      ['q', 5, 60],
      ['r', 50, 60],
    ]);
    // end 110, sizes 180 -> gap -35: q at 25.
    expect(
      distributeObjects(d, { objectIds: ['p', 'q', 'r'], axis: 'horizontal' }).ops.map((o: any) => o.after),
    ).toEqual([25]);
    const e = row([
      ['p', 0, 10],
      ['q', 1, 10],
      ['r', 2, 10],
      ['s', 100, 10],
    ]);
    // gap 70/3: q at 33.333.. -> 33.33, r at 66.666.. -> 66.67.
    expect(
      distributeObjects(e, { objectIds: ['p', 'q', 'r', 's'], axis: 'horizontal' }).ops.map((o: any) => o.after),
    ).toEqual([33.33, 66.67]);
  });

  it('keeps objects that share a position in id order', () => {
    const d = row([
      ['z', 0, 10],
      ['m', 0, 10],
      ['k', 90, 10],
    ]);
    // Sorted m, z, k: z is the middle one.
    expect(
      distributeObjects(d, { objectIds: ['z', 'm', 'k'], axis: 'horizontal' }).ops.map((o: any) => [
        o.target.id,
        o.after,
      ]),
    ).toEqual([['z', 45]]);
  });

  it.each([
    [
      { objectIds: ['a', 'b'], axis: 'horizontal' },
      'Distribute requires at least 3 objectIds. Try: pass 3 or more fixed-canvas object IDs on the same slide.',
    ],
    [{ objectIds: ['a', 'b', 'a'], axis: 'vertical' }, 'Distribute requires at least 3 distinct objectIds.'],
    [{ objectIds: ['a', 'b', 'c'], axis: 'up' }, 'Invalid distribute axis "up": must be one of horizontal, vertical.'],
    [
      { objectIds: ['a', 'b', 'a2'], axis: 'vertical' },
      'All distributed objects must belong to the same slide and layer.',
    ],
    [
      { objectIds: ['g', 'g1', 'g2'], axis: 'vertical' },
      'Distribute requires at least 3 top-level objects (excluding group descendants).',
    ],
  ])('refuses %j', (input, message) => {
    expect(errorOf(() => distributeObjects(smallCourse(), input as never)).message).toBe(message);
  });
});

describe('reorder_object', () => {
  it('moves within the container with a document target', () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const result = reorderObject(s, { objectId: 'a', toIndex: 2 });
    expect(result.batch.ops[0]).toMatchObject({
      kind: 'move',
      target: { type: 'document' },
      prop: ['slides', 0, 'objects'],
      fromIndex: 0,
      toIndex: 2,
    });
    expect(s.doc.slides[0].objects.map((o: any) => o.id)).toEqual(['b', 'g', 'a']);
    // The omission on b followed it.
    expect(s.doc.omissions[0].path).toBe('/slides/0/objects/0');
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
    expect(planReorder(s.doc, 'g2', 0).ops[0]).toMatchObject({
      prop: ['slides', 0, 'objects', 2, 'children'],
      fromIndex: 1,
    });
  });

  it('refuses an index equal to the length', () => {
    expect(errorOf(() => reorderObject(session(), { objectId: 'a', toIndex: 3 })).message).toBe(
      'That change was not applied: /toIndex: Index 3 is outside this collection Try: use an integer from 0 to 2.',
    );
  });
});

describe('group and ungroup', () => {
  it('groups members in container order after the last one and re-points omissions', () => {
    const s = session();
    const log = s.log;
    const p = groupObjects(s.doc, { slideId: 's1', objectIds: ['b', 'a'], history: log });
    expect(p.groupId).toBe('new-object-1');
    expect(p.label).toBe('Group 2 objects (new-object-1)');
    expect(p.changed).toEqual(['new-object-1', 'a', 'b']);
    // a stays hidden by the layer, so the group would leave a dangling reference: drop it first.
    s.doc.slides[0].layers[0].hideBaseObjectIds = ['g'];
    log.bindDocument(s.doc);
    const fresh = groupObjects(s.doc, { slideId: 's1', objectIds: ['b', 'a'], name: '  Pair ', history: log });
    const after = applyAndUndo(s, fresh);
    const group = after.slides[0].objects[0];
    expect(after.slides[0].objects.map((o: any) => o.id)).toEqual(['new-object-1', 'g']);
    expect(group).toMatchObject({ name: 'Pair', type: 'group', bounds: { x: 10, y: 20, width: 240, height: 130 } });
    expect(group.children.map((c: any) => c.id)).toEqual(['a', 'b']);
    expect(after.omissions[0].path).toBe('/slides/0/objects/0/children/1');
  });

  it.each([
    [{ slideId: 's1', objectIds: ['a', 'a'] }, 'Select at least two objects on the same slide or layer to group them.'],
    [
      { slideId: 's1', objectIds: ['a', 'g1'] },
      'Object "g1" is not a direct object on the active slide. Try: select top-level objects in the same container.',
    ],
    [
      { slideId: 's1', layerId: 'L1', objectIds: ['l-obj', 'a'] },
      'Object "a" is not a direct object on the active layer. Try: select top-level objects in the same container.',
    ],
  ])('refuses %j', (input, message) => {
    expect(errorOf(() => groupObjects(smallCourse(), input as never)).message).toBe(message);
  });

  it('refuses unknown slides and layers and non-fixed slides', () => {
    expect(errorOf(() => groupObjects(smallCourse(), { slideId: 'zz', objectIds: ['a', 'b'] }))).toBeInstanceOf(
      UnknownEntityError,
    );
    expect(
      errorOf(() => groupObjects(smallCourse(), { slideId: 's1', layerId: 'zz', objectIds: ['a', 'b'] })),
    ).toBeInstanceOf(UnknownEntityError);
    const d = smallCourse();
    d.slides[0].layout = 'blocks';
    expect(errorOf(() => groupObjects(d, { slideId: 's1', objectIds: ['a', 'b'] })).message).toBe(
      'Slide "s1" uses "blocks" layout; grouping is only supported on fixed-layout canvases.',
    );
    const e = smallCourse();
    delete e.slides[0].objects[1].bounds;
    expect(errorOf(() => groupObjects(e, { slideId: 's1', objectIds: ['a', 'b'] })).message).toBe(
      'Object "b" has no base bounds and cannot be grouped.',
    );
  });

  it('ungroups children in place after the group and re-points their omissions', () => {
    const s = session();
    s.doc.omissions.push({ path: '/slides/0/objects/2/children/1/shape', reason: 'g2 shape' });
    s.log.bindDocument(s.doc);
    const p = ungroupObject(s.doc, { slideId: 's1', groupId: 'g' });
    expect(p).toMatchObject({ label: 'Ungroup g', childIds: ['g1', 'g2'], changed: ['g', 'g1', 'g2'] });
    const after = applyAndUndo(s, p);
    expect(after.slides[0].objects.map((o: any) => o.id)).toEqual(['a', 'b', 'g1', 'g2']);
    expect(after.omissions[2].path).toBe('/slides/0/objects/3/shape');
    expect(errorOf(() => ungroupObject(s.doc, { slideId: 's1', groupId: 'a' })).message).toBe(
      'Object "a" is a shape object, not a group. Try: select a group object to ungroup.',
    );
    expect(errorOf(() => ungroupObject(s.doc, { slideId: 's1', groupId: 'g1' }))).toBeInstanceOf(UnknownEntityError);
  });
});

describe('delete_object', () => {
  it('removes its omissions and the layer reference, clearing the emptied list', () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    // b carries an omission; a is the only hidden id of the layer.
    deleteObject(s, { objectId: 'b' });
    expect(s.doc.omissions.map((o: any) => o.path)).toEqual(['/slides/1']);
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
    const result = deleteObject(s, { objectId: 'a' });
    expect(result.changed).toEqual(['a']);
    expect('hideBaseObjectIds' in s.doc.slides[0].layers[0]).toBe(false);
    expect(result.batch.label).toBe('user: Delete object a');
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('names the triggers that still reference the object when the log refuses', () => {
    const strict = {
      validateDocument: (doc: any) => ({ schemaErrors: [], semanticErrors: strict.checkSemantics(doc) }),
      checkSemantics: (doc: any) => {
        const ids = new Set(doc.slides.flatMap((s: any) => s.objects.map((o: any) => o.id)));
        return doc.slides[0].triggers
          .filter((t: any) => !ids.has(t.event.objectId))
          .map(() => ({ path: '/slides/0/triggers/0/event/objectId', message: 'object "a" does not exist' }));
      },
    };
    const d = smallCourse();
    const s = { doc: d, log: new OperationLog(d, { validator: strict }), author: 'user' };
    const e = errorOf(() => deleteObject(s, { objectId: 'a' })) as BatchRejectedError;
    expect(e).toBeInstanceOf(BatchRejectedError);
    expect(e.problems[0]!.hint).toBe(
      'Try: use an existing ZOZ id or update/remove all referencing fields in the same batch. Referencing interactions: tr1. Update or remove them in the same batch first.',
    );
    expect(JSON.stringify(d)).toBe(JSON.stringify(smallCourse()));
  });
});
