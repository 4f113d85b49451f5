import { describe, expect, it } from 'vitest';
import {
  createPlayer,
  EVENT_LOG_SIZE,
  QUESTION_CONTROLS_UNAVAILABLE,
  SEED_ERROR,
  type PlayerEvent,
} from '../src/session';
import type { CommonCourse } from '@dunmarrow/zoz';
import type { CourseDocument } from '../src/doc';
import { fakeClock } from './helpers';

// Tests build partial documents on purpose; the player must cope with what validation lets through.
const asCourse = (d: unknown) => d as CommonCourse;

const course = (extra: Partial<CourseDocument> = {}): CourseDocument => ({
  id: 'c1',
  language: 'fr',
  textDirection: 'ltr',
  canvas: { width: 400, height: 300 },
  slides: [
    {
      id: 'a',
      title: 'First',
      objects: [{ id: 'btn', type: 'button', bounds: { x: 0, y: 0, width: 50, height: 20 }, text: { plain: 'Go' } }],
    },
    { id: 'b', title: 'Second', objects: [] },
  ],
  ...extra,
});

const mountPlayer = (doc: CourseDocument, opts: Record<string, unknown> = {}) => {
  const host = document.createElement('div');
  document.body.append(host);
  const player = createPlayer({ document: asCourse(doc), clock: fakeClock(), ...opts });
  player.mount(host);
  return { player, host };
};

describe('player session', () => {
  it('refuses documents without slides or fixed slides without a canvas', () => {
    expect(() => createPlayer({ document: asCourse({ slides: [] }) })).toThrow(
      'createPlayer: options.document must be a ZOZ document with at least one slide',
    );
    expect(() => createPlayer({ document: asCourse({ slides: [{ id: 's' }] }) })).toThrow(
      'renderSlideStage: slide "s" has no canvas size',
    );
  });

  it.each([
    ['a seed that is not a safe integer', { seed: 1.5 }, SEED_ERROR],
    ['a seed given as text', { seed: '7' }, SEED_ERROR],
    ['question controls', { questionControls: {} }, QUESTION_CONTROLS_UNAVAILABLE],
  ])('refuses %s instead of ignoring it', (_n, opts, message) => {
    expect(() => createPlayer({ document: asCourse(course()), ...(opts as object) })).toThrow(message);
  });

  it("draws a seeded session's random values the same every run, and apart from another seed", () => {
    const doc = course({
      variables: [{ id: 'r', name: 'r', kind: 'random', type: 'number', random: { min: 1, max: 1000000 } }],
    } as any);
    const value = (seed: number) => createPlayer({ document: asCourse(doc), seed }).getVariable('r');
    expect(value(7)).toBe(value(7));
    expect(value(7)).not.toBe(value(8));
    expect(createPlayer({ document: asCourse(doc), seed: 7, random: () => 0 }).getVariable('r')).toBe(1);
  });

  it('mounts once, disposes harmlessly twice and refuses mount afterwards', () => {
    const { player, host } = mountPlayer(course());
    const root = host.querySelector('.dm-player') as HTMLElement;
    expect(root.getAttribute('data-ccf-course')).toBe('c1');
    expect([root.lang, root.dir]).toEqual(['fr', 'ltr']);
    expect(root.querySelector('[data-ccf-slide-announcement]')!.textContent).toBe('First');
    expect(() => player.mount(host)).toThrow('createPlayer: mount was already called');
    player.dispose();
    player.dispose();
    expect(host.querySelector('.dm-player')).toBeNull();
    expect(() => player.mount(host)).toThrow('createPlayer: this player was disposed');
  });

  it('keeps delivering after a throwing handler and logs the failure without delivering it', () => {
    const seen: string[] = [];
    const errors: unknown[] = [];
    const player = createPlayer({
      document: asCourse(course()),
      clock: fakeClock(),
      onError: (e) => errors.push(e.channel),
    });
    player.on('slideEntered', () => {
      throw new Error('boom');
    });
    player.on('slideEntered', (e) => seen.push(e.slideId as string));
    const all: string[] = [];
    player.on('*', (e) => all.push(e.type));
    player.mount(document.createElement('div'));
    expect(seen).toEqual(['a']);
    const failed = player.events.filter((e) => e.type === 'hostListenerFailed');
    expect(failed).toHaveLength(1);
    expect(failed[0]).toMatchObject({ eventType: 'slideEntered', channel: 'event', error: 'boom' });
    expect(all).not.toContain('hostListenerFailed');
    expect(errors).toEqual(['event']);
  });

  it('keeps the last 2,048 events and counts the dropped ones', () => {
    const doc = course({
      variables: [{ id: 'n', name: 'n', type: 'number', kind: 'user', defaultValue: 0 }],
      slides: [
        {
          id: 'a',
          objects: [],
          triggers: [
            { id: 't', event: { type: 'keyPress', key: 'x' }, actions: [{ type: 'unmapped', nativeKind: 'k' }] },
          ],
        },
      ],
    });
    const { player } = mountPlayer(doc);
    while (player.events.at(-1)!.seq < EVENT_LOG_SIZE) player.fire({ type: 'keyPress', key: 'x', modifiers: [] });
    const events = player.events;
    expect(events).toHaveLength(EVENT_LOG_SIZE);
    const dropped = player.getState().droppedEventCount;
    expect(events[0]!.seq).toBe(dropped);
    expect(dropped).toBeGreaterThanOrEqual(1);
    expect(events.map((e) => e.seq)).toEqual([...events.map((e) => e.seq)].sort((a, b) => a - b));
  });

  it('reports each profile default once and exposes it in the state', () => {
    const { player } = mountPlayer(course({ source: { format: 'native' } }));
    const applied = player.events.filter((e) => e.type === 'profileApplied');
    const keys = applied.map((e) => e.key);
    expect(new Set(keys).size).toBe(keys.length);
    expect(applied.every((e) => e.profileId === 'native')).toBe(true);
    const state = player.getState();
    expect(state.profileId).toBe('native');
    expect(state.appliedDefaults.map((a) => a.key)).toEqual(keys);
    expect(Object.keys(state).slice(0, 3)).toEqual(['attemptTimers', 'questionResponses', 'questionSubmissions']);
  });

  it('cuts object trees deeper than 64 levels and says so', () => {
    let deep: any = { id: 'leaf', type: 'text', text: { plain: 'x' } };
    for (let i = 0; i < 70; i += 1)
      deep = { id: `g${i}`, type: 'group', bounds: { x: 0, y: 0, width: 1, height: 1 }, children: [deep] };
    const player = createPlayer({
      document: asCourse(course({ slides: [{ id: 'a', objects: [deep] }] })),
      clock: fakeClock(),
    });
    const skip = player.events.find((e) => e.type === 'actionSkipped' && e.action === 'mount') as PlayerEvent & {
      detail: any;
    };
    expect(skip.detail.problem).toBe('nestingLimit');
    expect(skip.slideId).toBe('a');
  });

  it("draws a fixed slide into its base, and its objects' states and triggers answer from the first frame on", () => {
    const doc = course();
    const slide = doc.slides[0]!;
    slide.objects = [
      {
        id: 'pic',
        type: 'shape',
        bounds: { x: 60, y: 0, width: 40, height: 40 },
        shape: { kind: 'rectangle', fill: { type: 'solid', color: '#112233' } },
        states: [
          { name: 'Plain', builtIn: 'normal' },
          { name: 'Over', builtIn: 'hover' },
        ],
      },
      ...slide.objects!,
    ];
    slide.triggers = [
      { id: 't', event: { type: 'click', objectId: 'btn' }, actions: [{ type: 'goToSlide', slideId: 'b' }] },
    ];
    const { player, host } = mountPlayer(doc);
    const stage = host.querySelector<HTMLElement>('.dm-stage')!;
    const base = stage.firstElementChild as HTMLElement;
    expect(base.hasAttribute('data-ccf-base')).toBe(true);
    expect([...base.children].map((c) => c.getAttribute('data-ccf-object') ?? c.className)).toEqual([
      'dm-slide-background',
      'pic',
      'btn',
    ]);
    const pic = base.querySelector<HTMLElement>('[data-ccf-object="pic"]')!;
    pic.dispatchEvent(new Event('pointerenter'));
    expect(pic.getAttribute('data-ccf-state')).toBe('Over');
    pic.dispatchEvent(new Event('pointerleave'));
    expect(pic.getAttribute('data-ccf-state')).toBe('Plain');
    base.querySelector<HTMLElement>('[data-ccf-object="btn"] button')!.click();
    expect(player.getState().currentSlideId).toBe('b');
  });

  it('moves with the arrow keys on the stage and stops at the ends', () => {
    const { player, host } = mountPlayer(course());
    const stage = host.querySelector('.dm-stage') as HTMLElement;
    stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(player.getState().currentSlideId).toBe('b');
    expect(stage.getAttribute('data-ccf-slide')).toBe('b');
    stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    const last = player.events.filter((e) => e.type === 'actionSkipped').at(-1)!;
    expect(last).toMatchObject({ action: 'nextSlide', reason: 'boundary' });
    stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(player.getState().currentSlideId).toBe('a');
    expect(player.getState().visitedSlideIds).toEqual(['a', 'b']);
  });

  it('announces a slide reached through a transition once, and keeps the focus on the slide region', () => {
    const clock = fakeClock();
    const doc = course();
    (doc.slides[1] as Record<string, unknown>).transition = { effect: 'fade', durationSeconds: 0.5 };
    const host = document.createElement('div');
    document.body.append(host);
    createPlayer({ document: asCourse(doc), clock }).mount(host);
    const stage = host.querySelector('.dm-stage') as HTMLElement;
    const region = host.querySelector('[data-ccf-slide-announcement]')!;
    const said: string[] = [];
    // Each text written into the region is one announcement; removing the old text is not.
    new MutationObserver((records) => {
      for (const r of records) if (r.addedNodes.length) said.push(region.textContent ?? '');
    }).observe(region, {
      childList: true,
      characterData: true,
      subtree: true,
    });
    stage.focus();
    stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    clock.advance(1000);
    return Promise.resolve().then(() => {
      expect(said).toEqual(['Second']);
      expect(document.activeElement).toBe(stage);
      expect(stage.tabIndex).toBe(0);
    });
  });

  it.each([
    ['plays the effect', false, true],
    ['goes straight to the slide when the learner asks for reduced motion', true, false],
  ])('a slide change with a transition %s', (_n, reduce, animated) => {
    const real = window.matchMedia;
    window.matchMedia = ((q: string) =>
      ({
        matches: reduce && q.includes('reduce'),
        media: q,
        addEventListener() {},
        removeEventListener() {},
      }) as never) as typeof window.matchMedia;
    try {
      const doc = course();
      (doc.slides[1] as Record<string, unknown>).transition = { effect: 'fade', durationSeconds: 0.5 };
      const host = document.createElement('div');
      document.body.append(host);
      createPlayer({ document: asCourse(doc), clock: fakeClock() }).mount(host);
      const stage = host.querySelector('.dm-stage') as HTMLElement;
      stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
      expect(stage.getAttribute('data-ccf-slide')).toBe('b');
      expect(stage.querySelector('[data-ccf-transition-layer]') !== null).toBe(animated);
    } finally {
      window.matchMedia = real;
    }
  });

  it('writes an authored chrome palette onto the root', () => {
    const { host } = mountPlayer(course({ theme: { colors: { accent1: '#0b6e4f' } } }));
    const root = host.querySelector('.dm-player') as HTMLElement;
    expect(root.getAttribute('data-ccf-chrome-palette')).toBe('authored');
    expect(root.style.getPropertyValue('--dm-chrome-accent')).toBe('#0b6e4f');
    const { host: plain } = mountPlayer(course());
    expect(plain.querySelector('.dm-player')!.hasAttribute('data-ccf-chrome-palette')).toBe(false);
  });
});

describe('resume through the session', () => {
  it('restores silently and then reports one resumeRestored', async () => {
    const { captureState, restoreState, serializeState } = await import('../src/resume');
    const doc = course({
      schemaVersion: '0.1.0',
      variables: [{ id: 'score', name: 'score', type: 'number', kind: 'user', defaultValue: 0 }],
      slides: [
        { id: 'a', objects: [] },
        { id: 'b', objects: [] },
        { id: 'c', objects: [] },
      ],
    });
    const first = mountPlayer(doc).player;
    first.navigate({ kind: 'slide', slideId: 'c' });
    first.fire({ type: 'keyPress', key: 'none', modifiers: [] });
    const state = captureState(first);
    expect(state.s).toBe('c');
    const data = serializeState(first);
    const second = mountPlayer(doc).player;
    const before = second.events.length;
    expect(restoreState(second, data)).toBe(true);
    const after = second.events.slice(before - second.getState().droppedEventCount);
    const types = after.map((e) => e.type);
    expect(types).not.toContain('slideEntered');
    expect(types).not.toContain('variableChanged');
    expect(types.filter((t) => t === 'resumeRestored')).toHaveLength(1);
    expect(after.find((e) => e.type === 'resumeRestored')).toMatchObject({ slideId: 'c', version: 1 });
    expect(second.getState().currentSlideId).toBe('c');
    expect(second.getState().visitedSlideIds).toEqual(['a', 'c']);
  });
});

describe('stage drops', () => {
  it('logs a drop that nothing on the stage configures, once per session', () => {
    const { player, host } = mountPlayer(course());
    const stage = host.querySelector('.dm-stage') as HTMLElement;
    stage.dispatchEvent(new Event('drop', { bubbles: true, cancelable: true }));
    stage.dispatchEvent(new Event('drop', { bubbles: true, cancelable: true }));
    expect(player.events.filter((e) => e.action === 'event.dropOn')).toEqual([
      expect.objectContaining({ type: 'actionSkipped', reason: 'loggedOnly', triggerId: null, slideId: 'a' }),
    ]);
  });
});

describe('slide timeline in the session', () => {
  it('shows timed objects in their window and advances an auto slide at its end', () => {
    const clock = fakeClock();
    const host = document.createElement('div');
    const player = createPlayer({
      clock,
      document: asCourse(
        course({
          slides: [
            {
              id: 'a',
              advance: 'auto',
              durationSeconds: 2,
              objects: [
                {
                  id: 'late',
                  type: 'text',
                  bounds: { x: 0, y: 0, width: 10, height: 10 },
                  text: { plain: 'x' },
                  timing: { startSeconds: 1, durationSeconds: 0.5 },
                },
              ],
              cuePoints: [{ id: 'cue', timeSeconds: 1.2 }],
              triggers: [
                {
                  id: 'onCue',
                  event: { type: 'cuePoint', cuePointId: 'cue' },
                  actions: [{ type: 'unmapped', nativeKind: 'cue' }],
                },
              ],
            },
            { id: 'b', objects: [] },
          ],
        }),
      ),
    });
    player.mount(host);
    const frame = () => host.querySelector('[data-ccf-object="late"]') as HTMLElement;
    expect(frame().hidden).toBe(true);
    clock.advance(1100);
    expect(frame().hidden).toBe(false);
    clock.advance(200);
    expect(player.events.some((e) => e.type === 'cuePointReached' && e.cuePointId === 'cue')).toBe(true);
    expect(player.events.some((e) => e.type === 'triggerFired' && e.triggerId === 'onCue')).toBe(true);
    clock.advance(300);
    expect(frame().hidden).toBe(true);
    expect(player.getState().currentSlideId).toBe('a');
    clock.advance(600);
    expect(player.getState().currentSlideId).toBe('b');
    const order = player.events
      .filter((e) => ['timelineEnded', 'slideLeft', 'slideEntered'].includes(e.type))
      .map((e) => `${e.type}:${e.slideId}`);
    expect(order).toEqual(['slideEntered:a', 'timelineEnded:a', 'slideLeft:a', 'slideEntered:b']);
  });
});

describe('page slides', () => {
  it('draws a page slide as a reading column and a later fixed slide without its styles', () => {
    const { player, host } = mountPlayer(
      course({
        slides: [
          { id: 'p', layout: 'blocks', blocks: [{ id: 'b1', type: 'text', text: { plain: 'Lesson text' } }] },
          { id: 'f', objects: [] },
        ],
      }),
    );
    const stage = host.querySelector('.dm-stage') as HTMLElement;
    expect([stage.style.padding, stage.style.maxWidth, stage.getAttribute('data-ccf-slide')]).toEqual([
      '16px',
      '400px',
      'p',
    ]);
    expect(stage.querySelector('[data-ccf-block="b1"]')?.textContent).toBe('Lesson text');
    player.navigate({ kind: 'next' });
    expect([stage.style.padding, stage.style.maxWidth, stage.style.width]).toEqual(['', '', '400px']);
  });
});
