import { nextTick, ref, shallowRef } from 'vue';
import { deepCopy, type DocumentOperation, type JsonObject } from '@dunmarrow/ops';

import { viewTransformOf, type StagePointerContext } from './dom';
import { containerObjects, phrase } from './edits';
import {
  boundsOperations,
  intersects,
  mapBox,
  resizeBounds,
  screenToSlideDelta,
  shownBounds,
  snapMove,
  type Bounds,
  type Guide,
  type Linear2D,
  type Point,
} from './geometry';
import { message, type StageContext } from './stage-context';
import type { StageZoom } from './use-stage-zoom';

const DRAG_START = 3;

interface MoveGesture {
  kind: 'move' | 'resize';
  pointerId: number;
  start: Point;
  handle?: string;
  transform: Linear2D;
  objects: JsonObject[];
  startBounds: Bounds;
  startBoxes: Map<string, Bounds>;
  others: Bounds[];
  primary: string;
  started: boolean;
  newBounds: Bounds;
}
interface MarqueeGesture {
  kind: 'marquee';
  pointerId: number;
  start: Point;
  current: Point;
  additive: boolean;
  initial: string[];
  active: boolean;
}

const round = (v: number) => Math.round(v * 100) / 100 || 0;

/**
 * Moving, resizing and marquee selection on a fixed-canvas slide, by pointer and by arrow key.
 * `focusFrame` puts the focus on the selection frame once a gesture has landed.
 */
export function useGeometryGestures(ctx: StageContext, { zoomed }: StageZoom, focusFrame: () => void) {
  const { selection, renderer, viewport, doc, container, breakpointId, canvas, snapping, status } = ctx;

  const guides = ref<Guide[]>([]);
  const readout = ref<string>();
  /** Page-pixel boxes shown while a gesture runs, in slide coordinates. */
  const live = shallowRef<{ union: Bounds; boxes: Map<string, Bounds> } | undefined>();
  const marqueeBox = ref<Bounds>();
  let gesture: MoveGesture | MarqueeGesture | undefined;

  function toSlide(clientX: number, clientY: number): Point {
    const stage = renderer.value?.stage;
    const rect = stage?.getBoundingClientRect();
    const scale = zoomed.value.scale || 1;
    if (!rect) return { x: 0, y: 0 };
    return { x: (clientX - rect.left) / scale, y: (clientY - rect.top) / scale };
  }

  function pointerContext(): StagePointerContext | undefined {
    if (!container.value) return undefined;
    return { ...container.value, toSlide, scale: zoomed.value.scale };
  }

  function otherBoundsFor(moved: readonly JsonObject[]): Bounds[] {
    if (!doc.value || !container.value) return [];
    const skip = new Set<string>();
    const collect = (o: JsonObject) => {
      skip.add(String(o.id));
      for (const c of Array.isArray(o.children) ? (o.children as JsonObject[]) : []) collect(c);
    };
    moved.forEach(collect);
    return containerObjects(doc.value, container.value)
      .filter((o) => !skip.has(String(o.id)) && !selection.isObjectHidden(String(o.id)))
      .map((o) => shownBounds(o, breakpointId.value))
      .filter((b): b is Bounds => b !== undefined);
  }

  function beginGeometry(kind: 'move' | 'resize', e: PointerEvent, frameOf: string, handle?: string): boolean {
    const r = renderer.value;
    const union = ctx.unionOfSelection.value;
    if (!r || !union || !ctx.geometryEditable.value) return false;
    const element = r.objectElement(frameOf);
    if (!element) return false;
    let transform: Linear2D;
    try {
      transform = viewTransformOf(element);
      screenToSlideDelta(0, 0, transform);
    } catch (error) {
      status.value = message(error);
      return false;
    }
    const objects = ctx.topSelected.value.map((o) => deepCopy(o));
    const startBoxes = new Map<string, Bounds>();
    for (const o of objects) {
      const b = shownBounds(o, breakpointId.value);
      if (b) startBoxes.set(String(o.id), b);
    }
    gesture = {
      kind,
      pointerId: e.pointerId,
      start: { x: e.clientX, y: e.clientY },
      ...(handle ? { handle } : {}),
      transform,
      objects,
      startBounds: union,
      startBoxes,
      others: otherBoundsFor(objects),
      primary: selection.selectedObjectId ?? frameOf,
      started: false,
      newBounds: union,
    };
    return true;
  }

  function beginMarquee(e: PointerEvent, additive: boolean) {
    gesture = {
      kind: 'marquee',
      pointerId: e.pointerId,
      start: { x: e.clientX, y: e.clientY },
      current: { x: e.clientX, y: e.clientY },
      additive,
      initial: additive ? [...selection.selectedObjectIds] : [],
      active: false,
    };
  }

  /** Follows the pointer of the gesture under way; answers false for any other pointer. */
  function move(e: PointerEvent): boolean {
    const g = gesture;
    if (!g || e.pointerId !== g.pointerId) return false;
    const dx = e.clientX - g.start.x;
    const dy = e.clientY - g.start.y;
    if (g.kind === 'marquee') {
      g.current = { x: e.clientX, y: e.clientY };
      if (!g.active && Math.hypot(dx, dy) < DRAG_START) return true;
      g.active = true;
      updateMarquee(g);
      return true;
    }
    if (!g.started && Math.hypot(dx, dy) < DRAG_START) return true;
    g.started = true;
    let raw: Point;
    try {
      raw = screenToSlideDelta(dx, dy, g.transform);
    } catch (error) {
      status.value = message(error);
      cancel();
      return true;
    }
    if (g.kind === 'move') {
      const snapped = snapMove({
        startBounds: g.startBounds,
        rawDelta: raw,
        ...(canvas.value ? { canvasSize: canvas.value } : {}),
        otherBounds: g.others,
        snapEnabled: snapping.value,
      });
      g.newBounds = {
        ...g.startBounds,
        x: round(g.startBounds.x + snapped.delta.x),
        y: round(g.startBounds.y + snapped.delta.y),
      };
      guides.value = snapped.guides;
      readout.value = undefined;
    } else {
      try {
        const resized = resizeBounds({
          startBounds: g.startBounds,
          handle: g.handle!,
          rawDelta: raw,
          preserveAspect: e.shiftKey || selection.lockAspectRatio,
          snapEnabled: snapping.value,
          ...(canvas.value ? { canvasSize: canvas.value } : {}),
          otherBounds: g.others,
        });
        g.newBounds = resized.bounds;
        guides.value = resized.guides;
        readout.value = `${resized.bounds.width} × ${resized.bounds.height}`;
      } catch (error) {
        status.value = message(error);
        cancel();
        return true;
      }
    }
    const boxes = new Map<string, Bounds>();
    for (const [id, box] of g.startBoxes) {
      boxes.set(id, g.startBoxes.size === 1 ? g.newBounds : mapBox(box, g.startBounds, g.newBounds, 4));
    }
    renderer.value?.placeObjects(boxes);
    live.value = { union: g.newBounds, boxes };
    return true;
  }

  function updateMarquee(g: MarqueeGesture) {
    const a = toSlide(g.start.x, g.start.y);
    const b = toSlide(g.current.x, g.current.y);
    const box = {
      x: Math.min(a.x, b.x),
      y: Math.min(a.y, b.y),
      width: Math.abs(a.x - b.x),
      height: Math.abs(a.y - b.y),
    };
    marqueeBox.value = box;
    if (!doc.value || !container.value) return;
    const hits = containerObjects(doc.value, container.value)
      .filter((o) => {
        const id = String(o.id);
        if (selection.isObjectLocked(id) || selection.isObjectHidden(id)) return false;
        const shown = shownBounds(o, breakpointId.value);
        return shown !== undefined && intersects(shown, box);
      })
      .map((o) => String(o.id));
    selection.setSelectedObjects(g.additive ? [...g.initial, ...hits] : hits);
  }

  /** Lands the gesture of this pointer as one change; answers false for any other pointer. */
  function finish(e: PointerEvent): boolean {
    const g = gesture;
    if (!g || e.pointerId !== g.pointerId) return false;
    if (g.kind === 'marquee') {
      if (g.active) {
        g.current = { x: e.clientX, y: e.clientY };
        updateMarquee(g);
      }
      end();
      return true;
    }
    if (!g.started) {
      end();
      return true;
    }
    const label = `${g.kind === 'move' ? 'Move' : 'Resize'} ${phrase(g.objects)}`;
    let ops: DocumentOperation[];
    try {
      ops = boundsOperations({
        container: container.value!,
        objects: g.objects,
        startBounds: g.startBounds,
        newBounds: g.newBounds,
        breakpointId: breakpointId.value ?? null,
      });
    } catch (error) {
      status.value = message(error);
      cancel();
      return true;
    }
    end();
    if (ops.length === 0) {
      restore(g);
      return true;
    }
    if (!ctx.apply({ label, ops })) restore(g);
    focusSelection();
    return true;
  }

  /** Objects take no focus in edit mode, so their selection frame stands in for the primary object. */
  function focusSelection() {
    viewport.value?.focus({ preventScroll: true });
    void nextTick(focusFrame);
  }

  function restore(g: MoveGesture) {
    renderer.value?.placeObjects(g.startBoxes);
  }

  function end() {
    gesture = undefined;
    guides.value = [];
    readout.value = undefined;
    marqueeBox.value = undefined;
    live.value = undefined;
  }

  function cancel() {
    const g = gesture;
    if (g && g.kind !== 'marquee') restore(g);
    end();
  }

  function nudge(dx: number, dy: number) {
    const union = ctx.unionOfSelection.value;
    if (!union || !ctx.geometryEditable.value || !container.value) {
      if (ctx.readOnlyReason.value) status.value = ctx.readOnlyReason.value;
      return;
    }
    ctx.commitPlan(() => ({
      label: `Move ${phrase(ctx.topSelected.value)}`,
      ops: boundsOperations({
        container: container.value!,
        objects: ctx.topSelected.value,
        startBounds: union,
        newBounds: { ...union, x: round(union.x + dx), y: round(union.y + dy) },
        breakpointId: breakpointId.value ?? null,
      }),
    }));
  }

  function resizeByKey(e: KeyboardEvent, handle: string) {
    const step = e.shiftKey ? 10 : 1;
    const delta = {
      ArrowLeft: { x: -step, y: 0 },
      ArrowRight: { x: step, y: 0 },
      ArrowUp: { x: 0, y: -step },
      ArrowDown: { x: 0, y: step },
    }[e.key];
    if (!delta) return;
    e.preventDefault();
    e.stopPropagation();
    const union = ctx.unionOfSelection.value;
    if (!union || !ctx.geometryEditable.value) return;
    const resized = resizeBounds({
      startBounds: union,
      handle,
      rawDelta: delta,
      preserveAspect: selection.lockAspectRatio,
      snapEnabled: false,
      otherBounds: [],
    });
    ctx.commitPlan(() => ({
      label: `Resize ${phrase(ctx.topSelected.value)}`,
      ops: boundsOperations({
        container: container.value!,
        objects: ctx.topSelected.value,
        startBounds: union,
        newBounds: resized.bounds,
        breakpointId: breakpointId.value ?? null,
      }),
    }));
  }

  return {
    guides,
    readout,
    live,
    marqueeBox,
    active: () => gesture !== undefined,
    owns: (pointerId: number) => gesture !== undefined && gesture.pointerId === pointerId,
    pointerContext,
    beginGeometry,
    beginMarquee,
    move,
    finish,
    cancel,
    nudge,
    resizeByKey,
  };
}

export type GeometryGestures = ReturnType<typeof useGeometryGestures>;
