import type { CourseDocument, ObjectDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { collectStateEntries, cycleIndex, initialStateName } from './states';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface SharedFlags {
  hiddenByAction: boolean;
  enabledByAction: boolean;
  inTimingWindow: boolean;
  initiallyHidden?: boolean;
}

interface SlideRecords {
  states?: Map<string, string>;
  flags?: Map<string, SharedFlags>;
  layers?: Set<string>;
}

export interface CrossSlideHost {
  doc: CourseDocument;
  resolver: ProfileResolver;
  emit: Emit;
  currentSlideId: () => string | null;
  /** Live state of an object drawn on the current slide, undefined when it is not drawn. */
  liveState: (objectId: string) => string | null | undefined;
  /** Whether an object is drawn now as one of the current slide's shared objects. */
  renderedShared: (objectId: string) => boolean;
  /** Runs an action on the live engines of the current slide. */
  runLive: (action: any, triggerId: string | null) => void;
  liveFlags?: (objectId: string) => SharedFlags | undefined;
}

export interface CrossSlideController {
  sharedObjects(slide: SlideDoc): ObjectDoc[];
  syncLiveShared(slide: SlideDoc): void;
  captureShared(
    slide: SlideDoc,
    states: Record<string, string | null>,
    visibility: Record<string, SharedFlags>,
    layers?: string[],
  ): void;
  mergeStates(slide: SlideDoc, saved?: Record<string, string> | null): Record<string, string>;
  mergeVisibility(slide: SlideDoc, saved?: Record<string, any> | null): Record<string, any>;
  mergeLayers(slide: SlideDoc, saved?: string[] | null): string[] | null;
  objectState(objectId: string, slideScope?: string): string | null | undefined;
  execute(
    action: any,
    targetSlideId: string,
    targetObjectId: string | undefined,
    context: { triggerId: string | null; slideId: string },
  ): void;
}

const OBJECT_ACTIONS = new Set(['setState', 'cycleState', 'showObject', 'hideObject', 'enableObject', 'disableObject']);

function flatten(objects: any[] | undefined, out: ObjectDoc[] = []): ObjectDoc[] {
  for (const o of objects ?? []) {
    if (!o || typeof o.id !== 'string') continue;
    out.push(o);
    flatten(o.children, out);
    for (const st of o.states ?? []) flatten(st?.objects, out);
  }
  return out;
}

export function createCrossSlideController(host: CrossSlideHost): CrossSlideController {
  const { doc, resolver, emit } = host;
  const sharedStates = new Map<string, string>();
  const sharedFlags = new Map<string, SharedFlags>();
  const records = new Map<string, SlideRecords>();
  const masterObjects = new Map<string, ObjectDoc>();
  for (const o of flatten(doc.master?.objects)) masterObjects.set(o.id, o);
  for (const l of doc.layouts ?? []) for (const o of flatten(l?.objects)) masterObjects.set(o.id, o);

  const sharedObjects = (slide: SlideDoc): ObjectDoc[] => {
    if (slide.background?.hidden === true) return [];
    const kind = slide.layout === 'blocks' ? 'blank' : slide.layoutName;
    const layout = (doc.layouts ?? []).find((l: any) => l?.kind === kind);
    return [...(doc.master?.objects ?? []), ...(layout?.objects ?? [])];
  };
  const slideById = (id: string) => doc.slides.find((s) => s.id === id);
  const rec = (slideId: string) => {
    let r = records.get(slideId);
    if (!r) records.set(slideId, (r = {}));
    return r;
  };
  const freshFlags = (): SharedFlags => ({ hiddenByAction: false, enabledByAction: true, inTimingWindow: true });
  const skip = (action: any, ctx: { triggerId: string | null; slideId: string }, detail: Record<string, unknown>) =>
    emit({
      type: 'actionSkipped',
      action: action.type,
      reason: 'invalid',
      triggerId: ctx.triggerId,
      slideId: ctx.slideId,
      detail,
    });
  const done = (action: any, ctx: { triggerId: string | null; slideId: string }, detail: Record<string, unknown>) =>
    emit({ type: 'actionExecuted', action: action.type, triggerId: ctx.triggerId, slideId: ctx.slideId, detail });

  /** setState, cycleState, show, hide, enable and disable on recorded maps; false when the action is not one of them. */
  const writeRecord = (
    action: any,
    object: ObjectDoc,
    states: Map<string, string>,
    flags: Map<string, SharedFlags>,
    ctx: { triggerId: string | null; slideId: string },
    detail: Record<string, unknown>,
  ): void => {
    const list: any[] = Array.isArray(object.states) ? object.states : [];
    if (action.type === 'setState') {
      const name = action.stateName ?? action.state;
      if (!list.some((s) => s?.name === name))
        return skip(action, ctx, { ...detail, state: name, problem: 'unknownObjectStateOrScope' });
      states.set(object.id, name);
      return done(action, ctx, { ...detail, state: name });
    }
    if (action.type === 'cycleState') {
      if (list.length < 2) return skip(action, ctx, { ...detail, problem: 'unknownObjectStateOrScope' });
      const policy =
        action.wrap === 'wrap' || action.wrap === 'clamp'
          ? action.wrap
          : String(resolver.resolve('cycleState.wrapWhenUnknown').value);
      const now = states.get(object.id) ?? initialStateName(object);
      const i = cycleIndex(
        list.findIndex((s) => s.name === now),
        list.length,
        action.direction === 'previous' ? 'previous' : 'next',
        policy,
      );
      states.set(object.id, list[i].name);
      return done(action, ctx, { ...detail, state: list[i].name, wrap: policy });
    }
    const f = { ...(flags.get(object.id) ?? freshFlags()) };
    if (action.type === 'showObject') {
      f.hiddenByAction = false;
      f.initiallyHidden = false;
    } else if (action.type === 'hideObject') f.hiddenByAction = true;
    else if (action.type === 'enableObject') f.enabledByAction = true;
    else if (action.type === 'disableObject') f.enabledByAction = false;
    flags.set(object.id, f);
    return done(action, ctx, detail);
  };

  const onMaster = (
    action: any,
    objectId: string,
    targetSlideId: string,
    ctx: { triggerId: string | null; slideId: string },
  ) => {
    const detail = { objectId, targetSlideId };
    if (host.renderedShared(objectId)) {
      host.runLive({ ...action, objectId, slideId: ctx.slideId, target: undefined }, ctx.triggerId);
      const live = host.liveState(objectId);
      if (typeof live === 'string') sharedStates.set(objectId, live);
      const f = host.liveFlags?.(objectId);
      if (f) sharedFlags.set(objectId, { ...f });
      return;
    }
    const object = masterObjects.get(objectId);
    if (!object) return skip(action, ctx, { ...detail, problem: 'unknownObjectOrScope' });
    if (!OBJECT_ACTIONS.has(action.type)) return skip(action, ctx, { ...detail, problem: 'inactiveSlideTarget' });
    writeRecord(action, object, sharedStates, sharedFlags, ctx, detail);
  };

  return {
    sharedObjects,
    syncLiveShared(slide) {
      for (const o of flatten(sharedObjects(slide))) {
        const live = host.liveState(o.id);
        if (typeof live === 'string') sharedStates.set(o.id, live);
        const f = host.liveFlags?.(o.id);
        if (f) sharedFlags.set(o.id, { ...f });
      }
    },
    captureShared(slide, states, visibility, layers) {
      const shared = new Set(flatten(sharedObjects(slide)).map((o) => o.id));
      for (const id of shared) {
        const n = states[id];
        if (typeof n === 'string') sharedStates.set(id, n);
        const f = visibility[id];
        if (f)
          sharedFlags.set(id, {
            hiddenByAction: !!f.hiddenByAction,
            enabledByAction: f.enabledByAction !== false,
            inTimingWindow: true,
          });
      }
      const r = records.get(slide.id);
      if (!r) return;
      // Later cross-slide changes build on what the learner left.
      if (r.states)
        for (const [id, n] of Object.entries(states)) if (!shared.has(id) && typeof n === 'string') r.states.set(id, n);
      if (r.flags) {
        for (const [id, f] of Object.entries(visibility)) {
          if (!shared.has(id) && f)
            r.flags.set(id, {
              hiddenByAction: !!f.hiddenByAction,
              enabledByAction: f.enabledByAction !== false,
              inTimingWindow: true,
            });
        }
      }
      if (r.layers && layers) r.layers = new Set(layers);
    },
    mergeStates(slide, saved) {
      const out: Record<string, string> = { ...(saved ?? {}) };
      for (const [id, n] of records.get(slide.id)?.states ?? []) out[id] = n;
      const shared = new Set(flatten(sharedObjects(slide)).map((o) => o.id));
      for (const [id, n] of sharedStates) if (shared.has(id)) out[id] = n;
      return out;
    },
    mergeVisibility(slide, saved) {
      const out: Record<string, any> = { ...(saved ?? {}) };
      const objects = new Map(
        flatten([...(slide.objects ?? []), ...(slide.layers ?? []).flatMap((l: any) => l?.objects ?? [])]).map((o) => [
          o.id,
          o,
        ]),
      );
      const put = (id: string, f: SharedFlags) => {
        const o = objects.get(id);
        const initiallyHidden =
          out[id]?.initiallyHidden ??
          (o ? resolver.resolve('object.initiallyHidden', o.initiallyHidden).value === true : false);
        out[id] = {
          inTimingWindow: true,
          initiallyHidden,
          animationExit: false,
          ...(out[id] ?? {}),
          hiddenByAction: f.hiddenByAction,
          enabledByAction: f.enabledByAction,
          ...(f.initiallyHidden !== undefined ? { initiallyHidden: f.initiallyHidden } : {}),
        };
      };
      for (const [id, f] of records.get(slide.id)?.flags ?? []) put(id, f);
      const shared = new Set(flatten(sharedObjects(slide)).map((o) => o.id));
      for (const [id, f] of sharedFlags) if (shared.has(id)) put(id, f);
      return out;
    },
    mergeLayers(slide, saved) {
      const r = records.get(slide.id)?.layers;
      if (r) return [...r];
      return saved ? [...saved] : null;
    },
    objectState(objectId, slideScope) {
      const currentId = host.currentSlideId();
      const scope = slideScope ?? currentId ?? undefined;
      if (scope === currentId) {
        const live = host.liveState(objectId);
        if (live !== undefined) return live;
      }
      if (scope === 'master' || masterObjects.has(objectId)) {
        const live = host.renderedShared(objectId) ? host.liveState(objectId) : undefined;
        if (live !== undefined) return live;
        if (sharedStates.has(objectId)) return sharedStates.get(objectId)!;
        const o = masterObjects.get(objectId);
        return o ? initialStateName(o) : undefined;
      }
      const slide = scope ? slideById(scope) : undefined;
      if (!slide) return undefined;
      const recorded = records.get(slide.id)?.states?.get(objectId);
      if (recorded !== undefined) return recorded;
      const o = collectStateEntries(slide).find((e) => e.object.id === objectId)?.object;
      return o ? initialStateName(o) : undefined;
    },
    execute(action, targetSlideId, targetObjectId, ctx) {
      if (targetSlideId === 'master') {
        if (typeof targetObjectId !== 'string')
          return skip(action, ctx, { targetSlideId, problem: 'unknownObjectOrScope' });
        return onMaster(action, targetObjectId, targetSlideId, ctx);
      }
      const slide = slideById(targetSlideId);
      if (!slide) return skip(action, ctx, { targetSlideId, objectId: targetObjectId, problem: 'unknownSlide' });
      if (action.type === 'showLayer' || action.type === 'hideLayer') {
        const layer = (slide.layers ?? []).find((l: any) => l?.id === action.layerId);
        if (!layer)
          return skip(action, ctx, { targetSlideId, layerId: action.layerId, problem: 'unknownLayerOrSlide' });
        const r = rec(slide.id);
        r.layers ??= new Set(
          (slide.layers ?? []).filter((l: any) => l?.initiallyVisible === true).map((l: any) => l.id),
        );
        if (action.type === 'showLayer') {
          if (resolver.resolve('layer.hideOtherLayers', layer.hideOtherLayers).value === true) r.layers.clear();
          r.layers.add(layer.id);
        } else r.layers.delete(layer.id);
        return done(action, ctx, { targetSlideId, layerId: layer.id });
      }
      const objectId = targetObjectId;
      const own =
        typeof objectId === 'string'
          ? collectStateEntries(slide).find((e) => e.object.id === objectId)?.object
          : undefined;
      const shared = typeof objectId === 'string' && flatten(sharedObjects(slide)).some((o) => o.id === objectId);
      if (!own && !shared) return skip(action, ctx, { objectId, targetSlideId, problem: 'unknownObjectOrScope' });
      if (!own && shared) return onMaster(action, objectId!, targetSlideId, ctx);
      if (!OBJECT_ACTIONS.has(action.type))
        return skip(action, ctx, { objectId, targetSlideId, problem: 'inactiveSlideTarget' });
      const r = rec(slide.id);
      r.states ??= new Map();
      r.flags ??= new Map();
      writeRecord(action, own!, r.states, r.flags, ctx, { objectId, targetSlideId });
    },
  };
}

/** Per-slide property patches written by course scripts; every slide entry drops them. */
export interface ScriptOverrideStore {
  readonly slideId: string | null;
  enter(slideId: string): void;
  get(id: string): Record<string, unknown> | undefined;
  set(id: string, patch: Record<string, unknown>): void;
  revision(id: string): number;
  subscribe(id: string, callback: () => void): () => void;
  onSlideChange(callback: (slideId: string | null) => void): () => void;
  clear(): void;
}

export function createScriptOverrideStore(): ScriptOverrideStore {
  let slideId: string | null = null;
  const patches = new Map<string, Record<string, unknown>>();
  const revisions = new Map<string, number>();
  const listeners = new Map<string, Set<() => void>>();
  const slideListeners = new Set<(slideId: string | null) => void>();
  const drop = () => {
    const ids = [...patches.keys()];
    patches.clear();
    for (const id of ids) {
      revisions.set(id, (revisions.get(id) ?? 0) + 1);
      for (const cb of [...(listeners.get(id) ?? [])]) cb();
    }
  };
  return {
    get slideId() {
      return slideId;
    },
    enter(id) {
      slideId = id;
      drop();
      for (const cb of [...slideListeners]) cb(id);
    },
    get: (id) => patches.get(id),
    set(id, patch) {
      patches.set(id, { ...(patches.get(id) ?? {}), ...patch });
      revisions.set(id, (revisions.get(id) ?? 0) + 1);
      for (const cb of [...(listeners.get(id) ?? [])]) cb();
    },
    revision: (id) => revisions.get(id) ?? 0,
    subscribe(id, cb) {
      const set = listeners.get(id) ?? new Set();
      set.add(cb);
      listeners.set(id, set);
      return () => set.delete(cb);
    },
    onSlideChange(cb) {
      slideListeners.add(cb);
      return () => slideListeners.delete(cb);
    },
    clear: drop,
  };
}
