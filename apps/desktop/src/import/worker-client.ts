// The page's import client: the conversion runs in a module worker served from the app scheme,
// or in the page when workers are not available; extracted files are read through the shell.
import workerUrl from '@dunmarrow/importers/worker?worker&url';
import {
  ExtractedArchiveReader,
  ImportWorkerClient,
  type ExtractionResult,
  type ImportClient,
  type WorkerLike,
} from '@dunmarrow/importers/client';
import { fs } from '../native';

export function createImportClient(): ImportClient {
  if (typeof Worker === 'undefined') return new DeferredSameThreadClient();
  return new ImportWorkerClient(() => new Worker(workerUrl, { type: 'module' }) as unknown as WorkerLike);
}

/** The page-side reader over a folder the host extracted, read through the file-system scope. */
export function extractedPackageReader(rootDir: string, manifest: ExtractionResult): ExtractedArchiveReader {
  return new ExtractedArchiveReader(rootDir, manifest, (path) => fs.readFile(path));
}

/** Without workers the conversion runs in the page; its engine is loaded with the first call. */
class DeferredSameThreadClient implements ImportClient {
  private readonly client = import('@dunmarrow/importers').then((m) => new m.SameThreadImportClient());
  inspect(...args: Parameters<ImportClient['inspect']>) {
    return this.client.then((c) => c.inspect(...args));
  }
  runImport(...args: Parameters<ImportClient['runImport']>) {
    return this.client.then((c) => c.runImport(...args));
  }
  dispose() {
    void this.client.then((c) => c.dispose()).catch(() => undefined);
  }
  settleReads() {
    return this.client.then((c) => c.settleReads());
  }
}
