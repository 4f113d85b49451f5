// Checked, typed views of course parts. Code that knows which kind it handles reads the part through
// one of these instead of untyped property access; each view checks every field its type names.
import type { Bounds, SlideObject } from './generated/types';

export type SlideObjectKind = SlideObject['type'];

/** A slide object of a known kind: id and type are checked, the other fields stay open. */
export type ObjectView<K extends SlideObjectKind = SlideObjectKind> = {
  readonly id: string;
  readonly type: K;
  [field: string]: unknown;
};

/** Every kind a slide object can have, in the format's order. */
export const SLIDE_OBJECT_KINDS: readonly SlideObjectKind[] = [
  'text',
  'image',
  'vector',
  'shape',
  'button',
  'video',
  'audio',
  'webObject',
  'table',
  'textEntry',
  'slider',
  'dial',
  'checkbox',
  'radioButton',
  'dropdown',
  'group',
  'widget',
  'other',
];

const KINDS: ReadonlySet<string> = new Set<SlideObjectKind>(SLIDE_OBJECT_KINDS);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The object as a view of one of `kinds`, or undefined when it is not a slide object of those kinds. */
export function objectOfKind<K extends SlideObjectKind>(
  value: unknown,
  kinds: readonly K[],
): ObjectView<K> | undefined {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.type !== 'string') return undefined;
  if (!KINDS.has(value.type) || !(kinds as readonly string[]).includes(value.type)) return undefined;
  return value as ObjectView<K>;
}

/** Any slide object, whatever its kind. */
export function slideObject(value: unknown): ObjectView | undefined {
  return objectOfKind(value, [...KINDS] as SlideObjectKind[]);
}

/** Bounds with four finite numbers, or undefined. */
export function boundsOf(value: unknown): Bounds | undefined {
  if (!isRecord(value)) return undefined;
  const { x, y, width, height } = value;
  const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height)) return undefined;
  return value as unknown as Bounds;
}
