// The Format tab's shape and size changes: each one batch over the selected objects, through the
// object-format and geometry builders.
import { type DocumentOperation, type JsonObject } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';

import { parseTransparency, type Parsed } from './numbers';
import type { SelectedObject } from './selection-kind';
import { textBatchLabel } from './text-mode';

type Obj = Record<string, unknown>;
export type FormatBatch = { label: string; ops: DocumentOperation[] };

export const SHAPE_SHADOW = { color: '#00000040', blurPx: 10, offsetXPx: 0, offsetYPx: 4 };
export const SHAPE_GLOW = { color: '#38BDF899', radiusPx: 12 };
export const OUTLINE_WEIGHTS = [0.75, 1, 1.5, 2.25, 3, 4.5, 6];
export const OUTLINE_DASHES = [
  { value: 'solid', label: 'Solid' },
  { value: 'dash', label: 'Dash' },
  { value: 'dot', label: 'Dot' },
  { value: 'dashDot', label: 'Dash dot' },
  { value: 'longDash', label: 'Long dash' },
];
export const TRANSPARENCY_PRESETS = [0, 25, 50, 75];
export const POSITION_ERROR = 'Enter a position in pixels, such as 120.';
export const SIZE_ERROR = 'Enter a size of 0 px or more.';
export const RADIUS_ERROR = 'Enter a corner radius of 0 px or more.';

const ref = (t: SelectedObject) => ({
  objectId: t.id,
  slideId: t.slideId,
  ...(t.layerId ? { layerId: t.layerId } : {}),
});
const shapeOf = (t: SelectedObject) => (t.object.shape ?? undefined) as Obj | undefined;

function over(
  targets: readonly SelectedObject[],
  base: string,
  one: (t: SelectedObject) => { label: string; ops: DocumentOperation[] },
): FormatBatch {
  const ops: DocumentOperation[] = [];
  let label = base;
  for (const t of targets) {
    const plan = one(t);
    label = plan.label;
    ops.push(...plan.ops);
  }
  return { label: targets.length === 1 ? label : textBatchLabel(base, targets.length), ops };
}

/** On when every object has the effect; toggling then removes it from all, else adds it to all. */
export function effectOn(targets: readonly SelectedObject[], effect: 'shadow' | 'glow'): boolean {
  return targets.length > 0 && targets.every((t) => shapeOf(t)?.[effect] !== undefined);
}
export function toggleShapeEffect(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  effect: 'shadow' | 'glow',
): FormatBatch {
  const value = effectOn(targets, effect) ? null : effect === 'shadow' ? SHAPE_SHADOW : SHAPE_GLOW;
  return over(targets, effect === 'shadow' ? 'Shape shadow' : 'Shape glow', (t) =>
    builders().formatObject(doc, { ...ref(t), [effect]: value }),
  );
}

export function noFillBatch(doc: JsonObject, targets: readonly SelectedObject[]): FormatBatch {
  return over(targets, 'No fill', (t) => builders().formatObject(doc, { ...ref(t), fill: { type: 'none' } }));
}

/** No outline keeps the outline's colour and dash, with no width. */
export function noOutlineBatch(doc: JsonObject, targets: readonly SelectedObject[]): FormatBatch {
  return over(targets, 'No outline', (t) => builders().formatObject(doc, { ...ref(t), stroke: { widthPx: 0 } }));
}

export function outlineWeightBatch(doc: JsonObject, targets: readonly SelectedObject[], widthPx: number): FormatBatch {
  return over(targets, 'Outline weight', (t) => builders().formatObject(doc, { ...ref(t), stroke: { widthPx } }));
}

/** A dash needs a width: an outline without one takes 1 px. */
export function outlineDashBatch(doc: JsonObject, targets: readonly SelectedObject[], dash: string): FormatBatch {
  return over(targets, 'Outline dash', (t) => {
    const width = (shapeOf(t)?.stroke as Obj | undefined)?.widthPx;
    return builders().formatObject(doc, {
      ...ref(t),
      stroke: { dash, ...(typeof width === 'number' ? {} : { widthPx: 1 }) },
    });
  });
}

export function cornerRadiusBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  text: string,
): Parsed<FormatBatch> {
  const t = text.trim().replace(/\s*px$/i, '');
  const n = t === '' ? null : /^(?:\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : NaN;
  if (n !== null && !Number.isFinite(n)) return { ok: false, error: RADIUS_ERROR };
  return {
    ok: true,
    value: over(targets, 'Corner radius', (x) => builders().formatObject(doc, { ...ref(x), cornerRadiusPx: n })),
  };
}

/** Transparency in percent; an empty entry or the remove choice clears the setting. */
export function transparencyBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  text: string | null,
): Parsed<FormatBatch> {
  let opacity: number | null = null;
  if (text !== null && text.trim() !== '') {
    const parsed = parseTransparency(text);
    if (!parsed.ok) return parsed;
    opacity = parsed.value;
  }
  return {
    ok: true,
    value: over(targets, 'Transparency', (t) => builders().formatObject(doc, { ...ref(t), opacity })),
  };
}

export function transparencyText(targets: readonly SelectedObject[]): string {
  const o = targets[targets.length - 1]?.object.opacity;
  return typeof o === 'number' ? String(Math.round((1 - o) * 1000) / 10) : '';
}

// ---- size and position ----

export type GeometryField = 'x' | 'y' | 'width' | 'height';
export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function boundsOf(object: Obj | undefined): Bounds | undefined {
  const b = object?.bounds as Obj | undefined;
  if (!b || !['x', 'y', 'width', 'height'].every((k) => typeof b[k] === 'number')) return undefined;
  return b as unknown as Bounds;
}

/**
 * A typed position or size for the primary object, keeping the aspect ratio when locked; other
 * selected objects take the same value of that field.
 */
export function geometryBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  field: GeometryField,
  text: string,
  lockAspect: boolean,
): Parsed<FormatBatch | undefined> {
  const position = field === 'x' || field === 'y';
  const t = text.trim().replace(/\s*px$/i, '');
  const n = /^[+-]?(?:\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : NaN;
  if (!Number.isFinite(n) || (!position && n < 0)) return { ok: false, error: position ? POSITION_ERROR : SIZE_ERROR };
  const value = Math.round(n * 100) / 100;
  const names: Record<GeometryField, string> = { x: 'X position', y: 'Y position', width: 'Width', height: 'Height' };
  const batch = over(targets, names[field], (target) => {
    const b = boundsOf(target.object);
    if (!b) return { label: names[field], ops: [] };
    const change: Partial<Bounds> = { [field]: value };
    if (lockAspect && !position && b.width > 0 && b.height > 0) {
      const ratio = b.width / b.height;
      if (field === 'width') change.height = Math.round((value / ratio) * 100) / 100;
      else change.width = Math.round(value * ratio * 100) / 100;
    }
    return builders().set_object_geometry(doc, { ...ref(target), ...change });
  });
  return { ok: true, value: batch.ops.length > 0 ? batch : undefined };
}

// ---- playback ----

export type PlaybackField = 'autoplay' | 'loop' | 'showControls';
export function playbackBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  field: PlaybackField | 'clear',
): FormatBatch {
  const media = targets.filter((t) => t.object.type === 'audio' || t.object.type === 'video');
  if (field === 'clear')
    return over(media, 'Playback', (t) => {
      const m = (t.object.media ?? {}) as Obj;
      if (m.autoplay === undefined && m.loop === undefined && m.showControls === undefined)
        return { label: 'Playback', ops: [] };
      return builders().appearance.setMediaPlayback(doc, {
        objectId: t.id,
        slideId: t.slideId,
        autoplay: null,
        loop: null,
        showControls: null,
      });
    });
  const on = media.length > 0 && media.every((t) => ((t.object.media ?? {}) as Obj)[field] === true);
  return over(media, 'Playback', (t) => {
    const current = ((t.object.media ?? {}) as Obj)[field];
    if (current === !on) return { label: 'Playback', ops: [] };
    return builders().appearance.setMediaPlayback(doc, { objectId: t.id, slideId: t.slideId, [field]: !on });
  });
}

type FormatPart = 'field' | 'transparency' | 'radius' | 'outline-style' | 'playback-clear' | 'styles' | 'save-style';
const field = { part: 'field' as const, replaces: true };
const transparency = { opacity: { part: 'transparency' as const, keys: ['opacity'], replaces: true } };
const styles = {
  'quick-styles': { part: 'styles' as const, keys: ['quick-styles'], replaces: true },
  'save-style': { part: 'save-style' as const, keys: ['save-style'], replaces: true },
};
/** The Format tab's own controls, by custom block and the registry command they stand beside. */
export const FORMAT_EXTRAS: Record<string, Record<string, { part: FormatPart; keys: string[]; replaces: boolean }>> = {
  size: {
    'object-x': { ...field, keys: ['object-x'] },
    'object-y': { ...field, keys: ['object-y'] },
    'object-width': { ...field, keys: ['object-width'] },
    'object-height': { ...field, keys: ['object-height'] },
  },
  'shape-styles': {
    ...transparency,
    ...styles,
    'corner-radius': { part: 'radius', keys: ['corner-radius'], replaces: true },
  },
  'picture-styles': { ...transparency, ...styles },
  transparency,
  playback: { 'media-controls': { part: 'playback-clear', keys: ['playback-clear'], replaces: false } },
};

// ---- quick styles ----

export const STYLE_NAME_ERROR = 'Enter a name for the new style.';

/** The course's own quick styles, then the built-in ones it has not taken in yet. */
export function quickStyleChoices(doc: JsonObject): { id: string; name: string }[] {
  const own = Array.isArray(doc.objectStyles)
    ? (doc.objectStyles as Obj[]).filter((s) => s && typeof s === 'object')
    : [];
  const builtIn = builders()
    .builtInQuickStyles(doc)
    .filter((b) => !own.some((s) => s.id === b.id));
  return [...own, ...builtIn].map((s) => ({ id: String(s.id), name: String(s.name ?? s.id) }));
}

export function applyQuickStyleBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  styleId: string,
): FormatBatch {
  const primary = targets[targets.length - 1];
  if (!primary) return { label: 'Quick style', ops: [] };
  return builders().applyObjectStyle(doc, {
    objectIds: targets.map((t) => t.id),
    slideId: primary.slideId,
    ...(primary.layerId ? { layerId: primary.layerId } : {}),
    styleId,
  });
}

/** The primary object's look goes into its applied style, or into a new style of the given name. */
export function styleFromSelectionBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  name?: string,
): Parsed<FormatBatch> {
  const primary = targets[targets.length - 1];
  if (!primary) return { ok: true, value: { label: 'Quick style', ops: [] } };
  if (name !== undefined && name.trim() === '') return { ok: false, error: STYLE_NAME_ERROR };
  const plan = builders().quickStyleFromSelection(doc, {
    ...ref(primary),
    ...(name !== undefined ? { name: name.trim(), createNew: true } : {}),
  });
  return { ok: true, value: { label: plan.label, ops: plan.ops } };
}
