import { existsSync, mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { FolderProjectStore } from '../../src/project/folder-store';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { MemoryProjectStore, mediaTypeOfPath } from '../../src/project/store';
import { ProjectFileNotFoundError, UnsafeProjectPathError } from '../../src/project/errors';
import { folderStore, tempDir } from './helpers';

const bytes = (s: string) => new TextEncoder().encode(s);
let dirs: Array<() => void> = [];
afterEach(() => {
  dirs.forEach((c) => c());
  dirs = [];
});
function dir() {
  const d = tempDir();
  dirs.push(d.cleanup);
  return d.path;
}

describe('memory store', () => {
  it('reads copies, bounds reads and lists by prefix', async () => {
    const store = new MemoryProjectStore({ 'assets/a.png': new Uint8Array([1, 2, 3]), 'course.zoz.json': '{}' });
    const read = await store.readFile('assets/a.png');
    read[0] = 9;
    expect((await store.readFile('assets/a.png'))[0]).toBe(1);
    await expect(store.readFileBounded('assets/a.png', 2)).rejects.toThrow('Project file exceeds its byte limit.');
    await expect(store.readFileBounded('assets/a.png', -1)).rejects.toThrow('Invalid bounded project read byte limit.');
    await expect(store.readFile('missing.txt')).rejects.toBeInstanceOf(ProjectFileNotFoundError);
    expect(await store.list('assets')).toEqual(['assets/a.png']);
    expect(await store.list()).toEqual(['assets/a.png', 'course.zoz.json']);
  });

  it('gives data URLs by extension, and a grey square for a missing file', () => {
    const store = new MemoryProjectStore({ 'assets/pic.png(2)': new Uint8Array([137]) });
    expect(store.assetUrl('assets/pic.png(2)')).toMatch(/^data:image\/png;base64,iQ==#assets%2Fpic.png\(2\)$/);
    expect(store.assetUrl('assets/gone.png')).toMatch(/^data:image\/svg\+xml;base64,.+#assets%2Fgone.png$/);
    expect(mediaTypeOfPath('a/b.WOFF2')).toBe('font/woff2');
    expect(mediaTypeOfPath('a.tar.gz')).toBe('application/octet-stream');
  });
});

describe('folder store', () => {
  it.each([
    ['an empty file', ''],
    ['a small file', 'abc'],
    ['a file of many reads', 'x'.repeat(1_200_000)],
  ])('reads %s on disk as a plain byte array of its own', async (_name, text) => {
    const root = dir();
    writeFileSync(join(root, 'f.txt'), text);
    const read = await nodeFolderFileSystem.readFile(join(root, 'f.txt'));
    // Not a Buffer, whose slices share their bytes; its memory holds this file and nothing else.
    expect(Object.getPrototypeOf(read)).toBe(Uint8Array.prototype);
    expect(read.buffer.byteLength).toBe(text.length);
    expect(new TextDecoder().decode(read.slice(0, 3))).toBe(text.slice(0, 3));
    const part = read.slice(0, 1);
    if (part.length > 0) part[0] = 0;
    expect(new TextDecoder().decode(read)).toBe(text);
  });

  it.each([
    ['relative/path', 'project root directory must be an absolute path'],
    ['   ', 'project root directory must not be empty'],
    ['/a/../b', 'relative traversal segments ("." or "..") are not allowed in root directory'],
    ['/a\0', 'null bytes are not allowed in root directory'],
  ])('refuses the root %j', (root, reason) => {
    expect(() => new FolderProjectStore(root, { fs: nodeFolderFileSystem })).toThrow(
      new UnsafeProjectPathError(root, reason),
    );
  });

  it('normalises roots and joins paths with their separator', () => {
    const win = new FolderProjectStore('C:\\Courses\\\\Demo\\', { fs: nodeFolderFileSystem });
    expect(win.root).toBe('C:\\Courses\\Demo');
    expect(win.fullPath('assets/a.png')).toBe('C:\\Courses\\Demo\\assets\\a.png');
    expect(new FolderProjectStore('C:\\', { fs: nodeFolderFileSystem }).root).toBe('C:\\');
    expect(new FolderProjectStore('//srv//x/', { fs: nodeFolderFileSystem }).root).toBe('/srv/x');
  });

  it('makes a folder once, writes through a temporary file and lists without temp or lock files', async () => {
    const root = dir();
    let mkdirs = 0;
    const store = new FolderProjectStore(root, {
      fs: {
        ...nodeFolderFileSystem,
        mkdir: async (p) => {
          mkdirs++;
          await nodeFolderFileSystem.mkdir(p);
        },
      },
    });
    await store.writeFile('assets/a.png', bytes('a'));
    await store.writeFile('assets/b.png', bytes('b'));
    await store.writeFile('assets/a.png', bytes('A'));
    expect(mkdirs).toBe(1);
    writeFileSync(join(root, '.dunmarrow.lock'), 'x');
    writeFileSync(join(root, '.dunmarrow.lock.guard'), 'x');
    writeFileSync(join(root, '.dunmarrow.lock.123.tmp'), 'x');
    writeFileSync(join(root, 'course.zoz.json.tmp-7'), 'x');
    mkdirSync(join(root, 'outside'));
    writeFileSync(join(root, 'outside', 'secret'), 's');
    symlinkSync(join(root, 'outside'), join(root, 'assets', 'link'));
    expect(await store.list()).toEqual(['assets/a.png', 'assets/b.png', 'outside/secret']);
    expect(await store.list('assets')).toEqual(['assets/a.png', 'assets/b.png']);
    expect(new TextDecoder().decode(await store.readFile('assets/a.png'))).toBe('A');
  });

  it('removes the temporary file when the rename fails, and reports a failed clean-up', async () => {
    const root = dir();
    const failing = new FolderProjectStore(root, {
      fs: {
        ...nodeFolderFileSystem,
        rename: async () => {
          throw new Error('rename refused');
        },
      },
    });
    await expect(failing.writeFile('course.zoz.json', bytes('{}'))).rejects.toThrow('rename refused');
    expect(readdirSync(root)).toEqual([]);
    const stuck = new FolderProjectStore(root, {
      fs: {
        ...nodeFolderFileSystem,
        rename: async () => {
          throw new Error('rename refused');
        },
        remove: async () => {
          throw new Error('busy');
        },
      },
    });
    await expect(stuck.writeFile('x.txt', bytes('1'))).rejects.toThrow(
      `rename refused; temporary file cleanup failed for ${join(root, 'x.txt.tmp-1')}: busy`,
    );
  });

  it('runs the write guard before the temporary file and again before the rename', async () => {
    const root = dir();
    const store = folderStore(root);
    let calls = 0;
    store.setWriteGuard(async () => {
      calls++;
      if (calls === 2)
        throw new Error('This project is read-only. Open it for editing after the other writer finishes.');
    });
    await expect(store.writeFile('a.txt', bytes('1'))).rejects.toThrow('read-only');
    expect(readdirSync(root)).toEqual([]);
    expect(calls).toBe(2);
  });

  it('counts a lone lock file as empty only while a write guard is set', async () => {
    const root = dir();
    writeFileSync(join(root, '.dunmarrow.lock'), '{}');
    const store = folderStore(root);
    await expect(store.assertEmptyDestination()).rejects.toThrow(
      'Choose an empty project folder. Existing files and folders will not be replaced.',
    );
    store.setWriteGuard(async () => {});
    await expect(store.assertEmptyDestination()).resolves.toBeUndefined();
    writeFileSync(join(root, 'other'), '');
    await expect(store.assertEmptyDestination()).rejects.toThrow('Choose an empty project folder.');
  });

  it('maps not-found failures and removes quietly when the file is gone', async () => {
    const store = folderStore(dir());
    await expect(store.readFile('nope.json')).rejects.toBeInstanceOf(ProjectFileNotFoundError);
    await expect(store.removeFile('nope.json')).resolves.toBeUndefined();
  });

  it('reads preview assets only while the project context stays the same', async () => {
    const root = dir();
    let current = { project: root, generation: 3, locked: true };
    const requests: unknown[] = [];
    const store = new FolderProjectStore(root, {
      fs: nodeFolderFileSystem,
      previewReader: async (r) => {
        requests.push(r);
        return bytes('png');
      },
    });
    await expect(store.readFileBounded('assets/a.png', 10)).rejects.toThrow('The Preview project context changed.');
    expect(() => store.setPreviewReadContext({ project: root, generation: -1, locked: true }, () => current)).toThrow(
      'Invalid Preview project context.',
    );
    store.setPreviewReadContext({ ...current }, () => current);
    await expect(store.readFileBounded('assets/a.png', 50_000_001)).rejects.toThrow('Invalid Preview byte limit.');
    expect(new TextDecoder().decode(await store.readFileBounded('assets/a.png', 10))).toBe('png');
    expect(requests).toEqual([
      { project: root, generation: 3, locked: true, relativePath: 'assets/a.png', maxBytes: 10 },
    ]);
    await expect(store.readFileBounded('assets/a.png', 2)).rejects.toThrow('Invalid Preview asset byte response.');
    current = { ...current, locked: false };
    await expect(store.readFileBounded('assets/a.png', 10)).rejects.toThrow('The Preview project context changed.');
    current = { ...current, locked: true };
    // The stored context was dropped: reads stay refused until a new one is set.
    await expect(store.readFileBounded('assets/a.png', 10)).rejects.toThrow('The Preview project context changed.');
    expect(existsSync(join(root, 'assets'))).toBe(false);
  });
});
