// Node's file operations as a folder store's file system (command-line tools and tests).
import { promises as fs } from 'node:fs';
import { dirname } from 'node:path';
import type { FolderEntry, FolderFileSystem } from './folder-store';

async function syncFolder(path: string): Promise<void> {
  const folder = await fs.open(path, 'r');
  try {
    await folder.sync();
  } finally {
    await folder.close();
  }
}

export const nodeFolderFileSystem: FolderFileSystem = {
  async readFile(path) {
    const bytes = await fs.readFile(path);
    // A plain Uint8Array (a Buffer's slice shares its bytes): over the same memory when the
    // Buffer has its memory to itself, as a file read into its own allocation does; else a copy.
    return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
      ? new Uint8Array(bytes.buffer, 0, bytes.byteLength)
      : new Uint8Array(bytes);
  },
  async writeFile(path, bytes, options = {}) {
    const file = await fs.open(path, options.append ? 'a' : 'w');
    try {
      await file.writeFile(bytes);
      if (options.sync) await file.datasync();
    } finally {
      await file.close();
    }
  },
  async mkdir(path) {
    await fs.mkdir(path, { recursive: true });
  },
  async rename(from, to, options = {}) {
    await fs.rename(from, to);
    if (options.sync) await syncFolder(dirname(to));
  },
  async readDir(path): Promise<FolderEntry[]> {
    const entries = await fs.readdir(path, { withFileTypes: true });
    return entries.map((e) => ({
      name: e.name,
      isFile: e.isFile(),
      isDirectory: e.isDirectory(),
      isSymlink: e.isSymbolicLink(),
    }));
  },
  async exists(path) {
    try {
      await fs.lstat(path);
      return true;
    } catch {
      return false;
    }
  },
  realPath: (path) => fs.realpath(path),
  async remove(path) {
    // As the host's fs.remove: a file, or an empty folder.
    if ((await fs.lstat(path)).isDirectory()) await fs.rmdir(path);
    else await fs.rm(path, { force: false });
  },
};
