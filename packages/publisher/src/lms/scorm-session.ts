// What the SCORM 1.2 and 2004 adapters share: one call at a time, the
// once-only read-only session check, guarded reads and writes of location and
// suspend data, and the end of session (exit, session time, commit, finish).
import { invokeScorm, type AdapterReport, type ScormCallResult, type ScormOperation } from './returns';

export type Clock = () => number;
export type LogFn = (record: AdapterReport) => void;

export const MAX_CENTISECONDS = 3_599_999_999;
const BUSY: ScormCallResult = { ok: false, value: '', failure: { code: 'unknown', message: 'API operation is busy' } };

export interface ScormDialect {
  legacy: boolean;
  suspendDataChars: number;
  locationChars: number;
  textOk(value: string): boolean;
  textRuleMessage: string;
  modeElement: string;
  creditElement: string;
  locationElement: string;
  exitElement: string;
  sessionTimeElement: string;
  clampMessage: string;
  formatSessionTime(centiseconds: number): string;
  /** The error code meaning "never set" for a read; such a read answers empty and blocks nothing. */
  notInitializedCode?: string;
}

export interface ScormSession {
  report(operation: string, message: string, extra?: { element?: string; code?: string }): void;
  call(operation: ScormOperation, args: unknown[]): ScormCallResult;
  usable(): boolean;
  /** True when progress may be written; runs the session check the first time. */
  writable(): boolean;
  initialize(): boolean;
  initializationError(): { code: string; message: string };
  readText(element: string): string;
  writeText(element: string, value: unknown, limit: number): void;
  write(element: string, value: string): boolean;
  read(element: string): ScormCallResult;
  commit(): void;
  /** Writes the exit and the session time so far, then commits; the session stays open. */
  checkpoint(exitValue: () => string, beforeExit?: () => void): void;
  terminate(exitValue: () => string, beforeExit?: () => void): void;
}

export function createScormSession(api: unknown, dialect: ScormDialect, clock: Clock, log: LogFn): ScormSession {
  let attempted = false;
  let active = false;
  let finished = false;
  let busy = false;
  let reporting = false;
  let savingBlocked = false;
  let startTime: number | null = null;
  let initError = { code: 'unknown', message: 'LMS initialization failed' };
  let checked = false;
  let readOnly = false;

  const emit = (record: AdapterReport) => {
    if (reporting) return;
    reporting = true;
    try {
      log(record);
    } catch {
      /* a failing log must never reach the player */
    } finally {
      reporting = false;
    }
  };

  const session: ScormSession = {
    report(operation, message, extra = {}) {
      const record: AdapterReport = { operation, message };
      if (extra.element !== undefined) record.element = extra.element;
      if (extra.code !== undefined) record.code = extra.code;
      emit(record);
    },

    call(operation, args) {
      if (busy) return BUSY;
      busy = true;
      try {
        return invokeScorm(api, operation, args, dialect.legacy, emit);
      } finally {
        busy = false;
      }
    },

    usable: () => active && !finished && !busy && !reporting,

    writable() {
      if (!session.usable()) return false;
      if (!checked) {
        checked = true;
        const mode = session.call('GetValue', [dialect.modeElement]);
        const credit = session.call('GetValue', [dialect.creditElement]);
        if (
          (mode.ok && (mode.value === 'review' || mode.value === 'browse')) ||
          (credit.ok && credit.value === 'no-credit')
        ) {
          readOnly = true;
          session.report('session', 'LMS review/browse or no-credit session: progress writes are disabled');
        }
      }
      return !readOnly;
    },

    initialize() {
      if (finished || busy || reporting) return false;
      if (attempted) return active;
      attempted = true;
      const result = session.call('Initialize', ['']);
      if (!result.ok) {
        initError = result.failure ?? initError;
        return false;
      }
      active = true;
      const now = clock();
      if (typeof now === 'number' && Number.isFinite(now)) startTime = now;
      else session.report('initialize', 'Clock did not produce a finite timestamp');
      return true;
    },

    initializationError: () => ({ ...initError }),

    read(element) {
      return session.call('GetValue', [element]);
    },

    readText(element) {
      if (!session.usable()) return '';
      const result = session.call('GetValue', [element]);
      if (!result.ok) {
        if (dialect.notInitializedCode !== undefined && result.failure?.code === dialect.notInitializedCode) return '';
        savingBlocked = true;
        return '';
      }
      return result.value;
    },

    writeText(element, value, limit) {
      if (!session.usable() || savingBlocked) return;
      if (typeof value !== 'string' || value.length > limit || !dialect.textOk(value)) {
        session.report('SetValue', dialect.textRuleMessage, { element });
        return;
      }
      if (!session.writable()) return;
      session.call('SetValue', [element, value]);
    },

    write(element, value) {
      return session.call('SetValue', [element, value]).ok;
    },

    commit() {
      if (session.usable()) session.call('Commit', ['']);
    },

    checkpoint(exitValue, beforeExit) {
      if (!session.usable()) return;
      beforeExit?.();
      if (session.writable()) writeExitAndTime(exitValue, 'checkpoint');
      session.call('Commit', ['']);
    },

    terminate(exitValue, beforeExit) {
      if (finished || busy || reporting) return;
      finished = true;
      if (!active) return;
      // Reads and writes below run while finished; they go straight to the API.
      beforeExit?.();
      if (!checkedOrReadOnly()) writeExitAndTime(exitValue, 'terminate');
      session.call('Commit', ['']);
      session.call('Terminate', ['']);
      active = false;
    },
  };

  function writeExitAndTime(exitValue: () => string, operation: string) {
    session.call('SetValue', [dialect.exitElement, exitValue()]);
    const now = clock();
    if (typeof now !== 'number' || !Number.isFinite(now)) {
      session.report(operation, 'Clock did not produce a finite timestamp');
    } else if (startTime !== null) {
      let cs = Math.round(Math.max(0, now - startTime) / 10);
      if (cs > MAX_CENTISECONDS) {
        cs = MAX_CENTISECONDS;
        session.report(operation, dialect.clampMessage, { element: dialect.sessionTimeElement });
      }
      session.call('SetValue', [dialect.sessionTimeElement, dialect.formatSessionTime(cs)]);
    }
  }

  /** The session check as terminate needs it: run it if it never ran. */
  function checkedOrReadOnly(): boolean {
    if (!checked) {
      const wasFinished = finished;
      finished = false;
      session.writable();
      finished = wasFinished;
    }
    return readOnly;
  }

  return session;
}

function split(cs: number): { h: number; m: number; s: number; f: number } {
  const h = Math.floor(cs / 360000);
  const m = Math.floor((cs % 360000) / 6000);
  const s = Math.floor((cs % 6000) / 100);
  return { h, m, s, f: cs % 100 };
}

const pad = (n: number, width: number) => String(n).padStart(width, '0');

export function formatScorm12Time(cs: number): string {
  const { h, m, s, f } = split(cs);
  return `${pad(h, 4)}:${pad(m, 2)}:${pad(s, 2)}.${pad(f, 2)}`;
}

export function formatScorm2004Time(cs: number): string {
  const { h, m, s, f } = split(cs);
  return `PT${h}H${m}M${s}.${pad(f, 2)}S`;
}
