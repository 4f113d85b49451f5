import { describe, expect, it } from 'vitest';
import {
  BUILT_IN_PROFILES,
  createResolver,
  profileProblems,
  profileWithOverrides,
  resolveSlideTitle,
  resolveWhenAbsent,
  selectProfile,
  type EngineProfile,
} from '../src/profiles/profiles';
import {
  CONTROL_FLAGS,
  LABEL_KEYS,
  PROFILE_KEY_NAMES,
  PROFILE_KEYS,
  WRITTEN_ROW_COUNT,
} from '../src/profiles/registry';

const generic = BUILT_IN_PROFILES.generic!;
const clone = (p: EngineProfile): EngineProfile => structuredClone(p);

describe('profile registry', () => {
  it('holds 242 unique keys: 195 written rows and the generated control and label rows in place', () => {
    expect(WRITTEN_ROW_COUNT).toBe(195);
    expect(PROFILE_KEY_NAMES).toHaveLength(242);
    expect(new Set(PROFILE_KEY_NAMES).size).toBe(242);
    const hold = PROFILE_KEY_NAMES.indexOf('player.submit.holdWhenMarked');
    expect(PROFILE_KEY_NAMES.slice(hold + 1, hold + 15)).toEqual(CONTROL_FLAGS.map((f) => `player.controls.${f}`));
    const hidden = PROFILE_KEY_NAMES.indexOf('slide.menu.hidden');
    expect(PROFILE_KEY_NAMES.slice(hidden + 1, hidden + 34)).toEqual(LABEL_KEYS.map((k) => `player.labels.${k}`));
    expect(PROFILE_KEY_NAMES[hidden + 34]).toBe('menu.slideNumberLabel');
    expect(PROFILE_KEY_NAMES[0]).toBe('lightbox.pauseBaseTimeline');
    expect(PROFILE_KEY_NAMES.at(-1)).toBe('player.runCourseJavaScript');
    for (const def of PROFILE_KEYS) {
      if (def.minimum !== undefined) expect(def.type).toBe('number');
      if (def.allowed) expect(def.type).toBe('string');
    }
  });

  it.each(Object.keys(BUILT_IN_PROFILES))('built-in profile %s passes its own checks', (name) => {
    const profile = BUILT_IN_PROFILES[name]!;
    expect(profileProblems(profile)).toEqual([]);
    expect(Object.keys(profile.entries)).toHaveLength(242);
    expect(profile.version).toBe('0.1.0');
    expect(profile.id).toBe(name);
    expect(() => createResolver(profile)).not.toThrow();
  });

  it('built-in profiles differ from generic exactly where stated', () => {
    const diff = (p: EngineProfile) =>
      PROFILE_KEY_NAMES.filter(
        (k) => JSON.stringify(p.entries[k]!.value) !== JSON.stringify(generic.entries[k]!.value),
      );
    expect(diff(BUILT_IN_PROFILES.native!)).toHaveLength(10); // text.autoFit is restated unchanged
    expect(diff(BUILT_IN_PROFILES.captivateClassic!)).toEqual(diff(BUILT_IN_PROFILES.captivateModern!));
    expect(diff(BUILT_IN_PROFILES.captivateClassic!)).toHaveLength(4);
    expect(diff(BUILT_IN_PROFILES.storyline!)).toHaveLength(22);
    const s = BUILT_IN_PROFILES.storyline!.entries;
    expect(s['media.volume']!.value).toBe(0.5);
    expect(s['question.attempts']!.value).toBe(1);
    const observed = PROFILE_KEY_NAMES.filter((k) => s[k]!.status === 'observed');
    expect(observed.sort()).toEqual([
      'background.opacity',
      'event.variableChanged.dispatch',
      'object.initiallyHidden',
      'slide.advance',
      'trigger.enabled',
    ]);
    expect(BUILT_IN_PROFILES.native!.entries['text.marginsPx']!.value).toEqual({
      top: 5,
      right: 10,
      bottom: 5,
      left: 10,
    });
  });

  it.each([
    ['rise', 'generic'],
    ['powerpoint', 'generic'],
    [undefined, 'generic'],
    ['native', 'native'],
    ['storyline', 'storyline'],
    ['captivateClassic', 'captivateClassic'],
    ['captivateModern', 'captivateModern'],
    ['toString', 'generic'],
  ])('source format %s selects %s', (format, id) => {
    const doc = format === undefined ? { slides: [] } : { slides: [], source: { format } };
    expect(selectProfile(doc).id).toBe(id);
  });
});

describe('profile validation', () => {
  const broken: Array<[string, (p: EngineProfile) => void, string]> = [
    [
      'observed without a run',
      (p) => {
        p.entries['slide.advance']!.status = 'observed';
      },
      'slide.advance: status observed without a harnessRun',
    ],
    [
      'missing key',
      (p) => {
        delete p.entries['media.loop'];
      },
      'missing key media.loop',
    ],
    [
      'unknown key',
      (p) => {
        p.entries['made.up'] = structuredClone(p.entries['media.loop']!);
      },
      'unknown key made.up',
    ],
    [
      'outside allowed',
      (p) => {
        p.entries['slide.advance']!.value = 'sometimes';
      },
      'slide.advance: expected one of user | auto, got "sometimes"',
    ],
    [
      'empty evidence',
      (p) => {
        p.entries['media.loop']!.evidence = [];
      },
      'media.loop: no evidence',
    ],
    [
      'crop sum 1',
      (p) => {
        p.entries['image.crop']!.value = { top: 0, right: 0.5, bottom: 0, left: 0.5 };
      },
      'image.crop: expected crop fractions with positive retained width and height, got {"top":0,"right":0.5,"bottom":0,"left":0.5}',
    ],
    [
      'repeated modifier',
      (p) => {
        p.entries['event.modifiers']!.value = ['ctrl', 'ctrl'];
      },
      'event.modifiers: expected a unique array of ctrl, shift, alt and meta',
    ],
    [
      'below minimum',
      (p) => {
        p.entries['lightbox.widthPercent']!.value = 0;
      },
      'lightbox.widthPercent: expected a number, got 0',
    ],
    [
      'bad attempts',
      (p) => {
        p.entries['question.attempts']!.value = 0;
      },
      'question.attempts: expected a positive integer or "unlimited", got 0',
    ],
    [
      'bad point',
      (p) => {
        p.entries['gradient.center']!.value = { x: 2, y: 0 };
      },
      'gradient.center: expected a point {x, y} with fractions 0..1, got {"x":2,"y":0}',
    ],
    [
      'bad insets',
      (p) => {
        p.entries['text.marginsPx']!.value = { top: -1, right: 0, bottom: 0, left: 0 };
      },
      'text.marginsPx: expected insets {top, right, bottom, left} of non-negative numbers, got {"top":-1,"right":0,"bottom":0,"left":0}',
    ],
    [
      'bad boolean',
      (p) => {
        p.entries['media.loop']!.value = 'no';
      },
      'media.loop: expected a boolean, got "no"',
    ],
  ];
  it.each(broken)('%s makes the profile unusable', (_name, breakIt, problem) => {
    const p = clone(generic);
    p.id = 'broken';
    breakIt(p);
    expect(profileProblems(p)).toContain(problem);
    expect(() => createResolver(p)).toThrow(`engine profile "broken" is not usable: ${problem}`);
  });

  it('overlays take identity from the override and entries key by key', () => {
    const p = profileWithOverrides(generic, {
      id: 'x',
      engine: 'y',
      version: '9',
      entries: {
        'media.loop': { value: true, status: 'unproven', evidence: [{ level: 'none', source: 't', note: '' }] },
      },
    });
    expect([p.id, p.engine, p.version]).toEqual(['x', 'y', '9']);
    expect(p.entries['media.loop']!.value).toBe(true);
    expect(p.entries['media.volume']!.value).toBe(1);
  });
});

describe('resolver', () => {
  it('lets the document win, reports each profile default once, in first-use order', () => {
    const seen: unknown[] = [];
    const r = createResolver(generic, (info) => seen.push(info));
    expect(r.resolve('media.loop', false)).toEqual({ value: false, source: 'document' });
    expect(r.resolve('slider.min', 0)).toEqual({ value: 0, source: 'document' });
    expect(r.resolve('systemVariable.slideTitle.whenAbsent', '')).toEqual({ value: '', source: 'document' });
    expect(seen).toEqual([]);
    expect(r.resolve('media.volume')).toEqual({ value: 1, source: 'profile' });
    r.resolve('media.volume');
    r.resolve('media.loop');
    expect(seen).toEqual([
      { key: 'media.volume', value: 1, status: 'unproven', profileId: 'generic' },
      { key: 'media.loop', value: false, status: 'unproven', profileId: 'generic' },
    ]);
    expect(r.applied()).toEqual([
      { key: 'media.volume', value: 1, status: 'unproven' },
      { key: 'media.loop', value: false, status: 'unproven' },
    ]);
    expect(() => r.resolve('no.such.key')).toThrow('engine profile key "no.such.key" is not in the registry');
  });

  it('answers whenever-absent policies', () => {
    const r = createResolver(generic);
    expect(resolveWhenAbsent(r, [undefined, '', 'x'], 'id1')).toBe('');
    expect(resolveWhenAbsent(r, [undefined], 'id1')).toBe('');
    expect(resolveWhenAbsent(r, [], 'img', 'image.altText.whenAbsent')).toBe('Image');
    const idProfile = clone(generic);
    idProfile.entries['accessibleName.whenAbsent']!.value = 'id';
    idProfile.entries['systemVariable.slideTitle.whenAbsent']!.value = 'id';
    const ri = createResolver(idProfile);
    expect(resolveWhenAbsent(ri, [undefined], 'id1')).toBe('id1');
    expect(resolveSlideTitle(r, { id: 's1' })).toBe('');
    expect(resolveSlideTitle(ri, { id: 's1' })).toBe('s1');
    expect(resolveSlideTitle(ri, { id: 's1', title: 'Intro' })).toBe('Intro');
    expect(resolveSlideTitle(ri, null)).toBe('');
  });
});
