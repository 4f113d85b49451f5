// The styles a course offers: theme colours and fonts, quick styles, text styles, fonts and tool defaults.
import { COURSE_FONT_CATALOGUE } from '@dunmarrow/zoz';
import { TEXT_KIND_STYLES } from '../builders/course-defaults';
import { builtInQuickStyles } from '../builders/quick-styles';
import { BUILT_IN_TEXT_STYLES } from '../builders/text-styles';
import { isObject } from '../json';
import { list, type Obj } from './course-text';

const QUICK_STYLE_USE: Record<string, string> = {
  'obj-style-accent-solid': 'A filled shape in the accent colour, for a strong highlight or a call to action.',
  'obj-style-subtle-outline': 'A light tinted box with an accent outline, for grouping content without weight.',
  'obj-style-elevated-card': 'A white rounded card with a soft shadow, for text panels and cards.',
  'obj-style-glow-callout': 'A tinted rounded box with a glow, for tips and callouts.',
  'obj-style-dark-banner': 'A dark band, for titles or headers over light slides.',
  'obj-style-framed-picture': 'A framed picture with a shadow, for photos and screenshots.',
  'obj-style-button': 'The theme button, for navigation and actions.',
  'obj-style-theme-shape': 'A plain shape in the theme colours, for decoration and diagrams.',
};
const TEXT_STYLE_USE: Record<string, string> = {
  'style-heading-1': 'Slide titles (heading level 1, heading font).',
  'style-heading-2': 'Section headings on a slide (heading level 2).',
  'style-heading-3': 'Sub-headings and labels of groups (heading level 3).',
  'style-subtitle': 'A subtitle under a title.',
  'style-body': 'Running text, the default for text boxes.',
  'style-caption': 'Captions under pictures and small notes.',
};
const FONT_USE: Record<string, string> = {
  sans: 'A neutral sans-serif for body text and interfaces.',
  rounded: 'A friendly rounded sans-serif for informal courses.',
  serif: 'A reading serif for long passages.',
  slab: 'A slab serif for headings with character.',
  mono: 'A monospaced face for code and data.',
  handwriting: 'A handwritten face for short accents, not body text.',
  legible: 'A highly legible face for low-vision readers.',
};

function styles(course: Obj[], builtIn: Obj[], uses: Record<string, string>) {
  const out = course.map((s) => ({ id: String(s.id), name: String(s.name ?? s.id), source: 'course' }));
  for (const b of builtIn) {
    if (course.some((s) => s.id === b.id)) continue;
    out.push({
      id: String(b.id),
      name: String(b.name),
      source: 'built-in',
      use: uses[String(b.id)] ?? `The built-in ${String(b.name)} style.`,
    } as (typeof out)[number]);
  }
  return out;
}

export function styleList(doc: Obj) {
  const theme = isObject(doc.theme) ? doc.theme : {};
  const colors: Record<string, string> = {};
  if (isObject(theme.colors))
    for (const [k, v] of Object.entries(theme.colors)) if (typeof v === 'string') colors[k] = v;
  const fonts: Record<string, string> = {};
  if (isObject(theme.fonts)) {
    if (typeof theme.fonts.major === 'string') fonts.heading = theme.fonts.major;
    if (typeof theme.fonts.minor === 'string') fonts.body = theme.fonts.minor;
  }
  const objectStyles = styles(list(doc.objectStyles), builtInQuickStyles(doc), QUICK_STYLE_USE);
  const textStyles = styles(list(doc.textStyles), BUILT_IN_TEXT_STYLES, TEXT_STYLE_USE);
  const defaults = isObject(doc.defaultFormatting) ? doc.defaultFormatting : {};
  const courseDefaultsFor = ['shape', 'button', 'text'].filter((role) => isObject(defaults[role]));
  const data: Obj = {
    theme: { colors, fonts },
    objectStyles,
    textStyles,
    includedFonts: COURSE_FONT_CATALOGUE.map((f) => ({ family: f.family, role: f.role, use: FONT_USE[f.role] ?? '' })),
    defaults: {
      add_button: 'obj-style-button',
      add_shape_card: 'obj-style-elevated-card',
      add_shape: 'obj-style-theme-shape',
      add_text: { ...TEXT_KIND_STYLES },
    },
  } as unknown as Obj;
  if (courseDefaultsFor.length > 0) data.courseDefaultsFor = courseDefaultsFor;
  return { data, summary: `Listed ${objectStyles.length} quick style(s) and ${textStyles.length} text style(s).` };
}
