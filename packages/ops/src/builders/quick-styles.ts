// Object quick styles: the built-in set, lookup and applying one to objects.
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation } from '../types';
import { findObject, plan, type EditPlan } from './frame';
import { applyOperation } from '../operations';
import { nextAuthoredId } from '../authored-ids';

const STYLEABLE = ['text', 'image', 'vector', 'shape', 'button', 'textEntry', 'slider', 'dial', 'other'];
const TEXT_BOX_FIELDS = ['verticalAlign', 'autoFit', 'wrap', 'scrollOverflow', 'marginsPx'];
const margins = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });
const solid = (color: JsonValue) => ({ type: 'solid', color });

/** The built-in styles against a theme: palette references where the theme has the slot, literals otherwise. */
export function builtInQuickStyles(doc: JsonObject): JsonObject[] {
  const colors = isObject(doc.theme) && isObject(doc.theme.colors) ? doc.theme.colors : {};
  const slot = (name: string, literal: string, mods: JsonObject = {}): JsonValue =>
    typeof colors[name] === 'string' ? { themeColor: name, ...mods } : literal;
  const hexAccent = typeof colors.accent1 === 'string' && /^#[0-9A-Fa-f]{6}/.test(colors.accent1);
  const accent: JsonValue = hexAccent ? { themeColor: 'accent1' } : '#17665A';
  const mix = (hex: string) =>
    '#' +
    [1, 3, 5]
      .map((i) =>
        Math.round(parseInt(hex.slice(i, i + 2), 16) + (255 - parseInt(hex.slice(i, i + 2), 16)) * 0.85)
          .toString(16)
          .padStart(2, '0'),
      )
      .join('')
      .toUpperCase();
  const tint: JsonValue = hexAccent ? { themeColor: 'accent1', lumMod: 0.15, lumOff: 0.85 } : mix('#17665A');
  return [
    { id: 'obj-style-accent-solid', name: 'Solid Accent', shape: { fill: solid(slot('accent1', '#2563EB')) } },
    {
      id: 'obj-style-subtle-outline',
      name: 'Subtle Outline',
      shape: {
        fill: solid(slot('accent1', '#F8FAFC', { lumMod: 0.05, lumOff: 0.95 })),
        stroke: { color: slot('accent1', '#2563EB'), widthPx: 2, dash: 'solid' },
      },
    },
    {
      id: 'obj-style-elevated-card',
      name: 'Elevated Card',
      shape: {
        kind: 'roundedRectangle',
        cornerRadiusPx: 10,
        fill: solid(slot('light1', '#FFFFFF')),
        stroke: { color: slot('accent1', '#CBD5E1', { lumMod: 0.4, lumOff: 0.6 }), widthPx: 1 },
        shadow: { color: '#0F172A26', blurPx: 12, offsetXPx: 0, offsetYPx: 4 },
      },
      textBox: { marginsPx: margins(16, 12, 16, 12) },
    },
    {
      id: 'obj-style-glow-callout',
      name: 'Glow Callout',
      shape: {
        kind: 'roundedRectangle',
        cornerRadiusPx: 8,
        fill: solid(slot('accent1', '#EFF6FF', { lumMod: 0.1, lumOff: 0.9 })),
        stroke: { color: slot('accent1', '#3B82F6'), widthPx: 2 },
        glow: { color: slot('accent1', '#3B82F666', { alpha: 0.4 }), radiusPx: 10 },
      },
      textBox: { verticalAlign: 'middle', marginsPx: margins(12, 8, 12, 8) },
    },
    {
      id: 'obj-style-dark-banner',
      name: 'Dark Banner',
      shape: {
        fill: solid(slot('dark1', '#0F172A')),
        stroke: { color: slot('dark1', '#334155', { lumMod: 0.75, lumOff: 0.25 }), widthPx: 1 },
      },
      textBox: { verticalAlign: 'middle', marginsPx: margins(16, 10, 16, 10) },
    },
    {
      id: 'obj-style-framed-picture',
      name: 'Framed Picture',
      shape: {
        stroke: { color: slot('dark1', '#1E293B'), widthPx: 3 },
        shadow: { color: '#0F172A33', blurPx: 10, offsetXPx: 0, offsetYPx: 4 },
      },
      image: { fit: 'cover' },
    },
    {
      id: 'obj-style-button',
      name: 'Theme Button',
      shape: { cornerRadiusPx: 8, fill: solid(tint), stroke: { color: accent, widthPx: 2 } },
      textBox: { verticalAlign: 'middle', marginsPx: margins(12, 8, 12, 8) },
    },
    {
      id: 'obj-style-theme-shape',
      name: 'Theme Shape',
      shape: { fill: solid(tint), stroke: { color: accent, widthPx: 2 } },
      textBox: { marginsPx: margins(12, 8, 12, 8) },
    },
  ] as JsonObject[];
}

function documentStyles(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.objectStyles) ? doc.objectStyles.filter(isObject) : [];
}

export function findQuickStyle(doc: JsonObject, request: string): { style: JsonObject; builtIn: boolean } | undefined {
  const own = documentStyles(doc);
  const builtIns = builtInQuickStyles(doc).filter((b) => !own.some((s) => s.id === b.id));
  const exact = own.find((s) => s.id === request) ?? builtIns.find((s) => s.id === request);
  if (exact) return { style: exact, builtIn: !own.includes(exact) };
  const lower = request.trim().toLowerCase();
  let normal = lower.replace(/\s+/g, '-');
  if (normal.startsWith('style-')) normal = 'obj-' + normal;
  else if (!normal.startsWith('obj-style-')) normal = 'obj-style-' + normal;
  for (const [list, builtIn] of [
    [own, false],
    [builtIns, true],
  ] as const) {
    const hit = list.find(
      (s) =>
        String(s.id).toLowerCase() === lower ||
        String(s.id).toLowerCase() === normal ||
        String(s.name).toLowerCase() === lower,
    );
    if (hit) return { style: hit, builtIn };
  }
  return undefined;
}

export function applyObjectStyle(
  doc: JsonObject,
  input: {
    objectId?: string;
    objectIds?: string[];
    slideId?: string;
    layerId?: string;
    styleId: string | null;
    preserveOverrides?: boolean;
  },
): EditPlan {
  const ids = input.objectIds ?? (input.objectId !== undefined ? [input.objectId] : []);
  if (ids.length === 0)
    throw new InvalidOperationError('Select at least one object before applying an object quick style.');
  const ops: DocumentOperation[] = [];
  let style: { style: JsonObject; builtIn: boolean } | undefined;
  if (input.styleId !== null) {
    style = typeof input.styleId === 'string' ? findQuickStyle(doc, input.styleId) : undefined;
    if (!style) {
      const own = documentStyles(doc);
      const all = [...own, ...builtInQuickStyles(doc).filter((b) => !own.some((s) => s.id === b.id))];
      throw new InvalidOperationError(
        `Unknown object style "${String(input.styleId)}". Try: choose one of ${all.map((s) => `"${s.id}" (${s.name})`).join(', ')}, or pass null to clear the object style.`,
      );
    }
    if (style.builtIn) {
      if (Array.isArray(doc.objectStyles))
        ops.push({
          kind: 'insert',
          target: { type: 'document' },
          prop: ['objectStyles'],
          index: doc.objectStyles.length,
          value: deepCopy(style.style),
        });
      else
        ops.push({ kind: 'set', target: { type: 'document' }, prop: ['objectStyles'], after: [deepCopy(style.style)] });
    }
  }
  const changed: string[] = [];
  for (const id of ids) {
    const found = findObject(doc, id, input.slideId, input.layerId);
    const o = found.object;
    const next = deepCopy(o);
    if (style) next.styleId = String(style.style.id);
    else delete next.styleId;
    const pictureVector =
      o.type === 'vector' && o.image !== undefined && !(isObject(o.shape) && o.shape.pathData !== undefined);
    if (!input.preserveOverrides && style && STYLEABLE.includes(String(o.type)) && !pictureVector) {
      const s = style.style;
      if (isObject(next.shape)) {
        for (const f of ['fill', 'stroke', 'shadow', 'glow']) delete next.shape[f];
        if (isObject(s.shape) && s.shape.cornerRadiusPx !== undefined) delete next.shape.cornerRadiusPx;
        if (Object.keys(next.shape).length === 0 && o.type !== 'shape') delete next.shape;
      }
      if (isObject(next.textBox) && isObject(s.textBox)) {
        for (const f of TEXT_BOX_FIELDS) if (s.textBox[f] !== undefined) delete next.textBox[f];
        if (Object.keys(next.textBox).length === 0) delete next.textBox;
      }
      if (isObject(next.image) && isObject(s.image))
        for (const f of ['fit', 'crop']) if (s.image[f] !== undefined) delete next.image[f];
      if (s.opacity !== undefined) delete next.opacity;
    }
    for (const key of new Set([...Object.keys(o), ...Object.keys(next)])) {
      if (JSON.stringify(o[key]) === JSON.stringify(next[key])) continue;
      const op: DocumentOperation = { kind: 'set', target: found.target, prop: [key] };
      if (o[key] !== undefined) op.before = deepCopy(o[key]);
      if (next[key] !== undefined) op.after = deepCopy(next[key] as JsonValue);
      ops.push(op);
    }
    changed.push(id);
  }
  return plan(style ? `Apply "${style.style.name}" quick style` : 'Clear object quick style', ops, changed);
}

// ---- a quick style from the selection ----

function lookOf(o: JsonObject, base: JsonObject): JsonObject {
  const style = deepCopy(base);
  if (typeof o.opacity === 'number') style.opacity = o.opacity;
  const shape = isObject(o.shape) ? o.shape : {};
  const next: JsonObject = isObject(style.shape) ? (style.shape as JsonObject) : {};
  if (typeof shape.kind === 'string' && shape.pathData === undefined) next.kind = shape.kind;
  for (const f of ['cornerRadiusPx', 'fill', 'stroke', 'shadow'])
    if (shape[f] !== undefined) next[f] = deepCopy(shape[f] as JsonValue);
  if (isObject(shape.glow)) next.glow = { ...(isObject(next.glow) ? next.glow : {}), ...deepCopy(shape.glow) };
  if (Object.keys(next).length > 0) style.shape = next;
  if (isObject(o.textBox)) {
    const box: JsonObject = isObject(style.textBox) ? (style.textBox as JsonObject) : {};
    for (const f of TEXT_BOX_FIELDS) if (o.textBox[f] !== undefined) box[f] = deepCopy(o.textBox[f] as JsonValue);
    if (Object.keys(box).length > 0) style.textBox = box;
  }
  if (isObject(o.image)) {
    const image: JsonObject = isObject(style.image) ? (style.image as JsonObject) : {};
    for (const f of ['fit', 'crop']) if (o.image[f] !== undefined) image[f] = deepCopy(o.image[f] as JsonValue);
    if (Object.keys(image).length > 0) style.image = image;
  }
  return style;
}

function unknownStyle(doc: JsonObject, id: unknown): InvalidOperationError {
  const own = documentStyles(doc);
  const all = [...own, ...builtInQuickStyles(doc).filter((b) => !own.some((s) => s.id === b.id))];
  return new InvalidOperationError(
    `Unknown object style "${String(id)}". Try: choose one of ${all.map((s) => `"${s.id}" (${s.name})`).join(', ')} (list_styles describes each).`,
  );
}

/** Updates or creates a quick style from an object's look; the object then takes that style. */
export function quickStyleFromSelection(
  doc: JsonObject,
  input: { objectId: string; slideId?: string; layerId?: string; styleId?: string; name?: string; createNew?: boolean },
): EditPlan & { style: JsonObject } {
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const name = typeof input.name === 'string' ? input.name.trim() : '';
  const targetId =
    input.styleId ?? (input.createNew || name ? undefined : typeof o.styleId === 'string' ? o.styleId : undefined);
  const ops: DocumentOperation[] = [];
  let style: JsonObject;
  let label: string;
  if (targetId !== undefined) {
    const existing = findQuickStyle(doc, targetId);
    if (!existing) throw unknownStyle(doc, targetId);
    style = lookOf(o, existing.style);
    if (name) style.name = name;
    const own = documentStyles(doc);
    const at = Array.isArray(doc.objectStyles) ? doc.objectStyles.indexOf(existing.style) : -1;
    if (existing.builtIn || at < 0) {
      ops.push(
        Array.isArray(doc.objectStyles)
          ? {
              kind: 'insert',
              target: { type: 'document' },
              prop: ['objectStyles'],
              index: doc.objectStyles.length,
              value: style,
            }
          : { kind: 'set', target: { type: 'document' }, prop: ['objectStyles'], after: [style] },
      );
    } else if (JSON.stringify(own[own.indexOf(existing.style)]) !== JSON.stringify(style)) {
      ops.push({
        kind: 'set',
        target: { type: 'document' },
        prop: ['objectStyles', at],
        before: deepCopy(existing.style),
        after: style,
      });
    }
    label = `Update "${String(style.name)}" quick style from selection`;
  } else {
    if (!name)
      throw new InvalidOperationError(
        'Provide a styleId to update or a non-empty name to create a new object quick style from the selection.',
      );
    const current = typeof o.styleId === 'string' ? findQuickStyle(doc, o.styleId)?.style : undefined;
    const base: JsonObject = current ? deepCopy(current) : {};
    const id = nextAuthoredId(doc, 'object-style');
    style = { ...lookOf(o, base), id, name };
    const ordered: JsonObject = { id, name };
    for (const [k, v] of Object.entries(style)) if (k !== 'id' && k !== 'name') ordered[k] = v;
    style = ordered;
    ops.push(
      Array.isArray(doc.objectStyles)
        ? {
            kind: 'insert',
            target: { type: 'document' },
            prop: ['objectStyles'],
            index: doc.objectStyles.length,
            value: style,
          }
        : { kind: 'set', target: { type: 'document' }, prop: ['objectStyles'], after: [style] },
    );
    label = `Create "${name}" quick style from selection`;
  }
  // The object's own look is now in the style: apply it on the updated course so the overrides go.
  const after = deepCopy(doc);
  for (const op of ops) applyOperation(after, deepCopy(op));
  const applied = applyObjectStyle(after, {
    objectId: input.objectId,
    ...(input.slideId !== undefined ? { slideId: input.slideId } : {}),
    ...(input.layerId !== undefined ? { layerId: input.layerId } : {}),
    styleId: String(style.id),
  });
  ops.push(...applied.ops);
  return { ...plan(label, ops, [String(style.id), input.objectId]), style };
}
