import type { ShapeStyle, Theme, ThemeColorSlot } from './generated/types';
import { THEME_COLOR_SLOTS } from './colors';

export interface ThemePreset {
  id: string;
  label: string;
  description: string;
  theme: Theme;
}

type PresetRow = [
  id: string,
  label: string,
  description: string,
  major: string,
  minor: string,
  background: string,
  colors: string,
  shape: ShapeStyle,
  button: ShapeStyle,
  text: { color: string; bold?: boolean },
];

const solid = (color: string) => ({ type: 'solid' as const, color });
const rounded = (corner: number, fill: string, stroke?: [string, number]): ShapeStyle => ({
  kind: 'roundedRectangle',
  cornerRadiusPx: corner,
  fill: solid(fill),
  ...(stroke ? { stroke: { color: stroke[0], widthPx: stroke[1] } } : {}),
});
const square = (fill: string, stroke: [string, number]): ShapeStyle => ({
  kind: 'rectangle',
  fill: solid(fill),
  stroke: { color: stroke[0], widthPx: stroke[1] },
});

const ROWS: PresetRow[] = [
  [
    'default',
    'Default Studio',
    'Clean slate palette with high-legibility system sans typography.',
    'system-ui',
    'system-ui',
    '#F8FAFC',
    '#0F172A #FFFFFF #334155 #F8FAFC #2563EB #0891B2 #4F46E5 #0D9488 #7C3AED #EA580C #1D4ED8 #6D28D9 #15803D #B91C1C',
    rounded(8, '#EFF6FF', ['#93C5FD', 1]),
    rounded(6, '#2563EB'),
    { color: '#0F172A' },
  ],
  [
    'ocean',
    'Ocean Breeze',
    'Deep navy headings, crisp sky background, and teal accents.',
    'Trebuchet MS',
    'system-ui',
    '#F0F9FF',
    '#0C4A6E #F0F9FF #075985 #E0F2FE #0284C7 #0D9488 #0369A1 #0891B2 #2563EB #059669 #0369A1 #1D4ED8 #15803D #B91C1C',
    rounded(10, '#E0F2FE', ['#38BDF8', 1]),
    rounded(8, '#0284C7'),
    { color: '#0C4A6E' },
  ],
  [
    'forest',
    'Editorial Forest',
    'Classic Georgia serif headings over warm sage surfaces.',
    'Georgia',
    'system-ui',
    '#F7FEE7',
    '#14532D #F7FEE7 #166534 #ECFCCB #15803D #0F766E #4D7C0F #B45309 #047857 #65A30D #166534 #3F6212 #15803D #B91C1C',
    rounded(6, '#DCFCE7', ['#4ADE80', 1]),
    rounded(6, '#15803D'),
    { color: '#14532D' },
  ],
  [
    'warm-editorial',
    'Warm Amber',
    'Warm stone background with rich terracotta and amber accents.',
    'Georgia',
    'Verdana',
    '#FFFBEB',
    '#431407 #FFFBEB #7C2D12 #FEF3C7 #D97706 #EA580C #B45309 #9A3412 #CA8A04 #0D9488 #B45309 #7C2D12 #15803D #B91C1C',
    rounded(8, '#FEF3C7', ['#F59E0B', 1]),
    rounded(6, '#D97706'),
    { color: '#431407' },
  ],
  [
    'high-contrast',
    'High Contrast Light',
    'Stark black-on-white contrast with bold outlines for maximum readability.',
    'Verdana',
    'Verdana',
    '#FFFFFF',
    '#000000 #FFFFFF #111827 #F3F4F6 #1D4ED8 #047857 #B91C1C #6D28D9 #B45309 #0E7490 #1D4ED8 #5B21B6 #166534 #991B1B',
    square('#F3F4F6', ['#000000', 2]),
    square('#1D4ED8', ['#000000', 2]),
    { color: '#000000', bold: true },
  ],
];

function toPreset(row: PresetRow): ThemePreset {
  const [id, label, description, major, minor, background, colorText, shape, button, text] = row;
  const values = colorText.split(' ');
  const colors = Object.fromEntries(THEME_COLOR_SLOTS.map((slot, i) => [slot, values[i]!])) as Record<
    ThemeColorSlot,
    string
  >;
  return {
    id,
    label,
    description,
    theme: {
      name: label,
      colors,
      fonts: { major, minor },
      background: { fill: solid(background) },
      objectStyles: { shape, button, text },
    },
  };
}

/** The five built-in themes, in the order the theme picker offers them. */
export const THEME_PRESETS: readonly ThemePreset[] = ROWS.map(toPreset);

/** A fresh copy of a preset's theme, or undefined for an unknown id. */
export function themePresetById(id: string): ThemePreset | undefined {
  const preset = THEME_PRESETS.find((p) => p.id === id);
  return preset ? structuredClone(preset) : undefined;
}

export interface ColorPreset {
  id: 'orchard' | 'harbor' | 'graphite';
  label: string;
  colors: Partial<Record<ThemeColorSlot, string>>;
}

/** The small colour presets of the slide configuration builder. */
export const COLOR_PRESETS: readonly ColorPreset[] = [
  {
    id: 'orchard',
    label: 'Orchard',
    colors: { light1: '#FFFFFF', dark1: '#172A22', accent1: '#276347', accent2: '#A24A22' },
  },
  {
    id: 'harbor',
    label: 'Harbor',
    colors: { light1: '#F5F8FF', dark1: '#172A45', accent1: '#245CAD', accent2: '#854B12' },
  },
  {
    id: 'graphite',
    label: 'Graphite',
    colors: { light1: '#FFFFFF', dark1: '#262626', accent1: '#525252', accent2: '#704292' },
  },
];

export const UNKNOWN_COLOR_PRESET = {
  message: 'Unknown theme preset.',
  hint: 'Try: choose orchard, harbor or graphite.',
};

/**
 * Applies a small colour preset to a theme: the preset's label replaces the name and its
 * colours merge over the theme's colours. Unknown names are refused.
 */
export function applyColorPreset(
  theme: Theme | undefined,
  presetId: string,
): { ok: true; theme: Theme } | { ok: false; error: string; hint: string } {
  const preset = COLOR_PRESETS.find((p) => p.id === presetId);
  if (!preset) return { ok: false, error: UNKNOWN_COLOR_PRESET.message, hint: UNKNOWN_COLOR_PRESET.hint };
  const base = structuredClone(theme ?? {});
  return { ok: true, theme: { ...base, name: preset.label, colors: { ...(base.colors ?? {}), ...preset.colors } } };
}
