export { importPptx, type PptxImportResult } from './import.js';
export { PptxImportError, PPTX_LIMITS, type PptxErrorCode } from './parts.js';
export { shapeKindOf } from './shapes.js';
