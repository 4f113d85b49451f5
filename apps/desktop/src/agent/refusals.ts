// The editor's own answers to assistant requests, in the shape the course tools refuse with.
export interface AgentRefusal {
  ok: false;
  error: string;
  hint: string;
  code?: string;
}

export function agentRefusal(error: string, hintTail: string, code?: string): AgentRefusal {
  return { ok: false, error, hint: `Try: ${hintTail}`, ...(code ? { code } : {}) };
}

export const HANDLER_REFUSALS = {
  R1: ['Assistant requests are paused.', 'wait for the editor or enable connections in Settings.'],
  R2: ['Invalid editor request.', 'read the current project status and retry.'],
  R3: ['This editor request is already pending.', 'wait for its reply.'],
  R4: ['Invalid editor request data.', 'send a serializable course request.'],
  R5: ['This request id was already handled; it was not repeated.', 'inspect history and use a new request id.'],
  R6: ['This request was cancelled before execution.', 'read the current course before retrying.'],
  R7: ['The open course changed.', 'read the current project status and retry.'],
  R8: ['This window cannot answer that request.', 'ask the person to update Pelmar.'],
  R9: ['Unknown course tool.', 'use a tool from the current registry.'],
  R10: ['The person is busy in the editor, retry.', 'wait for their edit to finish and use a new request id.'],
  R11: ['The editor queue timed out.', 'wait for earlier changes to finish and use a new request id.'],
  R12: [
    'The app does not hold a writable project lease.',
    'open the project for editing after the other writer finishes.',
  ],
  R13: ['The request was cancelled or the course became busy.', 'read the current course and retry.'],
  R14: [
    'The course or review setting changed; nothing was applied.',
    'review the current course and send a new request.',
  ],
  R15: ['The request was cancelled or the project is not writable.', 'read the current project status and retry.'],
} as const satisfies Record<string, readonly [string, string]>;

export type HandlerRefusalCode = keyof typeof HANDLER_REFUSALS;

export function handlerRefusal(code: HandlerRefusalCode): AgentRefusal {
  const [error, tail] = HANDLER_REFUSALS[code];
  return agentRefusal(error, tail);
}

export const INSPECT_TAIL = 'inspect the current course before retrying.';
export const UNCONFIRMED_PREFIX = 'The change was applied in the editor, but saving was not confirmed: ';
export const UNCONFIRMED_TAIL = 'save before closing; do not repeat this request.';

export function errorMessage(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error.trim()) return error;
  if (error && typeof error === 'object') {
    const m = (error as { message?: unknown }).message;
    if (typeof m === 'string' && m.trim()) return m;
  }
  return fallback;
}

export function isRefusal(value: unknown): value is AgentRefusal {
  return typeof value === 'object' && value !== null && (value as { ok?: unknown }).ok === false;
}
