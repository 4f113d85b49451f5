import type { ColorValue, Theme, ThemeColorRef, ThemeColorSlot } from './generated/types';

export const COLOR_PATTERN = /^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$/;

export const THEME_COLOR_SLOTS: readonly ThemeColorSlot[] = [
  'dark1',
  'light1',
  'dark2',
  'light2',
  'accent1',
  'accent2',
  'accent3',
  'accent4',
  'accent5',
  'accent6',
  'hyperlink',
  'followedHyperlink',
  'correct',
  'incorrect',
];

const REF_KEYS = ['themeColor', 'lumMod', 'lumOff', 'alpha'] as const;
const MODIFIER_BOUNDS = [
  ['lumMod', 0, 10],
  ['lumOff', -1, 1],
  ['alpha', 0, 1],
] as const;

export type ParsedColorValue = { ok: true; value: ColorValue } | { ok: false; problem: string };

/** Checks a candidate colour from an editing surface or a tool. */
export function parseColorValue(value: unknown): ParsedColorValue {
  if (typeof value === 'string') {
    const trimmed = value.trim();
    if (COLOR_PATTERN.test(trimmed)) return { ok: true, value: trimmed };
    return { ok: false, problem: `"${value}" is not #RRGGBB or #RRGGBBAA` };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return expectedShape();
  const record = value as Record<string, unknown>;
  if (typeof record.themeColor !== 'string') return expectedShape();
  for (const key of Object.keys(record)) {
    if (!(REF_KEYS as readonly string[]).includes(key)) {
      return { ok: false, problem: `unknown theme colour key "${key}" (allowed: ${REF_KEYS.join(', ')})` };
    }
  }
  const slot = record.themeColor;
  if (!(THEME_COLOR_SLOTS as readonly string[]).includes(slot)) {
    return { ok: false, problem: `unknown theme colour slot "${slot}" (allowed: ${THEME_COLOR_SLOTS.join(', ')})` };
  }
  const result: ThemeColorRef = { themeColor: slot as ThemeColorSlot };
  for (const [name, min, max] of MODIFIER_BOUNDS) {
    if (!(name in record)) continue;
    const v = record[name];
    if (typeof v !== 'number' || !Number.isFinite(v) || v < min || v > max) {
      return { ok: false, problem: `${name} must be a number from ${min} to ${max}` };
    }
    result[name] = v;
  }
  return { ok: true, value: result };
}

function expectedShape(): ParsedColorValue {
  return { ok: false, problem: 'expected "#RRGGBB", "#RRGGBBAA" or { "themeColor": "accent1" }' };
}

/** Turns a colour value into a literal colour against the theme, or undefined. */
export function resolveColorValue(
  value: ColorValue | undefined | null,
  theme: Theme | undefined | null,
): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return COLOR_PATTERN.test(value) ? value : undefined;
  if (typeof value !== 'object') return undefined;
  const colors = theme?.colors as Record<string, unknown> | undefined;
  if (!colors) return undefined;
  const slotColor = Object.prototype.hasOwnProperty.call(colors, value.themeColor)
    ? colors[value.themeColor]
    : undefined;
  if (typeof slotColor !== 'string') return undefined;
  return applyColorModifiers(slotColor, value);
}

/** Applies lumMod, lumOff and alpha of a reference to a slot colour. */
export function applyColorModifiers(
  slotColor: string,
  mods: Pick<ThemeColorRef, 'lumMod' | 'lumOff' | 'alpha'>,
): string | undefined {
  if (!COLOR_PATTERN.test(slotColor)) return undefined;
  const { lumMod, lumOff, alpha } = mods;
  if (lumMod === undefined && lumOff === undefined && alpha === undefined) return slotColor;
  let r = parseInt(slotColor.slice(1, 3), 16);
  let g = parseInt(slotColor.slice(3, 5), 16);
  let b = parseInt(slotColor.slice(5, 7), 16);
  if (lumMod !== undefined || lumOff !== undefined) {
    const [h, s, l0] = rgbToHsl(r, g, b);
    let l = l0;
    if (lumMod !== undefined) l = clamp(l * lumMod, 0, 1);
    if (lumOff !== undefined) l = clamp(l + lumOff, 0, 1);
    [r, g, b] = hslToRgb(h, s, l);
  }
  let out = '#' + [r, g, b].map(hex2).join('');
  if (alpha === undefined) {
    if (slotColor.length === 9) out += slotColor.slice(7, 9).toUpperCase();
  } else if (alpha < 1) {
    out += hex2(Math.round(alpha * 255));
  }
  return out;
}

/** Equality of colour values: strings ignoring case, references by slot and modifiers. */
export function colorValuesEqual(a: ColorValue | undefined | null, b: ColorValue | undefined | null): boolean {
  const absentA = a === undefined || a === null;
  const absentB = b === undefined || b === null;
  if (absentA || absentB) return absentA && absentB;
  if (typeof a === 'string' || typeof b === 'string') {
    return typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();
  }
  return a.themeColor === b.themeColor && a.lumMod === b.lumMod && a.lumOff === b.lumOff && a.alpha === b.alpha;
}

export interface ShadePreset {
  id: 'lighter80' | 'lighter60' | 'lighter40' | 'darker25' | 'darker50';
  label: string;
  lumMod: number;
  lumOff?: number;
}

export const SHADE_PRESETS: readonly ShadePreset[] = [
  { id: 'lighter80', label: 'Lighter 80%', lumMod: 0.2, lumOff: 0.8 },
  { id: 'lighter60', label: 'Lighter 60%', lumMod: 0.4, lumOff: 0.6 },
  { id: 'lighter40', label: 'Lighter 40%', lumMod: 0.6, lumOff: 0.4 },
  { id: 'darker25', label: 'Darker 25%', lumMod: 0.75 },
  { id: 'darker50', label: 'Darker 50%', lumMod: 0.5 },
];

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

function hex2(n: number): string {
  return clamp(Math.round(n), 0, 255).toString(16).toUpperCase().padStart(2, '0');
}

function rgbToHsl(r8: number, g8: number, b8: number): [number, number, number] {
  const r = r8 / 255;
  const g = g8 / 255;
  const b = b8 / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l <= 0.5 ? d / (max + min) : d / (2 - max - min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h / 6, s, l];
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  if (s === 0) {
    const v = l * 255;
    return [v, v, v];
  }
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  return [hueToRgb(p, q, h + 1 / 3) * 255, hueToRgb(p, q, h) * 255, hueToRgb(p, q, h - 1 / 3) * 255];
}

function hueToRgb(p: number, q: number, t0: number): number {
  let t = t0;
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1 / 6) return p + (q - p) * 6 * t;
  if (t < 1 / 2) return q;
  if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
  return p;
}
