// Fitting the ribbon's groups into the window by the fixed measuring rule: what does not fit moves
// into the "More" menu, so the ribbon never scrolls.

export const COMPACT_WIDTH = 1024;

const LARGE = new Set([
  'paste',
  'course-variables',
  'add-slide-text',
  'insert-image',
  'insert-shape',
  'insert-text',
  'insert-button',
  'insert-trigger',
  'insert-question',
  'results-slide',
  'slide-size',
  'theme-preset',
  'theme-colors',
  'theme-fonts',
  'entrance-animation',
  'exit-animation',
  'emphasis-animation',
  'motion-path',
  'animation-painter',
  'slide-view',
  'story-view',
  'accessibility',
  'zoom-fit',
  'zoom-100',
  'guide',
  'about',
  'third-party-notices',
  'toggle-preview',
  'publish',
  'new-course',
  'import',
  'save',
]);

export const ICON_ONLY = new Set([
  'text-bold',
  'text-italic',
  'text-underline',
  'text-strikethrough',
  'text-colour',
  'text-effects',
  'paragraph-bullets',
  'paragraph-numbering',
  'paragraph-align',
  'paragraph-spacing',
]);

const FIELD_WIDTHS: Record<string, number> = {
  'font-family': 112,
  'font-size': 50,
  'object-x': 66,
  'object-y': 66,
  'object-width': 66,
  'object-height': 66,
};

export interface RibbonItem {
  id: string;
  label: string;
}

export interface RibbonGroup {
  name: string;
  items: RibbonItem[];
}

export interface ItemSize {
  width: number;
  large: boolean;
}

/** The width an item takes; large items stand in a column of their own. */
export function itemSize(item: RibbonItem, group: string, compact: boolean): ItemSize {
  const field = FIELD_WIDTHS[item.id];
  if (field !== undefined) return { width: field + 2, large: false };
  if (ICON_ONLY.has(item.id)) return { width: 28, large: false };
  const large = !compact && LARGE.has(item.id) && !(item.id === 'insert-question' && group === 'Interaction');
  if (large) return { width: Math.min(108, Math.max(60, 6.2 * item.label.length + 18)), large: true };
  return { width: 30 + 5.6 * item.label.length, large: false };
}

export interface GroupLayout {
  width: number;
  /** Columns of items, each with the column's width. */
  columns: Array<{ width: number; items: Array<RibbonItem & ItemSize> }>;
}

export function layoutGroup(group: RibbonGroup, compact: boolean): GroupLayout {
  const columns: GroupLayout['columns'] = [];
  let open: Array<RibbonItem & ItemSize> | undefined;
  for (const item of group.items) {
    const size = { ...item, ...itemSize(item, group.name, compact) };
    if (size.large) {
      open = undefined;
      columns.push({ width: size.width, items: [size] });
      continue;
    }
    if (!open || open.length === 3) {
      open = [];
      columns.push({ width: 0, items: open });
    }
    open.push(size);
  }
  for (const c of columns) c.width = Math.max(...c.items.map((i) => i.width));
  const inner = columns.reduce((sum, c) => sum + c.width, 0) + 2 * Math.max(0, columns.length - 1);
  return { width: Math.max(inner, 6.2 * group.name.length) + 21, columns };
}

export interface RibbonFit {
  compact: boolean;
  shown: Array<RibbonGroup & GroupLayout>;
  more: RibbonGroup[];
}

const total = (groups: readonly GroupLayout[]) => groups.reduce((sum, g) => sum + g.width, 0);

export function fitRibbon(groups: readonly RibbonGroup[], headerWidth: number): RibbonFit {
  const available = headerWidth - 18 - 40;
  let compact = headerWidth <= COMPACT_WIDTH;
  let laid = groups.map((g) => ({ ...g, ...layoutGroup(g, compact) }));
  if (!compact && total(laid) > available) {
    compact = true;
    laid = groups.map((g) => ({ ...g, ...layoutGroup(g, true) }));
  }
  if (total(laid) <= available) return { compact, shown: laid, more: [] };
  const shown = [...laid];
  const more: RibbonGroup[] = [];
  while (shown.length > 0 && total(shown) > available - 82) more.unshift(strip(shown.pop()!));
  return { compact, shown, more };
}

function strip(g: RibbonGroup & GroupLayout): RibbonGroup {
  return { name: g.name, items: g.items };
}

/** The short mark an icon-only command shows; its label stays its accessible name. */
export const ICON_MARKS: Record<string, string> = {
  'text-bold': 'B',
  'text-italic': 'I',
  'text-underline': 'U',
  'text-strikethrough': 'S',
  'text-colour': 'A',
  'text-effects': 'fx',
  'paragraph-bullets': '•',
  'paragraph-numbering': '1.',
  'paragraph-align': '≡',
  'paragraph-spacing': '↕',
};
