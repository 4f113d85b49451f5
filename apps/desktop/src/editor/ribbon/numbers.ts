// Number fields of the ribbon: what each accepts and the sentence it answers otherwise.

export type Parsed<T> = { ok: true; value: T } | { ok: false; error: string };

export const FONT_SIZES = [
  8, 9, 10, 10.5, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 40, 44, 48, 54, 60, 66, 72, 80, 88, 96,
];
export const FONT_SIZE_ERROR = 'Enter a font size in points, such as 18.';
export const SIZE_FIRST = 'Set a size first: the selected text has more than one size, or none recorded.';
export const ANGLE_ERROR = 'Enter an angle in degrees, such as 45.';
export const TRANSPARENCY_ERROR = 'Enter a transparency from 0 to 100 %.';
export const SECONDS_ERROR = 'Enter seconds, such as 1.5.';

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

function finite(text: string): number | undefined {
  const t = text.trim();
  if (!NUMBER.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/** A font size; an empty entry clears the size (`undefined`). */
export function parseFontSize(text: string): Parsed<number | undefined> {
  if (text.trim() === '') return { ok: true, value: undefined };
  const n = finite(text);
  if (n === undefined || n <= 0 || n > 4000) return { ok: false, error: FONT_SIZE_ERROR };
  return { ok: true, value: n };
}

/** The next size up or down the list; beyond its ends by tens upwards and by ones downwards. */
export function stepFontSize(size: number | 'mixed' | undefined, direction: 1 | -1): Parsed<number> {
  if (typeof size !== 'number' || !Number.isFinite(size)) return { ok: false, error: SIZE_FIRST };
  if (direction > 0) {
    const next = FONT_SIZES.find((s) => s > size);
    return { ok: true, value: next ?? (Math.floor(size / 10) + 1) * 10 };
  }
  const below = [...FONT_SIZES].reverse().find((s) => s < size);
  if (below !== undefined) return { ok: true, value: below };
  return { ok: true, value: Math.max(1, Math.ceil(size) - 1) };
}

/** An angle, optionally followed by "°", "deg" or "degrees"; an empty field changes nothing. */
export function parseAngle(text: string): Parsed<number | undefined> {
  const t = text.trim();
  if (t === '') return { ok: true, value: undefined };
  const m = /^(.*?)\s*(?:°|deg|degrees)?$/i.exec(t)!;
  const n = finite(m[1]!);
  return n === undefined ? { ok: false, error: ANGLE_ERROR } : { ok: true, value: n };
}

/** Transparency in percent, stored as opacity 1 − percent/100 to four decimals. */
export function parseTransparency(text: string): Parsed<number> {
  const n = finite(text.trim().replace(/\s*%$/, ''));
  if (n === undefined || n < 0 || n > 100) return { ok: false, error: TRANSPARENCY_ERROR };
  return { ok: true, value: Math.round((1 - n / 100) * 10000) / 10000 };
}

/** Seconds, with an optional "s", "sec", "second" or "seconds"; never below 0. */
export function parseSeconds(text: string): Parsed<number> {
  const m = /^(.*?)\s*(?:s|sec|second|seconds)?$/i.exec(text.trim())!;
  const n = finite(m[1]!);
  if (n === undefined || n < 0) return { ok: false, error: SECONDS_ERROR };
  return { ok: true, value: n };
}

/** Indent steps of 24 px, rounded to a multiple of 24, never below 0. */
export function stepIndent(indent: number | undefined, direction: 1 | -1): number {
  const base = Math.round((indent ?? 0) / 24) * 24;
  return Math.max(0, base + 24 * direction);
}

export const SPACING_PRESETS = [1, 1.15, 1.5, 2, 2.5, 3];
