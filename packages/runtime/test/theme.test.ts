import { afterEach, describe, expect, it } from 'vitest';
import { applyTheme, FONT_NOT_IN_ASSETS, identifier, themeColorProperty } from '../src/chrome/theme';
import {
  playerStylesheet,
  retainPlayerAccessibilityStyles,
  selectorList,
  STYLE_ELEMENT_ID,
} from '../src/chrome/stylesheet';
import { CAPTION_SIZE_KEY, readSessionCaptionSize, writeSessionCaptionSize } from '../src/engine/caption-size';
import type { CourseDocument } from '../src/doc';

const doc = (extra: Partial<CourseDocument>): CourseDocument =>
  ({ id: 'c', canvas: { width: 10, height: 10 }, slides: [{ id: 's' }], ...extra }) as CourseDocument;
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('theme identifiers', () => {
  it.each([
    ['accent1', '--dm-color-accent1'],
    ['custom.brand blue', '--dm-color-custom-brand_20_blue'],
    ['custom.café', '--dm-color-custom-caf_e9_'],
    ['custom.a_b', '--dm-color-custom-a_5f_b'],
    ['custom.🙂', '--dm-color-custom-_1f642_'],
  ])('%s → %s', (slot, property) => expect(themeColorProperty(slot)).toBe(property));

  it('keeps letters, digits and dashes', () => expect(identifier('Abc-09')).toBe('Abc-09'));
});

describe('applyTheme', () => {
  afterEach(() => document.body.replaceChildren());

  it('sets only the accent and the scope for a course with nothing but a player accent, and undoes both', () => {
    const root = document.createElement('div');
    root.style.setProperty('--dm-player-accent', 'red');
    const applied = applyTheme(root, { doc: doc({ player: { colors: { accent: '#112233' } } } as any) });
    expect(root.style.getPropertyValue('--dm-player-accent')).toBe('#112233');
    expect(root.getAttribute('data-ccf-theme-scope')).toMatch(/^dm-theme-\d+$/);
    const props = Array.from({ length: root.style.length }, (_, i) => root.style.item(i));
    expect(props.filter((p) => /^--dm-(color|font|player-(bg|fg|font))/.test(p))).toEqual([]);
    applied.dispose();
    expect(root.style.getPropertyValue('--dm-player-accent')).toBe('red');
    expect(root.hasAttribute('data-ccf-theme-scope')).toBe(false);
  });

  it('aliases the first of two families of one name, writes its faces with escaped addresses, and no rule escapes', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    const family = 'Evil"}</style><i>';
    const events: any[] = [];
    const applied = applyTheme(root, {
      doc: doc({
        assets: [
          { id: 'f1', type: 'font' },
          { id: 'f2', type: 'font' },
        ],
        theme: {
          fonts: { minor: family },
          fontFamilies: [
            { family, assetId: 'f1', variants: [{ bold: true }, { italic: true }] },
            { family, assetId: 'f2' },
            { family: 'Lost', assetId: 'nope' },
          ],
          colors: { hyperlink: '#0000FF' },
        },
      } as any),
      assets: (a) => `fonts/${a.id}") }body{color:red}.ttf`,
      emit: (e) => events.push(e),
    });
    const scope = root.getAttribute('data-ccf-theme-scope')!;
    expect([...applied.fontAliases]).toEqual([
      [family, `${scope}-font-0`],
      ['Lost', `${scope}-font-2`],
    ]);
    expect(root.style.getPropertyValue('--dm-font-minor')).toContain(`"${scope}-font-0"`);
    await flush();
    await flush();
    const style = root.querySelector('style.dm-theme-styles')!;
    const sheet = style.textContent!;
    expect(sheet.match(/@font-face/g)).toHaveLength(2);
    expect(sheet).toContain('font-weight:bold');
    expect(sheet).toContain('font-style:italic');
    expect(sheet).not.toContain('f2');
    // The address stays one CSS string and "<" never appears raw.
    expect(sheet).toContain('url("fonts/f1\\22 ) }body{color:red}.ttf")');
    expect(sheet).not.toContain('<');
    expect(root.querySelectorAll('style')).toHaveLength(1);
    expect(root.querySelector('i')).toBeNull();
    applied.dispose();
    expect(root.querySelector('style')).toBeNull();
  });

  it('reports a font asset the document lacks, and writes no face after dispose', async () => {
    const root = document.createElement('div');
    const events: any[] = [];
    let resolve!: (url: string) => void;
    const applied = applyTheme(root, {
      doc: doc({
        assets: [{ id: 'f1' }],
        theme: {
          fontFamilies: [
            { family: 'Slow', assetId: 'f1' },
            { family: 'Lost', assetId: 'gone' },
          ],
        },
      } as any),
      assets: () => new Promise<string>((r) => (resolve = r)),
      emit: (e) => events.push(e),
    });
    expect(events).toEqual([
      { type: 'assetUnavailable', assetId: 'gone', reason: 'missing', message: FONT_NOT_IN_ASSETS },
    ]);
    applied.dispose();
    await flush();
    resolve('slow.woff2');
    await flush();
    expect(root.querySelector('style')).toBeNull();
  });

  it('marks an authored chrome palette and colours feedback with it', () => {
    const root = document.createElement('div');
    applyTheme(root, {
      doc: doc({ theme: { colors: { dark1: '#101010', light1: '#FAFAFA', accent1: '#0055AA' } } } as any),
    });
    expect(root.getAttribute('data-ccf-chrome-palette')).toBe('authored');
    expect(root.style.getPropertyValue('--dm-chrome-text')).not.toBe('');
    expect(root.querySelector('style')!.textContent).toContain('.dm-feedback{');
  });
});

describe('player stylesheet', () => {
  it('keeps the rule groups in order with the focus ring first', () => {
    const text = playerStylesheet();
    expect(text.indexOf('box-shadow:0 0 0 2px #ffffff, 0 0 0 4px #0f172a')).toBeLessThan(text.indexOf('.dm-header{'));
    expect(text).toContain('--dm-target-size:calc(24.1px / var(--dm-stage-scale, 1))');
  });

  it('splits a selector list only at its top-level commas', () => {
    expect(selectorList('a, b:is(c, d) > e, [data-x="1,2"], f:not(g, h)')).toEqual([
      'a',
      'b:is(c, d) > e',
      '[data-x="1,2"]',
      'f:not(g, h)',
    ]);
  });

  it('installs one sheet per document however many retain it, and removes it with the last release', () => {
    const d = document.implementation.createHTMLDocument('x');
    const installed = () => (d.adoptedStyleSheets?.length ?? 0) + d.querySelectorAll(`#${STYLE_ELEMENT_ID}`).length;
    const a = retainPlayerAccessibilityStyles(d);
    const b = retainPlayerAccessibilityStyles(d);
    expect(installed()).toBe(1);
    a();
    a();
    expect(installed()).toBe(1);
    b();
    expect(installed()).toBe(0);
  });
});

describe('session caption size', () => {
  it('reads a stored size and ignores any other text', () => {
    sessionStorage.setItem(CAPTION_SIZE_KEY, 'large');
    expect(readSessionCaptionSize()).toBe('large');
    sessionStorage.setItem(CAPTION_SIZE_KEY, 'huge');
    expect(readSessionCaptionSize()).not.toBe('huge');
  });

  it('keeps the memory copy when storage throws', () => {
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error('full');
    };
    try {
      writeSessionCaptionSize('small');
    } finally {
      Storage.prototype.setItem = original;
    }
    const get = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error('denied');
    };
    try {
      expect(readSessionCaptionSize()).toBe('small');
    } finally {
      Storage.prototype.getItem = get;
    }
  });
});
