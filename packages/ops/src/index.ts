export * from './types';
export * from './errors';
export { hintFor } from './hints';
export { checkBatchData, normalizeOperations, MAX_BATCH_OBJECT_DEPTH } from './batch-data';
export { resolveTarget, walkProperty, widgetPanelsWithPaths, type ResolvedTarget, type PropertyWalk } from './resolve';
export { applyOperation, type ApplyOptions, type OrphanRecord } from './operations';
export { documentProblems, stablePath, problemKey, type DocumentValidator, type ValidationIssue } from './problems';
export { defaultValidator } from './validator';
export { nextAuthoredId, reduceAuthoredIds, collectAuthoredIds } from './authored-ids';
export {
  OperationLog,
  clipText,
  asBatchRejection,
  inverseMetadataOf,
  type OperationLogEntry,
  type OperationLogOptions,
  type HistoryItem,
  type FromJsonlOptions,
} from './log';
export { deepCopy, type JsonValue, type JsonObject } from './json';
export {
  clip,
  round2,
  commitPlan,
  findObject,
  findBaseObject,
  toolSuccess,
  toolRefusal,
  toolText,
  type EditSession,
  type EditPlan,
  type AppliedEdit,
  type ToolSuccess,
  type ToolRefusal,
} from './builders/frame';
export {
  setObjectGeometry,
  setObjectGeometry as set_object_geometry,
  moveObject,
  moveObject as move_object,
  alignObjects,
  alignObjects as align_objects,
  distributeObjects,
  distributeObjects as distribute_objects,
  reorderObject,
  reorderObject as reorder_object,
  planReorder,
  groupObjects,
  ungroupObject,
  deleteObject,
  deleteObject as delete_object,
  planDeleteObject,
  ALIGN_MODES,
} from './builders/geometry';
export * from './project';
