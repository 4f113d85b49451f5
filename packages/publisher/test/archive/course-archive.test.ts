import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { FolderProjectStore, MemoryProjectStore, courseText, create_course, type ProjectStore } from '@dunmarrow/ops';
import { nodeFolderFileSystem } from '../../../ops/src/project/node-fs';
import {
  SNAPSHOT_LIMITS,
  archiveCaptureSource,
  archiveExtensionOf,
  captureProjectSnapshot,
  checkSnapshotFiles,
  checkSnapshotPaths,
  courseArchiveFileName,
  parseArchiveInfo,
  readCourseArchive,
  restoredProjectName,
  storeEntryReader,
  snapshotLimits,
  stageProjectSnapshot,
  unpackCourseArchive,
  writeCourseArchive,
  zipEntries,
  type ArchiveEntryReader,
} from '../../src/archive';

const utf8 = (text: string) => new TextEncoder().encode(text);
const course = create_course({ layoutModel: 'fixed', title: 'Fire safety' });
const CLOCK = () => '2026-03-04T05:06:07.089Z';

function project(extra: Record<string, string | Uint8Array> = {}, doc: unknown = course): MemoryProjectStore {
  return new MemoryProjectStore({
    'course.zoz.json': courseText(doc),
    'project.json': '{"formatVersion":1,"appVersion":"0.1.0","createdAt":"2026-01-01T00:00:00.000Z"}\n',
    'history/log.jsonl': '',
    ...extra,
  });
}

const work = mkdtempSync(join(tmpdir(), 'pelmar-archive-test-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

describe('archive-info.json', () => {
  const info = (value: unknown) => utf8(typeof value === 'string' ? value : JSON.stringify(value));
  const good = { formatVersion: 1, appVersion: '1.2.3+build_7', createdAt: '2026-01-01T00:00:00.000Z' };
  it.each([
    ['a fourth key', { ...good, extra: true }, 'Unsupported or invalid course archive information'],
    ['format version 2', { ...good, formatVersion: 2 }, 'Unsupported or invalid course archive information'],
    [
      'a time without milliseconds',
      { ...good, createdAt: '2026-01-01T00:00:00Z' },
      'Unsupported or invalid course archive information',
    ],
    [
      'a day that does not exist',
      { ...good, createdAt: '2026-02-30T00:00:00.000Z' },
      'Unsupported or invalid course archive information',
    ],
    [
      'a version of 65 characters',
      { ...good, appVersion: 'a'.repeat(65) },
      'Unsupported or invalid course archive information',
    ],
    [
      'a version with a space',
      { ...good, appVersion: '1.0 beta' },
      'Unsupported or invalid course archive information',
    ],
    ['a missing key', { formatVersion: 1, appVersion: '1' }, 'Unsupported or invalid course archive information'],
    ['an array', [good], 'Invalid course archive information'],
    ['null', 'null', 'Invalid course archive information'],
    ['a number', '1', 'Invalid course archive information'],
    ['text that is not JSON', '{formatVersion: 1}', 'Course archive information must be UTF-8 JSON'],
  ])('refuses %s', (_name, value, message) => {
    expect(() => parseArchiveInfo(info(value))).toThrow(message);
  });
  it('refuses bytes that are not UTF-8 and a record over 8,192 bytes', () => {
    expect(() => parseArchiveInfo(new Uint8Array([0x7b, 0xff, 0x7d]))).toThrow(
      'Course archive information must be UTF-8 JSON',
    );
    const sized = (n: number) =>
      utf8(JSON.stringify(good).replace('{', '{' + ' '.repeat(n - JSON.stringify(good).length)));
    expect(sized(8_193)).toHaveLength(8_193);
    expect(() => parseArchiveInfo(sized(8_193))).toThrow('Course archive information exceeds its size limit');
    expect(parseArchiveInfo(sized(8_192))).toEqual(good);
  });
  it('accepts a good record and answers a fresh one in key order', () => {
    const parsed = parseArchiveInfo(info({ createdAt: good.createdAt, appVersion: good.appVersion, formatVersion: 1 }));
    expect(Object.keys(parsed)).toEqual(['formatVersion', 'appVersion', 'createdAt']);
    expect(parsed).toEqual(good);
  });
});

describe('snapshot paths', () => {
  it.each([
    ['assets/con.png'],
    ['assets/LPT¹'],
    ['assets/COM3.txt'],
    ['assets/aux'],
    ['assets/name.'],
    ['assets/name '],
    ['assets/e\u0301.png'], // not NFC
    ['assets/' + `${'a'.repeat(200)}/`.repeat(5) + 'a'.repeat(13)], // 1,025 bytes
    ['assets/' + 'b'.repeat(256)],
    ['assets/' + '\u00e9'.repeat(128)], // 256 bytes in one segment
    ['assets\\a.png'],
    ['assets/a\u0007.png'],
    ['assets/a\u0085.png'],
    ['assets/a?.png'],
    ['assets//a.png'],
    ['assets/./a.png'],
    ['/assets/a.png'],
    ['C:assets/a.png'],
    ['assets/'],
  ])('refuses %j as unsafe', (path) => {
    expect(() => checkSnapshotPaths(['course.zoz.json', path])).toThrow(
      `Unsafe portable project snapshot path: ${path}`,
    );
  });
  it.each([
    ['notes.txt'],
    ['recovery/unsaved.json'],
    ['preview.png'],
    ['Fire safety.pelmar'],
    ['accessibility-report.json'],
  ])('refuses the root entry %s', (path) => {
    expect(() => checkSnapshotPaths(['course.zoz.json', path])).toThrow(`Unexpected project snapshot file: ${path}`);
  });
  it.each([
    [['Assets/a.png', 'assets/A.png'], 'Conflicting project snapshot paths: assets/A.png'],
    [['assets/a.png', 'assets/A.png'], 'Conflicting project snapshot paths: assets/a.png'],
    [['assets/x', 'assets/x/y'], 'Conflicting project snapshot paths: assets/x/y'],
    [['assets/X', 'assets/x/y'], 'Conflicting project snapshot paths: assets/x/y'],
  ])('refuses the conflicting paths %j', (paths, message) => {
    expect(() => checkSnapshotPaths(paths)).toThrow(message);
  });
  it('accepts names that only look like device names and sorts by UTF-16 code units', () => {
    const paths = [
      'history/log.jsonl',
      'assets/console.png',
      'assets/com10.txt',
      'assets/\u{1F600}.png',
      'assets/\uFF5E.png',
      'course.zoz.json',
      'assets/' + `${'a'.repeat(200)}/`.repeat(5) + 'a'.repeat(12),
      'assets/' + 'b'.repeat(255),
    ];
    expect(checkSnapshotPaths(paths)).toEqual([...paths].sort());
    // U+1F600 is a surrogate pair, so it sorts before U+FF5E in UTF-16 though not in code points.
    expect(checkSnapshotPaths(paths).indexOf('assets/\u{1F600}.png')).toBeLessThan(
      checkSnapshotPaths(paths).indexOf('assets/\uFF5E.png'),
    );
  });
});

describe('snapshot limits', () => {
  it.each([
    [{ maxEntries: 10_001 }, 'Invalid project snapshot limit: maxEntries'],
    [{ maxFileBytes: 0 }, 'Invalid project snapshot limit: maxFileBytes'],
    [{ maxTotalBytes: 1.5 }, 'Invalid project snapshot limit: maxTotalBytes'],
    [{ maxTotalBytes: SNAPSHOT_LIMITS.maxTotalBytes + 1 }, 'Invalid project snapshot limit: maxTotalBytes'],
  ])('refuses the caller limit %j', (limits, message) => {
    expect(() => snapshotLimits(limits)).toThrow(message);
  });
  it('holds the defaults and lets a caller tighten them', () => {
    expect(SNAPSHOT_LIMITS).toEqual({ maxEntries: 10_000, maxFileBytes: 268_435_456, maxTotalBytes: 536_870_912 });
    expect(snapshotLimits({ maxEntries: 5 })).toEqual({ ...SNAPSHOT_LIMITS, maxEntries: 5 });
  });
  it.each([
    [{ maxEntries: 3 }, 'Project snapshot entry limit exceeded'],
    [{ maxFileBytes: 9 }, 'Project snapshot byte limit exceeded'],
    [{ maxTotalBytes: 15 }, 'Project snapshot byte limit exceeded'],
  ])('stops a capture past %j', async (limits, message) => {
    const store = project({ 'assets/a.bin': new Uint8Array(8), 'assets/b.bin': new Uint8Array(10) });
    const slim = new MemoryProjectStore({
      'assets/a.bin': new Uint8Array(8),
      'assets/b.bin': new Uint8Array(10),
      'history/x': '',
      'project.json': '',
    });
    await expect(captureProjectSnapshot('maxEntries' in limits ? slim : store, limits)).rejects.toThrow(message);
    const files = [
      { path: 'assets/a.bin', bytes: new Uint8Array(8) },
      { path: 'assets/b.bin', bytes: new Uint8Array(10) },
      { path: 'project.json', bytes: new Uint8Array() },
      { path: 'history/x', bytes: new Uint8Array() },
    ];
    expect(() => checkSnapshotFiles(files, limits)).toThrow(message);
  });
  it('refuses snapshot contents that are not bytes', () => {
    expect(() => checkSnapshotFiles([{ path: 'project.json', bytes: 'text' as unknown as Uint8Array }])).toThrow(
      'Project snapshot files must contain bytes',
    );
  });
});

describe('archive names', () => {
  it.each([
    ['archive.PELMARZIP', 'pelmarzip'],
    ['old.CourseZip', 'coursezip'],
    ['archive.pelmarzip.zip', undefined],
    ['pelmarzip', undefined],
  ])('%s has the archive extension %s', (name, extension) => {
    expect(archiveExtensionOf(name)).toBe(extension);
  });
  it.each([
    ['   ', 'course.pelmarzip'],
    ['a'.repeat(130), 'a'.repeat(120) + '.pelmarzip'],
    ['Fire: safety?', 'Fire- safety-.pelmarzip'],
    ['CON', 'Imported course.pelmarzip'],
  ])('a course titled %j saves as %j', (title, name) => {
    expect(courseArchiveFileName(title)).toBe(name);
  });
  it.each([
    ['/home/a/my course.PELMARZIP', undefined, 'my course'],
    ['C:\\Users\\a\\Old.coursezip', undefined, 'Old'],
    ['/home/a/.pelmarzip', undefined, 'Restored course'],
    ['/home/a/.pelmarzip', 'Fallback', 'Fallback'],
    ['/home/a/CON.pelmarzip', undefined, 'Restored course'],
    ['/home/a/x.pelmarzip.zip', undefined, 'x.pelmarzip'],
  ])('restoring %s proposes %j', (path, fallback, name) => {
    expect(restoredProjectName(path, fallback)).toBe(name);
  });
});

function listed(bytes: Uint8Array): string {
  const file = join(work, `archive-${Math.random().toString(36).slice(2)}.pelmarzip`);
  writeFileSync(file, bytes);
  return file;
}
function zipListing(bytes: Uint8Array): string[] {
  return execFileSync('unzip', ['-Z', '-l', listed(bytes)], {
    encoding: 'utf8',
    env: { ...process.env, LC_ALL: 'C.utf8' },
  }).split('\n');
}

describe('writing and reading an archive', () => {
  const files = {
    'assets/b.png': new Uint8Array([1, 2, 3]),
    'assets/B2.png': new Uint8Array([4]),
    'assets/\u00e9t\u00e9.png': new Uint8Array([5]),
    'fidelity-report.md': '# Report\n',
  };
  it('writes stored entries without folders, snapshot files in UTF-16 order and the record last', async () => {
    const bytes = await writeCourseArchive(project(files), { clock: CLOCK });
    const lines = zipListing(bytes);
    const entries = lines.filter((l) => /^[-d]/.test(l));
    const names = entries.map((l) => l.split(/\s+/).slice(9).join(' '));
    expect(names).toEqual([
      'assets/B2.png',
      'assets/b.png',
      'assets/\u00e9t\u00e9.png',
      'course.zoz.json',
      'fidelity-report.md',
      'history/log.jsonl',
      'project.json',
      'archive-info.json',
    ]);
    for (const line of entries) {
      expect(line.startsWith('-')).toBe(true);
      expect(line.split(/\s+/)[6]).toBe('stor');
    }
    // unzip checks every entry's CRC-32 and stored size.
    expect(execFileSync('unzip', ['-t', '-q', listed(bytes)], { encoding: 'utf8' })).toMatch(/No errors detected/);
  });
  it('reads back the same files and record, in memory and from an unpacked folder', async () => {
    const bytes = await writeCourseArchive(project(files), { appVersion: '2.0.1', clock: CLOCK });
    const read = await readCourseArchive(unpackCourseArchive(bytes));
    expect(read.info).toEqual({ formatVersion: 1, appVersion: '2.0.1', createdAt: CLOCK() });
    expect(read.files.map((f) => f.path)).toContain('assets/\u00e9t\u00e9.png');
    expect(new TextDecoder().decode(read.files.find((f) => f.path === 'course.zoz.json')!.bytes)).toBe(
      courseText(course),
    );
    const folder = join(work, 'unpacked');
    execFileSync('unzip', ['-q', listed(bytes), '-d', folder], { env: { ...process.env, LC_ALL: 'C.utf8' } });
    const unpacked = new FolderProjectStore(folder, { fs: nodeFolderFileSystem });
    expect(await readCourseArchive(storeEntryReader(unpacked))).toEqual(read);
  });
  it('writes the default version and refuses a clock outside the canonical form or the zip date range', async () => {
    const read = await readCourseArchive(unpackCourseArchive(await writeCourseArchive(project(), { clock: CLOCK })));
    expect(read.info.appVersion).toBe('0.0.0');
    await expect(writeCourseArchive(project(), { clock: () => '2026-01-01T00:00:00Z' })).rejects.toThrow(
      'Unsupported or invalid course archive information',
    );
    await expect(writeCourseArchive(project(), { clock: () => '1975-01-01T12:00:00.000Z' })).rejects.toThrow(
      'date not in range 1980-2099',
    );
  });
  it('refuses an invalid course before anything is written', async () => {
    await expect(writeCourseArchive(project({}, { ...course, slides: [] }), { clock: CLOCK })).rejects.toThrow(
      'Project snapshot contains invalid ZOZ; no files were restored',
    );
  });
});

function reader(entries: Record<string, Uint8Array>, names = Object.keys(entries)): ArchiveEntryReader {
  return { list: () => names, read: async (p) => entries[p]! };
}

describe('reading archives made elsewhere', () => {
  const info = utf8(JSON.stringify({ formatVersion: 1, appVersion: '1', createdAt: '2026-01-01T00:00:00.000Z' }));
  const base = { 'course.zoz.json': utf8(courseText(course)), 'archive-info.json': info };
  it.each([
    [
      'no record',
      { 'course.zoz.json': base['course.zoz.json'] },
      undefined,
      'Course archive must contain archive-info.json',
    ],
    [
      'the record twice',
      base,
      ['course.zoz.json', 'archive-info.json', 'archive-info.json'],
      'Course archive must contain archive-info.json',
    ],
    [
      'a record in another case',
      { ...base, 'Archive-Info.json': info },
      ['course.zoz.json', 'Archive-Info.json'],
      'Course archive must contain archive-info.json',
    ],
    [
      'a foreign root file',
      { ...base, 'notes.txt': utf8('x') },
      undefined,
      'Unexpected project snapshot file: notes.txt',
    ],
    [
      'a recovery copy',
      { ...base, 'recovery/unsaved.json': utf8('{}') },
      undefined,
      'Unexpected project snapshot file: recovery/unsaved.json',
    ],
    [
      'an invalid course',
      { ...base, 'course.zoz.json': utf8('{"title": 1}') },
      undefined,
      'Project snapshot contains invalid ZOZ; no files were restored',
    ],
    [
      '10,002 entries',
      base,
      [...Object.keys(base), ...Array.from({ length: 10_000 }, (_, i) => `assets/${i}`)],
      'Course archive entry limit exceeded',
    ],
  ])('refuses %s', async (_name, entries, names, message) => {
    await expect(readCourseArchive(reader(entries as Record<string, Uint8Array>, names))).rejects.toThrow(message);
  });
  it('reads duplicate names of an in-memory archive as duplicates', async () => {
    const { zipSync } = await import('fflate');
    const single = zipSync({ 'course.zoz.json': base['course.zoz.json'], 'archive-info.json': info }, { level: 0 });
    expect((await readCourseArchive(unpackCourseArchive(single))).files).toHaveLength(1);
    // Renaming the third entry in place gives two records of one name.
    const doubled = zipSync(
      { 'course.zoz.json': base['course.zoz.json'], 'archive-info.json': info, 'archive-info.jsoN': info },
      { level: 0 },
    );
    const text = Buffer.from(doubled).toString('latin1').replaceAll('archive-info.jsoN', 'archive-info.json');
    const reader = unpackCourseArchive(new Uint8Array(Buffer.from(text, 'latin1')));
    expect(reader.list()).toEqual(['course.zoz.json', 'archive-info.json', 'archive-info.json']);
    await expect(readCourseArchive(reader)).rejects.toThrow('Course archive must contain archive-info.json');
  });
});

describe('staging a snapshot', () => {
  it('writes every file into an empty store and opens the project', async () => {
    const files = await captureProjectSnapshot(project({ 'assets/a.png': new Uint8Array([9]) }));
    const target = new MemoryProjectStore();
    const opened = await stageProjectSnapshot(files, target);
    expect(await target.list()).toEqual(files.map((f) => f.path));
    expect(opened.doc.title).toBe('Fire safety');
  });
  it('refuses a store that already holds files, and a destination check that fails', async () => {
    const files = await captureProjectSnapshot(project());
    await expect(stageProjectSnapshot(files, project())).rejects.toThrow(
      'Choose an empty project folder; existing files will not be replaced',
    );
    await expect(
      stageProjectSnapshot(files, new MemoryProjectStore(), {
        assertDestinationEmpty: async () => {
          throw new Error('The staging folder is not empty.');
        },
      }),
    ).rejects.toThrow('The staging folder is not empty.');
  });
  it('refuses an invalid course before a single file is written', async () => {
    const target = new MemoryProjectStore();
    const bad = [{ path: 'course.zoz.json', bytes: utf8(courseText({ ...course, slides: [] })) }];
    await expect(stageProjectSnapshot(bad, target)).rejects.toThrow(
      'Project snapshot contains invalid ZOZ; no files were restored',
    );
    expect(await target.list()).toEqual([]);
  });
  it('notices files that change during a capture', async () => {
    const store = project({ 'assets/a.png': new Uint8Array([1]) });
    const changing: ProjectStore = {
      ...store,
      list: store.list.bind(store),
      exists: store.exists.bind(store),
      assetUrl: store.assetUrl.bind(store),
      writeFile: store.writeFile.bind(store),
      readFileBounded: store.readFileBounded.bind(store),
      readFile: async (path) => {
        if (path === 'assets/a.png') await store.writeFile('assets/late.png', new Uint8Array([2]));
        return store.readFile(path);
      },
    };
    await expect(captureProjectSnapshot(changing)).rejects.toThrow(
      'Project files changed while capturing the snapshot',
    );
  });
});

describe('the capture source of the open course', () => {
  const doc = { ...course, title: 'Edited in memory' };
  it('captures a saved folder without its derived and machine-local files', async () => {
    const folder = join(work, 'Fire safety');
    const store = new FolderProjectStore(folder, { fs: nodeFolderFileSystem });
    const saved = project({ 'assets/a.png': new Uint8Array([1]), 'history/save-state.json': '{}' });
    for (const path of await saved.list()) await store.writeFile(path, await saved.readFile(path));
    for (const derived of ['Fire safety.pelmar', 'preview.png', 'accessibility-report.json', 'recovery/unsaved.json']) {
      await store.writeFile(derived, utf8('{}'));
    }
    const { OperationLog } = await import('@dunmarrow/ops');
    const source = archiveCaptureSource({ doc, log: new OperationLog(doc), store });
    expect(source.rootDir).toBe(folder);
    expect(await source.list()).toEqual([
      'assets/a.png',
      'course.zoz.json',
      'history/log.jsonl',
      'history/save-state.json',
      'project.json',
    ]);
    // The folder's saved course is what goes, not the open one.
    expect(new TextDecoder().decode(await source.readFile('course.zoz.json'))).toContain('"Fire safety"');
    await expect(source.writeFile('x', new Uint8Array())).rejects.toThrow('Archive capture source store is read-only');
    // A foreign root file of the folder still stops the capture.
    await store.writeFile('Other name.pelmar', utf8('{}'));
    await expect(captureProjectSnapshot(source)).rejects.toThrow('Unexpected project snapshot file: Other name.pelmar');
  });
  it('writes the open course and its log over a store that is not a folder on disk', async () => {
    const { OperationLog } = await import('@dunmarrow/ops');
    const backing = project({
      'assets/a.png': new Uint8Array([1]),
      'history/save-state.json': '{}',
      'preview.png': new Uint8Array([2]),
    });
    const empty = archiveCaptureSource({ doc, log: new OperationLog(doc), store: backing });
    expect(empty.rootDir).toBeUndefined();
    expect(await empty.list()).toEqual(['assets/a.png', 'course.zoz.json', 'history/log.jsonl', 'project.json']);
    expect(new TextDecoder().decode(await empty.readFile('course.zoz.json'))).toBe(courseText(doc));
    expect(await empty.list('assets')).toEqual(['assets/a.png']);
    const alone = archiveCaptureSource({ doc, log: new OperationLog(doc) });
    expect(await alone.list()).toEqual(['course.zoz.json']);
    await expect(alone.readFile('project.json')).rejects.toThrow('Missing project file: project.json');
    expect(alone.assetUrl('assets/a.png')).toBe('memory://assets/a.png');
    const restored = await readCourseArchive(unpackCourseArchive(await writeCourseArchive(alone, { clock: CLOCK })));
    expect(restored.files.map((f) => f.path)).toEqual(['course.zoz.json']);
  });
});

describe('unpacking in memory', () => {
  it('reads an archive made by Debian zip, deflated and with folder entries, and checks every CRC-32', async () => {
    const folder = join(work, 'zipped-by-zip');
    const store = new FolderProjectStore(folder, { fs: nodeFolderFileSystem });
    const source = project({ 'assets/text.txt': 'hello '.repeat(1000) });
    for (const path of await source.list()) await store.writeFile(path, await source.readFile(path));
    await store.writeFile(
      'archive-info.json',
      utf8(JSON.stringify({ formatVersion: 1, appVersion: 'zip', createdAt: '2026-01-01T00:00:00.000Z' })),
    );
    const file = join(work, 'by-zip.pelmarzip');
    execFileSync('zip', ['-q', '-r', file, '.'], { cwd: folder });
    const bytes = new Uint8Array(readFileSync(file));
    const read = await readCourseArchive(unpackCourseArchive(bytes));
    expect(read.info.appVersion).toBe('zip');
    expect(new TextDecoder().decode(read.files.find((f) => f.path === 'assets/text.txt')!.bytes)).toBe(
      'hello '.repeat(1000),
    );
    const entry = zipEntries(bytes).find((e) => e.name === 'assets/text.txt')!;
    expect(entry.method).toBe(8);
    const damaged = bytes.slice();
    const view = new DataView(damaged.buffer);
    const data =
      entry.localOffset +
      30 +
      view.getUint16(entry.localOffset + 26, true) +
      view.getUint16(entry.localOffset + 28, true);
    const middle = data + Math.floor(entry.compressedSize / 2);
    damaged[middle] = damaged[middle]! ^ 0x10;
    await expect(readCourseArchive(unpackCourseArchive(damaged))).rejects.toThrow(/invalid zip data/);
    expect(() => unpackCourseArchive(utf8('no zip here'))).toThrow('invalid zip data: no end of central directory');
  });
});
