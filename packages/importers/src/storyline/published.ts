// Published Storyline package reader: data.js and the per-slide payloads become a course document.
export {
  UnsupportedStorylinePackageError,
  type PublishedImportOptions,
  type PublishedImportResult,
  importPublishedStoryline,
  survivesJson,
} from './published/import.js';
export { normalizeCondition } from './published/conditions.js';
export { applyTimeline, derivedInitialState } from './published/timeline.js';
