// The ribbon's measuring rule over full group definitions: custom blocks, menu buttons and fixed
// rows, and the move of whole groups into "More" when the tab does not fit.
import { COMPACT_WIDTH, itemSize } from '../../shell/ribbon-fit';

import type { RibbonGroupDef, RibbonMenu } from './groups';

export interface FitItem {
  /** A command id, or the menu's name for a menu button. */
  id: string;
  menu?: RibbonMenu;
  width: number;
  large: boolean;
}

export interface FitGroup {
  def: RibbonGroupDef;
  width: number;
  /** Columns of items (or the fixed rows, each as one entry). */
  columns: FitItem[][];
}

export interface FitResult {
  compact: boolean;
  shown: FitGroup[];
  more: RibbonGroupDef[];
}

export type LabelOf = (id: string) => string;

const ROW_GAP = 2;
const COLUMN_GAP = 2;
const GROUP_PAD = 21;
const MORE_WIDTH = 82;
const HEADER_MARGINS = 18 + 40;

export function menuButtonWidth(menu: RibbonMenu): number {
  return menu.split ? 30 + 5.6 * menu.split.label.length + 26 : 32 + 6 * menu.name.length + 14;
}

/** The items a group shows: each command, with a menu's commands replaced once by its button. */
export function groupItems(def: RibbonGroupDef, compact: boolean, label: LabelOf, ids = def.commands): FitItem[] {
  const items: FitItem[] = [];
  const placed = new Set<string>();
  for (const id of ids) {
    const menu = def.menus?.find((m) => m.sections.some((s) => s.commands.includes(id)));
    if (menu) {
      if (placed.has(menu.name)) continue;
      placed.add(menu.name);
      items.push({ id: menu.name, menu, width: menuButtonWidth(menu), large: false });
      continue;
    }
    const size = itemSize({ id, label: label(id) }, def.name, compact);
    items.push({ id, ...size });
  }
  return items;
}

/** The width of a column is its widest item's. */
export function columnWidth(column: readonly FitItem[]): number {
  return Math.max(0, ...column.map((i) => i.width));
}

function columnsWidth(columns: readonly FitItem[][]): number {
  return columns.reduce((s, c) => s + columnWidth(c), 0) + COLUMN_GAP * Math.max(0, columns.length - 1);
}

export function measureGroup(def: RibbonGroupDef, compact: boolean, label: LabelOf, extra = 0): FitGroup {
  if (def.custom !== undefined) {
    // A custom block is its fixed width; with rows its own controls fill them. Without rows it
    // shows its items in columns of three, each column as wide as its widest item, and grows
    // past the fixed width when those columns need more, so none of them is cut off.
    if (def.rows) {
      const columns = def.rows.map((row) => groupItems(def, compact, label, row));
      return { def, width: (def.width ?? 0) + GROUP_PAD + extra, columns };
    }
    const all = groupItems(def, compact, label);
    const columns = Array.from({ length: Math.ceil(all.length / 3) }, (_, i) => all.slice(i * 3, i * 3 + 3));
    return { def, width: Math.max(def.width ?? 0, columnsWidth(columns)) + GROUP_PAD + extra, columns };
  }
  let inner: number;
  let columns: FitItem[][];
  if (def.rows) {
    columns = def.rows.map((row) => groupItems(def, compact, label, row));
    inner = Math.max(
      0,
      ...columns.map((row) => row.reduce((s, i) => s + i.width, 0) + ROW_GAP * Math.max(0, row.length - 1)),
    );
  } else {
    columns = [];
    let open: FitItem[] | undefined;
    for (const item of groupItems(def, compact, label)) {
      if (item.large) {
        open = undefined;
        columns.push([item]);
        continue;
      }
      if (!open || open.length === 3) {
        open = [];
        columns.push(open);
      }
      open.push(item);
    }
    inner = columnsWidth(columns);
  }
  return { def, width: Math.max(inner, 6.2 * def.name.length) + GROUP_PAD + extra, columns };
}

const sum = (groups: readonly FitGroup[]) => groups.reduce((s, g) => s + g.width, 0);

export interface FitOptions {
  /** Extra width per group name (the Panels group with its breakpoint switcher). */
  extra?: Record<string, number>;
}

export function fitTab(
  defs: readonly RibbonGroupDef[],
  headerWidth: number,
  label: LabelOf,
  options: FitOptions = {},
): FitResult {
  const available = headerWidth - HEADER_MARGINS;
  const measure = (compact: boolean) => defs.map((d) => measureGroup(d, compact, label, options.extra?.[d.name] ?? 0));
  let compact = headerWidth <= COMPACT_WIDTH;
  let groups = measure(compact);
  if (!compact && sum(groups) > available) {
    compact = true;
    groups = measure(true);
  }
  if (sum(groups) <= available) return { compact, shown: groups, more: [] };
  const shown = [...groups];
  const more: RibbonGroupDef[] = [];
  while (shown.length > 0 && sum(shown) > available - MORE_WIDTH) more.unshift(shown.pop()!.def);
  return { compact, shown, more };
}
