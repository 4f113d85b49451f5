import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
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

const session = () => {
  const doc = validCourse();
  return { doc, log: new OperationLog(doc), author: 'user' } as any;
};
const valid = (d: unknown) => {
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
};
const cond = (n: number) => ({ left: { variableId: 'v1' }, operator: 'eq', right: { literal: n } });
const errorOf = (fn: () => unknown): Error => {
  try {
    fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};

describe('triggers', () => {
  it('wraps conditions in an if action, keeps them on action edits and refuses clearing with an else', () => {
    const s = session();
    s.doc.variables = [{ id: 'v1', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 }];
    s.log.bindDocument(s.doc);
    const before = JSON.stringify(s.doc);
    const one = addTrigger(s, {
      slideId: 's1',
      event: { type: 'click', objectId: 'b' },
      conditions: [cond(1)],
      actions: [{ type: 'nextSlide' }],
    });
    expect(one.batch.label).toBe(`user: Add trigger ${one.triggerId} on slide s1`);
    const stored = s.doc.slides[0].triggers.at(-1);
    expect(stored.actions).toEqual([{ type: 'if', condition: cond(1), then: [{ type: 'nextSlide' }] }]);
    const two = addTrigger(s, {
      slideId: 's1',
      layerId: 'L1',
      event: { type: 'timelineStart' },
      conditions: [cond(1), cond(2)],
      actions: [{ type: 'nextSlide' }],
    });
    expect(s.doc.slides[0].layers[0].triggers.at(-1).actions[0].condition).toEqual({ all: [cond(1), cond(2)] });
    editTrigger(s, { triggerId: one.triggerId, actions: [{ type: 'previousSlide' }] });
    expect(s.doc.slides[0].triggers.at(-1).actions).toEqual([
      { type: 'if', condition: cond(1), then: [{ type: 'previousSlide' }] },
    ]);
    editTrigger(s, {
      triggerId: two.triggerId,
      actions: [{ type: 'if', condition: cond(3), then: [{ type: 'nextSlide' }], else: [{ type: 'previousSlide' }] }],
    });
    expect(errorOf(() => editTrigger(s, { triggerId: two.triggerId, conditions: null })).message).toMatch(
      `Cannot clear conditions on interaction "${two.triggerId}" because its conditional action has an "else" branch`,
    );
    editTrigger(s, { triggerId: one.triggerId, conditions: null, name: 'Go back' });
    expect(s.doc.slides[0].triggers.at(-1)).toMatchObject({ name: 'Go back', actions: [{ type: 'previousSlide' }] });
    valid(s.doc);
    reorderTrigger(s, { triggerId: one.triggerId, toIndex: 0 });
    expect(s.doc.slides[0].triggers[0].id).toBe(one.triggerId);
    const entries = s.log.entries.length;
    expect(errorOf(() => reorderTrigger(s, { triggerId: one.triggerId, toIndex: 0 })).message).toContain(
      `/toIndex: Interaction "${one.triggerId}" is already at index 0.`,
    );
    expect(s.log.entries).toHaveLength(entries);
    deleteTrigger(s, { triggerId: one.triggerId });
    while (s.log.canUndo()) s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [
      { slideId: 's1', event: 'click', actions: [{ type: 'nextSlide' }] },
      '/event: Trigger event must be a ZOZ Event object',
    ],
    [
      { slideId: 's1', event: { type: ' ' }, actions: [{ type: 'nextSlide' }] },
      '/event/type: Trigger event is missing required string field "type"',
    ],
    [
      { slideId: 's1', event: { type: 'click' }, actions: [] },
      '/actions: Trigger actions must be a non-empty array of ZOZ Action objects',
    ],
    [
      { slideId: 's1', event: { type: 'click' }, actions: [{ type: 'nextSlide', script: 'x' }] },
      '/actions/0: Action at /actions/0 contains unsupported script field',
    ],
    [
      { slideId: 's1', event: { type: 'click' }, actions: [{ type: 'executeJavaScript', code: ' ' }] },
      '/actions/0: Execute JavaScript action at /actions/0 requires a non-empty "code" string',
    ],
    [
      { slideId: 's1', event: { type: 'click' }, actions: [{ type: 'unmapped' }] },
      '/actions/0: Unmapped source placeholder actions cannot be authored in interactions',
    ],
    [
      {
        slideId: 's1',
        event: { type: 'click' },
        actions: [{ type: 'if', condition: {}, then: [{ type: 'x', script: 1 }] }],
      },
      '/actions/0/then/0: Action at /actions/0/then/0 contains unsupported script field',
    ],
    [
      { slideId: 's1', event: { type: 'click' }, actions: [{ type: 'nextSlide' }], conditions: 'x' },
      '/conditions: Trigger conditions must be a ZOZ Condition object or array of Condition objects',
    ],
    [
      { slideId: 'zz', event: { type: 'click' }, actions: [{ type: 'nextSlide' }] },
      '/slideId: Slide "zz" does not exist',
    ],
  ])('refuses %j', (input, start) => {
    expect(
      errorOf(() => addTrigger(session(), input)).message.startsWith(`That change was not applied: ${start}`),
    ).toBe(true);
  });

  it('stores script code as text and never runs it', () => {
    const s = session();
    (globalThis as any).__ran = false;
    addTrigger(s, {
      slideId: 's1',
      event: { type: 'click', objectId: 'b' },
      actions: [{ type: 'executeJavaScript', code: 'globalThis.__ran = true' }],
    });
    expect((globalThis as any).__ran).toBe(false);
    expect(s.doc.slides[0].triggers.at(-1).actions[0].code).toBe('globalThis.__ran = true');
  });
});

describe('layers and cue points', () => {
  it('adds and deletes layers, refusing one that interactions still show', () => {
    const s = session();
    const { layerId } = addLayer(s, {
      slideId: 's2',
      kind: 'feedback',
      feedbackRole: 'correct',
      name: ' Well done ',
      modal: true,
    });
    expect(s.doc.slides[1].layers[0]).toEqual({
      id: layerId,
      name: 'Well done',
      kind: 'feedback',
      feedbackRole: 'correct',
      modal: true,
    });
    valid(s.doc);
    expect(errorOf(() => deleteLayer(s, { layerId: 'L1' })).message).toBe(
      'That change was not applied: /slides/0/layers/0: Cannot delete layer "L1" because it is still referenced by interactions (tr1) Try: delete or edit the referencing interactions (tr1) first, then call delete_layer.',
    );
    deleteLayer(s, { layerId });
    expect(s.doc.slides[1].layers).toEqual([]);
    expect(errorOf(() => addLayer(s, { slideId: 's2', kind: 'feedback' })).message).toMatch(
      'Feedback layers require a valid feedbackRole',
    );
    expect(errorOf(() => addLayer(s, { slideId: 's2', feedbackRole: 'pass' })).message).toMatch(
      'feedbackRole is only valid when kind is "feedback" (got kind "layer")',
    );
    expect(setLayerFlag(s.doc, { layerId: 'L1', flag: 'modal', value: true }).label).toBe('Edit layer modal (L1)');
    expect(() => setLayerFlag(s.doc, { layerId: 'L1', flag: 'sticky', value: true })).toThrow(
      'Unknown layer behaviour flag "sticky".',
    );
    expect(editLayerProperties(s.doc, { layerId: 'L1', name: ' ' }).ops[0]).toMatchObject({
      prop: ['name'],
      before: 'Popup',
    });
  });

  it('adds, renames and deletes cue points, refusing one a trigger uses', () => {
    const s = session();
    const { cuePointId } = addCuePoint(s, { slideId: 's1', timeSeconds: 2.5, name: 'Start' });
    renameCuePoint(s, { cuePointId, name: 'Begin' });
    expect(s.doc.slides[0].cuePoints).toEqual([{ id: cuePointId, name: 'Begin', timeSeconds: 2.5 }]);
    addTrigger(s, { slideId: 's1', event: { type: 'cuePoint', cuePointId }, actions: [{ type: 'nextSlide' }] });
    valid(s.doc);
    expect(errorOf(() => deleteCuePoint(s, { cuePointId })).message).toMatch(
      `Cannot delete cue point "${cuePointId}" because it is referenced by interaction(s): new-trigger-1`,
    );
    expect(errorOf(() => addCuePoint(s, { slideId: 's1', timeSeconds: -1 })).message).toMatch(
      'Cue point timeSeconds must be a finite non-negative number',
    );
  });
});
