import { describe, expect, it } from 'vitest';
import {
  fnv1a64,
  IdRegistry,
  ISSUE_CODES,
  issueAspect,
  issueReason,
  makeSourceRef,
  READER_CODE_COUNT,
  zozId,
} from '../src/index.js';

describe('source references and ids', () => {
  it('hashes UTF-16 code units with 64-bit FNV-1a', () => {
    expect(fnv1a64('')).toBe('cbf29ce484222325');
    expect(fnv1a64('a')).toBe('af63dc4c8601ec8c');
    expect(fnv1a64('foobar')).toBe('85944171f73967e8');
    // One code unit above 255 is XORed whole, not as UTF-8 bytes.
    expect(fnv1a64('\u0100')).not.toBe(fnv1a64('\u00c4\u0080'));
  });

  it('agrees with 64-bit arithmetic on every kind of code unit and on long texts', () => {
    const reference = (text: string) => {
      let hash = 0xcbf29ce484222325n;
      for (let i = 0; i < text.length; i++)
        hash = ((hash ^ BigInt(text.charCodeAt(i))) * 0x100000001b3n) & 0xffffffffffffffffn;
      return hash.toString(16).padStart(16, '0');
    };
    const texts = [
      '\u0000',
      '\uffff\ud800\udfff',
      'slide\u0000Slide1:Cap_1:0',
      Array.from({ length: 5000 }, (_, i) => String.fromCharCode((i * 7919) % 65536)).join(''),
      'é'.repeat(300),
    ];
    for (const text of texts) expect(fnv1a64(text)).toBe(reference(text));
  });

  it.each([
    [{ kind: 'class-30', id: '12' }, 'class-30:12'],
    [{ kind: 'qti-item', id: ' hardhat ' }, 'qti-item:hardhat'],
    [{ kind: 'slide', id: 'a b' }, `slide:a_b.${fnv1a64('slide\u0000a b')}`],
    [{ kind: 'x:y', id: 'z' }, `x:y:z.${fnv1a64('x:y\u0000z')}`],
    [{ kind: '_k', id: 'z' }, `n_k:z.${fnv1a64('_k\u0000z')}`],
    [{ kind: 'k', id: 'v.0123456789abcdef' }, `k:v.0123456789abcdef.${fnv1a64('k\u0000v.0123456789abcdef')}`],
  ])('zozId(%j) = %s', (ref, id) => {
    expect(zozId(ref)).toBe(id);
  });

  it('cuts long safe forms to 111 characters before the hash', () => {
    const id = zozId({ kind: 'k', id: 'x'.repeat(10_000) });
    expect(id).toHaveLength(128);
    expect(id.slice(0, 112)).toBe(`k:${'x'.repeat(109)}.`);
    expect(id).toMatch(/^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$/);
    expect(zozId({ kind: 'k', id: 'x'.repeat(126) })).toBe(`k:${'x'.repeat(126)}`);
    expect(zozId({ kind: 'k', id: 'x'.repeat(127) })).toHaveLength(128);
  });

  it('refuses references without id or kind, and NUL characters', () => {
    expect(() => zozId({ kind: 'k', id: ' ' })).toThrow(
      'zozId: sourceRef needs both id and kind (got {"kind":"k","id":" "}); record an omission instead of inventing an id',
    );
    expect(() => makeSourceRef('', 'k')).toThrow('makeSourceRef: a native id is required');
    expect(() => makeSourceRef('a', ' ')).toThrow('makeSourceRef: a native kind is required');
    expect(() => makeSourceRef('a\u0000', 'k')).toThrow('sourceRef id and kind must not contain U+0000');
    expect(makeSourceRef(' 7 ', ' class-4 ', '  ')).toEqual({ id: '7', kind: 'class-4' });
    expect(makeSourceRef(7, 'class-4', ' objects/objects.cpo ')).toEqual({
      id: '7',
      kind: 'class-4',
      part: 'objects/objects.cpo',
    });
  });

  it('claims each id once; peeking claims nothing', () => {
    const registry = new IdRegistry();
    const ref = { id: '1', kind: 'slide' };
    expect(registry.peek(ref)).toBe('slide:1');
    expect(registry.has('slide:1')).toBe(false);
    expect(registry.claim(ref)).toBe('slide:1');
    expect(registry.sourceOf('slide:1')).toBe(ref);
    expect(() => registry.claim({ id: '1', kind: 'slide', part: 'p' })).toThrow(
      'ccf id "slide:1" was already claimed for {"id":"1","kind":"slide"}; refusing to claim it again for {"id":"1","kind":"slide","part":"p"}',
    );
    expect(registry.size).toBe(1);
    // A taken id is refused without throwing and keeps its first owner.
    expect(registry.claimFree({ id: '1', kind: 'slide', part: 'p' })).toBeUndefined();
    expect(registry.sourceOf('slide:1')).toBe(ref);
    expect(registry.claimFree({ id: '2', kind: 'slide' })).toBe('slide:2');
    expect(registry.size).toBe(2);
  });
});

describe('issue codes', () => {
  it('holds the 107 reader-side codes with their aspects and reasons', () => {
    expect(READER_CODE_COUNT).toBe(107);
    expect(ISSUE_CODES['captivate.background-omitted']).toEqual({
      side: 'reader',
      aspect: 'styling',
      reason: 'unsupported',
      alsoWriter: true,
    });
    expect(issueReason('story.question-prompt', 'warning')).toBe('invalidSource');
  });

  it.each([
    ['media.something-new', 'media', 'manual', 'unsupported'],
    ['story.question-new', 'assessment', 'warning', 'lossy'],
    ['slides.x', 'structure', 'warn', 'lossy'],
    ['classic.zero-size', 'layout', 'manual', 'unsupported'],
    ['unknown.code', undefined, 'info', undefined],
    ['toString', undefined, 'info', undefined],
  ])('%s takes aspect %s and, as %s, reason %s', (code, aspect, severity, reason) => {
    expect(issueAspect(code)).toBe(aspect);
    expect(issueReason(code, severity as 'info')).toBe(reason);
  });
});
