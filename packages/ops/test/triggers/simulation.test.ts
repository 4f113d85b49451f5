import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { buildTriggerLists, TriggerCheckLimits } from '../../src/triggers/lists';
import {
  analyseTriggerList,
  runTriggerList,
  SOMETHING_ELSE,
  UNKNOWN,
  type Analysis,
} from '../../src/triggers/simulate';
import { simulateTriggers } from '../../src/triggers/what-if';
import { add, bool, click, course, num, onChange, oneSlide, set, slide, text, when } from './fixture';

function analyse(doc: any, slideIndex = 0, mode: 'afterAction' | 'afterEvent' = 'afterEvent'): Analysis[] {
  const s = doc.slides[slideIndex];
  return buildTriggerLists(s).map(
    (l) => analyseTriggerList(doc, s, l, [null, ...l.entries.map((e) => e.owner)], mode).analysis,
  );
}
const clickList = (doc: any, slideIndex = 0, mode: 'afterAction' | 'afterEvent' = 'afterEvent') =>
  analyse(doc, slideIndex, mode).find((a) => a.list.input.type === 'click')!;

describe('trigger lists', () => {
  it('keys each event once, in owner order, and keeps identical entry lists once', () => {
    const doc = oneSlide(
      [
        click('a', [set('n', 1)]),
        {
          id: 'k',
          event: { type: 'keyPress', key: 'A', modifiers: ['shift', 'ctrl', 'shift'] },
          actions: [set('n', 2)],
        },
      ],
      [num('n')],
      {},
      {
        layers: [
          {
            id: 'L',
            kind: 'layer',
            objects: [],
            triggers: [click('b', [set('n', 3)]), { id: 'e', event: { type: 'timelineEnd' }, actions: [set('n', 4)] }],
          },
        ],
      },
    );
    const lists = buildTriggerLists(doc.slides[0]);
    expect(lists.map((l) => l.key)).toEqual([
      'click;objectId=btn',
      'keyPress;key=A;modifiers=ctrl+shift',
      'timelineEnd;owner=L',
    ]);
    expect(lists[0]!.entries.map((e) => [e.trigger.id, e.owner])).toEqual([
      ['a', null],
      ['b', 'L'],
    ]);
  });
});

describe('one run', () => {
  it('does not run a single trigger that starts no variable-change trigger', () => {
    const a = clickList(oneSlide([click('a', [set('n', 1)])], [num('n')]));
    expect(a.runs).toEqual([]);
    const watched = clickList(oneSlide([click('a', [set('n', 1)]), onChange('w', 'n', [set('n', 2)])], [num('n')]));
    expect(watched.runs.length).toBeGreaterThan(0);
  });

  it.each([
    ['nextSlide on the last slide', { type: 'nextSlide' }],
    ['goToSlide to a missing slide', { type: 'goToSlide', slideId: 'nowhere' }],
  ])('%s stays, and later triggers still run', (_name, jump) => {
    const doc = course([slide('s1'), slide('s2', [click('a', [jump]), click('b', [set('n', 1)])])], [num('n')]);
    const run = clickList(doc, 1).runs[0]!;
    expect(run.left).toBe('no');
    expect(run.fired).toEqual(['a', 'b']);
    expect(run.steps.find((s) => s.kind === 'navigate')).toMatchObject({ effect: 'stays' });
    expect(run.end.get('n')).toBe(1);
  });

  it('runs both triggers of a layer on one event when the first hides that layer', () => {
    const doc = oneSlide(
      [],
      [num('n')],
      {},
      {
        layers: [
          {
            id: 'L',
            kind: 'layer',
            objects: [],
            triggers: [click('a', [{ type: 'hideLayer' }]), click('b', [set('n', 5)])],
          },
        ],
      },
    );
    const run = clickList(doc).runs[0]!;
    expect(run.fired).toEqual(['a', 'b']);
    expect(run.steps.filter((s) => s.kind === 'hideOwner')).toMatchObject([{ owner: 'L', triggerId: 'a' }]);
    expect(run.end.get('n')).toBe(5);
  });

  it('runs watchers straight after the change under afterAction and after the list under afterEvent', () => {
    const doc = oneSlide(
      [click('a', [set('n', 1), set('m', 1)]), click('b', [set('m', 2)]), onChange('w', 'n', [set('log', 'w')])],
      [num('n'), num('m'), text('log')],
    );
    const order = (mode: 'afterAction' | 'afterEvent') =>
      clickList(doc, 0, mode).runs[0]!.steps.flatMap((s) =>
        s.kind === 'write' ? [`${s.triggerId}:${s.variableId}@${s.depth}`] : [],
      );
    expect(order('afterAction')).toEqual(['a:n@0', 'w:log@1', 'a:m@0', 'b:m@0']);
    expect(order('afterEvent')).toEqual(['a:n@0', 'a:m@0', 'b:m@0', 'w:log@1']);
  });

  it.each([
    [2, ['deferred'], ['delay'], 0],
    [0, [], [], 1],
    [-1, [], [], 1],
    ['3', [], [], 1],
  ])('a delay of %j defers the rest of the trigger only when positive', (seconds, steps, flags, n) => {
    const doc = oneSlide(
      [click('a', [{ type: 'delay', durationSeconds: seconds }, set('n', 1)]), click('b', [])],
      [num('n')],
    );
    const run = clickList(doc).runs[0]!;
    expect(run.steps.filter((s) => s.kind === 'deferred').map((s) => s.kind)).toEqual(steps);
    expect([...run.uncertain]).toEqual(flags);
    expect(run.end.get('n')).toBe(n);
  });

  it('makes what either branch writes unknown when a condition reads a system variable', () => {
    const doc = oneSlide(
      [
        click('a', [
          {
            type: 'if',
            condition: { left: { variableId: 'sys' }, operator: 'eq', right: { literal: 1 } },
            then: [set('n', 1)],
            else: [set('m', 1), { type: 'nextSlide' }],
          },
        ]),
        click('b', []),
      ],
      [num('n'), num('m'), { id: 'sys', name: 'Clock', type: 'number', kind: 'system' }],
    );
    const run = clickList(doc).runs[0]!;
    expect(run.steps.find((s) => s.kind === 'condition')).toMatchObject({ result: 'unknown' });
    expect(run.end.get('n')).toBe(UNKNOWN);
    expect(run.end.get('m')).toBe(UNKNOWN);
    expect(run.left).toBe('mayLeave');
    expect([...run.uncertain].sort()).toEqual(['mayLeave', 'unknown']);
  });

  it.each<[string, object, string]>([
    [
      'a missing variable',
      { type: 'setVariable', variableId: 'nope', operator: 'assign', value: { literal: 1 } },
      'unknownVariable',
    ],
    ['a toggle on a number', { type: 'setVariable', variableId: 'n', operator: 'toggle' }, 'toggleNeedsBoolean'],
    [
      'a missing operand variable',
      { type: 'setVariable', variableId: 'n', operator: 'assign', value: { variableId: 'nope' } },
      'operand',
    ],
    ['arithmetic on a Boolean', add('b', 1), 'arithmeticNeedsNumber'],
    ['an operand that is no number', add('n', 'abc'), 'operandNotANumber'],
    [
      'a divide by 0',
      { type: 'setVariable', variableId: 'n', operator: 'divide', value: { literal: 0 } },
      'divideByZero',
    ],
    [
      'a modulo by 0',
      { type: 'setVariable', variableId: 'n', operator: 'modulo', value: { literal: '0' } },
      'moduloByZero',
    ],
    ['a write to a system variable', set('sys', 3), 'readOnly'],
    ['text that is no number', set('n', 'twelve'), 'notANumber'],
  ])('skips %s with its problem', (_name, action, problem) => {
    const doc = oneSlide(
      [click('a', [action]), click('z', [])],
      [num('n'), bool('b'), { id: 'sys', name: 'Clock', type: 'number', kind: 'system' }],
    );
    const run = clickList(doc).runs[0]!;
    expect(run.steps.filter((s) => s.kind === 'writeSkipped')).toMatchObject([{ problem }]);
  });

  it.each<[unknown, unknown]>([
    [' 12 ', 12],
    ['0x10', 16],
    ['-0', -0],
    ['', 0],
    [true, 1],
  ])('reads %j written to a number as %j', (literal, value) => {
    const doc = oneSlide([click('a', [set('n', literal)]), click('z', [])], [num('n', 5)]);
    expect(Object.is(clickList(doc).runs[0]!.end.get('n'), value)).toBe(true);
  });
});

describe('starting valuations', () => {
  it('tries a number with its literals, their neighbours and one far above, the initial value first', () => {
    const doc = oneSlide([click('a', [when('n', 'eq', 3, [set('n', 10)])]), click('b', [])], [num('n', 0)]);
    const a = clickList(doc);
    expect(a.valuations.rows.map((r) => r.get('n'))).toEqual([0, 2, 3, 4, 9, 10, 11, 1011]);
  });

  it.each([
    ['', ['', 'yes', SOMETHING_ELSE]],
    ['yes', ['yes', SOMETHING_ELSE]],
  ])('tries a text with initial %j, then its literal, then something else', (initial, values) => {
    const doc = oneSlide(
      [click('a', [when('t', 'eq', 'yes', [set('n', 1)])]), click('b', [])],
      [text('t', initial), num('n')],
    );
    expect(clickList(doc).valuations.rows.map((r) => r.get('t'))).toEqual(expect.arrayContaining(values));
    expect([...new Set(clickList(doc).valuations.rows.map((r) => r.get('t')))]).toEqual(values);
  });

  it('caps a variable whose candidates would pass 256 combinations and still combines the others', () => {
    const literals = Array.from({ length: 70 }, (_, i) => i * 10);
    const doc = oneSlide(
      [
        click('a', [
          when(
            'flag',
            'eq',
            true,
            literals.map((l) => when('big', 'eq', l, [set('small', l % 3)])),
          ),
        ]),
        click('b', [when('small', 'eq', 1, [set('flag', false)])]),
      ],
      [bool('flag'), num('big'), num('small')],
    );
    const a = clickList(doc);
    expect(a.valuations.capped).toEqual(['big']);
    expect(a.valuations.rows.length).toBeLessThanOrEqual(TriggerCheckLimits.valuations);
    expect(a.valuations.rows.every((r) => r.get('big') === UNKNOWN)).toBe(true);
    expect(new Set(a.valuations.rows.map((r) => r.get('flag')))).toEqual(new Set([false, true]));
  });
});

describe('runs stay within their limits', () => {
  const limits = (run: { steps: any[]; fired: string[] }) => {
    expect(run.steps.filter((s) => s.kind === 'event').length).toBeLessThanOrEqual(TriggerCheckLimits.events);
    expect(Math.max(0, ...run.steps.map((s) => s.depth))).toBeLessThanOrEqual(TriggerCheckLimits.eventDepth + 1);
  };

  it.each<[string, any]>([
    [
      'a group that runs itself',
      {
        groups: [{ id: 'g', actions: [add('n', 1), { type: 'runActionGroup', actionGroupId: 'g' }] }],
        actions: [{ type: 'runActionGroup', actionGroupId: 'g' }],
        n: 10,
      },
    ],
    [
      'two groups that run each other',
      {
        groups: [
          { id: 'g', actions: [add('n', 1), { type: 'runActionGroup', actionGroupId: 'h' }] },
          { id: 'h', actions: [add('n', 1), { type: 'runActionGroup', actionGroupId: 'g' }] },
        ],
        actions: [{ type: 'runActionGroup', actionGroupId: 'g' }],
        n: 10,
      },
    ],
  ])('%s stops ten groups deep', (_name, { groups, actions, n }) => {
    const doc = oneSlide([click('a', actions), click('z', [])], [num('n')], { actionGroups: groups });
    const run = clickList(doc).runs[0]!;
    expect(run.end.get('n')).toBe(n);
    limits(run);
  });

  it('caps a watcher that sets its own variable and flags the depth', () => {
    const doc = oneSlide([click('a', [add('n', 1)]), onChange('w', 'n', [add('n', 1)])], [num('n')]);
    for (const mode of ['afterAction', 'afterEvent'] as const) {
      const run = clickList(doc, 0, mode).runs[0]!;
      expect(run.steps.some((s) => s.kind === 'event' && s.status === 'capped')).toBe(true);
      expect(run.uncertain.has('depthCap')).toBe(true);
      limits(run);
    }
  });

  it('stops at 512 actions with the budget flag on 2,000 triggers under 60 owners', () => {
    const layers = Array.from({ length: 59 }, (_, l) => ({
      id: `L${l}`,
      kind: 'layer',
      objects: [],
      triggers: Array.from({ length: 33 }, (_, t) => click(`t${l}-${t}`, [add('n', 1)])),
    }));
    const doc = oneSlide(
      Array.from({ length: 53 }, (_, t) => click(`b${t}`, [add('n', 1)])),
      [num('n')],
      {},
      { layers },
    );
    const s = doc.slides[0];
    const l = buildTriggerLists(s)[0]!;
    expect(l.entries).toHaveLength(2000);
    const run = runTriggerList(doc, s, l.entries, new Map(), [null, ...layers.map((x) => x.id)], 'afterEvent');
    expect(run.uncertain.has('budget')).toBe(true);
    expect(run.end.get('n')).toBe(TriggerCheckLimits.actions);
  });

  it('evaluates conditions nested 200 deep without throwing', () => {
    let condition: any = { left: { variableId: 'n' }, operator: 'eq', right: { literal: 0 } };
    for (let i = 0; i < 200; i++) condition = { not: condition };
    const doc = oneSlide([click('a', [{ type: 'if', condition, then: [set('n', 1)] }]), click('z', [])], [num('n')]);
    expect(clickList(doc).runs[0]!.steps.find((s) => s.kind === 'condition')).toMatchObject({ result: true });
  });
});

describe('the what-if run', () => {
  const doc = oneSlide(
    [click('a', [when('n', 'eq', 1, [set('n', 2)])]), click('b', [when('n', 'eq', 2, [set('n', 3)])])],
    [num('n', 1), bool('done')],
  );

  it('plays one event from given values and traces the changed variables', () => {
    expect(validateDocument(doc)).toMatchObject({ valid: true });
    const r = simulateTriggers(doc, { slideId: 's1', input: { type: 'click', objectId: 'btn' } });
    expect(r).toEqual({
      end: { n: 3, done: false },
      fired: ['a', 'b'],
      uncertain: false,
      trace: [
        { text: 'Start: n is 1' },
        { triggerId: 'a', text: 'Trigger 1 checks n = 1: yes (n is 1)' },
        { triggerId: 'a', text: 'Trigger 1 sets n to 2' },
        { triggerId: 'b', text: 'Trigger 2 checks n = 2: yes (n is 2)' },
        { triggerId: 'b', text: 'Trigger 2 sets n to 3' },
        { text: 'End: n is 3' },
      ],
    });
    expect(
      simulateTriggers(doc, { slideId: 's1', input: { type: 'click', objectId: 'btn' }, start: { n: 2 } }).end.n,
    ).toBe(3);
  });

  it('names a missing slide', () => {
    expect(() => simulateTriggers(doc, { slideId: 'gone', input: { type: 'click' } })).toThrow('No slide gone');
  });
});
