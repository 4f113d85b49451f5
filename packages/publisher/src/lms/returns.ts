// One guarded call into a SCORM API object, read back through GetLastError:
// LMSs differ wildly in what they return, so the error code decides.

export interface ScormFailure {
  code: string;
  message: string;
}

export interface ScormCallResult {
  ok: boolean;
  value: string;
  failure: ScormFailure | null;
}

export interface AdapterReport {
  operation: string;
  message: string;
  element?: string;
  code?: string;
}

export type Reporter = (record: AdapterReport) => void;

export type ScormOperation =
  'Initialize' | 'GetValue' | 'SetValue' | 'Commit' | 'Terminate' | 'GetLastError' | 'GetErrorString';

const MAX_ERROR_STRING = 512;

export function scormString(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (typeof value === 'boolean') return String(value);
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : null;
  if (value instanceof String) return value.valueOf();
  return null;
}

export function callName(operation: ScormOperation, legacy: boolean): string {
  if (!legacy) return operation;
  return 'LMS' + (operation === 'Terminate' ? 'Finish' : operation);
}

function rawCall(api: unknown, name: string, args: unknown[]): unknown {
  const fn = (api as Record<string, unknown>)[name];
  if (typeof fn !== 'function') throw new TypeError('missing API method');
  return (fn as (...a: unknown[]) => unknown).apply(api, args);
}

export function invokeScorm(
  api: unknown,
  operation: ScormOperation,
  args: unknown[],
  legacy: boolean,
  report: Reporter,
): ScormCallResult {
  const name = callName(operation, legacy);
  const element = operation === 'GetValue' || operation === 'SetValue' ? String(args[0]) : undefined;
  const note = (message: string, code?: string) => {
    const record: AdapterReport = { operation: name, message };
    if (element !== undefined) record.element = element;
    if (code !== undefined) record.code = code;
    report(record);
  };

  let result: unknown;
  try {
    result = rawCall(api, name, args);
  } catch {
    note('API operation threw');
    return { ok: false, value: '', failure: { code: 'unknown', message: 'API operation threw' } };
  }

  let code: string | null = null;
  try {
    const text = scormString(rawCall(api, callName('GetLastError', legacy), []));
    if (text !== null && /^[0-9]{1,9}$/.test(text)) code = String(Number(text));
    else note('API returned an invalid error code');
  } catch {
    note('Error-code query threw');
  }

  let message = '';
  if (code !== null && code !== '0') {
    message = 'LMS reported an error';
    try {
      const text = scormString(rawCall(api, callName('GetErrorString', legacy), [code]));
      if (text) message = text.slice(0, MAX_ERROR_STRING);
    } catch {
      note('Error-string query threw', code);
    }
    note(message, code);
  }

  const isWrite = operation === 'SetValue' || operation === 'Commit' || operation === 'Terminate';
  const emptyWrite = isWrite && result === undefined;
  let accepted: boolean;
  let value = '';
  if (operation === 'GetValue') {
    const text = typeof result === 'string' || result instanceof String ? String(result) : null;
    accepted = text !== null;
    if (text !== null) value = text;
    if (!accepted && (code === '0' || code === null)) {
      message = 'API returned an invalid result';
      note(message, code ?? undefined);
    }
  } else {
    const text = scormString(result);
    const answer = text === null ? null : text.trim().toLowerCase();
    accepted = answer === 'true' || answer === '1' || (emptyWrite && code === '0');
    if (emptyWrite) {
      message = accepted
        ? 'API returned undefined; accepted because GetLastError is 0'
        : 'API returned undefined; operation failed';
      note(message, code ?? undefined);
    } else if (!accepted && (code === '0' || code === null)) {
      message = text === null ? 'API returned an invalid result' : 'API refused the operation';
      note(message, code ?? undefined);
    }
  }

  const ok = accepted && code === '0';
  return {
    ok,
    value,
    failure: ok ? null : { code: code ?? 'unknown', message: message || 'LMS reported an error' },
  };
}
