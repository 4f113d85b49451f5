// The keyboard focus order of a slide or layer: its reading, the block moves and the missing-alt scan.
import { missingAltText, type JsonObject, type MissingAltText } from '@dunmarrow/ops';

export const FOCUS_NOTE =
  'Select one or more objects (Shift+click or tick checkboxes) and use Move up, Move down, or Alt+ArrowUp / Alt+ArrowDown to set the keyboard focus order.';
export const ALL_DESCRIBED = 'All images, vectors, and shapes have alt text or are marked decorative.';

const access = (o: JsonObject): JsonObject =>
  o.accessibility && typeof o.accessibility === 'object' && !Array.isArray(o.accessibility)
    ? (o.accessibility as JsonObject)
    : {};

export function tabOrderOf(o: JsonObject): number | undefined {
  const t = access(o).tabOrder;
  return typeof t === 'number' && Number.isFinite(t) ? t : undefined;
}

/** Objects with a tab order first by that order, then the rest; ties keep list order. */
export function focusOrder(objects: readonly JsonObject[]): JsonObject[] {
  return objects
    .map((o, i) => ({ o, i, t: tabOrderOf(o) }))
    .sort((a, b) => {
      if (a.t !== undefined && b.t !== undefined && a.t !== b.t) return a.t - b.t;
      if ((a.t === undefined) !== (b.t === undefined)) return a.t === undefined ? 1 : -1;
      return a.i - b.i;
    })
    .map((x) => x.o);
}

export const hasCustomOrder = (objects: readonly JsonObject[]) => objects.some((o) => tabOrderOf(o) !== undefined);

/** The row's type line: "{type}", " · H{level}", " · decorative", " · #{tab order}". */
export function focusRowDetail(o: JsonObject, typeWord: string): string {
  const a = access(o);
  let out = typeWord;
  if (a.role === 'heading') out += ` · H${typeof a.headingLevel === 'number' ? a.headingLevel : 1}`;
  if (a.hidden === true) out += ' · decorative';
  const t = tabOrderOf(o);
  if (t !== undefined) out += ` · #${t}`;
  return out;
}

export const canMoveUp = (order: readonly string[], marked: ReadonlySet<string>) =>
  order.some((id, k) => k > 0 && marked.has(id) && !marked.has(order[k - 1]!));
export const canMoveDown = (order: readonly string[], marked: ReadonlySet<string>) =>
  order.some((id, k) => k < order.length - 1 && marked.has(id) && !marked.has(order[k + 1]!));

/** One step for every marked entry past an unmarked neighbour; undefined when nothing moves. */
export function moveMarked(
  order: readonly string[],
  marked: ReadonlySet<string>,
  direction: 'up' | 'down',
): string[] | undefined {
  const next = [...order];
  let moved = false;
  if (direction === 'up') {
    for (let k = 1; k < next.length; k++) {
      if (marked.has(next[k]!) && !marked.has(next[k - 1]!)) {
        [next[k - 1], next[k]] = [next[k]!, next[k - 1]!];
        moved = true;
      }
    }
  } else {
    for (let k = next.length - 2; k >= 0; k--) {
      if (marked.has(next[k]!) && !marked.has(next[k + 1]!)) {
        [next[k + 1], next[k]] = [next[k]!, next[k + 1]!];
        moved = true;
      }
    }
  }
  return moved ? next : undefined;
}

/** "{type} · Slide {number} ({title})", the title only when the slide has one, and " · {layer}". */
export function missingAltPlace(entry: MissingAltText, typeWord: string, slideHasTitle: boolean): string {
  const slide = slideHasTitle ? `Slide ${entry.slideNumber} (${entry.slideTitle})` : `Slide ${entry.slideNumber}`;
  return `${typeWord} · ${slide}${entry.layerId ? ` · ${entry.layerName ?? entry.layerId}` : ''}`;
}

// One scan per course revision, however many panels and selections ask for it.
let cached: { doc: JsonObject; revision: number; found: MissingAltText[] } | undefined;
let scans = 0;

export function missingAltFor(doc: JsonObject, revision: number): MissingAltText[] {
  if (cached && cached.doc === doc && cached.revision === revision) return cached.found;
  scans += 1;
  cached = { doc, revision, found: missingAltText(doc) };
  return cached.found;
}

export const missingAltScanCount = () => scans;
