import { isValidAbsoluteIri, webAddress } from './launch-address';
import { createLrsAdapter, type Clock, type LrsAdapter, type LrsCore, type LrsLog } from './lrs-adapter';
import type { FetchFn, LrsReport } from './lrs-transport';
import { cmi5Statement, CMI5_VERBS, type Json } from './statements';
import {
  formatAuthHeaderValue,
  LAUNCH_DATA_ERROR,
  readLaunchData,
  readTokenResponse,
  scrubToken,
  type InitializationError,
  type LaunchData,
} from './cmi5-token';
import type { Cmi5Launch } from './cmi5-launch';
import { lrsLog } from './xapi-adapter';

export const CMI5_LOG_PREFIX = '[Pelmar cmi5]';
export const CMI5_LAUNCH_INVALID: InitializationError = {
  code: 'CMI5_LAUNCH_INVALID',
  message:
    'Invalid or cross-origin cmi5 launch configuration (requires same-origin endpoint and fetch, actor, activityId, and registration).',
};
const INIT_FAILED: InitializationError = { code: 'CMI5_INIT_FAILED', message: 'cmi5 session initialization failed.' };

export interface Cmi5Adapter extends LrsAdapter {
  getInitializationError(): InitializationError;
}

export type Navigate = (url: string) => void;

const defaultNavigate: Navigate = (url) => {
  const loc = (globalThis as { location?: { assign?: (u: string) => void } }).location;
  if (loc && typeof loc.assign === 'function') loc.assign(url);
};

const now: Clock = () => Date.now();

export function createCmi5Adapter(
  launch: Cmi5Launch,
  fetch: FetchFn | null,
  clock: Clock = now,
  log?: LrsLog,
  navigate: Navigate = defaultNavigate,
): Cmi5Adapter {
  const l = (launch ?? {}) as Partial<Cmi5Launch>;
  const endpoint = typeof l.endpoint === 'string' ? webAddress(l.endpoint) : null;
  const fetchUrl = typeof l.fetch === 'string' ? webAddress(l.fetch) : null;
  const actor = l.actor && typeof l.actor === 'object' && !Array.isArray(l.actor) ? ({ ...l.actor } as Json) : null;
  const activityId = typeof l.activityId === 'string' ? l.activityId : '';
  const registration = typeof l.registration === 'string' ? l.registration : '';
  const valid =
    endpoint !== null &&
    fetchUrl !== null &&
    endpoint.origin === fetchUrl.origin &&
    actor !== null &&
    isValidAbsoluteIri(activityId) &&
    registration.trim() !== '';
  const base = (endpoint?.href ?? '').replace(/\/+$/, '');

  let initError: InitializationError | null = valid ? null : { ...CMI5_LAUNCH_INVALID };
  let token: string | null = null;
  let authValue: string | null = null;
  let tokenFailed = false;
  let tokenInFlight = false;
  let launchData: LaunchData | null = null;
  let reportLog: LrsLog | null = null;

  const scrub = (text: string) => scrubToken(text, authValue, token);
  const sink: LrsLog = log ?? lrsLog(CMI5_LOG_PREFIX, scrub);
  reportLog = (record: LrsReport) => {
    const clean: LrsReport = { operation: record.operation, message: scrub(record.message) };
    if (record.url !== undefined) clean.url = scrub(record.url);
    sink(clean);
  };

  const failSession = (core: LrsCore, message: string, error: InitializationError | null) => {
    tokenFailed = true;
    tokenInFlight = false;
    if (initError === null) initError = error ?? { code: 'CMI5_TOKEN_REJECTED', message };
    core.deactivate();
    core.transport.clear();
    core.report('fetchToken', message);
  };

  const afterToken = async (core: LrsCore) => {
    const read = await readLaunchData(core.transport.send, core.transport.headers(false), {
      endpoint: base,
      activityId,
      actor: actor ?? {},
      registration,
    });
    if ('message' in read) {
      failSession(core, read.message, { ...LAUNCH_DATA_ERROR });
      return;
    }
    launchData = read.data;
    tokenInFlight = false;
    core.readState();
    if (core.terminated()) core.flushTermination();
    else core.flush();
  };

  const startToken = (core: LrsCore): boolean => {
    tokenInFlight = true;
    let pending: Promise<unknown>;
    try {
      // No body and no headers: the fetch address carries everything the LMS needs.
      pending = Promise.resolve((fetch as FetchFn)(fetchUrl!.href, { method: 'POST', redirect: 'error' }));
    } catch {
      failSession(core, 'cmi5 token fetch threw synchronously', null);
      return false;
    }
    const run = async () => {
      let response: unknown;
      try {
        response = await pending;
      } catch {
        failSession(core, 'cmi5 token fetch network request rejected', null);
        return;
      }
      const outcome = await readTokenResponse(response, fetchUrl!.href);
      if (!('token' in outcome)) {
        failSession(core, outcome.message, outcome.error);
        return;
      }
      token = outcome.token;
      authValue = formatAuthHeaderValue(outcome.token);
      await afterToken(core);
    };
    void core.transport.track(run());
    return true;
  };

  const browsing = () => launchData !== null && launchData.launchMode !== 'Normal';

  const adapter = createLrsAdapter(
    {
      valid,
      invalidMessage: CMI5_LAUNCH_INVALID.message,
      endpoint: base,
      actor: actor ?? {},
      activityId,
      registration,
      initialState: l.initialState,
      strict: true,
      authorization: () => authValue,
      canSend: () => authValue !== null && launchData !== null && !tokenFailed && !tokenInFlight,
      alive: () => !tokenFailed,
      begin(core) {
        core.queueStatement('initialized');
        return startToken(core);
      },
      statement(verb, result, time) {
        // Browse and Review launches record only the session's bounds.
        if (browsing() && verb !== 'initialized' && verb !== 'terminated') return null;
        return cmi5Statement(
          { actor: actor ?? {}, verb, activityId, registration, result, time },
          {
            contextTemplate: launchData?.contextTemplate ?? null,
            masteryScore: CMI5_VERBS.has(verb) ? (launchData?.masteryScore ?? null) : null,
          },
        );
      },
      result(verb, facts) {
        switch (verb) {
          case 'completed':
            return { completion: true, duration: facts.duration };
          case 'passed':
          case 'failed': {
            const out: Json = { success: verb === 'passed' };
            if (facts.score) out.score = { ...facts.score };
            out.duration = facts.duration;
            return out;
          }
          case 'terminated':
            return { duration: facts.duration };
          default:
            return undefined;
        }
      },
      verdict(requested, lastScore) {
        const mastery = launchData?.masteryScore ?? null;
        if (mastery === null || lastScore === null) return requested;
        return lastScore.scaled >= mastery ? 'passed' : 'failed';
      },
      afterTerminate(core) {
        const target = launchData?.returnURL;
        if (!target) return;
        void core.transport.whenIdle().then(() => {
          try {
            navigate(target);
          } catch {
            core.report('terminate', 'Could not return to the LMS');
          }
        });
      },
    },
    typeof fetch === 'function' ? fetch : null,
    clock,
    (record) => reportLog!(record),
  );

  return {
    ...adapter,
    getInitializationError: () => (initError ? { ...initError } : { ...INIT_FAILED }),
  };
}
