// Slide objects of published Captivate items: bounds from their coordinate box, paint, states and text.
import type { Fill, ObjectState, SlideObject, Stroke, Text } from '@dunmarrow/zoz';
import type { CaptivateContext } from './context.js';
import { detached, numberOf, stringOf } from './scan.js';
import type { ScannedCoordinates, ScannedItem } from './tables.js';

export const TEXT_CODES = new Set([589, 590, 1250, 652]);
export const GROUP_CODES = new Set([1268, 683]);

export interface Paint {
  fill?: Fill;
  stroke?: Stroke;
  opacity?: number;
  raw: Record<string, unknown>;
}

/** Shape paint from a coordinate record: fill from the background colour and alpha, stroke from the shape colour. */
export function paintOf(c: ScannedCoordinates | undefined): Paint | undefined {
  if (!c) return undefined;
  const raw: Record<string, unknown> = {};
  if (c.backgroundColor) raw.bc = c.backgroundColor;
  if (c.shapeColor) raw.sc = c.shapeColor;
  if (c.fillAlpha !== undefined) raw.fa = c.fillAlpha;
  if (c.strokeWidth !== undefined) raw.sw = c.strokeWidth;
  if (!Object.keys(raw).length) return undefined;
  const paint: Paint = { raw };
  const alpha = c.fillAlpha;
  if (alpha === 0) {
    paint.fill = { type: 'none' };
    paint.opacity = 0;
  } else if (c.backgroundColor) {
    if (alpha !== undefined && alpha < 100 && alpha > 0) {
      const color =
        c.backgroundColor.length === 7
          ? `${c.backgroundColor}${Math.round((alpha / 100) * 255)
              .toString(16)
              .padStart(2, '0')}`
          : c.backgroundColor;
      paint.fill = { type: 'solid', color };
      paint.opacity = alpha / 100;
    } else paint.fill = { type: 'solid', color: c.backgroundColor };
  }
  const width = c.strokeWidth ?? 1;
  if (c.shapeColor && width > 0) paint.stroke = { widthPx: width, color: c.shapeColor };
  return paint;
}

/** The built-in state a state name reads as, on its lower-case name, first match winning. */
export function builtInState(name: string): ObjectState['builtIn'] | undefined {
  const n = name.toLowerCase();
  if (n.includes('disabled')) return 'disabled';
  if (n.includes('down') || n.includes('press')) return 'down';
  if (n.includes('hover') || n.includes('rollover')) return 'hover';
  if (n.includes('selected') || n.includes('select')) return 'selected';
  if (n.includes('visited')) return 'visited';
  if (n.includes('drag')) return 'dragOver';
  if (n.includes('drop')) return n.includes('incorrect') || n.includes('wrong') ? 'dropIncorrect' : 'dropCorrect';
  if (n === 'normal') return 'normal';
  return undefined;
}

/** States from the item's state names; the first normal one is the default and the initial state. */
export function statesOf(ctx: CaptivateContext, item: ScannedItem): { states?: ObjectState[]; initialState?: string } {
  const states: ObjectState[] = [];
  const names = new Set<string>();
  const taken = new Set<string>();
  let initial: string | undefined;
  for (const raw of item.states) {
    const name = raw.trim();
    if (!name || names.has(name)) continue;
    names.add(name);
    let builtIn = builtInState(name);
    if (builtIn && taken.has(builtIn)) builtIn = undefined;
    if (builtIn) taken.add(builtIn);
    const state: ObjectState = {
      name,
      ...(builtIn ? { builtIn } : {}),
      sourceRef: { id: `${item.id}:${name}`, kind: 'state', part: ctx.part },
    };
    if (builtIn === 'normal' && initial === undefined) {
      state.isDefault = true;
      initial = name;
    }
    states.push(state);
  }
  // A lone default state says nothing the object does not already say.
  if (!states.length || (states.length === 1 && initial !== undefined)) return {};
  return { states, ...(initial !== undefined ? { initialState: initial } : {}) };
}

/** Item vendor data kept beside every object. */
export function itemVendor(
  item: ScannedItem | undefined,
  coords: ScannedCoordinates | undefined,
  zIndex: number,
  extra: Record<string, unknown> = {},
): Record<string, unknown> {
  const v: Record<string, unknown> = { zIndex };
  if (item?.type !== undefined) v.typeCode = item.type;
  if (item?.tag !== undefined) v.tag = item.tag;
  if (coords?.fillAlpha !== undefined) v.fillAlpha = coords.fillAlpha;
  if (coords?.imagePath) v.ip = coords.imagePath;
  for (const key of ['iip', 'css', 'wosvg', 'p0'] as const) {
    const raw = item?.fields.get(key) ?? coords?.fields.get(key);
    if (!raw) continue;
    if (key === 'wosvg') {
      const n = numberOf(raw);
      v.wosvg = raw.text === 'true' ? true : raw.text === 'false' ? false : (n ?? detached(raw.text));
    } else v[key] = stringOf(raw) ?? detached(raw.text);
  }
  // Added to the same object rather than spread into a new one, which would take a hidden class of
  // its own for every item.
  for (const key of Object.keys(extra)) v[key] = extra[key];
  return v;
}

export function boundsOf(c: ScannedCoordinates | undefined) {
  const b = c?.box;
  return b ? { x: b.x1, y: b.y1, width: b.x2 - b.x1, height: b.y2 - b.y1 } : undefined;
}

/** An empty text, for text objects whose caption holds nothing readable. */
export const EMPTY_TEXT: Text = { plain: '' };

export type ObjectDraft = SlideObject;
