// Timing changes from the bars and fields: drag arithmetic with the until-end zone at the track's
// end, the arrow keys and the seconds fields. Every value is rounded to 0.1 s.
import { tenth, type Bar } from './model';

export const NO_SCALE = 'The timing track has no finite scale.';
export const DRAG_CANCELLED = 'Timing drag cancelled.';
export const FIELD_REFUSAL = 'Enter finite, non-negative seconds, or leave blank to clear.';
export const TIMING_NOT_CHANGED = 'Timing was not changed. Try another value.';
export const BARS_HELP =
  'Timing changes snap to 0.1 s. Left/Right: start; Shift: 1 s; Alt: duration. Drag a bar or its end handle. Escape cancels a drag.';
export const BREAKPOINT_TIMING = "Select Base to edit the object's base timing.";
export const NO_SLIDE_TIMING = 'Timeline scrubbing becomes active when a slide is open.';

const MIN_MOVE_PX = 2;
const UNTIL_END_ZONE = 0.05;

export type TimingPatch =
  | { startSeconds: number }
  | { durationSeconds: number }
  | { untilEnd: true }
  | {
      startSeconds?: number | null;
      durationSeconds?: number | null;
      untilEnd?: boolean | null;
      alwaysShow?: boolean | null;
    };

export interface TimingDrag {
  mode: 'move' | 'resize';
  trackWidth: number;
  start: number;
  end: number;
  length: number;
}

export type DragOutcome = { ok: true; patch: TimingPatch | null } | { ok: false; message: string };

/**
 * The change a pointer delta makes; null while it is under 2 px. `atRightEdge` is true when the
 * pointer is at or beyond the track's right edge.
 */
export function dragOutcome(drag: TimingDrag, deltaPx: number, atRightEdge = false): DragOutcome {
  if (!(Number.isFinite(drag.trackWidth) && drag.trackWidth > 0) || !(Number.isFinite(drag.length) && drag.length > 0))
    return { ok: false, message: NO_SCALE };
  if (!Number.isFinite(deltaPx) || Math.abs(deltaPx) < MIN_MOVE_PX) return { ok: true, patch: null };
  const change = (deltaPx / drag.trackWidth) * drag.length;
  if (drag.mode === 'move') return { ok: true, patch: { startSeconds: tenth(Math.max(0, drag.start + change)) } };
  const end = Math.max(drag.start, drag.end + change);
  if (atRightEdge || (Math.abs(end - drag.length) <= UNTIL_END_ZONE && drag.start <= drag.length))
    return { ok: true, patch: { untilEnd: true } };
  return { ok: true, patch: { durationSeconds: tenth(Math.max(0, end - drag.start)) } };
}

export interface TimingKey {
  key: string;
  shiftKey?: boolean;
  altKey?: boolean;
}

/** Left and Right on a bar: the start by 0.1 s (1 s with Shift); with Alt or on the end handle the duration. */
export function keyPatch(event: TimingKey, bar: Bar, length: number, onEndHandle = false): TimingPatch | null {
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return null;
  const step = (event.shiftKey ? 1 : 0.1) * (event.key === 'ArrowLeft' ? -1 : 1);
  if (event.altKey || onEndHandle) {
    const from = bar.hasDuration ? bar.end - bar.start : bar.endUnknown ? 0 : Math.max(0, length - bar.start);
    return { durationSeconds: tenth(Math.max(0, from + step)) };
  }
  return { startSeconds: tenth(Math.max(0, bar.start + step)) };
}

const SECONDS = /^\+?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

/** A seconds field: null clears, a number is rounded to 0.1, undefined is refused. */
export function parseSeconds(text: string): number | null | undefined {
  const t = text.trim();
  if (t === '') return null;
  if (!SECONDS.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 ? tenth(n) : undefined;
}

export type Tristate = 'unknown' | 'yes' | 'no';
export const tristateOf = (v: unknown): Tristate => (v === true ? 'yes' : v === false ? 'no' : 'unknown');
export const tristateValue = (t: Tristate): boolean | null => (t === 'yes' ? true : t === 'no' ? false : null);
