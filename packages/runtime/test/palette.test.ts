import { describe, expect, it } from 'vitest';
import {
  DARK_CHROME_COLORS,
  LIGHT_CHROME_COLORS,
  PALETTE_KEYS,
  chromePaletteFor,
  contrastRatio,
  derivePalette,
  paletteDeclarations,
  parseHexColor,
  resolveAccessibleChromeThemeColors,
  themeButtonTextColor,
} from '../src/palette';

const LIGHT = {
  text: '#0f172a',
  muted: '#656b77',
  surface: '#ffffff',
  backdrop: '#f4f5f7',
  border: '#e2e3e5',
  track: '#e2e3e5',
  accent: '#4f46e5',
  onAccent: '#ffffff',
  accentText: '#4f46e5',
  accentUi: '#4f46e5',
  tint: '#ededfc',
  primary: '#0f172a',
  onPrimary: '#ffffff',
};
const DARK = {
  text: '#eef0f4',
  muted: '#989ba1',
  surface: '#171b24',
  backdrop: '#0e1118',
  border: '#31353d',
  track: '#31353d',
  accent: '#8b8cf8',
  onAccent: '#0f172a',
  accentText: '#8b8cf8',
  accentUi: '#8b8cf8',
  tint: '#232639',
  primary: '#eef0f4',
  onPrimary: '#171b24',
};

describe('chrome palette', () => {
  it.each([
    ['light', LIGHT_CHROME_COLORS, LIGHT],
    ['dark', DARK_CHROME_COLORS, DARK],
  ])('derives the built-in %s set exactly', (_name, inputs, expected) => {
    expect(derivePalette(inputs)).toEqual(expected);
  });

  it('keeps the declared key order in declarations', () => {
    const text = paletteDeclarations(derivePalette(LIGHT_CHROME_COLORS));
    expect(text.split(';').map((d) => d.split(':')[0])).toEqual([
      '--dm-chrome-text',
      '--dm-chrome-muted',
      '--dm-chrome-surface',
      '--dm-chrome-backdrop',
      '--dm-chrome-border',
      '--dm-chrome-track',
      '--dm-chrome-accent',
      '--dm-chrome-on-accent',
      '--dm-chrome-accent-text',
      '--dm-chrome-accent-ui',
      '--dm-chrome-tint',
      '--dm-chrome-primary',
      '--dm-chrome-on-primary',
    ]);
    expect(text).toContain('--dm-chrome-on-accent:#ffffff');
  });

  it('refuses an input that is not a hex colour', () => {
    expect(() => derivePalette({ ...LIGHT_CHROME_COLORS, accent: 'blue' })).toThrow('palette: not a hex colour: blue');
  });

  it.each([
    // mid grey on a slightly lighter grey: ink on the course's own surface
    ['#8a8a8a', '#a8a8a8', { fg: '#0f172a', bg: '#a8a8a8' }],
    // two dark colours where white reads on light1
    ['#202020', '#303a50', { fg: '#ffffff', bg: '#303a50' }],
    // a mid grey that neither ink nor white reaches 4.5:1 on: fallback pair
    ['#707070', '#7b7b7b', { fg: '#1f2933', bg: '#ffffff' }],
    ['#000000', '#ffffff', null],
    [undefined, undefined, null],
  ])('readable text for dark1 %s on light1 %s', (dark1, light1, expected) => {
    expect(resolveAccessibleChromeThemeColors(dark1, light1)).toEqual(expected);
  });

  it('picks on-accent text by contrast and replaces a pale accent for interface parts', () => {
    const yellow = derivePalette({ ...LIGHT_CHROME_COLORS, accent: '#ffd400' });
    expect(yellow.onAccent).toBe('#0f172a');
    const navy = derivePalette({ ...LIGHT_CHROME_COLORS, accent: '#001f5b' });
    expect(navy.onAccent).toBe('#ffffff');
    const pale = derivePalette({ ...LIGHT_CHROME_COLORS, accent: '#c7d2fe' });
    expect(pale.accentUi).toBe(pale.accentText);
    expect(pale.accentUi).not.toBe('#c7d2fe');
    expect(contrastRatio(parseHexColor(pale.accentText)!, parseHexColor('#ffffff')!)).toBeGreaterThanOrEqual(4.5);
  });

  it('every text colour of a derived palette reaches 4.5:1 on its surfaces', () => {
    const p = derivePalette({ text: '#444444', surface: '#fafafa', accent: '#ff8800', backdrop: '#eeeeee' });
    for (const fg of [p.text, p.muted]) {
      for (const bg of [p.surface, p.backdrop, p.tint]) {
        expect(contrastRatio(parseHexColor(fg)!, parseHexColor(bg)!)).toBeGreaterThanOrEqual(4.5);
      }
    }
    expect(contrastRatio(parseHexColor(p.onAccent)!, parseHexColor(p.accent)!)).toBeGreaterThanOrEqual(4.5);
  });

  it('derives a course palette only from authored colours', () => {
    expect(chromePaletteFor({ slides: [] })).toBeNull();
    const onlyAccent = chromePaletteFor({ slides: [], theme: { colors: { accent1: '#0b6e4f' } } })!;
    expect(onlyAccent.accent).toBe('#0b6e4f');
    expect(onlyAccent.text).toBe(LIGHT.text);
    expect(onlyAccent.surface).toBe(LIGHT.surface);
    expect(onlyAccent.tint).not.toBe(LIGHT.tint);
    const playerFirst = chromePaletteFor({
      slides: [],
      theme: { colors: { dark1: '#111111', accent2: '#aa0000' } },
      player: { colors: { text: { themeColor: 'accent2' } } },
    })!;
    expect(playerFirst.text).toBe('#aa0000');
    expect(PALETTE_KEYS.every((k) => /^#[0-9a-f]{6}$/.test(onlyAccent[k]))).toBe(true);
  });

  it('chooses ink or white for theme button text', () => {
    expect(themeButtonTextColor('#ffff00')).toBe('#0f172a');
    expect(themeButtonTextColor('#1e3a8a')).toBe('#ffffff');
  });
});
