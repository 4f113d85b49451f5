export * from './wording';
export { scanVariableUses, type VariableUse, type UsePlace } from './variable-uses';
export * from './summary';
export { courseOutline, outlineSummary, OUTLINE_BUDGET, type Outline } from './outline';
export { slideDetail, slideSummary, objectById, objectDetail, findAnyObject, unlinkedButtonBlocks } from './detail';
export { findText, type FindMatch } from './find';
export {
  validationReport,
  validationSummary,
  problemHint,
  type ValidationReport,
  type ReportProblem,
  type PlayOrderWarning,
} from './validation-report';
export { assetList, assetListSummary, MAX_USER_IDS, type AssetListOptions } from './asset-list';
export { styleList } from './style-list';
export {
  courseInterface,
  interfaceSummary,
  ACCESSIBILITY_RULES,
  GUIDE,
  type CourseInterface,
  type InterfaceOptions,
} from './course-interface';
export { supportedActions, actionVariants, ACTION_TABLE, type ActionCatalogueEntry } from './action-catalogue';
export { shortText, readableText, cut28 } from './course-text';
export { findDeadEnds, type DeadEnd } from './dead-ends';
export {
  buildScriptKit,
  scriptKit,
  SCRIPT_API_VERSION,
  SCRIPT_OBJECT_TYPES,
  DECLARATION_FILE,
  OLDER_DECLARATION_FILE,
  SCRIPT_KIT_FILES,
  type ScriptKit,
} from './script-kit';
