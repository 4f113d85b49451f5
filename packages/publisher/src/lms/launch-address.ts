// Address rules the xAPI and cmi5 launches share.

export const WEB_SCHEMES = new Set(['http:', 'https:']);

export function parseUrl(text: string, base?: string): URL | null {
  try {
    return base === undefined ? new URL(text) : new URL(text, base);
  } catch {
    return null;
  }
}

/** An absolute http(s) address without user name or password. */
export function webAddress(text: string, base?: string): URL | null {
  const url = parseUrl(text, base);
  if (!url || !WEB_SCHEMES.has(url.protocol) || url.username !== '' || url.password !== '') return null;
  if (url.host === '') return null;
  return url;
}

/** An absolute IRI as an activity id: a scheme, no white space, no credentials. */
export function isValidAbsoluteIri(value: unknown): value is string {
  if (typeof value !== 'string' || value === '' || /\s/.test(value)) return false;
  if (!/^[A-Za-z][A-Za-z0-9+.-]*:/.test(value)) return false;
  const url = parseUrl(value);
  if (!url || url.username !== '' || url.password !== '') return false;
  if (WEB_SCHEMES.has(url.protocol)) return url.host !== '';
  return url.host !== '' || url.pathname !== '';
}

/** The query text of a launch: after "?", without a fragment; null for an address without query. */
export function launchQuery(input: unknown): string | null {
  if (typeof input !== 'string' || input.trim() === '') return null;
  let text = input.trim();
  const hash = text.indexOf('#');
  if (hash >= 0) text = text.slice(0, hash);
  const mark = text.indexOf('?');
  if (mark >= 0) return text.slice(mark + 1);
  if (text.includes('://')) return null;
  return text;
}

export function readJsonObject(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

export function withoutTrailingSlashes(href: string): string {
  return href.replace(/\/+$/, '');
}

type Loc = { search?: unknown; href?: unknown; origin?: unknown };

export function windowLocation(win: unknown): Loc | null {
  try {
    const loc = (win as { location?: Loc } | null)?.location;
    return loc && typeof loc === 'object' ? loc : null;
  } catch {
    return null;
  }
}

export function readText(read: () => unknown): string {
  try {
    const value = read();
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}
