// Player properties: controls, three-way values, palettes, sidebar tab order, label keys and caption contrast.
import type { JsonObject } from '@dunmarrow/ops';

export const CONTROLS: ReadonlyArray<{ key: string; name: string; hint: string }> = [
  { key: 'playbar', name: 'Player bar', hint: 'The bar of buttons under (or above) the slide.' },
  { key: 'previous', name: 'Previous button', hint: 'Goes back one slide.' },
  { key: 'next', name: 'Next button', hint: 'Goes on to the next slide.' },
  { key: 'submit', name: 'Submit button', hint: 'Auto shows it on question slides.' },
  { key: 'playPause', name: 'Play and pause', hint: 'Auto shows it on slides that have a timeline or sound.' },
  { key: 'replay', name: 'Replay button', hint: 'Starts the slide again. Auto: slides with a timeline.' },
  { key: 'seekBar', name: 'Seek bar', hint: 'Lets learners scrub through the slide. Auto: slides with a timeline.' },
  { key: 'volume', name: 'Volume', hint: 'Mute and volume. Auto: slides with sound or video.' },
  {
    key: 'captions',
    name: 'Captions button',
    hint: 'Turns captions on and sets their size. Auto: media with captions.',
  },
  {
    key: 'playbackSpeed',
    name: 'Playback speed',
    hint: 'A 0.5× to 2× menu that speeds up or slows down the slide and its sound and video. Auto: hidden.',
  },
  { key: 'menuButton', name: 'Menu button', hint: 'Opens and closes the sidebar.' },
  { key: 'fullscreen', name: 'Full screen', hint: 'Lets learners fill the screen with the course.' },
  { key: 'tooltips', name: 'Button tooltips', hint: 'Shows a short name when a learner points at a button.' },
  {
    key: 'hidePlaybarInQuiz',
    name: 'Hide the player bar during a quiz',
    hint: 'On hides the bar while a quiz is running.',
  },
];

export type ThreeWay = 'auto' | 'on' | 'off';
export const ON_OFF = ['Auto', 'On', 'Off'] as const;
export const SHOW_HIDE = ['Auto', 'Show', 'Hide'] as const;

export const threeWayOf = (v: unknown): ThreeWay => (v === true ? 'on' : v === false ? 'off' : 'auto');

/** A three-way choice's stored value: absent (null), true or false. */
export function threeWayValue(choice: string, words: readonly string[] = ON_OFF): boolean | null {
  const at = words.indexOf(choice);
  if (at === 0) return null;
  if (at === 1) return true;
  if (at === 2) return false;
  throw new Error(words === SHOW_HIDE ? 'Choose Auto, Show or Hide.' : 'Choose Auto, On or Off.');
}

export const PALETTES = {
  light: { background: '#ffffff', text: '#0f172a', accent: '#4f46e5' },
  dark: { background: '#171b24', text: '#eef0f4', accent: '#8b8cf8' },
} as const;
export type Palette = 'automatic' | 'light' | 'dark' | 'custom';

const obj = (v: unknown): JsonObject => (v && typeof v === 'object' && !Array.isArray(v) ? (v as JsonObject) : {});

export function paletteOf(colors: unknown): Palette {
  const c = obj(colors);
  const keys = Object.keys(c);
  if (keys.length === 0) return 'automatic';
  for (const name of ['light', 'dark'] as const) {
    const p = PALETTES[name];
    const same = (k: keyof typeof p) => typeof c[k] === 'string' && (c[k] as string).toLowerCase() === p[k];
    if (keys.length === 3 && same('background') && same('text') && same('accent')) return name;
  }
  return 'custom';
}

export function followsTheme(doc: JsonObject): boolean {
  const colors = obj(obj(doc.theme).colors);
  return colors.dark1 !== undefined || colors.light1 !== undefined || colors.accent1 !== undefined;
}

export const SIDEBAR_TABS = ['outline', 'resources', 'glossary'] as const;

/** The stored order (unknown names dropped, each once), then the missing tabs in their own order. */
export function sidebarTabOrder(stored: unknown): string[] {
  const out: string[] = [];
  for (const t of Array.isArray(stored) ? stored : [])
    if ((SIDEBAR_TABS as readonly unknown[]).includes(t) && !out.includes(t as string)) out.push(t as string);
  for (const t of SIDEBAR_TABS) if (!out.includes(t)) out.push(t);
  return out;
}

/** The order after moving one tab up or down; unchanged at either end. */
export function movedTabOrder(order: readonly string[], tab: string, dir: -1 | 1): string[] {
  const at = order.indexOf(tab);
  const to = at + dir;
  if (at < 0 || to < 0 || to >= order.length) return [...order];
  const out = [...order];
  [out[at], out[to]] = [out[to]!, out[at]!];
  return out;
}

/** The Wording keys: the profile's "player.labels." keys and the stored ones, sorted. */
export function labelKeys(profileKeys: Iterable<string>, stored: unknown): string[] {
  const keys = new Set<string>();
  for (const k of profileKeys) if (k.startsWith('player.labels.')) keys.add(k.slice('player.labels.'.length));
  for (const k of Object.keys(obj(stored))) keys.add(k);
  return [...keys].filter((k) => k !== '').sort();
}

/** "nextButton" → "Next button label". */
export function labelKeyText(key: string): string {
  const spaced = key.replace(/([A-Z])/g, ' $1');
  return `${spaced.charAt(0).toUpperCase()}${spaced.slice(1)} label`;
}

// ---- caption contrast ----

type Rgba = [number, number, number, number];

export function parseHex(text: string): Rgba | undefined {
  const m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(text.trim());
  if (!m) return undefined;
  const n = parseInt(m[1]!, 16);
  const a = m[2] === undefined ? 1 : parseInt(m[2], 16) / 255;
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255, a];
}

function over(top: Rgba, under: [number, number, number]): [number, number, number] {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i]! * a + under[i]! * (1 - a)) as [number, number, number];
}

export function luminance([r, g, b]: readonly number[]): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r!) + 0.7152 * lin(g!) + 0.0722 * lin(b!);
}

export function contrastRatio(a: readonly number[], b: readonly number[]): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export const CAPTION_DEFAULT_TEXT = '#ffffff';
export const CAPTION_DEFAULT_BACKGROUND = '#0f172a';
export const HARD_TO_READ = 4.5;

/** The smaller contrast of the caption text over its background laid on white and on black. */
export function captionContrast(text: string, background: string, opacity: number | undefined = 1): number {
  const t = parseHex(text) ?? parseHex(CAPTION_DEFAULT_TEXT)!;
  const b = parseHex(background) ?? parseHex(CAPTION_DEFAULT_BACKGROUND)!;
  const alpha = Math.min(1, Math.max(0, b[3] * (opacity ?? 1)));
  const ratios = (
    [
      [255, 255, 255],
      [0, 0, 0],
    ] as const
  ).map((page) => {
    const bg = over([b[0], b[1], b[2], alpha], [...page]);
    return contrastRatio(over(t, bg), bg);
  });
  return Math.round(Math.min(...ratios) * 100) / 100;
}

export function contrastLine(ratio: number, anySet: boolean): string {
  if (ratio < HARD_TO_READ)
    return `Hard to read: the caption text has a contrast of ${ratio}:1 against its background on some slides. Captions need at least 4.5:1 (WCAG AA). Pick colours further apart or a more solid background.`;
  return anySet ? `Contrast ${ratio}:1, readable (WCAG AA needs 4.5:1).` : '';
}

export const OPACITY_ERROR = 'Enter a background opacity from 0 to 100 per cent, or leave it empty for Auto.';

/** The stored opacity for a typed percentage: null for empty, else round(value) ÷ 100. */
export function opacityValue(raw: string): { ok: true; value: number | null } | { ok: false; error: string } {
  const text = raw.trim();
  if (text === '') return { ok: true, value: null };
  const n = Number(text);
  if (!Number.isFinite(n) || n < 0 || n > 100) return { ok: false, error: OPACITY_ERROR };
  return { ok: true, value: Math.round(n) / 100 };
}

/** A theme colour reference resolved through the theme; plain colours pass. */
export function resolveColour(doc: JsonObject, value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  const ref = obj(value);
  if (typeof ref.themeColor === 'string') {
    const c = obj(obj(doc.theme).colors)[ref.themeColor];
    return typeof c === 'string' ? c : undefined;
  }
  return undefined;
}

// ---- the summary card ----

export function playerFacts(doc: JsonObject): Array<[string, string]> {
  const p = obj(doc.player);
  const menu = obj(p.menu);
  const controls = obj(p.controls);
  const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
  const palette = paletteOf(p.colors);
  return [
    ['Menu', menu.enabled === true ? 'On' : menu.enabled === false ? 'Off' : 'Automatic'],
    ['Navigation', typeof p.navigation === 'string' ? cap(p.navigation) : 'Automatic'],
    [
      'Player bar',
      controls.playbar === false
        ? 'Hidden'
        : typeof p.playbarPosition === 'string'
          ? cap(p.playbarPosition)
          : 'Automatic',
    ],
    ['Colours', palette === 'automatic' ? (followsTheme(doc) ? 'Follows theme' : 'Automatic') : cap(palette)],
    [
      'Text direction',
      doc.textDirection === 'ltr' ? 'Left to right' : doc.textDirection === 'rtl' ? 'Right to left' : 'Automatic',
    ],
  ];
}

/** The warning when a collapsed sidebar cannot be opened. */
export function collapsedWarning(p: JsonObject): string {
  if (obj(p.sidebar).initiallyOpen !== false) return '';
  const controls = obj(p.controls);
  if (controls.playbar === false)
    return 'Learners cannot open a collapsed sidebar while the player bar is off. Turn it on in Controls, or start the sidebar open.';
  if (controls.menuButton === false)
    return 'Learners cannot open a collapsed sidebar while the Menu button is off. Turn it on in Controls, or start the sidebar open.';
  return '';
}
