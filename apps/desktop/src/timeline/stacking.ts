// Stacking order on the timeline: who may move, the array index a move gives, and the batch
// label and announcement that name the change.
export const OPEN_SLIDE = 'Open a slide first.';
export const BREAKPOINT_ORDER = 'Breakpoint positions are read-only. Select Base to change the stacking order.';
export const STATE_PREVIEW_ORDER = 'State previews are read-only.';
export const REORDER_CANCELLED = 'Reorder cancelled. The stacking order did not change.';
export const ORDER_NOT_CHANGED = 'The stacking order was not changed.';

export interface StackingView {
  slideOpen: boolean;
  /** The block-slide sentence when the slide is not fixed-layout. */
  blockHint?: string;
  breakpoint: boolean;
  statePreview: boolean;
}

export interface Sibling {
  label: string;
  locked: boolean;
  /** Index in the parent's list, 0 at the back. */
  index: number;
  count: number;
  /** "group {label}", "layer {name}" or "the base layer". */
  container: string;
}

export const containerPhrase = (group: string | null, layer: string | null) =>
  group !== null ? `group ${group}` : layer !== null ? `layer ${layer}` : 'the base layer';

/** The first reason the row cannot change its place, or undefined. */
export function stackingRefusal(view: StackingView, row: Sibling): string | undefined {
  if (!view.slideOpen) return OPEN_SLIDE;
  if (view.blockHint) return view.blockHint;
  if (view.breakpoint) return BREAKPOINT_ORDER;
  if (view.statePreview) return STATE_PREVIEW_ORDER;
  if (row.locked)
    return `${row.label} is locked in this editor session. Unlock it from the row's ⋯ menu to change its stacking order.`;
  if (row.count <= 1) return `${row.label} is the only object in ${row.container}.`;
  return undefined;
}

/** One place forward ("front") or back; a sentence when it is already at that end. */
export function stepIndex(row: Sibling, direction: 'front' | 'back'): { toIndex: number } | { message: string } {
  const to = row.index + (direction === 'front' ? 1 : -1);
  if (to < 0 || to >= row.count) return { message: `${row.label} is already at the ${direction} of ${row.container}.` };
  return { toIndex: to };
}

/**
 * The array index of a drop into gap `gap` of the sibling rows shown front first (0 above the
 * front row, count below the back row); undefined when it is the object's own place.
 */
export function gapToIndex(fromIndex: number, count: number, gap: number): number | undefined {
  const fromRow = count - 1 - fromIndex;
  let row = Math.max(0, Math.min(count, gap));
  if (row > fromRow) row -= 1;
  const to = count - 1 - row;
  return to === fromIndex ? undefined : to;
}

export function positionPhrase(index: number, count: number): string {
  if (index >= count - 1) return 'at the front';
  if (index <= 0) return 'at the back';
  return `${count - index} of ${count} from the front`;
}

/** Label of the batch ("Moved A in front of B") and the announcement after it. */
export function reorderWording(
  row: Sibling,
  toIndex: number,
  passed: string | undefined,
): { label: string; announcement: string } {
  const other = passed ?? 'the next object';
  const label = toIndex > row.index ? `Moved ${row.label} in front of ${other}` : `Moved ${row.label} behind ${other}`;
  return { label, announcement: `${row.label}. Now ${positionPhrase(toIndex, row.count)} of ${row.container}.` };
}
