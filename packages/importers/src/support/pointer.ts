// JSON Pointers over the course document, for finding paths (the course format's own helpers).
import { resolveJsonPointer, toJsonPointer } from '@dunmarrow/zoz';

export function pointerTo(...segments: Array<string | number>): string {
  return toJsonPointer(segments);
}

export function pointerSegments(pointer: string): string[] {
  if (pointer === '') return [];
  return pointer
    .slice(1)
    .split('/')
    .map((s) => s.replace(/~1/g, '/').replace(/~0/g, '~'));
}

export function resolvePointer(document: unknown, pointer: string): { found: boolean; value: unknown } {
  const result = resolveJsonPointer(document, pointer);
  return result.found ? { found: true, value: result.value } : { found: false, value: undefined };
}
