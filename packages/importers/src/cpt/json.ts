// JSON texts stored in project properties: bounded in size and depth before they are parsed.
import { MAX_NESTING_DEPTH } from '@dunmarrow/zoz';
import { PART_LIMITS } from '../support/parts.js';

export type Json = Record<string, unknown>;

export type JsonRead = { ok: true; value: unknown } | { ok: false; reason: 'invalid' | 'too-large' | 'too-deep' };

function depthWithin(text: string, limit: number): boolean {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 92) i++;
      else if (c === 34) inString = false;
      continue;
    }
    if (c === 34) inString = true;
    else if (c === 123 || c === 91) {
      if (++depth > limit) return false;
    } else if (c === 125 || c === 93) depth--;
  }
  return true;
}

export function readJson(text: unknown): JsonRead {
  if (typeof text !== 'string') return { ok: false, reason: 'invalid' };
  if (text.length * 2 > PART_LIMITS.other) return { ok: false, reason: 'too-large' };
  if (!depthWithin(text, MAX_NESTING_DEPTH)) return { ok: false, reason: 'too-deep' };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false, reason: 'invalid' };
  }
}

export const isObj = (v: unknown): v is Json => v !== null && typeof v === 'object' && !Array.isArray(v);
export const obj = (v: unknown): Json | undefined => (isObj(v) ? v : undefined);
export const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
export const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** Member by dotted path. */
export function at(v: unknown, ...keys: string[]): unknown {
  let cur = v;
  for (const k of keys) {
    if (!isObj(cur) || !Object.hasOwn(cur, k)) return undefined;
    cur = cur[k];
  }
  return cur;
}
