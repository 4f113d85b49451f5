// Importing without the desktop shell: the chosen or dropped file is read into memory, inspected
// in the page and converted into an in-memory project.
import {
  ImporterValidationBugError,
  PACKAGE_LIMITS,
  PackageError,
  type ExtractionResult,
  type ImportClient,
  type ImportInspection,
  type PackageReader,
} from '@dunmarrow/importers/client';
import { MemoryProjectStore } from '@dunmarrow/ops';
import { runImportIntoStore, type ImportProgressReport, type IntoStoreResult } from './flow';
import { createImportClient } from './worker-client';

export interface BytesImport {
  fileName: string;
  reader: PackageReader;
  size: number;
  inspected: ImportInspection;
  /** The archive's entries, which the worker reads through the page. */
  manifest: ExtractionResult;
}

/**
 * The worker client hands each read's buffer over to the worker; a zip reader's bytes share the
 * archive's buffer, so every read gets its own copy.
 */
function copyingReader(reader: PackageReader): PackageReader {
  return {
    listFiles: () => reader.listFiles(),
    exists: (path) => reader.exists(path),
    stat: (path) => reader.stat(path),
    readText: (path, maxBytes) => reader.readText(path, maxBytes),
    readBytes: async (path, maxBytes) => (await reader.readBytes(path, maxBytes)).slice(),
  };
}

async function manifestOf(reader: PackageReader, size: number): Promise<ExtractionResult> {
  const entries: ExtractionResult['entries'] = [];
  for (const path of await reader.listFiles()) {
    const stat = await reader.stat(path);
    entries.push({ path, size: stat?.sizeBytes ?? 0 });
  }
  return { entries, totalBytes: size };
}

/** The same inspection as the desktop road, from the file's bytes. */
export async function inspectBytes(
  bytes: Uint8Array,
  fileName: string,
  options: { signal?: AbortSignal; onProgress?: (p: ImportProgressReport) => void } = {},
): Promise<BytesImport> {
  if (bytes.length > PACKAGE_LIMITS.archiveBytes) {
    throw new PackageError(
      'archiveTooLarge',
      `the archive is ${bytes.length} bytes; the limit is ${PACKAGE_LIMITS.archiveBytes}`,
    );
  }
  const { inspectCourseFile, openCourseInput } = await import('@dunmarrow/importers');
  const reader = copyingReader(openCourseInput(bytes));
  const inspected = await inspectCourseFile(reader, { fileName, ...options });
  return { fileName, reader, size: bytes.length, inspected, manifest: await manifestOf(reader, bytes.length) };
}

export const VALIDATION_FAILED = 'The imported course failed validation: ';

/** Converts into a fresh in-memory project: the course, both report files and the assets. */
export async function importBytesIntoMemory(
  source: BytesImport,
  options: {
    title?: string;
    signal?: AbortSignal;
    onProgress?: (p: ImportProgressReport) => void;
    workerClient?: ImportClient;
    appVersion?: string;
  } = {},
): Promise<IntoStoreResult & { store: MemoryProjectStore }> {
  const store = new MemoryProjectStore();
  const owned = options.workerClient ? undefined : createImportClient();
  try {
    const result = await runImportIntoStore({
      reader: source.reader,
      manifest: source.manifest,
      store,
      fileName: source.fileName,
      workerClient: options.workerClient ?? owned!,
      ...(options.title !== undefined ? { title: options.title } : {}),
      ...(options.signal ? { signal: options.signal } : {}),
      ...(options.onProgress ? { onProgress: options.onProgress } : {}),
      ...(options.appVersion ? { appVersion: options.appVersion } : {}),
    });
    return { ...result, store };
  } catch (error) {
    if (error instanceof ImporterValidationBugError) {
      const all = [...error.schemaErrors, ...error.semanticErrors];
      throw new Error(VALIDATION_FAILED + all.map((e) => `${e.path}: ${e.message}`).join('; '), { cause: error });
    }
    throw error;
  } finally {
    owned?.dispose();
  }
}
