import { describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer, type PlayerEvent } from '../src/session';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import { buildMenuItems, type MenuItem } from '../src/chrome/menu';
import { fillLabel } from '../src/chrome/labels';
import { createPlayerBar, formatClock, MUTE_NEEDS_LEVEL } from '../src/chrome/bar';
import { createLabels } from '../src/chrome/labels';
import { acceptsSubmit, hasCaptions, hasMedia, hasTimeline } from '../src/chrome/applicability';
import type { CourseDocument } from '../src/doc';
import { fakeClock } from './helpers';
import { quizCourse, tf } from './quiz-fixture';

const slide = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: id.toUpperCase(),
  objects: [],
  ...extra,
});
const base = (extra: Partial<CourseDocument> = {}): CourseDocument =>
  ({
    id: 'c',
    canvas: { width: 400, height: 300 },
    slides: ['s1', 's2', 's3', 's4'].map((id) => slide(id)),
    ...extra,
  }) as CourseDocument;
const generic = () => createResolver(BUILT_IN_PROFILES.generic!);
const shape = (items: MenuItem[]): unknown[] =>
  items.map((i) =>
    i.children.length
      ? { [i.label]: shape(i.children), open: i.expanded }
      : i.number
        ? `${i.number}. ${i.label}`
        : i.label,
  );

const mount = (doc: CourseDocument, opts: Record<string, unknown> = {}) => {
  const host = document.createElement('div');
  document.body.append(host);
  const events: PlayerEvent[] = [];
  const player = createPlayer({
    document: doc as unknown as CommonCourse,
    clock: fakeClock(),
    log: (e) => events.push(e),
    ...opts,
  });
  player.mount(host);
  return { player, host, events };
};

describe('menu items', () => {
  const sections = [
    { id: 'A', title: 'Alpha', slideIds: ['s1', 's2'] },
    { id: 'B', title: 'Beta', slideIds: ['s4'], collapsed: true },
  ];
  it.each([
    [
      'sections around a loose slide',
      base({ sections }),
      [{ Alpha: ['S1', 'S2'], open: true }, 'S3', { Beta: ['S4'], open: false }],
    ],
    ['flat style', base({ sections, player: { menu: { style: 'flat' } } }), ['Alpha', 'S1', 'S2', 'S3', 'Beta', 'S4']],
    [
      'numbered slides, depth first',
      base({ sections, player: { menu: { showSlideNumbers: true } } }),
      [{ Alpha: ['1. S1', '2. S2'], open: true }, '3. S3', { Beta: ['4. S4'], open: false }],
    ],
    [
      'entries naming missing or hidden slides and nothing are dropped',
      base({
        slides: [slide('s1'), slide('s2', { menu: { hidden: true } }), slide('s3'), slide('s4')],
        player: {
          menu: {
            entries: [
              { slideId: 's3', label: 'Third' },
              { slideId: 'gone' },
              { slideId: 's2' },
              { label: 'neither' },
              { sectionId: 'A', label: 'Part A' },
            ],
          },
        },
        sections,
      }),
      ['Third', { 'Part A': ['S1'], open: true }],
    ],
    [
      'a section whose slides are all gone goes before a later section',
      base({
        sections: [{ id: 'X', title: 'Empty', slideIds: ['nope'] }, ...sections],
      }),
      ['Empty', { Alpha: ['S1', 'S2'], open: true }, 'S3', { Beta: ['S4'], open: false }],
    ],
  ])('%s', (_name, doc, expected) => {
    expect(shape(buildMenuItems(doc, generic()))).toEqual(expected);
  });

  it('counts a hidden slide in the header position while leaving it out of the menu', () => {
    const doc = base({ slides: [slide('s1'), slide('s2', { menu: { hidden: true } }), slide('s3')] as any });
    const { player, host } = mount(doc);
    player.navigate({ kind: 'slide', slideId: 's3' });
    expect(host.querySelector('[data-ccf-header-position]')!.textContent).toBe('Slide 3 of 3');
    expect(
      [...host.querySelectorAll('.dm-menu [data-ccf-slide]')].map((li) => li.getAttribute('data-ccf-slide')),
    ).toEqual(['s1', 's3']);
    player.dispose();
  });

  it('disables links of unvisited slides under restricted navigation, and a visited link still works', () => {
    const { player, host } = mount(base({ player: { navigation: 'restricted' } }));
    const link = (id: string) => host.querySelector<HTMLElement>(`.dm-menu [data-ccf-slide="${id}"] .dm-menu-link`)!;
    expect(link('s1').getAttribute('aria-current')).toBe('page');
    expect(link('s3').getAttribute('aria-disabled')).toBe('true');
    player.navigate({ kind: 'next' }, 'player');
    link('s1').click();
    expect(player.getState().currentSlideId).toBe('s1');
    link('s3').click();
    expect(player.getState().currentSlideId).toBe('s1');
    expect(link('s2').closest('.dm-menu-row')!.hasAttribute('data-ccf-visited')).toBe(true);
    player.dispose();
  });
});

describe('labels and clock', () => {
  it.each([
    ['Slide {n} of {total}', 3, 9, 'Slide 3 of 9'],
    ['{n} / {total} ({n})', 2, 5, '2 / 5 (2)'],
    ['No number here', 4, undefined, 'No number here'],
    ['{total} left', 1, undefined, '{total} left'],
  ])('fills %s', (template, n, total, expected) => expect(fillLabel(template, n, total)).toBe(expected));

  it.each([
    [59.9, '0:59'],
    [3600, '1:00:00'],
    [61, '1:01'],
    [3725.4, '1:02:05'],
    [-3, '0:00'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
  ])('formats %s seconds as %s', (s, expected) => expect(formatClock(s)).toBe(expected));
});

describe('bar applicability', () => {
  const trigger = (event: any, actions: any[], extra = {}) => ({ id: 't', event, actions, ...extra });
  it.each([
    ['a plain slide', slide('p'), { submit: false, media: false, captions: false, timeline: false }],
    ['a question slide', slide('q', { kind: 'question', questionId: 'q1' }), { submit: true }],
    [
      'a question slide with its own submit button',
      slide('q', {
        questionId: 'q1',
        triggers: [trigger({ type: 'click', objectId: 'b' }, [{ type: 'if', then: [{ type: 'submitQuestion' }] }])],
      }),
      { submit: false },
    ],
    [
      'a slide listening to playerSubmit',
      slide('p', { triggers: [trigger({ type: 'playerSubmit' }, [])] }),
      { submit: true },
    ],
    [
      'a disabled playerSubmit trigger',
      slide('p', { triggers: [trigger({ type: 'playerSubmit' }, [], { enabled: false })] }),
      { submit: false },
    ],
    [
      'a video with cues',
      slide('v', { objects: [{ id: 'v', type: 'video', media: { captions: { cues: [{}] } } }] }),
      {
        media: true,
        captions: true,
        timeline: true,
      },
    ],
    [
      'a layer with a duration',
      slide('l', { layers: [{ id: 'L', durationSeconds: 3 }] }),
      { timeline: true, media: false },
    ],
    [
      'an object that starts late',
      slide('o', { objects: [{ id: 'x', type: 'text', timing: { startSeconds: 2 } }] }),
      {
        timeline: true,
      },
    ],
    ['a media block', slide('b', { blocks: [{ id: 'b1', type: 'media' }] }), { media: true, timeline: true }],
  ])('%s', (_name, s, expected) => {
    const got = { submit: acceptsSubmit(s), media: hasMedia(s), captions: hasCaptions(s), timeline: hasTimeline(s) };
    expect(got).toMatchObject(expected);
  });

  it('hides timeline controls on a slide without timing unless the course states them, and follows slide flags', () => {
    const { player, host } = mount(
      base({
        slides: [slide('s1', { durationSeconds: 5 }), slide('s2', { playerControls: { next: false } })] as any,
        player: { controls: { seekBar: true } },
      }),
    );
    const shown = (name: string) => {
      const el = host.querySelector<HTMLElement>(`.dm-player-bar [data-ccf-control="${name}"]`);
      return !!el && !el.hidden;
    };
    expect([shown('playPause'), shown('seekBar'), shown('next')]).toEqual([true, true, true]);
    player.navigate({ kind: 'next' }, 'player');
    expect([shown('playPause'), shown('replay'), shown('seekBar'), shown('next')]).toEqual([false, false, true, false]);
    player.dispose();
  });
});

describe('session policies', () => {
  const last = (triggers: any[]) =>
    base({
      variables: [{ id: 'v', name: 'v', type: 'number', kind: 'user', defaultValue: 0 }] as any,
      slides: [slide('s1'), slide('s2', { triggers })] as any,
    });
  const next = (host: HTMLElement) =>
    host.querySelector<HTMLButtonElement>('.dm-player-bar [data-ccf-control="next"]')!;

  it.each([
    ['no playerNext trigger', [], 'This is the last slide'],
    [
      'a playerNext trigger that only moves next',
      [{ id: 'n', event: { type: 'playerNext' }, actions: [{ type: 'nextSlide' }] }],
      'This is the last slide',
    ],
    [
      'a playerNext trigger that also sets a variable',
      [
        {
          id: 'n',
          event: { type: 'playerNext' },
          actions: [{ type: 'setVariable', variableId: 'v', value: { literal: 1 } }, { type: 'nextSlide' }],
        },
      ],
      null,
    ],
  ])('holds Next at the end of the course with %s', (_name, triggers, reason) => {
    const { player, host } = mount(last(triggers));
    expect(next(host).disabled).toBe(false);
    player.navigate({ kind: 'next' }, 'player');
    const b = next(host);
    expect(b.disabled).toBe(reason !== null);
    if (reason) {
      expect(b.title).toBe(reason);
      const note = host.querySelector(`#${b.getAttribute('aria-describedby')}`)!;
      expect(note.textContent).toBe(reason);
      expect(note.hasAttribute('data-ccf-next-locked-reason')).toBe(true);
    } else expect(b.hasAttribute('data-ccf-control-held')).toBe(false);
    player.dispose();
  });

  it('keeps Next usable at the end with holdAtEnd off, and logs the boundary when pressed', () => {
    const doc = last([]);
    doc.player = { next: { holdAtEnd: false } } as any;
    const { player, host, events } = mount(doc);
    player.navigate({ kind: 'next' }, 'player');
    next(host).click();
    expect(next(host).disabled).toBe(false);
    expect(events.some((e: any) => e.type === 'actionSkipped' && e.reason === 'boundary')).toBe(true);
    player.dispose();
  });

  it('refuses a playback rate it does not offer and sets one it does', () => {
    const { player, host, events } = mount(
      base({ player: { controls: { playbackSpeed: true } }, slides: [slide('s1', { durationSeconds: 4 })] as any }),
    );
    const select = host.querySelector<HTMLSelectElement>('[data-ccf-control="playbackSpeed"]')!;
    select.value = '1.5';
    select.dispatchEvent(new Event('change'));
    expect(events.filter((e) => e.type === 'playbackRateChanged').map((e: any) => e.rate)).toEqual([1.5]);
    const option = document.createElement('option');
    option.value = '3';
    select.append(option);
    select.value = '3';
    select.dispatchEvent(new Event('change'));
    expect(select.value).toBe('1.5');
    expect(events.at(-1)).toMatchObject({ type: 'actionSkipped', detail: { rate: 3, problem: 'invalidPlaybackRate' } });
    player.dispose();
  });

  it('reports a missing fullscreen function, and prints only the current slide', () => {
    const { player, host, events } = mount(
      base({
        slides: [
          slide('s1', {
            triggers: [
              { id: 'p', event: { type: 'keyPress', key: 'p' }, actions: [{ type: 'printSlide', slideId: 's2' }] },
            ],
          }),
          slide('s2'),
        ] as any,
      }),
    );
    const root = host.querySelector<HTMLElement>('.dm-player')!;
    (root as any).requestFullscreen = undefined;
    host.querySelector<HTMLButtonElement>('[data-ccf-control="fullscreen"]')!.click();
    expect(events.at(-1)).toMatchObject({ detail: { operation: 'enter', problem: 'fullscreenUnavailable' } });
    player.fire({ type: 'keyPress', key: 'p' });
    expect(events.filter((e: any) => e.action === 'printSlide').at(-1)).toMatchObject({
      reason: 'unsupported',
      detail: { targetSlideId: 's2', problem: 'printUnavailableOrNonCurrentSlide' },
    });
    player.dispose();
  });

  describe('quiz finalisation and the submit hold in the session', () => {
    // Two question slides and a plain slide after them, with no results slide.
    const walkPast = () => {
      const doc = quizCourse([tf('a'), tf('b')]) as any;
      doc.slides = [...doc.slides.filter((x: any) => x.id !== 'results'), { id: 'after', layout: 'fixed' }];
      return doc as CourseDocument;
    };
    it.each([
      ['generic', true],
      ['storyline', false],
    ])('walking past the last question slide under the %s profile finalises: %s', (profile, finalised) => {
      const { player } = mount(walkPast(), { profile: BUILT_IN_PROFILES[profile] });
      player.navigate({ kind: 'slide', slideId: 'after' });
      expect((player.getState().quizzes as any).quiz.complete).toBe(finalised);
      player.dispose();
    });

    it.each([
      ['holds Submit once the answer is marked', undefined, 'This answer has been marked'],
      ['leaves Submit usable with holdWhenMarked off', false, null],
    ])('%s', (_name, holdWhenMarked, reason) => {
      const doc = quizCourse([tf('a')]) as any;
      if (holdWhenMarked !== undefined) doc.player = { submit: { holdWhenMarked } };
      const { player, host } = mount(doc);
      const submit = () => host.querySelector<HTMLButtonElement>('.dm-player-bar [data-ccf-control="submit"]')!;
      expect(submit().disabled).toBe(false);
      host
        .querySelector<HTMLInputElement>('[data-ccf-question="a"] input[value="true"], [data-ccf-question="a"] input')!
        .click();
      submit().click();
      expect((player.getState().questionSubmissions as any).a?.outcome).toBe('correct');
      expect(submit().disabled).toBe(reason !== null);
      expect(submit().getAttribute('title')).toBe(reason ?? 'Submit');
      player.dispose();
    });
  });
});

describe('bar volume and the side panels', () => {
  const bar = (setVolume?: (v: number) => void) => {
    const doc = base({ slides: [slide('s1', { objects: [{ id: 'v', type: 'video', media: {} }] })] as any });
    const resolver = generic();
    return createPlayerBar({
      owner: document,
      doc,
      resolver,
      labels: createLabels(doc, resolver),
      emit: () => undefined,
      currentSlideId: () => 's1',
      sidebarId: null,
      menuOpen: false,
      signal: new AbortController().signal,
      actions: { previous() {}, next() {}, submit() {}, toggleMenu() {}, ...(setVolume ? { setVolume } : {}) },
    });
  };

  it('clamps the volume, disables mute until an audible level was seen, and mutes back to the last level', () => {
    const set: number[] = [];
    const b = bar((v) => set.push(v));
    const mute = b.element!.querySelector<HTMLButtonElement>('[data-ccf-mute-toggle]')!;
    const range = b.element!.querySelector<HTMLInputElement>('.dm-volume input')!;
    expect(mute.disabled).toBe(true);
    b.setVolume(0);
    expect([mute.disabled, mute.title]).toEqual([true, MUTE_NEEDS_LEVEL]);
    b.setVolume(7);
    expect([range.value, range.getAttribute('aria-valuetext'), mute.disabled]).toEqual(['1', '100%', false]);
    b.setVolume(0.4);
    mute.click();
    b.setVolume(0);
    expect(mute.getAttribute('aria-pressed')).toBe('true');
    mute.click();
    expect(set).toEqual([0, 0.4]);
  });

  it('names a blank menu label by its position, and shows a resource whose asset is missing as text', () => {
    const doc = base({
      slides: [slide('s1'), slide('s2', { title: '  ' })] as any,
      player: {
        menu: { entries: [{ slideId: 's1' }, { slideId: 's2', label: ' ' }] },
        resources: [{ title: 'Sheet', assetId: 'gone' }],
      },
    });
    const { player, host, events } = mount(doc);
    const link = host.querySelector<HTMLElement>('.dm-menu [data-ccf-slide="s2"] .dm-menu-link')!;
    expect(link.textContent).toBe('Slide 2');
    const resource = host.querySelector<HTMLElement>('.dm-resource')!;
    expect([resource.textContent, resource.querySelector('a, button')]).toEqual(['Sheet', null]);
    expect(events).toContainEqual(
      expect.objectContaining({ type: 'assetUnavailable', assetId: 'gone', reason: 'missing' }),
    );
    player.dispose();
  });

  it('reports a rejected fullscreen request as a failed action', async () => {
    const { player, host, events } = mount(base());
    const root = host.querySelector<HTMLElement>('.dm-player')!;
    (root as any).requestFullscreen = () => Promise.reject(new Error('not allowed'));
    Object.defineProperty(document, 'fullscreenEnabled', { value: true, configurable: true });
    host.querySelector<HTMLButtonElement>('[data-ccf-control="fullscreen"]')!.click();
    await new Promise((r) => setTimeout(r, 0));
    expect(events.at(-1)).toMatchObject({ type: 'actionFailed', action: 'player.fullscreen', error: 'not allowed' });
    player.dispose();
  });
});
