import { isNotFoundError } from '@dunmarrow/ops';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// The shell's file operations as they behave: a path is checked by its parent folder, so one
// whose parent is missing too is refused as outside the scope.
const disk = vi.hoisted(() => ({
  folders: new Set<string>(),
  files: new Map<string, Uint8Array>(),
  made: [] as string[],
  invoked: [] as unknown[][],
  asked: [] as string[],
}));

vi.mock('../src/native', () => {
  const parent = (p: string) => p.slice(0, p.lastIndexOf('/')) || '/';
  const checked = (p: string) => {
    if (!p.startsWith('/granted') || (!disk.folders.has(parent(p)) && !disk.folders.has(p))) {
      throw `The path ${p} is outside the folders this window may use.`;
    }
  };
  return {
    invoke: async (command: string, args: unknown) => {
      disk.invoked.push([command, args]);
      return command === 'read_preview_asset' ? new Uint8Array([1, 2, 3]).buffer : null;
    },
    fs: {
      readFile: async (p: string) => {
        checked(p);
        const bytes = disk.files.get(p);
        if (!bytes) throw `No such file: ${p} (not found)`;
        return bytes;
      },
      exists: async (p: string) => {
        disk.asked.push(p);
        checked(p);
        return disk.folders.has(p) || disk.files.has(p);
      },
      mkdir: async (p: string) => {
        checked(p);
        disk.folders.add(p);
        disk.made.push(p);
      },
      writeFile: async (p: string, bytes: Uint8Array) => {
        checked(p);
        disk.files.set(p, bytes);
      },
      rename: async () => undefined,
      readDir: async () => [],
      remove: async () => undefined,
    },
  };
});

import { desktopFileSystem, desktopFolderStore } from '../src/project/desktop-store';

beforeEach(() => {
  disk.folders = new Set(['/granted', '/granted/course']);
  disk.files.clear();
  disk.made = [];
  disk.asked = [];
});

describe('the desktop folder store over the shell', () => {
  it('a file below folders that do not exist yet reads as missing, not as outside the scope', async () => {
    const error = await desktopFileSystem.readFile('/granted/course/history/deep/save-state.json').catch((e) => e);
    expect(isNotFoundError(error)).toBe(true);
    expect(await desktopFileSystem.exists('/granted/course/history/deep/save-state.json')).toBe(false);
  });

  it.each([
    ['a file that is there', '/granted/course/course.zoz.json', true],
    ['a missing file in a folder that is there', '/granted/course/notes.txt', false],
    ['a file below a folder not made yet', '/granted/course/recovery/unsaved.json', false],
  ])('asks for %s and its folder side by side, and answers as the shell would', async (_, path, there) => {
    disk.files.set('/granted/course/course.zoz.json', new Uint8Array([1]));
    const answer = desktopFileSystem.exists(path);
    // Both questions are out before either is answered: a missing folder costs no second reply.
    expect([...disk.asked].sort()).toEqual([path.slice(0, path.lastIndexOf('/')), path].sort());
    expect(await answer).toBe(there);
  });

  it('still refuses a path that really is outside', async () => {
    const error = await desktopFileSystem.readFile('/elsewhere/secret/file.txt').catch((e) => e);
    expect(String(error)).toContain('is outside the folders this window may use');
    expect(isNotFoundError(error)).toBe(false);
    await expect(desktopFileSystem.exists('/elsewhere/secret/file.txt')).rejects.toContain('is outside the folders');
  });

  it('makes nested folders one level at a time', async () => {
    await desktopFileSystem.mkdir('/granted/course/assets/images/large');
    expect(disk.made).toEqual([
      '/granted/course/assets',
      '/granted/course/assets/images',
      '/granted/course/assets/images/large',
    ]);
  });
});

describe('preview reads over the shell', () => {
  it('names the file as the host command expects', async () => {
    const store = desktopFolderStore('/granted/course');
    const context = { project: '/granted/course', generation: 4, locked: true };
    store.setPreviewReadContext(context, () => context);
    expect([...(await store.readFileBounded('media/a b.png', 10))]).toEqual([1, 2, 3]);
    expect(disk.invoked.at(-1)).toEqual([
      'read_preview_asset',
      { request: { project: '/granted/course', generation: 4, locked: true, relative: 'media/a b.png', maxBytes: 10 } },
    ]);
  });
});
