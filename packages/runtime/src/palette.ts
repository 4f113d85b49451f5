import { resolveColorValue } from './colors';
import type { CourseDocument } from './doc';

export const PALETTE_KEYS = [
  'text',
  'muted',
  'surface',
  'backdrop',
  'border',
  'track',
  'accent',
  'onAccent',
  'accentText',
  'accentUi',
  'tint',
  'primary',
  'onPrimary',
] as const;
export type PaletteKey = (typeof PALETTE_KEYS)[number];
export type Palette = Record<PaletteKey, string>;

export interface ChromeInputs {
  text: string;
  surface: string;
  accent: string;
  backdrop: string;
}

export const LIGHT_CHROME_COLORS: ChromeInputs = {
  text: '#0f172a',
  surface: '#ffffff',
  accent: '#4f46e5',
  backdrop: '#f4f5f7',
};
export const DARK_CHROME_COLORS: ChromeInputs = {
  text: '#eef0f4',
  surface: '#171b24',
  accent: '#8b8cf8',
  backdrop: '#0e1118',
};
export const AA_TEXT = 4.5;
export const AA_UI = 3;

const WHITE = '#ffffff';
const INK = '#0f172a';
const BLACK = '#000000';
const FALLBACK_TEXT = '#1f2933';

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

export function parseHexColor(text: unknown): Rgb | null {
  if (typeof text !== 'string') return null;
  const t = text.trim();
  const m = /^#([0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.exec(t);
  if (!m) return null;
  let digits = m[1]!;
  if (digits.length <= 4) digits = [...digits].map((c) => c + c).join('');
  return {
    r: parseInt(digits.slice(0, 2), 16),
    g: parseInt(digits.slice(2, 4), 16),
    b: parseInt(digits.slice(4, 6), 16),
  };
}

const linear = (c: number) => {
  const v = c / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
};

export function relativeLuminance(rgb: Rgb): number {
  return 0.2126 * linear(rgb.r) + 0.7152 * linear(rgb.g) + 0.0722 * linear(rgb.b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export function resolveAccessibleChromeThemeColors(dark1: unknown, light1: unknown): { fg: string; bg: string } | null {
  const fgParsed = parseHexColor(dark1);
  const bgParsed = parseHexColor(light1);
  if (dark1 == null && light1 == null) return null;
  const fg = fgParsed ?? parseHexColor(FALLBACK_TEXT)!;
  const bg = bgParsed ?? parseHexColor(WHITE)!;
  if (contrastRatio(fg, bg) >= AA_TEXT) return null;
  if (bgParsed) {
    const lum = relativeLuminance(bgParsed);
    if (lum > 0.18 && contrastRatio(parseHexColor(INK)!, bgParsed) >= AA_TEXT) return { fg: INK, bg: light1 as string };
    if (lum <= 0.18 && contrastRatio(parseHexColor(WHITE)!, bgParsed) >= AA_TEXT)
      return { fg: WHITE, bg: light1 as string };
  }
  return { fg: FALLBACK_TEXT, bg: WHITE };
}

const mix = (a: Rgb, b: Rgb, w: number): Rgb => ({
  r: a.r * w + b.r * (1 - w),
  g: a.g * w + b.g * (1 - w),
  b: a.b * w + b.b * (1 - w),
});

const hex = (c: Rgb) =>
  '#' +
  [c.r, c.g, c.b]
    .map((v) =>
      Math.min(255, Math.max(0, Math.round(v)))
        .toString(16)
        .padStart(2, '0'),
    )
    .join('');

function must(value: string): Rgb {
  const rgb = parseHexColor(value);
  if (!rgb) throw new Error(`palette: not a hex colour: ${value}`);
  return rgb;
}

export function derivePalette(inputs: ChromeInputs): Palette {
  let text = must(inputs.text);
  let surface = must(inputs.surface);
  const accent = must(inputs.accent);
  let backdrop = must(inputs.backdrop);
  const pair = resolveAccessibleChromeThemeColors(inputs.text, inputs.surface);
  if (pair) {
    text = must(pair.fg);
    surface = must(pair.bg);
  }
  const ok = (fg: Rgb, bg: Rgb, t = AA_TEXT) => contrastRatio(fg, bg) >= t;
  if (!ok(text, backdrop)) {
    backdrop = mix(text, surface, 0.045);
    if (!ok(text, backdrop)) backdrop = surface;
  }
  let tint = mix(accent, surface, 0.1);
  if (!ok(text, tint)) tint = surface;
  let muted = text;
  for (let i = 0, w = 0.6; w <= 1.0001; i += 1, w = 0.6 + i * 0.02) {
    const m = mix(text, surface, w);
    if (ok(m, surface) && ok(m, tint) && ok(m, backdrop)) {
      muted = m;
      break;
    }
  }
  const candidates = [WHITE, INK, BLACK].map(must);
  let onAccent = candidates.find((c) => ok(c, accent));
  if (!onAccent) {
    onAccent = candidates[0]!;
    for (const c of candidates) if (contrastRatio(c, accent) > contrastRatio(onAccent, accent)) onAccent = c;
  }
  let accentText = text;
  for (let i = 0, tt = 0; tt <= 1.0001; i += 1, tt = i * 0.05) {
    const m = mix(text, accent, tt);
    if (ok(m, surface) && ok(m, tint)) {
      accentText = m;
      break;
    }
  }
  const accentUi = ok(accent, surface, AA_UI) ? accent : accentText;
  const border = mix(text, surface, 0.12);
  return {
    text: hex(text),
    muted: hex(muted),
    surface: hex(surface),
    backdrop: hex(backdrop),
    border: hex(border),
    track: hex(border),
    accent: hex(accent),
    onAccent: hex(onAccent),
    accentText: hex(accentText),
    accentUi: hex(accentUi),
    tint: hex(tint),
    primary: hex(text),
    onPrimary: hex(surface),
  };
}

function firstHex(candidates: unknown[]): string | null {
  for (const c of candidates) if (typeof c === 'string' && parseHexColor(c)) return c;
  return null;
}

export function authoredChromeColors(doc: CourseDocument): Record<keyof ChromeInputs, string | null> {
  const theme = doc.theme;
  const colors = theme?.colors ?? {};
  const custom = colors.custom ?? {};
  const player = doc.player?.colors ?? {};
  return {
    text: firstHex([resolveColorValue(player.text, theme), colors.dark1, custom.base_text, custom.menu_text]),
    surface: firstHex([resolveColorValue(player.background, theme), colors.light1, custom.base_bg, custom.menu_bg]),
    accent: firstHex([resolveColorValue(player.accent, theme), colors.accent1]),
    backdrop: firstHex([colors.light2]),
  };
}

export function chromePaletteFor(doc: CourseDocument): Palette | null {
  const authored = authoredChromeColors(doc);
  if (!authored.text && !authored.surface && !authored.accent && !authored.backdrop) return null;
  return derivePalette({
    text: authored.text ?? LIGHT_CHROME_COLORS.text,
    surface: authored.surface ?? LIGHT_CHROME_COLORS.surface,
    accent: authored.accent ?? LIGHT_CHROME_COLORS.accent,
    backdrop: authored.backdrop ?? LIGHT_CHROME_COLORS.backdrop,
  });
}

export function paletteProperty(key: PaletteKey): string {
  return `--dm-chrome-${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;
}

export function paletteDeclarations(palette: Palette): string {
  return PALETTE_KEYS.map((k) => `${paletteProperty(k)}:${palette[k]}`).join(';');
}

/** Ink or white on a solid button fill, whichever reads better (ink on ties). */
export function themeButtonTextColor(fill: string): string | null {
  const bg = parseHexColor(fill);
  if (!bg) return null;
  return contrastRatio(must(INK), bg) >= contrastRatio(must(WHITE), bg) ? INK : WHITE;
}
