// Colour elements of DrawingML through the colour map and the slide's theme.
import { applyColorModifiers, type ColorValue, type ThemeColorSlot } from '@dunmarrow/zoz';
import { attr, elementChildren, localOf } from './parts.js';

export type SchemeSlot =
  | 'dk1'
  | 'lt1'
  | 'dk2'
  | 'lt2'
  | 'accent1'
  | 'accent2'
  | 'accent3'
  | 'accent4'
  | 'accent5'
  | 'accent6'
  | 'hlink'
  | 'folHlink';

export const SCHEME_SLOTS: readonly SchemeSlot[] = [
  'dk1',
  'lt1',
  'dk2',
  'lt2',
  'accent1',
  'accent2',
  'accent3',
  'accent4',
  'accent5',
  'accent6',
  'hlink',
  'folHlink',
];

export const THEME_SLOT: Record<SchemeSlot, ThemeColorSlot> = {
  dk1: 'dark1',
  lt1: 'light1',
  dk2: 'dark2',
  lt2: 'light2',
  accent1: 'accent1',
  accent2: 'accent2',
  accent3: 'accent3',
  accent4: 'accent4',
  accent5: 'accent5',
  accent6: 'accent6',
  hlink: 'hyperlink',
  folHlink: 'followedHyperlink',
};

const PRESET: Record<string, string> = {
  black: '#000000',
  white: '#FFFFFF',
  red: '#FF0000',
  green: '#008000',
  blue: '#0000FF',
  yellow: '#FFFF00',
  gray: '#808080',
  grey: '#808080',
  orange: '#FFA500',
  purple: '#800080',
  cyan: '#00FFFF',
  magenta: '#FF00FF',
  lime: '#00FF00',
  navy: '#000080',
  maroon: '#800000',
  silver: '#C0C0C0',
};

export interface ColorContext {
  scheme: Partial<Record<SchemeSlot, string>>;
  /** bg1, tx1, ... to the scheme slot, after the master's map and the slide's override. */
  map: Record<string, string>;
  /** With a document theme, scheme colours may stay theme references. */
  linked: boolean;
}

export const DEFAULT_MAP: Record<string, string> = { bg1: 'lt1', tx1: 'dk1', bg2: 'lt2', tx2: 'dk2' };

const COLOR_ELEMENTS = new Set(['srgbClr', 'sysClr', 'schemeClr', 'prstClr', 'scrgbClr', 'hslClr']);

export function colorElementOf(parent: Element | undefined): Element | undefined {
  return elementChildren(parent).find((c) => COLOR_ELEMENTS.has(localOf(c)));
}

function hex6(v: string | undefined): string | undefined {
  return v && /^[0-9A-Fa-f]{6}$/.test(v) ? `#${v.toUpperCase()}` : undefined;
}

function round3(n: number): number {
  return Math.round(n * 1000) / 1000;
}

export interface ColorRead {
  color?: ColorValue;
  /** Modifiers that were not applied, by element name. */
  unapplied: string[];
  unresolved: boolean;
}

/** Reads the colour element inside `parent` (e.g. a solidFill). */
export function readColor(parent: Element | undefined, ctx: ColorContext): ColorRead {
  const el = colorElementOf(parent);
  if (!el) return { unapplied: [], unresolved: true };
  const name = localOf(el);
  let base: string | undefined;
  let slot: SchemeSlot | undefined;
  if (name === 'srgbClr') base = hex6(attr(el, 'val'));
  else if (name === 'sysClr') {
    base = hex6(attr(el, 'lastClr'));
    if (!base)
      base = attr(el, 'val') === 'window' ? '#FFFFFF' : attr(el, 'val') === 'windowText' ? '#000000' : undefined;
  } else if (name === 'prstClr') base = PRESET[attr(el, 'val') ?? ''];
  else if (name === 'schemeClr') {
    const val = attr(el, 'val') ?? '';
    const mapped = ctx.map[val] ?? val;
    if ((SCHEME_SLOTS as readonly string[]).includes(mapped)) {
      slot = mapped as SchemeSlot;
      base = ctx.scheme[slot];
    }
  }
  if (!base) return { unapplied: [], unresolved: true };
  const mods = elementChildren(el);
  let lumMod: number | undefined;
  let lumOff: number | undefined;
  let alpha: number | undefined;
  const unapplied: string[] = [];
  const seen = new Set<string>();
  let linkable = slot !== undefined && ctx.linked;
  for (const m of mods) {
    const mn = localOf(m);
    const val = Number(attr(m, 'val'));
    if ((mn === 'lumMod' || mn === 'lumOff' || mn === 'alpha') && Number.isFinite(val)) {
      if (seen.has(mn)) linkable = false;
      if (mn === 'lumMod' && seen.has('lumOff')) linkable = false;
      seen.add(mn);
      if (mn === 'lumMod') lumMod = val / 100000;
      else if (mn === 'lumOff') lumOff = val / 100000;
      else alpha = val / 100000;
    } else if (mn !== 'extLst') {
      unapplied.push(mn);
      linkable = false;
    }
  }
  if (lumMod !== undefined && lumMod > 10) linkable = false;
  if (lumOff !== undefined && Math.abs(lumOff) > 1) linkable = false;
  if (linkable && slot) {
    const ref: Record<string, unknown> = { themeColor: THEME_SLOT[slot] };
    if (lumMod !== undefined) ref.lumMod = round3(lumMod);
    if (lumOff !== undefined) ref.lumOff = round3(lumOff);
    if (alpha !== undefined && alpha < 1) ref.alpha = round3(Math.max(0, alpha));
    return { color: ref as unknown as ColorValue, unapplied, unresolved: false };
  }
  const mods2: { lumMod?: number; lumOff?: number; alpha?: number } = {};
  if (lumMod !== undefined) mods2.lumMod = lumMod;
  if (lumOff !== undefined) mods2.lumOff = lumOff;
  if (alpha !== undefined && alpha < 1) mods2.alpha = Math.max(0, alpha);
  const color = applyColorModifiers(base, mods2) ?? base;
  return { color, unapplied, unresolved: false };
}
