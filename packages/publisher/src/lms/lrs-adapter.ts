// The tracking contract over an LRS, shared by the xAPI and cmi5 adapters:
// statements for the progress events, and the "resume" state document.
import { hasNoLoneSurrogate } from './scorm2004-adapter';
import { isoDuration, scaledScore, type Json, type Score, type Verb } from './statements';
import {
  createTransport,
  isOk,
  isRedirectOrCrossOrigin,
  isResponse,
  SyncThrow,
  type FetchFn,
  type LrsReport,
  type Transport,
} from './lrs-transport';
import type { LaunchInitialState } from './xapi-launch';

export type Clock = () => number;
export type LrsLog = (record: LrsReport) => void;

export const RESUME_STATE_ID = 'resume';
export const LRS_LIMITS = { suspendDataChars: 64_000, locationChars: 1_000 };
export const CLAMP_MESSAGE = 'Session duration exceeds ceiling; clamped';

export interface LrsAdapter {
  readonly limits: { suspendDataChars: number; locationChars: number };
  initialize(): boolean;
  getLocation(): string;
  setLocation(value: unknown): void;
  getSuspendData(): string;
  setSuspendData(value: unknown): void;
  getCompletion(): 'completed' | 'incomplete' | 'unknown';
  setCompletion(status: unknown): void;
  setSuccess(status: unknown): void;
  setScore(raw: unknown, min: unknown, max: unknown): void;
  commit(): void;
  terminate(): void;
  queuedCount(): number;
  whenIdle(): Promise<void>;
}

/** What differs between the two flavours. */
export interface LrsFlavour {
  valid: boolean;
  invalidMessage: string;
  endpoint: string;
  actor: Json;
  activityId: string;
  registration?: string;
  initialState?: LaunchInitialState;
  strict: boolean;
  authorization(): string | null;
  /** Whether queued requests may go out now (cmi5: a token, and the launch data read). */
  canSend(): boolean;
  /** Whether the session can still report (cmi5: the token has not failed). */
  alive(): boolean;
  /** Starts the session once active; false when it failed at once. */
  begin(core: LrsCore): boolean;
  /** The statement for a verb, or null when this session must not send it. */
  statement(verb: Verb, result: Json | undefined, time: number | null): Json | null;
  /** The result of a verb, from what the session holds. */
  result(
    verb: Verb,
    facts: { completed: boolean; success?: boolean; score: Score | null; duration: string },
  ): Json | undefined;
  /** Decides the success verdict from a score where the launch says so. */
  verdict?(requested: 'passed' | 'failed', lastScore: Score | null): 'passed' | 'failed';
  afterTerminate?(core: LrsCore): void;
}

export interface LrsCore {
  transport: Transport;
  report(operation: string, message: string, url?: string): void;
  readState(): void;
  stateUrl: string;
  queueStatement(verb: Verb, result?: Json): void;
  flush(): void;
  flushTermination(): void;
  deactivate(): void;
  terminated(): boolean;
}

export function stateAddress(
  endpoint: string,
  activityId: string,
  actor: Json,
  registration: string | undefined,
  stateId = RESUME_STATE_ID,
): string {
  let url =
    `${endpoint}/activities/state?activityId=${encodeURIComponent(activityId)}` +
    `&agent=${encodeURIComponent(JSON.stringify(actor))}&stateId=${encodeURIComponent(stateId)}`;
  if (registration !== undefined) url += `&registration=${encodeURIComponent(registration)}`;
  return url;
}

const usableText = (value: unknown, limit: number): value is string =>
  typeof value === 'string' && value.length <= limit && hasNoLoneSurrogate(value);

const declaresJson = (response: Json): boolean => {
  try {
    const headers = response.headers as { get?: (name: string) => unknown } | undefined;
    const type = typeof headers?.get === 'function' ? headers.get('content-type') : null;
    return typeof type === 'string' && /json/i.test(type);
  } catch {
    return false;
  }
};

/**
 * Reads a body as JSON when the response says it is JSON (or offers nothing else),
 * else as text parsed as JSON; blank text is null. Failures name the step.
 */
export async function readJsonBody(response: Json, label: string): Promise<{ value: unknown } | { error: string }> {
  const asJson = typeof response.json === 'function' && (declaresJson(response) || typeof response.text !== 'function');
  const reader = asJson ? 'json' : typeof response.text === 'function' ? 'text' : null;
  if (reader === null) return { error: `${label} body reader threw` };
  let pending: Promise<unknown>;
  try {
    pending = Promise.resolve((response[reader] as () => unknown).call(response));
  } catch {
    return { error: `${label} body reader threw` };
  }
  let read: unknown;
  try {
    read = await pending;
  } catch {
    return { error: reader === 'json' ? `${label} JSON body read rejected` : `${label} text body read rejected` };
  }
  if (reader === 'json') return { value: read };
  const trimmed = String(read ?? '').trim();
  if (trimmed === '') return { value: null };
  try {
    return { value: JSON.parse(trimmed) };
  } catch {
    return { error: `${label} response was not valid JSON` };
  }
}

export function createLrsAdapter(flavour: LrsFlavour, fetch: FetchFn | null, clock: Clock, log: LrsLog): LrsAdapter {
  let attempted = false;
  let active = false;
  let finished = false;
  let reporting = false;
  let startTime: number | null = null;
  let completion: 'completed' | 'incomplete' | 'unknown' = 'unknown';
  let success: 'passed' | 'failed' | 'unknown' = 'unknown';
  let location = '';
  let suspendData = '';
  let locationModified = false;
  let suspendModified = false;
  let lastScore: Score | null = null;

  const initial = flavour.initialState;
  if (initial && usableText(initial.location, LRS_LIMITS.locationChars)) location = initial.location;
  if (initial && usableText(initial.suspendData, LRS_LIMITS.suspendDataChars)) suspendData = initial.suspendData;

  const report = (operation: string, message: string, url?: string) => {
    if (reporting) return;
    reporting = true;
    try {
      const record: LrsReport = { operation, message };
      if (url !== undefined) record.url = url;
      log(record);
    } catch {
      /* a failing log must never reach the player */
    } finally {
      reporting = false;
    }
  };

  const transport = createTransport({
    fetch,
    authorization: flavour.authorization,
    strict: flavour.strict,
    report: (r) => report(r.operation, r.message, r.url),
    stop: () => core.deactivate(),
  });
  const stateUrl = stateAddress(flavour.endpoint, flavour.activityId, flavour.actor, flavour.registration);
  const statementsUrl = `${flavour.endpoint}/statements`;

  const usable = () => active && !finished && !reporting && flavour.alive();

  const duration = (operation: string): string => {
    const span = startTime === null ? 0 : clock() - startTime;
    const { text, clamped } = isoDuration(span);
    if (clamped) report(operation, CLAMP_MESSAGE);
    return text;
  };

  const now = (): number | null => {
    const t = clock();
    return Number.isFinite(t) ? t : null;
  };

  const queueStatement = (verb: Verb, result?: Json) => {
    const time = now();
    const make = () => {
      const statement = flavour.statement(verb, result, time);
      return statement ? JSON.stringify(statement) : null;
    };
    transport.enqueue(verb, statementsUrl, 'POST', make, verb === 'terminated');
  };

  const flush = () => {
    if (flavour.canSend()) transport.flush();
  };

  // The duration is measured only for the verbs whose result carries it.
  const facts = (operation: string) => ({
    completed: completion === 'completed',
    success: success === 'unknown' ? undefined : success === 'passed',
    score: lastScore,
    get duration() {
      return duration(operation);
    },
  });

  const readState = () => {
    const apply = (value: unknown) => {
      if (value === null || typeof value !== 'object' || Array.isArray(value)) return;
      const state = value as Json;
      if (!locationModified && usableText(state.location, LRS_LIMITS.locationChars)) location = state.location;
      if (!suspendModified && usableText(state.suspendData, LRS_LIMITS.suspendDataChars))
        suspendData = state.suspendData;
    };
    const run = async () => {
      let response: unknown;
      try {
        response = await transport.send(stateUrl, { method: 'GET', headers: transport.headers(false) });
      } catch (error) {
        report(
          'getState',
          error instanceof SyncThrow ? 'State API GET threw synchronously' : 'State API GET rejected',
          stateUrl,
        );
        return;
      }
      if (!isResponse(response)) return report('getState', 'State API returned an invalid response', stateUrl);
      if (flavour.strict && isRedirectOrCrossOrigin(response, stateUrl)) {
        report('getState', 'Refused redirect or cross-origin response from State API', stateUrl);
        core.deactivate();
        return;
      }
      if (response.status === 404) return;
      if (!isOk(response)) return report('getState', 'State API GET returned non-2xx status', stateUrl);
      const body = await readJsonBody(response as Json, 'State API');
      if ('error' in body) return report('getState', body.error, stateUrl);
      apply(body.value);
    };
    void transport.track(run());
  };

  const core: LrsCore = {
    transport,
    report,
    readState,
    stateUrl,
    queueStatement,
    flush,
    flushTermination: () => {
      if (flavour.canSend()) transport.flushTermination();
    },
    deactivate: () => {
      active = false;
    },
    terminated: () => finished,
  };

  const writeState = () => {
    const body = JSON.stringify({ location, suspendData });
    transport.enqueue('setState', stateUrl, 'PUT', () => body);
    flush();
  };

  return {
    limits: { ...LRS_LIMITS },
    initialize() {
      if (finished || reporting) return false;
      if (attempted) return active && flavour.alive();
      attempted = true;
      if (!flavour.valid || typeof fetch !== 'function') {
        report('initialize', flavour.invalidMessage);
        return false;
      }
      active = true;
      startTime = clock();
      if (!flavour.begin(core)) {
        active = false;
        transport.clear();
        return false;
      }
      return true;
    },
    getLocation: () => (usable() ? location : ''),
    getSuspendData: () => (usable() ? suspendData : ''),
    setLocation(value) {
      if (!usable()) return;
      if (!usableText(value, LRS_LIMITS.locationChars))
        return report('setLocation', 'Location exceeds 1000 characters or contains lone surrogates');
      location = value;
      locationModified = true;
      writeState();
    },
    setSuspendData(value) {
      if (!usable()) return;
      if (!usableText(value, LRS_LIMITS.suspendDataChars))
        return report('setSuspendData', 'Suspend data exceeds 64000 characters or contains lone surrogates');
      suspendData = value;
      suspendModified = true;
      writeState();
    },
    getCompletion: () => (usable() ? completion : 'unknown'),
    setCompletion(status) {
      if (status !== 'completed' && status !== 'incomplete')
        return report('setCompletion', 'Invalid completion vocabulary');
      if (!usable() || completion === 'completed' || completion === status) return;
      completion = status;
      if (status === 'completed') {
        queueStatement('completed', flavour.result('completed', facts('setCompletion')));
        flush();
      }
    },
    setSuccess(status) {
      if (status === 'unknown') return;
      if (status !== 'passed' && status !== 'failed') return report('setSuccess', 'Invalid success vocabulary');
      if (!usable()) return;
      const decided = flavour.verdict ? flavour.verdict(status, lastScore) : status;
      if (success === 'passed' || success === decided) return;
      success = decided;
      queueStatement(decided, flavour.result(decided, facts('setSuccess')));
      flush();
    },
    setScore(raw, min, max) {
      if (!usable()) return;
      const nums = [raw, min, max];
      if (!nums.every((n) => typeof n === 'number' && Number.isFinite(n)) || !((min as number) < (max as number))) {
        return report('setScore', 'Invalid score or score range');
      }
      lastScore = scaledScore(raw as number, min as number, max as number);
      queueStatement('scored', { score: { ...lastScore } });
      flush();
    },
    commit() {
      if (usable()) flush();
    },
    terminate() {
      if (finished || reporting) return;
      finished = true;
      if (!active || !flavour.alive()) return;
      queueStatement('terminated', flavour.result('terminated', facts('terminate')));
      core.flushTermination();
      active = false;
      flavour.afterTerminate?.(core);
    },
    queuedCount: () => transport.queue.length,
    whenIdle: () => transport.whenIdle(),
  };
}
