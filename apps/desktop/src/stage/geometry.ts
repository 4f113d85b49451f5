// Pure stage geometry in slide coordinates: zoom, snapping, resizing and the bounds operations of one gesture.
import { round2, type DocumentOperation, type JsonObject } from '@dunmarrow/ops';

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Size {
  width: number;
  height: number;
}
export interface Point {
  x: number;
  y: number;
}

export const r2 = (v: number): number => round2(v);

// ---- zoom ----

export type Zoom = { mode: 'fit' } | { mode: 'manual'; scale: number };
export const ZOOM_STEPS: readonly number[] = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
export const MIN_SCALE = 0.25;
export const MAX_SCALE = 4;
export const ZOOM_EPSILON = 0.005;
const FIT_WIDTH_CAP = 880;
const FIT_HEIGHT_CAP = 500;
const FIT_MARGIN = 48;

export function clampScale(scale: number): number {
  if (!Number.isFinite(scale)) return 1;
  return r2(Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale)));
}

/** The box a fitted canvas must fit in: the stage width capped at 880 and at most 500 high. */
export function fitBox(stageWidth: number, freeHeight: number): Size {
  const width = Math.min(Math.max(0, stageWidth), FIT_WIDTH_CAP);
  const height = Math.max(1, Math.min(FIT_HEIGHT_CAP, freeHeight - FIT_MARGIN));
  return { width, height };
}

export function fitScale(canvas: Size, box: Size): number {
  if (!(canvas.width > 0) || !(canvas.height > 0) || !(box.width > 0) || !(box.height > 0)) return 1;
  return Math.min(box.width / canvas.width, box.height / canvas.height);
}

export function zoomView(canvas: Size, box: Size, zoom: Zoom): { scale: number; width: number; height: number } {
  const scale = zoom.mode === 'fit' ? fitScale(canvas, box) : clampScale(zoom.scale);
  return { scale, width: r2(canvas.width * scale), height: r2(canvas.height * scale) };
}

export function nextZoomStep(scale: number, direction: 'in' | 'out'): number {
  if (direction === 'in') return ZOOM_STEPS.find((s) => s > scale + ZOOM_EPSILON) ?? MAX_SCALE;
  const smaller = ZOOM_STEPS.filter((s) => s < scale - ZOOM_EPSILON);
  return smaller[smaller.length - 1] ?? MIN_SCALE;
}

// ---- screen to slide ----

/** A 2D linear map [a c; b d], as the first four numbers of a CSS matrix. */
export interface Linear2D {
  a: number;
  b: number;
  c: number;
  d: number;
}
export const IDENTITY: Linear2D = { a: 1, b: 0, c: 0, d: 1 };
export const NO_TRANSFORM = 'The rendered view has no usable movement transform.';
export const TRANSFORMED_READ_ONLY = 'This transformed view is read-only.';

export function multiply(m: Linear2D, n: Linear2D): Linear2D {
  return { a: m.a * n.a + m.c * n.b, b: m.b * n.a + m.d * n.b, c: m.a * n.c + m.c * n.d, d: m.b * n.c + m.d * n.d };
}

export function invert(m: Linear2D): Linear2D {
  const det = m.a * m.d - m.b * m.c;
  if (![m.a, m.b, m.c, m.d, det].every(Number.isFinite) || Math.abs(det) < 1e-12) throw new Error(NO_TRANSFORM);
  return { a: m.d / det, b: -m.b / det, c: -m.c / det, d: m.a / det };
}

export function screenToSlideDelta(dx: number, dy: number, view: Linear2D): Point {
  const inv = invert(view);
  const x = Math.round(inv.a * dx + inv.c * dy);
  const y = Math.round(inv.b * dx + inv.d * dy);
  return { x: x === 0 ? 0 : x, y: y === 0 ? 0 : y };
}

// ---- snapping ----

export type SnapKind = 'edge-start' | 'center' | 'edge-end';
export interface SnapTarget {
  target: number;
  kind: SnapKind;
  source: 'slide' | 'object';
}
export interface Guide {
  axis: 'x' | 'y';
  position: number;
  kind: SnapKind;
  source?: 'object';
}
export const SNAP_THRESHOLD = 6;

export function snapTargets(
  axis: 'x' | 'y',
  canvasSize: Size | undefined,
  otherBounds: readonly Bounds[],
): SnapTarget[] {
  const out: SnapTarget[] = [];
  const length = axis === 'x' ? canvasSize?.width : canvasSize?.height;
  if (canvasSize && typeof length === 'number' && Number.isFinite(length)) {
    out.push({ target: 0, kind: 'edge-start', source: 'slide' });
    out.push({ target: Math.round(length / 2), kind: 'center', source: 'slide' });
    out.push({ target: length, kind: 'edge-end', source: 'slide' });
  }
  for (const b of otherBounds) {
    const start = axis === 'x' ? b.x : b.y;
    const size = axis === 'x' ? b.width : b.height;
    out.push({ target: start, kind: 'edge-start', source: 'object' });
    out.push({ target: r2(start + size / 2), kind: 'center', source: 'object' });
    out.push({ target: r2(start + size), kind: 'edge-end', source: 'object' });
  }
  return out;
}

const guideOf = (axis: 'x' | 'y', t: SnapTarget): Guide => ({
  axis,
  position: t.target,
  kind: t.kind,
  ...(t.source === 'object' ? { source: 'object' as const } : {}),
});

export interface MoveSnapInput {
  startBounds: Bounds;
  rawDelta: Point;
  canvasSize?: Size;
  otherBounds: readonly Bounds[];
  snapEnabled: boolean;
  threshold?: number;
}

export function snapMove(input: MoveSnapInput): { delta: Point; guides: Guide[] } {
  const threshold = input.threshold ?? SNAP_THRESHOLD;
  const delta = { x: r2(input.rawDelta.x), y: r2(input.rawDelta.y) };
  const targets = {
    x: snapTargets('x', input.canvasSize, input.otherBounds),
    y: snapTargets('y', input.canvasSize, input.otherBounds),
  };
  if (!input.snapEnabled || (targets.x.length === 0 && targets.y.length === 0) || (delta.x === 0 && delta.y === 0)) {
    return { delta, guides: [] };
  }
  const guides: Guide[] = [];
  for (const axis of ['x', 'y'] as const) {
    if (delta[axis] === 0) continue;
    const start = (axis === 'x' ? input.startBounds.x : input.startBounds.y) + delta[axis];
    const size = axis === 'x' ? input.startBounds.width : input.startBounds.height;
    const points = [start, start + size / 2, start + size];
    let best: { diff: number; target: SnapTarget } | undefined;
    for (const t of targets[axis]) {
      for (const p of points) {
        const diff = t.target - p;
        if (Math.abs(diff) > threshold) continue;
        if (!best || Math.abs(diff) < Math.abs(best.diff)) best = { diff, target: t };
      }
    }
    if (best) {
      delta[axis] = r2(delta[axis] + best.diff);
      guides.push(guideOf(axis, best.target));
    }
  }
  return { delta, guides };
}

// ---- resize ----

export type HandleId = 'nw' | 'n' | 'ne' | 'w' | 'e' | 'sw' | 's' | 'se';
export interface ResizeHandle {
  id: HandleId;
  label: string;
  corner: boolean;
  cursor: string;
  dx: -1 | 0 | 1;
  dy: -1 | 0 | 1;
}
export const RESIZE_HANDLES: readonly ResizeHandle[] = [
  { id: 'nw', label: 'Resize top-left', corner: true, cursor: 'nwse-resize', dx: -1, dy: -1 },
  { id: 'n', label: 'Resize top', corner: false, cursor: 'ns-resize', dx: 0, dy: -1 },
  { id: 'ne', label: 'Resize top-right', corner: true, cursor: 'nesw-resize', dx: 1, dy: -1 },
  { id: 'w', label: 'Resize left', corner: false, cursor: 'ew-resize', dx: -1, dy: 0 },
  { id: 'e', label: 'Resize right', corner: false, cursor: 'ew-resize', dx: 1, dy: 0 },
  { id: 'sw', label: 'Resize bottom-left', corner: true, cursor: 'nesw-resize', dx: -1, dy: 1 },
  { id: 's', label: 'Resize bottom', corner: false, cursor: 'ns-resize', dx: 0, dy: 1 },
  { id: 'se', label: 'Resize bottom-right', corner: true, cursor: 'nwse-resize', dx: 1, dy: 1 },
];

export function resizeHandle(id: string): ResizeHandle {
  const handle = RESIZE_HANDLES.find((h) => h.id === id);
  if (!handle) throw new Error(`Unknown resize handle "${id}".`);
  return handle;
}

export interface ResizeInput {
  startBounds: Bounds;
  handle: string;
  rawDelta: Point;
  preserveAspect: boolean;
  snapEnabled: boolean;
  canvasSize?: Size;
  otherBounds: readonly Bounds[];
  minDimension?: number;
  threshold?: number;
}

export function resizeBounds(input: ResizeInput): { bounds: Bounds; guides: Guide[] } {
  const handle = resizeHandle(input.handle);
  const min = input.minDimension ?? 4;
  const threshold = input.threshold ?? SNAP_THRESHOLD;
  const start = input.startBounds;
  let ddx = input.rawDelta.x;
  let ddy = input.rawDelta.y;
  const guides: Guide[] = [];
  if (input.snapEnabled) {
    for (const axis of ['x', 'y'] as const) {
      const dir = axis === 'x' ? handle.dx : handle.dy;
      if (dir === 0) continue;
      const targets = snapTargets(axis, input.canvasSize, input.otherBounds).filter(
        // A start edge never snaps to the slide's end, an end edge never to the slide's start.
        (t) => !(t.source === 'slide' && ((dir < 0 && t.kind === 'edge-end') || (dir > 0 && t.kind === 'edge-start'))),
      );
      if (targets.length === 0) continue;
      const pos = axis === 'x' ? start.x : start.y;
      const size = axis === 'x' ? start.width : start.height;
      const edge = (dir < 0 ? pos : pos + size) + (axis === 'x' ? ddx : ddy);
      let best: { diff: number; target: SnapTarget } | undefined;
      for (const t of targets) {
        const diff = t.target - edge;
        if (Math.abs(diff) > threshold) continue;
        if (!best || Math.abs(diff) < Math.abs(best.diff)) best = { diff, target: t };
      }
      if (best) {
        if (axis === 'x') ddx += best.diff;
        else ddy += best.diff;
        guides.push(guideOf(axis, best.target));
      }
    }
  }
  let { x, y, width, height } = start;
  if (handle.dx !== 0) {
    width = Math.max(min, start.width + handle.dx * ddx);
    if (handle.dx < 0) x = start.x + start.width - width;
  }
  if (handle.dy !== 0) {
    height = Math.max(min, start.height + handle.dy * ddy);
    if (handle.dy < 0) y = start.y + start.height - height;
  }
  if (input.preserveAspect && start.width > 0 && start.height > 0) {
    const ratio = start.width / start.height;
    const widthDrives = handle.corner
      ? Math.abs(width / start.width - 1) >= Math.abs(height / start.height - 1)
      : handle.dx !== 0;
    if (widthDrives) height = Math.max(min, width / ratio);
    else width = Math.max(min, height * ratio);
    if (handle.dx < 0) x = start.x + start.width - width;
    else if (handle.dx === 0) x = start.x;
    if (handle.dy < 0) y = start.y + start.height - height;
    else if (handle.dy === 0) y = start.y;
  }
  const keep = (next: number, before: number) => (next === before ? before : r2(next));
  return {
    bounds: {
      x: keep(x, start.x),
      y: keep(y, start.y),
      width: keep(width, start.width),
      height: keep(height, start.height),
    },
    guides,
  };
}

// ---- selections ----

export function unionBounds(list: readonly Bounds[]): Bounds | undefined {
  if (list.length === 0) return undefined;
  const left = Math.min(...list.map((b) => b.x));
  const top = Math.min(...list.map((b) => b.y));
  const right = Math.max(...list.map((b) => b.x + b.width));
  const bottom = Math.max(...list.map((b) => b.y + b.height));
  return { x: r2(left), y: r2(top), width: r2(right - left), height: r2(bottom - top) };
}

export function intersects(a: Bounds, b: Bounds): boolean {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

export function finiteBounds(value: unknown): Bounds | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const b = value as Record<string, unknown>;
  const nums = [b.x, b.y, b.width, b.height];
  if (!nums.every((n) => typeof n === 'number' && Number.isFinite(n))) return undefined;
  return { x: b.x as number, y: b.y as number, width: b.width as number, height: b.height as number };
}

/** Ids of every descendant of a group, depth first. */
export function descendantIds(object: JsonObject): string[] {
  const out: string[] = [];
  const visit = (o: JsonObject) => {
    for (const c of Array.isArray(o.children) ? (o.children as JsonObject[]) : []) {
      if (typeof c?.id === 'string') out.push(c.id);
      visit(c);
    }
  };
  visit(object);
  return out;
}

/** Drops every object that lies inside another selected group. */
export function topLevelObjects(objects: readonly JsonObject[]): JsonObject[] {
  const inside = new Set<string>();
  for (const o of objects) if (o.type === 'group') for (const id of descendantIds(o)) inside.add(id);
  return objects.filter((o) => !inside.has(String(o.id)));
}

// ---- bounds operations ----

export interface Container {
  slideId: string;
  layerId?: string;
}

function objectTarget(container: Container, id: string) {
  return container.layerId === undefined
    ? { type: 'object' as const, id, slideId: container.slideId }
    : { type: 'object' as const, id, slideId: container.slideId, layerId: container.layerId };
}

const FIELDS = ['x', 'y', 'width', 'height'] as const;

function checked(b: Bounds): Bounds {
  for (const f of FIELDS) {
    const v = b[f];
    if (!Number.isFinite(v) || ((f === 'width' || f === 'height') && v < 0))
      throw new Error(`Invalid resulting bounds. ${f}.`);
  }
  return b;
}

/** Maps a box from the union's frame into the new union's frame. */
export function mapBox(box: Bounds, from: Bounds, to: Bounds, minSize: number): Bounds {
  const sx = from.width > 0 ? to.width / from.width : 1;
  const sy = from.height > 0 ? to.height / from.height : 1;
  return checked({
    x: r2(to.x + (box.x - from.x) * sx),
    y: r2(to.y + (box.y - from.y) * sy),
    width: r2(Math.max(minSize, box.width * sx)),
    height: r2(Math.max(minSize, box.height * sy)),
  });
}

function breakpointBox(object: JsonObject, breakpointId: string): Bounds | undefined {
  const overrides = Array.isArray(object.breakpointOverrides) ? (object.breakpointOverrides as JsonObject[]) : [];
  return finiteBounds(overrides.find((o) => o?.breakpointId === breakpointId)?.bounds) ?? finiteBounds(object.bounds);
}

/** The bounds an object shows with: a breakpoint override replaces its own bounds. */
export function shownBounds(object: JsonObject, breakpointId?: string | null): Bounds | undefined {
  return breakpointId ? breakpointBox(object, breakpointId) : finiteBounds(object.bounds);
}

function breakpointOps(
  container: Container,
  object: JsonObject,
  breakpointId: string,
  next: Bounds,
): DocumentOperation[] {
  const target = objectTarget(container, String(object.id));
  const overrides = Array.isArray(object.breakpointOverrides) ? (object.breakpointOverrides as JsonObject[]) : [];
  const at = overrides.findIndex((o) => o?.breakpointId === breakpointId);
  const bounds = { x: next.x, y: next.y, width: next.width, height: next.height };
  if (at >= 0) {
    const before = overrides[at]!.bounds;
    if (JSON.stringify(before) === JSON.stringify(bounds)) return [];
    return [
      {
        kind: 'set',
        target,
        prop: ['breakpointOverrides', at, 'bounds'],
        ...(before !== undefined ? { before } : {}),
        after: bounds,
      } as DocumentOperation,
    ];
  }
  if (overrides.length === 0 && object.breakpointOverrides === undefined) {
    return [
      { kind: 'set', target, prop: ['breakpointOverrides'], after: [{ breakpointId, bounds }] } as DocumentOperation,
    ];
  }
  return [
    {
      kind: 'insert',
      target,
      prop: ['breakpointOverrides'],
      index: overrides.length,
      value: { breakpointId, bounds },
    } as DocumentOperation,
  ];
}

function geometryOps(container: Container, object: JsonObject, next: Bounds): DocumentOperation[] {
  const before = finiteBounds(object.bounds);
  const target = objectTarget(container, String(object.id));
  const ops: DocumentOperation[] = [];
  for (const f of FIELDS) {
    const was = (object.bounds as Record<string, unknown> | undefined)?.[f];
    if (before && was === next[f]) continue;
    ops.push({
      kind: 'set',
      target,
      prop: ['bounds', f],
      ...(was !== undefined ? { before: was } : {}),
      after: next[f],
    } as DocumentOperation);
  }
  return ops;
}

function groupOps(
  container: Container,
  group: JsonObject,
  from: Bounds,
  to: Bounds,
  breakpointId: string | undefined,
): DocumentOperation[] {
  const ops: DocumentOperation[] = [];
  const own = breakpointId ? breakpointOps(container, group, breakpointId, to) : geometryOps(container, group, to);
  ops.push(...own);
  const visit = (o: JsonObject) => {
    for (const child of Array.isArray(o.children) ? (o.children as JsonObject[]) : []) {
      const box = shownBounds(child, breakpointId);
      if (box) {
        const mapped = mapBox(box, from, to, 1);
        ops.push(
          ...(breakpointId
            ? breakpointOps(container, child, breakpointId, mapped)
            : geometryOps(container, child, mapped)),
        );
      }
      visit(child);
    }
  };
  visit(group);
  return ops;
}

export interface BoundsChange {
  container: Container;
  /** The selected objects as they were when the gesture began. */
  objects: readonly JsonObject[];
  startBounds: Bounds;
  newBounds: Bounds;
  breakpointId?: string | null;
}

/** `set` operations that give the selection the new union box. */
export function boundsOperations(change: BoundsChange): DocumentOperation[] {
  const top = topLevelObjects(change.objects);
  const breakpointId = change.breakpointId ?? undefined;
  const ops: DocumentOperation[] = [];
  checked(change.newBounds);
  for (const object of top) {
    const box = shownBounds(object, breakpointId);
    if (!box) continue;
    const next = top.length === 1 ? change.newBounds : mapBox(box, change.startBounds, change.newBounds, 4);
    if (object.type === 'group') ops.push(...groupOps(change.container, object, box, next, breakpointId));
    else
      ops.push(
        ...(breakpointId
          ? breakpointOps(change.container, object, breakpointId, next)
          : geometryOps(change.container, object, next)),
      );
  }
  return ops;
}

/** "{name or id}" for one object, "{n} objects" for several. */
export function objectsPhrase(objects: readonly JsonObject[]): string {
  if (objects.length === 1) return displayName(objects[0]!);
  return `${objects.length} objects`;
}

export function displayName(object: JsonObject): string {
  const name = typeof object.name === 'string' ? object.name.trim() : '';
  return name || String(object.id);
}
