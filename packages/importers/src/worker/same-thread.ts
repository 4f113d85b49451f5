// For pages that cannot start workers: the import steps, run in the page.
import { cancellationError } from '../course/cancel.js';
import { inspectCourseFile, runCourseImport, type ImportInspection } from '../course/import.js';
import type { PackageReader } from '../package/reader.js';
import type { CallOptions, ImportClient } from './client.js';
import type { WorkerImportResult } from './protocol.js';
import type { ExtractionResult } from './readers.js';

/** For pages that cannot start workers: the same steps, run in the page. */
export class SameThreadImportClient implements ImportClient {
  private readonly controller = new AbortController();
  private readonly tasks = new Set<Promise<unknown>>();

  inspect(reader: PackageReader, manifest: ExtractionResult, options: CallOptions = {}): Promise<ImportInspection> {
    return this.run(options, (signal, onProgress) =>
      inspectCourseFile(reader, {
        ...(options.fileName !== undefined ? { fileName: options.fileName } : {}),
        ...(manifest.sourceSha256 !== undefined ? { sourceSha256: manifest.sourceSha256 } : {}),
        signal,
        onProgress,
      }),
    );
  }

  runImport(
    reader: PackageReader,
    manifest: ExtractionResult,
    options: CallOptions & { title?: string } = {},
  ): Promise<WorkerImportResult> {
    return this.run(options, (signal, onProgress) =>
      runCourseImport(reader, {
        ...(options.fileName !== undefined ? { fileName: options.fileName } : {}),
        ...(options.title !== undefined ? { title: options.title } : {}),
        ...(manifest.sourceSha256 !== undefined ? { sourceSha256: manifest.sourceSha256 } : {}),
        ...(manifest.acceptedCrcMismatches ? { acceptedCrcMismatches: manifest.acceptedCrcMismatches } : {}),
        signal,
        onProgress,
      }),
    );
  }

  dispose(): void {
    this.controller.abort();
  }

  async settleReads(): Promise<void> {
    while (this.tasks.size) await Promise.allSettled([...this.tasks]);
  }

  private run<T>(
    options: CallOptions,
    task: (signal: AbortSignal, onProgress: (p: { stage: string; message: string }) => void) => Promise<T>,
  ): Promise<T> {
    if (this.controller.signal.aborted || options.signal?.aborted) return Promise.reject(cancellationError());
    const call = new AbortController();
    const follow = () => call.abort();
    this.controller.signal.addEventListener('abort', follow, { once: true });
    options.signal?.addEventListener('abort', follow, { once: true });
    const running = task(call.signal, (p) => {
      if (!call.signal.aborted) options.onProgress?.(p);
    });
    this.tasks.add(running);
    void running.catch(() => undefined).finally(() => this.tasks.delete(running));
    return new Promise<T>((resolve, reject) => {
      call.signal.addEventListener('abort', () => reject(cancellationError()), { once: true });
      running.then(resolve, reject).finally(() => {
        this.controller.signal.removeEventListener('abort', follow);
        options.signal?.removeEventListener('abort', follow);
      });
    });
  }
}
