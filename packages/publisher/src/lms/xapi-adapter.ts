import { webAddress } from './launch-address';
import { createLrsAdapter, type Clock, type LrsAdapter, type LrsLog } from './lrs-adapter';
import type { FetchFn, LrsReport } from './lrs-transport';
import { xapiStatement } from './statements';
import { normalizeActor, type XapiLaunch } from './xapi-launch';

export const XAPI_LOG_PREFIX = '[Pelmar xAPI]';
const INVALID = 'Invalid xAPI launch configuration or fetch function';

export function lrsLog(prefix: string, scrub: (text: string) => string = (t) => t): LrsLog {
  return (record: LrsReport) => {
    const where = record.url ? ` (${scrub(record.url)})` : '';
    console.warn(`${prefix} ${record.operation}: ${scrub(record.message)}${where}`);
  };
}

const now: Clock = () => Date.now();

export function createXapiAdapter(
  launch: XapiLaunch,
  fetch: FetchFn | null,
  clock: Clock = now,
  log: LrsLog = lrsLog(XAPI_LOG_PREFIX),
): LrsAdapter {
  const l = (launch ?? {}) as Partial<XapiLaunch>;
  const endpoint = typeof l.endpoint === 'string' ? webAddress(l.endpoint) : null;
  const auth = typeof l.auth === 'string' ? l.auth.trim() : '';
  const actor = l.actor && typeof l.actor === 'object' && !Array.isArray(l.actor) ? normalizeActor(l.actor) : null;
  const activityId = typeof l.activity_id === 'string' ? l.activity_id.trim() : '';
  const registration =
    typeof l.registration === 'string' && l.registration.trim() !== '' ? l.registration.trim() : undefined;
  const valid = endpoint !== null && auth !== '' && actor !== null && activityId !== '';
  const base = (endpoint?.href ?? '').replace(/\/+$/, '');

  return createLrsAdapter(
    {
      valid,
      invalidMessage: INVALID,
      endpoint: base,
      actor: actor ?? {},
      activityId,
      registration,
      initialState: l.initialState,
      strict: false,
      authorization: () => auth || null,
      canSend: () => true,
      alive: () => true,
      begin(core) {
        core.readState();
        core.queueStatement('initialized');
        core.flush();
        return true;
      },
      statement: (verb, result, time) =>
        xapiStatement({ actor: actor ?? {}, verb, activityId, registration, result, time }),
      result(verb, facts) {
        switch (verb) {
          case 'completed':
            return { completion: true };
          case 'passed':
          case 'failed':
            return { success: facts.success };
          case 'terminated':
            return { completion: facts.completed, duration: facts.duration };
          default:
            return undefined;
        }
      },
    },
    fetch,
    clock,
    log,
  );
}
