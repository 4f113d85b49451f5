// The written form of a value read back piece by piece.
import { parseDocument } from '@dunmarrow/zoz';

/**
 * JSON.parse(JSON.stringify(value)), with plain objects and arrays down to `depth` taken apart
 * so that each member's text is written and read on its own.
 */
export function readBack(value: unknown, depth: number): unknown {
  if (depth === 0 || !isPlainContainer(value)) {
    const text = JSON.stringify(value);
    return text === undefined ? undefined : parseWritten(text);
  }
  // Every index, holes included, as the writer lists them.
  if (Array.isArray(value))
    return Array.from({ length: value.length }, (_, i) => readBack(value[i], depth - 1) ?? null);
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    const member = readBack((value as Record<string, unknown>)[key], depth - 1);
    // Defined, not assigned: a member named "__proto__" is data, as JSON.parse makes it.
    if (member !== undefined)
      Object.defineProperty(out, key, { value: member, enumerable: true, writable: true, configurable: true });
  }
  return out;
}

function isPlainContainer(value: unknown): value is object {
  if (value === null || typeof value !== 'object') return false;
  if (typeof (value as { toJSON?: unknown }).toJSON === 'function') return false;
  if (Array.isArray(value)) return true;
  // Boxed numbers, strings and booleans are written as their values.
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
}

function parseWritten(text: string): unknown {
  const read = parseDocument(text);
  if (!read.ok) throw new SyntaxError(read.error);
  return read.doc;
}
