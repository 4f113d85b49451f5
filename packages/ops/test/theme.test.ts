import { describe, expect, it } from 'vitest';
import { THEME_PRESETS, validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import type { EditPlan } from '../src/builders/frame';
import {
  applyThemePreset,
  defaultFormattingFromObject,
  exportThemeFile,
  importThemeFile,
  readThemeFile,
  resetTheme,
  setDefaultFormatting,
  setThemeColor,
  setThemeFonts,
} from '../src/builders/theme';
import { validCourse } from './fixtures';

function course(): any {
  const d = validCourse();
  d.theme = {
    name: 'Mine',
    colors: { accent1: '#2563EB', dark1: '#111111' },
    fonts: { major: 'Inter', minor: 'Inter' },
    fontFamilies: [{ family: 'House Sans' }],
  };
  d.slides[0].objects[0].shape = { kind: 'rectangle', fill: { type: 'solid', color: { themeColor: 'accent1' } } };
  return d;
}
function apply(d: any, p: EditPlan) {
  const log = new OperationLog(d);
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  const after = JSON.stringify(d);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
  return after;
}

describe('theme colours and fonts', () => {
  it('clearing accent1 detaches references to it in the same batch', () => {
    const d = course();
    const p = setThemeColor(d, { slot: 'accent1', color: null });
    expect(p.label).toBe('Clear theme colour accent1');
    apply(d, p);
    expect(d.theme.colors).toEqual({ dark1: '#111111' });
    expect(d.slides[0].objects[0].shape.fill.color).toBe('#2563EB');
  });

  it.each([
    [{ slot: 'accent9', color: '#000000' }, 'Unknown theme colour slot "accent9".'],
    [
      { slot: '9x', color: '#000000', custom: true },
      'Invalid custom slot name: must start with a letter and contain only letters, digits, underscores, or hyphens.',
    ],
    [{ slot: 'dark1', color: '' }, 'Invalid colour value: colour string must not be empty.'],
    [{ slot: 'dark1', color: 'red' }, 'Invalid colour value: expected #RRGGBB or #RRGGBBAA (hex digits).'],
    [{ slot: 'dark1', color: '#12345' }, 'Invalid colour value: expected #RRGGBB or #RRGGBBAA (hex digits).'],
  ])('refuses colour %j', (input, message) => expect(() => setThemeColor(course(), input)).toThrow(message));

  it('sets fonts within what a theme file accepts', () => {
    const d = course();
    const p = setThemeFonts(d, { major: 'House Sans', fontScalePercent: 120 });
    expect(p.label).toBe('Update theme fonts');
    apply(d, p);
    expect(setThemeFonts(d, { minor: 'Inter' }).ops).toEqual([]);
    expect(() => setThemeFonts(d, { major: 'Comic Web Font' })).toThrow(
      'is not a bundled or packaged course font (network fonts are not allowed)',
    );
    expect(() => setThemeFonts(d, { fontScalePercent: 401 })).toThrow(
      'Invalid font scale: must be a number between 1 and 400.',
    );
    expect(() => setThemeFonts(d, { name: ' ' })).toThrow('Invalid theme name: string must not be empty.');
  });
});

describe('theme files', () => {
  it('exports a theme that imports again, keeping packaged fonts', () => {
    const d = course();
    const text = exportThemeFile(d);
    expect(text.endsWith('}\n')).toBe(true);
    expect(JSON.parse(text)).toEqual({
      name: 'Mine',
      colors: { accent1: '#2563EB', dark1: '#111111' },
      fonts: { major: 'Inter', minor: 'Inter' },
    });
    const other = course();
    other.theme = { fontFamilies: [{ family: 'House Sans' }] };
    other.slides[0].objects[0].shape = { kind: 'rectangle' };
    const p = importThemeFile(other, {
      json: JSON.stringify({ format: 'dunmarrow-theme', version: 1, theme: JSON.parse(text) }),
    });
    expect(p.label).toBe('Import theme "Mine"');
    apply(other, p);
    expect(other.theme.fontFamilies).toEqual([{ family: 'House Sans' }]);
  });

  it('applies every built-in preset and resets', () => {
    for (const preset of THEME_PRESETS) apply(course(), applyThemePreset(course(), { presetId: preset.id }));
    const d = course();
    apply(d, resetTheme(d));
    expect(d.theme).toEqual({ fontFamilies: [{ family: 'House Sans' }] });
    expect(() => applyThemePreset(d, { presetId: 'neon' })).toThrow('Unknown theme preset "neon".');
  });

  it.each([
    ['', 'Theme import failed: the .dmtheme file is empty.'],
    [' '.repeat(10) + 'x'.repeat(256_001), 'exceeds the 256 KB size limit'],
    ['{"__proto__": {"polluted": 1}, "name": "x"}', 'Theme rejected: forbidden prototype key found in .dmtheme JSON.'],
    ['{"name": ', 'Theme import failed: the file is not valid JSON.'],
    ['[1]', 'Theme import failed: expected a JSON object at the root of the .dmtheme file.'],
    ['{"format": "other", "version": 1, "theme": {}}', 'Theme import failed: unsupported format "other".'],
    ['{"format": "dunmarrow-theme", "version": 2, "theme": {}}', 'Theme import failed: unsupported version "2".'],
    ['{"name": "x", "script": 1}', 'Theme rejected: unknown property "script" at theme.'],
    [
      '{"name": "<script>alert(1)</script>", "colors": {"dark1": "#000000"}}',
      'Theme rejected: theme.name contains executable, network, or CSS injection content.',
    ],
    [
      '{"name": "java script : x", "colors": {"dark1": "#000000"}}',
      'contains executable, network, or CSS injection content',
    ],
    ['{"fonts": {"major": "Evil"}}', 'theme.fonts.major "Evil" is not a bundled or packaged course font'],
    ['{"colors": {"dark1": "url(http://x)"}}', 'theme.colors.dark1 must be a hex colour'],
    [
      '{"background": {"fill": {"type": "image", "assetId": "a"}}}',
      'unsupported fill type "image" at theme.background.fill.',
    ],
    ['{"fontScalePercent": 0.5}', 'theme.fontScalePercent must be a number between 1 and 400.'],
    ['{"name": "Empty"}', 'the theme contains no palette colours, fonts, background, or object styles.'],
  ])('refuses %j', (json, message) => {
    expect(() => readThemeFile(json)).toThrow(message);
    expect(({} as any).polluted).toBeUndefined();
  });
});

describe('default formatting', () => {
  it('sets, merges and clears', () => {
    const d = course();
    const p = setDefaultFormatting(d, { text: { fontSizePt: 16, bold: true }, shape: { cornerRadiusPx: 4 } });
    expect(p.label).toBe('Set default object formatting');
    apply(d, p);
    const q = setDefaultFormatting(d, { text: { bold: null } });
    expect((q.ops[0] as any).after).toEqual({ text: { fontSizePt: 16 }, shape: { cornerRadiusPx: 4 } });
    expect(setDefaultFormatting(d, null).label).toBe('Clear default object formatting');
    expect(() => setDefaultFormatting(d, { text: { fontFamily: 'url(http://x)' } })).toThrow(
      'Invalid default text fontFamily: must be a plain font family name without URLs or scripts.',
    );
    expect(() => setDefaultFormatting(d, 'bold')).toThrow(
      'setDefaultObjectFormatting requires a formatting patch object or null to clear.',
    );
  });
});

describe('default formatting from an object', () => {
  it("takes a shape's paint and corners, clearing what it lacks, and a text object's first run", () => {
    const d = course();
    d.defaultFormatting = { shape: { shadow: { color: '#000000' } } };
    d.slides[0].objects[0].name = 'Card';
    d.slides[0].objects[0].shape = {
      kind: 'rectangle',
      fill: { type: 'solid', color: '#ABCDEF' },
      stroke: { widthPx: 2, color: '#010203', dash: 'dot' },
      cornerRadiusPx: 4,
    };
    const p = defaultFormattingFromObject(d, { objectId: 'a' });
    expect(p.label).toBe('Set Card as default shape formatting');
    apply(d, p);
    expect(d.defaultFormatting).toEqual({
      shape: {
        fill: { type: 'solid', color: '#ABCDEF' },
        stroke: { widthPx: 2, color: '#010203', dash: 'dot' },
        cornerRadiusPx: 4,
      },
    });
    d.slides[0].objects.push({
      id: 'tx',
      type: 'text',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      text: { plain: 'Hi', paragraphs: [{ runs: [{ text: 'Hi', style: { color: '#FF0000', bold: true } }] }] },
    });
    const t = defaultFormattingFromObject(d, { objectId: 'tx' });
    expect(t.label).toBe('Set tx as default text formatting');
    apply(d, t);
    expect(d.defaultFormatting.text).toEqual({ color: '#FF0000', bold: true });
    d.slides[0].objects.push({ id: 'pic', type: 'image', bounds: { x: 0, y: 0, width: 10, height: 10 }, image: {} });
    expect(() => defaultFormattingFromObject(d, { objectId: 'pic' })).toThrow(
      'Only a shape, button, or text object can be saved as default formatting (received "image" on "pic").',
    );
  });
});
