import { describe, expect, it } from 'vitest';
import { colorValuesEqual, parseColorValue, resolveColorValue, SHADE_PRESETS, type Theme } from '../src';

const theme: Theme = {
  colors: { accent1: '#2563EB', light1: '#ffffff', dark1: '#808080', accent2: '#abcdef80', hyperlink: 'blue' },
};

describe('resolveColorValue', () => {
  it.each<[string, unknown, string | undefined]>([
    ['accent1 darker 25%', { themeColor: 'accent1', lumMod: 0.75 }, '#1146BB'],
    ['accent1 darker 25% at half opacity', { themeColor: 'accent1', lumMod: 0.75, alpha: 0.5 }, '#1146BB80'],
    ['white at half lightness', { themeColor: 'light1', lumMod: 0.5 }, '#808080'],
    ['grey lightened by an offset', { themeColor: 'dark1', lumOff: 0.1 }, '#9A9A9A'],
    ['a lighter-80 tint of white stays white', { themeColor: 'light1', lumMod: 0.2, lumOff: 0.8 }, '#FFFFFF'],
    ['an eight-digit slot without modifiers, exactly as stored', { themeColor: 'accent2' }, '#abcdef80'],
    ['an eight-digit slot keeps its opacity under lumMod', { themeColor: 'accent2', lumMod: 1 }, '#ABCDEF80'],
    ['alpha 1 drops the slot opacity', { themeColor: 'accent2', alpha: 1 }, '#ABCDEF'],
    ['alpha replaces the slot opacity', { themeColor: 'accent2', alpha: 0 }, '#ABCDEF00'],
    ['a missing slot', { themeColor: 'accent6' }, undefined],
    ['a slot that is not a colour', { themeColor: 'hyperlink' }, undefined],
    ['a literal', '#00ff00', '#00ff00'],
    ['an untrimmed literal', ' #00ff00 ', undefined],
    ['nothing', undefined, undefined],
  ])('%s', (_name, value, expected) => {
    expect(resolveColorValue(value as any, theme)).toBe(expected);
  });

  it('gives nothing for a reference without a theme', () => {
    expect(resolveColorValue({ themeColor: 'accent1' }, undefined)).toBeUndefined();
  });
});

describe('parseColorValue', () => {
  it.each<[string, unknown, unknown]>([
    ['a padded colour', ' #A1B2C3 ', { ok: true, value: '#A1B2C3' }],
    [
      'a reference, copied with only its given keys',
      { themeColor: 'accent3', lumMod: 0.5 },
      { ok: true, value: { themeColor: 'accent3', lumMod: 0.5 } },
    ],
    ['a bad literal', ' red ', { ok: false, problem: '" red " is not #RRGGBB or #RRGGBBAA' }],
    ['a number', 3, { ok: false, problem: 'expected "#RRGGBB", "#RRGGBBAA" or { "themeColor": "accent1" }' }],
    ['an array', ['#000000'], { ok: false, problem: 'expected "#RRGGBB", "#RRGGBBAA" or { "themeColor": "accent1" }' }],
    [
      'an unknown key',
      { themeColor: 'accent1', tint: 1 },
      { ok: false, problem: 'unknown theme colour key "tint" (allowed: themeColor, lumMod, lumOff, alpha)' },
    ],
    [
      'the custom slot',
      { themeColor: 'custom' },
      {
        ok: false,
        problem:
          'unknown theme colour slot "custom" (allowed: dark1, light1, dark2, light2, accent1, accent2, accent3, accent4, accent5, accent6, hyperlink, followedHyperlink, correct, incorrect)',
      },
    ],
    [
      'lumMod 11',
      { themeColor: 'accent1', lumMod: 11 },
      { ok: false, problem: 'lumMod must be a number from 0 to 10' },
    ],
    [
      'lumOff first failure order',
      { themeColor: 'accent1', lumOff: -2, alpha: 3 },
      { ok: false, problem: 'lumOff must be a number from -1 to 1' },
    ],
    [
      'alpha not a number',
      { themeColor: 'accent1', alpha: '1' },
      { ok: false, problem: 'alpha must be a number from 0 to 1' },
    ],
    [
      'an infinite modifier',
      { themeColor: 'accent1', lumMod: Infinity },
      { ok: false, problem: 'lumMod must be a number from 0 to 10' },
    ],
  ])('%s', (_name, value, expected) => {
    expect(parseColorValue(value)).toEqual(expected);
  });

  it('returns a fresh reference', () => {
    const input = { themeColor: 'accent1' };
    const result = parseColorValue(input);
    expect(result.ok && result.value).not.toBe(input);
  });
});

describe('colorValuesEqual', () => {
  it.each<[unknown, unknown, boolean]>([
    [undefined, undefined, true],
    [undefined, '#000000', false],
    ['#abcdef', '#ABCDEF', true],
    ['#abcdef', { themeColor: 'accent1' }, false],
    [{ themeColor: 'accent1', lumMod: 0.5 }, { lumMod: 0.5, themeColor: 'accent1' }, true],
    [{ themeColor: 'accent1', lumMod: 0.5 }, { themeColor: 'accent1' }, false],
    [{ themeColor: 'accent1', alpha: 0.5 }, { themeColor: 'accent2', alpha: 0.5 }, false],
  ])('%j and %j', (a, b, expected) => {
    expect(colorValuesEqual(a as any, b as any)).toBe(expected);
  });
});

it('offers the five shade presets in order', () => {
  expect(SHADE_PRESETS.map((p) => [p.id, p.label, p.lumMod, p.lumOff])).toEqual([
    ['lighter80', 'Lighter 80%', 0.2, 0.8],
    ['lighter60', 'Lighter 60%', 0.4, 0.6],
    ['lighter40', 'Lighter 40%', 0.6, 0.4],
    ['darker25', 'Darker 25%', 0.75, undefined],
    ['darker50', 'Darker 50%', 0.5, undefined],
  ]);
});
