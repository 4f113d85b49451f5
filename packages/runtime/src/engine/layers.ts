import type { ObjectDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { widgetPanels } from './dispatcher';

export interface LayerFlags {
  initiallyVisible: boolean;
  hideOtherLayers: boolean;
  hideBaseLayer: boolean;
  modal: boolean;
  preventBaseClicks: boolean;
  pauseBaseTimeline: boolean;
  hideOnTimelineEnd: boolean;
}

export const LAYER_FLAGS: ReadonlyArray<keyof LayerFlags> = [
  'initiallyVisible',
  'hideOtherLayers',
  'hideBaseLayer',
  'modal',
  'preventBaseClicks',
  'pauseBaseTimeline',
  'hideOnTimelineEnd',
];

/** The layer's own flag first, then the profile's. */
export function resolveLayerFlags(layer: any, resolver: ProfileResolver): LayerFlags {
  const out = {} as LayerFlags;
  for (const key of LAYER_FLAGS) out[key] = resolver.resolve(`layer.${key}`, layer?.[key]).value === true;
  return out;
}

export const blocksBelow = (f: LayerFlags) => f.modal || f.preventBaseClicks || f.hideBaseLayer;

export interface OpenLayer {
  layer: any;
  flags: LayerFlags;
}

export interface LayerView {
  show(layer: any, flags: LayerFlags): void;
  hide(layerId: string, restoreFocus: boolean): void;
  update(entries: OpenLayer[]): void;
  dispose(): void;
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface LayerHooks {
  resolver: ProfileResolver;
  emit: Emit;
  currentSlideId(): string | null;
  view(): LayerView | null;
  reset(layerId: string, cause: string): void;
  start(layerId: string): void;
  retire(layerId: string): void;
  changed(): void;
}

export interface LayerInput {
  type: string;
  objectId?: string;
  blockId?: string;
}

export interface LayerController {
  enter(slide: SlideDoc, saved?: string[] | null): void;
  leave(cause: string): void;
  show(layerId: string, slideId: string, triggerId: string | null, cause: string): boolean;
  hide(
    layerId: string | null | undefined,
    ownerId: string | null,
    slideId: string,
    triggerId: string | null,
    cause: string,
  ): boolean;
  ids(): string[];
  active(id: string): boolean;
  flags(layerId: string): LayerFlags | null;
  hidesBaseObject(objectId: string): boolean;
  pausesBase(): boolean;
  hidesAtEnd(layerId: string): boolean;
  isCard(layerId: string): boolean;
  ownerOf(id: string): string | null | undefined;
  dismissOnEscape(): boolean;
  allowTrigger(input: LayerInput, ownerLayerId: string | null, triggerId: string | null): boolean;
  allow(input: LayerInput): boolean;
}

const GATED = new Set(['click', 'doubleClick', 'mouseEnter', 'mouseLeave', 'keyPress', 'dropOn', 'valueChanged']);

/** Object and block ids of a subtree, with the layer that holds them. */
function collectOwners(slide: SlideDoc): Map<string, string | null> {
  const owners = new Map<string, string | null>();
  const objects = (list: ObjectDoc[] | undefined, layer: string | null) => {
    for (const o of list ?? []) {
      if (typeof o?.id === 'string' && !owners.has(o.id)) owners.set(o.id, layer);
      objects(o?.children, layer);
      for (const st of o?.states ?? []) objects(st?.objects, layer);
      for (const p of widgetPanels(o?.widget)) panel(p, layer);
    }
  };
  const blocks = (list: any[] | undefined, layer: string | null) => {
    for (const b of list ?? []) {
      if (typeof b?.id === 'string' && !owners.has(b.id)) owners.set(b.id, layer);
      objects(b?.objects, layer);
      blocks(b?.blocks, layer);
      for (const p of widgetPanels(b?.widget)) panel(p, layer);
    }
  };
  const panel = (p: any, layer: string | null) => {
    objects(p?.objects, layer);
    blocks(p?.blocks, layer);
  };
  for (const layer of slide.layers ?? []) {
    objects(layer?.objects, layer.id);
    blocks(layer?.blocks, layer.id);
  }
  objects(slide.objects, null);
  blocks(slide.blocks, null);
  return owners;
}

// Only a hideLayer written directly in the trigger counts; one behind a condition may never run.
function hidesLayer(actions: unknown, layerId: string): boolean {
  if (!Array.isArray(actions)) return false;
  return actions.some((a: any) => a?.type === 'hideLayer' && (a.layerId == null || a.layerId === layerId));
}

export function createLayerController(hooks: LayerHooks): LayerController {
  const { resolver, emit } = hooks;
  let slide: SlideDoc | null = null;
  let owners = new Map<string, string | null>();
  const open = new Map<string, OpenLayer>();
  // Bumped on every show and slide change, so a show whose handlers moved on stops early.
  let epoch = 0;
  const showEpoch = new Map<string, number>();

  const order = (id: string) => (slide?.layers ?? []).findIndex((l: any) => l?.id === id);
  const entries = (): OpenLayer[] => [...open.entries()].sort((a, b) => order(a[0]) - order(b[0])).map(([, e]) => e);
  const isCardLayer = (layer: any) =>
    (slide?.layout ?? 'fixed') === 'blocks' && Array.isArray(layer?.blocks) && layer.blocks.length > 0;

  /** The topmost open layer above `owner` (null = the base) that blocks what lies under it. */
  const blockerAbove = (owner: string | null): string | null => {
    const floor = owner === null ? -1 : order(owner);
    let found: string | null = null;
    for (const e of entries()) if (order(e.layer.id) > floor && blocksBelow(e.flags)) found = e.layer.id;
    return found;
  };

  const afterChange = () => {
    hooks.view()?.update(entries());
    hooks.changed();
  };

  const close = (layerId: string, cause: string, restoreFocus: boolean) => {
    if (!open.delete(layerId)) return;
    hooks.view()?.hide(layerId, restoreFocus);
    hooks.retire(layerId);
    emit({ type: 'layerHidden', slideId: slide?.id ?? null, layerId, cause });
  };

  const api: LayerController = {
    enter(s, saved) {
      api.leave('slideLeave');
      slide = s;
      epoch += 1;
      owners = collectOwners(s);
      const list = (s.layers ?? []).filter((l: any) => typeof l?.id === 'string');
      if (saved) {
        const wanted = new Set(saved);
        for (const l of list) if (wanted.has(l.id)) api.show(l.id, s.id, null, 'resume');
      } else {
        for (const l of list)
          if (resolveLayerFlags(l, resolver).initiallyVisible) api.show(l.id, s.id, null, 'initiallyVisible');
      }
    },
    leave(cause) {
      if (!slide) return;
      epoch += 1;
      const ids = entries().map((e) => e.layer.id);
      for (const id of ids.reverse()) close(id, cause, false);
      if (ids.length) afterChange();
      slide = null;
    },
    show(layerId, slideId, triggerId, cause) {
      const current = hooks.currentSlideId();
      const layer = (slide?.layers ?? []).find((l: any) => l?.id === layerId);
      if (!slide || !layer || slideId !== current || slide.id !== current) {
        emit({
          type: 'actionSkipped',
          action: 'showLayer',
          reason: 'invalid',
          triggerId,
          slideId,
          detail: { layerId, problem: 'unknownLayerOrSlide' },
        });
        return false;
      }
      const flags = resolveLayerFlags(layer, resolver);
      if (flags.hideOtherLayers && cause !== 'resume') {
        const others = entries().filter((e) => e.layer.id !== layerId);
        for (const e of others.reverse()) close(e.layer.id, 'hideOtherLayers', false);
      }
      if (cause !== 'resume') hooks.reset(layerId, cause);
      epoch += 1;
      const mine = epoch;
      showEpoch.set(layerId, mine);
      open.set(layerId, { layer, flags });
      hooks.view()?.show(layer, flags);
      emit({ type: 'layerShown', slideId, layerId, cause });
      if (hooks.currentSlideId() !== slideId || slide?.id !== slideId || showEpoch.get(layerId) !== mine) return true;
      if (!open.has(layerId)) return true;
      afterChange();
      if (cause === 'action')
        emit({ type: 'actionExecuted', action: 'showLayer', triggerId, slideId, detail: { layerId } });
      hooks.start(layerId);
      return true;
    },
    hide(layerId, ownerId, slideId, triggerId, cause) {
      const target = layerId ?? ownerId;
      if (!slide || slideId !== slide.id || slideId !== hooks.currentSlideId() || !target || !open.has(target)) {
        emit({
          type: 'actionSkipped',
          action: 'hideLayer',
          reason: 'invalid',
          triggerId,
          slideId,
          detail: { layerId: target ?? null, problem: 'layerNotOpen' },
        });
        return false;
      }
      close(target, cause, true);
      afterChange();
      if (cause === 'action')
        emit({ type: 'actionExecuted', action: 'hideLayer', triggerId, slideId, detail: { layerId: target } });
      return true;
    },
    ids: () => entries().map((e) => e.layer.id),
    active: (id) => open.has(id),
    flags: (id) => open.get(id)?.flags ?? null,
    hidesBaseObject: (objectId) =>
      owners.get(objectId) === null &&
      entries().some((e) => Array.isArray(e.layer.hideBaseObjectIds) && e.layer.hideBaseObjectIds.includes(objectId)),
    pausesBase: () => entries().some((e) => e.flags.pauseBaseTimeline),
    hidesAtEnd: (id) => open.get(id)?.flags.hideOnTimelineEnd === true,
    isCard: (id) => isCardLayer(open.get(id)?.layer),
    ownerOf: (id) => owners.get(id),
    dismissOnEscape() {
      const list = entries();
      const top = list[list.length - 1];
      if (!top || !slide) return false;
      if (isCardLayer(top.layer)) return api.hide(top.layer.id, null, slide.id, null, 'escape');
      const modal = [...list].reverse().find((e) => e.flags.modal);
      if (!modal) return false;
      const id = modal.layer.id;
      const enabled = (t: any) => resolver.resolve('trigger.enabled', t?.enabled).value === true;
      const triggers: any[] = [...(modal.layer.triggers ?? [])];
      const walkPanels = (objects: any[] | undefined) => {
        for (const o of objects ?? []) {
          for (const p of widgetPanels(o?.widget)) {
            triggers.push(...(p?.triggers ?? []));
            walkPanels(p?.objects);
          }
          walkPanels(o?.children);
        }
      };
      walkPanels(modal.layer.objects);
      if (!triggers.some((t) => enabled(t) && hidesLayer(t.actions, id))) return false;
      return api.hide(id, null, slide.id, null, 'escape');
    },
    allowTrigger(input, ownerLayerId, triggerId) {
      if (ownerLayerId === null && !GATED.has(input.type)) return true;
      if (ownerLayerId !== null && !open.has(ownerLayerId)) {
        // Non-input events of a closed layer are not its triggers' business; only inputs are reported.
        if (GATED.has(input.type))
          emit({
            type: 'actionSkipped',
            action: `event.${input.type}`,
            reason: 'disabled',
            triggerId,
            slideId: slide?.id ?? null,
            detail: { ownerLayerId, blockingLayerId: null, problem: 'layerClosed' },
          });
        return false;
      }
      if (!GATED.has(input.type)) return true;
      const blocker = blockerAbove(ownerLayerId);
      if (blocker === null) return true;
      emit({
        type: 'actionSkipped',
        action: `event.${input.type}`,
        reason: 'disabled',
        triggerId,
        slideId: slide?.id ?? null,
        detail: { ownerLayerId, blockingLayerId: blocker, problem: 'layerBlocksTrigger' },
      });
      return false;
    },
    allow(input) {
      if (!GATED.has(input.type)) return true;
      const id = input.objectId ?? input.blockId;
      if (id === undefined || !owners.has(id)) return true;
      const layerId = owners.get(id)!;
      if (layerId !== null && !open.has(layerId)) {
        emit({
          type: 'actionSkipped',
          action: `event.${input.type}`,
          reason: 'disabled',
          triggerId: null,
          slideId: slide?.id ?? null,
          detail: { objectId: id, layerId, problem: 'layerClosed' },
        });
        return false;
      }
      if (input.type === 'keyPress') return true;
      const blocker = blockerAbove(layerId);
      if (blocker === null) return true;
      emit({
        type: 'actionSkipped',
        action: `event.${input.type}`,
        reason: 'disabled',
        triggerId: null,
        slideId: slide?.id ?? null,
        detail: { objectId: id, blockingLayerId: blocker, problem: 'layerBlocksInteraction' },
      });
      return false;
    },
  };
  return api;
}
