// JSON Pointers over the course document, for finding paths.

export function pointerTo(...segments: Array<string | number>): string {
  return segments.map((s) => `/${String(s).replace(/~/g, '~0').replace(/\//g, '~1')}`).join('');
}

export function pointerSegments(pointer: string): string[] {
  if (pointer === '') return [];
  return pointer
    .slice(1)
    .split('/')
    .map((s) => s.replace(/~1/g, '/').replace(/~0/g, '~'));
}

export function resolvePointer(document: unknown, pointer: string): { found: boolean; value: unknown } {
  if (pointer !== '' && !pointer.startsWith('/')) return { found: false, value: undefined };
  let value: unknown = document;
  for (const segment of pointerSegments(pointer)) {
    if (Array.isArray(value)) {
      if (!/^(0|[1-9][0-9]*)$/.test(segment) || Number(segment) >= value.length) return { found: false, value: undefined };
      value = value[Number(segment)];
    } else if (value !== null && typeof value === 'object' && Object.hasOwn(value, segment)) {
      value = (value as Record<string, unknown>)[segment];
    } else return { found: false, value: undefined };
  }
  return { found: true, value };
}
