// The credential search of xAPI and cmi5 packages: nothing about an LRS may
// travel inside a package, since the launch address carries it all.

/**
 * The publisher's own scripts carry no course text, so the broad pattern holds for
 * them: the adapters assemble these words from pieces when they run.
 */
export const CREDENTIAL_PATTERN = /Authorization|endpoint=|auth=|fetch=|\b(?:Basic|Bearer)\s+[A-Za-z0-9._~+/=-]{4,}/;

/** The files the publisher writes from its own code. */
export const OWN_CODE_FILES = new Set(['runtime.js', 'xapi.js', 'cmi5.js', 'dunmarrow-fonts/fonts.css']);

const TEXT_EXTENSIONS = /\.(html?|xhtml|m?js|cjs|css|json|xml|svg|txt|vtt|srt)$/i;

const WEB_VALUE = /(?:endpoint|fetch)=\s*(?:https?:\/\/|https?%3A%2F%2F)/i;
const AUTH_VALUE = /auth=\s*(?:Basic|Bearer)(?:\s|\+|%20)/i;
const HEADER_VALUE = /Authorization["']?\s*[:=]\s*["']?(?:Basic|Bearer)(?:\s|\+|%20)+[A-Za-z0-9._~+/=-]/i;
const BASIC_TOKEN = /\bBasic\s+([A-Za-z0-9+/]{4,}={0,2})/g;
const BEARER_TOKEN = /\bBearer\s+([A-Za-z0-9._~+/=-]{16,})/g;

function decodesToPair(token: string): boolean {
  if (token.length % 4 === 1) return false;
  try {
    const text = atob(token.padEnd(Math.ceil(token.length / 4) * 4, '='));
    return text.includes(':') && /^[\x20-\x7e]+$/.test(text);
  } catch {
    return false;
  }
}

/** Whether a course-carrying text holds an actual credential or LRS address. */
export function holdsCredentialValue(text: string): boolean {
  if (WEB_VALUE.test(text) || AUTH_VALUE.test(text) || HEADER_VALUE.test(text)) return true;
  for (const m of text.matchAll(BASIC_TOKEN)) if (decodesToPair(m[1]!)) return true;
  for (const m of text.matchAll(BEARER_TOKEN)) if (/[A-Za-z]/.test(m[1]!) && /[0-9]/.test(m[1]!)) return true;
  return false;
}

export function isSearchedTextFile(name: string): boolean {
  return OWN_CODE_FILES.has(name) || TEXT_EXTENSIONS.test(name);
}

/** The files of a package that give away a credential or endpoint, in the given order. */
export function credentialProblems(
  files: { get(name: string): Uint8Array | undefined },
  names: Iterable<string>,
): string[] {
  const decoder = new TextDecoder('utf-8', { fatal: false });
  const problems: string[] = [];
  for (const name of names) {
    if (!isSearchedTextFile(name)) continue;
    const bytes = files.get(name);
    if (!bytes) continue;
    const text = decoder.decode(bytes);
    const found = OWN_CODE_FILES.has(name) ? CREDENTIAL_PATTERN.test(text) : holdsCredentialValue(text);
    if (found) problems.push(`Forbidden credential or endpoint string in package file: ${name}`);
  }
  return problems;
}
