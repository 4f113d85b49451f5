// What a new shape looks like: the theme's style or the one last applied to a shape, the rules a
// placed shape's style follows, and the sentence that describes a style.
import { deepCopy, type DocumentOperation, type JsonObject, type OperationLogEntry } from '@dunmarrow/ops';
import { builders } from '../stores/builders';
import { resolveColorValue } from '@dunmarrow/zoz';

import { isLineKind, type ShapeItem } from './shape-catalogue';

export interface ShapeLook {
  fill?: JsonObject;
  stroke?: JsonObject;
  cornerRadiusPx?: number;
}

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const STYLE_KEYS = ['fill', 'stroke', 'cornerRadiusPx'] as const;
const DEFAULT_ROUNDED_RADIUS = 16;
const LINE_OUTLINE_PX = 2;

/** A look counts when its fill is present and not "none", or its stroke has a positive width. */
export function lookCounts(look: ShapeLook): boolean {
  const fill = look.fill;
  const filled = isObject(fill) && fill.type !== 'none';
  const stroked = isObject(look.stroke) && typeof look.stroke.widthPx === 'number' && look.stroke.widthPx > 0;
  return filled || stroked;
}

function findShape(doc: JsonObject, id: string): JsonObject | undefined {
  let hit: JsonObject | undefined;
  const visit = (v: unknown) => {
    if (hit) return;
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      if (v.id === id && v.type === 'shape') hit = v;
      else for (const [k, m] of Object.entries(v)) if (k !== 'vendorExtensions' && typeof m === 'object') visit(m);
    }
  };
  visit(doc.slides);
  return hit;
}

const SHAPE_PROPS = new Set(['shape', 'fill', 'stroke', 'cornerRadiusPx']);

/**
 * The look a user batch gave a shape: its last `set` of a shape property of a shape object, read
 * from the course after the batch; undefined when the batch styled no shape.
 */
export function lookFromBatch(
  doc: JsonObject,
  entry: Pick<OperationLogEntry, 'author' | 'ops'>,
): ShapeLook | undefined {
  if (entry.author !== undefined && entry.author !== 'user') return undefined;
  const ops = entry.ops as DocumentOperation[];
  for (let i = ops.length - 1; i >= 0; i -= 1) {
    const op = ops[i]!;
    if (op.kind !== 'set' || op.target?.type !== 'object' || typeof op.target.id !== 'string') continue;
    const prop = (op as { prop?: unknown[] }).prop ?? [];
    if (prop[0] !== 'shape' && !SHAPE_PROPS.has(String(prop[1]))) continue;
    const object = findShape(doc, op.target.id);
    if (!object || !isObject(object.shape)) continue;
    const shape = object.shape;
    const look: ShapeLook = {};
    if (isObject(shape.fill)) look.fill = deepCopy(shape.fill);
    if (isObject(shape.stroke)) look.stroke = deepCopy(shape.stroke);
    if (shape.kind === 'roundedRectangle' && typeof shape.cornerRadiusPx === 'number')
      look.cornerRadiusPx = shape.cornerRadiusPx;
    return lookCounts(look) ? look : undefined;
  }
  return undefined;
}

export type LookOrigin =
  | 'your defaults for new shapes'
  | 'the theme shape style'
  | 'the theme accent colour'
  | 'Pelmar teal (the theme has no accent colour)';

/** The theme's look for a new shape of this kind, and where each part of it comes from. */
export function themeLook(doc: JsonObject, kind: string): { look: ShapeLook; origins: LookOrigin[] } {
  const defaults =
    isObject(doc.defaultFormatting) && isObject(doc.defaultFormatting.shape) ? doc.defaultFormatting.shape : undefined;
  const themeShape =
    isObject(doc.theme) && isObject(doc.theme.objectStyles) && isObject(doc.theme.objectStyles.shape)
      ? doc.theme.objectStyles.shape
      : undefined;
  const colors = isObject(doc.theme) && isObject(doc.theme.colors) ? doc.theme.colors : {};
  const accentOrigin: LookOrigin =
    typeof colors.accent1 === 'string' && /^#[0-9A-Fa-f]{6}/.test(colors.accent1)
      ? 'the theme accent colour'
      : 'Pelmar teal (the theme has no accent colour)';
  const look: ShapeLook = {};
  const origins: LookOrigin[] = [];
  const note = (o: LookOrigin) => void (origins.includes(o) || origins.push(o));
  const builtIn = builders()
    .builtInQuickStyles(doc)
    .find((s) => s.id === 'obj-style-theme-shape');
  const fallback = isObject(builtIn?.shape) ? builtIn.shape : {};
  for (const key of STYLE_KEYS) {
    if (defaults && defaults[key] !== undefined) {
      (look as JsonObject)[key] = deepCopy(defaults[key]!);
      note('your defaults for new shapes');
    } else if (themeShape && themeShape[key] !== undefined) {
      (look as JsonObject)[key] = deepCopy(themeShape[key]!);
      note('the theme shape style');
    } else if (key !== 'cornerRadiusPx' && fallback[key] !== undefined) {
      (look as JsonObject)[key] = deepCopy(fallback[key]!);
      note(accentOrigin);
    }
  }
  if (isLineKind(kind) && !(isObject(look.stroke) && Number(look.stroke.widthPx) > 0)) {
    look.stroke = builders().lineStroke(doc);
    note(accentOrigin);
  }
  return { look, origins };
}

function fillColour(fill: JsonObject | undefined): unknown {
  return isObject(fill) && fill.type === 'solid' ? fill.color : undefined;
}

/** The style a placed shape gets from a look: the commit rules of lines, pills and rounded rectangles. */
export function committedStyle(
  item: ShapeItem,
  look: ShapeLook,
  bounds: { width: number; height: number },
): JsonObject {
  const style: JsonObject = {};
  const line = isLineKind(item.kind);
  if (!line && look.fill) style.fill = deepCopy(look.fill);
  const stroked = isObject(look.stroke) && typeof look.stroke.widthPx === 'number' && look.stroke.widthPx > 0;
  if (stroked) style.stroke = deepCopy(look.stroke!);
  else if (line && fillColour(look.fill) !== undefined)
    style.stroke = { color: deepCopy(fillColour(look.fill) as never), widthPx: LINE_OUTLINE_PX, dash: 'solid' };
  else if (look.stroke) style.stroke = deepCopy(look.stroke);
  if (item.pill) style.cornerRadiusPx = Math.round(Math.min(bounds.width, bounds.height) / 2);
  else if (item.kind === 'roundedRectangle') style.cornerRadiusPx = look.cornerRadiusPx ?? DEFAULT_ROUNDED_RADIUS;
  return style;
}

const THEME_WORDS: Array<[RegExp, string]> = [
  [/^accent(\d)$/, 'theme accent'],
  [/^(?:text|dark)(\d)$/, 'theme text'],
  [/^(?:background|light)(\d)$/, 'theme background'],
];

/** "#1F5FBF", or "theme accent 1, lighter (#A5C8F0)". */
export function colourWords(value: unknown, theme: unknown): string {
  if (typeof value === 'string') return value.toUpperCase();
  if (!isObject(value) || typeof value.themeColor !== 'string') return 'an unknown colour';
  const slot = value.themeColor;
  const named = THEME_WORDS.map(([re, word]) => {
    const m = re.exec(slot);
    return m ? `${word} ${m[1]}` : undefined;
  }).find(Boolean);
  let text = named ?? `theme ${slot}`;
  const mod = typeof value.lumMod === 'number' ? value.lumMod : 1;
  const off = typeof value.lumOff === 'number' ? value.lumOff : 0;
  if (off > 0) text += ', lighter';
  else if (mod < 1) text += ', darker';
  const resolved = resolveColorValue(value as never, theme as never);
  return resolved ? `${text} (${resolved})` : text;
}

export function lookWords(look: ShapeLook, theme: unknown): string {
  const parts: string[] = [];
  const fill = look.fill;
  if (isObject(fill)) {
    if (fill.type === 'solid') parts.push(`Fill ${colourWords(fill.color, theme)}`);
    else if (fill.type === 'gradient') parts.push('Gradient fill');
    else if (fill.type === 'picture' || fill.type === 'image') parts.push('Picture fill');
    else parts.push('No fill');
  }
  const stroke = look.stroke;
  if (isObject(stroke) && typeof stroke.widthPx === 'number' && stroke.widthPx > 0)
    parts.push(`Outline ${colourWords(stroke.color, theme)}, ${stroke.widthPx} px`);
  if (parts.length === 0 || (parts.length === 1 && parts[0] === 'No fill')) return 'No fill or outline';
  return parts.join(' · ');
}

export function lookSummary(
  source: 'theme' | 'last-used',
  look: ShapeLook,
  origins: readonly string[],
  theme: unknown,
): string {
  const words = lookWords(look, theme);
  if (source === 'last-used') return `Last style you applied to a shape: ${words}`;
  return origins.length ? `${words}. From ${origins.join(' and ')}.` : words;
}
