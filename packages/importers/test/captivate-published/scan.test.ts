// The script's key scans against the patterns they stand for: same matches, same order, also where
// keys touch, repeat, sit inside strings or are cut short.
import { describe, expect, it } from 'vitest';
import { keyedObjects, keyedStrings } from '../../src/captivate/published/scan.js';

const KEY = /(?<![\w$])([A-Za-z_$][\w$]*) ?: ?\{/g;
const DR = /(?<![\w$])[\w$]+ ?: ?(?:'(dr\/[^'\\]*)'|"(dr\/[^"\\]*)")/g;

const byPattern = (text: string) =>
  [...text.matchAll(KEY)].map((m) => ({ key: m[1]!, at: m.index, brace: m.index + m[0].length - 1 }));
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
];

/** Script-like text from a few characters the scans care about, the same for every run. */
function generated(seed: number, length: number): string {
  const alphabet = ['a', 'b', '1', '$', '_', ' ', ':', '{', '}', "'", '"', '\\', 'd', 'r', '/', '.', ','];
  const words = ['dr/', ':{', ': {', " :'dr/", ':"dr/', 'Slide1', "\\'"];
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
  it.each(CASES)('finds what the patterns find in %j', (text) => {
    expect(keyedObjects(text)).toEqual(byPattern(text));
    expect(keyedStrings(text, 'dr/')).toEqual(stringsByPattern(text));
  });

  it('finds what the patterns find in generated text', () => {
    for (let seed = 1; seed <= 300; seed++) {
      const text = generated(seed, 400);
      expect(keyedObjects(text), text).toEqual(byPattern(text));
      expect(keyedStrings(text, 'dr/'), text).toEqual(stringsByPattern(text));
    }
  });
});
