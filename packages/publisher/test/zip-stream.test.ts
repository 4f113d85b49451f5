// The streamed package writer: what it writes is a zip that Info-ZIP and the
// package check read back entry for entry, and files are read only as the
// writer reaches them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { unzipSync } from 'fflate';
import { afterAll, describe, expect, it } from 'vitest';
import { writeZipStream, zipPackageAsync, type PackageBytes } from '../src/package/zip-stream';
import { zipPackage } from '../src/package/zip';
import { readZipIndex, zipIndexReader } from '../src/package/zip-index';
import { referenceProblemsIn } from '../src/package/references';
import { filePieces, nodeDeflate, nodeDeflatePieces } from '../src/node/deflate';

const work = mkdtempSync(join(tmpdir(), 'pelmar-zip-stream-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const text = (s: string) => new TextEncoder().encode(s);
const CONTENTS: Array<[string, Uint8Array]> = [
  ['empty.txt', new Uint8Array(0)],
  ['one.bin', new Uint8Array([7])],
  ['repeated.txt', text('abc'.repeat(200_000))],
  ['assets/média/noise.bin', new Uint8Array(randomBytes(3 * 1024 * 1024))],
  ['index.html', text('<!doctype html><title>x</title>')],
];

describe('streamed zip', () => {
  it('writes entries Info-ZIP tests clean and reads back byte for byte, in the given order', async () => {
    const entries = new Map<string, PackageBytes>(CONTENTS);
    const names = CONTENTS.map(([n]) => n);
    const zip = await zipPackageAsync(entries, names, new Date(2024, 4, 6, 10, 20, 30));
    const file = join(work, 'a.zip');
    writeFileSync(file, zip);
    expect(execFileSync('unzip', ['-t', '-q', file], { encoding: 'utf8' })).toMatch(/No errors detected/);
    // Extracted under their UTF-8 names, in order.
    const folder = join(work, 'out');
    execFileSync('unzip', ['-q', file, '-d', folder], { env: { ...process.env, LC_ALL: 'C.utf8' } });
    expect(readFileSync(join(folder, 'assets/média/noise.bin')).equals(Buffer.from(CONTENTS[3]![1]))).toBe(true);
    expect([...readZipIndex((o, l) => zip.subarray(o, o + l), zip.length).keys()]).toEqual(names);
    const back = unzipSync(zip);
    for (const [name, bytes] of CONTENTS) expect(Buffer.from(back[name]!).equals(Buffer.from(bytes))).toBe(true);
    // The in-memory writer carries the same entries under the same names (the deflated bytes may differ).
    const memoryFile = join(work, 'memory.zip');
    writeFileSync(memoryFile, zipPackage(new Map(CONTENTS), names));
    execFileSync('unzip', ['-q', memoryFile, '-d', join(work, 'memory')], {
      env: { ...process.env, LC_ALL: 'C.utf8' },
    });
    expect(readFileSync(join(work, 'memory/assets/média/noise.bin')).equals(Buffer.from(CONTENTS[3]![1]))).toBe(true);
    expect(execFileSync('unzip', ['-Z', '-T', '-s', file], { encoding: 'utf8' })).toContain('20240506.102030');
  });

  it('reads each lazy file only when the writer comes near it, never all before writing', async () => {
    const events: string[] = [];
    const names = Array.from({ length: 12 }, (_, i) => `f${i}.bin`);
    const entries = new Map<string, PackageBytes>(
      names.map((n) => [
        n,
        {
          read: async () => {
            events.push(`read ${n}`);
            return new Uint8Array(randomBytes(4 * 1024 * 1024));
          },
        },
      ]),
    );
    let firstWrite = -1;
    await writeZipStream(entries, names, () => {
      if (firstWrite < 0) firstWrite = events.length;
    });
    expect(events).toEqual(names.map((n) => `read ${n}`));
    expect(firstWrite).toBeGreaterThan(0);
    expect(firstWrite).toBeLessThan(names.length);
  });

  it('writes the same bytes with the command line deflater, whole or from a file in pieces', async () => {
    const names = CONTENTS.map(([n]) => n);
    const date = new Date(2024, 4, 6, 10, 20, 30);
    const platform = await zipPackageAsync(new Map(CONTENTS), names, date);
    const files = new Map<string, PackageBytes>(
      CONTENTS.map(([name, bytes], i) => {
        const path = join(work, `piece-${i}`);
        writeFileSync(path, bytes);
        return [name, { read: async () => bytes, pieces: () => filePieces(path), size: bytes.length }];
      }),
    );
    const options = { deflate: nodeDeflate, deflatePieces: nodeDeflatePieces, aheadBudget: 1 };
    for (const entries of [new Map(CONTENTS), files]) {
      const chunks: Uint8Array[] = [];
      await writeZipStream(entries, names, (c) => void chunks.push(c), date, options);
      expect(Buffer.concat(chunks).equals(Buffer.from(platform))).toBe(true);
    }
    const gone = new Map<string, PackageBytes>([
      ['a.mp4', { read: async () => new Uint8Array(), pieces: () => filePieces(join(work, 'missing.mp4')) }],
    ]);
    await expect(writeZipStream(gone, ['a.mp4'], () => {}, date, options)).rejects.toThrow(
      /^The file a.mp4 could not be read: ENOENT/,
    );
  });

  it('names the file that could not be read and the entry that is missing', async () => {
    const broken = new Map<string, PackageBytes>([['a.png', { read: async () => Promise.reject(new Error('EIO')) }]]);
    await expect(writeZipStream(broken, ['a.png'], () => {})).rejects.toThrow('The file a.png could not be read: EIO');
    await expect(writeZipStream(new Map(), ['b.png'], () => {})).rejects.toThrow('Package entry is missing: b.png');
  });
});

describe('zip index over random access', () => {
  const readerOf = (zip: Uint8Array) => (offset: number, length: number) => zip.subarray(offset, offset + length);

  it('finds every entry and the text of one without reading the others', async () => {
    const names = CONTENTS.map(([n]) => n);
    const zip = await zipPackageAsync(new Map(CONTENTS), names);
    const index = readZipIndex(readerOf(zip), zip.length);
    expect([...index.keys()]).toEqual(names);
    expect(index.get('repeated.txt')!.size).toBe(600_000);
    expect(zipIndexReader(readerOf(zip), zip.length).text('index.html')).toBe('<!doctype html><title>x</title>');
  });

  it('gives the package check the same answers as the whole zip does', async () => {
    const manifest = `<manifest><resources><resource href="index.html"><file href="index.html"/><file href="gone.js"/></resource></resources></manifest>`;
    const files = new Map<string, PackageBytes>([
      ['imsmanifest.xml', text(manifest)],
      ['index.html', text('x')],
    ]);
    const zip = await zipPackageAsync(files, [...files.keys()]);
    expect(referenceProblemsIn(zipIndexReader(readerOf(zip), zip.length))).toEqual(['Missing package file: gone.js']);
  });

  it.each([
    ['no end record', new Uint8Array(100)],
    ['too short', new Uint8Array(3)],
  ])('refuses %s', (_, bytes) => {
    expect(() => readZipIndex(readerOf(bytes), bytes.length)).toThrow('Invalid ZIP archive');
  });

  it('reads a file written by Info-ZIP', () => {
    writeFileSync(join(work, 'plain.txt'), 'hello from zip');
    execFileSync('zip', ['-q', '-j', join(work, 'plain.zip'), join(work, 'plain.txt')]);
    const zip = new Uint8Array(readFileSync(join(work, 'plain.zip')));
    expect(zipIndexReader(readerOf(zip), zip.length).text('plain.txt')).toBe('hello from zip');
  });
});
