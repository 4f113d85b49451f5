// The ribbon's format builder: fill, line, shadow, picture, text box and opacity of one object, one set per group.
import { parseColorValue } from '@dunmarrow/zoz';
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { findObject, plan, round2, type EditPlan } from './frame';
import { isColorValue } from './text';

const PAINT_TYPES = ['text', 'image', 'vector', 'shape', 'button', 'textEntry', 'slider', 'dial', 'other'];
const TEXT_BOX_TYPES = ['text', 'shape', 'button', 'textEntry', 'checkbox', 'radioButton', 'dropdown', 'other'];
const DASHES = ['solid', 'dash', 'dot', 'dashDot', 'longDash'];
const round4 = (v: number) => {
  const r = Math.round(v * 10_000) / 10_000;
  return r === 0 ? 0 : r;
};
const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const fail = (message: string) => new InvalidOperationError(message);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function colour(value: unknown, where: string): JsonValue {
  if (isColorValue(value)) return deepCopy(value as JsonValue);
  const parsed = parseColorValue(value);
  if (parsed.ok) return deepCopy(parsed.value as unknown as JsonValue);
  const shown = typeof value === 'string' ? value : (JSON.stringify(value) ?? String(value));
  throw fail(
    `Invalid ${where} colour "${shown}": must be #RRGGBB or #RRGGBBAA, or a theme colour such as { "themeColor": "accent1" } (${parsed.problem}).`,
  );
}

function checkFill(doc: JsonObject, value: unknown): JsonObject {
  if (!isObject(value)) throw fail('Unsupported fill type.');
  switch (value.type) {
    case 'none':
      return { type: 'none' };
    case 'solid':
      return { type: 'solid', color: colour(value.color, 'fill') };
    case 'gradient': {
      const g = isObject(value.gradient) ? value.gradient : value;
      if (g.kind !== 'linear' && g.kind !== 'radial') throw fail('Gradient fill requires kind "linear" or "radial".');
      if (!Array.isArray(g.stops) || g.stops.length < 2) throw fail('Gradient fill requires at least 2 colour stops.');
      const stops = g.stops.map((stop, i) => {
        const position = isObject(stop) ? stop.position : undefined;
        if (!finite(position) || position < 0 || position > 1)
          throw fail(`Gradient stop ${i + 1} position must be a fraction between 0 and 1.`);
        return { color: colour((stop as JsonObject).color, `gradient stop ${i + 1}`), position: round4(position) };
      });
      const gradient: JsonObject = { kind: g.kind, stops };
      if (g.angleDeg !== undefined && g.angleDeg !== null) {
        if (!finite(g.angleDeg)) throw fail('Gradient angleDeg must be a finite number of degrees.');
        let angle = round2(((g.angleDeg % 360) + 360) % 360);
        if (angle >= 360) angle = 0;
        gradient.angleDeg = angle;
      }
      if (g.center !== undefined && g.center !== null) {
        const c = g.center;
        if (!isObject(c) || !finite(c.x) || !finite(c.y)) throw fail('Gradient center needs finite x and y fractions.');
        const clamp = (v: number) => round4(Math.min(1, Math.max(0, v)));
        gradient.center = { x: clamp(c.x), y: clamp(c.y) };
      }
      return { type: 'gradient', gradient };
    }
    case 'image': {
      const assets = Array.isArray(doc.assets) ? doc.assets : [];
      if (typeof value.assetId !== 'string' || !assets.some((a) => isObject(a) && a.id === value.assetId))
        throw fail(`Fill image asset "${String(value.assetId)}" does not exist in doc.assets.`);
      const fill: JsonObject = { type: 'image', assetId: value.assetId };
      if (value.fit !== undefined && value.fit !== null) {
        if (!['cover', 'contain', 'stretch', 'tile'].includes(value.fit as string))
          throw fail(`Unsupported fill image fit "${String(value.fit)}": use cover, contain, stretch or tile.`);
        fill.fit = value.fit as string;
      }
      return fill;
    }
    default:
      throw fail('Unsupported fill type.');
  }
}

/** A patch over the current record; null removes a member, an unknown member refuses. */
function patchRecord(
  current: unknown,
  patch: JsonObject,
  what: string,
  check: Record<string, (v: unknown) => JsonValue>,
): JsonObject {
  const next: JsonObject = isObject(current) ? deepCopy(current) : {};
  for (const [key, v] of Object.entries(patch)) {
    const checker = check[key];
    if (!checker) throw fail(`Unknown ${what} field "${key}".`);
    if (v === null) delete next[key];
    else next[key] = checker(v);
  }
  return next;
}

const nonNegative =
  (what: string) =>
  (v: unknown): number => {
    if (!finite(v) || v < 0) throw fail(`${what} must be a non-negative number.`);
    return round2(v);
  };
const offset =
  (what: string) =>
  (v: unknown): number => {
    if (!finite(v)) throw fail(`${what} must be a finite number.`);
    return round2(v);
  };

export interface ObjectFormatInput {
  objectId: string;
  slideId?: string;
  layerId?: string;
  fill?: unknown;
  stroke?: unknown;
  cornerRadiusPx?: unknown;
  shadow?: unknown;
  glow?: unknown;
  picture?: unknown;
  textBox?: unknown;
  opacity?: unknown;
}

/** Formats one object the way the ribbon and the format details dialog do. */
export function formatObject(doc: JsonObject, input: ObjectFormatInput): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const id = String(o.id);
  const type = String(o.type);
  const target: TargetRef = found.target;
  const paintAsked = [input.fill, input.stroke, input.cornerRadiusPx, input.shadow, input.glow].some(
    (v) => v !== undefined,
  );
  const drawnVector = type !== 'vector' || (isObject(o.shape) && o.shape.pathData !== undefined);
  if (paintAsked && (!PAINT_TYPES.includes(type) || !drawnVector))
    throw fail(`Fill, line, and shadow formatting are not supported on a ${type} object ("${id}").`);

  const groups: string[] = [];
  const ops: DocumentOperation[] = [];
  const set = (prop: string, before: unknown, after: unknown) => {
    const op: DocumentOperation = { kind: 'set', target, prop: [prop] };
    if (before !== undefined) op.before = deepCopy(before as JsonValue);
    if (after !== undefined) op.after = deepCopy(after as JsonValue);
    ops.push(op);
  };

  if (paintAsked) {
    const shape: JsonObject = isObject(o.shape) ? deepCopy(o.shape) : {};
    const touched = new Set<string>();
    const edit = (key: string, value: JsonValue | undefined, group: string) => {
      if (same(shape[key], value)) return;
      if (value === undefined) delete shape[key];
      else shape[key] = value;
      touched.add(group);
    };
    if (input.fill !== undefined) edit('fill', input.fill === null ? undefined : checkFill(doc, input.fill), 'fill');
    if (input.stroke !== undefined) {
      let line: JsonObject | undefined;
      if (input.stroke !== null) {
        if (!isObject(input.stroke)) throw fail('Line must be an object with color, widthPx and dash, or null.');
        line = patchRecord(shape.stroke, input.stroke, 'line', {
          color: (v) => colour(v, 'line'),
          widthPx: nonNegative('Line widthPx'),
          dash: (v) => {
            if (!DASHES.includes(v as string))
              throw fail(`Unsupported line dash "${String(v)}": use ${DASHES.join(', ')}.`);
            return v as string;
          },
        });
        if (Object.keys(line).length === 0) line = undefined;
        else if (line.widthPx === undefined) throw fail('Line width (widthPx) is required when setting a line stroke.');
      }
      edit('stroke', line, 'line');
    }
    if (input.cornerRadiusPx !== undefined)
      edit(
        'cornerRadiusPx',
        input.cornerRadiusPx === null ? undefined : nonNegative('Corner radius cornerRadiusPx')(input.cornerRadiusPx),
        'line',
      );
    if (input.shadow !== undefined) {
      let shadow: JsonObject | undefined;
      if (input.shadow !== null) {
        if (!isObject(input.shadow)) throw fail('Shadow must be an object with color, blurPx and offsets, or null.');
        shadow = patchRecord(shape.shadow, input.shadow, 'shadow', {
          color: (v) => colour(v, 'shadow'),
          blurPx: nonNegative('Shadow blurPx'),
          offsetXPx: offset('Shadow offsetXPx'),
          offsetYPx: offset('Shadow offsetYPx'),
        });
        if (Object.keys(shadow).length === 0) shadow = undefined;
        else if (shadow.color === undefined)
          throw fail('Shadow colour is required when setting shadow blur or offsets.');
      }
      edit('shadow', shadow, 'shadow');
    }
    if (input.glow !== undefined) {
      let glow: JsonObject | undefined;
      if (input.glow !== null) {
        const g = input.glow;
        if (!isObject(g) || g.color === undefined || g.color === null)
          throw fail('Glow colour is required when setting outer glow.');
        if (!finite(g.radiusPx) || g.radiusPx < 0) throw fail('Glow radiusPx must be a non-negative number.');
        glow = { color: colour(g.color, 'glow'), radiusPx: round2(g.radiusPx) };
      }
      edit('glow', glow, 'shadow');
    }
    if (touched.size > 0) {
      // A shape object keeps its (possibly empty) style; other types lose an emptied one.
      const next = Object.keys(shape).length === 0 && type !== 'shape' ? undefined : shape;
      set('shape', o.shape, next);
      for (const g of ['fill', 'line', 'shadow']) if (touched.has(g)) groups.push(g);
    }
  }

  if (input.picture !== undefined) {
    if (!isObject(o.image)) throw fail(`Object "${id}" has no picture asset to format.`);
    const image: JsonObject = deepCopy(o.image);
    if (input.picture === null) {
      delete image.fit;
      delete image.crop;
    } else {
      if (!isObject(input.picture)) throw fail('Picture formatting must be an object with fit and crop, or null.');
      const { fit, crop } = input.picture;
      if (fit !== undefined) {
        if (fit === null) delete image.fit;
        else if (!['cover', 'contain', 'stretch', 'none'].includes(fit as string))
          throw fail(`Unsupported picture fit "${String(fit)}": use cover, contain, stretch or none.`);
        else image.fit = fit as string;
      }
      if (crop !== undefined) {
        if (crop === null) delete image.crop;
        else {
          const edges = ['left', 'top', 'right', 'bottom'] as const;
          if (
            !isObject(crop) ||
            !edges.every((e) => finite(crop[e]) && (crop[e] as number) >= 0 && (crop[e] as number) <= 1)
          ) {
            throw fail('Picture crop needs left, top, right and bottom fractions between 0 and 1.');
          }
          const c = Object.fromEntries(edges.map((e) => [e, round4(crop[e] as number)])) as Record<
            (typeof edges)[number],
            number
          >;
          if (c.left + c.right >= 1 || c.top + c.bottom >= 1)
            throw fail('Picture crop edges cannot remove 100% or more of the image width or height.');
          image.crop = c;
        }
      }
    }
    if (!same(image, o.image)) {
      set('image', o.image, image);
      groups.push('picture');
    }
  }

  if (input.textBox !== undefined) {
    if (!TEXT_BOX_TYPES.includes(type))
      throw fail(`Text box formatting is not supported on a ${type} object ("${id}").`);
    let box: JsonObject | undefined;
    if (input.textBox !== null) {
      if (!isObject(input.textBox)) throw fail('Text box formatting must be an object of text box settings, or null.');
      const choice =
        (field: string, allowed: string[]) =>
        (v: unknown): string => {
          if (!allowed.includes(v as string))
            throw fail(`Unsupported text box ${field} "${String(v)}": use ${allowed.join(', ')}.`);
          return v as string;
        };
      const flag =
        (field: string) =>
        (v: unknown): boolean => {
          if (typeof v !== 'boolean') throw fail(`Text box ${field} must be true, false or null.`);
          return v;
        };
      box = patchRecord(o.textBox, input.textBox, 'text box', {
        verticalAlign: choice('verticalAlign', ['top', 'middle', 'bottom']),
        autoFit: choice('autoFit', ['none', 'shrinkText', 'resizeShape']),
        wrap: flag('wrap'),
        scrollOverflow: flag('scrollOverflow'),
        marginsPx: (v) => {
          const sides = ['left', 'top', 'right', 'bottom'] as const;
          if (!isObject(v) || !sides.every((k) => finite(v[k]) && (v[k] as number) >= 0))
            throw fail('Text box marginsPx needs left, top, right and bottom of 0 or more pixels.');
          return Object.fromEntries(sides.map((k) => [k, round2(v[k] as number)])) as JsonObject;
        },
      });
      if (Object.keys(box).length === 0) box = undefined;
    }
    if (!same(box, o.textBox)) {
      set('textBox', o.textBox, box);
      groups.push('text box');
    }
  }

  if (input.opacity !== undefined) {
    const v = input.opacity;
    if (v !== null && !(finite(v) && v >= 0 && v <= 1)) throw fail('Opacity must be a number from 0 to 1.');
    const next = v === null ? undefined : round4(v as number);
    if (!same(next, o.opacity)) {
      set('opacity', o.opacity, next);
      groups.push('opacity');
    }
  }

  const label = groups.length === 1 ? `Format ${groups[0]} (${id})` : `Format object (${id})`;
  return plan(label, ops, [id]);
}

/** The `set_text_box` tool: text box settings only, or null to clear them; refuses a request that changes nothing. */
export function setTextBox(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; textBox: unknown },
): EditPlan {
  if (input?.textBox === undefined)
    throw fail('Pass textBox settings, or null to clear the text box. Try: pass {"verticalAlign": "middle"}.');
  const edit = formatObject(doc, {
    objectId: input.objectId,
    slideId: input.slideId,
    layerId: input.layerId,
    textBox: input.textBox,
  });
  if (edit.ops.length === 0)
    throw fail(
      `Text box of "${input.objectId}" already has these settings. Try: get_object to read them, then supply a different value.`,
    );
  return edit;
}
