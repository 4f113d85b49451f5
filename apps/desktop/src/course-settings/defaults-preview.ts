// What new shapes, buttons and text boxes will look like, and where each part of that look comes from.
import type { JsonObject } from '@dunmarrow/ops';

import { resolveColour } from './player-settings';

export const ORIGINS = {
  own: 'your default',
  theme: 'theme style',
  accent: 'from the theme’s accent colour',
  builtIn: 'Pelmar’s default colour',
  none: 'not set',
} as const;
export type Origin = (typeof ORIGINS)[keyof typeof ORIGINS];

export const BUILT_IN_COLOUR = '#17665A';

export interface Part<T> {
  value: T | undefined;
  origin: Origin;
}

const obj = (v: unknown): JsonObject | undefined =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as JsonObject) : undefined;

/** A solid fill's colour; other fills read as their first stop. */
function fillColour(doc: JsonObject, fill: unknown): string | undefined {
  const f = obj(fill);
  if (!f) return resolveColour(doc, fill);
  if (f.color !== undefined) return resolveColour(doc, f.color);
  if (f.type === 'none') return undefined;
  const stops = Array.isArray(obj(f.gradient)?.stops) ? (obj(f.gradient)!.stops as JsonObject[]) : [];
  return stops[0] ? resolveColour(doc, stops[0].color) : undefined;
}

function pick<T>(own: T | undefined, theme: T | undefined): Part<T> | undefined {
  if (own !== undefined) return { value: own, origin: ORIGINS.own };
  if (theme !== undefined) return { value: theme, origin: ORIGINS.theme };
  return undefined;
}

export interface ShapePreview {
  fill: Part<string>;
  outline: Part<{ colour: string; widthPx: number }>;
  corners: Part<number>;
  empty: boolean;
}

function styles(doc: JsonObject, kind: 'shape' | 'button' | 'text') {
  return {
    own: obj(obj(doc.defaultFormatting)?.[kind]),
    theme: obj(obj(obj(doc.theme)?.objectStyles)?.[kind]),
  };
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

function fillPart(doc: JsonObject, own?: JsonObject, theme?: JsonObject): Part<string> {
  const found = pick(fillColour(doc, own?.fill), fillColour(doc, theme?.fill));
  if (found) return found;
  const accent = resolveColour(doc, obj(obj(doc.theme)?.colors)?.accent1);
  return accent ? { value: accent, origin: ORIGINS.accent } : { value: BUILT_IN_COLOUR, origin: ORIGINS.builtIn };
}

function outlinePart(doc: JsonObject, stroke: unknown): { colour: string; widthPx: number } | undefined {
  const s = obj(stroke);
  const width = num(s?.widthPx);
  if (!s || width === undefined) return undefined;
  return { colour: resolveColour(doc, s.color) ?? '#000000', widthPx: width };
}

export function shapePreview(doc: JsonObject): ShapePreview {
  const { own, theme } = styles(doc, 'shape');
  const ownFill = fillColour(doc, own?.fill);
  const themeFill = fillColour(doc, theme?.fill);
  const outline = pick(outlinePart(doc, own?.stroke), outlinePart(doc, theme?.stroke));
  const fill = fillPart(doc, own, theme);
  return {
    fill,
    outline: outline ?? { value: undefined, origin: ORIGINS.none },
    corners: pick(num(own?.cornerRadiusPx), num(theme?.cornerRadiusPx)) ?? { value: undefined, origin: ORIGINS.none },
    empty: ownFill === undefined && themeFill === undefined && !outline && hasNoShapeStyle(doc),
  };
}

// A shape with nothing set anywhere is drawn without fill or outline.
const hasNoShapeStyle = (doc: JsonObject) => !styles(doc, 'shape').own && !styles(doc, 'shape').theme;

export interface ButtonPreview {
  fill: Part<string>;
  text: Part<string>;
  corners: Part<number>;
}

export function buttonPreview(doc: JsonObject): ButtonPreview {
  const { own, theme } = styles(doc, 'button');
  const textOwn = resolveColour(doc, obj(own?.text)?.color);
  const textTheme = resolveColour(doc, obj(theme?.text)?.color);
  return {
    fill: fillPart(doc, own, theme),
    text: pick(textOwn, textTheme) ?? { value: '#ffffff', origin: ORIGINS.builtIn },
    corners: pick(num(own?.cornerRadiusPx), num(theme?.cornerRadiusPx)) ?? { value: undefined, origin: ORIGINS.none },
  };
}

export interface TextPreview {
  font: Part<string>;
  sizePt: Part<number>;
  colour: Part<string>;
}

export function textPreview(doc: JsonObject): TextPreview {
  const { own, theme } = styles(doc, 'text');
  const minor = obj(obj(doc.theme)?.fonts)?.minor;
  const font =
    pick(typeof own?.fontFamily === 'string' ? own.fontFamily : undefined, undefined) ??
    (typeof minor === 'string' ? { value: minor, origin: ORIGINS.theme } : { value: undefined, origin: ORIGINS.none });
  const dark1 = resolveColour(doc, obj(obj(doc.theme)?.colors)?.dark1);
  return {
    font,
    sizePt: pick(num(own?.fontSizePt), num(theme?.fontSizePt)) ?? { value: undefined, origin: ORIGINS.none },
    colour:
      pick(resolveColour(doc, own?.color), resolveColour(doc, theme?.color)) ??
      (dark1 ? { value: dark1, origin: ORIGINS.theme } : { value: undefined, origin: ORIGINS.none }),
  };
}

/** Drawing limits of the preview cards. */
export const outlinePx = (w: number) => Math.min(8, Math.max(1, w));
export const cornerPx = (r: number) => Math.min(40, Math.max(0, r));
export const textPx = (pt: number) => Math.min(32, (pt * 4) / 3);

/** Shapes without fill, outline or custom path, counted over base layers, layers and group children. */
export function bareShapeCount(doc: JsonObject): number {
  let n = 0;
  const walk = (items: unknown, depth: number) => {
    if (!Array.isArray(items) || depth > 50) return;
    for (const o of items as JsonObject[]) {
      if (!o || typeof o !== 'object') continue;
      const look = obj(o.shape);
      if (o.type === 'shape' && look?.fill === undefined && look?.stroke === undefined && look?.pathData === undefined)
        n++;
      walk(o.children, depth + 1);
    }
  };
  for (const s of Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : []) {
    walk(s.objects, 0);
    for (const l of Array.isArray(s.layers) ? (s.layers as JsonObject[]) : []) walk(l.objects, 0);
  }
  return n;
}

export function bareShapeText(n: number): string {
  return `${n === 1 ? '1 shape in this course has' : `${n} shapes in this course have`} no fill or outline set. Setting a theme shape fill below colours them too.`;
}

/** Whether the theme gives shapes neither a fill nor an outline. */
export function themeLeavesShapesBare(doc: JsonObject): boolean {
  const theme = styles(doc, 'shape').theme;
  return theme?.fill === undefined && theme?.stroke === undefined;
}
