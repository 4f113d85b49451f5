export * from './cursor.js';
export * from './database.js';
export * from './tables.js';
export * from './version.js';
export * from './actions.js';
export * from './text-store.js';
export * from './bitmap.js';
export * from './fill.js';
