import { describe, expect, it, vi } from 'vitest';
import * as fflate from 'fflate';
import {
  acceptedCrcMismatchesOf,
  MediaBudget,
  NestedArchiveTooLargeError,
  openZipPackage,
  unpackMediaContainer,
} from '../src/index.js';
import { crc32 } from '../src/package/crc32.js';
import { ByteCache } from '../src/package/cache.js';
import { buildZip, bytesOf } from './helpers/zip.js';

// Counted, not changed: how often the reader inflates is part of what it promises.
vi.mock('fflate', async (importOriginal) => {
  const actual = await importOriginal<typeof import('fflate')>();
  return { ...actual, inflateSync: vi.fn(actual.inflateSync) };
});

function zipError(bytes: Uint8Array): string {
  try {
    openZipPackage(bytes);
  } catch (error) {
    return (error as Error).message;
  }
  return 'opened';
}

async function readError(promise: Promise<unknown>): Promise<{ code?: string; message: string; cause?: unknown }> {
  try {
    await promise;
  } catch (error) {
    return error as { code?: string; message: string };
  }
  throw new Error('the read succeeded');
}

describe('zip reader: opening', () => {
  const valid = buildZip([{ name: 'a.txt', data: 'hello' }]);

  it.each([
    ['a 21-byte file', new Uint8Array(21), 'not a readable zip archive: too short'],
    [
      'a stray byte after the end record',
      new Uint8Array([...valid, 0x20]),
      'not a readable zip archive: no end-of-central-directory record',
    ],
    [
      'names that collide after normalisation',
      buildZip([
        { name: 'a/b.txt', data: 'x' },
        { name: 'a\\b.txt', data: 'y' },
      ]),
      'entry "a\\b.txt" duplicates "a/b.txt"',
    ],
    ['a parent segment', buildZip([{ name: '../x', data: 'x' }]), 'entry "../x" escapes the package root'],
    [
      'a parent segment in a directory entry',
      buildZip([{ name: 'a/../', method: 0 }]),
      'entry "a/../" escapes the package root',
    ],
    ['an encrypted file', buildZip([{ name: 'a.txt', data: 'x', flags: 1 }]), 'entry "a.txt" is encrypted'],
    [
      'an unknown method',
      buildZip([{ name: 'a.txt', data: 'x', method: 12 }]),
      'entry "a.txt" uses unsupported compression method 12',
    ],
    [
      'a zip64 size',
      buildZip([{ name: 'a.txt', data: 'x', declaredSize: 0xffffffff }]),
      'entry "a.txt" needs zip64, which is not supported',
    ],
  ])('refuses %s', (_label, bytes, message) => {
    expect(zipError(bytes)).toBe(message);
  });

  it('ignores an encrypted directory entry and lists files sorted, without directories', async () => {
    const reader = openZipPackage(
      buildZip([
        { name: 'z/', method: 0, flags: 1 },
        { name: 'b.txt', data: 'b' },
        { name: './a//c.txt', data: 'c' },
        { name: 'B.txt', data: 'B' },
      ]),
    );
    expect(await reader.listFiles()).toEqual(['B.txt', 'a/c.txt', 'b.txt']);
    expect(await reader.exists('a\\c.txt')).toBe(true);
    expect(await reader.stat('a/c.txt')).toEqual({ path: 'a/c.txt', sizeBytes: 1 });
    expect(await reader.stat('z/')).toBeNull();
  });

  it('decodes names without the UTF-8 flag as windows-1252', async () => {
    const name = String.fromCharCode(0xe9) + '.txt';
    const bytes = buildZip([{ name: 'x.txt', data: 'x', utf8: false }]);
    // Patch the one-byte name "x" into 0xE9 in both headers.
    const patched = bytes.slice();
    for (let i = 0; i < patched.length; i++) if (patched[i] === 0x78 && patched[i + 1] === 0x2e) patched[i] = 0xe9;
    expect(await openZipPackage(patched).listFiles()).toEqual([name]);
  });

  it('enforces the archive and expanded limits', () => {
    const bytes = buildZip([{ name: 'a', data: 'x'.repeat(100) }]);
    expect(() => openZipPackage(bytes, { archiveBytes: 10 })).toThrow(
      `the archive is ${bytes.length} bytes; the limit is 10`,
    );
    expect(() => openZipPackage(bytes, { expandedBytes: 99 })).toThrow(
      'the archive expands to 100 bytes; the limit is 99',
    );
    try {
      openZipPackage(bytes, { expandedBytes: 99 });
    } catch (error) {
      expect((error as { code: string }).code).toBe('expandedTooLarge');
    }
  });

  it('refuses a directory that points outside the archive', () => {
    const bytes = buildZip([{ name: 'a', data: 'x' }]);
    const end = bytes.length - 22;
    const broken = bytes.slice();
    new DataView(broken.buffer).setUint32(end + 16, end, true);
    expect(zipError(broken)).toBe('central directory lies outside the archive');
  });
});

describe('zip reader: reading', () => {
  it('reads deflated and stored entries, text with its BOM removed, and prefixes', async () => {
    const reader = openZipPackage(
      buildZip([
        { name: 'd.txt', data: '\ufeffhéllo wörld' },
        { name: 's.bin', data: new Uint8Array([1, 2, 3]), method: 0 },
      ]),
    );
    expect(await reader.readText('d.txt')).toBe('héllo wörld');
    expect(await reader.readText('d.txt', 7)).toBe('h\u00e9l');
    expect([...(await reader.readBytes('s.bin'))]).toEqual([1, 2, 3]);
    const missing = await readError(reader.readBytes('nope'));
    expect(missing).toMatchObject({ code: 'missing', message: 'the package has no file "nope"' });
  });

  it('refuses a read over maxBytes before inflating', async () => {
    const reader = openZipPackage(buildZip([{ name: 'a', data: 'x'.repeat(20) }]));
    const error = await readError(reader.readBytes('a', 10));
    expect(error).toMatchObject({ code: 'entryTooLarge', message: '"a" is 20 bytes; the caller allows 10' });
    expect(await reader.readText('a', 3)).toBe('xxx');
  });

  it('stops a stream that inflates past its declared size', async () => {
    const reader = openZipPackage(buildZip([{ name: 'bomb', data: new Uint8Array(1_000_000), declaredSize: 10 }]));
    const error = await readError(reader.readBytes('bomb'));
    expect(error.message).toBe('"bomb" inflated to more than 10 bytes but the archive declared 10');
    const short = openZipPackage(buildZip([{ name: 'short', data: 'abc', declaredSize: 5 }]));
    expect((await readError(short.readBytes('short'))).message).toBe(
      '"short" inflated to 3 bytes but the archive declared 5',
    );
  });

  it('reports damaged deflate data and missing local headers', async () => {
    const bytes = buildZip([{ name: 'a', data: 'hello hello hello hello' }]);
    const broken = bytes.slice();
    broken[30 + 1] = 0xff; // first byte of the deflate stream
    broken[30 + 2] = 0xff;
    const error = await readError(openZipPackage(broken).readBytes('a'));
    expect(error.message).toMatch(/^"a" (could not be inflated: |fails its CRC-32 check|inflated to )/);
    const noHeader = bytes.slice();
    noHeader[0] = 0;
    expect((await readError(openZipPackage(noHeader).readBytes('a'))).message).toBe(
      '"a" has no local file header where the directory points',
    );
  });

  it('leaves the reader usable after a failed read', async () => {
    const reader = openZipPackage(
      buildZip([
        { name: 'bad', data: 'abc', crc: 1 },
        { name: 'good', data: 'ok' },
      ]),
    );
    await readError(reader.readBytes('bad'));
    expect(await reader.readText('good')).toBe('ok');
    await readError(reader.readBytes('bad'));
  });
});

describe('zip reader: the stale-checksum rule', () => {
  const inner = buildZip([{ name: 'inner.txt', data: 'inside' }]);

  it('accepts a stored sound zip with a stale checksum once, however often it is read', async () => {
    const reader = openZipPackage(buildZip([{ name: 'nested.zip', data: inner, method: 0, crc: 12345 }]));
    expect(await reader.readBytes('nested.zip')).toEqual(inner);
    await reader.readBytes('nested.zip');
    await reader.readText('nested.zip', 2);
    expect(acceptedCrcMismatchesOf(reader)).toEqual(['nested.zip']);
    expect(acceptedCrcMismatchesOf({})).toEqual([]);
  });

  it.each([
    [
      'a deflated entry',
      buildZip([{ name: 'x', data: inner, crc: 7 }]),
      'the entry is compressed, so the mismatch means damaged data',
    ],
    [
      'stored data that is not a zip',
      buildZip([{ name: 'x', data: 'plain text', method: 0, crc: 7 }]),
      'the stored data is not a zip whose own checksums all pass',
    ],
  ])('refuses %s', async (_label, bytes, reason) => {
    const reader = openZipPackage(bytes);
    const error = await readError(reader.readBytes('x'));
    expect(error.message).toBe(`"x" fails its CRC-32 check (${reason})`);
    expect(acceptedCrcMismatchesOf(reader)).toEqual([]);
  });

  it('accepts no stale checksum inside the nested zip', async () => {
    const staleInner = buildZip([{ name: 'deep.zip', data: inner, method: 0, crc: 99 }]);
    const reader = openZipPackage(buildZip([{ name: 'x', data: staleInner, method: 0, crc: 7 }]));
    const error = await readError(reader.readBytes('x'));
    expect(error.message).toBe(
      '"x" fails its CRC-32 check (the stored data is not a zip whose own checksums all pass)',
    );
    expect((error.cause as Error).message).toBe(
      '"deep.zip" fails its CRC-32 check (a stale checksum is accepted only one level deep)',
    );
  });

  it('computes the standard CRC-32', () => {
    expect(crc32(bytesOf('123456789'))).toBe(0xcbf43926);
  });

  it('agrees with a bit-by-bit CRC-32 at every length around the sixteen-byte step and on offset views', () => {
    const bitwise = (bytes: Uint8Array) => {
      let c = 0xffffffff;
      for (const b of bytes) {
        c ^= b;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      return (c ^ 0xffffffff) >>> 0;
    };
    const data = Uint8Array.from({ length: 80 }, (_, i) => (i * 167 + 13) & 0xff);
    for (const [start, length] of [
      [0, 0],
      [0, 1],
      [0, 15],
      [0, 16],
      [0, 17],
      [3, 31],
      [5, 32],
      [7, 33],
      [1, 79],
    ] as const) {
      const view = data.subarray(start, start + length);
      expect(crc32(view)).toBe(bitwise(view));
    }
  });
});

describe('zip reader: cache', () => {
  it('drops the oldest entries first and never caches an entry over the total', () => {
    const cache = new ByteCache(10);
    cache.put('a', new Uint8Array(4));
    cache.put('b', new Uint8Array(4));
    cache.get('a');
    cache.put('c', new Uint8Array(4));
    expect(cache.get('a')).toBeUndefined();
    expect(cache.get('b')).toBeDefined();
    cache.put('big', new Uint8Array(11));
    expect(cache.get('big')).toBeUndefined();
    expect(cache.usedBytes).toBe(8);
  });
});

describe('zip reader: entries too large for the cache', () => {
  // Two scripts one byte over the cache, as a detector's prefix reads and an importer's whole reads.
  const big = (c: string) => c.repeat(16 * 1024 * 1024 + 1);
  const zip = buildZip([
    { name: 'a.js', data: big('a') },
    { name: 'b.js', data: big('b') },
    { name: 'small.txt', data: 'small' },
  ]);
  type Read = 'prefix a' | 'whole a' | 'prefix b' | 'whole b' | 'whole small';

  it.each<[string, Read[], number]>([
    ['a prefix and then the whole', ['prefix a', 'whole a'], 1],
    ['two prefixes and then the whole', ['prefix a', 'prefix a', 'whole a'], 1],
    ['a small entry read between them', ['prefix a', 'whole small', 'whole a'], 2],
    ['a whole read keeps nothing', ['whole a', 'whole a'], 2],
    ['the entry is handed over once', ['prefix a', 'whole a', 'whole a'], 2],
    ['another large entry lets it go', ['prefix a', 'whole b', 'whole a'], 3],
    ['another prefix takes its place', ['prefix a', 'prefix b', 'whole b', 'whole a'], 3],
  ])('%s', async (_name, reads, inflations) => {
    const reader = openZipPackage(zip);
    const inflate = vi.mocked(fflate.inflateSync);
    inflate.mockClear();
    for (const read of reads) {
      const [how, name] = read.split(' ') as ['prefix' | 'whole', string];
      const path = name === 'small' ? 'small.txt' : `${name}.js`;
      if (how === 'prefix') expect(await reader.readText(path, 3)).toBe(name.repeat(3));
      else {
        const bytes = await reader.readBytes(path);
        expect(bytes.length).toBe(name === 'small' ? 5 : 16 * 1024 * 1024 + 1);
        expect(bytes[bytes.length - 1]).toBe(name.charCodeAt(name === 'small' ? 4 : 0));
      }
    }
    expect(inflate).toHaveBeenCalledTimes(inflations);
  });
});

describe('media containers', () => {
  it('unpacks the first non-empty file, or the only one with single', async () => {
    const budget = new MediaBudget();
    const container = buildZip([
      { name: 'a.bin', data: '' },
      { name: 'b.mp4', data: 'video' },
    ]);
    const result = await unpackMediaContainer(container, budget);
    expect(result).toMatchObject({ status: 'read', path: 'b.mp4' });
    expect(budget.usedBytes).toBe(5);
    expect(await unpackMediaContainer(container, budget, { single: true })).toEqual({ status: 'noEntry' });
    expect(await unpackMediaContainer(bytesOf('not a zip at all, really'), budget)).toMatchObject({
      status: 'notArchive',
    });
  });

  it('refuses by the entry and total budgets', async () => {
    const GiB = 1_073_741_824;
    const budget = new MediaBudget();
    expect(budget.reserve(3 * GiB)).toBe('entry');
    expect(budget.reserve(1.5 * GiB)).toBeUndefined();
    expect(budget.reserve(1.5 * GiB)).toBeUndefined();
    const small = new MediaBudget({ totalBytes: 10 });
    small.reserve(8);
    const result = await unpackMediaContainer(buildZip([{ name: 'm', data: 'abcdef' }]), small);
    expect(result).toEqual({ status: 'tooLarge', path: 'm', sizeBytes: 6, limit: 'total', limitBytes: 2 });
    expect(budget.remainingBytes).toBe(GiB);
    if (result.status === 'tooLarge') {
      expect(new NestedArchiveTooLargeError(result).message).toBe(
        'The media container was not unpacked: it expands to 6 bytes, and only 2 bytes remain of the limit for all media unpacked in one import.',
      );
    }
    budget.release(10 * GiB);
    expect(budget.usedBytes).toBe(0);
  });

  it('releases the reservation when the entry is damaged', async () => {
    const budget = new MediaBudget();
    const result = await unpackMediaContainer(buildZip([{ name: 'm', data: 'abc', crc: 1 }]), budget);
    expect(result).toMatchObject({ status: 'invalidEntry', path: 'm' });
    expect(budget.usedBytes).toBe(0);
  });
});
