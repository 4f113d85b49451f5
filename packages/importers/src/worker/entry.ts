// The import worker's side of the protocol.
import { inspectCourseFile, runCourseImport } from '../course/import.js';
import { importErrorDetails, importErrorMessage, isImporterFault } from '../course/messages.js';
import { assetBuffers, type FromWorker, type ToWorker } from './protocol.js';
import { ManifestReader } from './readers.js';

export interface WorkerScope {
  postMessage(message: FromWorker, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<ToWorker>) => void): void;
}

export function installImportWorker(scope: WorkerScope): void {
  const pending = new Map<string, { resolve: (bytes: Uint8Array) => void; reject: (error: Error) => void }>();
  let reads = 0;

  const readerFor = (requestId: string, manifest: ConstructorParameters<typeof ManifestReader>[0]) =>
    new ManifestReader(manifest, (path) => {
      reads += 1;
      const readId = `${requestId}:read:${reads}`;
      return new Promise<Uint8Array>((resolve, reject) => {
        pending.set(readId, { resolve, reject });
        scope.postMessage({ type: 'read-file', requestId, readId, path });
      });
    });

  const fail = (requestId: string, error: unknown, fileName?: string) => {
    const code = (error as { code?: unknown } | null)?.code;
    scope.postMessage({
      type: 'error',
      requestId,
      message: importErrorMessage(error, fileName !== undefined ? { fileName } : {}),
      ...(code !== undefined && code !== null ? { code: String(code) } : {}),
      ...(isImporterFault(error) ? { details: importErrorDetails(error) } : {}),
    });
  };

  scope.addEventListener('message', (event) => {
    const message = event.data;
    if (message.type === 'read-file-response') {
      const waiter = pending.get(message.readId);
      if (!waiter) return;
      pending.delete(message.readId);
      if (message.bytes) waiter.resolve(message.bytes);
      else waiter.reject(new Error(message.error ?? 'Failed to read file'));
      return;
    }
    const { requestId, manifest, fileName } = message;
    const onProgress = (p: { stage: string; message: string }) =>
      scope.postMessage({ type: 'progress', requestId, stage: p.stage, message: p.message });
    const common = {
      ...(fileName !== undefined ? { fileName } : {}),
      ...(manifest?.sourceSha256 !== undefined ? { sourceSha256: manifest.sourceSha256 } : {}),
      onProgress,
    };
    void (async () => {
      try {
        const reader = readerFor(requestId, manifest);
        if (message.type === 'inspect') {
          scope.postMessage({ type: 'inspect-result', requestId, result: await inspectCourseFile(reader, common) });
        } else {
          const result = await runCourseImport(reader, {
            ...common,
            ...(message.title !== undefined ? { title: message.title } : {}),
            ...(manifest?.acceptedCrcMismatches ? { acceptedCrcMismatches: manifest.acceptedCrcMismatches } : {}),
          });
          scope.postMessage({ type: 'import-result', requestId, result }, assetBuffers(result.assets));
        }
      } catch (error) {
        fail(requestId, error, fileName);
      }
    })();
  });
}
