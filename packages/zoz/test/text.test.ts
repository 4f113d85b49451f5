import { describe, expect, it } from 'vitest';
import { compareText, decodeDocumentText, serializeDocument } from '../src';

describe('text conventions', () => {
  it('writes two-space JSON in held member order with one trailing line feed', () => {
    expect(serializeDocument({ b: 1, a: [true, { c: 'x' }] })).toBe(
      '{\n  "b": 1,\n  "a": [\n    true,\n    {\n      "c": "x"\n    }\n  ]\n}\n',
    );
  });

  it('decodes bytes as UTF-8 without the byte-order mark', () => {
    expect(decodeDocumentText(new Uint8Array([0xef, 0xbb, 0xbf, 0x61]))).toBe('a');
    expect(decodeDocumentText(new Uint8Array([0x61, 0xc3]).buffer)).toBe('a\ufffd');
    expect(decodeDocumentText('\ufeffx')).toBe('x');
  });

  it('sorts author text with the shared collator: accents and case only break ties, numbers by value', () => {
    const titles = ['Slide 10', 'slide 2', 'Slide 2', 'Äpfel', 'apple'];
    expect([...titles].sort(compareText)).toEqual(['Äpfel', 'apple', 'slide 2', 'Slide 2', 'Slide 10']);
  });
});
