// Opens a command-line argument as a package: a course file is read as a zip, a folder as the
// extracted files of one.
import { createHash } from 'node:crypto';
import { readFile, stat } from 'node:fs/promises';
import { basename, resolve } from 'node:path';
import { ExtractedArchiveReader, openZipPackage, type PackageReader } from '../src/index.js';
import { listFolder, readNodeFile } from './node-files.js';

export interface Opened {
  reader: PackageReader;
  fileName: string;
  sourceSha256?: string;
}

export async function openCourseArgument(path: string): Promise<Opened> {
  const full = resolve(path);
  const info = await stat(full);
  if (info.isDirectory()) {
    const manifest = await listFolder(full);
    return { reader: new ExtractedArchiveReader(full, manifest, readNodeFile), fileName: basename(full) };
  }
  const bytes = new Uint8Array(await readFile(full));
  return {
    reader: openZipPackage(bytes),
    fileName: basename(full),
    sourceSha256: createHash('sha256').update(bytes).digest('hex'),
  };
}
