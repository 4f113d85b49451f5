// Entry of the classic script "scorm2004.js": one global, nothing else.
import { findScorm2004Api } from './discover';
import { createScorm2004Adapter } from './scorm2004-adapter';

(globalThis as Record<string, unknown>).DunmarrowScorm2004 = Object.freeze({
  createAdapter: createScorm2004Adapter,
  discover: findScorm2004Api,
});
