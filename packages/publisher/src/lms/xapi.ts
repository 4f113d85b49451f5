// Entry of the classic script "xapi.js": one global, nothing else.
import { createXapiAdapter } from './xapi-adapter';
import { discoverXapiLaunch } from './xapi-launch';

(globalThis as Record<string, unknown>).DunmarrowXapi = Object.freeze({
  createAdapter: createXapiAdapter,
  discover: discoverXapiLaunch,
});
