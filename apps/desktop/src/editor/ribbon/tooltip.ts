// Where a ribbon tooltip goes: 6 px below its anchor, clamped 8 px inside the window; when it does
// not fit below it goes above, then to the right, then to the left, and otherwise stays hidden.
export const TOOLTIP_DELAY_MS = 350;
const GAP = 6;
const MARGIN = 8;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function placeTooltip(
  anchor: Box,
  size: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number; side: 'below' | 'above' | 'right' | 'left' } | undefined {
  const clampX = (x: number) => Math.min(Math.max(MARGIN, x), view.width - MARGIN - size.width);
  const clampY = (y: number) => Math.min(Math.max(MARGIN, y), view.height - MARGIN - size.height);
  if (size.width > view.width - 2 * MARGIN || size.height > view.height - 2 * MARGIN) return undefined;
  const below = anchor.top + anchor.height + GAP;
  if (below + size.height <= view.height - MARGIN) return { left: clampX(anchor.left), top: below, side: 'below' };
  const above = anchor.top - GAP - size.height;
  if (above >= MARGIN) return { left: clampX(anchor.left), top: above, side: 'above' };
  const right = anchor.left + anchor.width + GAP;
  if (right + size.width <= view.width - MARGIN) return { left: right, top: clampY(anchor.top), side: 'right' };
  const left = anchor.left - GAP - size.width;
  if (left >= MARGIN) return { left, top: clampY(anchor.top), side: 'left' };
  return undefined;
}

/** The tooltip's lines: the label with its shortcut, the hint and the reason, each when present. */
export function tooltipLines(item: {
  label: string;
  keysLabel?: string | undefined;
  hint?: string | undefined;
  reason?: string | undefined;
}): string[] {
  return [item.keysLabel ? `${item.label} (${item.keysLabel})` : item.label, item.hint, item.reason].filter(
    (l): l is string => typeof l === 'string' && l !== '',
  );
}
