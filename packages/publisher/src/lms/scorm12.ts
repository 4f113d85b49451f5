// Entry of the classic script "scorm12.js": one global, nothing else.
import { findScorm12Api } from './discover';
import { createScorm12Adapter } from './scorm12-adapter';

(globalThis as Record<string, unknown>).DunmarrowScorm12 = Object.freeze({
  createAdapter: createScorm12Adapter,
  discover: findScorm12Api,
});
