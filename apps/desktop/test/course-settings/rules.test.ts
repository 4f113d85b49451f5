// The workspace's rules without the page: search ranking, field rules, variable rows, asset order,
// the player's palettes, tab order, wording keys, caption contrast and the staging of player changes.
import { describe, expect, it } from 'vitest';
import { courseSettings, text, type JsonObject } from '@dunmarrow/ops';

import { nextSort, sortAssets } from '../../src/course-settings/asset-sort';
import { bareShapeCount, buttonPreview, shapePreview, textPreview } from '../../src/course-settings/defaults-preview';
import { typedChange, writeRefusal, WRITE_RULES } from '../../src/course-settings/interface-rules';
import {
  captionContrast,
  collapsedWarning,
  labelKeys,
  labelKeyText,
  movedTabOrder,
  opacityValue,
  paletteOf,
  playerFacts,
  sidebarTabOrder,
  threeWayValue,
  SHOW_HIDE,
} from '../../src/course-settings/player-settings';
import { MIXED_LABEL, PlayerStaging, STALE_SENTENCE } from '../../src/course-settings/player-staging';
import {
  labelText,
  matchingSections,
  rankSettings,
  resultsHeading,
  type IndexEntry,
} from '../../src/course-settings/sections';
import { themeFileName } from '../../src/course-settings/theme-file';
import { leaveLabel, trackingField, TRACKING_TEXT } from '../../src/course-settings/tracking';
import { displayName, listedUses, valueSummary, variableRows } from '../../src/course-settings/variable-rows';

const entry = (label: string, section: IndexEntry['section'], position: number): IndexEntry => ({
  label,
  section,
  position,
});

describe('settings search', () => {
  it.each([
    ['csv', ['variables']],
    ['  QUIZ   score ', ['completion', 'variables']],
    ['logo', ['appearance']],
    ['fonts', ['appearance', 'assets']],
    ['nothing-like-this', []],
  ])('%j marks the sections %j', (query, ids) => {
    expect([...matchingSections(query)].sort()).toEqual([...ids].sort());
  });

  it('ranks an equal label over a prefix over a containing label, shorter first, then index order', () => {
    const entries = [
      entry('Export the course as CSV', 'variables', 0),
      entry('CSV rows', 'variables', 1),
      entry('csv', 'advanced', 2),
      entry('Import CSV', 'variables', 3),
      entry('CSV rows', 'variables', 4),
      entry('Colours', 'appearance', 5),
      entry('Export CSV', 'variables', 6),
    ];
    expect(rankSettings(entries, 'CSV').map((e) => `${e.section}:${e.label}`)).toEqual([
      'advanced:csv',
      'variables:CSV rows',
      'variables:Import CSV',
      'variables:Export CSV',
      'variables:Export the course as CSV',
    ]);
  });

  it('needs every word, keeps the same label once per section, and stops at thirty', () => {
    const many = Array.from({ length: 40 }, (_, i) => entry(`Slide option ${i}`, 'general', i));
    expect(rankSettings(many, 'slide option')).toHaveLength(30);
    expect(rankSettings([entry('Player font', 'appearance', 0)], 'font colour')).toEqual([]);
    const twice = [entry('Name', 'general', 0), entry('Name', 'assets', 1), entry('name', 'general', 2)];
    expect(rankSettings(twice, 'name').map((e) => e.section)).toEqual(['general', 'assets']);
  });

  it.each([
    ['  Load template file…  ', 'Load template file'],
    ['Slide size:', 'Slide size'],
    ['Many\n   words\there', 'Many words here'],
  ])('the label of %j is %j', (raw, label) => expect(labelText(raw)).toBe(label));

  it.each([
    ['zzz', 0, 'No settings match “zzz”.'],
    ['a', 1, '1 matching setting'],
    ['a', 4, '4 matching settings'],
  ])('heading for %j with %i results', (q, n, text) => expect(resultsHeading(q, n)).toBe(text));
});

describe('file names', () => {
  it.each([
    ['Ocean Blue!', 'ocean-blue.dmtheme'],
    ['', 'course-theme.dmtheme'],
    [undefined, 'course-theme.dmtheme'],
    ['***', 'course-theme.dmtheme'],
    ['my_theme-2', 'my_theme-2.dmtheme'],
  ])('theme %j is saved as %j', (name, file) => expect(themeFileName(name)).toBe(file));
});

describe('defaults for new objects', () => {
  const accent = { theme: { colors: { accent1: '#112233', dark1: '#010203' } } };
  it.each([
    ['nothing anywhere', {}, '#17665A', 'Pelmar’s default colour', 'not set'],
    ['the theme accent only', accent, '#112233', 'from the theme’s accent colour', 'not set'],
    [
      'a theme shape style',
      { theme: { objectStyles: { shape: { fill: { type: 'solid', color: '#abcdef' }, cornerRadiusPx: 4 } } } },
      '#abcdef',
      'theme style',
      'theme style',
    ],
    [
      'own defaults over the theme',
      {
        defaultFormatting: { shape: { fill: { type: 'solid', color: { themeColor: 'accent1' } }, cornerRadiusPx: 9 } },
        theme: {
          colors: { accent1: '#112233' },
          objectStyles: { shape: { fill: { type: 'solid', color: '#abcdef' } } },
        },
      },
      '#112233',
      'your default',
      'your default',
    ],
  ])('shape fill with %s', (_, doc, fill, fillOrigin, cornerOrigin) => {
    const p = shapePreview(doc as JsonObject);
    expect([p.fill.value, p.fill.origin, p.corners.origin]).toEqual([fill, fillOrigin, cornerOrigin]);
  });

  it('keeps the outline apart from the fill and says when nothing is set', () => {
    const outlined = shapePreview({
      defaultFormatting: { shape: { stroke: { widthPx: 3, color: '#000000' } } },
    } as JsonObject);
    expect(outlined.outline).toEqual({ value: { colour: '#000000', widthPx: 3 }, origin: 'your default' });
    expect(outlined.empty).toBe(false);
    expect(shapePreview({} as JsonObject).empty).toBe(true);
  });

  it('text and button previews read fonts and colours from the theme when there are no defaults', () => {
    const doc = { theme: { fonts: { major: 'Lora', minor: 'Inter' }, colors: { dark1: '#222222' } } } as JsonObject;
    expect(textPreview(doc).font).toEqual({ value: 'Inter', origin: 'theme style' });
    expect(textPreview(doc).colour.value).toBe('#222222');
    expect(textPreview({} as JsonObject).font).toEqual({ value: undefined, origin: 'not set' });
    expect(buttonPreview({ defaultFormatting: { button: { cornerRadiusPx: 12 } } } as JsonObject).corners).toEqual({
      value: 12,
      origin: 'your default',
    });
  });

  it('counts shapes without fill, outline or path on every layer and inside groups', () => {
    const doc = {
      slides: [
        {
          objects: [
            { type: 'shape' },
            { type: 'shape', shape: { fill: { type: 'solid', color: '#fff' } } },
            { type: 'group', children: [{ type: 'shape' }, { type: 'shape', shape: { pathData: 'M0 0' } }] },
            { type: 'text' },
          ],
          layers: [{ objects: [{ type: 'shape', shape: { kind: 'ellipse' } }] }],
        },
      ],
    } as JsonObject;
    expect(bareShapeCount(doc)).toBe(3);
  });
});

describe('tracking fields', () => {
  it.each([
    ['slidesViewedPercent', '0', { slidesViewedPercent: 0 }],
    ['slidesViewedPercent', '100', { slidesViewedPercent: 100 }],
    ['slidesViewedPercent', '100.5', TRACKING_TEXT.badPercent],
    ['slidesViewedPercent', '-1', TRACKING_TEXT.badPercent],
    ['slidesViewedPercent', 'abc', TRACKING_TEXT.badPercent],
    ['slidesViewedCount', '2.5', TRACKING_TEXT.badCount],
    ['slidesViewedCount', '0', TRACKING_TEXT.badCount],
    ['slidesViewedCount', '3', { slidesViewedCount: 3 }],
    ['criterion', '', { criterion: null }],
    ['nativeCriterion', '  all pages  ', { nativeCriterion: 'all pages' }],
    ['successRequirePass', 'false', { successRequirePass: false }],
    ['successRequirePass', 'true', { successRequirePass: true }],
    ['successRequirePass', '', { successRequirePass: null }],
  ] as const)('%s %j sends only its own key', (key, raw, want) => {
    const r = trackingField(key, raw);
    if (typeof want === 'string') expect(r).toEqual({ ok: false, error: want });
    else expect(r).toEqual({ ok: true, input: want });
  });

  it('names the quiz in the leave-unsubmitted label only when there are several', () => {
    const quiz = { id: 'q1', title: 'Final check' } as JsonObject;
    expect(leaveLabel(quiz, 1)).toBe(TRACKING_TEXT.leaveLabel);
    expect(leaveLabel(quiz, 2)).toBe(`${TRACKING_TEXT.leaveLabel} (Final check)`);
  });
});

describe('variable rows', () => {
  const doc = {
    quizzes: [{ id: 'quiz1', title: 'Safety quiz' }],
    questions: [],
    variables: [
      { id: 'v1', name: 'learner', type: 'text', kind: 'user', defaultValue: 'Ann' },
      { id: 'v2', name: 'empty', type: 'text', kind: 'user', defaultValue: '' },
      { id: 'v3', name: 'score', type: 'number', kind: 'quizProperty', quizId: 'quiz1', quizProperty: 'scorePercent' },
      { id: 'v4', name: 'odd', type: 'number', kind: 'quizProperty', quizId: 'quiz1', quizProperty: 'bonusPoints' },
      { id: 'v5', name: 'dice', type: 'number', kind: 'random', random: { min: 1, max: 6 } },
      { id: 'v6', name: 'seeded', type: 'number', kind: 'user', defaultValue: 3, random: { min: 0, max: 9 } },
      { id: 'v7', name: 'clock', type: 'number', kind: 'elapsedTime', elapsedTimeScope: 'slide' },
      { id: 'v8', name: 'MenuSection', type: 'text', kind: 'system' },
      { id: 'v9', name: 'q', type: 'boolean', kind: 'questionResult', questionId: 'qa', questionProperty: 'correct' },
      { id: 'v10', name: 'flag', type: 'boolean', kind: 'user', defaultValue: false },
    ],
  } as JsonObject;
  const vars = doc.variables as JsonObject[];

  it.each([
    ['v1', 'learner', '"Ann"'],
    ['v2', 'empty', 'Empty'],
    ['v3', 'Safety quiz: Score (%)', 'Result of Safety quiz'],
    ['v4', 'Safety quiz: Bonus points', 'Result of Safety quiz'],
    ['v5', 'dice', 'Random 1..6 (initialized by runtime)'],
    ['v6', 'seeded', 'Random 0..9 (initial: 3)'],
    ['v7', 'clock', 'Elapsed slide time (milliseconds; live at runtime)'],
    ['v8', 'MenuSection', 'System property: set by the player while the course runs'],
    ['v9', 'q', 'Question qa: correct (unknown before submission)'],
    ['v10', 'flag', 'false'],
  ])('%s shows as %j with %j', (id, name, summary) => {
    const v = vars.find((x) => x.id === id)!;
    expect([displayName(doc, v), valueSummary(doc, v)]).toEqual([name, summary]);
  });

  it('puts quiz and system values outside the authored group and counts exposure', () => {
    const exposed = { ...doc, interfaceSettings: { exposeAllUserVariables: true } } as JsonObject;
    const rows = variableRows(exposed);
    expect(rows.filter((r) => !r.authored).map((r) => r.id)).toEqual(['v3', 'v4', 'v8']);
    expect(rows.filter((r) => r.exposed).map((r) => r.id)).toEqual(['v1', 'v2', 'v6', 'v10']);
    expect(rows.find((r) => r.id === 'v5')!.tag).toBe('Random');
  });

  it('lists at most twenty reads and twenty changes and says when it cut', () => {
    const use = (access: 'read' | 'write') => ({ variableId: 'v1', access, place: { kind: 'objectText' } });
    const few = listedUses([...Array(20)].map(() => use('read')));
    expect([few.reads.length, few.cut]).toEqual([20, false]);
    const many = listedUses([...Array(21)].map(() => use('write')));
    expect([many.writes.length, many.cut]).toEqual([20, true]);
  });
});

describe('outside interactions', () => {
  it.each([
    ['user', 'name', null],
    ['random', 'r', WRITE_RULES.runtime],
    ['elapsedTime', 't', WRITE_RULES.runtime],
    ['questionResult', 'q', WRITE_RULES.runtime],
    ['quizProperty', 'score', WRITE_RULES.quiz],
    ['system', 'MenuSection', WRITE_RULES.menu],
    ['system', 'cpMENUshown', WRITE_RULES.menu],
    ['system', 'SlideNumber', WRITE_RULES.system],
  ])('a %s variable named %s: %j', (kind, name, rule) => expect(writeRefusal(kind, name)).toBe(rule));

  it.each([
    ['  same  ', 'same', { send: false }],
    ['', undefined, { send: false }],
    ['', 'old', { send: true, value: null }],
    [' new ', 'old', { send: true, value: 'new' }],
  ])('typed %j over stored %j', (typed, stored, want) => expect(typedChange(typed, stored)).toEqual(want));
});

describe('asset order', () => {
  const assets = [
    { id: 'a', name: 'image10.png', sizeBytes: 50, usageCount: 1 },
    { id: 'b', name: 'image9.png', usageCount: 3 },
    { id: 'c', name: 'Écran.png', sizeBytes: 10, usageCount: 1 },
    { id: 'd', name: 'ecran.png', sizeBytes: 900, usageCount: 0 },
    { id: 'e', name: 'zed.mp3', usageCount: 0 },
  ];
  it.each([
    ['name', true, ['c', 'd', 'b', 'a', 'e']],
    ['name', false, ['e', 'a', 'b', 'd', 'c']],
    ['size', true, ['c', 'a', 'd', 'b', 'e']],
    ['size', false, ['d', 'a', 'c', 'b', 'e']],
    ['uses', true, ['d', 'e', 'c', 'a', 'b']],
    ['uses', false, ['b', 'c', 'a', 'd', 'e']],
  ] as const)('by %s ascending=%s', (key, asc, ids) => {
    expect(sortAssets(assets, key, asc).map((a) => a.id)).toEqual(ids);
  });
  it('pressing the active key flips it, another key starts ascending', () => {
    expect(nextSort({ key: 'size', ascending: true }, 'size')).toEqual({ key: 'size', ascending: false });
    expect(nextSort({ key: 'size', ascending: false }, 'uses')).toEqual({ key: 'uses', ascending: true });
  });
});

describe('player settings', () => {
  it.each([
    [undefined, 'automatic'],
    [{}, 'automatic'],
    [{ background: '#FFFFFF', text: '#0F172A', accent: '#4f46e5' }, 'light'],
    [{ background: '#171b24', text: '#eef0f4', accent: '#8b8cf8' }, 'dark'],
    [{ background: '#ffffff', text: '#0f172a' }, 'custom'],
    [{ background: '#ffffff', text: '#0f172a', accent: '#4f46e5', extra: 'x' }, 'custom'],
    [{ accent: '#123456' }, 'custom'],
  ])('colours %j read as the %s palette', (colors, palette) => expect(paletteOf(colors)).toBe(palette));

  it.each([
    [undefined, ['outline', 'resources', 'glossary']],
    [['glossary'], ['glossary', 'outline', 'resources']],
    [
      ['resources', 'bogus', 'resources', 'outline'],
      ['resources', 'outline', 'glossary'],
    ],
    ['outline', ['outline', 'resources', 'glossary']],
  ])('stored tab order %j shows as %j', (stored, shown) => expect(sidebarTabOrder(stored)).toEqual(shown));

  it('moves a tab within the ends only', () => {
    const order = ['outline', 'resources', 'glossary'];
    expect(movedTabOrder(order, 'glossary', -1)).toEqual(['outline', 'glossary', 'resources']);
    expect(movedTabOrder(order, 'outline', -1)).toEqual(order);
  });

  it('offers the profile label keys and the stored ones, sorted, each spelled out', () => {
    const keys = labelKeys(['player.labels.next', 'player.labels.menuButton', 'media.autoplay'], {
      zoomIn: 'Z',
      next: 'N',
    });
    expect(keys).toEqual(['menuButton', 'next', 'zoomIn']);
    expect(keys.map(labelKeyText)).toEqual(['Menu Button label', 'Next label', 'Zoom In label']);
  });

  it.each([
    ['Auto', null],
    ['On', true],
    ['Off', false],
  ])('%s stores %j', (word, stored) => expect(threeWayValue(word)).toBe(stored));
  it('refuses a word outside its three', () => {
    expect(() => threeWayValue('Maybe')).toThrow('Choose Auto, On or Off.');
    expect(() => threeWayValue('On', SHOW_HIDE)).toThrow('Choose Auto, Show or Hide.');
  });

  it.each([
    // Worked WCAG values: white on #767676 is the classic 4.54, black on white 21.
    ['#ffffff', '#767676', undefined, 4.54],
    ['#000000', '#ffffff', undefined, 21],
    ['#ffffff', '#0f172a', undefined, 17.85],
    // Half-opaque grey: 10.37 over black, 1.83 over white; the smaller counts.
    ['#ffffff', '#808080', 0.5, 1.83],
    ['#ffffff', '#80808080', 1, 1.83],
    ['#ffffff', '#000000', 0, 1],
  ])('caption %s on %s at opacity %s has contrast %s', (text, bg, opacity, ratio) => {
    expect(captionContrast(text, bg, opacity)).toBe(ratio);
  });

  it.each([
    ['57', { ok: true, value: 0.57 }],
    ['57.4', { ok: true, value: 0.57 }],
    ['0', { ok: true, value: 0 }],
    ['', { ok: true, value: null }],
    ['150', { ok: false }],
    ['abc', { ok: false }],
    ['-5', { ok: false }],
  ])('opacity %j', (raw, want) => expect(opacityValue(raw)).toMatchObject(want));

  it('names the menu button when only it is off for a collapsed sidebar', () => {
    expect(collapsedWarning({ sidebar: { initiallyOpen: false }, controls: { menuButton: false } })).toContain(
      'while the Menu button is off',
    );
    expect(collapsedWarning({ sidebar: { initiallyOpen: false }, controls: { playbar: false } })).toContain(
      'while the player bar is off',
    );
    expect(collapsedWarning({ sidebar: { initiallyOpen: true }, controls: { playbar: false } })).toBe('');
  });

  it('summarises the player for the card', () => {
    const facts = playerFacts({
      theme: { colors: { accent1: '#123456' } },
      player: { menu: { enabled: false }, navigation: 'locked', controls: { playbar: false } },
      textDirection: 'rtl',
    } as JsonObject);
    expect(Object.fromEntries(facts)).toEqual({
      Menu: 'Off',
      Navigation: 'Locked',
      'Player bar': 'Hidden',
      Colours: 'Follows theme',
      'Text direction': 'Right to left',
    });
  });
});

describe('staging player changes', () => {
  const course = () => ({ id: 'c1', title: 'T', player: {} }) as JsonObject;
  function open() {
    const doc = course();
    const now = { doc: doc as JsonObject | undefined, revision: 4 };
    return { doc, now, staging: new PlayerStaging(doc, 4, () => now) };
  }
  const controls = (c: JsonObject) => (d: JsonObject) => courseSettings.setPlayerOptions(d, { controls: c });

  it('one label when all staged changes share it, else the mixed label; the course is untouched', () => {
    const { doc, staging } = open();
    expect(staging.stage(controls({ next: false }))).toBe(true);
    expect(staging.stage(controls({ previous: false }))).toBe(true);
    expect([staging.label, staging.count, staging.footer()]).toEqual([
      'Change player settings',
      2,
      '2 changes not applied yet',
    ]);
    expect(doc.player).toEqual({});
    expect(staging.working.player).toEqual({ controls: { next: false, previous: false } });
    staging.stage((d) => text.setCourseTextDirection(d, { textDirection: 'rtl' }));
    expect(staging.label).toBe(MIXED_LABEL);
  });

  it('a change that adds no operations is not counted', () => {
    const { staging } = open();
    staging.stage(controls({ next: false }));
    staging.stage(controls({ next: false }));
    expect(staging.footer()).toBe('1 change not applied yet');
  });

  it('a refusal blocks applying until the next good staging clears it', () => {
    const { staging } = open();
    expect(staging.stage((d) => courseSettings.setPlayerOptions(d, { navigation: 'sideways' }))).toBe(false);
    expect(staging.error).not.toBe('');
    expect(staging.canApply).toBe(false);
    expect(staging.stage(controls({ next: false }))).toBe(true);
    expect([staging.error, staging.canApply]).toEqual(['', true]);
  });

  it('a new revision or another course object makes it stale and refuses staging', () => {
    const { staging, now } = open();
    now.revision = 5;
    expect(staging.stage(controls({ next: false }))).toBe(false);
    expect([staging.error, staging.canApply, staging.footer()]).toEqual([STALE_SENTENCE, false, '']);
    now.revision = 4;
    now.doc = course();
    expect(staging.stale).toBe(true);
  });
});
