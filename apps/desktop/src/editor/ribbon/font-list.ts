// The font picker's list: six groups of names, each name once, filtered by what the author types.
import { COURSE_FONT_CATALOGUE } from '@dunmarrow/zoz';

import { GENERIC_FAMILIES, INSTALLED_SHOWN } from './system-fonts';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);

export const FONT_KIND: Record<string, string> = {
  sans: 'Sans serif',
  rounded: 'Rounded sans serif',
  serif: 'Serif',
  slab: 'Slab serif',
  mono: 'Monospace',
  handwriting: 'Handwriting',
  legible: 'High legibility',
};

export const STANDARD_FONTS = [
  'Arial',
  'Calibri',
  'Georgia',
  'Helvetica',
  'Segoe UI',
  'Tahoma',
  'Times New Roman',
  'Trebuchet MS',
  'Verdana',
  'Courier New',
];

export type FontGroupName =
  | 'Included with every course'
  | 'Theme fonts'
  | 'Used in this course'
  | 'Added to this project'
  | 'Standard fonts'
  | 'Installed on this computer'
  | 'Typed name';

export interface FontEntry {
  name: string;
  /** What the entry is: a course font's kind, "Heading" or "Body". */
  note?: string;
  notInstalled?: boolean;
  typed?: boolean;
}

export interface FontGroup {
  name: FontGroupName;
  entries: FontEntry[];
  /** Installed fonts that matched but are not shown. */
  more?: number;
}

export const keyOf = (name: string) => name.trim().toLowerCase();

const MAX_DEPTH = 64;

/** Every `fontFamily` the document names, outside vendor extensions and omissions. */
export function documentFamilies(doc: unknown): string[] {
  const out: string[] = [];
  const walk = (value: unknown, depth: number) => {
    if (depth > MAX_DEPTH) return;
    if (Array.isArray(value)) {
      for (const v of value) walk(v, depth + 1);
      return;
    }
    if (!isObj(value)) return;
    for (const [key, v] of Object.entries(value)) {
      if (key === 'vendorExtensions' || key === 'omissions') continue;
      if (key === 'fontFamily' && typeof v === 'string' && v.trim() !== '') out.push(v.trim());
      else walk(v, depth + 1);
    }
  };
  walk(doc, 0);
  return out;
}

export interface FontSources {
  doc: unknown;
  installed: readonly string[];
  /** Whether the page can draw a family that is neither installed nor shipped. */
  renders?: (name: string) => boolean;
}

export interface FontLists {
  groups: FontGroup[];
  /** Names that cannot be chosen (marked "not installed"). */
  unavailable: Set<string>;
}

export function themeFonts(doc: unknown): {
  major?: string;
  minor?: string;
  families: Array<{ family: string; asset: boolean }>;
} {
  const theme = isObj(doc) && isObj(doc.theme) ? doc.theme : {};
  const fonts = isObj(theme.fonts) ? theme.fonts : {};
  const families = (Array.isArray(theme.fontFamilies) ? theme.fontFamilies : [])
    .filter(isObj)
    .filter((f) => typeof f.family === 'string' && f.family.trim() !== '')
    .map((f) => ({ family: (f.family as string).trim(), asset: typeof f.assetId === 'string' }));
  return {
    ...(typeof fonts.major === 'string' && fonts.major.trim() ? { major: fonts.major.trim() } : {}),
    ...(typeof fonts.minor === 'string' && fonts.minor.trim() ? { minor: fonts.minor.trim() } : {}),
    families,
  };
}

/** The six groups before filtering; a name already listed in an earlier group is left out. */
export function fontGroups(sources: FontSources): FontLists {
  const seen = new Set<string>();
  const course = new Set(COURSE_FONT_CATALOGUE.map((f) => keyOf(f.family)));
  const installed = new Set(sources.installed.map(keyOf));
  const theme = themeFonts(sources.doc);
  const project = new Set(theme.families.filter((f) => f.asset).map((f) => keyOf(f.family)));
  const unavailable = new Set<string>();
  const missing = (name: string) => {
    const k = keyOf(name);
    if (GENERIC_FAMILIES.has(k) || course.has(k) || project.has(k) || installed.has(k)) return false;
    return !(sources.renders?.(name) ?? false);
  };
  const entry = (name: string, note?: string): FontEntry | undefined => {
    const k = keyOf(name);
    if (k === '' || seen.has(k)) return undefined;
    seen.add(k);
    const out: FontEntry = { name: name.trim(), ...(note ? { note } : {}) };
    if (missing(name)) {
      out.notInstalled = true;
      unavailable.add(k);
    }
    return out;
  };
  const group = (name: FontGroupName, list: Array<[string, string?]>): FontGroup => ({
    name,
    entries: list.map(([n, note]) => entry(n, note)).filter((e): e is FontEntry => e !== undefined),
  });
  const groups: FontGroup[] = [
    group(
      'Included with every course',
      COURSE_FONT_CATALOGUE.map((f) => [f.family, FONT_KIND[f.role]]),
    ),
    group('Theme fonts', [
      ...(theme.major ? [[theme.major, 'Heading'] as [string, string]] : []),
      ...(theme.minor ? [[theme.minor, 'Body'] as [string, string]] : []),
    ]),
    group('Used in this course', [
      ...documentFamilies(sources.doc).map((n) => [n] as [string]),
      ...theme.families.filter((f) => !f.asset).map((f) => [f.family] as [string]),
    ]),
    group(
      'Added to this project',
      theme.families.filter((f) => f.asset).map((f) => [f.family]),
    ),
    group(
      'Standard fonts',
      STANDARD_FONTS.map((n) => [n]),
    ),
    group(
      'Installed on this computer',
      [...sources.installed].sort((a, b) => a.localeCompare(b, undefined, { sensitivity: 'base' })).map((n) => [n]),
    ),
  ];
  return { groups, unavailable };
}

/** The groups as shown for a query: matches only, installed capped, a typed name offered. */
export function filterFonts(lists: FontLists, query: string): FontGroup[] {
  const q = keyOf(query);
  const out: FontGroup[] = [];
  let exact = false;
  for (const g of lists.groups) {
    let entries = q === '' ? g.entries : g.entries.filter((e) => keyOf(e.name).includes(q));
    if (entries.some((e) => keyOf(e.name) === q)) exact = true;
    let more: number | undefined;
    if (g.name === 'Installed on this computer' && entries.length > INSTALLED_SHOWN) {
      more = entries.length - INSTALLED_SHOWN;
      entries = entries.slice(0, INSTALLED_SHOWN);
    }
    if (entries.length > 0) out.push({ name: g.name, entries, ...(more ? { more } : {}) });
  }
  if (q !== '' && !exact) {
    out.push({ name: 'Typed name', entries: [{ name: query.trim(), typed: true }] });
  }
  return out;
}

export function matchCount(groups: readonly FontGroup[]): string {
  const n = groups.reduce((s, g) => s + g.entries.filter((e) => !e.typed).length + (g.more ?? 0), 0);
  return `${n} ${n === 1 ? 'font matches' : 'fonts match'}`;
}

export const moreText = (n: number) => `${n} more: type to find them.`;
export const typedLabel = (name: string) => `Use “${name}”`;

/**
 * Whether the page draws the family: a test text at 72 px differs in width from both the
 * monospace and the serif fallback, or a loaded font face has that family.
 */
export function pageRenders(name: string, doc: Document = document): boolean {
  const family = name.trim();
  try {
    for (const face of doc.fonts ?? []) {
      if (face.status === 'loaded' && keyOf(face.family.replace(/^["']|["']$/g, '')) === keyOf(family)) return true;
    }
  } catch {
    // A browser without the font loading list falls back to measuring.
  }
  const canvas = doc.createElement('canvas');
  const ctx = canvas.getContext('2d');
  if (!ctx) return false;
  const sample = 'mmmmmmmmmmlli1WQ@';
  const quoted = `"${family.replace(/["\\]/g, '')}"`;
  const width = (font: string) => {
    ctx.font = font;
    return ctx.measureText(sample).width;
  };
  for (const base of ['monospace', 'serif']) {
    if (width(`72px ${quoted}, ${base}`) === width(`72px ${base}`)) return false;
  }
  return true;
}
