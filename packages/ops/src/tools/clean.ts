// Texts sent to assistants: no terminal escapes or control characters, and hints that start "Try: ".

// CSI, OSC ended by BEL or ESC backslash, then any other two-character escape.
const ESCAPES = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)|\u001b[^[\]]/g;
// Tab, line feed and carriage return stay.
const CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u2028\u2029]/g;

// Every escape starts with ESC, itself a control: text without one is already clean.
const ANY_CONTROL = new RegExp(CONTROLS.source);

export function cleanToolText(text: string): string {
  if (!ANY_CONTROL.test(text)) return text;
  return text.replace(ESCAPES, ' ').replace(CONTROLS, ' ');
}

export const EMPTY_HINT = 'Try: check the tool arguments and run validate to inspect course problems.';

export function normaliseHint(hint: string): string {
  const trimmed = hint.trim();
  if (trimmed === '') return EMPTY_HINT;
  if (trimmed.startsWith('Try: ')) return trimmed;
  if (/^try:/i.test(trimmed)) return 'Try: ' + trimmed.slice(4).trimStart();
  return 'Try: ' + trimmed;
}

/**
 * Splits a refusal sentence at its last " Try: ", the tool's own advice. Course text quoted earlier
 * in the sentence may hold the same words; it stays in the error.
 */
export function splitHint(message: string): { error: string; hint?: string } {
  const found = [...message.matchAll(/\s+Try:/g)].pop();
  if (!found || found.index === undefined) return { error: message };
  return { error: message.slice(0, found.index), hint: message.slice(found.index).trim() };
}
