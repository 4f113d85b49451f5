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

/**
 * Whether writing a value and reading it back gives an equal value that shares nothing with it:
 * only JSON values (no -0, which is written as 0) in plain objects and hole-free lists, each
 * object and list reached once. Such a value can stand for its read-back copy and validates as it.
 */
export function readsBackAsItself(value: unknown): boolean {
  const seen = new Set<object>();
  const stack: unknown[] = [value];
  while (stack.length) {
    const v = stack.pop();
    if (v === null || typeof v === 'string' || typeof v === 'boolean') continue;
    if (typeof v === 'number') {
      if (!Number.isFinite(v) || Object.is(v, -0)) return false;
      continue;
    }
    if (typeof v !== 'object' || seen.has(v)) return false;
    seen.add(v);
    if (Array.isArray(v)) {
      if (Object.getPrototypeOf(v) !== Array.prototype) return false;
      for (let i = 0; i < v.length; i++) {
        if (!(i in v)) return false;
        stack.push(v[i]);
      }
      continue;
    }
    // Reading gives every object the usual prototype, so one without it is not its own copy.
    if (Object.getPrototypeOf(v) !== Object.prototype || typeof (v as { toJSON?: unknown }).toJSON === 'function')
      return false;
    for (const key of Object.keys(v)) stack.push((v as Record<string, unknown>)[key]);
  }
  return true;
}
