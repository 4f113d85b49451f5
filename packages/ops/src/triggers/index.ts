export {
  TriggerCheckLimits,
  TriggerCheckDefaults,
  buildTriggerLists,
  courseDispatchMode,
  otherMode,
  triggerOwners,
  eventInput,
  listKey,
  type DispatchMode,
  type EventInput,
  type TriggerList,
  type TriggerEntry,
} from './lists';
export {
  analyseTriggerList,
  runTriggerList,
  slideData,
  UNKNOWN,
  SOMETHING_ELSE,
  type Analysis,
  type Run,
  type Step,
  type SimValue,
} from './simulate';
export { simulateTriggers, type WhatIfRequest, type WhatIfResult } from './what-if';
export { findTriggerOrderIssues, FIX_LABELS, type TriggerFinding, type FixOffer, type FixId } from './findings';
export {
  checkTriggerOrder,
  planTriggerFix,
  applyTriggerFix,
  cachedTriggerOrderIssues,
  clearTriggerCheckCache,
  type FixPlan,
} from './fixes';
export type { TraceLine } from './words';
