// The simulation against the real player: where the simulation is sure of a run, the player's
// dispatcher, fed the same event and starting values, fires the same triggers and ends the same.
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { createDispatcher } from '../../../runtime/src/engine/dispatcher';
import { createNavigator } from '../../../runtime/src/engine/navigator';
import { createVariableStore } from '../../../runtime/src/engine/variables';
import { createResolver } from '../../../runtime/src/profiles/profiles';
import type { CourseDocument } from '../../../runtime/src/doc';
import { fakeClock, profileWith } from '../../../runtime/test/helpers';
import { simulateTriggers } from '../../src/triggers/what-if';

type Mode = 'afterAction' | 'afterEvent';

const VARIABLES = [
  { id: 'n1', type: 'number' },
  { id: 'n2', type: 'number' },
  { id: 'b1', type: 'boolean' },
  { id: 't1', type: 'text' },
] as const;
const LITERALS = { number: [0, 1, 2, 3, -1], boolean: [true, false], text: ['', 'a', 'B', '2'] } as const;

const variableArb = fc.constantFrom(...VARIABLES);
const literalOf = (type: keyof typeof LITERALS) => fc.constantFrom<unknown>(...LITERALS[type]);

const comparisonArb = fc
  .tuple(variableArb, fc.constantFrom('eq', 'neq', 'gt', 'lt', 'gte', 'lte', 'contains'), fc.boolean(), variableArb)
  .chain(([left, operator, withVariable, other]) =>
    (withVariable ? fc.constant({ variableId: other.id }) : literalOf(left.type).map((literal) => ({ literal }))).map(
      (right) => ({ left: { variableId: left.id }, operator, right }),
    ),
  );
const conditionArb: fc.Arbitrary<object> = fc.oneof(
  { weight: 4, arbitrary: comparisonArb },
  { weight: 1, arbitrary: fc.array(comparisonArb, { minLength: 1, maxLength: 2 }).map((all) => ({ all })) },
  { weight: 1, arbitrary: fc.array(comparisonArb, { minLength: 1, maxLength: 2 }).map((any) => ({ any })) },
  { weight: 1, arbitrary: comparisonArb.map((not) => ({ not })) },
);

const setArb = variableArb.chain((v) => {
  const options: fc.Arbitrary<object>[] = [
    literalOf(v.type).map((literal) => ({
      type: 'setVariable',
      variableId: v.id,
      operator: 'assign',
      value: { literal },
    })),
    variableArb.map((o) => ({
      type: 'setVariable',
      variableId: v.id,
      operator: 'assign',
      value: { variableId: o.id },
    })),
  ];
  if (v.type === 'number')
    options.push(
      fc
        .tuple(fc.constantFrom('add', 'subtract', 'multiply'), fc.integer({ min: -2, max: 3 }))
        .map(([operator, literal]) => ({ type: 'setVariable', variableId: v.id, operator, value: { literal } })),
    );
  if (v.type === 'boolean') options.push(fc.constant({ type: 'setVariable', variableId: v.id, operator: 'toggle' }));
  return fc.oneof(...options);
});

const actionArb: fc.Arbitrary<object> = fc.letrec<{ action: object }>((tie) => ({
  action: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    { weight: 6, arbitrary: setArb },
    {
      weight: 2,
      arbitrary: fc
        .tuple(
          conditionArb,
          fc.array(tie('action'), { minLength: 1, maxLength: 2 }),
          fc.option(fc.array(tie('action'), { minLength: 1, maxLength: 2 }), { nil: undefined }),
        )
        .map(([condition, then, otherwise]) => ({
          type: 'if',
          condition,
          then,
          ...(otherwise ? { else: otherwise } : {}),
        })),
    },
    { weight: 1, arbitrary: fc.constantFrom({ type: 'nextSlide' }, { type: 'goToSlide', slideId: 's2' }) },
    { weight: 1, arbitrary: fc.constant({ type: 'hideLayer' }) },
    { weight: 1, arbitrary: fc.constant({ type: 'runActionGroup', actionGroupId: 'g' }) },
  ),
})).action;

const actionsArb = fc.array(actionArb, { minLength: 1, maxLength: 3 });

const courseArb = fc
  .record({
    base: fc.array(actionsArb, { minLength: 1, maxLength: 4 }),
    layer: fc.array(actionsArb, { maxLength: 2 }),
    watchers: fc.array(fc.tuple(variableArb, actionsArb, fc.boolean()), { maxLength: 2 }),
    group: actionsArb,
    starts: fc.tuple(
      fc.integer({ min: -1, max: 3 }),
      fc.integer({ min: -1, max: 3 }),
      fc.boolean(),
      fc.constantFrom('', 'a', 'B'),
    ),
    mode: fc.constantFrom<Mode>('afterAction', 'afterEvent'),
  })
  .map(({ base, layer, watchers, group, starts, mode }) => {
    const click = (id: string, actions: object[]) => ({ id, event: { type: 'click', objectId: 'btn' }, actions });
    const watch = (id: string, variableId: string, actions: object[]) => ({
      id,
      event: { type: 'variableChanged', variableId },
      actions,
    });
    const onLayer = watchers.filter(([, , l]) => l).map(([v, a], i) => watch(`wl${i}`, v.id, a));
    const course = {
      id: 'c',
      variables: VARIABLES.map((v, i) => ({
        id: v.id,
        name: v.id,
        type: v.type,
        kind: 'user',
        defaultValue: starts[i],
      })),
      actionGroups: [{ id: 'g', actions: group }],
      slides: [
        {
          id: 's1',
          objects: [{ id: 'btn', type: 'button' }],
          triggers: [
            ...base.map((a, i) => click(`b${i}`, a)),
            ...watchers.filter(([, , l]) => !l).map(([v, a], i) => watch(`wb${i}`, v.id, a)),
          ],
          layers: [{ id: 'L', objects: [], triggers: [...layer.map((a, i) => click(`l${i}`, a)), ...onLayer] }],
        },
        { id: 's2', objects: [] },
      ],
    };
    return { course, mode };
  });

/** Fires one click in the player's dispatcher with layer L open; returns the fired triggers and end values. */
function play(course: any, mode: Mode) {
  const doc = course as CourseDocument;
  const resolver = createResolver(profileWith({ 'event.variableChanged.dispatch': mode }));
  const events: Array<{ type: string; triggerId?: string }> = [];
  const emit = (e: any) => events.push(e);
  let nav: ReturnType<typeof createNavigator> | null = null;
  const variables = createVariableStore(
    doc,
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
  nav = createNavigator(doc, resolver, emit, { capture: () => null, restore: () => false });
  const open = new Set<string>(['L']);
  const dispatcher = createDispatcher({
    doc,
    resolver,
    emit,
    variables,
    navigator: () => nav,
    clock: fakeClock(),
    isOwnerActive: (_slide, owner) => owner !== null && open.has(owner),
    layers: {
      action(a: any, _slide: string, _trigger: string | null, ownerLayer: string | null) {
        const id = a.layerId ?? ownerLayer;
        if (typeof id !== 'string') return;
        if (a.type === 'hideLayer') open.delete(id);
        else open.add(id);
      },
    },
  });
  nav.start();
  events.length = 0;
  dispatcher.fire({ type: 'click', objectId: 'btn' });
  const end: Record<string, unknown> = {};
  for (const v of VARIABLES) end[v.id] = variables.get(v.id);
  return { fired: events.filter((e) => e.type === 'triggerFired').map((e) => e.triggerId), end };
}

describe('the simulation and the player', () => {
  it('agree on every run the simulation is sure of', () => {
    let compared = 0;
    let total = 0;
    fc.assert(
      fc.property(courseArb, ({ course, mode }) => {
        total += 1;
        const simulated = simulateTriggers(course, {
          slideId: 's1',
          input: { type: 'click', objectId: 'btn' },
          activeOwners: ['L'],
          dispatch: mode,
        });
        if (simulated.uncertain) return;
        compared += 1;
        const played = play(course, mode);
        expect(simulated.fired).toEqual(played.fired);
        expect(simulated.end).toEqual(played.end);
      }),
      { numRuns: 400, seed: 5201 },
    );
    // Most generated slides are plain enough to be sure of.
    expect(compared).toBeGreaterThan(total / 3);
  }, 60_000);
});
