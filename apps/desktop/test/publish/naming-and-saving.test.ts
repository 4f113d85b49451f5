// Package file names, the save folder rule and the saved result.
import { describe, expect, it } from 'vitest';

import { activityIdProblem, completionUnknownWarning, INVALID_ACTIVITY_ID, packageCopy } from '../../src/publish/build';
import { sizeText } from '../../src/publish/choices';
import { fnv1a32Hex, packageFileName } from '../../src/publish/file-name';
import {
  LAST_PUBLISH_FOLDER_KEY,
  savePublishedPackage,
  splitSavedPath,
  usableFolder,
  type SaveShell,
} from '../../src/publish/save';

describe('package file names', () => {
  it('hashes the course id with FNV-1a over UTF-16 code units', () => {
    expect(fnv1a32Hex('')).toBe('811c9dc5');
    expect(fnv1a32Hex('a')).toBe('e40c292c');
    expect(fnv1a32Hex('course-1')).toBe(fnv1a32Hex('course-1'));
    expect(fnv1a32Hex('\u{1F600}')).toMatch(/^[0-9a-f]{8}$/);
  });

  const hash = fnv1a32Hex('c1');
  const seventy = 'A'.repeat(70);
  it.each([
    ['Fire Safety 101', 'scorm12', 'Fire-Safety-101.scorm12.zip'],
    ['  ', 'scorm12', `course-${hash}.scorm12.zip`],
    ['..--..', 'xapi', `course-${hash}.xapi.zip`],
    ['Café: the basics!', 'cmi5', 'Caf-the-basics.cmi5.zip'],
    [seventy, 'scorm2004', `${'A'.repeat(51)}-${hash}.scorm2004.zip`],
    ['A'.repeat(50) + '.-' + 'B'.repeat(20), 'web', `${'A'.repeat(50)}-${hash}.web.zip`],
    ['A'.repeat(60), 'scorm12', `${'A'.repeat(60)}.scorm12.zip`],
  ])('%j as %s', (title, standard, name) => {
    expect(packageFileName(title, 'c1', standard)).toBe(name);
  });
});

describe('activity ids and the package copy', () => {
  it.each([
    [
      '',
      'Enter an absolute Activity ID (IRI) to build an xAPI package (for example, https://example.com/courses/my-course).',
    ],
    ['https://example.com/a b', INVALID_ACTIVITY_ID],
    ['example.com/course', INVALID_ACTIVITY_ID],
    ['https://user:pw@example.com/c', INVALID_ACTIVITY_ID],
    ['https://example.com/c', null],
    ['urn:uuid:0b6f1c3e', null],
  ])('%j', (id, problem) => {
    expect(activityIdProblem('xapi', id)).toBe(problem);
  });

  it('changes only the copy, and cmi5 names its manifest', () => {
    const doc = { id: 'c', tracking: { completion: { criterion: 'slidesViewed' } } };
    const copy = packageCopy(doc, 'cmi5', 'https://example.com/c');
    expect(copy.tracking).toEqual({
      completion: { criterion: 'slidesViewed' },
      packaging: 'cmi5',
      xapi: { activityId: 'https://example.com/c', manifestFile: 'cmi5.xml' },
    });
    expect(doc.tracking).toEqual({ completion: { criterion: 'slidesViewed' } });
    expect(packageCopy(doc, 'scorm12', 'x')).toBe(doc);
    expect(completionUnknownWarning(doc)).toBeNull();
    expect(completionUnknownWarning({ tracking: {} })?.code).toBe('completion-unknown');
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024, '1.00 MB'],
    [5 * 1024 * 1024 + 200_000, '5.19 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe('saving a package', () => {
  it.each([
    ['/home/ada/Downloads', true],
    ['C:\\Users\\ada', true],
    ['/home/ada/../x', false],
    ['/home/ada/\u0007x', false],
    ['/home/\u0085x', false],
    ['relative/folder', false],
    ['//server/share', false],
    ['/' + 'a'.repeat(4096), false],
    ['', false],
  ])('folder %j usable: %s', (folder, usable) => {
    expect(usableFolder(folder)).toBe(usable);
  });

  const memory = (initial: Record<string, string> = {}) => {
    const items = new Map(Object.entries(initial));
    return {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
      items,
    };
  };
  const shell = (answer: string | null) => {
    const calls: unknown[] = [];
    const written: Array<[string, number]> = [];
    const s: SaveShell = {
      save: async (options) => (calls.push(options), answer),
      write: async (path, bytes) => void written.push([path, bytes instanceof Uint8Array ? bytes.length : bytes.size]),
    };
    return { s, calls, written };
  };

  it('offers the remembered folder, writes the bytes, and remembers the new folder', async () => {
    const storage = memory({ [LAST_PUBLISH_FOLDER_KEY]: '/home/ada/Courses' });
    const { s, calls, written } = shell(' /home/ada/Out/course.scorm12.zip ');
    const saved = await savePublishedPackage(new Uint8Array(3), 'course.scorm12.zip', {
      storage,
      downloads: async () => '/home/ada/Downloads',
      shell: s,
    });
    expect(calls).toEqual([
      {
        title: 'Save Published Course Package',
        defaultPath: '/home/ada/Courses/course.scorm12.zip',
        filters: [{ name: 'ZIP Archive', extensions: ['zip'] }],
      },
    ]);
    expect(written).toEqual([['/home/ada/Out/course.scorm12.zip', 3]]);
    expect(saved).toEqual({
      path: '/home/ada/Out/course.scorm12.zip',
      fileName: 'course.scorm12.zip',
      folder: '/home/ada/Out',
      folderName: 'Out',
    });
    expect(storage.items.get(LAST_PUBLISH_FOLDER_KEY)).toBe('/home/ada/Out');
  });

  it('ignores a remembered folder holding ".." and offers Downloads; a cancelled save is null', async () => {
    const storage = memory({ [LAST_PUBLISH_FOLDER_KEY]: '/home/ada/../../etc' });
    const { s, calls, written } = shell(null);
    expect(
      await savePublishedPackage(new Uint8Array(1), '  ', {
        storage,
        downloads: async () => '/home/ada/Downloads',
        shell: s,
      }),
    ).toBeNull();
    expect((calls[0] as { defaultPath: string }).defaultPath).toBe('/home/ada/Downloads/course-scorm12.zip');
    expect(written).toEqual([]);
    expect(storage.items.get(LAST_PUBLISH_FOLDER_KEY)).toBe('/home/ada/../../etc');
  });

  it.each([
    ['/course.zip', { fileName: 'course.zip', folder: '/', folderName: '/' }],
    ['C:\\course.zip', { fileName: 'course.zip', folder: 'C:\\', folderName: 'C:\\' }],
    ['C:\\Users\\ada\\x.zip', { fileName: 'x.zip', folder: 'C:\\Users\\ada', folderName: 'ada' }],
  ])('splits %j', (path, parts) => {
    expect(splitSavedPath(path)).toEqual({ path, ...parts });
  });
});
