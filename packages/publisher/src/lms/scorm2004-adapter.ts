import { createScormSession, formatScorm2004Time, type Clock, type LogFn } from './scorm-session';
import { defaultLog } from './scorm12-adapter';
import type { LmsAdapter } from './types';

export const SCORM2004_LOG_PREFIX = '[Pelmar SCORM 2004]';
const COMPLETION = 'cmi.completion_status';
const SUCCESS = 'cmi.success_status';
const COMPLETIONS = new Set(['completed', 'incomplete', 'not attempted', 'unknown']);
const SUCCESSES = new Set(['passed', 'failed', 'unknown']);

export function hasNoLoneSurrogate(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (!(next >= 0xdc00 && next <= 0xdfff)) return false;
      i++;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return false;
    }
  }
  return true;
}

/** Rounded to four decimals, without trailing zeros or a trailing dot. */
export function formatReal(value: number): string {
  const text = (Math.round(value * 10000) / 10000).toFixed(4).replace(/0+$/, '').replace(/\.$/, '');
  return text === '-0' || text === '' ? '0' : text;
}

function protectCompletion(current: string | null, next: string): string {
  return current === 'completed' ? 'completed' : next;
}

function protectSuccess(current: string | null, next: string): string {
  if (current === 'passed') return 'passed';
  if (current === 'failed') return next === 'passed' ? 'passed' : 'failed';
  return next;
}

const now: Clock = () => Date.now();

export function createScorm2004Adapter(
  api: unknown,
  clock: Clock = now,
  log: LogFn = defaultLog(SCORM2004_LOG_PREFIX),
): LmsAdapter {
  const session = createScormSession(
    api,
    {
      legacy: false,
      suspendDataChars: 64000,
      locationChars: 1000,
      textOk: hasNoLoneSurrogate,
      textRuleMessage: 'Value exceeds the character limit or well-formed string contract; no data written',
      modeElement: 'cmi.mode',
      creditElement: 'cmi.credit',
      locationElement: 'cmi.location',
      exitElement: 'cmi.exit',
      sessionTimeElement: 'cmi.session_time',
      clampMessage: 'Session duration exceeds ceiling; clamped',
      formatSessionTime: formatScorm2004Time,
      // SCORM 2004 answers 403 for an element nothing was ever stored in: a first launch, not a failed read.
      notInitializedCode: '403',
    },
    clock,
    log,
  );
  const known: Record<string, string | null> = { [COMPLETION]: null, [SUCCESS]: null };
  const rules = {
    [COMPLETION]: { listed: COMPLETIONS, protect: protectCompletion, unrecognized: 'Unrecognized completion status' },
    [SUCCESS]: { listed: SUCCESSES, protect: protectSuccess, unrecognized: 'Unrecognized success status' },
  };

  function refresh(element: typeof COMPLETION | typeof SUCCESS): boolean {
    const rule = rules[element];
    const result = session.read(element);
    if (!result.ok) return false;
    if (result.value === '') return true;
    if (!rule.listed.has(result.value)) {
      session.report('GetValue', rule.unrecognized, { element });
      return false;
    }
    const current = known[element] ?? null;
    known[element] = current === null ? result.value : rule.protect(current, result.value);
    return true;
  }

  function change(element: typeof COMPLETION | typeof SUCCESS, requested: string) {
    if (!session.usable() || !refresh(element)) return;
    const current = known[element] ?? null;
    // 2004 starts at "unknown" where 1.2 starts at "not attempted": neither is a known result yet.
    if (requested === 'incomplete' && current !== null && current !== 'not attempted' && current !== 'unknown') return;
    const target = rules[element].protect(current, requested);
    if (target === current || !session.writable()) return;
    if (session.write(element, target)) known[element] = target;
  }

  // "suspend" keeps the attempt open for a resume; a course that never resumes exits normally.
  let resumes = true;
  const exitValue = () => (resumes && known[COMPLETION] !== 'completed' ? 'suspend' : 'normal');

  return {
    limits: { suspendDataChars: 64000, locationChars: 1000 },
    getInitializationError: () => session.initializationError(),
    initialize: () => session.initialize(),
    getLocation: () => session.readText('cmi.location'),
    setLocation: (value: unknown) => session.writeText('cmi.location', value, 1000),
    getSuspendData: () => session.readText('cmi.suspend_data'),
    setSuspendData: (value: unknown) => session.writeText('cmi.suspend_data', value, 64000),
    getCompletion() {
      if (!session.usable()) return 'unknown';
      session.writable();
      if (!session.usable() || !refresh(COMPLETION)) return 'unknown';
      const c = known[COMPLETION];
      return c === 'completed' ? 'completed' : c === 'incomplete' ? 'incomplete' : 'unknown';
    },
    setCompletion(status: unknown) {
      if (status !== 'incomplete' && status !== 'completed') {
        session.report('setCompletion', 'Invalid completion vocabulary');
        return;
      }
      change(COMPLETION, status);
    },
    setSuccess(status: unknown) {
      if (status === 'unknown') return;
      if (status !== 'passed' && status !== 'failed') {
        session.report('setSuccess', 'Invalid success vocabulary');
        return;
      }
      change(SUCCESS, status);
    },
    setScore(raw: unknown, min: unknown, max: unknown) {
      if (!session.usable()) return;
      const nums = [raw, min, max];
      if (!nums.every((n) => typeof n === 'number' && Number.isFinite(n)) || (min as number) >= (max as number)) {
        session.report('setScore', 'Invalid score or score range');
        return;
      }
      const lo = min as number;
      const hi = max as number;
      const value = Math.min(hi, Math.max(lo, raw as number));
      const scaled = (Math.round(((value - lo) / (hi - lo)) * 10000) / 10000).toFixed(4);
      if (!session.writable()) return;
      session.write('cmi.score.min', formatReal(lo));
      session.write('cmi.score.max', formatReal(hi));
      session.write('cmi.score.raw', formatReal(value));
      session.write('cmi.score.scaled', scaled);
    },
    commit: () => session.commit(),
    setResumable(value: unknown) {
      resumes = value !== false;
    },
    checkpoint: () => session.checkpoint(exitValue, () => void refresh(COMPLETION)),
    terminate: () => session.terminate(exitValue, () => void refresh(COMPLETION)),
  };
}
