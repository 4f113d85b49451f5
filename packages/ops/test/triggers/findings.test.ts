import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { findTriggerOrderIssues, type TriggerFinding } from '../../src/triggers/findings';
import { checkTriggerOrder, clearTriggerCheckCache } from '../../src/triggers/fixes';
import { add, bool, click, num, onChange, onEnd, oneSlide, set, slide, toggle, course, when } from './fixture';

const registry = createToolRegistry();
const session = (doc: any): ToolSession => ({ doc, log: new OperationLog(doc), author: 'assistant:Fixer' });

const bigLiterals = Array.from({ length: 70 }, (_, i) => i * 10);
const capping = click('cap', [
  when(
    'z',
    'eq',
    0,
    bigLiterals.map((l) => when('big', 'eq', l, [set('z', 1)])),
  ),
]);

/** One fixture slide per detector and certainty. */
const FIXTURES: Record<string, () => any> = {
  doneToggle: () =>
    oneSlide(
      [
        click('t1', [when('Done', 'eq', false, [set('Done', true)])]),
        click('t2', [when('Done', 'eq', true, [set('Done', false)])]),
      ],
      [bool('Done')],
    ),
  chain: () =>
    oneSlide(
      [
        click('t1', [when('N', 'eq', 1, [set('N', 2)])]),
        click('t2', [when('N', 'eq', 2, [set('N', 3)])]),
        click('t3', [when('N', 'eq', 3, [set('N', 4)])]),
      ],
      [num('N', 1)],
    ),
  dead: () =>
    oneSlide(
      [click('t1', [set('Seen', true)]), click('t2', [when('Seen', 'eq', false, [set('n', 1)])])],
      [bool('Seen'), num('n')],
    ),
  deadMakingChain: () =>
    oneSlide(
      [
        click('t1', [set('B', true)]),
        click('t2', [
          {
            type: 'if',
            condition: {
              all: [
                { left: { variableId: 'B' }, operator: 'eq', right: { literal: false } },
                { left: { variableId: 'N' }, operator: 'eq', right: { literal: 0 } },
              ],
            },
            then: [set('N', 1)],
          },
        ]),
        click('t3', [when('N', 'eq', 1, [set('N', 2)])]),
      ],
      [bool('B'), num('N')],
    ),
  timelineJump: () => oneSlide([onEnd('t1', [{ type: 'nextSlide' }]), onEnd('t2', [set('n', 1)])], [num('n')]),
  timelineJumpLast: () =>
    course([slide('s1'), slide('s2', [onEnd('t1', [{ type: 'nextSlide' }]), onEnd('t2', [set('n', 1)])])], [num('n')]),
  jumpInside: () => oneSlide([click('t1', [{ type: 'nextSlide' }, set('n', 1)])], [num('n')]),
  jumpInsideDelay: () =>
    oneSlide([click('t1', [{ type: 'nextSlide' }, { type: 'delay', durationSeconds: 1 }, set('n', 1)])], [num('n')]),
  watcher: () =>
    oneSlide(
      [click('t1', [set('A', 1)]), click('t2', [when('B', 'eq', 0, [set('n', 1)])]), onChange('w', 'A', [set('B', 1)])],
      [num('A'), num('B'), num('n')],
      { source: { format: 'storyline', artifact: 'sourceProject' } },
    ),
  watcherOnlyAfterEvent: () =>
    oneSlide(
      [
        click('t1', [toggle('A')]),
        click('t2', [when('N', 'eq', 0, [set('N', 1)])]),
        click('t3', [when('N', 'eq', 1, [set('N', 2)])]),
        onChange('w', 'A', [set('N', 7)]),
      ],
      [bool('A'), num('N')],
    ),
  loop: () => oneSlide([click('t1', [add('n', 1)]), onChange('w', 'n', [add('n', 1)])], [num('n')]),
  duplicateAdd: () => oneSlide([click('t1', [add('n', 5)]), click('t2', [add('n', 5)])], [num('n')]),
  duplicateTidy: () =>
    oneSlide(
      [click('t1', [{ type: 'showLayer', layerId: 'L' }]), click('t2', [{ type: 'showLayer', layerId: 'L' }])],
      [],
      {},
      {
        layers: [{ id: 'L', kind: 'layer', objects: [] }],
      },
    ),
  cappedToggle: () =>
    oneSlide(
      [
        click('t1', [when('Done', 'eq', false, [set('Done', true)])]),
        click('t2', [when('Done', 'eq', true, [set('Done', false)])]),
        capping,
      ],
      [bool('Done'), num('big'), num('z')],
    ),
};

describe('trigger-order findings', () => {
  it.each(Object.keys(FIXTURES))('%s is a valid course', (name) => {
    expect(validateDocument(FIXTURES[name]!())).toMatchObject({ valid: true });
  });

  it.each<[string, string, Partial<TriggerFinding>]>([
    [
      'doneToggle',
      'toggleCancels',
      {
        certainty: 'mistake',
        triggerIds: ['t1', 't2'],
        message:
          'These two triggers undo each other on every click, so Done always ends False. The second trigger sees the value the first one just set. Combine them into one toggle.',
        fixes: [{ fixId: 'combineToggle', label: 'Combine into one toggle' }],
        rules: ['EM-19', 'EM-20', 'EM-21', 'EM-22', 'EM-26'],
        start: { Done: false },
        end: { Done: false },
        trace: [
          { text: 'Start: Done is False' },
          { triggerId: 't1', text: 'Trigger 1 checks Done = false: yes (Done is False)' },
          { triggerId: 't1', text: 'Trigger 1 sets Done to True' },
          { triggerId: 't2', text: 'Trigger 2 checks Done = true: yes (Done is True)' },
          { triggerId: 't2', text: 'Trigger 2 sets Done to False' },
          { text: 'End: Done is False' },
        ],
      },
    ],
    [
      'chain',
      'chainCascades',
      {
        certainty: 'mistake',
        triggerIds: ['t1', 't2', 't3'],
        message:
          'One click moves N from 1 straight to 4, because each trigger sees the value the one before it just set. Put the triggers in the opposite order, or use one trigger with Else.',
        fixes: [
          { fixId: 'reverseOrder', label: 'Reverse their order' },
          { fixId: 'combineElse', label: 'Combine into one trigger with Else' },
        ],
      },
    ],
    [
      'dead',
      'deadCondition',
      {
        certainty: 'mistake',
        triggerIds: ['t1', 't2'],
        variableIds: ['Seen'],
        message:
          '"Set n to 1" can never run: trigger 1 above it has already set Seen to True when this one checks it. Move this trigger above the other one if it should check the value from before the click.',
        fixes: [{ fixId: 'moveUp', label: 'Move up' }],
      },
    ],
    ['deadMakingChain', 'deadCondition', { triggerIds: ['t1', 't2'], fixes: [] }],
    [
      'timelineJump',
      'jumpStopsRest',
      {
        certainty: 'mistake',
        triggerIds: ['t1', 't2'],
        message:
          "This trigger never runs: the trigger above jumps to another slide first, and Pelmar (like Storyline) stops the rest of the old slide's triggers when it leaves. Move the jump to the end.",
        fixes: [{ fixId: 'moveJumpToEnd', label: 'Move the jump to the end' }],
      },
    ],
    [
      'jumpInside',
      'jumpWithinTrigger',
      {
        certainty: 'mistake',
        message:
          "Trigger 1 jumps to another slide (Jump to next slide) before its other actions, so the action after it never runs: Pelmar, like Storyline, stops a trigger's actions once it leaves the slide. Move the jump to the end of this trigger.",
        fixes: [{ fixId: 'moveJumpToEnd', label: 'Move the jump to the end' }],
        trace: [],
      },
    ],
    ['jumpInsideDelay', 'jumpWithinTrigger', { certainty: 'mistake', fixes: [] }],
    [
      'watcher',
      'watcherChangesLater',
      {
        certainty: 'checkThis',
        triggerIds: ['t1', 't2', 'w'],
        variableIds: ['A', 'B'],
        modes: ['afterAction'],
        message:
          'Changing A runs the trigger "When variable A changes" straight away, before the rest of this list. That trigger sets B to 1, so trigger 2 sees B as 1, not 0. Move trigger 1 to the end of the list, or check B before changing A. A course made in Pelmar runs variable-change triggers after the whole list instead, and there this does not happen.',
        fixes: [{ fixId: 'moveWriteToEnd', label: 'Move the write to the end' }],
      },
    ],
    [
      'watcherOnlyAfterEvent',
      'chainCascades',
      {
        modes: ['afterEvent'],
        message: expect.stringMatching(
          / A course imported from Storyline runs variable-change triggers straight after the change instead, and there this does not happen\.$/,
        ) as never,
      },
    ],
    [
      'loop',
      'watcherLoops',
      {
        certainty: 'mistake',
        triggerIds: ['w'],
        message:
          'The trigger "When variable n changes" changes n again, so it keeps triggering itself. Pelmar stops it after 10 rounds; Storyline\'s limit is not known. Change a different variable, or add a condition that stops it.',
        fixes: [],
      },
    ],
    [
      'duplicateAdd',
      'duplicateTrigger',
      {
        certainty: 'mistake',
        triggerIds: ['t1', 't2'],
        message: 'These two triggers are the same, so n goes up by 10 on every click.',
        fixes: [{ fixId: 'deleteCopy', label: 'Delete the copy' }],
      },
    ],
    [
      'duplicateTidy',
      'duplicateTrigger',
      {
        certainty: 'tidy',
        message: 'These two triggers are the same; the second does nothing. You can delete it.',
        fixes: [{ fixId: 'deleteCopy', label: 'Delete the copy' }],
      },
    ],
    ['cappedToggle', 'toggleCancels', { certainty: 'checkThis' }],
  ])('%s gives %s', (name, code, expected) => {
    const found = checkTriggerOrder(FIXTURES[name]!()).filter((f) => f.code === code);
    expect(found).toHaveLength(1);
    expect(found[0]).toMatchObject(expected);
    expect(found[0]!.findingId).toBe(
      `${code}:s1:${found[0]!.findingId.split(':').slice(2, -1).join(':')}:${[...found[0]!.triggerIds].sort().join(',')}`,
    );
  });

  it('finds no jump on the last slide, where the jump stays', () => {
    expect(findTriggerOrderIssues(FIXTURES.timelineJumpLast!())).toEqual([]);
  });

  it('reports only jumps within a trigger for a single trigger without watchers', () => {
    expect(findTriggerOrderIssues(FIXTURES.jumpInside!()).map((f) => f.code)).toEqual(['jumpWithinTrigger']);
  });

  it('sorts a slide by certainty and reports each finding once', () => {
    const doc = oneSlide(
      [
        click('t1', [{ type: 'showLayer', layerId: 'L' }]),
        click('t2', [{ type: 'showLayer', layerId: 'L' }]),
        click('t3', [add('n', 5)]),
        click('t4', [add('n', 5)]),
      ],
      [num('n')],
      {},
      { layers: [{ id: 'L', kind: 'layer', objects: [] }] },
    );
    const found = findTriggerOrderIssues(doc);
    expect(found.map((f) => [f.code, f.certainty])).toEqual([
      ['duplicateTrigger', 'mistake'],
      ['duplicateTrigger', 'tidy'],
    ]);
    expect(new Set(found.map((f) => f.findingId)).size).toBe(found.length);
  });

  it('gives the same answers with and without the per-slide cache', () => {
    for (const make of Object.values(FIXTURES)) {
      clearTriggerCheckCache();
      const cold = checkTriggerOrder(make());
      const warm = checkTriggerOrder(make());
      expect(warm).toEqual(cold);
      clearTriggerCheckCache();
      expect(checkTriggerOrder(make())).toEqual(cold);
    }
  }, 30_000);

  it('never throws on trigger data built to blow up the analysis', () => {
    const vars = Array.from({ length: 300 }, (_, i) => num(`v${i}`));
    const doc = oneSlide(
      [
        click(
          'a',
          vars.map((v, i) => when(v.id, 'eq', i, [set(v.id, i + 1), { type: 'runActionGroup', actionGroupId: 'g' }])),
        ),
        click('b', [
          set('v0', '1e309'),
          set('v1', ' 12 '),
          { type: 'delay', durationSeconds: 'x' },
          { type: 'goToSection', sectionId: 'none' },
        ]),
        click('c', [
          { type: 'hideLayer', layerId: 'missing' },
          { type: 'setVariable', variableId: 'v2', operator: 'toggle' },
        ]),
        onChange('w1', 'v0', [add('v1', 1)]),
        onChange('w2', 'v1', [add('v0', 1)]),
      ],
      vars,
      { actionGroups: [{ id: 'g', actions: [{ type: 'runActionGroup', actionGroupId: 'g' }] }] },
    );
    const found = checkTriggerOrder(doc);
    expect(found.some((f) => f.code === 'watcherLoops')).toBe(true);
  }, 60_000);
});

describe('fixing a finding', () => {
  const cases = Object.entries(FIXTURES).flatMap(([name, make]) =>
    checkTriggerOrder(make()).flatMap((f) => f.fixes.map((fix) => [name, f.findingId, fix.fixId] as const)),
  );

  it('has fixes to try', () => {
    expect(cases.map(([name, , fixId]) => `${name}:${fixId}`)).toEqual(
      expect.arrayContaining([
        'doneToggle:combineToggle',
        'chain:reverseOrder',
        'chain:combineElse',
        'dead:moveUp',
        'timelineJump:moveJumpToEnd',
        'jumpInside:moveJumpToEnd',
        'watcher:moveWriteToEnd',
        'duplicateAdd:deleteCopy',
        'duplicateTidy:deleteCopy',
      ]),
    );
  });

  it.each(cases)(
    '%s: %s with %s applies one valid batch, the finding goes, nothing new comes, undo restores',
    async (name, findingId, fixId) => {
      const doc = FIXTURES[name]!();
      const s = session(doc);
      const before = JSON.stringify(doc);
      const old = findTriggerOrderIssues(doc);
      const r = await registry.runTool('fix_trigger_finding', s, { findingId, fixId });
      expect(r).toMatchObject({ ok: true, batch: { id: 'batch-0', author: 'assistant:Fixer' } });
      expect(s.log.entries).toHaveLength(1);
      expect(s.log.entries[0]!.label).toMatch(/^assistant:Fixer: /);
      expect(validateDocument(doc)).toMatchObject({ valid: true });
      const now = findTriggerOrderIssues(doc);
      expect(now.map((f) => f.findingId)).not.toContain(findingId);
      for (const f of now)
        expect(old.some((o) => o.code === f.code && f.triggerIds.every((id) => o.triggerIds.includes(id)))).toBe(true);
      s.log.undo();
      expect(JSON.stringify(doc)).toBe(before);
    },
  );

  it('combines the Done toggle into one trigger that toggles without a condition', async () => {
    const doc = FIXTURES.doneToggle!();
    const [f] = checkTriggerOrder(doc);
    const r = await registry.runTool('fix_trigger_finding', session(doc), {
      findingId: f!.findingId,
      fixId: 'combineToggle',
    });
    expect(r).toMatchObject({
      ok: true,
      summary: 'Combine 2 triggers when the learner clicks Go into one toggle',
      changed: ['t1', 't2', 's1'],
    });
    expect(doc.slides[0].triggers).toEqual([
      { id: 't1', event: { type: 'click', objectId: 'btn' }, actions: [toggle('Done')] },
    ]);
    expect(checkTriggerOrder(doc)).toEqual([]);
  });

  it('nests the conditions of a chain into one trigger with Else', async () => {
    const doc = FIXTURES.chain!();
    const [f] = checkTriggerOrder(doc);
    await registry.runTool('fix_trigger_finding', session(doc), { findingId: f!.findingId, fixId: 'combineElse' });
    expect(doc.slides[0].triggers).toEqual([
      {
        id: 't1',
        event: { type: 'click', objectId: 'btn' },
        actions: [
          when('N', 'eq', 1, [set('N', 2)], [when('N', 'eq', 2, [set('N', 3)], [when('N', 'eq', 3, [set('N', 4)])])]),
        ],
      },
    ]);
  });

  const refused = (path: string, message: string) => ({
    ok: false,
    error: `That change was not applied: ${path}: ${message}`,
  });
  const vendor = { vendorExtensions: { storyline: { x: 1 } } };

  it.each<[string, () => any, (f: TriggerFinding[]) => object, object]>([
    [
      'an empty findingId',
      FIXTURES.doneToggle!,
      () => ({ findingId: ' ', fixId: 'combineToggle' }),
      refused('/findingId', 'findingId must be a non-empty string'),
    ],
    [
      'an empty fixId',
      FIXTURES.doneToggle!,
      (f) => ({ findingId: f[0]!.findingId, fixId: '' }),
      refused('/fixId', 'fixId must be a non-empty string'),
    ],
    [
      'a forged findingId',
      FIXTURES.doneToggle!,
      () => ({ findingId: 'duplicateTrigger:s1:click;objectId=btn:t1,t2', fixId: 'deleteCopy' }),
      refused('/findingId', 'Finding duplicateTrigger:s1:click;objectId=btn:t1,t2 is not in the course any more'),
    ],
    [
      'a fix that does not serve the code',
      FIXTURES.doneToggle!,
      (f) => ({ findingId: f[0]!.findingId, fixId: 'deleteCopy' }),
      {
        ...refused('/fixId', 'Fix "deleteCopy" is not offered for this finding'),
        hint: "Try: use one of the finding's fixes: combineToggle.",
      },
    ],
    [
      '__proto__',
      FIXTURES.doneToggle!,
      (f) => ({ findingId: f[0]!.findingId, fixId: '__proto__' }),
      refused('/fixId', 'Fix "__proto__" is not offered for this finding'),
    ],
    [
      'a toggle of three triggers',
      () =>
        oneSlide(
          [
            click('t1', [when('N', 'eq', 0, [set('N', 1)])]),
            click('t2', [when('N', 'eq', 1, [set('N', 2)])]),
            click('t3', [when('N', 'eq', 2, [set('N', 0)])]),
          ],
          [num('N')],
        ),
      (f) => ({ findingId: f.find((x) => x.code === 'toggleCancels')!.findingId, fixId: 'combineToggle' }),
      {
        ...refused('/fixId', 'Only two triggers on a True/False variable can become one toggle'),
        hint: 'Try: use combineElse instead.',
      },
    ],
    [
      'a toggle on a number',
      () =>
        oneSlide(
          [click('t1', [when('N', 'eq', 0, [set('N', 1)])]), click('t2', [when('N', 'eq', 1, [set('N', 0)])])],
          [num('N')],
        ),
      (f) => ({ findingId: f[0]!.findingId, fixId: 'combineToggle' }),
      refused('/fixId', 'Only two triggers on a True/False variable can become one toggle'),
    ],
    [
      'triggers on different layers',
      () =>
        oneSlide(
          [click('t1', [{ type: 'nextSlide' }])],
          [num('n')],
          {},
          {
            layers: [{ id: 'L', kind: 'layer', objects: [], triggers: [click('t2', [set('n', 1)])] }],
          },
        ),
      (f) => ({ findingId: f.find((x) => x.code === 'jumpStopsRest')!.findingId, fixId: 'moveJumpToEnd' }),
      refused('/fixId', 'These triggers sit on different layers, so no single list order can fix them'),
    ],
    [
      'a copy with vendor data',
      () => oneSlide([click('t1', [add('n', 5)]), click('t2', [add('n', 5)], vendor)], [num('n')]),
      (f) => ({ findingId: f[0]!.findingId, fixId: 'deleteCopy' }),
      refused('/fixId', 'Trigger t2 carries vendor data (vendorExtensions) that this fix would drop'),
    ],
    [
      'a copy with an import loss',
      () =>
        oneSlide([click('t1', [add('n', 5)]), click('t2', [add('n', 5)])], [num('n')], {
          omissions: [{ path: '/slides/0/triggers/1/actions/0', reason: 'lossy', message: 'Rounded' }],
        }),
      (f) => ({ findingId: f[0]!.findingId, fixId: 'deleteCopy' }),
      refused('/fixId', 'Trigger t2 has an import loss recorded against it that this fix would remove'),
    ],
  ])('refuses %s and changes nothing', async (_name, make, input, expected) => {
    const doc = make();
    expect(validateDocument(doc)).toMatchObject({ valid: true });
    const before = JSON.stringify(doc);
    const s = session(doc);
    const r = await registry.runTool('fix_trigger_finding', s, input(findTriggerOrderIssues(doc)));
    expect(r).toMatchObject(expected);
    expect(JSON.stringify(doc)).toBe(before);
    expect(s.log.entries).toHaveLength(0);
  });

  it('lists no fix that failed its plan, such as a copy with vendor data', () => {
    const doc = oneSlide([click('t1', [add('n', 5)]), click('t2', [add('n', 5)], vendor)], [num('n')]);
    expect(checkTriggerOrder(doc)[0]).toMatchObject({ code: 'duplicateTrigger', fixes: [] });
  });

  it('refuses a finding that a hand edit has already removed', async () => {
    const doc = FIXTURES.duplicateAdd!();
    const s = session(doc);
    const [f] = checkTriggerOrder(doc);
    expect((await registry.runTool('delete_trigger', s, { triggerId: 't2' })).ok).toBe(true);
    expect(
      await registry.runTool('fix_trigger_finding', s, { findingId: f!.findingId, fixId: 'deleteCopy' }),
    ).toMatchObject(refused('/findingId', `Finding ${f!.findingId} is not in the course any more`));
  });
});
