import { describe, expect, it } from 'vitest';

import {
  ColourMemory,
  PALETTE_KEY,
  RECENT_KEY,
  parseColour,
  readColours,
  slotName,
} from '../../src/editor/ribbon/colour';
import { fitTab, measureGroup } from '../../src/editor/ribbon/fit';
import {
  BASE_GROUPS,
  BASE_TABS,
  FORMAT_GROUPS,
  TEXT_GROUPS,
  followTabs,
  formatKind,
  visibleTabs,
  type RibbonGroupDef,
} from '../../src/editor/ribbon/groups';
import {
  parseAngle,
  parseFontSize,
  parseSeconds,
  parseTransparency,
  stepFontSize,
  stepIndent,
} from '../../src/editor/ribbon/numbers';
import { cleanFontList, previewFamily } from '../../src/editor/ribbon/system-fonts';
import {
  TEXT_REASONS,
  mergeValues,
  textControlReason,
  textMode,
  type TextTabInputs,
} from '../../src/editor/ribbon/text-mode';

const label = (id: string) => id;

/** A plain group of n commands with ten-character labels: one column of three is 86 px. */
function plain(name: string, n: number): RibbonGroupDef {
  return { name, commands: Array.from({ length: n }, (_, i) => `${name}-${i}`.padEnd(10, 'x')) };
}

describe('measuring full group definitions', () => {
  it.each<[string, RibbonGroupDef, boolean, number]>([
    ['a custom block is its width + 21', TEXT_GROUPS[0]!, false, 321],
    ['the Styles block', TEXT_GROUPS[2]!, false, 217],
    // paste large (60), then cut/copy/format-painter small: 30 + 5.6 × 14 is the widest.
    ['Clipboard with one large item', BASE_GROUPS.Home[0]!, false, 60 + 2 + (30 + 5.6 * 14) + 21],
    // Compact: columns [paste, cut, copy] and [format-painter].
    ['Clipboard compact', BASE_GROUPS.Home[0]!, true, 30 + 5.6 * 5 + 2 + (30 + 5.6 * 14) + 21],
    // The split "New slide" button (30 + 5.6 × 9 + 26) stacked with slide-layout and add-section.
    ['a split menu button replaces its commands once', BASE_GROUPS.Home[1]!, false, 30 + 5.6 * 9 + 26 + 21],
  ])('%s', (_, def, compact, width) => {
    expect(measureGroup(def, compact, label).width).toBeCloseTo(width, 5);
  });

  it('counts each menu button once and keeps commands outside menus as items', () => {
    const laid = measureGroup(BASE_GROUPS.Home[2]!, false, label);
    const ids = laid.columns.flat().map((i) => i.id);
    expect(ids).toEqual(['object-properties', 'fill', 'outline', 'Arrange']);
    expect(laid.columns.flat().find((i) => i.id === 'Arrange')!.width).toBeCloseTo(32 + 6 * 7 + 14, 5);
  });

  it('lays fixed rows out left to right, the group as wide as its widest row', () => {
    const def: RibbonGroupDef = {
      name: 'R',
      commands: ['text-bold', 'text-italic', 'font-size'],
      rows: [['font-size'], ['text-bold', 'text-italic']],
    };
    // Rows: 52 and 28 + 2 + 28 = 58.
    expect(measureGroup(def, false, label).width).toBeCloseTo(58 + 21, 5);
  });

  it('a group is at least as wide as its name', () => {
    const def: RibbonGroupDef = { name: 'Transition to this slide', commands: ['text-bold'] };
    expect(measureGroup(def, false, label).width).toBeCloseTo(6.2 * 24 + 21, 5);
  });

  it('the Panels group is wider by the extra given for the breakpoint switcher', () => {
    const panels = BASE_GROUPS.View[4]!;
    const fit = fitTab([panels], 1600, label, { extra: { Panels: 180 } });
    expect(fit.shown[0]!.width).toBeCloseTo(measureGroup(panels, false, label).width + 180, 5);
  });
});

describe('fitting a tab', () => {
  it('at 1,024 px or less every large item is small; above, large items stay large', () => {
    const at = (w: number) =>
      fitTab(BASE_GROUPS.Home, w, label)
        .shown.flatMap((g) => g.columns.flat())
        .some((i) => i.large);
    expect(at(1024)).toBe(false);
    expect(at(1600)).toBe(true);
  });

  it('measures again as compact when the large layout does not fit but the compact one does', () => {
    const defs = [...BASE_GROUPS.Insert, ...BASE_GROUPS.Animations];
    const large = defs.reduce((s, d) => s + measureGroup(d, false, label).width, 0);
    const compact = defs.reduce((s, d) => s + measureGroup(d, true, label).width, 0);
    const width = Math.ceil(compact + 58);
    expect(width).toBeGreaterThan(1024);
    expect(large).toBeGreaterThan(width - 58);
    const fit = fitTab(defs, width, label);
    expect(fit.compact).toBe(true);
    expect(fit.more).toEqual([]);
  });

  it('at 1,200 px a tab needing 1,300 px moves its last groups to More until the rest fit in 1,060 px', () => {
    // Thirteen groups of 107 px (one column of 86 + 21) need 1,391 px; large rule does not apply.
    const tab = Array.from({ length: 13 }, (_, i) => plain(`G${i}`, 3));
    const fit = fitTab(tab, 1200, label);
    const used = fit.shown.reduce((s, g) => s + g.width, 0);
    expect(used).toBeLessThanOrEqual(1060);
    expect(used + 107).toBeGreaterThan(1060);
    expect(fit.more.map((g) => g.name)).toEqual(tab.slice(fit.shown.length).map((g) => g.name));
  });

  it('every tab at every width of a sweep: what shows fits, and no group is lost or repeated', () => {
    const tabs = [...BASE_TABS.map((t) => BASE_GROUPS[t]), TEXT_GROUPS, ...Object.values(FORMAT_GROUPS)];
    for (let w = 780; w <= 1920; w += 20) {
      for (const defs of tabs) {
        const fit = fitTab(defs, w, label);
        const used = fit.shown.reduce((s, g) => s + g.width, 0);
        expect(used).toBeLessThanOrEqual(fit.more.length ? w - 58 - 82 : w - 58);
        expect([...fit.shown.map((g) => g.def), ...fit.more]).toEqual(defs);
        if (w <= 1024) expect(fit.compact).toBe(true);
      }
    }
  });
});

describe('contextual tabs', () => {
  it.each([
    [{ previewing: false, hasText: false, selectedObjects: 0 }, []],
    [{ previewing: false, hasText: true, selectedObjects: 0 }, ['Text']],
    [{ previewing: false, hasText: true, selectedObjects: 2 }, ['Text', 'Format']],
    [{ previewing: false, hasText: false, selectedObjects: 1 }, ['Format']],
    [{ previewing: true, hasText: true, selectedObjects: 1 }, []],
  ])('%o adds %o after the base tabs', (inputs, extra) => {
    expect(visibleTabs(inputs)).toEqual([...BASE_TABS, ...extra]);
  });

  it('a vanished Format or Text tab falls back to Home; a present one stays', () => {
    expect(followTabs('Format', [...BASE_TABS])).toBe('Home');
    expect(followTabs('Text', [...BASE_TABS, 'Format'])).toBe('Home');
    expect(followTabs('Format', [...BASE_TABS, 'Format'])).toBe('Format');
  });

  it.each([
    ['image', 'Picture'],
    ['text', 'Text'],
    ['video', 'Video'],
    ['audio', 'Audio'],
    ['table', 'Table'],
    ['button', 'Shape'],
    [undefined, 'Shape'],
  ])('object type %s is named %s', (type, kind) => {
    expect(formatKind(type)).toBe(kind);
  });
});

describe('colour text and memory', () => {
  it.each([
    ['abc', '#AABBCC'],
    [' 1a2b3c ', '#1A2B3C'],
    ['#1A2B3C80', '#1A2B3C80'],
    ['#fff', '#FFFFFF'],
  ])('%j is stored as %s', (text, colour) => {
    expect(parseColour(text)).toEqual({ ok: true, colour });
  });

  it.each(['#12345', 'red', '#GGHHII', '', '#1234567'])('%j is refused', (text) => {
    expect(parseColour(text)).toEqual({ ok: false, error: 'Enter a colour like #1A2B3C.' });
  });

  function storage(values: Record<string, string>) {
    const data = new Map(Object.entries(values));
    return {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
      data,
    };
  }

  it.each([
    ['not JSON', '{', []],
    ['not an array', '{"a":"#FFFFFF"}', []],
    [
      'numbers, names and __proto__ dropped',
      '[1, "red", "__proto__", "#aabbcc", "#12345", "#00000080"]',
      ['#AABBCC', '#00000080'],
    ],
  ])('stored memory %s', (_, raw, kept) => {
    expect(readColours(RECENT_KEY, storage({ [RECENT_KEY]: raw }))).toEqual(kept);
  });

  it('keeps at most 8 recent and 16 custom colours from a huge stored list', () => {
    const many = JSON.stringify(Array.from({ length: 10000 }, (_, i) => `#${i.toString(16).padStart(6, '0')}`));
    const memory = new ColourMemory(storage({ [RECENT_KEY]: many, [PALETTE_KEY]: many }));
    expect(memory.recent).toHaveLength(8);
    expect(memory.recent[0]).toBe('#000000');
    expect(memory.palette).toHaveLength(16);
    expect(memory.palette.at(-1)).toBe(`#${(9999).toString(16).padStart(6, '0').toUpperCase()}`);
  });

  it('the ninth recent colour pushes out the oldest; a repeat moves to the front', () => {
    const s = storage({});
    const memory = new ColourMemory(s);
    for (let i = 1; i <= 9; i++) memory.record(`#00000${i}`);
    expect(memory.recent).toEqual([
      '#000009',
      '#000008',
      '#000007',
      '#000006',
      '#000005',
      '#000004',
      '#000003',
      '#000002',
    ]);
    memory.record('#000005');
    expect(memory.recent.slice(0, 2)).toEqual(['#000005', '#000009']);
    expect(JSON.parse(s.data.get(RECENT_KEY)!)).toEqual(memory.recent);
  });

  it('the seventeenth custom colour pushes out the first; removing deletes it', () => {
    const memory = new ColourMemory(storage({}));
    for (let i = 0; i < 17; i++) memory.save(`#0000${i.toString(16).padStart(2, '0')}`);
    expect(memory.palette).toHaveLength(16);
    expect(memory.palette[0]).toBe('#000001');
    memory.save('#000005');
    expect(memory.palette).toHaveLength(16);
    memory.remove('#000005');
    expect(memory.palette).not.toContain('#000005');
  });

  it('storage that throws is ignored', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    const memory = new ColourMemory(broken);
    expect(memory.recent).toEqual([]);
    memory.record('#123456');
    expect(memory.recent).toEqual(['#123456']);
  });

  it.each([
    ['accent3', 'Accent 3'],
    ['followedHyperlink', 'Visited link'],
    ['brand_primary', 'Brand primary'],
    ['calloutBackground', 'Callout background'],
  ])('slot %s is named %s', (key, name) => {
    expect(slotName(key)).toBe(name);
  });
});

describe('ribbon numbers', () => {
  it.each([
    [96, 1, 100],
    [100, 1, 110],
    [8, -1, 7],
    [1, -1, 1],
    [10, 1, 10.5],
    [10.5, -1, 10],
    [13, 1, 14],
    [13, -1, 12],
  ] as const)('size %s stepped %s gives %s', (size, dir, next) => {
    expect(stepFontSize(size, dir)).toEqual({ ok: true, value: next });
  });

  it.each(['mixed', undefined] as const)('a %s size cannot grow', (size) => {
    expect(stepFontSize(size, 1)).toEqual({
      ok: false,
      error: 'Set a size first: the selected text has more than one size, or none recorded.',
    });
  });

  it.each(['0', '-1', '4001', 'Infinity', 'abc', '1e999'])('font size %j is refused', (text) => {
    expect(parseFontSize(text)).toEqual({ ok: false, error: 'Enter a font size in points, such as 18.' });
  });

  it('font sizes: a number up to 4,000 is kept, an empty entry clears', () => {
    expect(parseFontSize(' 18 ')).toEqual({ ok: true, value: 18 });
    expect(parseFontSize('4000')).toEqual({ ok: true, value: 4000 });
    expect(parseFontSize('')).toEqual({ ok: true, value: undefined });
  });

  it.each([
    ['45°', 45],
    ['45 deg', 45],
    ['45 degrees', 45],
    ['-30', -30],
    ['', undefined],
  ])('angle %j is %s', (text, value) => {
    expect(parseAngle(text)).toEqual({ ok: true, value });
  });

  it.each(['45 rad', 'abc', '°'])('angle %j is refused', (text) => {
    expect(parseAngle(text)).toEqual({ ok: false, error: 'Enter an angle in degrees, such as 45.' });
  });

  it('transparency in percent becomes opacity to four decimals; above 100 is refused', () => {
    expect(parseTransparency('25')).toEqual({ ok: true, value: 0.75 });
    expect(parseTransparency('33.333')).toEqual({ ok: true, value: 0.6667 });
    expect(parseTransparency('101')).toEqual({ ok: false, error: 'Enter a transparency from 0 to 100 %.' });
  });

  it.each([
    ['1.5 sec', 1.5],
    ['2s', 2],
    ['3 seconds', 3],
    ['0', 0],
  ])('seconds %j is %s', (text, value) => {
    expect(parseSeconds(text)).toEqual({ ok: true, value });
  });

  it.each(['abc', '-1', ''])('seconds %j are refused', (text) => {
    expect(parseSeconds(text)).toEqual({ ok: false, error: 'Enter seconds, such as 1.5.' });
  });

  it.each([
    [undefined, 1, 24],
    [30, 1, 48],
    [10, -1, 0],
    [0, -1, 0],
  ] as const)('indent %s stepped %s gives %s', (from, dir, to) => {
    expect(stepIndent(from, dir)).toBe(to);
  });
});

describe('the Text tab mode and its reasons', () => {
  const base: TextTabInputs = {
    previewing: false,
    readOnly: false,
    blocked: false,
    hasSlide: true,
    blockSlide: false,
    editingBlockText: false,
    breakpoint: false,
    inPlace: false,
    inPlaceTargetSelected: false,
    inPlaceDisabled: false,
    wordsSelected: false,
    textObjects: 2,
  };

  it.each<[string, Partial<TextTabInputs>, string | undefined]>([
    [
      'everything wrong: preview first',
      { previewing: true, readOnly: true, blocked: true, hasSlide: false },
      TEXT_REASONS.previewing,
    ],
    ['read-only before busy', { readOnly: true, blocked: true }, TEXT_REASONS.readOnly],
    ['busy before no slide', { blocked: true, hasSlide: false }, TEXT_REASONS.blocked],
    ['no slide before no text', { hasSlide: false, textObjects: 0 }, TEXT_REASONS.noSlide],
    ['a block slide outside block text', { blockSlide: true, breakpoint: true }, TEXT_REASONS.blockSlide],
    ['a block slide while editing block text', { blockSlide: true, editingBlockText: true }, undefined],
    ['a breakpoint before the state preview', { breakpoint: true, previewedState: 'Hover' }, TEXT_REASONS.breakpoint],
    ['a previewed state', { previewedState: 'Hover' }, 'Previewing the Hover state. Click Edit look to change it.'],
    ['no text objects', { textObjects: 0 }, TEXT_REASONS.none],
    ['object mode formats', {}, undefined],
  ])('%s', (_, change, reason) => {
    expect(textControlReason({ ...base, ...change }, 'character')).toBe(reason);
  });

  it.each<[Partial<TextTabInputs>, 'character' | 'paragraph' | 'box' | 'shared', string | undefined]>([
    [{ inPlace: true, inPlaceTargetSelected: true }, 'character', TEXT_REASONS.selectWords],
    [{ inPlace: true, inPlaceTargetSelected: true, wordsSelected: true }, 'character', undefined],
    [{ inPlace: true, inPlaceTargetSelected: true }, 'paragraph', undefined],
    [{ inPlace: true, inPlaceTargetSelected: true, wordsSelected: true }, 'box', TEXT_REASONS.finishEditing],
    [{ inPlace: true, inPlaceTargetSelected: true, inPlaceDisabled: true }, 'paragraph', TEXT_REASONS.editorDisabled],
    [
      { editingState: 'Hover' },
      'shared',
      'Vertical alignment, text direction and text styles apply to every state. Choose Back to Normal to change them (now editing Hover).',
    ],
    [{ editingState: 'Hover' }, 'character', undefined],
  ])('%o on a %s control', (change, kind, reason) => {
    expect(textControlReason({ ...base, ...change }, kind)).toBe(reason);
  });

  it.each<[Partial<TextTabInputs>, string]>([
    [{ inPlace: true, inPlaceTargetSelected: true }, 'selection'],
    [{ inPlace: true, inPlaceTargetSelected: false }, 'object'],
    [{ textObjects: 0 }, 'none'],
    [{}, 'object'],
  ])('%o is in %s mode', (change, mode) => {
    expect(textMode({ ...base, ...change })).toBe(mode);
  });

  it('merges values over the selected objects', () => {
    expect(mergeValues([18, 18])).toEqual({ kind: 'value', value: 18 });
    expect(mergeValues([18, 24])).toEqual({ kind: 'mixed' });
    expect(mergeValues([18, undefined])).toEqual({ kind: 'mixed' });
    expect(mergeValues([undefined, undefined])).toEqual({ kind: 'none' });
  });
});

describe('the installed font list', () => {
  it('trims, drops empty, over-long and repeated names, and caps the list at 4,000', () => {
    const reply = ['  DejaVu Sans ', '', '   ', 'x'.repeat(121), 'x'.repeat(120), 'dejavu sans', 7, 'A"; } </style>'];
    expect(cleanFontList(reply)).toEqual(['A"; } </style>', 'DejaVu Sans', 'x'.repeat(120)]);
    expect(cleanFontList(Array.from({ length: 4001 }, (_, i) => `Font ${i}`))).toHaveLength(4000);
    expect(cleanFontList('not a list')).toEqual([]);
  });

  it('a preview family is one quoted name that a style object cannot read as a new rule', () => {
    const el = document.createElement('span');
    el.style.fontFamily = previewFamily('Evil"; color: red; x:"');
    expect(el.style.color).toBe('');
    expect(previewFamily('Plain')).toBe('"Plain"');
  });
});
