// The page's import client: the conversion runs in a module worker served from the app scheme,
// or in the page when workers are not available; extracted files are read through the shell.
import workerUrl from '@dunmarrow/importers/worker?worker&url';
import {
  ExtractedArchiveReader,
  ImportWorkerClient,
  SameThreadImportClient,
  type ExtractionResult,
  type ImportClient,
  type WorkerLike,
} from '@dunmarrow/importers';
import { fs } from '../native';

export function createImportClient(): ImportClient {
  if (typeof Worker === 'undefined') return new SameThreadImportClient();
  return new ImportWorkerClient(() => new Worker(workerUrl, { type: 'module' }) as unknown as WorkerLike);
}

/** The page-side reader over a folder the host extracted, read through the file-system scope. */
export function extractedPackageReader(rootDir: string, manifest: ExtractionResult): ExtractedArchiveReader {
  return new ExtractedArchiveReader(rootDir, manifest, (path) => fs.readFile(path));
}
