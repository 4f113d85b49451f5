// The object-animation operations that the animation panel and gallery share: each works on
// every selected object and turns a change of several objects into one batch.
import {
  applyOperation,
  copy_object_animations,
  deepCopy,
  set_object_animation,
  set_object_emphasis,
  set_object_motion_path,
  type DocumentOperation,
  type EditPlan,
  type JsonObject,
  type OperationLog,
} from '@dunmarrow/ops';

import { previewAnimation, type PreviewHost } from './preview';

export type AnimationKind = 'entrance' | 'exit' | 'emphasis' | 'motion';
export const SELECT_FIRST = 'Select an object on the slide first.';

export interface AnimationTarget {
  objectId: string;
  slideId: string;
  layerId?: string;
}

export type AnimationResult = { ok: true; label: string; ids?: string[] } | { ok: false; message: string };

export interface AnimationStore {
  doc: JsonObject | undefined;
  log: OperationLog;
  edit(label: string, operations: DocumentOperation[]): unknown;
}

type Build = (doc: JsonObject, target: AnimationTarget, log: OperationLog) => EditPlan | undefined;

const UNKNOWN_ENTITY = /^Unknown ZOZ entity[^:]*:\s*/;
export const failureText = (error: unknown) =>
  (error instanceof Error && error.message ? error.message : 'That change was not applied.').replace(
    UNKNOWN_ENTITY,
    '',
  );

/** "{label without a trailing parenthesised part} ({n} objects)". */
export const multiLabel = (first: string, n: number) => `${first.replace(/\s*\([^()]*\)\s*$/, '')} (${n} objects)`;

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);

function findIn(objects: unknown, id: string): JsonObject | undefined {
  if (!Array.isArray(objects)) return undefined;
  for (const o of objects) {
    if (!isObject(o)) continue;
    if (o.id === id) return o;
    const inner = findIn(o.children, id);
    if (inner) return inner;
  }
  return undefined;
}

export function resolveTargetObject(doc: JsonObject, t: AnimationTarget): JsonObject | undefined {
  const slide = (Array.isArray(doc.slides) ? doc.slides : []).find((s) => isObject(s) && s.id === t.slideId) as
    JsonObject | undefined;
  if (!slide) return undefined;
  const holder =
    t.layerId !== undefined
      ? (Array.isArray(slide.layers) ? slide.layers : []).find((l) => isObject(l) && l.id === t.layerId)
      : slide;
  return isObject(holder) ? findIn(holder.objects, t.objectId) : undefined;
}

const animationsOf = (o: JsonObject | undefined): JsonObject => (isObject(o?.animations) ? o!.animations : {});
const listOf = (o: JsonObject | undefined, key: 'emphasis' | 'motionPaths') => {
  const l = animationsOf(o)[key];
  return Array.isArray(l) ? (l.filter(isObject) as JsonObject[]) : [];
};

type Step = (doc: JsonObject, log: OperationLog) => EditPlan | undefined;

/**
 * Runs the steps in turn. With more than one, each is built against a working copy that already
 * holds the earlier changes; the orphan check waits for the batch itself.
 */
export function planSteps(
  doc: JsonObject,
  log: OperationLog,
  steps: readonly Step[],
  objectCount: number,
): { label: string; ops: DocumentOperation[]; ids: string[] } | undefined {
  const collect = (plan: EditPlan | undefined) =>
    ['emphasisId', 'motionPathId'].map((k) => plan?.[k]).filter((v): v is string => typeof v === 'string');
  if (steps.length === 1) {
    const plan = steps[0]!(doc, log);
    return plan ? { label: plan.label, ops: plan.ops, ids: collect(plan) } : undefined;
  }
  const working = deepCopy(doc);
  const ops: DocumentOperation[] = [];
  const ids: string[] = [];
  let first: string | undefined;
  for (const step of steps) {
    const plan = step(working, log);
    if (!plan) continue;
    first ??= plan.label;
    for (const op of plan.ops) applyOperation(working, op, { deferOrphanCheck: true });
    ops.push(...plan.ops);
    ids.push(...collect(plan));
  }
  if (first === undefined) return undefined;
  return { label: objectCount > 1 ? multiLabel(first, objectCount) : first, ops, ids };
}

export interface ObjectAnimationsOptions {
  store: AnimationStore;
  targets: () => AnimationTarget[];
  preview?: PreviewHost;
}

export interface EntranceExitOptions {
  direction?: string;
  durationSeconds?: number;
  delaySeconds?: number;
}

export function createObjectAnimations({ store, targets, preview }: ObjectAnimationsOptions) {
  function run(build: Build, chosen: readonly AnimationTarget[] = targets()): AnimationResult {
    return runSteps(
      chosen.map((t) => (doc: JsonObject, log: OperationLog) => build(doc, t, log)),
      chosen.length,
    );
  }

  function runSteps(steps: readonly Step[], objectCount: number): AnimationResult {
    const doc = store.doc;
    if (!doc || steps.length === 0) return { ok: false, message: SELECT_FIRST };
    let planned: ReturnType<typeof planSteps>;
    try {
      planned = planSteps(doc, store.log, steps, objectCount);
    } catch (error) {
      return { ok: false, message: failureText(error) };
    }
    if (!planned) return { ok: true, label: '', ids: [] };
    if (planned.ops.length > 0) {
      try {
        store.edit(planned.label, planned.ops);
      } catch (error) {
        return { ok: false, message: failureText(error) };
      }
    }
    return { ok: true, label: planned.label, ids: planned.ids };
  }

  const where = (t: AnimationTarget) => ({
    objectId: t.objectId,
    slideId: t.slideId,
    ...(t.layerId !== undefined ? { layerId: t.layerId } : {}),
  });

  function setEntranceExit(
    kind: 'entrance' | 'exit',
    patch: Record<string, unknown>,
    chosen: readonly AnimationTarget[] = targets(),
  ) {
    return run((doc, t) => set_object_animation(doc, { ...where(t), kind, ...patch }), chosen);
  }

  function chooseEntranceExit(kind: 'entrance' | 'exit', effect: string | null, options: EntranceExitOptions = {}) {
    const doc = store.doc;
    if (effect === null) {
      const having = doc ? targets().filter((t) => isObject(animationsOf(resolveTargetObject(doc, t))[kind])) : [];
      if (targets().length > 0 && having.length === 0) return { ok: true as const, label: '', ids: [] };
      return setEntranceExit(kind, { effect: null }, having);
    }
    const patch: Record<string, unknown> = { effect };
    if (options.direction !== undefined) patch.direction = options.direction;
    if (options.durationSeconds !== undefined) patch.durationSeconds = options.durationSeconds;
    if (options.delaySeconds !== undefined) patch.delaySeconds = options.delaySeconds;
    return setEntranceExit(kind, patch);
  }

  function addEmphasis(
    effect: string,
    options: { durationSeconds?: number; intensity?: string; playOnTimelineStart?: boolean } = {},
  ) {
    return run((doc, t, log) =>
      set_object_emphasis(
        doc,
        {
          ...where(t),
          effect,
          ...(options.durationSeconds !== undefined ? { durationSeconds: options.durationSeconds } : {}),
          ...(options.intensity !== undefined ? { intensity: options.intensity } : {}),
          ...(options.playOnTimelineStart !== undefined ? { playOnTimelineStart: options.playOnTimelineStart } : {}),
        },
        log,
      ),
    );
  }

  function editEmphasis(target: AnimationTarget, emphasisId: string, patch: Record<string, unknown>) {
    return run((doc, t, log) => set_object_emphasis(doc, { ...where(t), emphasisId, ...patch }, log), [target]);
  }

  function removeEach(key: 'emphasis' | 'motionPaths'): AnimationResult {
    const doc = store.doc;
    const chosen = targets();
    if (!doc || chosen.length === 0) return { ok: false, message: SELECT_FIRST };
    const pairs = chosen.flatMap((t) => listOf(resolveTargetObject(doc, t), key).map((e) => ({ t, id: String(e.id) })));
    if (pairs.length === 0) return { ok: true, label: '', ids: [] };
    const steps = pairs.map(
      ({ t, id }) =>
        (working: JsonObject) =>
          key === 'emphasis'
            ? set_object_emphasis(working, { ...where(t), emphasisId: id, effect: null })
            : set_object_motion_path(working, { ...where(t), motionPathId: id, remove: true }),
    );
    return runSteps(steps, new Set(pairs.map((p) => p.t.objectId)).size);
  }

  const removeAllEmphasis = () => removeEach('emphasis');
  const removeAllMotionPaths = () => removeEach('motionPaths');

  function addMotionPath(preset: string, options: { durationSeconds?: number; playOnTimelineStart?: boolean } = {}) {
    return run((doc, t, log) =>
      set_object_motion_path(
        doc,
        {
          ...where(t),
          preset,
          ...(options.durationSeconds !== undefined ? { durationSeconds: options.durationSeconds } : {}),
          ...(options.playOnTimelineStart !== undefined ? { playOnTimelineStart: options.playOnTimelineStart } : {}),
        },
        log,
      ),
    );
  }

  function editMotionPath(target: AnimationTarget, motionPathId: string, patch: Record<string, unknown>) {
    return run((doc, t, log) => set_object_motion_path(doc, { ...where(t), motionPathId, ...patch }, log), [target]);
  }

  function paint(source: AnimationTarget, chosen: readonly AnimationTarget[] = targets()): AnimationResult {
    const doc = store.doc;
    if (!doc || chosen.length === 0) return { ok: false, message: SELECT_FIRST };
    try {
      const plan = copy_object_animations(doc, { source: where(source), targets: chosen.map(where) }, store.log);
      if (plan.ops.length) store.edit(plan.label, plan.ops);
      return { ok: true, label: plan.label };
    } catch (error) {
      return { ok: false, message: failureText(error) };
    }
  }

  /** Plays the first selected object's animation of that kind; the reason it cannot, or undefined. */
  function previewOf(kind: AnimationKind, id?: string): string | undefined {
    const doc = store.doc;
    const first = targets()[0];
    if (!doc || !first) return SELECT_FIRST;
    const object = resolveTargetObject(doc, first);
    if (!object) return SELECT_FIRST;
    const animations = animationsOf(object);
    const effect =
      kind === 'entrance' || kind === 'exit'
        ? animations[kind]
        : (listOf(object, kind === 'emphasis' ? 'emphasis' : 'motionPaths').find(
            (e) => id === undefined || e.id === id,
          ) ?? undefined);
    if (!isObject(effect)) return 'Pick an effect first.';
    return previewAnimation(preview, first.objectId, kind, effect);
  }

  return {
    setEntranceExit,
    chooseEntranceExit,
    addEmphasis,
    editEmphasis,
    removeAllEmphasis,
    addMotionPath,
    editMotionPath,
    removeAllMotionPaths,
    paint,
    preview: previewOf,
  };
}

export type ObjectAnimations = ReturnType<typeof createObjectAnimations>;
