import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();

function session(): ToolSession & { doc: any } {
  const doc = exampleCourse();
  doc.actionGroups = [
    { id: 'group-1', name: 'Tour', actions: [{ type: 'nextSlide' }] },
    { id: 'group-2', name: 'Help', actions: [{ type: 'nextSlide' }], exposedAs: 'openHelp' },
  ];
  doc.slides[0].triggers.push({
    id: 'trigger-2',
    event: { type: 'timelineEnd' },
    actions: [
      {
        type: 'if',
        condition: { left: { variableId: 'var-visitor' }, operator: 'isEmpty' },
        then: [{ type: 'nextSlide' }],
        else: [{ type: 'showLayer', layerId: 'layer-help' }],
      },
    ],
  });
  return { doc, log: new OperationLog(doc), author: 'assistant:Test' };
}

const cond = { left: { variableId: 'var-visitor' }, operator: 'eq', right: { literal: 'Ann' } };
const next = { type: 'nextSlide' };
const add = (fields: object) =>
  [
    'add_trigger',
    { slideId: 'slide-1', event: { type: 'click', objectId: 'next-button' }, actions: [next], ...fields },
  ] as const;

describe('trigger tools', () => {
  it('folds conditions into one if: a list of two becomes all, one stays itself', async () => {
    const s = session();
    const two = await registry.runTool('add_trigger', s, add({ conditions: [cond, cond] })[1]);
    expect(two).toMatchObject({ ok: true, summary: 'Add trigger new-trigger-1 on slide slide-1' });
    expect(s.doc.slides[0].triggers.at(-1).actions).toEqual([
      { type: 'if', condition: { all: [cond, cond] }, then: [next] },
    ]);
    await registry.runTool('add_trigger', s, { ...add({ conditions: [cond] })[1], layerId: 'layer-help' });
    expect(s.doc.slides[0].layers[0].triggers[0].actions).toEqual([{ type: 'if', condition: cond, then: [next] }]);
    expect(s.log.entries.at(-1)!.label).toBe(
      'assistant:Test: Add trigger new-trigger-2 on layer layer-help of slide slide-1',
    );
    expect(validateDocument(s.doc)).toMatchObject({ valid: true });
  });

  it('keeps the condition when only the actions change, and unwraps when conditions is null', async () => {
    const s = session();
    await registry.runTool('edit_trigger', s, { triggerId: 'trigger-1', conditions: cond });
    await registry.runTool('edit_trigger', s, { triggerId: 'trigger-1', actions: [{ type: 'previousSlide' }] });
    expect(s.doc.slides[0].triggers[0].actions).toEqual([
      { type: 'if', condition: cond, then: [{ type: 'previousSlide' }] },
    ]);
    await registry.runTool('edit_trigger', s, { triggerId: 'trigger-1', conditions: null });
    expect(s.doc.slides[0].triggers[0].actions).toEqual([{ type: 'previousSlide' }]);
  });

  it('moves a trigger to the top and deletes one', async () => {
    const s = session();
    expect(await registry.runTool('reorder_trigger', s, { triggerId: 'trigger-2', toIndex: 0 })).toMatchObject({
      ok: true,
      summary: 'Reorder trigger trigger-2',
    });
    expect(s.doc.slides[0].triggers.map((t: any) => t.id)).toEqual(['trigger-2', 'trigger-1']);
    expect(await registry.runTool('delete_trigger', s, { triggerId: 'trigger-1' })).toMatchObject({
      ok: true,
      summary: 'Delete trigger trigger-1',
    });
    expect(s.doc.slides[0].triggers.map((t: any) => t.id)).toEqual(['trigger-2']);
  });

  it('exposes an action group under a handle and unexposes it', async () => {
    const s = session();
    expect(
      await registry.runTool('expose_action_group', s, { actionGroupId: 'group-1', exposedAs: 'start.tour:1' }),
    ).toMatchObject({
      ok: true,
      summary: 'Expose action group group-1 as start.tour:1',
    });
    expect(
      await registry.runTool('expose_action_group', s, { actionGroupId: 'group-1', exposedAs: null }),
    ).toMatchObject({
      ok: true,
      summary: 'Unexpose action group group-1',
    });
  });

  const refusal = (path: string, message: string) => ({
    ok: false,
    error: `That change was not applied: ${path}: ${message}`,
  });

  it.each<[string, readonly [string, object], object]>([
    [
      'an event without a type',
      add({ event: {} }),
      refusal('/event/type', 'Trigger event is missing required string field "type"'),
    ],
    [
      'actions that are not a list',
      ['edit_trigger', { triggerId: 'trigger-1', actions: {} }],
      { ok: false, error: 'Invalid field "actions" for edit_trigger: expected array.' },
    ],
    [
      'an empty action list',
      ['edit_trigger', { triggerId: 'trigger-1', actions: [] }],
      { ok: false, error: 'Invalid field "actions" for edit_trigger: requires at least 1 item(s), got 0.' },
    ],
    [
      'a script field',
      add({ actions: [{ type: 'nextSlide', script: 'x()' }] }),
      refusal('/actions/0', 'Action at /actions/0 contains unsupported script field'),
    ],
    [
      'a javascript field in a branch',
      add({ actions: [{ type: 'if', condition: cond, then: [{ type: 'nextSlide', javascript: 'x' }] }] }),
      refusal('/actions/0/then/0', 'Action at /actions/0/then/0 contains unsupported script field'),
    ],
    [
      'a script action without code',
      add({ actions: [{ type: 'executeJavaScript', code: ' ' }] }),
      refusal('/actions/0', 'Execute JavaScript action at /actions/0 requires a non-empty "code" string'),
    ],
    [
      'a script action with another field',
      add({ actions: [{ type: 'executeJavaScript', code: 'x()', target: 'y' }] }),
      refusal('/actions/0', 'Execute JavaScript action at /actions/0 has unsupported field "target"'),
    ],
    [
      'code on setVariable',
      add({
        actions: [
          { type: 'setVariable', variableId: 'var-visitor', operator: 'assign', value: { literal: 'a' }, code: 'x' },
        ],
      }),
      refusal('/actions/0', 'Action at /actions/0 cannot carry a "code" field on action type "setVariable"'),
    ],
    [
      'an authored unmapped action',
      add({ actions: [{ type: 'unmapped', nativeKind: 'x' }] }),
      refusal('/actions/0', 'Unmapped source placeholder actions cannot be authored in interactions'),
    ],
    [
      'an action without a type',
      add({ actions: [{ slideId: 'slide-2' }] }),
      refusal('/actions/0', 'Action at /actions/0 is missing required string field "type"'),
    ],
    [
      'an if without a condition',
      add({ actions: [{ type: 'if', then: [next] }] }),
      refusal('/actions/0/condition', 'Conditional "if" action at /actions/0 requires a "condition" object'),
    ],
    [
      'an if with an empty then',
      add({ actions: [{ type: 'if', condition: cond, then: [] }] }),
      refusal('/actions/0/then', 'Conditional "if" action at /actions/0 requires a non-empty "then" action array'),
    ],
    [
      'an else that is not a list',
      add({ actions: [{ type: 'if', condition: cond, then: [next], else: next }] }),
      refusal('/actions/0/else', 'Conditional "if" action at /actions/0 has an invalid "else" field'),
    ],
    [
      'a condition in a list that is not an object',
      add({ conditions: [cond, 'x'] }),
      refusal('/conditions/1', 'Condition at /conditions/1 must be a ZOZ Condition object'),
    ],
    ['a blank trigger name', add({ name: ' ' }), refusal('/name', 'Trigger name must be non-empty text when supplied')],
    [
      'clearing conditions under an else-branch',
      ['edit_trigger', { triggerId: 'trigger-2', conditions: null }],
      refusal(
        '/conditions',
        'Cannot clear conditions on interaction "trigger-2" because its conditional action has an "else" branch',
      ),
    ],
    [
      'toIndex equal to the list length',
      ['reorder_trigger', { triggerId: 'trigger-1', toIndex: 2 }],
      refusal('/toIndex', 'Index 2 is outside the interaction list (length 2)'),
    ],
    [
      'a handle starting with _',
      ['expose_action_group', { actionGroupId: 'group-1', exposedAs: '_x' }],
      refusal('/exposedAs', 'Invalid exposedAs handle "_x"'),
    ],
    [
      'a handle already used',
      ['expose_action_group', { actionGroupId: 'group-1', exposedAs: 'openHelp' }],
      refusal('/exposedAs', 'Action group handle "openHelp" is already used by action group "group-2"'),
    ],
    [
      'a missing action group',
      ['expose_action_group', { actionGroupId: 'group-9', exposedAs: 'x' }],
      refusal('/actionGroupId', 'Action group "group-9" does not exist'),
    ],
    [
      'check_triggers on an unknown slide',
      ['check_triggers', { slideId: 'nope' }],
      { ok: false, hint: 'Try: call get_outline to list valid slideId values in this course.' },
    ],
  ])('refuses %s and changes nothing', async (_name, [tool, input], expected) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    expect(await registry.runTool(tool, s, input)).toMatchObject(expected);
    expect(JSON.stringify(s.doc)).toBe(before);
    expect(s.log.entries).toHaveLength(0);
  });

  it('summarises the check by certainty and slide', async () => {
    const s = session();
    const click = { type: 'click', objectId: 'next-button' };
    const bump = [{ type: 'setVariable', variableId: 'var-visitor', operator: 'assign', value: { literal: 'x' } }];
    await registry.runTool('add_trigger', s, { slideId: 'slide-1', event: click, actions: bump });
    await registry.runTool('add_trigger', s, { slideId: 'slide-1', event: click, actions: bump });
    const r = await registry.runTool('check_triggers', s, {});
    expect(r).toMatchObject({
      ok: true,
      summary: '2 trigger finding(s) on 1 slide(s): 1 mistake(s), 0 to check, 1 tidy.',
    });
    expect(await registry.runTool('check_triggers', s, { slideId: 'slide-2' })).toMatchObject({
      summary: 'No trigger findings on slide slide-2.',
    });
  });
});
