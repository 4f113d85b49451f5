import { describe, expect, it } from 'vitest';
import { compareFindings, PartTooLargeError, readPartText } from '../src/index.js';
import { memoryReader } from './helpers/memory-reader.js';
import { unaccountedNativeIds } from './helpers/completeness.js';

describe('part limits and finding order', () => {
  it('refuses a part over its limit with the part, size and limit', async () => {
    const reader = memoryReader({ 'a.xml': '<a/>' });
    expect(await readPartText(reader, 'a.xml', 'xml')).toBe('<a/>');
    const small = { ...reader, readBytes: (p: string) => reader.readBytes(p, 2) };
    await expect(readPartText(small, 'a.xml', 'xml')).rejects.toBeInstanceOf(Error);
    const big = {
      ...reader,
      stat: async () => ({ path: 'a.xml', sizeBytes: 70_000_000 }),
      readBytes: () => reader.readBytes('a.xml', 1),
    };
    await expect(readPartText(big, 'a.xml', 'xml')).rejects.toThrow(
      new PartTooLargeError('a.xml', 70_000_000, 67_108_864),
    );
    expect(new PartTooLargeError('x.json', 300, 268_435_456).message).toBe(
      'x.json is 300 bytes; the importer reads up to 268435456.',
    );
  });

  it('orders findings by code units, not by locale', () => {
    const findings = [
      { path: '/b', reason: 'lossy', message: 'z' },
      { path: '/a', reason: 'lossy', aspect: 'media', message: 'é' },
      { path: '/a', reason: 'lossy', aspect: 'media', message: 'Z' },
      { path: '/a', reason: 'ambiguous', message: 'x' },
    ];
    expect(findings.sort(compareFindings).map((f) => `${f.path} ${f.reason} ${f.message}`)).toEqual([
      '/a ambiguous x',
      '/a lossy Z',
      '/a lossy é',
      '/b lossy z',
    ]);
  });

  it('checks that every native id is accounted for', () => {
    const document = {
      slides: [{ id: 'slide:1', sourceRef: { id: '1', kind: 'slide' } }],
      vendorExtensions: { tool: { kept: ['7'] } },
      omissions: [{ reason: 'unsupported', message: 'Object 9 was dropped' }],
    };
    expect(unaccountedNativeIds(document, ['1', '7', '9', '11', '12'], { skipped: ['12'] })).toEqual(['11']);
  });
});
