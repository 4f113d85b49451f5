import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { BatchRejectedError } from '../src/errors';
import {
  addCuePoint,
  addLayer,
  addTrigger,
  deleteCuePoint,
  deleteLayer,
  deleteTrigger,
  editLayerProperties,
  editTrigger,
  renameCuePoint,
  reorderTrigger,
  setLayerFlag,
} from '../src/builders/triggers';
import { validCourse } from './fixtures';

function course(): any {
  const d = validCourse();
  d.variables = [{ id: 'v1', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 }];
  d.slides[0].triggers.push(
    { id: 'tr2', event: { type: 'timelineStart' }, actions: [{ type: 'nextSlide' }] },
    { id: 'tr3', event: { type: 'timelineEnd' }, actions: [{ type: 'previousSlide' }] },
  );
  d.slides[1].triggers = [{ id: 'tr-s2', event: { type: 'timelineStart' }, actions: [{ type: 'nextSlide' }] }];
  return d;
}
const session = (d = course()) => ({ doc: d, log: new OperationLog(d), author: 'user' }) as any;
const cond = (n: number) => ({ left: { variableId: 'v1' }, operator: 'eq', right: { literal: n } });
const problemOf = (fn: () => unknown) => {
  try {
    fn();
  } catch (error) {
    expect(error).toBeInstanceOf(BatchRejectedError);
    return (error as BatchRejectedError).problems[0]!;
  }
  throw new Error('expected a refusal');
};
const valid = (d: unknown) => {
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
};

describe('trigger lookups', () => {
  it.each<[string, object, { path: string; message: string; hint?: string }]>([
    ['a blank trigger id', { triggerId: ' ' }, { path: '/triggerId', message: 'triggerId must be a non-empty string' }],
    [
      'an unknown trigger',
      { triggerId: 'nope' },
      {
        path: '/triggerId',
        message: 'Interaction "nope" does not exist',
        hint: 'Try: inspect the slide with get_slide to see its interaction (trigger) IDs.',
      },
    ],
    [
      'a trigger of another slide',
      { triggerId: 'tr1', slideId: 's2' },
      { path: '/triggerId', message: 'Interaction "tr1" does not exist on slide "s2"' },
    ],
    [
      'a slide trigger asked for on a layer',
      { triggerId: 'tr1', slideId: 's1', layerId: 'L1' },
      { path: '/triggerId', message: 'Interaction "tr1" does not exist on layer "L1" of slide "s1"' },
    ],
    [
      'a blank slide id',
      { triggerId: 'tr1', slideId: '' },
      {
        path: '/slideId',
        message: 'slideId must be a non-empty string',
        hint: 'Try: supply a slideId from get_outline.',
      },
    ],
    [
      'an unknown slide',
      { triggerId: 'tr1', slideId: 'zz' },
      { path: '/slideId', message: 'Slide "zz" does not exist' },
    ],
  ])('refuses %s', (_name, where, expected) => {
    expect(problemOf(() => deleteTrigger(session(), where as never))).toMatchObject(expected);
  });

  it('finds slide triggers before layer triggers, the first slide first, and layer triggers without a slide', () => {
    // An imported course may carry one trigger id on two slides; lookups without a slide take the first.
    const d = course();
    d.slides[0].triggers.push({ id: 'twin', event: { type: 'timelineEnd' }, actions: [{ type: 'nextSlide' }] });
    d.slides[1].triggers.push({ id: 'twin', event: { type: 'timelineStart' }, actions: [{ type: 'nextSlide' }] });
    const s = session(d);
    expect(deleteTrigger(s, { triggerId: 'twin' }).batch.ops.at(-1)).toMatchObject({
      kind: 'remove',
      target: { type: 'slide', id: 's1' },
      index: 3,
    });
    expect(s.doc.slides[1].triggers.map((t: any) => t.id)).toEqual(['tr-s2', 'twin']);
    const layered = deleteTrigger(s, { triggerId: 'tr-l' });
    expect(layered.batch.label).toBe('user: Delete trigger tr-l');
    expect(layered.changed).toEqual(['tr-l', 'L1', 's1']);
    expect(layered.batch.ops).toEqual([
      {
        kind: 'remove',
        target: { type: 'layer', id: 'L1', slideId: 's1' },
        prop: ['triggers'],
        index: 0,
        value: expect.objectContaining({ id: 'tr-l' }),
      },
    ]);
  });
});

describe('adding and editing triggers', () => {
  it('adds on a slide without a trigger list by setting the list, and on a layer with its label', () => {
    const s = session();
    const onSlide = addTrigger(s, {
      slideId: 's2',
      name: 'Go',
      enabled: false,
      event: { type: 'timelineEnd' },
      actions: [{ type: 'nextSlide' }],
    });
    // s2 already has a list; the blank slide of this course has none.
    expect(onSlide.batch.ops[0]).toMatchObject({ kind: 'insert', prop: ['triggers'], index: 1 });
    expect(s.doc.slides[1].triggers[1]).toEqual({
      id: onSlide.triggerId,
      name: 'Go',
      enabled: false,
      event: { type: 'timelineEnd' },
      actions: [{ type: 'nextSlide' }],
    });
    delete s.doc.slides[1].triggers;
    const fresh = addTrigger(s, { slideId: 's2', event: { type: 'timelineEnd' }, actions: [{ type: 'nextSlide' }] });
    expect(fresh.batch.ops[0]).toMatchObject({ kind: 'set', target: { type: 'slide', id: 's2' }, prop: ['triggers'] });
    const onLayer = addTrigger(s, {
      slideId: 's1',
      layerId: 'L1',
      event: { type: 'timelineStart' },
      conditions: [],
      actions: [{ type: 'hideLayer' }],
    });
    expect(onLayer.batch.label).toBe(`user: Add trigger ${onLayer.triggerId} on layer L1 of slide s1`);
    expect(onLayer.changed).toEqual([onLayer.triggerId, 'L1', 's1']);
    expect(s.doc.slides[0].layers[0].triggers.at(-1).actions).toEqual([{ type: 'hideLayer' }]);
    valid(s.doc);
  });

  it.each<[string, object, string, string]>([
    ['no fields', {}, '', 'No trigger fields were supplied to edit'],
    ['a blank name', { name: '  ' }, '/name', 'Trigger name must be non-empty text or null to clear'],
    [
      'an enabled that is not a boolean',
      { enabled: 'yes' },
      '/enabled',
      'Trigger enabled must be a boolean or null to clear',
    ],
    ['an event without a type', { event: {} }, '/event/type', 'Trigger event is missing required string field "type"'],
    [
      'a condition that is not an object',
      { conditions: [1] },
      '/conditions/0',
      'Condition at /conditions/0 must be a ZOZ Condition object',
    ],
    [
      'code on another action',
      { actions: [{ type: 'nextSlide', code: 'x()' }] },
      '/actions/0',
      'Action at /actions/0 cannot carry a "code" field on action type "nextSlide"',
    ],
    [
      'extra fields on a script action',
      { actions: [{ type: 'executeJavaScript', code: 'x()', when: 1 }] },
      '/actions/0',
      'Execute JavaScript action at /actions/0 has unsupported field "when"',
    ],
    [
      'an if without a condition',
      { actions: [{ type: 'if', then: [{ type: 'nextSlide' }] }] },
      '/actions/0/condition',
      'Conditional "if" action at /actions/0 requires a "condition" object',
    ],
    [
      'an if with an empty then',
      { actions: [{ type: 'if', condition: cond(1), then: [] }] },
      '/actions/0/then',
      'Conditional "if" action at /actions/0 requires a non-empty "then" action array',
    ],
    [
      'an else that is not a list',
      { actions: [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }], else: {} }] },
      '/actions/0/else',
      'Conditional "if" action at /actions/0 has an invalid "else" field',
    ],
  ])('edit refuses %s', (_name, fields, path, message) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    expect(problemOf(() => editTrigger(s, { triggerId: 'tr2', ...fields }))).toMatchObject({ path, message });
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  // How the stored condition (the condition of a sole "if" action) follows an edit.
  it.each<[string, any[], object, any[]]>([
    [
      'conditions alone wrap the actions',
      [{ type: 'nextSlide' }],
      { conditions: [cond(1)] },
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }],
    ],
    [
      'conditions alone replace the stored one',
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }],
      { conditions: cond(2) },
      [{ type: 'if', condition: cond(2), then: [{ type: 'nextSlide' }] }],
    ],
    [
      'two conditions are stored as all',
      [{ type: 'nextSlide' }],
      { conditions: [cond(1), cond(2)] },
      [{ type: 'if', condition: { all: [cond(1), cond(2)] }, then: [{ type: 'nextSlide' }] }],
    ],
    [
      'null conditions unwrap',
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }],
      { conditions: null },
      [{ type: 'nextSlide' }],
    ],
    [
      'an empty list unwraps',
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }],
      { conditions: [] },
      [{ type: 'nextSlide' }],
    ],
    [
      'new actions keep the stored condition',
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }],
      { actions: [{ type: 'previousSlide' }] },
      [{ type: 'if', condition: cond(1), then: [{ type: 'previousSlide' }] }],
    ],
    [
      'new actions with null conditions stay bare',
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }],
      { actions: [{ type: 'previousSlide' }], conditions: null },
      [{ type: 'previousSlide' }],
    ],
    [
      'new actions that are an if are not wrapped again',
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }],
      { actions: [{ type: 'if', condition: cond(3), then: [{ type: 'previousSlide' }] }] },
      [{ type: 'if', condition: cond(3), then: [{ type: 'previousSlide' }] }],
    ],
    [
      'new actions drop a condition that had an else',
      [{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }], else: [{ type: 'previousSlide' }] }],
      { actions: [{ type: 'nextSlide' }] },
      [{ type: 'nextSlide' }],
    ],
    [
      'new actions and conditions together',
      [{ type: 'nextSlide' }],
      { actions: [{ type: 'previousSlide' }], conditions: [cond(4)] },
      [{ type: 'if', condition: cond(4), then: [{ type: 'previousSlide' }] }],
    ],
  ])('%s', (_name, stored, fields, expected) => {
    const d = course();
    d.slides[0].triggers[1].actions = stored;
    const s = session(d);
    const done = editTrigger(s, { triggerId: 'tr2', ...fields });
    expect(d.slides[0].triggers[1].actions).toEqual(expected);
    expect(done.batch.label).toBe('user: Edit trigger tr2');
    expect(done.batch.ops).toEqual([
      expect.objectContaining({
        kind: 'set',
        target: { type: 'trigger', id: 'tr2', slideId: 's1' },
        prop: ['actions'],
        before: stored,
      }),
    ]);
    valid(d);
  });

  it('clears name and enabled with null, one set per field', () => {
    const d = course();
    Object.assign(d.slides[0].triggers[1], { name: 'Start', enabled: false });
    const s = session(d);
    const done = editTrigger(s, { triggerId: 'tr2', name: null, enabled: null, event: { type: 'timelineEnd' } });
    expect(done.batch.ops.map((o: any) => [o.prop[0], o.before, o.after])).toEqual([
      ['name', 'Start', undefined],
      ['enabled', false, undefined],
      ['event', { type: 'timelineStart' }, { type: 'timelineEnd' }],
    ]);
    expect(d.slides[0].triggers[1]).toEqual({
      id: 'tr2',
      event: { type: 'timelineEnd' },
      actions: [{ type: 'nextSlide' }],
    });
  });
});

describe('reordering triggers', () => {
  it.each<[number, string[]]>([
    [2, ['tr1', 'tr3', 'tr2']],
    [0, ['tr2', 'tr1', 'tr3']],
  ])('moves tr2 to %i', (toIndex, order) => {
    const s = session();
    const done = reorderTrigger(s, { triggerId: 'tr2', toIndex });
    expect(s.doc.slides[0].triggers.map((t: any) => t.id)).toEqual(order);
    expect(done.batch.ops).toEqual([
      { kind: 'move', target: { type: 'slide', id: 's1' }, prop: ['triggers'], fromIndex: 1, toIndex },
    ]);
    expect(done.changed).toEqual(['tr2', 's1']);
  });

  it.each<[unknown, string, string]>([
    [3, 'Index 3 is outside the interaction list (length 3)', 'Try: use an integer from 0 to 2.'],
    [-1, 'Index -1 is outside the interaction list (length 3)', 'Try: use an integer from 0 to 2.'],
    [1.5, 'Index 1.5 is outside the interaction list (length 3)', 'Try: use an integer from 0 to 2.'],
    ['1', 'Index 1 is outside the interaction list (length 3)', 'Try: use an integer from 0 to 2.'],
    [1, 'Interaction "tr2" is already at index 1.', 'Try: use another integer from 0 to 2.'],
  ])('refuses toIndex %j', (toIndex, message, hint) => {
    const s = session();
    expect(problemOf(() => reorderTrigger(s, { triggerId: 'tr2', toIndex }))).toEqual({
      path: '/toIndex',
      message,
      hint,
    });
    expect(s.log.entries).toEqual([]);
  });

  it('says so for the only trigger of a layer', () => {
    expect(problemOf(() => reorderTrigger(session(), { triggerId: 'tr-l', toIndex: 0 })).hint).toBe(
      'Try: add another interaction to the list before reordering.',
    );
  });
});

describe('layers', () => {
  it.each<[string, object, string, string]>([
    ['an unknown kind', { kind: 'popup' }, '/kind', 'Invalid layer kind "popup"'],
    [
      'a feedback layer without a role',
      { kind: 'feedback' },
      '/feedbackRole',
      'Feedback layers require a valid feedbackRole',
    ],
    [
      'a feedback layer with an unknown role',
      { kind: 'feedback', feedbackRole: 'maybe' },
      '/feedbackRole',
      'Feedback layers require a valid feedbackRole',
    ],
    [
      'a role on a panel',
      { kind: 'panel', feedbackRole: 'pass' },
      '/feedbackRole',
      'feedbackRole is only valid when kind is "feedback" (got kind "panel")',
    ],
    ['a blank name', { name: ' ' }, '/name', 'Layer name must be non-empty text when supplied'],
    [
      'a negative duration',
      { durationSeconds: -1 },
      '/durationSeconds',
      'Layer durationSeconds must be a finite non-negative number',
    ],
    [
      'an endless duration',
      { durationSeconds: Infinity },
      '/durationSeconds',
      'Layer durationSeconds must be a finite non-negative number',
    ],
    ['a flag that is not a boolean', { modal: 'yes' }, '/modal', 'Layer modal must be a boolean when supplied'],
    ['a blank slide id', { slideId: ' ' }, '/slideId', 'slideId must be a non-empty string'],
  ])('add refuses %s', (_name, fields, path, message) => {
    expect(problemOf(() => addLayer(session(), { slideId: 's2', ...fields }))).toMatchObject({ path, message });
  });

  it('adds a layer with its flags in order, an empty block list on a block slide, and names it in the label', () => {
    const s = session();
    const named = addLayer(s, {
      slideId: 's2',
      name: 'Tip',
      hideOnTimelineEnd: true,
      initiallyVisible: false,
      durationSeconds: 0,
    });
    expect(named.batch.label).toBe(`user: Add layer Tip (${named.layerId}) on slide s2`);
    expect(Object.keys(s.doc.slides[1].layers[0])).toEqual([
      'id',
      'name',
      'kind',
      'initiallyVisible',
      'hideOnTimelineEnd',
      'durationSeconds',
    ]);
    const d = course();
    d.canvas.layout = 'responsive';
    Object.assign(d.slides[1], { layout: 'blocks', blocks: [], objects: [] });
    const b = session(d);
    const plain = addLayer(b, { slideId: 's2', kind: 'panel' });
    expect(plain.batch.label).toBe(`user: Add layer ${plain.layerId} on slide s2`);
    expect(d.slides[1].layers).toEqual([{ id: plain.layerId, kind: 'panel', blocks: [] }]);
  });

  it.each<[string, (d: any) => void, string, string]>([
    [
      'a results slide',
      (d) => (d.slides[0].results = { passLayerId: 'L1' }),
      'Cannot delete layer "L1" because it is still referenced by results slide "s1"',
      'Try: delete or edit the referencing items first, then call delete_layer.',
    ],
    [
      'a question feedback',
      (d) => (d.questions = [{ id: 'q1', feedback: { correct: { layerId: 'L1' } } }]),
      'Cannot delete layer "L1" because it is still referenced by question "q1"',
      'Try: delete or edit the referencing items first, then call delete_layer.',
    ],
    [
      'a choice feedback and an interaction',
      (d) => {
        d.slides[0].triggers = [
          { id: 'tr1', event: { type: 'click', objectId: 'a' }, actions: [{ type: 'showLayer', layerId: 'L1' }] },
        ];
        d.questions = [{ id: 'q2', choices: [{ id: 'c1', feedback: { layerId: 'L1' } }] }];
      },
      'Cannot delete layer "L1" because it is still referenced by interactions (tr1) and question "q2"',
      'Try: delete or edit the referencing items first, then call delete_layer.',
    ],
  ])('refuses to delete a layer that %s shows', (_name, arrange, message, hint) => {
    const d = course();
    d.slides[0].triggers = d.slides[0].triggers.filter((t: any) => t.id !== 'tr1');
    arrange(d);
    expect(problemOf(() => deleteLayer(session(d), { layerId: 'L1' }))).toEqual({
      path: '/slides/0/layers/0',
      message,
      hint,
    });
  });

  it('points at the layer where its slide stands in the list, past a stray entry', () => {
    const d = course();
    d.slides[0].triggers = d.slides[0].triggers.filter((t: any) => t.id !== 'tr1');
    d.slides[0].results = { passLayerId: 'L1' };
    d.slides.unshift('stray');
    expect(problemOf(() => deleteLayer(session(d), { layerId: 'L1' })).path).toBe('/slides/1/layers/0');
  });

  it('deletes a layer with the omissions under it and names everything inside as changed', () => {
    const d = course();
    d.slides[0].triggers = d.slides[0].triggers.filter((t: any) => t.id !== 'tr1');
    d.omissions.push({ path: '/slides/0/layers/0/objects/0', reason: 'lossy', message: 'approximated' });
    const s = session(d);
    const done = deleteLayer(s, { layerId: 'L1', slideId: 's1' });
    expect(done.batch.ops.map((o: any) => o.kind)).toEqual(['remove', 'remove']);
    expect(d.omissions).toHaveLength(2);
    expect(d.slides[0].layers).toEqual([]);
    expect(done.changed).toEqual(expect.arrayContaining(['L1', 'l-obj', 'wdg', 'deep', 'tr-l', 's1']));
    s.log.undo();
    expect(d.omissions).toHaveLength(3);
  });

  it.each<[string, object, object]>([
    [
      'a flag it lacks',
      { flag: 'hideBaseLayer', value: false },
      { kind: 'set', prop: ['hideBaseLayer'], after: false },
    ],
    ['a flag it has', { flag: 'modal', value: false }, { kind: 'set', prop: ['modal'], before: true, after: false }],
  ])('sets %s with one operation', (_name, fields, op) => {
    const d = course();
    d.slides[0].layers[0].modal = true;
    const p = setLayerFlag(d, { layerId: 'L1', ...fields } as never);
    expect(p.ops).toEqual([{ target: { type: 'layer', id: 'L1', slideId: 's1' }, ...op }]);
    expect(p.changed).toEqual(['L1']);
  });

  it.each<[object, string, string]>([
    [{ flag: 'sticky', value: true }, '/flag', 'Unknown layer behaviour flag "sticky".'],
    [{ flag: 'modal', value: 1 }, '/value', 'Layer modal must be a boolean when supplied'],
    [
      { flag: 'modal', value: true, layerId: 'L9', slideId: 's1' },
      '/layerId',
      'Layer "L9" does not exist on slide "s1"',
    ],
    [{ flag: 'modal', value: true, layerId: '' }, '/layerId', 'layerId must be a non-empty string'],
  ])('refuses the flag request %j', (fields, path, message) => {
    expect(problemOf(() => setLayerFlag(course(), { layerId: 'L1', ...fields } as never))).toMatchObject({
      path,
      message,
    });
  });

  it.each<[object, string, any[]]>([
    [{ name: '  Help  ' }, 'Edit layer name (L1)', [{ prop: ['name'], before: 'Popup', after: 'Help' }]],
    [{ name: null }, 'Edit layer name (L1)', [{ prop: ['name'], before: 'Popup' }]],
    [{ durationSeconds: 4 }, 'Edit layer duration (L1)', [{ prop: ['durationSeconds'], after: 4 }]],
    [{ name: 'Popup', durationSeconds: 2 }, 'Edit layer (L1)', [{ prop: ['durationSeconds'], after: 2 }]],
  ])('edits layer properties %j', (fields, label, ops) => {
    const p = editLayerProperties(course(), { layerId: 'L1', ...fields });
    expect(p.label).toBe(label);
    expect(p.ops).toEqual(ops.map((o) => ({ kind: 'set', target: { type: 'layer', id: 'L1', slideId: 's1' }, ...o })));
  });

  it('refuses a layer duration that is not a non-negative number', () => {
    expect(problemOf(() => editLayerProperties(course(), { layerId: 'L1', durationSeconds: -2 }))).toMatchObject({
      path: '/durationSeconds',
      message: 'Invalid layer durationSeconds: must be a non-negative finite number.',
    });
  });
});

describe('cue points', () => {
  it('adds with and without a name, renames, clears the name and deletes with its omissions', () => {
    const s = session();
    const named = addCuePoint(s, { slideId: 's1', timeSeconds: 1.5, name: 'Intro' });
    expect(named.batch.label).toBe(`user: Add cue point Intro (${named.cuePointId}) at 1.5s on slide s1`);
    const bare = addCuePoint(s, { slideId: 's1', timeSeconds: 0 });
    expect(bare.batch.label).toBe(`user: Add cue point ${bare.cuePointId} at 0s on slide s1`);
    expect(renameCuePoint(s, { cuePointId: named.cuePointId, name: 'Start' }).batch.label).toBe(
      `user: Rename cue point ${named.cuePointId} to Start`,
    );
    expect(renameCuePoint(s, { cuePointId: named.cuePointId, name: null }).batch.label).toBe(
      `user: Clear cue point name (${named.cuePointId})`,
    );
    expect(s.doc.slides[0].cuePoints[0]).toEqual({ id: named.cuePointId, timeSeconds: 1.5 });
    s.doc.omissions.push({ path: '/slides/0/cuePoints/1', reason: 'lossy', message: 'x' });
    const removed = deleteCuePoint(s, { cuePointId: bare.cuePointId, slideId: 's1' });
    expect(removed.batch.ops.map((o: any) => o.kind)).toEqual(['remove', 'remove']);
    expect(s.doc.slides[0].cuePoints).toHaveLength(1);
    expect(s.doc.omissions).toHaveLength(2);
    valid(s.doc);
  });

  it.each<[string, (s: any) => unknown, string, string]>([
    [
      'a negative time',
      (s) => addCuePoint(s, { slideId: 's1', timeSeconds: -0.5 }),
      '/timeSeconds',
      'Cue point timeSeconds must be a finite non-negative number',
    ],
    [
      'a time that is not a number',
      (s) => addCuePoint(s, { slideId: 's1', timeSeconds: '2' }),
      '/timeSeconds',
      'Cue point timeSeconds must be a finite non-negative number',
    ],
    [
      'a blank name on add',
      (s) => addCuePoint(s, { slideId: 's1', timeSeconds: 1, name: '' }),
      '/name',
      'Cue point name must be non-empty text when supplied',
    ],
    [
      'a blank name on rename',
      (s) => renameCuePoint(s, { cuePointId: 'cp1', name: ' ' }),
      '/name',
      'Cue point name must be non-empty text or null to clear',
    ],
    [
      'clearing a name it lacks',
      (s) => renameCuePoint(s, { cuePointId: 'cp0', name: null }),
      '/name',
      'Cue point "cp0" already has no name.',
    ],
    [
      'an unknown cue point',
      (s) => deleteCuePoint(s, { cuePointId: 'nope' }),
      '/cuePointId',
      'Cue point "nope" does not exist',
    ],
    [
      'a cue point on another slide',
      (s) => deleteCuePoint(s, { cuePointId: 'cp1', slideId: 's2' }),
      '/cuePointId',
      'Cue point "cp1" does not exist on slide "s2"',
    ],
    [
      'a blank cue point id',
      (s) => deleteCuePoint(s, { cuePointId: '' }),
      '/cuePointId',
      'cuePointId must be a non-empty string',
    ],
    [
      'a cue point a trigger uses',
      (s) => deleteCuePoint(s, { cuePointId: 'cp1' }),
      '/cuePointId',
      'Cannot delete cue point "cp1" because it is referenced by interaction(s): tr-cue',
    ],
  ])('refuses %s', (_name, request, path, message) => {
    const d = course();
    d.slides[0].cuePoints = [
      { id: 'cp0', timeSeconds: 0.5 },
      { id: 'cp1', name: 'One', timeSeconds: 1 },
    ];
    d.slides[0].triggers.push({
      id: 'tr-cue',
      event: { type: 'cuePoint', cuePointId: 'cp1' },
      actions: [{ type: 'nextSlide' }],
    });
    const s = session(d);
    const p = problemOf(() => request(s));
    expect(p.message).toBe(message);
    expect(p.path === path || p.path.startsWith('/slides/')).toBe(true);
    expect(s.log.entries).toEqual([]);
  });
});
