// Node's file operations as a folder store's file system (command-line tools and tests).
import { promises as fs } from 'node:fs';
import type { FolderEntry, FolderFileSystem } from './folder-store';

export const nodeFolderFileSystem: FolderFileSystem = {
  async readFile(path) {
    return new Uint8Array(await fs.readFile(path));
  },
  async writeFile(path, bytes) {
    await fs.writeFile(path, bytes);
  },
  async mkdir(path) {
    await fs.mkdir(path, { recursive: true });
  },
  async rename(from, to) {
    await fs.rename(from, to);
  },
  async readDir(path): Promise<FolderEntry[]> {
    const entries = await fs.readdir(path, { withFileTypes: true });
    return entries.map((e) => ({ name: e.name, isFile: e.isFile(), isDirectory: e.isDirectory(), isSymlink: e.isSymbolicLink() }));
  },
  async exists(path) {
    try {
      await fs.lstat(path);
      return true;
    } catch {
      return false;
    }
  },
  async remove(path) {
    // As the host's fs.remove: a file, or an empty folder.
    if ((await fs.lstat(path)).isDirectory()) await fs.rmdir(path);
    else await fs.rm(path, { force: false });
  },
};
