// The browser's side of course archives: a download to save, bytes in memory to restore.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryProjectStore, OperationLog, courseText, create_course } from '@dunmarrow/ops';
import { archiveCaptureSource, readCourseArchive, unpackCourseArchive, writeCourseArchive } from '@dunmarrow/publisher';
import { openCourseArchiveBytes } from '../src/archive/restore';
import { saveCourseArchive } from '../src/archive/save';

const course = create_course({ layoutModel: 'fixed', title: 'Fire safety' });

async function archiveOf(store: MemoryProjectStore): Promise<Uint8Array> {
  return writeCourseArchive(store, { clock: () => '2026-03-04T05:06:07.089Z' });
}

describe('course archives in a browser', () => {
  afterEach(() => vi.restoreAllMocks());

  it('saves the open course as a download named after its title', async () => {
    const clicked: Array<{ name: string; href: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ name: this.download, href: this.href });
    });
    let blob: Blob | undefined;
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
      blob = b as Blob;
      return 'blob:archive';
    });
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const backing = new MemoryProjectStore({
      'assets/a.png': new Uint8Array([1, 2]),
      'preview.png': new Uint8Array([3]),
    });
    const source = archiveCaptureSource({ doc: course, log: new OperationLog(course), store: backing });
    expect(await saveCourseArchive({ store: source, courseTitle: '  Fire: safety  ', desktop: false })).toBe(true);
    expect(clicked).toEqual([{ name: 'Fire- safety.pelmarzip', href: 'blob:archive' }]);
    expect(revoke).toHaveBeenCalledWith('blob:archive');
    expect(blob?.type).toBe('application/zip');
    const read = await readCourseArchive(unpackCourseArchive(new Uint8Array(await blob!.arrayBuffer())));
    expect(read.files.map((f) => f.path)).toEqual(['assets/a.png', 'course.zoz.json']);
    expect(read.info.appVersion).toBe('0.0.0');
  });

  it('restores archive bytes into a new project in memory', async () => {
    const bytes = await archiveOf(
      new MemoryProjectStore({ 'course.zoz.json': courseText(course), 'assets/a.png': new Uint8Array([7]) }),
    );
    const restored = await openCourseArchiveBytes(bytes, 'Fire safety.PELMARZIP');
    expect(restored.displayName).toBe('Fire safety');
    expect(await restored.store.list()).toEqual(['assets/a.png', 'course.zoz.json']);
    expect(restored.info.createdAt).toBe('2026-03-04T05:06:07.089Z');
    expect((await openCourseArchiveBytes(bytes)).displayName).toBe('course');
  });

  it.each([
    [
      'bytes over the archive limit',
      () => new Uint8Array(545_259_521),
      'This course archive (.pelmarzip) is too large to open. Course archives (.pelmarzip) can be up to 520 MB. Choose a smaller file.',
    ],
    [
      'bytes that are no zip',
      () => new TextEncoder().encode('not a zip at all, just text'),
      'This course archive (.pelmarzip) is not a readable zip archive.',
    ],
  ])('refuses %s with the import wording', async (_name, bytes, message) => {
    await expect(openCourseArchiveBytes(bytes(), 'big.pelmarzip')).rejects.toThrow(message);
  });

  it('refuses a damaged archive and one whose course is invalid', async () => {
    const bytes = await archiveOf(new MemoryProjectStore({ 'course.zoz.json': courseText(course) }));
    const broken = new Uint8Array(bytes);
    broken.set(new TextEncoder().encode('"schemaVersiom"'), Buffer.from(broken).indexOf('"schemaVersion"'));
    await expect(openCourseArchiveBytes(broken, 'x.pelmarzip')).rejects.toThrow(
      'This course archive (.pelmarzip) is damaged: one of the files inside it does not unpack correctly.',
    );
    const { zipSync } = await import('fflate');
    const info = JSON.stringify({ formatVersion: 1, appVersion: '1', createdAt: '2026-01-01T00:00:00.000Z' });
    const invalid = zipSync(
      {
        'course.zoz.json': new TextEncoder().encode(courseText({ ...course, slides: [] })),
        'archive-info.json': new TextEncoder().encode(info),
      },
      { level: 0 },
    );
    await expect(openCourseArchiveBytes(invalid, 'x.pelmarzip')).rejects.toThrow(
      'Project snapshot contains invalid ZOZ; no files were restored',
    );
  });
});

describe('the name a restore proposes in its parent folder', () => {
  it.each([
    [[], 'Fire drill'],
    [['/p/Fire drill'], 'Fire drill (2)'],
    [['/p/Fire drill', '/p/Fire drill (2)', '/p/Fire drill (3)'], 'Fire drill (4)'],
    [['/p/Fire drill', ...Array.from({ length: 98 }, (_, i) => `/p/Fire drill (${i + 2})`)], 'Fire drill'],
  ])('with %j taken: %j', async (taken, name) => {
    const { freeProjectName } = await import('../src/archive/restore');
    expect(await freeProjectName('/p', 'Fire drill', async (path) => taken.includes(path))).toBe(name);
  });
});
