// RFC 6901 JSON Pointers into course documents.

export function escapePointerSegment(segment: string | number): string {
  if (typeof segment === 'number') return String(segment);
  // Most keys need no escaping; skip the replacements for them.
  if (segment.indexOf('~') < 0 && segment.indexOf('/') < 0) return segment;
  return segment.replace(/~/g, '~0').replace(/\//g, '~1');
}

/** The pointer of a list of keys and indices; the empty text for none. */
export function toJsonPointer(segments: readonly (string | number)[]): string {
  if (!segments.length) return '';
  return '/' + segments.map(escapePointerSegment).join('/');
}

export function appendPointer(pointer: string, segment: string | number): string {
  return pointer + '/' + escapePointerSegment(segment);
}

const CANONICAL_INDEX = /^(0|[1-9][0-9]*)$/;

/** Finds the value a pointer names; only own members, and canonical indices in arrays. */
export function resolveJsonPointer(doc: unknown, pointer: string): { found: false } | { found: true; value: unknown } {
  if (pointer === '') return { found: true, value: doc };
  if (!pointer.startsWith('/')) return { found: false };
  let current: unknown = doc;
  for (const raw of pointer.slice(1).split('/')) {
    const segment = raw.replace(/~1/g, '/').replace(/~0/g, '~');
    if (current === null || typeof current !== 'object') return { found: false };
    if (Array.isArray(current) && !CANONICAL_INDEX.test(segment)) return { found: false };
    if (!Object.prototype.hasOwnProperty.call(current, segment)) return { found: false };
    current = (current as Record<string, unknown>)[segment];
  }
  return { found: true, value: current };
}
