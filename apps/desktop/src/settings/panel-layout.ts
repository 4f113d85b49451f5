// The side panels' persisted sizes and collapsed flags.
export const PANEL_LAYOUT_KEY = 'dunmarrow.panel-layout';
export const RIBBON_KEY = 'dunmarrow.ribbon-collapsed';
export const LAYOUT_NOT_REMEMBERED =
  'Panel layout applies for this session; it could not be remembered on this device.';

export interface PanelLayout {
  slidesWidth: number;
  inspectorWidth: number;
  inspectorHeight: number;
  slidesCollapsed: boolean;
  inspectorCollapsed: boolean;
}

export type PanelSize = 'slidesWidth' | 'inspectorWidth' | 'inspectorHeight';

export const SIZE_LIMITS: Record<PanelSize, { min: number; max: number; fallback: number }> = {
  slidesWidth: { min: 180, max: 360, fallback: 240 },
  inspectorWidth: { min: 280, max: 1600, fallback: 300 },
  inspectorHeight: { min: 180, max: 500, fallback: 320 },
};

export const DEFAULT_LAYOUT: Readonly<PanelLayout> = {
  slidesWidth: 240,
  inspectorWidth: 300,
  inspectorHeight: 320,
  slidesCollapsed: false,
  inspectorCollapsed: false,
};

export function clampSize(
  size: PanelSize,
  value: unknown,
  min = SIZE_LIMITS[size].min,
  max = SIZE_LIMITS[size].max,
): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return SIZE_LIMITS[size].fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

export function inspectorWidthLimits(windowWidth: number | undefined): { min: number; max: number } {
  if (windowWidth === undefined || !Number.isFinite(windowWidth)) return { min: 280, max: 280 };
  return { min: 280, max: Math.max(280, Math.floor(0.5 * windowWidth)) };
}

/** The inspector width in use for a window: the stored width within the window's limits. */
export function inspectorWidthInUse(stored: number, windowWidth: number | undefined): number {
  const { min, max } = inspectorWidthLimits(windowWidth);
  return Math.min(max, Math.max(min, stored));
}

const KEYS = 'inspectorCollapsed,inspectorHeight,inspectorWidth,slidesCollapsed,slidesWidth,version';

/** Parses a stored layout; anything malformed, foreign or oversized gives undefined. */
export function parsePanelLayout(text: string | null | undefined): PanelLayout | undefined {
  if (typeof text !== 'string' || text.length > 2048) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const record = value as Record<string, unknown>;
  if (Object.keys(record).sort().join(',') !== KEYS) return undefined;
  if (record.version !== 1) return undefined;
  if (typeof record.slidesCollapsed !== 'boolean' || typeof record.inspectorCollapsed !== 'boolean') return undefined;
  for (const size of ['slidesWidth', 'inspectorWidth', 'inspectorHeight'] as const) {
    if (typeof record[size] !== 'number' || !Number.isFinite(record[size])) return undefined;
  }
  return {
    slidesWidth: clampSize('slidesWidth', record.slidesWidth),
    inspectorWidth: clampSize('inspectorWidth', record.inspectorWidth),
    inspectorHeight: clampSize('inspectorHeight', record.inspectorHeight),
    slidesCollapsed: record.slidesCollapsed,
    inspectorCollapsed: record.inspectorCollapsed,
  };
}

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function readPanelLayout(): PanelLayout | undefined {
  try {
    return parsePanelLayout(storage()?.getItem(PANEL_LAYOUT_KEY));
  } catch {
    return undefined;
  }
}

export function writePanelLayout(layout: PanelLayout): boolean {
  try {
    const store = storage();
    if (!store) return false;
    store.setItem(PANEL_LAYOUT_KEY, JSON.stringify({ version: 1, ...layout }));
    return true;
  } catch {
    return false;
  }
}

/** Widths of panels that still follow the window. */
export function responsiveDefaults(windowWidth: number): { slidesWidth: number; inspectorWidth: number } {
  return {
    slidesWidth: windowWidth <= 860 ? 180 : windowWidth <= 1300 ? 220 : 240,
    inspectorWidth: windowWidth <= 1300 ? 280 : 300,
  };
}

export function readRibbonCollapsed(): boolean {
  try {
    return storage()?.getItem(RIBBON_KEY) === 'collapsed';
  } catch {
    return false;
  }
}

export function writeRibbonCollapsed(collapsed: boolean): boolean {
  try {
    const store = storage();
    if (!store) return false;
    store.setItem(RIBBON_KEY, collapsed ? 'collapsed' : 'expanded');
    return true;
  } catch {
    return false;
  }
}
