import { describe, expect, it } from 'vitest';
import {
  applyThemeColorModifiers,
  cssFontFamily,
  cssStringLiteral,
  fontFamilyCss,
  genericFontFamily,
  isSafeLinkUrl,
  pointToPixel,
  resolveColorValue,
  safeHref,
  wireExternalLink,
} from '../src/colors';

const theme = { colors: { accent1: '#4472C4', dark1: '#000000', light1: '#FFFFFF', accent2: '#ED7D3180' } };

describe('colour values', () => {
  it.each([
    ['#a1b2c3', '#a1b2c3'],
    ['#A1B2C3FF', '#A1B2C3FF'],
    ['#abc', undefined],
    ['red', undefined],
    ['rgb(0,0,0)', undefined],
    [undefined, undefined],
    [{ lumMod: 2 }, undefined],
    [{ themeColor: 'accent6' }, undefined],
    [{ themeColor: 'accent1' }, '#4472C4'],
    [{ themeColor: 'dark1', lumOff: 0.5 }, '#808080'],
    [{ themeColor: 'accent1', alpha: 0.5 }, '#4472C480'],
    [{ themeColor: 'accent1', alpha: 1 }, '#4472C4'],
  ])('%j resolves to %j', (value, expected) => {
    expect(resolveColorValue(value, theme)).toBe(expected);
  });

  it('darkens with lumMod and keeps eight-digit alpha without a stated one', () => {
    const darker = resolveColorValue({ themeColor: 'accent1', lumMod: 0.75 }, theme)!;
    expect(darker).toMatch(/^#[0-9A-F]{6}$/);
    expect(darker).toBe('#2F5597');
    expect(applyThemeColorModifiers('#ED7D3180', { lumOff: 0.1 })).toMatch(/^#[0-9A-F]{6}80$/);
    expect(applyThemeColorModifiers('#ed7d3180', {})).toBe('#ed7d3180');
    expect(applyThemeColorModifiers('blue', { lumMod: 1 })).toBeUndefined();
  });

  it('converts points with and without font scale', () => {
    expect(pointToPixel(12)).toBe(16);
    expect(pointToPixel(12, 150)).toBe(24);
  });
});

describe('font families', () => {
  it.each([
    ['Fira Code', 'monospace'],
    ['My Code Font', 'monospace'],
    ['Courier Prime', 'monospace'],
    ['Open Sans', 'sans-serif'],
    ['Zilla Slab', 'serif'],
    ['Foo Slab', 'serif'],
    ['Georgia', 'serif'],
    ['Caveat', 'cursive'],
    ['Happy Handwriting', 'sans-serif'],
    ['  Times   New Roman ', 'serif'],
    ['Monotype Corsiva', 'sans-serif'],
    ['PT Serif Caption', 'serif'],
  ])('%s is %s', (family, generic) => {
    expect(genericFontFamily(family)).toBe(generic);
  });

  it('writes CSS family lists and strings', () => {
    expect(cssFontFamily('Serif')).toBe('serif');
    expect(cssFontFamily('Inter')).toBe('"Inter", sans-serif');
    expect(cssStringLiteral('a"b\\c\n')).toBe('"a\\"b\\\\c\\a "');
    expect(fontFamilyCss('Calibri', { fontAliases: new Map([['Calibri', 'Inter']]) })).toBe(
      '"Inter", "Calibri", sans-serif',
    );
    expect(fontFamilyCss('Calibri', {})).toBe('"Calibri", sans-serif');
  });
});

describe('link addresses', () => {
  it.each([
    [' javascript:alert(1)', null],
    ['\\\\evil\\share', null],
    ['//evil.example/x', null],
    ['/\\evil', null],
    ['java\u0000script:alert(1)', null],
    ['data:text/html,hi', null],
    ['vbscript:x', null],
    ['1http://x', null],
    ['', null],
    ['  \u0007 ', null],
    [42, null],
    ['page.html#part', 'page.html#part'],
    ['mailto:a@b.example', 'mailto:a@b.example'],
    ['HTTPS://Example.org/A', 'HTTPS://Example.org/A'],
    ['  http://x.example \n', 'http://x.example'],
    ['docs/a:b', 'docs/a:b'],
    ['?q=javascript:1', '?q=javascript:1'],
  ])('%j gives %j', (url, expected) => {
    expect(safeHref(url)).toBe(expected);
    expect(isSafeLinkUrl(url)).toBe(expected !== null);
  });

  it('takes over every way of following an external anchor', () => {
    const a = document.createElement('a');
    a.href = 'https://example.org';
    let count = 0;
    wireExternalLink(a, () => {
      count += 1;
    });
    const click = new MouseEvent('click', { cancelable: true, bubbles: true });
    a.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    a.dispatchEvent(new MouseEvent('auxclick', { cancelable: true, button: 1 }));
    const right = new MouseEvent('auxclick', { cancelable: true, button: 2 });
    a.dispatchEvent(right);
    expect(right.defaultPrevented).toBe(false);
    a.dispatchEvent(new MouseEvent('contextmenu', { cancelable: true }));
    const enter = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
    a.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    expect(count).toBe(4);
  });
});
