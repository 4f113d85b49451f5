import { describe, expect, it } from 'vitest';
import { fakeClock } from './helpers';
import { createTimelineController, Timeline, timelineLength, timingWindow } from '../src/engine/timeline';
import { createVisibilityController } from '../src/engine/visibility';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';

const resolver = createResolver(BUILT_IN_PROFILES.generic!);

function controller(slide: any, extra: Record<string, unknown> = {}) {
  const clock = fakeClock();
  const events: any[] = [];
  const timings = new Map<string, boolean>();
  const fired: any[] = [];
  let advanced = 0;
  const ctl = createTimelineController({
    resolver,
    emit: (e: unknown) => events.push(e),
    clock,
    setTimings: (list: Array<[string, boolean]>) => list.forEach(([id, v]) => timings.set(id, v)),
    enqueue: () => {},
    fire: (i: unknown) => fired.push(i),
    advance: () => {
      advanced += 1;
    },
    isCurrent: () => true,
    ...extra,
  });
  ctl.enter(slide);
  return { ctl, clock, events, timings, fired, advanced: () => advanced };
}

describe('timelines', () => {
  it('refuses bad durations and never runs backwards', () => {
    expect(() => new Timeline(-1, () => 0)).toThrow('Timeline duration must be finite and nonnegative');
    expect(() => new Timeline(Infinity, () => 0)).toThrow(RangeError);
    let now = 0;
    const t = new Timeline(2, () => now);
    t.play();
    now = 500;
    t.tick();
    expect(t.currentTime).toBe(0.5);
    t.hold();
    now = 5000;
    t.play();
    now = 5500;
    t.tick();
    expect(t.currentTime).toBe(1);
    now = 9000;
    expect(t.tick()).toBe(true);
    expect([t.currentTime, t.finished, t.running]).toEqual([2, true, false]);
  });

  it('derives lengths from object windows with a minimum', () => {
    expect(timelineLength(undefined, [], resolver)).toBe(1);
    const w = [
      timingWindow({ id: 'o', type: 'text', timing: { startSeconds: 2, durationSeconds: 3 } }, null, resolver),
    ];
    expect(timelineLength(undefined, w, resolver)).toBe(5);
    expect(timelineLength(10, w, resolver)).toBe(10);
  });

  it('shows an object inside its window only, and keeps one ending at the slide end', () => {
    const { ctl, clock, timings } = controller({
      id: 's',
      durationSeconds: 10,
      objects: [
        { id: 'win', type: 'text', timing: { startSeconds: 2, durationSeconds: 3 } },
        { id: 'tail', type: 'text', timing: { startSeconds: 5, durationSeconds: 5 } },
      ],
    });
    ctl.startBase();
    const at = (ms: number) => {
      clock.advance(ms);
      ctl.tick();
    };
    expect(timings.get('win')).toBe(false);
    at(2000);
    expect(timings.get('win')).toBe(true);
    at(2990);
    expect(timings.get('win')).toBe(true);
    at(20);
    expect(timings.get('win')).toBe(false);
    at(6000);
    expect(timings.get('tail')).toBe(true);
  });

  it('fires cue points once, re-arms them on seeking back and passes them seeking forward', () => {
    const { ctl, clock, fired, events } = controller({
      id: 's',
      durationSeconds: 10,
      cuePoints: [
        { id: 'c1', timeSeconds: 1 },
        { id: 'c2', timeSeconds: 5 },
      ],
    });
    ctl.startBase();
    clock.advance(1500);
    ctl.tick();
    expect(fired).toEqual([{ type: 'cuePoint', cuePointId: 'c1' }]);
    ctl.seek(0);
    clock.advance(1500);
    ctl.tick();
    expect(fired.filter((f) => f.cuePointId === 'c1')).toHaveLength(2);
    ctl.seek(7);
    clock.advance(100);
    ctl.tick();
    expect(fired.some((f) => f.cuePointId === 'c2')).toBe(false);
    expect(events.filter((e) => e.type === 'timelineSought').map((e) => e.seconds)).toEqual([0, 7]);
  });

  it('advances the slide at its end only when advance is "auto", and refuses play on an ended base', () => {
    for (const [advance, expected] of [
      ['auto', 1],
      ['user', 0],
    ] as const) {
      const { ctl, clock, advanced, events } = controller({ id: 's', durationSeconds: 1, advance });
      ctl.startBase();
      clock.advance(1200);
      ctl.tick();
      expect(advanced()).toBe(expected);
      expect(events.some((e) => e.type === 'timelineEnded')).toBe(true);
      ctl.toggle();
      expect(events.at(-1)).toMatchObject({
        action: 'player.playPause',
        reason: 'disabled',
        detail: { problem: 'timelineEnded' },
      });
    }
  });

  it('refuses timeline actions aimed at other slides, unknown layers and bad seek targets', () => {
    const { ctl, events } = controller({
      id: 's',
      durationSeconds: 5,
      layers: [{ id: 'L' }],
      cuePoints: [{ id: 'c', timeSeconds: 2 }],
    });
    ctl.startBase();
    ctl.action({ type: 'pauseTimeline' }, 'other', 't');
    ctl.action({ type: 'pauseTimeline', layerId: 'nope' }, 's', 't');
    ctl.action({ type: 'pauseTimeline', layerId: 'L' }, 's', 't');
    ctl.action({ type: 'seekTimeline', cuePointId: 'zz' }, 's', 't');
    ctl.action({ type: 'seekTimeline', cuePointId: 'c', timeSeconds: 1 }, 's', 't');
    expect(events.filter((e) => e.type === 'actionSkipped').map((e) => e.detail.problem)).toEqual([
      'wrongSlide',
      'unknownLayer',
      'inactiveTimeline',
      'invalidSeekTarget',
      'invalidSeekTarget',
    ]);
    ctl.action({ type: 'seekTimeline', cuePointId: 'c' }, 's', 't');
    expect(events.at(-1)).toMatchObject({ type: 'actionExecuted', detail: { layerId: null, seconds: 2 } });
  });
});

describe('visibility', () => {
  const slide = {
    id: 's',
    objects: [
      { id: 'a', type: 'button', initiallyHidden: true },
      { id: 'g', type: 'group', children: [{ id: 'child', type: 'text' }] },
    ],
  };
  it('combines flags into reasons and applies them to frames', () => {
    const events: any[] = [];
    const v = createVisibilityController({ resolver, emit: (e) => events.push(e) });
    v.enter(slide as any);
    const frame = document.createElement('div');
    const button = document.createElement('button');
    frame.setAttribute('data-ccf-object', 'g');
    frame.append(button);
    v.bind('g', frame);
    expect(v.reasons('a')).toMatchObject({ visible: false, initiallyHidden: true });
    v.action('showObject', 'a', 's', 't');
    expect(v.reasons('a')!.visible).toBe(true);
    v.action('disableObject', 'g', 's', 't');
    expect(frame.getAttribute('aria-disabled')).toBe('true');
    expect(button.disabled).toBe(true);
    expect(v.reasons('child')).toMatchObject({ enabled: false, disabledByAncestor: true });
    expect(v.allow({ type: 'click', objectId: 'child' })).toBe(false);
    expect(events.at(-1)).toMatchObject({
      action: 'event.click',
      reason: 'disabled',
      detail: { objectId: 'child', blockingObjectId: 'child' },
    });
    v.action('hideObject', 'g', 's', 't');
    expect([frame.hidden, frame.hasAttribute('inert')]).toEqual([true, true]);
    v.action('hideObject', 'zzz', 's', 't');
    expect(events.at(-1)).toMatchObject({
      reason: 'invalid',
      detail: { objectId: 'zzz', problem: 'unknownObjectOrScope' },
    });
  });

  it('applies a refresh only once at the end of a batch', () => {
    let changes = 0;
    const v = createVisibilityController({
      resolver,
      emit: () => {},
      changed: () => {
        changes += 1;
      },
    });
    v.enter(slide as any);
    v.batch(() => {
      v.bind('a', document.createElement('div'));
      v.bind('g', document.createElement('div'));
      v.setTimings([
        ['a', false],
        ['g', false],
      ]);
    });
    expect(changes).toBe(1);
  });
});
