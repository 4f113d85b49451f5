// The player draws each shape from a command set of html5/data/js/paths.js: an SVG tree of paths,
// gradients and shadow filters that the slide payload names by number. The course keeps its outline
// with fill, outline and shadow.
import { type Json, arr, isObj, numOf, str } from './values.js';

export const PATHS_JS = 'html5/data/js/paths.js';

/** Shape style of one drawing, and how many differently painted parts it had to leave out. */
export interface DrawnShape {
  shape?: Json;
  leftOut: number;
}

/** The command set a slide object (or a state's data) draws with, when the library holds it. */
export function commandSetOf(library: Json | undefined, data: unknown): Json | undefined {
  if (!library || !isObj(data)) return undefined;
  const ref = isObj(data.vectorData) ? data.vectorData.pr : undefined;
  if (!isObj(ref) || str(ref.l) !== 'Lib') return undefined;
  const index = numOf(ref.i);
  if (index === undefined) return undefined;
  const set = library[`commandset-${index}`];
  return isObj(set) ? set : undefined;
}

// Parts of the tree that paint only through a reference, or are text drawn from the text library.
const NOT_GEOMETRY = new Set(['defs', 'filter', 'pattern', 'linearGradient', 'radialGradient', 'text', 'use', 'image']);

const fraction = (v: unknown, fallback = 1): number => {
  const n = numOf(v);
  return n === undefined ? fallback : Math.min(1, Math.max(0, n));
};

/** "#RRGGBB" with its opacity as a fourth byte when not opaque. */
function colorWith(value: unknown, opacity: number): string | undefined {
  const m = /^#([0-9a-f]{6})$/i.exec(str(value)?.trim() ?? '');
  if (!m) return undefined;
  const rgb = `#${m[1]!.toUpperCase()}`;
  if (opacity >= 1) return rgb;
  return (
    rgb +
    Math.round(opacity * 255)
      .toString(16)
      .padStart(2, '0')
      .toUpperCase()
  );
}

function byId(root: Json): Map<string, Json> {
  const found = new Map<string, Json>();
  const visit = (n: Json) => {
    const id = str(n.id);
    if (id) found.set(id, n);
    for (const c of arr(n.children)) if (isObj(c)) visit(c);
  };
  visit(root);
  return found;
}

const refId = (v: unknown): string | undefined => /^url\(#([^)]+)\)$/.exec(str(v)?.trim() ?? '')?.[1];

function gradientFill(node: Json): Json | undefined {
  const kind = node.nodeType === 'radialGradient' ? 'radial' : 'linear';
  const stops = arr(node.children)
    .filter(isObj)
    .filter((s) => s.nodeType === 'stop')
    .map((s) => {
      const at = /^(-?[\d.]+)%$/.exec(str(s.offset)?.trim() ?? '');
      const position = at ? Number(at[1]) / 100 : fraction(s.offset, 0);
      return { color: colorWith(s['stop-color'], fraction(s['stop-opacity'])), position };
    })
    .filter((s): s is { color: string; position: number } => !!s.color && Number.isFinite(s.position))
    .map((s) => ({ color: s.color, position: Math.min(1, Math.max(0, s.position)) }))
    // The player repeats each end stop; one of each is the same gradient.
    .filter((s, i, all) => i === 0 || s.color !== all[i - 1]!.color || s.position !== all[i - 1]!.position);
  if (stops.length < 2) return stops[0] ? { type: 'solid', color: stops[0].color } : undefined;
  const gradient: Json = { kind, stops };
  const rotate = arr(node.gradientTransform)
    .filter(isObj)
    .find((t) => t.type === 'rotate');
  const angle = rotate ? numOf(arr(rotate.args)[0]) : undefined;
  if (kind === 'linear' && angle) gradient.angleDeg = angle;
  return { type: 'gradient', gradient };
}

function fillOf(part: Json, ids: Map<string, Json>): Json | undefined {
  const ref = refId(part.fill);
  if (ref) {
    const target = ids.get(ref);
    if (target && (target.nodeType === 'linearGradient' || target.nodeType === 'radialGradient'))
      return gradientFill(target);
    return undefined;
  }
  const opacity = fraction(part['fill-opacity']);
  const color = opacity > 0 ? colorWith(part.fill, opacity) : undefined;
  return color ? { type: 'solid', color } : undefined;
}

function strokeOf(part: Json): Json | undefined {
  const width = numOf(part['stroke-width']);
  const opacity = fraction(part['stroke-opacity']);
  const color = colorWith(part.stroke, opacity);
  if (!width || width <= 0 || !color || opacity <= 0) return undefined;
  return { widthPx: width, color };
}

function outlineOf(part: Json): string | undefined {
  if (part.nodeType === 'path') return str(part.d)?.trim() || undefined;
  if (part.nodeType === 'line') {
    const [x1, y1, x2, y2] = ['x1', 'y1', 'x2', 'y2'].map((k) => numOf(part[k]));
    if ([x1, y1, x2, y2].every((n) => n !== undefined)) return `M${x1},${y1}L${x2},${y2}`;
  }
  return undefined;
}

/** The drop shadow the player puts under the drawing: a flood blurred by the shape's alpha, moved by angle and distance. */
function shadowOf(root: Json, ids: Map<string, Json>): Json | undefined {
  const visit = (n: Json): Json | undefined => {
    if (n.nodeType === 'use' && n['data-adornment-type'] === 'drop-shadow') {
      const filter = ids.get(refId(n.filter) ?? '');
      const parts = arr(filter?.children).filter(isObj);
      const flood = parts.find((p) => p.nodeType === 'feFlood');
      const blur = parts.find((p) => p.nodeType === 'feGaussianBlur');
      const color = colorWith(flood?.['flood-color'], fraction(flood?.['flood-opacity']));
      if (!color) return undefined;
      const deviation = numOf(arr(blur?.stdDeviation)[0] ?? blur?.stdDeviation) ?? 0;
      const angle = ((numOf(n['data-angle']) ?? 0) * Math.PI) / 180;
      const distance = numOf(n['data-distance']) ?? 0;
      const round = (v: number) => Math.round(v * 100) / 100 || 0;
      return {
        color,
        blurPx: round(deviation * 2),
        offsetXPx: round(distance * Math.cos(angle)),
        offsetYPx: round(distance * Math.sin(angle)),
      };
    }
    if (n.nodeType === 'defs') return undefined;
    for (const c of arr(n.children)) {
      const found = isObj(c) ? visit(c) : undefined;
      if (found) return found;
    }
    return undefined;
  };
  return visit(root);
}

const BOX = /^M0,0L(-?[\d.]+),0 (-?[\d.]+),(-?[\d.]+) 0,(-?[\d.]+)z$/i;

/**
 * The shape a command set draws inside a `width` × `height` box: the first painted part, joined
 * with the later parts painted the same way; parts painted otherwise are counted as left out.
 */
export function shapeOfDrawing(set: Json, width: number, height: number): DrawnShape {
  const ids = byId(set);
  const painted: Array<{ d: string; fill?: Json; stroke?: Json }> = [];
  const visit = (n: Json) => {
    if (NOT_GEOMETRY.has(String(n.nodeType))) return;
    const d = outlineOf(n);
    if (d) {
      const fill = fillOf(n, ids);
      const stroke = strokeOf(n);
      if (fill || stroke) painted.push({ d, ...(fill ? { fill } : {}), ...(stroke ? { stroke } : {}) });
    }
    for (const c of arr(n.children)) if (isObj(c)) visit(c);
  };
  visit(set);
  const first = painted[0];
  if (!first) return { leftOut: 0 };
  const paint = (p: { fill?: Json; stroke?: Json }) => JSON.stringify([p.fill ?? null, p.stroke ?? null]);
  const same = painted.filter((p) => paint(p) === paint(first));
  const shape: Json = {};
  const d = same.map((p) => p.d).join(' ');
  const box = same.length === 1 ? BOX.exec(first.d) : null;
  const isBox =
    !!box &&
    Number(box[1]) === width &&
    Number(box[2]) === width &&
    Number(box[3]) === height &&
    Number(box[4]) === height;
  if (isBox) shape.kind = 'rectangle';
  else Object.assign(shape, { kind: 'freeform', pathData: d });
  // An outline alone is drawn unfilled, whatever fill the theme gives new shapes.
  shape.fill = first.fill ?? { type: 'none' };
  if (first.stroke) shape.stroke = first.stroke;
  const shadow = shadowOf(set, ids);
  if (shadow) shape.shadow = shadow;
  return { shape, leftOut: painted.length - same.length };
}
