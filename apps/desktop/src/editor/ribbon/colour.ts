// Colour text typed by the author and the colour memory kept in browser storage: the recent
// colours and the custom palette.
import { THEME_COLOR_SLOTS } from '@dunmarrow/zoz';

export const COLOUR_ERROR = 'Enter a colour like #1A2B3C.';
export const RECENT_KEY = 'dunmarrow.recent-colours';
export const PALETTE_KEY = 'dunmarrow.custom-palette';
export const RECENT_LIMIT = 8;
export const PALETTE_LIMIT = 16;

const STORED = /^#(?:[0-9a-f]{6}|[0-9a-f]{8})$/i;

export type ColourParse = { ok: true; colour: string } | { ok: false; error: string };

export function parseColour(text: string): ColourParse {
  let body = text.trim();
  if (body.startsWith('#')) body = body.slice(1);
  if (/^[0-9a-f]{3}$/i.test(body)) body = [...body].map((c) => c + c).join('');
  if (!/^(?:[0-9a-f]{6}|[0-9a-f]{8})$/i.test(body)) return { ok: false, error: COLOUR_ERROR };
  return { ok: true, colour: `#${body.toUpperCase()}` };
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

function defaultStorage(): Store | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The stored list with bad entries dropped; anything unreadable is an empty list. */
export function readColours(key: string, storage: Store | undefined = defaultStorage()): string[] {
  let raw: string | null | undefined;
  try {
    raw = storage?.getItem(key);
  } catch {
    return [];
  }
  if (typeof raw !== 'string') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const seen = new Set<string>();
  for (const entry of parsed) {
    if (typeof entry !== 'string' || !STORED.test(entry)) continue;
    seen.add(entry.toUpperCase());
  }
  return [...seen];
}

function write(key: string, colours: readonly string[], storage: Store | undefined) {
  try {
    storage?.setItem(key, JSON.stringify(colours));
  } catch {
    // Storage that is full or refused only loses the memory, never the colour itself.
  }
}

export class ColourMemory {
  recent: string[];
  palette: string[];

  constructor(private readonly storage: Store | undefined = defaultStorage()) {
    this.recent = [];
    this.palette = [];
    this.reload();
  }

  reload() {
    this.recent = readColours(RECENT_KEY, this.storage).slice(0, RECENT_LIMIT);
    this.palette = readColours(PALETTE_KEY, this.storage).slice(-PALETTE_LIMIT);
  }

  record(colour: string) {
    const c = colour.toUpperCase();
    if (!STORED.test(c)) return;
    this.recent = [c, ...this.recent.filter((r) => r !== c)].slice(0, RECENT_LIMIT);
    write(RECENT_KEY, this.recent, this.storage);
  }

  save(colour: string) {
    const c = colour.toUpperCase();
    if (!STORED.test(c) || this.palette.includes(c)) return;
    this.palette = [...this.palette, c].slice(-PALETTE_LIMIT);
    write(PALETTE_KEY, this.palette, this.storage);
  }

  remove(colour: string) {
    const c = colour.toUpperCase();
    this.palette = this.palette.filter((p) => p !== c);
    write(PALETTE_KEY, this.palette, this.storage);
  }
}

export const THEME_TINTS = [
  { label: 'Lighter 80%', lumMod: 0.2, lumOff: 0.8 },
  { label: 'Lighter 60%', lumMod: 0.4, lumOff: 0.6 },
  { label: 'Lighter 40%', lumMod: 0.6, lumOff: 0.4 },
  { label: 'Darker 25%', lumMod: 0.75 },
  { label: 'Darker 50%', lumMod: 0.5 },
] as const;

const SLOT_NAMES: Record<string, string> = {
  dark1: 'Text',
  light1: 'Background',
  dark2: 'Text 2',
  light2: 'Background 2',
  accent1: 'Accent 1',
  accent2: 'Accent 2',
  accent3: 'Accent 3',
  accent4: 'Accent 4',
  accent5: 'Accent 5',
  accent6: 'Accent 6',
  hyperlink: 'Link',
  followedHyperlink: 'Visited link',
  correct: 'Correct answer',
  incorrect: 'Incorrect answer',
};

/** A slot's shown name; custom slots read their key as words. */
export function slotName(key: string): string {
  const known = SLOT_NAMES[key];
  if (known) return known;
  const words = key
    .replace(/[_-]+/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .trim()
    .toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export const PLAYER_HINTS: Record<string, string> = {
  dark1: 'Player text',
  light1: 'Player header, outline and control bar',
  light2: 'Page behind the slide',
  accent1: 'Player accent: Play and the current lesson',
};

export const BASE_SLOTS = THEME_COLOR_SLOTS;

export interface ThemeColourRef {
  themeColor: string;
  lumMod?: number;
  lumOff?: number;
  alpha?: number;
}
export type ColourValue = string | ThemeColourRef;

export const isThemeRef = (v: unknown): v is ThemeColourRef =>
  v !== null && typeof v === 'object' && typeof (v as ThemeColourRef).themeColor === 'string';

/** The theme's slots as shown: base slots first, then custom ones, each with a hexadecimal colour. */
export function themeSlots(colors: unknown): { base: Array<[string, string]>; custom: Array<[string, string]> } {
  const c = colors !== null && typeof colors === 'object' ? (colors as Record<string, unknown>) : {};
  const base = BASE_SLOTS.filter((k) => typeof c[k] === 'string' && STORED.test(c[k] as string)).map(
    (k) => [k, (c[k] as string).toUpperCase()] as [string, string],
  );
  const customs = c.custom !== null && typeof c.custom === 'object' ? (c.custom as Record<string, unknown>) : {};
  const custom = Object.entries(customs)
    .filter(([, v]) => typeof v === 'string' && STORED.test(v))
    .map(([k, v]) => [k, (v as string).toUpperCase()] as [string, string]);
  return { base, custom };
}

function slotHex(colors: unknown, slot: string): string | undefined {
  const { base, custom } = themeSlots(colors);
  return [...base, ...custom].find(([k]) => k === slot)?.[1];
}

function tintLabel(ref: ThemeColourRef): string | undefined {
  if (ref.lumMod === undefined && ref.lumOff === undefined) return undefined;
  const known = THEME_TINTS.find(
    (t) => t.lumMod === ref.lumMod && ('lumOff' in t ? t.lumOff : undefined) === ref.lumOff,
  );
  if (known) return known.label;
  return (ref.lumOff ?? 0) > 0 ? 'lighter' : 'darker';
}

/** A colour in words: its slot name with tint and opacity, its hexadecimal text, or "None". */
export function describeColour(value: ColourValue | undefined | null, colors: unknown): string {
  if (typeof value === 'string') {
    const hex = value.toUpperCase();
    const slot = [...themeSlots(colors).base, ...themeSlots(colors).custom].find(([, v]) => v === hex);
    return slot ? slotName(slot[0]) : hex;
  }
  if (!isThemeRef(value)) return 'None';
  const parts = [slotName(value.themeColor)];
  const tint = tintLabel(value);
  if (tint) parts.push(tint);
  if (typeof value.alpha === 'number') parts.push(`${Math.round(value.alpha * 100)}% opacity`);
  if (slotHex(colors, value.themeColor) === undefined) parts.push('not in this theme');
  return parts.join(', ');
}

function hexToRgb(hex: string): [number, number, number] {
  const n = Number.parseInt(hex.slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** The colour a value draws, for swatches: theme references resolved with their luminance change. */
export function resolveColour(value: ColourValue | undefined | null, colors: unknown): string | undefined {
  if (typeof value === 'string') return STORED.test(value) ? value.toUpperCase() : undefined;
  if (!isThemeRef(value)) return undefined;
  const hex = slotHex(colors, value.themeColor);
  if (!hex) return undefined;
  if (value.lumMod === undefined && value.lumOff === undefined) return hex.slice(0, 7);
  const [r, g, b] = hexToRgb(hex).map((v) => v / 255) as [number, number, number];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  let h = 0;
  let s = 0;
  let l = (max + min) / 2;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
    h /= 6;
  }
  l = Math.min(1, Math.max(0, l * (value.lumMod ?? 1) + (value.lumOff ?? 0)));
  const hue = (p: number, q: number, t: number) => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const rgb = s === 0 ? [l, l, l] : [hue(p, q, h + 1 / 3), hue(p, q, h), hue(p, q, h - 1 / 3)];
  return `#${rgb
    .map((v) =>
      Math.round(v * 255)
        .toString(16)
        .padStart(2, '0'),
    )
    .join('')
    .toUpperCase()}`;
}
