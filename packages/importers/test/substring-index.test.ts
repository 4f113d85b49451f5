import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { SubstringIndex } from '../src/report/substring-index.js';

// Long enough to be indexed rather than scanned.
const LONG = 70_000;

/** Words from a small vocabulary, so that pieces repeat the way they do in a course's joined text. */
const longText = (words: string[], seed: number): string => {
  let text = '';
  for (let i = 0; text.length < LONG; i++) text += words[(seed + i * 7 + ((i * i) % 13)) % words.length];
  return text;
};

describe('substring index', () => {
  it('answers exactly as a scan for substrings, edited substrings and strangers', () => {
    const words = fc.array(
      fc.string({ unit: fc.constantFrom('a', 'b', 'c', 'é', '😀', ' '), minLength: 1, maxLength: 9 }),
      {
        minLength: 2,
        maxLength: 12,
      },
    );
    const probe = fc.record({
      at: fc.nat(),
      length: fc.integer({ min: 0, max: 60 }),
      edit: fc.option(fc.record({ at: fc.nat(), char: fc.constantFrom('a', 'b', 'x', '\ud83d') })),
    });
    fc.assert(
      fc.property(
        words,
        fc.nat(100),
        fc.array(probe, { minLength: 100, maxLength: 150 }),
        (vocabulary, seed, probes) => {
          const text = longText(vocabulary, seed);
          const index = new SubstringIndex(text);
          for (const { at, length, edit } of probes) {
            const start = at % text.length;
            let part = text.slice(start, start + length);
            if (edit && part) {
              const k = edit.at % part.length;
              part = part.slice(0, k) + edit.char + part.slice(k + 1);
            }
            expect(index.includes(part), JSON.stringify(part)).toBe(text.includes(part));
          }
        },
      ),
      { numRuns: 40 },
    );
  });

  const text = longText(['alpha ', 'beta ', 'gamma ', 'delta '], 3) + 'the end😀';
  it.each([
    ['the start', text.slice(0, 30), true],
    ['the very end', text.slice(-20), true],
    ['the last piece alone', text.slice(-8), true],
    ['a piece shorter than the table keeps', 'a gamm', true],
    ['past the end by one character', text.slice(-20) + ' ', false],
    ['the whole text', text, true],
    ['longer than the text', text + 'x', false],
    ['words in an order the text never has', 'alpha alpha alpha alpha', false],
    ['a character the text lacks', 'alpha betx gamma', false],
    ['the empty part', '', true],
  ])('%s', (_label, part, found) => {
    expect(text.includes(part)).toBe(found);
    // Settling asks one index thousands of times; the answer must not change with the asking.
    const index = new SubstringIndex(text);
    const answers = new Set(Array.from({ length: 100 }, () => index.includes(part)));
    expect([...answers]).toEqual([found]);
  });
});
