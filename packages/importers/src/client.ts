// What a page needs around an import that runs in the worker: errors and their wording, the
// readers and the worker's client, and the fidelity report. The importers themselves stay behind
// the package's main entry, so a page loads them only when it converts in place.
export * from './course/cancel.js';
export * from './course/messages.js';
export * from './course/assets.js';
export * from './package/errors.js';
export * from './package/limits.js';
export * from './package/reader.js';
export type { ImportInspection } from './course/import.js';
export * from './support/pointer.js';
export * from './worker/readers.js';
export * from './worker/client.js';
export type * from './worker/protocol.js';
export * from './report/guidance.js';
export * from './report/fidelity.js';
