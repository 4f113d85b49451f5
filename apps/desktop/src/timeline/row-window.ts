// Which timeline rows are drawn: those in a band around the scrolled view, plus the rows that must
// stay (focused, selected, dragged, menu open). The rest are stood in for by spacers in normal flow,
// so text scaling and reflow size the rows as usual.
import type { Row } from './model';

/** A row's height before any row has been measured: its 26 px minimum and its bottom border. */
export const ROW_PX = 27;
/** Rows drawn beyond each edge of the view, so that short scrolls and Tab never meet a spacer. */
export const OVERSCAN_ROWS = 10;
/** The scroller's height when it has not been measured (its largest height). */
export const VIEW_PX = 200;

export interface WindowInput {
  count: number;
  rowPx: number;
  /** The view's top, in pixels from the top of the list (negative while the list starts below it). */
  viewTop: number;
  viewPx: number;
  /** Row indices drawn wherever they are. */
  pinned: readonly number[];
}

export type WindowItem = { gap: true; key: string; rows: number } | { gap: false; index: number };

/** Row indices [from, to) of the band around the view. */
export function band(input: Omit<WindowInput, 'pinned'>): [number, number] {
  const rowPx = input.rowPx > 0 ? input.rowPx : ROW_PX;
  const viewPx = input.viewPx > 0 ? input.viewPx : VIEW_PX;
  const from = Math.floor(input.viewTop / rowPx) - OVERSCAN_ROWS;
  const to = Math.ceil((input.viewTop + viewPx) / rowPx) + OVERSCAN_ROWS;
  const clamp = (n: number) => Math.min(input.count, Math.max(0, n));
  return [clamp(from), clamp(to)];
}

/** The drawn rows in order, with a spacer (counted in rows) for each run left out. */
export function windowItems(input: WindowInput): WindowItem[] {
  const [from, to] = band(input);
  const drawn = new Set<number>();
  for (let i = from; i < to; i += 1) drawn.add(i);
  for (const i of input.pinned) if (Number.isInteger(i) && i >= 0 && i < input.count) drawn.add(i);
  const indices = [...drawn].sort((a, b) => a - b);
  const items: WindowItem[] = [];
  let next = 0;
  for (const index of indices) {
    if (index > next) items.push({ gap: true, key: `\u0000gap${items.length}`, rows: index - next });
    items.push({ gap: false, index });
    next = index + 1;
  }
  if (input.count > next) items.push({ gap: true, key: `\u0000gap${items.length}`, rows: input.count - next });
  return items;
}

function sameBar(a: Row['bar'], b: Row['bar']): boolean {
  return (Object.keys(a) as Array<keyof Row['bar']>).every((k) => a[k] === b[k]);
}

function sameAnimations(a: Row['animations'], b: Row['animations']): boolean {
  return (
    a.length === b.length &&
    a.every((p, i) => p.kind === b[i]!.kind && p.effect === b[i]!.effect && p.share === b[i]!.share)
  );
}

const timingText = (row: Row) => JSON.stringify(row.object.timing ?? null);

/**
 * Rows equal in everything shown (and in the object's timing, which the fields read) keep the
 * previous row object, so a drawn row is not redrawn after a change that left it alone.
 */
export function reuseRows(previous: ReadonlyMap<string, { row: Row; timing: string }>, next: Row[]) {
  const kept = new Map<string, { row: Row; timing: string }>();
  const rows = next.map((row) => {
    const timing = timingText(row);
    const old = previous.get(row.id);
    const same =
      old !== undefined &&
      old.timing === timing &&
      old.row.object === row.object &&
      old.row.label === row.label &&
      old.row.type === row.type &&
      old.row.badge === row.badge &&
      old.row.depth === row.depth &&
      old.row.parentId === row.parentId &&
      old.row.siblingIndex === row.siblingIndex &&
      old.row.siblingCount === row.siblingCount &&
      old.row.animationTitle === row.animationTitle &&
      sameBar(old.row.bar, row.bar) &&
      sameAnimations(old.row.animations, row.animations);
    const chosen = same ? old!.row : row;
    kept.set(row.id, { row: chosen, timing });
    return chosen;
  });
  return { rows, kept };
}
