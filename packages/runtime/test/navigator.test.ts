import { describe, expect, it } from 'vitest';
import { createNavigator, sectionSlideNumber, flatSlideNumber } from '../src/engine/navigator';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import type { CourseDocument } from '../src/doc';

function setup(doc: Partial<CourseDocument>, hooks: Record<string, unknown> = {}) {
  const events: any[] = [];
  const restored: Array<[string, unknown, string]> = [];
  const full = { slides: [{ id: 'a' }, { id: 'b' }, { id: 'c' }], ...doc } as CourseDocument;
  const nav = createNavigator(full, createResolver(BUILT_IN_PROFILES.generic!), (e) => events.push(e), {
    capture: (id) => `state-of-${id}`,
    restore: (id, saved, entry) => {
      restored.push([id, saved, entry]);
      return false;
    },
    ...hooks,
  });
  return { nav, events, restored };
}

describe('navigator', () => {
  it('starts at the first slide when the start slide is missing, and refuses misuse', () => {
    const { nav } = setup({ startSlideId: 'zzz' });
    expect(() => nav.navigate({ kind: 'next' })).toThrow('navigator: start must be called before navigate');
    expect(() => nav.replay()).toThrow('navigator: start must be called before replay');
    nav.start();
    expect(nav.currentSlideId).toBe('a');
    expect(() => nav.start()).toThrow('navigator: start was already called');
    const other = setup({});
    expect(() => other.nav.start('nope')).toThrow('navigator: explicit start slide nope is not presented');
    const none = setup({}, { canEnter: () => false });
    expect(() => none.nav.start()).toThrow('navigator: no presented slide');
  });

  it('skips one boundary event at the end and does not wrap', () => {
    const { nav, events } = setup({ startSlideId: 'c' });
    nav.start();
    expect(nav.navigate({ kind: 'next' })).toBe(false);
    expect(events.filter((e) => e.type === 'actionSkipped')).toEqual([
      {
        type: 'actionSkipped',
        action: 'nextSlide',
        reason: 'boundary',
        triggerId: null,
        slideId: 'c',
        detail: { target: { kind: 'next' } },
      },
    ]);
    expect(nav.currentSlideId).toBe('c');
  });

  it('restricts menu jumps but not actions', () => {
    const { nav, events } = setup({ player: { navigation: 'restricted' } });
    nav.start();
    expect(nav.navigate({ kind: 'slide', slideId: 'c' }, 'menu')).toBe(false);
    expect(events.at(-1)).toMatchObject({
      reason: 'disabled',
      detail: { target: { kind: 'slide', slideId: 'c' }, origin: 'menu', navigation: 'restricted' },
    });
    expect(nav.navigate({ kind: 'slide', slideId: 'c' })).toBe(true);
    expect(nav.navigate({ kind: 'slide', slideId: 'a' }, 'menu')).toBe(true);
  });

  it('resumes captured state on revisit "resume" and forgets it on "reset"', () => {
    const { nav, restored } = setup({ slides: [{ id: 'a', revisit: 'resume' }, { id: 'b' }] });
    nav.start();
    nav.navigate({ kind: 'next' });
    nav.navigate({ kind: 'previous' });
    expect(restored.at(-1)).toEqual(['a', 'state-of-a', 'resume']);
    nav.navigate({ kind: 'next' });
    expect(restored.at(-1)).toEqual(['b', undefined, 'reset']);
    expect(nav.revisitFor({ id: 'b' })).toEqual({ mode: 'reset', source: 'profile' });
  });

  it('replays a slide as a reset entry and reports skipped transitions', () => {
    const { nav, events } = setup({
      slides: [
        { id: 'a', transition: { effect: 'fade' } },
        { id: 'b', transition: { effect: 'none' } },
      ],
    });
    nav.start();
    expect(events.find((e) => e.type === 'transitionSkipped')).toEqual({
      type: 'transitionSkipped',
      slideId: 'a',
      effect: 'fade',
    });
    events.length = 0;
    nav.replay();
    expect(events.slice(0, 2)).toEqual([
      { type: 'slideLeft', slideId: 'a' },
      { type: 'slideEntered', slideId: 'a', previousSlideId: 'a', entry: 'reset' },
    ]);
    events.length = 0;
    nav.navigate({ kind: 'next' });
    expect(events.some((e) => e.type === 'transitionSkipped')).toBe(false);
  });

  it('holds a leave, resolves sections and restores progress silently', () => {
    let hold = true;
    const { nav, events, restored } = setup(
      { sections: [{ id: 'sec', slideIds: ['c', 'b'] }] },
      { beforeLeave: () => !hold },
    );
    nav.start();
    expect(nav.navigate({ kind: 'section', sectionId: 'sec' })).toBe(false);
    expect(events.at(-1).detail.problem).toBe('leaveHeld');
    hold = false;
    expect(nav.navigate({ kind: 'section', sectionId: 'sec' })).toBe(true);
    expect(nav.currentSlideId).toBe('c');
    events.length = 0;
    nav.restoreProgress('b', ['a', 'x', 'a', 'c']);
    expect(events).toEqual([]);
    expect(nav.visitedSlideIds).toEqual(['a', 'c', 'b']);
    expect(restored.at(-1)).toEqual(['b', undefined, 'resume']);
    const doc = {
      slides: [{ id: 'a' }, { id: 'b' }, { id: 'c' }],
      sections: [{ id: 'sec', slideIds: ['c', 'b'] }],
    } as CourseDocument;
    expect([flatSlideNumber(doc, 'c'), sectionSlideNumber(doc, 'b'), sectionSlideNumber(doc, 'a')]).toEqual([
      3,
      '1.2',
      null,
    ]);
  });
});
