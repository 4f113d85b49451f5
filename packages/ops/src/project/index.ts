// Project folders: stores, saving with a crash-safe receipt, recovery of unsaved work.
export * from './errors';
export * from './paths';
export * from './folder-names';
export * from './store';
export * from './folder-store';
export * from './save';
export * from './recovery';
export * from './reminders';
export * from './recent';
export { sha256Hex } from './hash';
export * from './browser-store';
export * from './templates';
export * from './sample';
