import { createScormSession, formatScorm12Time, type Clock, type LogFn } from './scorm-session';
import type { AdapterReport } from './returns';
import type { LmsAdapter } from './types';

export const SCORM12_LOG_PREFIX = '[Pelmar SCORM 1.2]';
const STATUS = 'cmi.core.lesson_status';
const STATUSES = new Set(['passed', 'failed', 'completed', 'incomplete', 'browsed', 'not attempted']);

/** "passed" is final; "completed" and "failed" give way only to "passed". */
export function protectScorm12Status(current: string | null, next: string): string {
  if (current === 'passed') return 'passed';
  if (current === 'completed' || current === 'failed') return next === 'passed' ? 'passed' : current;
  return next;
}

export function isAscii(text: string): boolean {
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) > 127) return false;
  return true;
}

export function defaultLog(prefix: string): LogFn {
  return (record: AdapterReport) => {
    const where = record.element ? ` ${record.element}` : '';
    const code = record.code ? ` (error ${record.code})` : '';
    console.warn(`${prefix} ${record.operation}${where}: ${record.message}${code}`);
  };
}

const now: Clock = () => Date.now();

export function createScorm12Adapter(
  api: unknown,
  clock: Clock = now,
  log: LogFn = defaultLog(SCORM12_LOG_PREFIX),
): LmsAdapter {
  const session = createScormSession(
    api,
    {
      legacy: true,
      suspendDataChars: 4096,
      locationChars: 255,
      textOk: isAscii,
      textRuleMessage: 'Value exceeds the character limit or ASCII contract; no data written',
      modeElement: 'cmi.core.lesson_mode',
      creditElement: 'cmi.core.credit',
      locationElement: 'cmi.core.lesson_location',
      exitElement: 'cmi.core.exit',
      sessionTimeElement: 'cmi.core.session_time',
      clampMessage: 'Session duration exceeds four hour digits; clamped',
      formatSessionTime: formatScorm12Time,
    },
    clock,
    log,
  );
  let known: string | null = null;

  /** Reads the LMS status into the known one; false when it cannot be trusted. */
  function refresh(): boolean {
    const result = session.read(STATUS);
    if (!result.ok) return false;
    if (result.value === '') return true;
    if (!STATUSES.has(result.value)) {
      session.report('GetValue', 'Unrecognized lesson status', { element: STATUS });
      return false;
    }
    known = known === null ? result.value : protectScorm12Status(known, result.value);
    return true;
  }

  function change(requested: string) {
    if (!session.usable() || !refresh()) return;
    if (requested === 'incomplete' && known !== null && known !== 'not attempted') return;
    const target = protectScorm12Status(known, requested);
    if (target === known || !session.writable()) return;
    if (session.write(STATUS, target)) known = target;
  }

  const completedLike = () => known === 'passed' || known === 'failed' || known === 'completed';
  // "suspend" keeps the attempt open for a resume; a course that never resumes exits normally.
  let resumes = true;
  const exitValue = () => (resumes && !completedLike() ? 'suspend' : '');

  return {
    limits: { suspendDataChars: 4096, locationChars: 255 },
    getInitializationError: () => session.initializationError(),
    initialize: () => session.initialize(),
    getLocation: () => session.readText('cmi.core.lesson_location'),
    setLocation: (value: unknown) => session.writeText('cmi.core.lesson_location', value, 255),
    getSuspendData: () => session.readText('cmi.suspend_data'),
    setSuspendData: (value: unknown) => session.writeText('cmi.suspend_data', value, 4096),
    getCompletion() {
      if (!session.usable()) return 'unknown';
      session.writable();
      if (!session.usable() || !refresh()) return 'unknown';
      if (completedLike()) return 'completed';
      return known === 'incomplete' ? 'incomplete' : 'unknown';
    },
    setCompletion(status: unknown) {
      if (status !== 'incomplete' && status !== 'completed') {
        session.report('setCompletion', 'Invalid completion vocabulary');
        return;
      }
      change(status);
    },
    setSuccess(status: unknown) {
      if (status === 'unknown') return;
      if (status !== 'passed' && status !== 'failed') {
        session.report('setSuccess', 'Invalid success vocabulary');
        return;
      }
      change(status);
    },
    setScore(raw: unknown, min: unknown, max: unknown) {
      if (!session.usable()) return;
      const nums = [raw, min, max];
      if (!nums.every((n) => typeof n === 'number' && Number.isFinite(n)) || (min as number) > (max as number)) {
        session.report('setScore', 'Invalid score or score range');
        return;
      }
      const lo = Math.round(Math.min(100, Math.max(0, min as number)));
      const hi = Math.round(Math.min(100, Math.max(0, max as number)));
      const value = Math.round(Math.min(hi, Math.max(lo, raw as number)));
      if (!session.writable()) return;
      session.write('cmi.core.score.min', String(lo));
      session.write('cmi.core.score.max', String(hi));
      session.write('cmi.core.score.raw', String(value));
    },
    commit: () => session.commit(),
    setResumable(value: unknown) {
      resumes = value !== false;
    },
    checkpoint: () => session.checkpoint(exitValue, () => void refresh()),
    terminate: () => session.terminate(exitValue, () => void refresh()),
  };
}
