// Theme section values: colour slots, the file name of an exported theme, and the field checks.
// The format's own slot list and colour rule.
export { COLOR_PATTERN as COLOUR_PATTERN, THEME_COLOR_SLOTS as NAMED_SLOTS } from '@dunmarrow/zoz';
export const CUSTOM_SLOT_PATTERN = /^[A-Za-z][A-Za-z0-9_-]*$/;

export const THEME_TEXT = {
  badColour: 'Invalid colour value: expected #RRGGBB or #RRGGBBAA (hex digits).',
  badSlot:
    'Invalid custom slot name: must start with a letter and contain only letters, digits, underscores, or hyphens.',
  chooseSlot: 'Choose a named slot or custom slot to add.',
  badScale: 'Invalid font scale: must be a number greater than 0.',
  badCorner: 'Corner radius must be a number 0 or greater.',
  badSize: 'Default text font size must be greater than 0.',
  notBundled: 'not bundled or in the project',
} as const;

export function themeFileName(name: string | undefined): string {
  const slug = (name || 'course-theme')
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return `${slug || 'course-theme'}.dmtheme`;
}

/** A typed number that must be above (or, with `zero`, at least) 0; empty clears. */
export function positiveNumber(raw: string, zero = false): { ok: true; value: number | null } | { ok: false } {
  const text = raw.trim();
  if (text === '') return { ok: true, value: null };
  const n = Number(text);
  return Number.isFinite(n) && (zero ? n >= 0 : n > 0) ? { ok: true, value: n } : { ok: false };
}

const SLOT_LABELS: Record<string, [string, string]> = {
  dark1: ['Text', 'Dark text and lines on light backgrounds.'],
  light1: ['Background', 'The main light background.'],
  dark2: ['Text 2', 'A second dark colour.'],
  light2: ['Background 2', 'A second light colour, used behind the slide.'],
  accent1: ['Accent 1', 'The main accent: buttons, Play and the current lesson.'],
  accent2: ['Accent 2', 'A second accent colour.'],
  accent3: ['Accent 3', 'A third accent colour.'],
  accent4: ['Accent 4', 'A fourth accent colour.'],
  accent5: ['Accent 5', 'A fifth accent colour.'],
  accent6: ['Accent 6', 'A sixth accent colour.'],
  hyperlink: ['Hyperlink', 'Links not yet followed.'],
  followedHyperlink: ['Followed hyperlink', 'Links already followed.'],
  correct: ['Correct', 'Feedback for a correct answer.'],
  incorrect: ['Incorrect', 'Feedback for an incorrect answer.'],
};

export const slotLabel = (slot: string): [string, string] =>
  SLOT_LABELS[slot] ?? [`Custom theme colour ${slot}`, 'A colour of your own.'];

/** "2 object(s), 1 slide(s) and 3 question(s)". */
export function whatText(c: { objectCount: number; slideCount: number; questionCount: number }): string {
  const parts = [
    c.objectCount ? `${c.objectCount} object(s)` : '',
    c.slideCount ? `${c.slideCount} slide(s)` : '',
    c.questionCount ? `${c.questionCount} question(s)` : '',
  ].filter((p) => p !== '');
  return parts.length <= 1 ? (parts[0] ?? '') : `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]!}`;
}

/** The toast after applying a preset. */
export function appliedMessage(
  label: string,
  restyle: boolean,
  restyled: { objectCount: number; slideCount: number; questionCount: number } | undefined,
  linkedObjects: number,
): string {
  if (restyle) {
    const what = restyled ? whatText(restyled) : '';
    return what
      ? `Theme applied: ${what} restyled.`
      : `Theme applied: ${label}. No existing objects used the previous theme's colours or fonts.`;
  }
  return linkedObjects > 0
    ? `Theme applied: ${label}. ${whatText({ objectCount: linkedObjects, slideCount: 0, questionCount: 0 })} linked to theme colours changed with it; other objects kept their colours.`
    : `Theme applied: ${label}. Existing objects kept their colours.`;
}

/** Objects whose own look refers to a theme colour, counted over every slide and layer. */
export function linkedObjectCount(doc: Record<string, unknown>): number {
  let n = 0;
  const refers = (v: unknown, depth: number): boolean => {
    if (depth > 50 || v === null || typeof v !== 'object') return false;
    if (Array.isArray(v)) return v.some((x) => refers(x, depth + 1));
    const r = v as Record<string, unknown>;
    if (typeof r.themeColor === 'string') return true;
    return Object.entries(r).some(([k, x]) => k !== 'children' && refers(x, depth + 1));
  };
  const walk = (items: unknown) => {
    for (const o of Array.isArray(items) ? (items as Array<Record<string, unknown>>) : []) {
      if (refers({ ...o, children: undefined }, 0)) n++;
      walk(o.children);
    }
  };
  for (const s of Array.isArray(doc.slides) ? (doc.slides as Array<Record<string, unknown>>) : []) {
    walk(s.objects);
    for (const l of Array.isArray(s.layers) ? (s.layers as Array<Record<string, unknown>>) : []) walk(l.objects);
  }
  return n;
}
