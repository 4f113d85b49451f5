// Responsive breakpoints: turning a course responsive or fixed, and per-breakpoint object overrides.
import { InvalidOperationError, UnknownEntityError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { findObject, plan, round2, type EditPlan } from './frame';
import { widgetPanelsWithPaths } from '../resolve';
import { slidesOf } from './structure-common';

export interface BreakpointPreset {
  key: string;
  id: string;
  name: string;
  device: 'desktop' | 'tablet' | 'phone';
  orientation: 'landscape' | 'portrait';
  minWidth: number;
  maxWidth?: number;
  canvas?: { width: number; height: number };
  preview: { width: number; height: number };
}

export const BREAKPOINT_PRESETS: readonly BreakpointPreset[] = [
  {
    key: 'desktop',
    id: 'bp-desktop',
    name: 'Desktop',
    device: 'desktop',
    orientation: 'landscape',
    minWidth: 1024,
    preview: { width: 1280, height: 720 },
  },
  {
    key: 'tablet-landscape',
    id: 'bp-tablet-landscape',
    name: 'Tablet landscape',
    device: 'tablet',
    orientation: 'landscape',
    minWidth: 900,
    maxWidth: 1023,
    canvas: { width: 1024, height: 768 },
    preview: { width: 1024, height: 768 },
  },
  {
    key: 'tablet-portrait',
    id: 'bp-tablet',
    name: 'Tablet',
    device: 'tablet',
    orientation: 'portrait',
    minWidth: 768,
    maxWidth: 899,
    canvas: { width: 768, height: 1024 },
    preview: { width: 768, height: 1024 },
  },
  {
    key: 'phone-landscape',
    id: 'bp-phone-landscape',
    name: 'Phone landscape',
    device: 'phone',
    orientation: 'landscape',
    minWidth: 568,
    maxWidth: 767,
    canvas: { width: 667, height: 375 },
    preview: { width: 667, height: 375 },
  },
  {
    key: 'phone-portrait',
    id: 'bp-phone',
    name: 'Phone',
    device: 'phone',
    orientation: 'portrait',
    minWidth: 0,
    maxWidth: 567,
    canvas: { width: 390, height: 844 },
    preview: { width: 390, height: 844 },
  },
];

const DOC: TargetRef = { type: 'document' };

function presetBreakpoint(p: BreakpointPreset): JsonObject {
  const bp: JsonObject = { id: p.id, name: p.name, minWidth: p.minWidth };
  if (p.maxWidth !== undefined) bp.maxWidth = p.maxWidth;
  if (p.canvas) {
    bp.canvasWidth = p.canvas.width;
    bp.canvasHeight = p.canvas.height;
  }
  return bp;
}

/** Exactly the override members, in order; entries that state nothing are dropped; an empty list is absent. */
export function normalizeOverrides(list: unknown): JsonObject[] | undefined {
  if (!Array.isArray(list)) return undefined;
  const out: JsonObject[] = [];
  for (const entry of list) {
    if (!isObject(entry)) continue;
    const next: JsonObject = { breakpointId: entry.breakpointId as string };
    if (entry.bounds !== undefined) next.bounds = deepCopy(entry.bounds as JsonValue);
    if (entry.hidden !== undefined) next.hidden = entry.hidden as boolean;
    if (entry.fontSizePt !== undefined) next.fontSizePt = entry.fontSizePt as number;
    if (Object.keys(next).length > 1) out.push(next);
  }
  return out.length > 0 ? out : undefined;
}

export interface ObjectWithTarget {
  object: JsonObject;
  target: TargetRef;
}

/** Every object of the slides, with the target that reaches it. */
export function allObjectsWithTargets(doc: JsonObject): ObjectWithTarget[] {
  const out: ObjectWithTarget[] = [];
  const objects = (list: unknown, slideId: string, layerId?: string) => {
    for (const o of Array.isArray(list) ? list : []) {
      if (!isObject(o)) continue;
      const target: TargetRef = { type: 'object', slideId, id: String(o.id) };
      if (layerId !== undefined) target.layerId = layerId;
      out.push({ object: o, target });
      objects(o.children, slideId, layerId);
      for (const s of Array.isArray(o.states) ? o.states : []) if (isObject(s)) objects(s.objects, slideId, layerId);
      for (const { panel } of widgetPanelsWithPaths(o.widget)) {
        objects(panel.objects, slideId, layerId);
        blocks(panel.blocks, slideId, layerId);
      }
    }
  };
  const blocks = (list: unknown, slideId: string, layerId?: string) => {
    for (const b of Array.isArray(list) ? list : []) {
      if (!isObject(b)) continue;
      objects(b.objects, slideId, layerId);
      blocks(b.blocks, slideId, layerId);
      for (const { panel } of widgetPanelsWithPaths(b.widget)) {
        objects(panel.objects, slideId, layerId);
        blocks(panel.blocks, slideId, layerId);
      }
    }
  };
  for (const slide of slidesOf(doc)) {
    const slideId = String(slide.id);
    objects(slide.objects, slideId);
    blocks(slide.blocks, slideId);
    for (const layer of Array.isArray(slide.layers) ? slide.layers : [])
      if (isObject(layer)) objects(layer.objects, slideId, String(layer.id));
  }
  return out;
}

function findBreakpoint(doc: JsonObject, id: unknown): JsonObject {
  if (typeof id !== 'string' || id.trim() === '') throw new InvalidOperationError('Breakpoint ID is required.');
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  const list = Array.isArray(canvas.breakpoints) ? canvas.breakpoints : [];
  if (canvas.layout !== 'responsive' || list.length === 0)
    throw new InvalidOperationError('Course canvas is not responsive; enable responsive breakpoints first.');
  const bp = list.find((b) => isObject(b) && b.id === id);
  if (!bp)
    throw new UnknownEntityError(
      { type: 'breakpoint', id },
      `Breakpoint "${id}" does not exist on doc.canvas.breakpoints.`,
    );
  return bp as JsonObject;
}

const bpName = (bp: JsonObject) => (typeof bp.name === 'string' && bp.name !== '' ? bp.name : String(bp.id));

export function enableResponsive(doc: JsonObject, presets: readonly BreakpointPreset[] = BREAKPOINT_PRESETS): EditPlan {
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  if (canvas.layout === 'flow')
    throw new InvalidOperationError(
      'Flow-layout courses reflow automatically and do not use fixed canvas breakpoints.',
    );
  if (typeof canvas.width !== 'number' || typeof canvas.height !== 'number')
    throw new InvalidOperationError('Responsive breakpoints require a course canvas width and height.');
  if (presets.length === 0) throw new InvalidOperationError('At least one breakpoint preset is required.');
  const existing = Array.isArray(canvas.breakpoints) ? (canvas.breakpoints as JsonObject[]) : [];
  const breakpoints = [
    ...deepCopy(existing),
    ...presets.filter((p) => !existing.some((b) => isObject(b) && b.id === p.id)).map(presetBreakpoint),
  ];
  const wasFixed = canvas.layout !== 'responsive';
  const label = wasFixed ? 'Enable responsive breakpoints' : 'Add responsive device breakpoints';
  if (!wasFixed && breakpoints.length === existing.length) return plan('Enable responsive breakpoints', [], []);
  const next = { ...deepCopy(canvas), layout: 'responsive', breakpoints };
  return plan(
    label,
    [{ kind: 'set', target: DOC, prop: ['canvas'], before: deepCopy(canvas), after: next }],
    [String(doc.id)],
  );
}

export function convertToFixed(doc: JsonObject): EditPlan {
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  const label = 'Convert course to fixed layout';
  if (canvas.layout !== 'responsive') return plan(label, [], []);
  if (slidesOf(doc).some((s) => s.layout === 'blocks'))
    throw new InvalidOperationError('Cannot convert to fixed canvas while the course contains block-layout slides.');
  const ops: DocumentOperation[] = [];
  const changed = [String(doc.id)];
  for (const { object, target } of allObjectsWithTargets(doc)) {
    if (object.breakpointOverrides === undefined) continue;
    ops.push({
      kind: 'set',
      target,
      prop: ['breakpointOverrides'],
      before: deepCopy(object.breakpointOverrides as JsonValue),
    });
    changed.push(String(object.id));
  }
  // Master and layout objects carry overrides too; leaving them would point at removed breakpoints.
  const shared: Array<[unknown, (string | number)[]]> = [];
  if (isObject(doc.master)) shared.push([doc.master.objects, ['master', 'objects']]);
  (Array.isArray(doc.layouts) ? doc.layouts : []).forEach(
    (l, i) => isObject(l) && shared.push([l.objects, ['layouts', i, 'objects']]),
  );
  for (const [list, path] of shared) {
    (Array.isArray(list) ? list : []).forEach((o, i) => {
      if (!isObject(o) || o.breakpointOverrides === undefined) return;
      ops.push({
        kind: 'set',
        target: DOC,
        prop: [...path, i, 'breakpointOverrides'],
        before: deepCopy(o.breakpointOverrides as JsonValue),
      });
      changed.push(String(o.id));
    });
  }
  const fixed: JsonObject = { layout: 'fixed', width: canvas.width as number, height: canvas.height as number };
  ops.push({ kind: 'set', target: DOC, prop: ['canvas'], before: deepCopy(canvas), after: fixed });
  return plan(label, ops, changed);
}

interface ObjectInput {
  breakpointId: unknown;
  objectId: string;
  slideId?: string;
  layerId?: string;
}

function overridesOp(target: TargetRef, before: unknown, after: JsonObject[] | undefined): DocumentOperation[] {
  if (JSON.stringify(before ?? null) === JSON.stringify(after ?? null)) return [];
  const op: DocumentOperation = { kind: 'set', target, prop: ['breakpointOverrides'] };
  if (before !== undefined) op.before = deepCopy(before as JsonValue);
  if (after !== undefined) op.after = after;
  return [op];
}

function entryFor(list: JsonObject[], breakpointId: string): JsonObject | undefined {
  return list.find((e) => e.breakpointId === breakpointId);
}

export function editBreakpointGeometry(
  doc: JsonObject,
  input: ObjectInput & { x?: unknown; y?: unknown; width?: unknown; height?: unknown },
): EditPlan {
  const bp = findBreakpoint(doc, input.breakpointId);
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const o = found.object;
  const list = (Array.isArray(o.breakpointOverrides) ? deepCopy(o.breakpointOverrides) : []) as JsonObject[];
  const entry = entryFor(list, String(bp.id));
  const effective = isObject(entry?.bounds) ? entry!.bounds : isObject(o.bounds) ? o.bounds : undefined;
  if (!effective)
    throw new InvalidOperationError(
      `Object "${input.objectId}" has no base layout bounds to override on breakpoint "${bpName(bp)}".`,
    );
  const changedFields: string[] = [];
  const bounds = deepCopy(effective);
  for (const field of ['x', 'y', 'width', 'height'] as const) {
    const v = input[field];
    if (v === undefined) continue;
    if (typeof v !== 'number' || !Number.isFinite(v))
      throw new InvalidOperationError(`Invalid ${field} value: must be a finite number.`);
    if ((field === 'width' || field === 'height') && v < 0)
      throw new InvalidOperationError(`Invalid ${field} value: must be greater than or equal to 0.`);
    if (v === effective[field] && isObject(entry?.bounds)) continue;
    bounds[field] = v;
    changedFields.push(field);
  }
  const where = `(${input.objectId} @ ${bpName(bp)})`;
  if (changedFields.length === 0) return plan(`Edit breakpoint geometry ${where}`, [], []);
  if (entry) entry.bounds = bounds;
  else list.push({ breakpointId: String(bp.id), bounds });
  const ops = overridesOp(found.target, o.breakpointOverrides, normalizeOverrides(list));
  const label =
    changedFields.length === 1
      ? `Edit breakpoint bounds.${changedFields[0]} ${where}`
      : `Edit breakpoint geometry ${where}`;
  return plan(label, ops, [input.objectId]);
}

export function setBreakpointVisibility(doc: JsonObject, input: ObjectInput & { hidden?: unknown }): EditPlan {
  if (input.hidden !== undefined && typeof input.hidden !== 'boolean')
    throw new InvalidOperationError('Invalid breakpoint hidden value: expected true, false, or undefined.');
  const bp = findBreakpoint(doc, input.breakpointId);
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const list = (
    Array.isArray(found.object.breakpointOverrides) ? deepCopy(found.object.breakpointOverrides) : []
  ) as JsonObject[];
  const entry = entryFor(list, String(bp.id));
  if (input.hidden === undefined) {
    if (entry) delete entry.hidden;
  } else if (entry) entry.hidden = input.hidden;
  else list.push({ breakpointId: String(bp.id), hidden: input.hidden });
  const where = `(${input.objectId} @ ${bpName(bp)})`;
  const label =
    input.hidden === undefined
      ? `Reset breakpoint visibility ${where}`
      : `${input.hidden ? 'Hide' : 'Show'} on breakpoint ${where}`;
  return plan(label, overridesOp(found.target, found.object.breakpointOverrides, normalizeOverrides(list)), [
    input.objectId,
  ]);
}

export function resetBreakpointOverride(doc: JsonObject, input: ObjectInput & { aspect?: 'bounds' | 'all' }): EditPlan {
  const bp = findBreakpoint(doc, input.breakpointId);
  const found = findObject(doc, input.objectId, input.slideId, input.layerId);
  const where = `(${input.objectId} @ ${bpName(bp)})`;
  const list = (
    Array.isArray(found.object.breakpointOverrides) ? deepCopy(found.object.breakpointOverrides) : []
  ) as JsonObject[];
  const entry = entryFor(list, String(bp.id));
  if (!entry) return plan(`Reset breakpoint override ${where}`, [], []);
  const next =
    input.aspect === 'bounds'
      ? list.map((e) => (e === entry ? (({ bounds: _drop, ...rest }) => rest)(e) : e))
      : list.filter((e) => e !== entry);
  return plan(
    `Reset breakpoint override ${where}`,
    overridesOp(found.target, found.object.breakpointOverrides, normalizeOverrides(next)),
    [input.objectId],
  );
}

export function moveAtBreakpoint(
  doc: JsonObject,
  target: TargetRef,
  breakpointId: string,
  offset: { x: number; y: number },
): DocumentOperation[] {
  if (!isObject(offset) || !Number.isFinite(offset.x) || !Number.isFinite(offset.y))
    throw new InvalidOperationError('Invalid canvas movement.');
  if (offset.x === 0 && offset.y === 0) return [];
  const bp = findBreakpoint(doc, breakpointId);
  const found = findObject(doc, String(target.id), target.slideId, target.layerId);
  const ops: DocumentOperation[] = [];
  const visit = (o: JsonObject) => {
    const list = (Array.isArray(o.breakpointOverrides) ? deepCopy(o.breakpointOverrides) : []) as JsonObject[];
    const entry = entryFor(list, String(bp.id));
    const effective = isObject(entry?.bounds) ? entry!.bounds : isObject(o.bounds) ? o.bounds : undefined;
    if (effective && typeof effective.x === 'number' && typeof effective.y === 'number') {
      const x = round2(effective.x + offset.x);
      const y = round2(effective.y + offset.y);
      if (!Number.isFinite(x) || !Number.isFinite(y)) throw new InvalidOperationError('Invalid resulting bounds.');
      const bounds = { ...deepCopy(effective), x, y };
      if (entry) entry.bounds = bounds;
      else list.push({ breakpointId: String(bp.id), bounds });
      ops.push(...overridesOp({ ...found.target, id: String(o.id) }, o.breakpointOverrides, normalizeOverrides(list)));
    }
    if (o.type === 'group') for (const c of Array.isArray(o.children) ? o.children : []) if (isObject(c)) visit(c);
  };
  visit(found.object);
  return ops;
}

export function countOverrides(doc: JsonObject, breakpointId?: string): number {
  let n = 0;
  for (const { object } of allObjectsWithTargets(doc)) {
    for (const e of Array.isArray(object.breakpointOverrides) ? object.breakpointOverrides : []) {
      if (isObject(e) && (breakpointId === undefined || e.breakpointId === breakpointId)) n++;
    }
  }
  return n;
}
