// @dunmarrow/zoz: the course document model, its schema and validation.
export type * from './generated/types';
export * from './colors';
export * from './text';
export * from './schema';
export * from './presets';
export * from './fonts';
