// Caption HTML to plain lines: the one-pass tag reader against the three replaces it stands for,
// on well-formed tags and on tags that hold another "<", close late or never.
import { describe, expect, it } from 'vitest';
import { decodeEntities } from '../../src/rise/html.js';
import { htmlPlain } from '../../src/captivate/published/text.js';

const byReplaces = (html: string) =>
  decodeEntities(
    html
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<\/(?:p|div|li|h[1-6])\s*>/gi, '\n')
      .replace(/<[^>]*>/g, ''),
  )
    .split('\n')
    .map((l) => l.replace(/[ \t\u00a0]+/g, ' ').trim())
    .filter((l) => l !== '')
    .join('\n');

const CASES = [
  '',
  'plain words',
  '<div style="text-align:left;"><span style="color:#333333;">Fire  exit</span></div>',
  'one<br>two<BR/>three<br />four<bR\t>five',
  '<p>a</p ><LI>b</li><h1>c</H1><h7>d</h7>',
  '</p<br>>x',
  '<a </p>b',
  '<<br>>',
  'a < b > c',
  'a < b',
  'trailing <',
  '<span>unclosed',
  '>only closes<',
  '<b>x</b>&amp;<i>y</i>&nbsp;z',
  '<p>\u00a0 spaced \t out </p>',
];

function generated(seed: number, length: number): string {
  const parts = [
    '<',
    '>',
    '/',
    'br',
    'BR',
    'p',
    'div',
    'li',
    'h3',
    'h9',
    ' ',
    'x',
    '\n',
    '&amp;',
    '\t',
    '\u00a0',
    '</p>',
    '<br/>',
    '<span a="1">',
  ];
  let x = seed * 2654435761 + 7;
  let out = '';
  while (out.length < length) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out += parts[(x >>> 0) % parts.length];
  }
  return out;
}

describe('caption plain text', () => {
  it.each(CASES)('reads %j as the replaces do', (html) => expect(htmlPlain(html)).toBe(byReplaces(html)));

  it('reads generated markup as the replaces do', () => {
    for (let seed = 1; seed <= 500; seed++) {
      const html = generated(seed, 120);
      expect(htmlPlain(html), html).toBe(byReplaces(html));
    }
  });
});
