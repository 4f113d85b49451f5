// Entry of the classic script "cmi5.js": one global, nothing else.
import { createCmi5Adapter } from './cmi5-adapter';
import { discoverCmi5Launch } from './cmi5-launch';

(globalThis as Record<string, unknown>).DunmarrowCmi5 = Object.freeze({
  createAdapter: createCmi5Adapter,
  discover: discoverCmi5Launch,
});
