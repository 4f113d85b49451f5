import { describe, expect, it } from 'vitest';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import { createStateController } from '../src/engine/states';
import { createCrossSlideController, createScriptOverrideStore } from '../src/engine/cross-slide';
import type { CourseDocument, SlideDoc } from '../src/doc';

const button = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  type: 'button',
  bounds: { x: 0, y: 0, width: 10, height: 10 },
  states: [
    { name: 'Normal', builtIn: 'normal' },
    { name: 'Hover', builtIn: 'hover' },
    { name: 'Down', builtIn: 'down' },
    { name: 'Visited', builtIn: 'visited' },
    { name: 'Selected', builtIn: 'selected' },
    { name: 'Focus', builtIn: 'focus' },
    { name: 'Disabled', builtIn: 'disabled' },
  ],
  ...extra,
});

function controller(
  slide: SlideDoc,
  opts: { profile?: string; compiled?: boolean; sets?: Record<string, string> } = {},
) {
  const events: any[] = [];
  const inputs: any[] = [];
  let current: string | null = slide.id;
  const c = createStateController({
    resolver: createResolver(BUILT_IN_PROFILES[opts.profile ?? 'generic']!),
    emit: (e) => events.push(e),
    enqueue: (i) => inputs.push(i),
    compiled: opts.compiled,
    buttonSetOf: (o) => opts.sets?.[o.id] ?? null,
    currentSlideId: () => current,
  });
  c.enter(slide, null, []);
  return { c, events, inputs, leave: () => (current = null) };
}

describe('state controller gestures', () => {
  const cases: Array<{ name: string; gestures: string[]; state: string; captured: string }> = [
    { name: 'hover, press, leave', gestures: ['enter', 'press', 'leave'], state: 'Normal', captured: 'Normal' },
    { name: 'held down after hover', gestures: ['enter', 'press'], state: 'Down', captured: 'Normal' },
    { name: 'hover only', gestures: ['enter'], state: 'Hover', captured: 'Normal' },
    {
      name: 'press and release under the pointer',
      gestures: ['enter', 'press', 'release'],
      state: 'Hover',
      captured: 'Normal',
    },
    {
      name: 'activate after hover',
      gestures: ['enter', 'press', 'release', 'activate'],
      state: 'Visited',
      captured: 'Visited',
    },
    {
      name: 'visited then hovered stays visited',
      gestures: ['activate', 'enter'],
      state: 'Visited',
      captured: 'Visited',
    },
    { name: 'focus from visited', gestures: ['activate', 'focus'], state: 'Focus', captured: 'Visited' },
    { name: 'focus then blur', gestures: ['focus', 'blur'], state: 'Normal', captured: 'Normal' },
    { name: 'blur without focus', gestures: ['blur'], state: 'Normal', captured: 'Normal' },
  ];
  for (const t of cases) {
    it(t.name, () => {
      const { c } = controller({ id: 's1', objects: [button('b')] });
      for (const g of t.gestures) c.gesture('b', g);
      expect(c.name('b')).toBe(t.state);
      expect(c.capture().b).toBe(t.captured);
    });
  }

  it('commits emit stateChanged and queue the input; entering emits nothing', () => {
    const { c, events, inputs } = controller({ id: 's1', objects: [button('b')] });
    expect(events).toEqual([]);
    c.gesture('b', 'enter');
    expect(events).toEqual([
      { type: 'stateChanged', slideId: 's1', objectId: 'b', previous: 'Normal', state: 'Hover' },
    ]);
    expect(inputs).toEqual([{ type: 'stateChanged', objectId: 'b', state: 'Hover' }]);
  });

  it('initial state: initialState, then isDefault, then the normal role; visited marking from a visited start', () => {
    const { c } = controller({
      id: 's1',
      objects: [
        button('a', { initialState: 'Selected' }),
        { id: 'b', type: 'shape', states: [{ name: 'X' }, { name: 'Y', isDefault: true }] },
        { id: 'c', type: 'shape', states: [{ name: 'X' }] },
      ],
    });
    expect([c.name('a'), c.name('b'), c.name('c')]).toEqual(['Selected', 'Y', null]);
    c.selected('a', false);
    expect(c.name('a')).toBe('Visited');
  });
});

describe('setState and cycleState', () => {
  const three = { id: 'o', type: 'shape', states: [{ name: 'A' }, { name: 'B' }, { name: 'C' }] };
  const cases: Array<[string, string, string | undefined, string, string?]> = [
    // start, direction, wrap, expected, profile
    ['C', 'next', 'clamp', 'C'],
    ['C', 'next', 'wrap', 'A'],
    ['A', 'previous', 'wrap', 'C'],
    ['A', 'previous', 'clamp', 'A'],
    ['B', 'next', 'unknown', 'C'],
    ['C', 'next', 'unknown', 'C'],
  ];
  for (const [start, dir, wrap, expected] of cases) {
    it(`${dir} from ${start} with ${wrap}`, () => {
      const { c, events } = controller({ id: 's1', objects: [{ ...three, initialState: start }] });
      c.cycle('o', dir as any, wrap, 's1', 't1');
      expect(c.name('o')).toBe(expected);
      const policy = wrap === 'unknown' ? 'clamp' : wrap;
      expect(events.at(-1)).toMatchObject({
        type: 'actionExecuted',
        action: 'cycleState',
        detail: { objectId: 'o', state: expected, wrap: policy },
      });
    });
  }

  it('from no current state next takes the first and previous the last', () => {
    const { c } = controller({ id: 's1', objects: [three] });
    c.cycle('o', 'next', 'clamp', 's1', null);
    expect(c.name('o')).toBe('A');
    const other = controller({ id: 's1', objects: [three] });
    other.c.cycle('o', 'previous', 'clamp', 's1', null);
    expect(other.c.name('o')).toBe('C');
  });

  it('refuses unknown objects, states, other slides and single-state cycles', () => {
    const { c, events } = controller({
      id: 's1',
      objects: [three, { id: 'one', type: 'shape', states: [{ name: 'A' }] }],
    });
    c.set('o', 'Z', 's1', 't');
    c.set('nope', 'A', 's1', 't');
    c.set('o', 'A', 's2', 't');
    c.cycle('one', 'next', 'wrap', 's1', 't');
    expect(events.map((e) => [e.action, e.reason, e.detail.problem])).toEqual([
      ['setState', 'invalid', 'unknownObjectStateOrScope'],
      ['setState', 'invalid', 'unknownObjectStateOrScope'],
      ['setState', 'invalid', 'unknownObjectStateOrScope'],
      ['cycleState', 'invalid', 'unknownObjectStateOrScope'],
    ]);
    expect(c.name('o')).toBeNull();
  });

  it('setState drops return records: a hovered button set to Selected stays there on leave', () => {
    const { c } = controller({ id: 's1', objects: [button('b')] });
    c.gesture('b', 'enter');
    c.set('b', 'Selected', 's1', null);
    c.gesture('b', 'leave');
    expect(c.name('b')).toBe('Selected');
    c.selected('b', false);
    expect(c.name('b')).toBe('Visited');
  });
});

describe('selection and blocking', () => {
  it('selection marks visited and falls back to normal without a visit', () => {
    const plain = {
      id: 'p',
      type: 'shape',
      states: [
        { name: 'N', builtIn: 'normal' },
        { name: 'S', builtIn: 'selected' },
      ],
    };
    const { c } = controller({ id: 's1', objects: [plain] });
    c.selected('p', true);
    expect(c.name('p')).toBe('S');
    c.selected('p', false);
    expect(c.name('p')).toBe('N');
  });

  const blockTable: Array<{ input: string; parentState: string; problem: string | null }> = [
    { input: 'click', parentState: 'Disabled', problem: 'objectStateBlocksInteraction' },
    { input: 'mouseEnter', parentState: 'Disabled', problem: 'objectStateBlocksInteraction' },
    { input: 'lostFocus', parentState: 'Disabled', problem: null },
    { input: 'mediaEnded', parentState: 'Disabled', problem: null },
    { input: 'click', parentState: 'Normal', problem: null },
  ];
  for (const t of blockTable) {
    it(`a child of a group in ${t.parentState} and input ${t.input}`, () => {
      const group = { ...button('g'), type: 'group', initialState: t.parentState, children: [button('child')] };
      const { c, events } = controller({ id: 's1', objects: [group] });
      expect(c.allow({ type: t.input, objectId: 'child' })).toBe(t.problem === null);
      if (t.problem)
        expect(events.at(-1)).toMatchObject({
          action: `event.${t.input}`,
          reason: 'disabled',
          detail: { objectId: 'child', blockingObjectId: 'g', problem: t.problem },
        });
    });
  }

  it('state objects need their parent state: lostFocus and mediaEnded are refused too', () => {
    const host = {
      id: 'h',
      type: 'shape',
      states: [
        { name: 'A', builtIn: 'normal' },
        { name: 'B', objects: [{ id: 'inner', type: 'video' }] },
      ],
    };
    const { c, events } = controller({ id: 's1', objects: [host] });
    for (const type of ['click', 'lostFocus', 'mediaEnded']) expect(c.allow({ type, objectId: 'inner' })).toBe(false);
    expect(events.every((e) => e.detail.problem === 'inactiveStateVisual' && e.detail.blockingObjectId === 'h')).toBe(
      true,
    );
    c.set('h', 'B', 's1', null);
    expect(c.allow({ type: 'click', objectId: 'inner' })).toBe(true);
  });

  it('gestures do nothing on a disabled object', () => {
    const { c } = controller({ id: 's1', objects: [button('b', { initialState: 'Disabled' })] });
    c.gesture('b', 'enter');
    c.gesture('b', 'activate');
    expect(c.name('b')).toBe('Disabled');
  });
});

describe('groups sharing built-in states', () => {
  const group = () => ({ id: 'g', type: 'group', children: [button('m1'), button('m2')] });
  it('under the storyline profile a pointer on the group drives all members; a member ignores its own', () => {
    const { c } = controller({ id: 's1', objects: [group()] }, { profile: 'storyline' });
    expect(c.drives('g')).toBe(true);
    c.gesture('m1', 'enter');
    expect([c.name('m1'), c.name('m2')]).toEqual(['Normal', 'Normal']);
    c.gesture('g', 'enter');
    expect([c.name('m1'), c.name('m2')]).toEqual(['Hover', 'Hover']);
    c.gesture('m2', 'focus');
    expect(c.name('m2')).toBe('Hover');
  });

  it('the generic profile and compiled states share nothing', () => {
    expect(controller({ id: 's1', objects: [group()] }).c.drives('g')).toBe(false);
    expect(controller({ id: 's1', objects: [group()] }, { profile: 'storyline', compiled: true }).c.drives('g')).toBe(
      false,
    );
  });

  it('activation toggles selectable members, and a button set turns the rest of the set off', () => {
    const slide = { id: 's1', objects: [group(), button('out')] };
    const { c } = controller(slide, { profile: 'storyline' });
    c.gesture('g', 'activate');
    expect([c.name('m1'), c.name('m2')]).toEqual(['Selected', 'Selected']);
    c.gesture('g', 'activate');
    expect([c.name('m1'), c.name('m2')]).toEqual(['Visited', 'Visited']);
    const set = controller(slide, { profile: 'storyline', sets: { m1: 'btnset:a', out: 'btnset:a' } });
    set.c.selected('out', true);
    set.c.gesture('g', 'activate');
    expect([set.c.name('m1'), set.c.name('out')]).toEqual(['Selected', 'Visited']);
  });
});

describe('cross-slide records', () => {
  const doc: CourseDocument = {
    slides: [
      { id: 's1', objects: [] },
      {
        id: 's2',
        objects: [{ id: 'x', type: 'shape', states: [{ name: 'A' }, { name: 'B' }] }],
        layers: [
          { id: 'L1', objects: [] },
          { id: 'L2', objects: [], initiallyVisible: true },
        ],
      },
    ],
    master: { objects: [{ id: 'logo', type: 'shape', states: [{ name: 'Off', builtIn: 'normal' }, { name: 'On' }] }] },
  };
  const make = (profile = 'generic') => {
    const events: any[] = [];
    const live = new Map<string, string>();
    const x = createCrossSlideController({
      doc,
      resolver: createResolver(BUILT_IN_PROFILES[profile]!),
      emit: (e) => events.push(e),
      currentSlideId: () => 's1',
      liveState: (id) => live.get(id),
      renderedShared: () => false,
      runLive: () => undefined,
    });
    return { x, events };
  };
  const ctx = { triggerId: 't', slideId: 's1' };

  it('setState on another slide survives any number of revisits, also a reset one', () => {
    const { x } = make();
    x.execute({ type: 'setState', stateName: 'B' }, 's2', 'x', ctx);
    const s2 = doc.slides[1]!;
    expect(x.mergeStates(s2, null)).toEqual({ x: 'B' });
    // A "reset" revisit starts from no saved state; the record still wins.
    x.captureShared(s2, { x: 'A' }, {});
    expect(x.mergeStates(s2, {})).toEqual({ x: 'A' });
    expect(x.objectState('x', 's2')).toBe('A');
  });

  it('showLayer on another slide opens it there; hideOtherLayers under storyline clears the rest', () => {
    const generic = make();
    generic.x.execute({ type: 'showLayer', layerId: 'L1' }, 's2', undefined, ctx);
    expect(generic.x.mergeLayers(doc.slides[1]!, null)?.sort()).toEqual(['L1', 'L2']);
    const story = make('storyline');
    story.x.execute({ type: 'showLayer', layerId: 'L1' }, 's2', undefined, ctx);
    expect(story.x.mergeLayers(doc.slides[1]!, null)).toEqual(['L1']);
  });

  it('bad targets are refused with their problem words', () => {
    const { x, events } = make();
    x.execute({ type: 'setState', stateName: 'A' }, 'nope', 'x', ctx);
    x.execute({ type: 'showLayer', layerId: 'L9' }, 's2', undefined, ctx);
    x.execute({ type: 'playMedia' }, 's2', 'x', ctx);
    x.execute({ type: 'setState', stateName: 'A' }, 's2', 'ghost', ctx);
    x.execute({ type: 'setState', stateName: 'Nope' }, 'master', 'logo', ctx);
    x.execute({ type: 'playMedia' }, 'master', 'logo', ctx);
    expect(events.map((e) => e.detail.problem)).toEqual([
      'unknownSlide',
      'unknownLayerOrSlide',
      'inactiveSlideTarget',
      'unknownObjectOrScope',
      'unknownObjectStateOrScope',
      'inactiveSlideTarget',
    ]);
  });

  it('master objects keep a shared state for every slide, and shared flags for visibility', () => {
    const { x } = make();
    expect(x.objectState('logo', 'master')).toBe('Off');
    x.execute({ type: 'cycleState', direction: 'next', wrap: 'wrap' }, 'master', 'logo', ctx);
    x.execute({ type: 'hideObject' }, 'master', 'logo', ctx);
    expect(x.objectState('logo')).toBe('On');
    const s2 = doc.slides[1]!;
    expect(x.mergeStates(s2, null)).toEqual({ logo: 'On' });
    expect(x.mergeVisibility(s2, null).logo).toMatchObject({ hiddenByAction: true, enabledByAction: true });
    expect(x.mergeStates({ id: 's3', background: { hidden: true } }, null)).toEqual({});
  });
});

describe('script overrides', () => {
  it('merges patches, counts revisions and drops everything on slide entry', () => {
    const store = createScriptOverrideStore();
    const seen: number[] = [];
    store.subscribe('o', () => seen.push(store.revision('o')));
    store.set('o', { x: 1 });
    store.set('o', { width: 5 });
    expect(store.get('o')).toEqual({ x: 1, width: 5 });
    store.enter('s2');
    expect(store.get('o')).toBeUndefined();
    expect(seen).toEqual([1, 2, 3]);
    expect(store.slideId).toBe('s2');
  });
});
