// @dunmarrow/zoz: the course document model, its schema and validation.
export type * from './generated/types';
export * from './colors';
export * from './text';
export * from './schema';
export * from './schema-data';
export * from './presets';
export * from './fonts';
export * from './pointer';
export type { ValidationIssue, ValidationResult } from './validation-types';
export {
  validateDocument,
  loadSchemaValidators,
  SCHEMA_NOT_LOADED,
  parseDocument,
  parseAndValidateDocument,
  checkNestingDepth,
  slidesMeetSchema,
  MAX_NESTING_DEPTH,
} from './validate';
export type { ParseResult } from './validate';
export { checkSemantics } from './semantics';
export { textChangesKeepValid } from './text-change';
export {
  objectOfKind,
  slideObject,
  boundsOf,
  slideOf,
  layerOf,
  stateOf,
  triggerOf,
  cuePointOf,
  actionOf,
  variableOf,
  questionOf,
  viewsOf,
  findView,
  SLIDE_OBJECT_KINDS,
  ACTION_TYPES,
  QUESTION_TYPES,
  type ObjectView,
  type SlideObjectKind,
  type SlideView,
  type LayerView,
  type StateView,
  type TriggerView,
  type CuePointView,
  type ActionType,
  type ActionView,
  type VariableView,
  type QuestionType,
  type QuestionView,
} from './views';
export * from './lookup';
