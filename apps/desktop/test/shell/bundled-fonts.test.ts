// The editor's own font rules: every bundled face, and each family's latin faces declared last.
import { COURSE_FONT_CATALOGUE, fontFaceCss } from '@dunmarrow/zoz';
import { expect, it } from 'vitest';

import { BUNDLED_FONTS_ATTRIBUTE, installBundledFonts } from '../../src/shell/bundled-fonts';

const rulesOf = (css: string) => css.split('\n').filter(Boolean);

function installed(fileUrl: (name: string) => string | undefined): string[] {
  const doc = document.implementation.createHTMLDocument('');
  installBundledFonts(fileUrl, doc);
  installBundledFonts(fileUrl, doc);
  const styles = doc.head.querySelectorAll(`style[${BUNDLED_FONTS_ATTRIBUTE}]`);
  expect(styles).toHaveLength(1);
  return rulesOf(styles[0]!.textContent ?? '');
}

it('declares every face the catalogue ships, once, and only those with a file', () => {
  const all = (name: string) => `/assets/${name}`;
  expect([...installed(all)].sort()).toEqual(rulesOf(fontFaceCss(COURSE_FONT_CATALOGUE, all)).sort());
  const someMissing = (name: string) => (name.startsWith('caveat-') ? undefined : all(name));
  const rules = installed(someMissing);
  expect(rules.some((rule) => rule.includes('"Caveat"'))).toBe(false);
  expect([...rules].sort()).toEqual(rulesOf(fontFaceCss(COURSE_FONT_CATALOGUE, someMissing)).sort());
});

// WebKit tries a family's faces from the last declared; a latin-ext face tried first and not loaded
// (the start screen never needs one) costs a fontconfig look-up for every size and weight drawn.
it("declares each family's latin face after its latin-ext face of the same weight and style", () => {
  const rules = installed((name) => `/assets/${name}`);
  const faces = rules.map((rule) => ({
    key: /font-family:([^;]+);font-style:(\w+);font-weight:(\d+)/.exec(rule)!.slice(1).join(' '),
    subset: /-(latin-ext|latin)-\d+-\w+\.woff2/.exec(rule)![1],
  }));
  const keys = new Set(faces.map((face) => face.key));
  expect(keys.size).toBeGreaterThan(10);
  for (const key of keys) {
    const order = faces.filter((face) => face.key === key).map((face) => face.subset);
    expect(order, key).toEqual(['latin-ext', 'latin']);
  }
});
