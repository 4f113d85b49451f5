import { describe, expect, it } from 'vitest';
import {
  courseContainsPlainWebObject,
  isAcceptedMimeType,
  isPortablePreviewPath,
  isPreviewFontFaceCss,
  isPreviewLogEntry,
  isPreviewStateSnapshot,
  isValidViewportSize,
} from '../src/protocol';

const rule = (family = 'Open Sans', extra = '') =>
  `@font-face{font-family:"${family}";font-style:normal;font-weight:400;font-display:swap;src:url("data:font/woff2;base64,AAAA+/9=${extra}") format("woff2");unicode-range:U+0000-00FF,U+0131}`;

describe('message validators', () => {
  it('checks snapshots key by key', () => {
    const good = {
      currentSlideId: 's1',
      openLayerIds: ['l1'],
      variables: { v: 'x', n: 1, b: true },
      quizzes: { q: { attemptCount: 0, presentedQuestionIds: [], drawSeed: 3 } },
    };
    expect(isPreviewStateSnapshot(good)).toBe(true);
    const bad: Array<[string, unknown]> = [
      ['extra key', { ...good, extra: 1 }],
      ['duplicate layers', { ...good, openLayerIds: ['a', 'a'] }],
      ['too many layers', { ...good, openLayerIds: Array.from({ length: 257 }, (_, i) => `l${i}`) }],
      ['proto key', { ...good, variables: JSON.parse('{"__proto__": 1}') }],
      ['infinite number', { ...good, variables: { v: Infinity } }],
      ['long text', { ...good, variables: { v: 'x'.repeat(8193) } }],
      ['null value', { ...good, variables: { v: null } }],
      ['quiz extra key', { ...good, quizzes: { q: { attemptCount: 0, presentedQuestionIds: [], other: 1 } } }],
      ['negative attempts', { ...good, quizzes: { q: { attemptCount: -1, presentedQuestionIds: [] } } }],
      ['empty slide id', { ...good, currentSlideId: '' }],
    ];
    for (const [name, value] of bad) expect(isPreviewStateSnapshot(value), name).toBe(false);
  });

  it('checks log entries', () => {
    expect(isPreviewLogEntry({ seq: 0, at: 0, summary: '', eventType: 'x' })).toBe(true);
    expect(isPreviewLogEntry({ seq: 0, at: 0, summary: 'x'.repeat(4097), eventType: 'x' })).toBe(false);
    expect(isPreviewLogEntry({ seq: 0, at: -1, summary: '', eventType: 'x' })).toBe(false);
    expect(isPreviewLogEntry({ seq: 0, at: 0, summary: '', eventType: '' })).toBe(false);
    expect(isPreviewLogEntry({ seq: 0, at: 0, summary: '', eventType: 'x', more: 1 })).toBe(false);
  });

  it('accepts only the font rule form, one per line with a final line feed', () => {
    expect(isPreviewFontFaceCss('')).toBe(true);
    expect(isPreviewFontFaceCss(rule() + '\n' + rule('Lora') + '\n')).toBe(true);
    expect(isPreviewFontFaceCss(rule())).toBe(false);
    expect(isPreviewFontFaceCss(rule('Bad"Name') + '\n')).toBe(false);
    expect(isPreviewFontFaceCss(rule('A', `");url(http://x)`) + '\n')).toBe(false);
    expect(isPreviewFontFaceCss(rule().replace('400', '450') + '\n')).toBe(false);
    expect(isPreviewFontFaceCss(rule() + '\n\n')).toBe(false);
  });

  it('checks MIME types, viewport sizes and asset paths', () => {
    expect(isAcceptedMimeType('image/svg+xml')).toBe(true);
    expect(isAcceptedMimeType('text/html; charset=utf-8')).toBe(false);
    expect(isAcceptedMimeType('a/' + 'b'.repeat(127))).toBe(false);
    expect(isValidViewportSize({ width: 16_384, height: 1 })).toBe(true);
    expect(isValidViewportSize({ width: 0, height: 10 })).toBe(false);
    expect(isValidViewportSize({ width: 1.5, height: 10 })).toBe(false);
    expect(isValidViewportSize(null)).toBe(true);
    const paths: Array<[string, boolean]> = [
      ['assets/a.png', true],
      ['com0.txt', true],
      ['../a.png', false],
      ['/a', false],
      ['a//b', false],
      ['a/con.txt', false],
      ['LPT².x', false],
      ['a.', false],
      ['a?', false],
      ['a\u0085b', false],
      ['é'.repeat(2048), true],
      ['é'.repeat(2049), false],
    ];
    for (const [p, ok] of paths) expect(isPortablePreviewPath(p), p).toBe(ok);
  });

  it('finds plain web objects below the slides only', () => {
    const web = (interaction: unknown) => ({
      slides: [{ id: 's', objects: [{ type: 'group', children: [{ type: 'webObject', web: { interaction } }] }] }],
    });
    expect(courseContainsPlainWebObject(web(undefined))).toBe(true);
    expect(courseContainsPlainWebObject(web({ id: 'w' }))).toBe(false);
    expect(courseContainsPlainWebObject({ slides: [], master: { objects: [{ type: 'webObject' }] } })).toBe(false);
  });
});
