export { SUSPEND_DATA_LIMIT, MAX_SUSPEND_DATA_LIMIT, encodeResumeJson } from './encoding';
export { responseIsJson, MAX_RESPONSE_VALUES, MAX_RESPONSE_DEPTH } from './validate';
export {
  registerResumeHost,
  captureState,
  estimateSize,
  truncatedTo,
  serializeState,
  restoreState,
  type ResumeOptions,
} from './state';
export type {
  ResumeState,
  ResumeHost,
  ResumeSnapshot,
  TruncationResult,
  QuestionSubmissionRecord,
  QuizStateRecord,
  AttemptTimerRecord,
} from './types';
