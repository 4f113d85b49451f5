// Plain JSON helpers shared by the operation engine and the builders.

export type JsonPrimitive = string | number | boolean | null;
export type JsonValue = JsonPrimitive | JsonValue[] | JsonObject;
export interface JsonObject {
  [key: string]: JsonValue | undefined;
}

/** Keys that would reach the prototype chain when assigned plainly. */
const PROTOTYPE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

export type Unwrap = (value: unknown) => unknown;

export const identity: Unwrap = (value) => value;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isContainer(value: unknown): value is JsonObject | JsonValue[] {
  return typeof value === 'object' && value !== null;
}

export function hasOwn(value: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(value, key);
}

/** Writes a key without ever invoking the __proto__ setter. */
export function setKey(target: Record<string, unknown>, key: string, value: unknown): void {
  if (PROTOTYPE_KEYS.has(key)) {
    Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    target[key] = value;
  }
}

/** Deep copy of plain data; unwrap strips user-interface wrappers first. */
export function deepCopy<T>(value: T, unwrap: Unwrap = identity): T {
  const raw = unwrap(value);
  if (typeof raw !== 'object' || raw === null) return raw as T;
  if (Array.isArray(raw)) {
    const out: unknown[] = new Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = deepCopy(raw[i], unwrap);
    return out as T;
  }
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(raw)) {
    const member = (raw as Record<string, unknown>)[key];
    if (member === undefined) continue;
    setKey(out, key, deepCopy(member, unwrap));
  }
  return out as T;
}

export function escapePointerSegment(segment: string | number): string {
  return String(segment).replace(/~/g, '~0').replace(/\//g, '~1');
}

export function unescapePointerSegment(segment: string): string {
  return segment.replace(/~1/g, '/').replace(/~0/g, '~');
}

export function pointerOf(segments: readonly (string | number)[]): string {
  let out = '';
  for (const s of segments) out += '/' + escapePointerSegment(s);
  return out;
}

export function splitPointer(pointer: string): string[] {
  if (pointer === '') return [];
  return pointer.slice(1).split('/').map(unescapePointerSegment);
}

/** A list position inside a pointer: "0" or digits without a leading zero, within the safe range. */
export function parsePointerIndex(segment: string): number | undefined {
  if (!/^(0|[1-9][0-9]*)$/.test(segment)) return undefined;
  const n = Number(segment);
  return Number.isSafeInteger(n) ? n : undefined;
}

/** Follows a pointer through own members only. */
export function lookupPointer(root: unknown, pointer: string): { found: boolean; value?: unknown } {
  let current: unknown = root;
  for (const segment of splitPointer(pointer)) {
    if (!isContainer(current)) return { found: false };
    if (Array.isArray(current)) {
      const index = parsePointerIndex(segment);
      if (index === undefined || index >= current.length) return { found: false };
      current = current[index];
    } else {
      if (!hasOwn(current, segment)) return { found: false };
      current = current[segment];
    }
  }
  return { found: true, value: current };
}

/** Structural equality of plain data, key order ignored. */
export function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return false;
    return a.every((v, i) => jsonEqual(v, b[i]));
  }
  const ak = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const bk = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ak.length !== bk.length) return false;
  return ak.every(
    (k) => hasOwn(b, k) && jsonEqual((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]),
  );
}
