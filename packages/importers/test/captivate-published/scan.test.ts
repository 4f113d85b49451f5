// The script's key scans against the patterns they stand for: same matches, same order, also where
// keys touch, repeat, sit inside strings or are cut short.
import { describe, expect, it } from 'vitest';
import {
  collapseWhiteSpace,
  itemStartsOf,
  keyedObjects,
  keyedStrings,
  QuoteIndex,
  readObject,
} from '../../src/captivate/published/scan.js';
import { prettyKeyed } from '../../src/captivate/published/project.js';
import { captionStrings } from '../../src/captivate/published/tables.js';

const KEY = /(?<![\w$])([A-Za-z_$][\w$]*) ?: ?\{/g;
const SPACED_KEY = /(?<![\w$])([A-Za-z_$][\w$]*)\s*:\s*\{/g;
const ITEM_START = /,\s*[A-Za-z_$][\w$]*\s*:\s*\{\s*(?:name|type|b)\s*:/g;
const PRETTY = /\b(?:apsn|tag|ip|parentGroup|mdi|dn):\s+"/;
const CAPTION = /\bvt ?: ?'((?:[^'\\]|\\.)*)'/g;
const DR = /(?<![\w$])[\w$]+ ?: ?(?:'(dr\/[^'\\]*)'|"(dr\/[^"\\]*)")/g;

const byPattern = (text: string, pattern = KEY) =>
  [...text.matchAll(pattern)].map((m) => ({ key: m[1]!, at: m.index, brace: m.index + m[0].length - 1 }));
const startsByPattern = (text: string) => [...text.matchAll(ITEM_START)].map((m) => m.index);
const collapsedByPattern = (text: string) => text.replace(/\s+/g, ' ');

function same(text: string) {
  expect(keyedObjects(text), text).toEqual(byPattern(text));
  expect(keyedStrings(text, 'dr/'), text).toEqual(stringsByPattern(text));
  const spaced = keyedObjects(text, true);
  expect(spaced, text).toEqual(byPattern(text, SPACED_KEY));
  expect(itemStartsOf(text, spaced), text).toEqual(startsByPattern(text));
  expect(collapseWhiteSpace(text), text).toBe(collapsedByPattern(text));
  expect(prettyKeyed(text), text).toBe(PRETTY.test(text));
  const collapsed = collapseWhiteSpace(text);
  expect(captionStrings(collapsed), text).toEqual(
    [...collapsed.matchAll(CAPTION)].map((m) => ({ at: m.index, value: m[1]! })),
  );
}
const stringsByPattern = (text: string) => [...text.matchAll(DR)].map((m) => ({ at: m.index, value: m[1] ?? m[2]! }));

const CASES = [
  '',
  '{',
  'a:{',
  ':{',
  ' : {',
  'a : {b :{c: {d :  {',
  'Slide1:{si:[{n:"x"}]},Slide1c:{b:[0,0,1,1]}',
  '1a:{b:{',
  '$x:{_y:{x9:{',
  'a.b:{c-d:{e+f:{',
  'a::{a: :{a:{{',
  "k:'a:{'",
  'ab\n:{',
  'é:{xé:{',
  'p:\'dr/a.png\',q:"dr/b.png"',
  "p:'dr/a\\'.png',q:'dr/ok.png'",
  "p:'dr/x\"q:\"dr/inside.png\"',r:'dr/after.png'",
  't:"k:\'dr/inside.png\' m:\\"dr/bs\\\\x.png\\""',
  "p : 'dr/spaced.png' ,q:'dr/open",
  "'dr/a.png' :'dr/b.png'",
  "9:'dr/digit.png',$:'dr/dollar.png',.a:'dr/dot.png'",
  "a:'dr/'dr/b.png'",
  "x:'DR/upper.png',y:'dr/ok'",
  'a\n:\t{',
  'a\u00a0:\u3000{b\u2028:{',
  ',a:{name:1},\n  b :\n {\n  type : 2}, c:{ b:[]},d:{bx:1},e:{ names:1},f:{name$:1}',
  ',\n9a:{name:1},_a:{type:1}',
  '  lead and trail  ',
  '\t\r\n\v\f \u00a0\u1680\u2000\u200a\u200b\u2028\u2029\u202f\u205f\u3000\ufeff\u0085\u180e',
  'one two  three\nfour',
  'tag: "x"',
  'apsn:\n\t"Slide1"',
  'mdi:"x",dn : "y"',
  'xtag: "x",_ip: "y",$dn: "z"',
  'parentGroup:\u00a0\u3000"g"',
  'ip:  \'x\' tag:"y"',
  '"',
  ' "',
  ': "',
  "vt:'a',vt :'b\\'c',xvt:'d',_vt: 'e',$vt : 'f'",
  "vt:'open \\' never closed",
  "vt:'a'vt:'b' vt:'",
  "vt:vt:'x' vt ::'y'",
];

/** Script-like text from a few characters the scans care about, the same for every run. */
function generated(seed: number, length: number): string {
  const alphabet = [
    'a',
    'b',
    '1',
    '$',
    '_',
    ' ',
    ':',
    '{',
    '}',
    "'",
    '"',
    '\\',
    'd',
    'r',
    '/',
    '.',
    ',',
    '\n',
    '\u00a0',
  ];
  const words = [
    'dr/',
    ':{',
    ': {',
    " :'dr/",
    ':"dr/',
    'Slide1',
    "\\'",
    ',\n x : {\n name',
    '{ type:',
    '  ',
    'tag',
    'dn',
  ];
  let x = seed * 2654435761 + 1;
  let out = '';
  while (out.length < length) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    const r = (x >>> 0) % 100;
    out += r < 20 ? words[r % words.length] : alphabet[r % alphabet.length];
  }
  return out;
}

describe('script key scans', () => {
  it.each(CASES)('finds what the patterns find in %j', (text) => same(text));

  it('finds what the patterns find in generated text', () => {
    for (let seed = 1; seed <= 300; seed++) same(generated(seed, 400));
  });

  it('collapses a script with more runs than it joins in pieces as the pattern does', () => {
    const text = Array.from({ length: 6000 }, (_, i) => `  item${i}: {\n\ttype: 1 },`).join('\n');
    expect(collapseWhiteSpace(text)).toBe(collapsedByPattern(text));
  });
});

describe('object reading through the quote index', () => {
  // Read as the table scan reads: each keyed object from its brace, in order, the index released
  // up to that brace. Every object must read as the walk over its strings reads it.
  function sameObjects(text: string, limit = 2600) {
    const quotes = new QuoteIndex(text);
    for (const { brace } of keyedObjects(text)) {
      quotes.release(brace);
      expect(readObject(text, brace, limit, quotes), `${text} at ${brace}`).toEqual(readObject(text, brace, limit));
    }
  }
  const near = 'x'.repeat(1_048_574);

  it.each([
    ...CASES.map((text) => [JSON.stringify(text), text]),
    ['escaped quotes and backslashes', "a:{b:'x\\'y',c:{d:'\\\\'},e:'\\\\\\'f'}"],
    ['an escaped quote opening a bare value', "a:{b:\\'c:{d:'e'},f:{g:\\'}"],
    ['each quote inside the other', `a:{b:"it's",c:'say "hi"',d:{e:"\\"",f:'\\''}}`],
    ['objects opening inside a string that never closes', "x:{type:1,a:\\'".repeat(40)],
    ['an odd run of backslashes before a quote', "a:{b:'" + '\\'.repeat(9) + "'c'}"],
    ['an even run of backslashes before a quote', "a:{b:'" + '\\'.repeat(10) + "'c'}"],
    ['a quote before the first object', "q'a:{b:'c'}"],
    ['a string just inside the longest read', `a:{b:'${near}'},c:{d:1}`],
    ['a string just past the longest read', `a:{b:'${near}x'},c:{d:1}`],
  ])('reads the objects of %s as the walk does', (_label, text) => sameObjects(text));

  it('reads the objects of generated text as the walk does', () => {
    for (let seed = 1; seed <= 300; seed++) sameObjects(generated(seed, 400), 40);
  });
});
