import { describe, expect, it } from 'vitest';
import { evaluateComparison, evaluateCondition } from '../src/engine/conditions';
import {
  createDispatcher,
  eventMatches,
  playerNextCanAct,
  triggerOwners,
  type DispatcherHost,
} from '../src/engine/dispatcher';
import { createNavigator } from '../src/engine/navigator';
import { createVariableStore } from '../src/engine/variables';
import { BUILT_IN_PROFILES, createResolver, type EngineProfile } from '../src/profiles/profiles';
import type { CourseDocument } from '../src/doc';
import { profileWith, fakeClock } from './helpers';

function world(
  doc: Partial<CourseDocument>,
  profile: EngineProfile = BUILT_IN_PROFILES.generic!,
  extra: Partial<DispatcherHost> = {},
) {
  const full = { slides: [{ id: 'a' }, { id: 'b' }], variables: [], ...doc } as CourseDocument;
  const events: any[] = [];
  const emit = (e: any) => events.push(e);
  const resolver = createResolver(profile);
  let nav: ReturnType<typeof createNavigator> | null = null;
  const variables = createVariableStore(
    full,
    resolver,
    emit,
    {
      currentSlideId: () => nav?.currentSlideId ?? null,
      visitedSlideIds: () => [],
      now: () => 0,
      sessionStart: () => 0,
      sectionEnteredAt: () => 0,
      slideEnteredAt: () => 0,
    },
    () => 0,
  );
  nav = createNavigator(full, resolver, emit, { capture: () => null, restore: () => false });
  const clock = fakeClock();
  const dispatcher = createDispatcher({ doc: full, resolver, emit, variables, navigator: () => nav, clock, ...extra });
  nav.start();
  events.length = 0;
  return { events, dispatcher, variables, nav, clock };
}

const num = (id: string, defaultValue = 0) => ({ id, name: id, type: 'number', kind: 'user', defaultValue });
const set = (variableId: string, value: unknown, operator = 'assign') => ({
  type: 'setVariable',
  variableId,
  operator,
  value: { literal: value },
});
const add = (variableId: string, by: number) => ({
  type: 'setVariable',
  variableId,
  operator: 'add',
  value: { literal: by },
});
const onVar = (id: string, variableId: string, actions: any[]) => ({
  id,
  event: { type: 'variableChanged', variableId },
  actions,
});
const onClick = (id: string, objectId: string, actions: any[]) => ({ id, event: { type: 'click', objectId }, actions });

describe('dispatcher limits', () => {
  it('caps two triggers feeding each other at event depth 11', () => {
    const { events, dispatcher } = world({
      variables: [num('x'), num('y')],
      slides: [
        {
          id: 'a',
          triggers: [
            onClick('t0', 'o', [add('x', 1)]),
            onVar('tx', 'x', [add('y', 1)]),
            onVar('ty', 'y', [add('x', 1)]),
          ],
        },
      ],
    });
    dispatcher.fire({ type: 'click', objectId: 'o' });
    const capped = events.filter((e) => e.type === 'eventNestingCapped');
    expect(capped).toEqual([{ type: 'eventNestingCapped', event: 'variableChanged', depth: 11, slideId: 'a' }]);
  });

  it('stops a fan-out after 128 inputs with one budget skip of kind "events"', () => {
    const variables = Array.from({ length: 200 }, (_, i) => num(`v${i}`));
    const { events, dispatcher } = world({
      variables,
      slides: [
        {
          id: 'a',
          triggers: [
            onClick(
              't',
              'o',
              variables.map((v) => set(v.id, 1)),
            ),
          ],
        },
      ],
    });
    dispatcher.fire({ type: 'click', objectId: 'o' });
    const budget = events.filter((e) => e.detail?.problem === 'budgetLimit');
    expect(budget).toHaveLength(1);
    expect(budget[0].detail).toMatchObject({ kind: 'events', events: 128 });
  });

  it('stops after 512 actions and after 256 waiting inputs', () => {
    const many = world({
      variables: [num('x')],
      slides: [
        {
          id: 'a',
          triggers: [
            onClick(
              't',
              'o',
              Array.from({ length: 600 }, () => ({ type: 'unmapped', nativeKind: 'k' })),
            ),
          ],
        },
      ],
    });
    many.dispatcher.fire({ type: 'click', objectId: 'o' });
    expect(many.events.filter((e) => e.reason === 'unmapped')).toHaveLength(512);
    expect(many.events.at(-1).detail).toMatchObject({ problem: 'budgetLimit', kind: 'actions', actions: 512 });
    const vars = Array.from({ length: 300 }, (_, i) => num(`v${i}`));
    const wide = world({
      variables: vars,
      slides: [
        {
          id: 'a',
          triggers: [
            onClick(
              't',
              'o',
              vars.map((v) => set(v.id, 1)),
            ),
          ],
        },
      ],
    });
    wide.dispatcher.fire({ type: 'click', objectId: 'o' });
    expect(wide.events.filter((e) => e.detail?.problem === 'budgetLimit')[0].detail.kind).toBe('pendingEvents');
  });

  it('refuses more than 128 matches for one input', () => {
    const triggers = Array.from({ length: 129 }, (_, i) => onClick(`t${i}`, 'o', [{ type: 'unmapped' }]));
    const { events, dispatcher } = world({ slides: [{ id: 'a', triggers }] });
    expect(dispatcher.fire({ type: 'click', objectId: 'o' })).toBe(0);
    expect(events.filter((e) => e.type === 'triggerFired')).toHaveLength(0);
    expect(events[0].detail.kind).toBe('matchedTriggers');
  });

  it('stops a self-running action group at depth 10', () => {
    const { events, dispatcher } = world({
      actionGroups: [{ id: 'g', actions: [{ type: 'runActionGroup', actionGroupId: 'g' }] }],
      slides: [
        {
          id: 'a',
          triggers: [
            onClick('t', 'o', [
              { type: 'runActionGroup', actionGroupId: 'g' },
              { type: 'runActionGroup', actionGroupId: 'none' },
            ]),
          ],
        },
      ],
    });
    dispatcher.fire({ type: 'click', objectId: 'o' });
    expect(events.filter((e) => e.type === 'actionExecuted' && e.action === 'runActionGroup')).toHaveLength(10);
    expect(events.find((e) => e.detail?.problem === 'recursionLimit').detail).toEqual({
      actionGroupId: 'g',
      problem: 'recursionLimit',
      depth: 10,
    });
    expect(events.find((e) => e.detail?.problem === 'unknownGroup')).toBeTruthy();
  });

  it('skips what follows a slide change', () => {
    const { events, dispatcher, nav } = world({
      variables: [num('x')],
      slides: [
        { id: 'a', triggers: [onClick('t', 'o', [{ type: 'goToSlide', slideId: 'b' }, set('x', 1)])] },
        { id: 'b' },
      ],
    });
    dispatcher.fire({ type: 'click', objectId: 'o' });
    expect(nav.currentSlideId).toBe('b');
    expect(events.find((e) => e.reason === 'leftSlide')).toMatchObject({
      action: 'setVariable',
      detail: { after: 'goToSlide', skipped: 1 },
    });
  });

  it('keeps budgets honest across a fresh transaction per outside fire', () => {
    const { events, dispatcher } = world({
      slides: [{ id: 'a', triggers: [onClick('t', 'o', [{ type: 'unmapped' }])] }],
    });
    for (let i = 0; i < 200; i += 1) dispatcher.fire({ type: 'click', objectId: 'o' });
    expect(events.filter((e) => e.type === 'triggerFired')).toHaveLength(200);
    expect(events.some((e) => e.detail?.problem === 'budgetLimit')).toBe(false);
  });
});

describe('action order and delays', () => {
  it('interleaves variable triggers by the dispatch mode', () => {
    const run = (mode: string) => {
      const { events, dispatcher } = world(
        {
          variables: [num('x')],
          slides: [
            {
              id: 'a',
              triggers: [
                onClick('t', 'o', [
                  set('x', 1),
                  {
                    type: 'if',
                    condition: { left: { variableId: 'x' }, operator: 'eq', right: { literal: 1 } },
                    then: [{ type: 'unmapped', nativeKind: 'sawNew' }],
                  },
                ]),
                onVar('tv', 'x', [{ type: 'unmapped', nativeKind: 'changed' }]),
              ],
            },
          ],
        },
        profileWith({ 'event.variableChanged.dispatch': mode }),
      );
      dispatcher.fire({ type: 'click', objectId: 'o' });
      return events.filter((e) => e.reason === 'unmapped').map((e) => e.detail.nativeKind);
    };
    expect(run('afterEvent')).toEqual(['sawNew', 'changed']);
    expect(run('afterAction')).toEqual(['changed', 'sawNew']);
  });

  it('waits on delays only while the owner timeline plays, at its rate', () => {
    let playing = false;
    let rate = 1;
    const clock = fakeClock();
    const full = {
      slides: [
        {
          id: 'a',
          triggers: [
            onClick('t', 'o', [
              { type: 'delay', durationSeconds: 2 },
              { type: 'unmapped', nativeKind: 'after' },
            ]),
          ],
        },
      ],
    } as CourseDocument;
    const events: any[] = [];
    const resolver = createResolver(BUILT_IN_PROFILES.generic!);
    const variables = createVariableStore(
      full,
      resolver,
      () => {},
      {
        currentSlideId: () => 'a',
        visitedSlideIds: () => [],
        now: () => 0,
        sessionStart: () => 0,
        sectionEnteredAt: () => 0,
        slideEnteredAt: () => 0,
      },
      () => 0,
    );
    const nav = createNavigator(full, resolver, () => {}, { capture: () => null, restore: () => false });
    nav.start();
    const d = createDispatcher({
      doc: full,
      resolver,
      emit: (e) => events.push(e),
      variables,
      navigator: () => nav,
      clock,
      playback: { now: clock.now, rate: () => rate, playing: () => playing },
    });
    d.fire({ type: 'click', objectId: 'o' });
    clock.advance(5000);
    expect(events.some((e) => e.detail?.nativeKind === 'after')).toBe(false);
    playing = true;
    rate = 2;
    d.syncDelays();
    clock.advance(900);
    expect(events.some((e) => e.detail?.nativeKind === 'after')).toBe(false);
    clock.advance(150);
    expect(events.some((e) => e.detail?.nativeKind === 'after')).toBe(true);
  });

  it('refuses bad delay durations, unsafe addresses and unknown action kinds', () => {
    const { events, dispatcher } = world({
      slides: [
        {
          id: 'a',
          triggers: [
            onClick('t', 'o', [
              { type: 'delay', durationSeconds: -1 },
              { type: 'openUrl', url: 'javascript:alert(1)' },
              { type: 'openUrl', url: ' https://ok.example ', target: 'newWindow' },
              { type: 'teleport' },
              { type: 'executeJavaScript', code: 'alert(1)' },
            ]),
          ],
        },
      ],
    });
    dispatcher.fire({ type: 'click', objectId: 'o' });
    const skips = events.filter((e) => e.type === 'actionSkipped').map((e) => [e.action, e.reason, e.detail?.problem]);
    expect(skips).toEqual([
      ['delay', 'invalid', 'invalidDuration'],
      ['openUrl', 'invalid', 'unsafeUrl'],
      ['teleport', 'unsupported', undefined],
      ['executeJavaScript', 'executeJavaScript', undefined],
    ]);
    expect(events.find((e) => e.type === 'openUrlRequested')).toMatchObject({
      url: 'https://ok.example',
      newWindow: true,
    });
  });

  it('submits the slide question on an unanswered player submit', () => {
    const submitted: unknown[] = [];
    const { dispatcher } = world({ slides: [{ id: 'a', kind: 'question', questionId: 'q1' }] }, undefined, {
      questions: { submit: (qid: any) => submitted.push(qid) },
    });
    dispatcher.playerSubmit();
    expect(submitted).toEqual(['q1']);
  });
});

describe('setVariable', () => {
  it.each([
    [{ type: 'text' }, 'toggle', undefined, 'toggleNeedsBoolean'],
    [{ type: 'boolean', defaultValue: undefined }, 'toggle', undefined, 'uninitializedVariable'],
    [{ type: 'text', defaultValue: 'a' }, 'multiply', 2, 'arithmeticNeedsNumber'],
    [{ type: 'number', defaultValue: 3 }, 'divide', 0, 'divideByZero'],
    [{ type: 'number', defaultValue: 3 }, 'modulo', 0, 'moduloByZero'],
    [{ type: 'number', defaultValue: 3 }, 'add', 'lots', 'operandNotANumber'],
    [{ type: 'number', defaultValue: 3, kind: 'system' }, 'assign', 1, 'readOnly'],
  ])('refuses %j %s %j with %s', (def, operator, value, problem) => {
    const { events, dispatcher } = world({
      variables: [{ id: 'v', name: 'v', kind: 'user', defaultValue: '', ...def } as any],
      slides: [
        {
          id: 'a',
          triggers: [
            onClick('t', 'o', [
              {
                type: 'setVariable',
                variableId: 'v',
                operator,
                value: value === undefined ? undefined : { literal: value },
              },
            ]),
          ],
        },
      ],
    });
    dispatcher.fire({ type: 'click', objectId: 'o' });
    expect(events.find((e) => e.type === 'actionSkipped').detail.problem).toBe(problem);
  });

  it.each([
    ['number', -7, 'modulo', 3, -1],
    ['number', 2, 'add', true, 3],
    ['text', 'ab', 'add', 5, 'ab5'],
    ['boolean', true, 'toggle', undefined, false],
    ['number', 1, 'assign', ' 12 ', 12],
  ])('%s %j %s %j gives %j', (type, start, operator, operand, expected) => {
    const { variables, dispatcher, events } = world({
      variables: [{ id: 'v', name: 'v', type, kind: 'user', defaultValue: start } as any],
      slides: [
        {
          id: 'a',
          triggers: [
            onClick('t', 'o', [
              {
                type: 'setVariable',
                variableId: 'v',
                operator,
                value: operand === undefined ? undefined : { literal: operand },
              },
            ]),
          ],
        },
      ],
    });
    dispatcher.fire({ type: 'click', objectId: 'o' });
    expect(variables.get('v')).toBe(expected);
    expect(events.find((e) => e.action === 'setVariable' && e.type === 'actionExecuted').detail).toMatchObject({
      changed: true,
      value: expected,
      previous: start,
    });
  });
});

describe('conditions and matching', () => {
  const ctx = {
    resolver: createResolver(BUILT_IN_PROFILES.generic!),
    getVariable: (id: string) => (({ n: 5, t: 'Hello', b: true }) as Record<string, unknown>)[id],
    hasVariable: (id: string) => ['n', 't', 'b', 'u'].includes(id),
  };
  const lit = (v: unknown) => ({ literal: v });
  it.each([
    [{ left: lit(5), operator: 'eq', right: lit('5') }, true],
    [{ left: lit('10'), operator: 'gt', right: lit('9') }, false],
    [{ left: lit(10), operator: 'gt', right: lit(9) }, true],
    [{ left: { variableId: 't' }, operator: 'contains', right: lit('ELL') }, true],
    [{ left: { variableId: 't' }, operator: 'contains', right: lit('ELL'), caseSensitive: true }, false],
    [{ left: lit(12), operator: 'contains', right: lit(2) }, false],
    [{ left: { variableId: 'b' }, operator: 'gt', right: lit(false) }, true],
    [{ left: { variableId: 'u' }, operator: 'isEmpty' }, true],
    [{ left: { variableId: 'missing' }, operator: 'isEmpty' }, true],
    [{ left: lit(''), operator: 'isNotEmpty' }, false],
    [{ left: { variableId: 'missing' }, operator: 'neq', right: lit(1) }, false],
    [{ left: lit(true), operator: 'eq', right: lit('true') }, true],
  ])('%j is %s', (cmp, expected) => {
    expect(evaluateComparison(cmp, ctx)).toBe(expected);
  });

  it('combines with all, any and not', () => {
    const t = { left: lit(1), operator: 'eq', right: lit(1) };
    const f = { left: lit(1), operator: 'eq', right: lit(2) };
    expect(evaluateCondition({ all: [t, { any: [f, t] }, { not: f }] }, ctx)).toBe(true);
    expect(evaluateCondition({ all: [] }, ctx)).toBe(true);
    expect(evaluateCondition({ any: [] }, ctx)).toBe(false);
  });

  it('matches keys by case rule and exact modifier sets', () => {
    const r = createResolver(BUILT_IN_PROFILES.generic!);
    const key = (event: any, input: any) =>
      eventMatches({ type: 'keyPress', ...event }, { type: 'keyPress', ...input }, null, r);
    expect(key({ key: 'a' }, { key: 'a', modifiers: [] })).toBe(true);
    expect(key({ key: 'a' }, { key: 'A', modifiers: [] })).toBe(false);
    expect(key({ key: 'a', keyCaseSensitive: false }, { key: 'A', modifiers: [] })).toBe(true);
    expect(key({ key: 'a' }, { key: 'a', modifiers: ['ctrl'] })).toBe(false);
    expect(key({ key: 'a', modifiers: ['ctrl', 'ctrl'] }, { key: 'a', modifiers: ['ctrl'] })).toBe(true);
    expect(key({ key: 'a', objectId: 'x' }, { key: 'a', objectId: 'y', modifiers: [] })).toBe(false);
    expect(key({ key: 'a' }, { key: 'a', editing: true, objectId: 'field', modifiers: [] })).toBe(false);
    expect(
      eventMatches({ type: 'dropOn', objectId: 'd' }, { type: 'dropOn', objectId: 'd', targetObjectId: 'z' }, null, r),
    ).toBe(true);
    expect(eventMatches({ type: 'timelineEnd' }, { type: 'timelineEnd', ownerId: 'layer' }, null, r)).toBe(false);
  });

  it('lists trigger owners and inspects player-next triggers', () => {
    const owners = triggerOwners({
      id: 's',
      triggers: [],
      layers: [
        {
          id: 'L',
          triggers: [],
          objects: [
            {
              id: 'w',
              type: 'widget',
              widget: { family: 'tabs', tabs: [{ id: 'tab', content: { id: 'P', triggers: [] } }] },
            },
          ],
        },
      ],
    });
    expect(owners.map((o) => [o.layerId, o.ownerId])).toEqual([
      [null, null],
      ['L', 'L'],
      ['L', 'P'],
    ]);
    expect(playerNextCanAct([{ type: 'nextSlide' }, { type: 'if', then: [{ type: 'nextSlide' }] }])).toBe(false);
    expect(playerNextCanAct([{ type: 'if', then: [], else: [{ type: 'showLayer' }] }])).toBe(true);
    expect(playerNextCanAct('nonsense')).toBe(true);
  });
});
