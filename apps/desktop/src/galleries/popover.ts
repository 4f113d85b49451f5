// Where a gallery opens: 6 pixels below its ribbon command, kept 8 pixels inside the window, or
// 96 pixels from the top and centred when the command is not shown.
export interface PopoverPlace {
  top: number;
  left: number;
  width: number;
}

const BELOW = 6;
const MARGIN = 8;
const FALLBACK_TOP = 96;

export function popoverPlace(
  anchor: Element | null,
  maxWidth: number,
  view = { width: window.innerWidth, height: window.innerHeight },
): PopoverPlace {
  const width = Math.min(maxWidth, Math.max(0, view.width - MARGIN * 2));
  const box = anchor?.getBoundingClientRect();
  if (!box || (box.width === 0 && box.height === 0))
    return { top: FALLBACK_TOP, left: Math.max(MARGIN, (view.width - width) / 2), width };
  const left = Math.min(Math.max(MARGIN, box.left), view.width - MARGIN - width);
  return { top: box.bottom + BELOW, left: Math.max(MARGIN, left), width };
}

/** The ribbon's button for a command, when the ribbon shows it. */
export const ribbonCommand = (id: string) =>
  document.querySelector<HTMLElement>(`[data-ribbon-command="${id}"], [data-tab-panel] [data-command="${id}"]`);
