// The import worker script: loaded by the page as a module worker.
import { installImportWorker, type WorkerScope } from './entry.js';

declare const WorkerGlobalScope: { new (): unknown } | undefined;

if (typeof WorkerGlobalScope !== 'undefined' && typeof self !== 'undefined' && self instanceof WorkerGlobalScope) {
  installImportWorker(self as unknown as WorkerScope);
}
