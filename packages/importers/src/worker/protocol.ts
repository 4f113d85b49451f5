// Messages between the editor page and the import worker.
import type { ImportInspection, ImportResult } from '../course/import.js';
import type { ExtractionResult } from './readers.js';

export type ToWorker =
  | { type: 'inspect'; requestId: string; manifest: ExtractionResult; fileName?: string }
  | { type: 'import'; requestId: string; manifest: ExtractionResult; fileName?: string; title?: string }
  | { type: 'read-file-response'; readId: string; bytes?: Uint8Array; error?: string };

export interface ImportValidation {
  valid: boolean;
  schemaErrors: Array<{ path: string; message: string }>;
  semanticErrors: Array<{ path: string; message: string }>;
}

export type WorkerImportResult = ImportResult & { validation: ImportValidation };

export type FromWorker =
  | { type: 'progress'; requestId: string; stage: string; message: string }
  | { type: 'read-file'; requestId: string; readId: string; path: string }
  | { type: 'inspect-result'; requestId: string; result: ImportInspection }
  | { type: 'import-result'; requestId: string; result: WorkerImportResult }
  | { type: 'error'; requestId: string; message: string; code?: string; details?: string };

/** The distinct non-empty buffers behind a result's asset bytes, for transfer. */
export function assetBuffers(assets: Map<string, Uint8Array> | undefined): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>();
  for (const bytes of assets?.values() ?? []) {
    if (bytes.byteLength > 0 && bytes.buffer instanceof ArrayBuffer) buffers.add(bytes.buffer);
  }
  return [...buffers];
}
