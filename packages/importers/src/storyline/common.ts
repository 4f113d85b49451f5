// Small helpers shared by the two Storyline readers.
import { applyColorModifiers } from '@dunmarrow/zoz';

const BASE62 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

/** The media file name (without extension) a native GUID names: "R" + base 62 of g3 g2 g1. */
export function mediaNameOfGuid(guid: string): string | undefined {
  const parts = guid.trim().split('-');
  if (parts.length !== 5 || !parts.every((p) => /^[0-9a-fA-F]+$/.test(p))) return undefined;
  let n = BigInt(`0x${parts[2]}${parts[1]}${parts[0]}`);
  if (n === 0n) return 'R0';
  let digits = '';
  while (n > 0n) {
    digits = BASE62[Number(n % 62n)] + digits;
    n /= 62n;
  }
  return `R${digits}`;
}

const BANDS: Record<string, Array<[number, number]>> = {
  white: [
    [0.95, 0],
    [0.85, 0],
    [0.75, 0],
    [0.65, 0],
    [0.5, 0],
  ],
  black: [
    [0.5, 0.5],
    [0.65, 0.35],
    [0.75, 0.25],
    [0.85, 0.15],
    [0.95, 0.05],
  ],
  dark: [
    [0.1, 0.9],
    [0.25, 0.75],
    [0.5, 0.5],
    [0.75, 0.25],
    [0.9, 0.1],
  ],
  light: [
    [0.9, 0],
    [0.75, 0],
    [0.5, 0],
    [0.25, 0],
    [0.1, 0],
  ],
  mid: [
    [0.2, 0.8],
    [0.4, 0.6],
    [0.6, 0.4],
    [0.75, 0],
    [0.5, 0],
  ],
};

export interface SpanVariant {
  color: string;
  confirmed: boolean;
  band: string;
}

/** A "slot,NN" span colour: the base colour's band picks a lightness pair by the variant index. */
export function spanVariant(base: string, index: number): SpanVariant | undefined {
  if (!/^#[0-9A-Fa-f]{6}$/.test(base) || !Number.isInteger(index) || index < 1 || index > 10) return undefined;
  const channels = [1, 3, 5].map((i) => parseInt(base.slice(i, i + 2), 16));
  const sum = Math.max(...channels) + Math.min(...channels);
  const band = sum === 510 ? 'white' : sum === 0 ? 'black' : sum < 102 ? 'dark' : sum >= 383 ? 'light' : 'mid';
  const slot = (index - 1) % 5;
  const [lumMod, lumOff] = BANDS[band]![slot]!;
  const color = applyColorModifiers(base.toUpperCase(), { lumMod, lumOff }) ?? base.toUpperCase();
  const settled = !(sum > 82 && sum < 102) && !(sum > 382 && sum < 398);
  const confirmed = settled && (index >= 6 || (band === 'white' && (slot === 0 || slot === 2)));
  return { color: color.toUpperCase(), confirmed, band };
}

const srgbToLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const linearToSrgb = (c: number) => (c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055);

/** Tint (towards white) or shade (towards black) in linear light; value is the native 0..100000. */
export function tintShade(color: string, kind: 'tint' | 'shade', value: number): string {
  const v = Math.min(1, Math.max(0, value / 100_000));
  const out = [1, 3, 5].map((i) => {
    const c = srgbToLinear(parseInt(color.slice(i, i + 2), 16) / 255);
    const l = kind === 'tint' ? c * v + (1 - v) : c * v;
    const s = Math.round(Math.min(1, Math.max(0, linearToSrgb(l))) * 255);
    return s.toString(16).padStart(2, '0').toUpperCase();
  });
  return `#${out.join('')}`;
}

/** Hex colour forms "0x…", "#…" or bare six or eight digits, as "#RRGGBB". */
export function hexColor(text: unknown): string | undefined {
  if (typeof text !== 'string' && typeof text !== 'number') return undefined;
  const m = /^(?:0x|#)?([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$/.exec(String(text).trim());
  return m ? `#${m[1]!.toUpperCase()}` : undefined;
}

export const BOOL_TRUE = new Set(['true', '1']);
export const BOOL_FALSE = new Set(['false', '0']);

export function readBool(text: string | null | undefined): boolean | undefined {
  if (text === null || text === undefined) return undefined;
  const t = text.trim().toLowerCase();
  if (BOOL_TRUE.has(t)) return true;
  if (BOOL_FALSE.has(t)) return false;
  return undefined;
}

/** Storyline's built-in player variables and their types. */
export const PLAYER_BUILT_INS: Record<string, 'boolean' | 'text' | 'number'> = Object.fromEntries([
  ...[
    'Player.DisplayCaptions',
    'Player.ZoomToFit',
    'Player.AccessibleText',
    'Player.FullScreenMode',
    'Question.Correct',
  ].map((n) => [n, 'boolean']),
  ...[
    'Project.ActivityId',
    'Project.SlideTitle',
    'Project.SlideReference',
    'Slide.Id',
    'Menu.SlideTitle',
    'Menu.SlideReference',
  ].map((n) => [n, 'text']),
  ...[
    'Player.BackgroundAudioVolume',
    'Project.ElapsedTime',
    'Project.SlideNumber',
    'Project.SceneNumber',
    'Project.SlidesViewed',
    'Project.ScenesViewed',
    'Project.TotalSlides',
    'Project.TotalScenes',
    'Project.Progress',
    'Scene.ElapsedTime',
    'Scene.SlideNumber',
    'Scene.SlidesViewed',
    'Scene.TotalSlides',
    'Scene.Progress',
    'Slide.ElapsedTime',
    'Menu.SlideNumber',
    'Menu.SlidesViewed',
    'Menu.TotalSlides',
    'Menu.Progress',
    'Menu.SectionNumber',
    'Menu.SectionsViewed',
    'Menu.TotalSections',
    'MenuSection.SlideNumber',
    'MenuSection.SlidesViewed',
    'MenuSection.TotalSlides',
    'MenuSection.Progress',
  ].map((n) => [n, 'number']),
]) as Record<string, 'boolean' | 'text' | 'number'>;

/** Deep copy with object keys in code-unit order and undefined members dropped. */
export function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (value === null || typeof value !== 'object') return value;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value as object).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))) {
    const v = (value as Record<string, unknown>)[key];
    if (v !== undefined) out[key] = canonical(v);
  }
  return out;
}
