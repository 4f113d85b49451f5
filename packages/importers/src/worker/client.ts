// The page's side: starts the import worker and serves its file reads.
import { cancellationError } from '../course/cancel.js';
import type { ImportInspection } from '../course/import.js';
import { FormattedImportError } from '../course/messages.js';
import type { PackageReader } from '../package/reader.js';
import type { FromWorker, ToWorker, WorkerImportResult } from './protocol.js';
import type { ExtractionResult } from './readers.js';

export interface CallOptions {
  fileName?: string;
  signal?: AbortSignal;
  onProgress?: (progress: { stage: string; message: string }) => void;
}

export interface ImportClient {
  inspect(reader: PackageReader, manifest: ExtractionResult, options?: CallOptions): Promise<ImportInspection>;
  runImport(
    reader: PackageReader,
    manifest: ExtractionResult,
    options?: CallOptions & { title?: string },
  ): Promise<WorkerImportResult>;
  dispose(): void;
  settleReads(): Promise<void>;
}

export interface WorkerLike {
  postMessage(message: ToWorker, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<FromWorker>) => void): void;
  removeEventListener(type: 'message', listener: (event: MessageEvent<FromWorker>) => void): void;
  terminate(): void;
}

interface PendingCall {
  reject: (error: Error) => void;
  finish: () => void;
}

export class ImportWorkerClient implements ImportClient {
  private worker: WorkerLike | null = null;
  private counter = 0;
  private disposed = false;
  private readonly calls = new Set<PendingCall>();
  private readonly reads = new Set<Promise<unknown>>();

  constructor(private readonly createWorker: () => WorkerLike) {}

  inspect(reader: PackageReader, manifest: ExtractionResult, options: CallOptions = {}): Promise<ImportInspection> {
    return this.call('inspect', reader, manifest, options) as Promise<ImportInspection>;
  }

  runImport(
    reader: PackageReader,
    manifest: ExtractionResult,
    options: CallOptions & { title?: string } = {},
  ): Promise<WorkerImportResult> {
    return this.call('import', reader, manifest, options) as Promise<WorkerImportResult>;
  }

  dispose(): void {
    this.disposed = true;
    this.stopWorker();
  }

  async settleReads(): Promise<void> {
    while (this.reads.size) await Promise.allSettled([...this.reads]);
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
    for (const call of [...this.calls]) call.reject(cancellationError());
  }

  private call(
    type: 'inspect' | 'import',
    reader: PackageReader,
    manifest: ExtractionResult,
    options: CallOptions & { title?: string },
  ): Promise<unknown> {
    if (this.disposed || options.signal?.aborted) return Promise.reject(cancellationError());
    this.counter += 1;
    const requestId = `${type}:${this.counter}`;
    this.worker ??= this.createWorker();
    const worker = this.worker;
    return new Promise((resolve, reject) => {
      let done = false;
      const call: PendingCall = {
        reject: (error) => {
          if (done) return;
          call.finish();
          reject(error);
        },
        finish: () => {
          done = true;
          worker.removeEventListener('message', listener);
          options.signal?.removeEventListener('abort', onAbort);
          this.calls.delete(call);
        },
      };
      const onAbort = () => {
        if (this.worker === worker) this.stopWorker();
        else call.reject(cancellationError());
      };
      const listener = (event: MessageEvent<FromWorker>) => {
        const message = event.data;
        if (done || message.requestId !== requestId || options.signal?.aborted) return;
        switch (message.type) {
          case 'progress':
            options.onProgress?.({ stage: message.stage, message: message.message });
            return;
          case 'read-file': {
            const read = (async () => {
              let answer: ToWorker;
              let transfer: Transferable[] = [];
              try {
                if (done || options.signal?.aborted) throw cancellationError();
                const bytes = await reader.readBytes(message.path);
                answer = { type: 'read-file-response', readId: message.readId, bytes };
                if (bytes.byteLength > 0) transfer = [bytes.buffer as ArrayBuffer];
              } catch (error) {
                answer = {
                  type: 'read-file-response',
                  readId: message.readId,
                  error: error instanceof Error ? error.message : String(error),
                };
              }
              if (done || options.signal?.aborted) return;
              try {
                worker.postMessage(answer, transfer);
              } catch {
                // The worker may be gone; the call ends through its own path.
              }
            })();
            this.reads.add(read);
            void read.finally(() => this.reads.delete(read));
            return;
          }
          case 'inspect-result':
          case 'import-result':
            if ((message.type === 'inspect-result') !== (type === 'inspect')) return;
            call.finish();
            resolve(message.result);
            return;
          case 'error':
            call.finish();
            reject(
              new FormattedImportError(message.message, {
                ...(message.code !== undefined ? { code: message.code } : {}),
                ...(message.details !== undefined ? { details: message.details } : {}),
              }),
            );
            return;
        }
      };
      this.calls.add(call);
      worker.addEventListener('message', listener);
      options.signal?.addEventListener('abort', onAbort, { once: true });
      const post: ToWorker =
        type === 'inspect'
          ? { type, requestId, manifest, ...(options.fileName !== undefined ? { fileName: options.fileName } : {}) }
          : {
              type,
              requestId,
              manifest,
              ...(options.fileName !== undefined ? { fileName: options.fileName } : {}),
              ...(options.title !== undefined ? { title: options.title } : {}),
            };
      try {
        worker.postMessage(post);
      } catch (error) {
        call.reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
  }
}
