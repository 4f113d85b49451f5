// Node file access for the command line: folder listings, the extracted-folder reader and a project folder.
import { lstat, mkdir, readdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { join, relative, sep } from 'node:path';
import type { ExtractionResult } from '../src/index.js';

/** Lists a folder as an extraction manifest; links are not followed. */
export async function listFolder(root: string): Promise<ExtractionResult> {
  const entries: Array<{ path: string; size: number }> = [];
  let totalBytes = 0;
  const walk = async (dir: string, depth: number): Promise<void> => {
    if (depth > 256) throw new Error(`The folder ${dir} is nested too deep to read.`);
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isSymbolicLink()) continue;
      if (entry.isDirectory()) await walk(full, depth + 1);
      else if (entry.isFile()) {
        const { size } = await lstat(full);
        entries.push({ path: relative(root, full).split(sep).join('/'), size });
        totalBytes += size;
      }
    }
  };
  await walk(root, 0);
  entries.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return { entries, totalBytes };
}

export const readNodeFile = async (path: string): Promise<Uint8Array> => new Uint8Array(await readFile(path));

/** The project store's file operations over Node's file system. */
export const nodeFolderFileSystem = {
  readFile: readNodeFile,
  writeFile: (path: string, bytes: Uint8Array) => writeFile(path, bytes),
  mkdir: async (path: string) => {
    await mkdir(path, { recursive: true });
  },
  rename: (from: string, to: string) => rename(from, to),
  readDir: async (path: string) =>
    (await readdir(path, { withFileTypes: true })).map((e) => ({
      name: e.name,
      isFile: e.isFile(),
      isDirectory: e.isDirectory(),
      isSymlink: e.isSymbolicLink(),
    })),
  exists: async (path: string) =>
    lstat(path).then(
      () => true,
      () => false,
    ),
  remove: (path: string) => rm(path, { force: true }),
};
