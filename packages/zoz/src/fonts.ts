import type { CommonCourse, Paragraph, Run, Text } from './generated/types';

export type FontRole = 'sans' | 'rounded' | 'serif' | 'slab' | 'mono' | 'handwriting' | 'legible';
export type FontSubset = 'latin' | 'latin-ext';
export type FontWeight = 400 | 700;
export type FontStyle = 'normal' | 'italic';

export interface CourseFontFamily {
  family: string;
  slug: string;
  role: FontRole;
  fallback: 'sans-serif' | 'serif' | 'monospace' | 'cursive';
  description: string;
  italics: boolean;
  /** Rights notice of the font project, as published with the font. */
  rightsNotice: string;
}

export interface CourseFontFace {
  family: string;
  slug: string;
  subset: FontSubset;
  weight: FontWeight;
  style: FontStyle;
  fileName: string;
}

/** The seven open font families shipped with every course, in catalogue order. */
export const COURSE_FONT_CATALOGUE: readonly CourseFontFamily[] = [
  {
    family: 'Inter',
    slug: 'inter',
    role: 'sans',
    fallback: 'sans-serif',
    italics: true,
    description: 'Clear, neutral sans serif for body text and interface labels.',
    rightsNotice: 'Copyright 2016 The Inter Project Authors (https://github.com/rsms/inter)',
  },
  {
    family: 'Nunito',
    slug: 'nunito',
    role: 'rounded',
    fallback: 'sans-serif',
    italics: true,
    description: 'Friendly rounded sans serif for headings and informal courses.',
    rightsNotice: 'Copyright 2014 The Nunito Project Authors (https://github.com/googlefonts/nunito)',
  },
  {
    family: 'Literata',
    slug: 'literata',
    role: 'serif',
    fallback: 'serif',
    italics: true,
    description: 'Serif designed for long reading on screens; good for headings and readings.',
    rightsNotice: 'Copyright 2017 The Literata Project Authors (https://github.com/googlefonts/literata)',
  },
  {
    family: 'Zilla Slab',
    slug: 'zilla-slab',
    role: 'slab',
    fallback: 'serif',
    italics: true,
    description: 'Slab serif with a strong, editorial voice for headings.',
    rightsNotice: 'Copyright 2017, The Mozilla Foundation',
  },
  {
    family: 'JetBrains Mono',
    slug: 'jetbrains-mono',
    role: 'mono',
    fallback: 'monospace',
    italics: false,
    description: 'Monospace for code, commands and anything typed exactly.',
    rightsNotice: 'Copyright 2020 The JetBrains Mono Project Authors (https://github.com/JetBrains/JetBrainsMono)',
  },
  {
    family: 'Caveat',
    slug: 'caveat',
    role: 'handwriting',
    fallback: 'cursive',
    italics: false,
    description: 'Handwriting face for notes, callouts and short display text; not for body text.',
    rightsNotice: 'Copyright 2014 The Caveat Project Authors (https://github.com/googlefonts/caveat)',
  },
  {
    family: 'Atkinson Hyperlegible',
    slug: 'atkinson-hyperlegible',
    role: 'legible',
    fallback: 'sans-serif',
    italics: true,
    description:
      'Designed by the Braille Institute for low-vision readers: distinct letter shapes, a good choice for accessibility.',
    rightsNotice: 'Copyright 2020 Braille Institute of America, Inc.',
  },
];

export const FONT_SUBSET_RANGES: Readonly<Record<FontSubset, string>> = {
  latin:
    'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, U+2000-206F, ' +
    'U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD',
  'latin-ext':
    'U+0100-02BA, U+02BD-02C5, U+02C7-02CC, U+02CE-02D7, U+02DD-02FF, U+0304, U+0308, U+0329, U+1D00-1DBF, ' +
    'U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, U+2C60-2C7F, U+A720-A7FF',
};

/** Folder and style sheet of the course fonts inside a published course. */
export const COURSE_FONTS_FOLDER = 'dunmarrow-fonts';
export const COURSE_FONTS_STYLESHEET = 'dunmarrow-fonts/fonts.css';

export function fontFaceFileName(slug: string, subset: FontSubset, weight: FontWeight, style: FontStyle): string {
  return `${slug}-${subset}-${weight}-${style}.woff2`;
}

export function fontLicenceFileName(slug: string): string {
  return `OFL-${slug}.txt`;
}

/** Module path of a face file in its font package (the files ship with the npm packages). */
export function fontFaceSourcePath(face: Pick<CourseFontFace, 'slug' | 'fileName'>): string {
  return `@fontsource/${face.slug}/files/${face.fileName}`;
}

/** Module path of a family's licence text in its font package. */
export function fontLicenceSourcePath(slug: string): string {
  return `@fontsource/${slug}/LICENSE`;
}

/** Faces of a family: per subset, per weight, normal then italic where the family has italics. */
export function fontFaces(family: CourseFontFamily): CourseFontFace[] {
  const faces: CourseFontFace[] = [];
  for (const subset of ['latin', 'latin-ext'] as const) {
    for (const weight of [400, 700] as const) {
      for (const style of family.italics ? (['normal', 'italic'] as const) : (['normal'] as const)) {
        faces.push({
          family: family.family,
          slug: family.slug,
          subset,
          weight,
          style,
          fileName: fontFaceFileName(family.slug, subset, weight, style),
        });
      }
    }
  }
  return faces;
}

/** Font names the theme may use besides the course's own packaged families. */
export const THEME_FONT_NAMES: readonly string[] = [
  ...COURSE_FONT_CATALOGUE.map((f) => f.family),
  'System Sans',
  'System Serif',
  'System Mono',
  'Georgia',
  'Arial',
  'Helvetica',
  'Verdana',
  'Trebuchet MS',
  'Times New Roman',
  'Courier New',
  'system-ui',
  'ui-sans-serif',
  'ui-serif',
  'ui-monospace',
  'sans-serif',
  'serif',
  'monospace',
];

export const GENERIC_FONT_FAMILIES: readonly string[] = [
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'emoji',
  'math',
  'fangsong',
];

export type TextSizeRole = 'title' | 'subtitle' | 'body' | 'caption' | 'button' | 'questionPrompt' | 'questionChoice';

/** Default text sizes in points for a canvas 720 pixels high. */
export const DEFAULT_TEXT_SIZES: Readonly<Record<TextSizeRole, number>> = {
  title: 36,
  subtitle: 24,
  body: 18,
  caption: 16,
  button: 16,
  questionPrompt: 22,
  questionChoice: 18,
};

export const MAX_TEXT_SIZE_PT = 400;

export function isValidTextSize(size: unknown): size is number {
  return typeof size === 'number' && Number.isFinite(size) && size > 0 && size <= MAX_TEXT_SIZE_PT;
}

/**
 * Sizes scaled to the course canvas, only when neither the default formatting nor the
 * theme's text style sets a size and the canvas has a positive height.
 */
export function defaultTextSizes(course: CommonCourse): Record<TextSizeRole, number> | undefined {
  if (course.defaultFormatting?.text?.fontSizePt !== undefined) return undefined;
  if (course.theme?.objectStyles?.text?.fontSizePt !== undefined) return undefined;
  const height = course.canvas?.height;
  if (typeof height !== 'number' || !(height > 0)) return undefined;
  const out = {} as Record<TextSizeRole, number>;
  for (const [role, pt] of Object.entries(DEFAULT_TEXT_SIZES) as [TextSizeRole, number][]) {
    out[role] = Math.min(400, Math.max(8, Math.round((pt * height) / 720)));
  }
  return out;
}

/** Sets (or, with undefined, clears) fontSizePt on every run of a text. */
export function applyTextSize(text: Text, size: number | undefined): Text {
  const out = structuredClone(text);
  if (!out.paragraphs) {
    if (size === undefined) return out;
    out.paragraphs = out.plain.split('\n').map((line): Paragraph => ({ runs: [{ text: line }] }));
  }
  for (const paragraph of out.paragraphs) {
    paragraph.runs = paragraph.runs.map((run): Run => {
      const style = { ...(run.style ?? {}) };
      if (size === undefined) delete style.fontSizePt;
      else style.fontSizePt = size;
      const next = { ...run } as Run;
      if (Object.keys(style).length) next.style = style;
      else delete next.style;
      return next;
    });
  }
  return out;
}

function cssString(value: string): string {
  return '"' + value.replace(/[\n\r\f]/g, '').replace(/[\\"]/g, (c) => '\\' + c) + '"';
}

/** The @font-face rules of the given catalogue families, one per resolvable face. */
export function fontFaceCss(
  families: readonly CourseFontFamily[],
  fileUrl: (fileName: string) => string | undefined | null,
): string {
  const lines: string[] = [];
  for (const family of families) {
    for (const face of fontFaces(family)) {
      const url = fileUrl(face.fileName);
      if (url === undefined || url === null) continue;
      lines.push(
        `@font-face{font-family:${cssString(family.family)};font-style:${face.style};font-weight:${face.weight};` +
          `font-display:swap;src:url(${cssString(url)}) format("woff2");unicode-range:${FONT_SUBSET_RANGES[face.subset]}}`,
      );
    }
  }
  return lines.length ? lines.join('\n') + '\n' : '';
}

function bareName(name: string): string {
  let n = name.trim();
  if (n.length >= 2 && (n[0] === '"' || n[0] === "'") && n[n.length - 1] === n[0]) n = n.slice(1, -1);
  return n.trim();
}

const fold = (s: string) => s.trim().toLowerCase();

/** The catalogue entry for a family name, ignoring case and one pair of quotes. */
export function catalogueFont(name: string): CourseFontFamily | undefined {
  const wanted = bareName(name).toLowerCase();
  return COURSE_FONT_CATALOGUE.find((f) => f.family.toLowerCase() === wanted);
}

const SKIPPED_SUBTREES = new Set(['vendorExtensions', 'sourceRef', 'source', 'omissions']);

/** Font families a course uses, in discovery order, each once; generic families skipped. */
export function fontsUsed(course: CommonCourse): string[] {
  const found: string[] = [];
  const seen = new Set<string>();
  const add = (raw: unknown) => {
    if (typeof raw !== 'string') return;
    const name = bareName(raw);
    const key = fold(name);
    if (!key || seen.has(key) || GENERIC_FONT_FAMILIES.includes(key)) return;
    seen.add(key);
    found.push(name);
  };
  add(course.theme?.fonts?.major);
  add(course.theme?.fonts?.minor);
  for (const f of course.theme?.fontFamilies ?? []) add(f.family);
  const stack: unknown[] = [course];
  while (stack.length) {
    const value = stack.pop();
    if (Array.isArray(value)) {
      for (let i = value.length - 1; i >= 0; i--) stack.push(value[i]);
    } else if (value && typeof value === 'object') {
      const entries = Object.entries(value as Record<string, unknown>);
      const children: unknown[] = [];
      for (const [key, child] of entries) {
        if (SKIPPED_SUBTREES.has(key)) continue;
        if (key === 'fontFamily') add(child);
        else children.push(child);
      }
      for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]);
    }
  }
  return found;
}

/** Families the theme declares with a font file that the course packages. */
export function fontsWithCourseFiles(course: CommonCourse): Set<string> {
  const assets = new Set((course.assets ?? []).map((a) => a.id));
  const out = new Set<string>();
  for (const f of course.theme?.fontFamilies ?? []) {
    if (f.assetId !== undefined && assets.has(f.assetId)) out.add(fold(bareName(f.family)));
  }
  return out;
}

/** Used fonts that have neither a course file nor a catalogue entry. */
export function fontsWithoutFiles(course: CommonCourse): string[] {
  const withFiles = fontsWithCourseFiles(course);
  return fontsUsed(course).filter((name) => !withFiles.has(fold(name)) && !catalogueFont(name));
}

/** Catalogue families the course uses and does not provide itself, in catalogue order. */
export function catalogueFontsNeeded(course: CommonCourse): CourseFontFamily[] {
  const withFiles = fontsWithCourseFiles(course);
  const used = new Set(fontsUsed(course).map(fold));
  return COURSE_FONT_CATALOGUE.filter((f) => used.has(fold(f.family)) && !withFiles.has(fold(f.family)));
}

const CHARS_NAME = /^(.*?)(?: ?(?:Bold Italic|BoldItalic|Bold|Italic))? ?Chars(?:BoldItalic|Bold|Italic)?[0-9A-F]{6,}$/;
const CHARSET_NAME = /^(.*?) Charset\d+_v[A-Za-z0-9]+$/;
const TRAILING_STYLE = / ?(?:BoldItalic|Bold|Italic)$/;

/** Reduces the embedded-font names other authoring tools write to their family names. */
export function cleanImportedFontNames(names: readonly string[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const raw of names) {
    let name = raw.trim();
    const m = CHARS_NAME.exec(name) ?? CHARSET_NAME.exec(name);
    if (m && m[1]!.trim()) name = m[1]!.trim();
    const stripped = name.replace(TRAILING_STYLE, '').trim();
    if (stripped) name = stripped;
    const key = name.toLowerCase();
    if (!name || seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  return out;
}

/** The author-facing note about fonts a course uses but does not carry, or undefined for none. */
export function missingFontsMessage(names: readonly string[]): string | undefined {
  if (!names.length) return undefined;
  const many = names.length > 1;
  const list = names.join(', ');
  const subject = many ? `the fonts ${list}, which are` : `the font ${list}, which is`;
  const pronoun = many ? 'them' : 'it';
  const object = many ? 'the fonts' : 'the font';
  return (
    `This course uses ${subject} not in the project. Learners who do not have ${pronoun} installed see a similar ` +
    'standard font instead (sans-serif, or serif for serif fonts). Pelmar cannot add font files yet. ' +
    `To choose ${object} yourself, change the heading and body fonts in Course settings › Player & appearance, ` +
    `or ask your AI assistant to replace ${object} across the course.`
  );
}
