export * from './package/paths.js';
export * from './package/reader.js';
export * from './package/errors.js';
export * from './package/zip.js';
export * from './package/media.js';
