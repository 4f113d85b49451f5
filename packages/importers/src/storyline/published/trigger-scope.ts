// What trigger conversion knows of a slide: its objects, their local flags and built-in state groups.
import type { SlideScope } from './objects.js';
import { type Json, isObj } from './values.js';
import { Ctx } from './context.js';

export interface TriggerScope extends SlideScope {
  layerId?: string;
  path: string;
  /** the object whose event this is */
  ownerId?: string;
  /** the slide's own action groups by native name */
  groups?: Map<string, Json>;
  /** per object id, the state the action list being converted last set itself */
  facts?: Map<string, string>;
}

// The player's built-in state groups and the state each sets on the object concerned.
export const STATE_GROUPS: Record<string, string> = {
  ActGrpSetHoverState: '_default_Hover',
  ActGrpClearHoverState: '_default',
  ActGrpSetDownState: '_default_Down',
  ActGrpSetVisitedState: '_default_Visited',
  ActGrpSetDisabledState: '_default_Disabled',
  ActGrpSetCheckedState: '_default_Selected',
  ActGrpSetReviewState: '_default_Review',
  ActGrpSetStatesFinal: '_default',
  ActGrpSetDropCorrectState: '_default_Drop Correct',
  ActGrpSetDropIncorrectState: '_default_Drop Incorrect',
  ActGrpUnchecked: '_default',
};

const LOCAL_FLAGS = new Set([
  'state',
  'down',
  'hover',
  'visited',
  'disabled',
  'checked',
  'savechecked',
  'selected',
  'review',
  'dropcorrect',
  'dropincorrect',
]);

export interface LocalValue {
  flag: string;
  obj?: Json;
  /** how findings name the object */
  words: string;
  /** how findings name the value */
  what: string;
}

/** An object-local value ("btn._state", "_this.#_checked"…), or undefined for an ordinary variable. */
export function objectLocal(ctx: Ctx, ts: TriggerScope, ref: string): LocalValue | undefined {
  const segs = ref.split('.');
  if (segs[0] === '_player' || segs[0] === '_playerVars') return undefined;
  const last = (segs[segs.length - 1] ?? '').replace(/^#/, '');
  const flag = last.startsWith('_') ? last.slice(1).toLowerCase() : '';
  if (!LOCAL_FLAGS.has(flag) || ctx.isDeclared(ref)) return undefined;
  const what = flag === 'state' ? 'state name' : `"${last}" flag`;
  const rest = segs.slice(0, -1).filter((x) => x !== '_parent' && x !== '_this');
  const none = { flag, what, words: `"${ref}" (no single object)` };
  if (rest.includes('_children')) return none;
  const native = rest.pop();
  const obj = native ? ts.objectsByNative.get(native) : ts.ownerId ? ts.objectsById.get(ts.ownerId) : undefined;
  if (!obj) return none;
  return { flag, what, obj, words: `object "${native ?? ts.nativeOf.get(obj) ?? obj.id}"` };
}

/** The object state an eq condition tests, through single-member "and" wrappers. */
export function testedState(c: Json): { objectId: string; state: string } | undefined {
  let cur = c;
  while (Array.isArray(cur.all) && cur.all.length === 1) cur = cur.all[0];
  if (
    cur.operator === 'eq' &&
    isObj(cur.left) &&
    typeof cur.left.objectStateOf === 'string' &&
    isObj(cur.right) &&
    typeof cur.right.literal === 'string'
  ) {
    return { objectId: cur.left.objectStateOf, state: cur.right.literal };
  }
  return undefined;
}

export const stateNamed = (obj: Json | undefined, name: unknown) =>
  typeof name === 'string'
    ? (((obj?.states as Json[] | undefined) ?? []).find((x) => x.name === name)?.name as string | undefined)
    : undefined;

/** The object a dotted reference names on this slide ("_this", "_parent" and "_children" as the player reads them). */
export function objectNamed(
  ts: TriggerScope,
  ref: string | undefined,
): { obj?: Json; native?: string; none?: boolean } {
  const segs = (ref ?? '').split('.').filter((x) => x && x !== '_this' && x !== '_parent');
  if (segs[0] === '_children') return { none: true };
  const native = segs.pop();
  if (!native) return ts.ownerId ? { obj: ts.objectsById.get(ts.ownerId) } : { none: true };
  return { obj: ts.objectsByNative.get(native), native };
}
