import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createTransitionController,
  directionOffsets,
  resolveSlideTransition,
  transitionRecipe,
} from '../src/render/transitions';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import { fakeClock } from './helpers';

const r = () => createResolver(BUILT_IN_PROFILES.generic!);

describe('resolving a transition', () => {
  afterEach(() => vi.restoreAllMocks());
  it.each<[string, any, any]>([
    ['no transition', undefined, null],
    ['effect none', { effect: 'none' }, null],
    [
      'push with profile direction and duration',
      { effect: 'push' },
      { effect: 'push', rawEffect: 'push', direction: 'left', durationSeconds: 0.5 },
    ],
    [
      'wipe keeps its own direction',
      { effect: 'wipe', direction: 'up', durationSeconds: 2 },
      { effect: 'wipe', direction: 'up', durationSeconds: 2 },
    ],
    [
      'fade keeps an authored direction as it is',
      { effect: 'fade', direction: 'down' },
      { effect: 'fade', direction: 'down' },
    ],
  ])('%s', (_n, t, expected) => {
    const got = resolveSlideTransition(t, r());
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });
  it('zoom without an authored direction gets none', () =>
    expect(resolveSlideTransition({ effect: 'zoom' }, r())!.direction).toBeUndefined());
  it('morph and other play as fade, warning once per effect and label', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    for (let i = 0; i < 3; i += 1)
      expect(resolveSlideTransition({ effect: 'morph', nativeEffect: 'Morph-A' }, r())!.effect).toBe('fade');
    resolveSlideTransition({ effect: 'other' }, r());
    resolveSlideTransition({ effect: 'other' }, r());
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      'slideTransition: transition "Morph-A" (morph) is not supported; falling back to "fade"',
      'slideTransition: transition "other" (other) is not supported; falling back to "fade"',
    ]);
  });
});

describe('offsets and recipes', () => {
  it.each([
    ['left', 'translate3d(100%, 0%, 0px)', 'translate3d(-100%, 0%, 0px)', 'inset(0% 0% 0% 100%)'],
    ['sideways', 'translate3d(100%, 0%, 0px)', 'translate3d(-100%, 0%, 0px)', 'inset(0% 0% 0% 100%)'],
    ['right', 'translate3d(-100%, 0%, 0px)', 'translate3d(100%, 0%, 0px)', 'inset(0% 100% 0% 0%)'],
    ['up', 'translate3d(0%, 100%, 0px)', 'translate3d(0%, -100%, 0px)', 'inset(100% 0% 0% 0%)'],
    ['down', 'translate3d(0%, -100%, 0px)', 'translate3d(0%, 100%, 0px)', 'inset(0% 0% 100% 0%)'],
  ])('%s', (d, incoming, outgoing, wipe) => expect(directionOffsets(d)).toEqual({ incoming, outgoing, wipe }));

  it.each<[string, string, string, number, number]>([
    // effect, incoming property, outgoing property, incoming z, outgoing z
    ['push', 'transform', 'transform', 1, 0],
    ['wipe', 'clip-path', 'none', 1, 0],
    ['cover', 'transform', 'none', 1, 0],
    ['uncover', 'none', 'transform', 0, 1],
    ['zoom', 'transform, filter', 'opacity', 1, 0],
    ['fade', 'filter', 'opacity', 1, 0],
  ])('%s', (effect, inProp, outProp, inZ, outZ) => {
    const rec = transitionRecipe(effect, 'right');
    expect([rec.incoming.property, rec.outgoing.property, rec.incoming.z, rec.outgoing.z]).toEqual([
      inProp,
      outProp,
      inZ,
      outZ,
    ]);
  });
  it('push right brings the incoming slide in from the left', () => {
    expect(transitionRecipe('push', 'right').incoming).toMatchObject({
      from: { transform: 'translate3d(-100%, 0%, 0px)' },
      to: { transform: 'translate3d(0%, 0%, 0px)' },
    });
  });
});

describe('transition controller', () => {
  const stageWith = () => {
    const stage = document.createElement('div');
    const base = document.createElement('div');
    base.setAttribute('data-ccf-base', '');
    base.innerHTML =
      '<div id="x" data-ccf-object="o" aria-label="A" role="button" tabindex="0"><button class="b" style="color: red">Go</button><video class="v"></video></div>';
    stage.append(base);
    document.body.append(stage);
    return { stage, base };
  };
  it('captures a sanitized copy of the outgoing slide', () => {
    const { stage } = stageWith();
    const out = createTransitionController(fakeClock()).captureOutgoing(stage)!;
    expect(out.className).toBe('dm-transition-outgoing');
    expect([out.getAttribute('aria-hidden'), out.hasAttribute('inert')]).toEqual(['true', true]);
    const copy = out.firstElementChild!;
    expect(copy.hasAttribute('data-ccf-base')).toBe(false);
    const obj = copy.firstElementChild!;
    expect([...obj.attributes].map((a) => a.name)).toEqual([]);
    expect(copy.querySelectorAll('button, video')).toHaveLength(0);
    expect(copy.querySelector('.b')!.textContent).toBe('Go');
    expect((copy.querySelector('.b') as HTMLElement).style.color).toBe('red');
  });
  it('marks the stage, runs to the duration and cleans up; a new start finishes the running one with its completion', () => {
    const clock = fakeClock();
    const { stage, base } = stageWith();
    const t = createTransitionController(clock);
    const done: string[] = [];
    const out = t.captureOutgoing(stage);
    t.start(stage, base, out, { effect: 'push', rawEffect: 'push', direction: 'right', durationSeconds: 0.5 }, () =>
      done.push('first'),
    );
    expect(stage.getAttribute('data-ccf-transition')).toBe('push');
    expect(stage.className).toContain('dm-transition-direction-right');
    expect(stage.style.getPropertyValue('--dm-transition-duration')).toBe('0.5s');
    expect(base.getAttribute('data-ccf-transition-from')).toBe('{"transform":"translate3d(-100%, 0%, 0px)"}');
    expect(out!.parentElement).toBe(stage);
    t.start(stage, base, null, { effect: 'fade', rawEffect: 'fade', durationSeconds: 1 }, () => done.push('second'));
    expect(done).toEqual(['first']);
    expect(out!.isConnected).toBe(false);
    clock.advance(1000);
    expect(done).toEqual(['first', 'second']);
    expect(t.active).toBe(false);
    expect(stage.hasAttribute('data-ccf-transition')).toBe(false);
    expect([base.style.filter, base.style.transition, base.style.zIndex]).toEqual(['', '', '0']);
    t.start(stage, base, null, { effect: 'fade', rawEffect: 'fade', durationSeconds: 1 }, () => done.push('third'));
    t.finishNow(false);
    expect(done).toEqual(['first', 'second']);
  });
});
