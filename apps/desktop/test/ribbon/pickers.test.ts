import { describe, expect, it } from 'vitest';

import { describeColour, resolveColour, slotName } from '../../src/editor/ribbon/colour';
import { documentFamilies, filterFonts, fontGroups, matchCount } from '../../src/editor/ribbon/font-list';
import { rotationBatch } from '../../src/editor/ribbon/popovers/picture-changes';
import { INSTALLED_SHOWN } from '../../src/editor/ribbon/system-fonts';
import { placeTooltip, tooltipLines } from '../../src/editor/ribbon/tooltip';

const course = {
  theme: {
    fonts: { major: 'Literata', minor: 'Segoe UI' },
    fontFamilies: [{ family: 'Brand Sans', assetId: 'a1' }, { family: 'Legacy Serif' }],
    colors: { dark1: '#111111', accent1: '#3366CC', custom: { brandDeep_blue: '#001133' } },
  },
  slides: [
    {
      id: 's1',
      objects: [
        { id: 'o1', text: { paragraphs: [{ runs: [{ text: 'a', style: { fontFamily: ' inter ' } }] }] } },
        { id: 'o2', text: { paragraphs: [{ runs: [{ text: 'b', style: { fontFamily: 'Ghost Font' } }] }] } },
        { id: 'o3', vendorExtensions: { x: { fontFamily: 'Hidden Vendor' } } },
      ],
    },
  ],
  omissions: [{ path: '/x', fontFamily: 'Hidden Omission' }],
};

describe('the font list', () => {
  const lists = fontGroups({
    doc: course,
    installed: ['DejaVu Sans', 'dejavu sans', 'Zed Mono'],
    renders: () => false,
  });
  const group = (name: string) => lists.groups.find((g) => g.name === name)!.entries.map((e) => e.name);

  it('lists each name once, in the first group that has it, and ignores vendor data and omissions', () => {
    expect(group('Included with every course')).toContain('Inter');
    expect(group('Theme fonts')).toEqual(['Segoe UI']); // Literata is a course font already
    expect(group('Used in this course')).toEqual(['Ghost Font', 'Legacy Serif']);
    expect(group('Added to this project')).toEqual(['Brand Sans']);
    expect(group('Standard fonts')).not.toContain('Segoe UI');
    expect(group('Installed on this computer')).toEqual(['DejaVu Sans', 'Zed Mono']);
    expect(documentFamilies(course)).toEqual(['inter', 'Ghost Font']);
  });

  it('marks a name not installed only when nothing can draw it', () => {
    const kinds = lists.groups
      .flatMap((g) => g.entries)
      .filter((e) => e.notInstalled)
      .map((e) => e.name);
    expect(kinds).toContain('Ghost Font');
    expect(kinds).not.toContain('Inter');
    expect(kinds).not.toContain('Brand Sans');
    expect(kinds).not.toContain('DejaVu Sans');
    expect(lists.unavailable.has('ghost font')).toBe(true);
    const drawn = fontGroups({ doc: course, installed: [], renders: (n) => n === 'Ghost Font' });
    expect(drawn.unavailable.has('ghost font')).toBe(false);
  });

  it.each([
    ['dejavu', ['Installed on this computer', 'Typed name'], '1 font matches'],
    ['DejaVu Sans', ['Installed on this computer'], '1 font matches'],
    ['Nothing Like It', ['Typed name'], '0 fonts match'],
    ['inter', ['Included with every course'], '1 font matches'],
  ])('filters by %j', (query, groups, count) => {
    const shown = filterFonts(lists, query);
    expect(shown.map((g) => g.name)).toEqual(groups);
    expect(matchCount(shown)).toBe(count);
  });

  it('shows at most 300 installed fonts and counts the rest', () => {
    const many = Array.from({ length: 4000 }, (_, i) => `Family ${String(i).padStart(4, '0')}`);
    const shown = filterFonts(fontGroups({ doc: {}, installed: many }), 'family');
    const installed = shown.find((g) => g.name === 'Installed on this computer')!;
    expect(installed.entries).toHaveLength(INSTALLED_SHOWN);
    expect(installed.more).toBe(4000 - INSTALLED_SHOWN);
    expect(shown.at(-1)!.name).toBe('Typed name');
  });
});

describe('colour descriptions', () => {
  const colors = course.theme.colors;
  it.each([
    ['#3366cc', 'Accent 1'],
    ['#ABCDEF', '#ABCDEF'],
    [{ themeColor: 'accent1', lumMod: 0.2, lumOff: 0.8 }, 'Accent 1, Lighter 80%'],
    [{ themeColor: 'accent1', lumMod: 0.9 }, 'Accent 1, darker'],
    [{ themeColor: 'dark1', alpha: 0.5 }, 'Text, 50% opacity'],
    [{ themeColor: 'accent6' }, 'Accent 6, not in this theme'],
    [undefined, 'None'],
  ])('%j reads %j', (value, text) => {
    expect(describeColour(value as never, colors)).toBe(text);
  });

  it('names custom slots by their key and resolves tints to lighter and darker colours', () => {
    expect(slotName('brandDeep_blue')).toBe('Brand deep blue');
    expect(resolveColour({ themeColor: 'accent1', lumMod: 0.2, lumOff: 0.8 }, colors)).toBe('#D6E0F5');
    expect(resolveColour({ themeColor: 'accent1', lumMod: 0.5 }, colors)).toBe('#193366');
    expect(resolveColour({ themeColor: 'accent6' }, colors)).toBeUndefined();
  });
});

describe('the rotate popover', () => {
  const doc = {
    slides: [
      {
        id: 's1',
        objects: [
          { id: 'a', type: 'shape', rotationDeg: 45, layout: {} },
          { id: 'b', type: 'shape', layout: {} },
        ],
      },
    ],
  };
  const targets = doc.slides[0]!.objects.map((o) => ({
    id: o.id,
    slideId: 's1',
    object: o as Record<string, unknown>,
  }));

  it.each(['45 rad', 'abc', '4 5'])('refuses %j with the angle sentence', (typed) => {
    expect(() => rotationBatch(doc as never, targets, typed)).toThrow('Enter an angle in degrees, such as 45.');
  });

  it('changes nothing for an empty field or the primary angle, and rotates all as one batch otherwise', () => {
    expect(rotationBatch(doc as never, targets, '')).toBeUndefined();
    expect(rotationBatch(doc as never, [targets[1]!, targets[0]!], '45 degrees')).toBeUndefined();
    const batch = rotationBatch(doc as never, targets, '450°')!;
    expect(batch.label).toBe('Rotate 2 objects to 90°');
    expect(batch.ops.map((op) => [op.target.id, (op as { after?: unknown }).after])).toEqual([
      ['a', 90],
      ['b', 90],
    ]);
  });
});

describe('tooltip placement', () => {
  const view = { width: 800, height: 600 };
  const size = { width: 200, height: 60 };
  it.each([
    [
      'below, clamped 8 px from the right edge',
      { left: 700, top: 100, width: 40, height: 20 },
      { left: 592, top: 126, side: 'below' },
    ],
    [
      'above when it does not fit below',
      { left: 100, top: 540, width: 40, height: 20 },
      { left: 100, top: 474, side: 'above' },
    ],
    [
      'to the right when neither fits',
      { left: 100, top: 30, width: 40, height: 540 },
      { left: 146, top: 30, side: 'right' },
    ],
    [
      'to the left when only that fits',
      { left: 560, top: 30, width: 200, height: 540 },
      { left: 354, top: 30, side: 'left' },
    ],
  ] as const)('%s', (_name, anchor, expected) => {
    expect(placeTooltip(anchor, size, view)).toEqual(expected);
  });
  it('stays hidden when it fits nowhere', () => {
    expect(placeTooltip({ left: 0, top: 0, width: 800, height: 600 }, size, view)).toBeUndefined();
  });
  it('reads the label with its shortcut, the hint and the reason', () => {
    expect(
      tooltipLines({ label: 'Bold', keysLabel: 'Ctrl+B', hint: 'Bold text.', reason: 'Select words first.' }),
    ).toEqual(['Bold (Ctrl+B)', 'Bold text.', 'Select words first.']);
  });
});
