import type { ObjectDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';

export interface VisibilityReasons {
  visible: boolean;
  enabled: boolean;
  inTimingWindow: boolean;
  hiddenByAction: boolean;
  initiallyHidden: boolean;
  hiddenState: boolean;
  hiddenOnBreakpoint: boolean;
  disabledState: boolean;
  enabledByAction: boolean;
  hiddenByAnimationExit: boolean;
  hiddenByAncestor: boolean;
  disabledByAncestor: boolean;
  ownerActive: boolean;
  hiddenByLayer: boolean;
}

interface Flags {
  hiddenByAction: boolean;
  enabledByAction: boolean;
  inTimingWindow: boolean;
  initiallyHidden: boolean;
  animationExit: boolean;
}

interface Bound {
  frame: HTMLElement;
  display: string;
  inert: boolean;
  ariaDisabled: string | null;
  /** Controls this controller disabled itself, the only ones it enables again. */
  forced: Set<HTMLButtonElement>;
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface VisibilityHost {
  resolver: ProfileResolver;
  emit: Emit;
  layerOpen?(layerId: string): boolean;
  layerHidesBase?(objectId: string): boolean;
  stateRole?(objectId: string): string | null;
  breakpointHidden?(object: ObjectDoc): boolean | undefined;
  leaveGesture?(objectId: string): void;
  changed?(): void;
}

export interface VisibilityController {
  batch<T>(run: () => T): T;
  enter(slide: SlideDoc, saved?: Record<string, Flags>): void;
  bind(objectId: string, frame: HTMLElement): () => void;
  refresh(): void;
  resetLayer(layerId: string): void;
  action(type: string, objectId: string, slideId: string, triggerId: string | null): void;
  setTimings(list: Array<[string, boolean]>): void;
  setTiming(objectId: string, inWindow: boolean): void;
  setAnimationExit(objectId: string, ended: boolean): void;
  reasons(objectId: string): VisibilityReasons | undefined;
  snapshot(): Record<string, VisibilityReasons>;
  capture(): Record<string, Flags>;
  allow(input: { type: string; objectId?: string }): boolean;
  dispose(): void;
}

const GATED = new Set(['click', 'doubleClick', 'mouseEnter', 'mouseLeave', 'keyPress', 'valueChanged', 'dropOn']);

export function createVisibilityController(host: VisibilityHost): VisibilityController {
  let slide: SlideDoc | null = null;
  const objects = new Map<string, { object: ObjectDoc; parent: string | null; layer: string | null }>();
  const flags = new Map<string, Flags>();
  const bound = new Map<string, Bound>();
  let batchDepth = 0;
  let pending = false;
  let memo: Map<string, VisibilityReasons> | null = null;

  const register = (list: ObjectDoc[], parent: string | null, layer: string | null) => {
    for (const o of list) {
      objects.set(o.id, { object: o, parent, layer });
      if (Array.isArray(o.children)) register(o.children, o.id, layer);
    }
  };

  const freshFlags = (o: ObjectDoc): Flags => ({
    hiddenByAction: false,
    enabledByAction: true,
    inTimingWindow: true,
    initiallyHidden: host.resolver.resolve('object.initiallyHidden', o.initiallyHidden).value === true,
    animationExit: false,
  });

  const compute = (id: string): VisibilityReasons | undefined => {
    const entry = objects.get(id);
    if (!entry) return undefined;
    memo ??= new Map();
    const cached = memo.get(id);
    if (cached) return cached;
    const f = flags.get(id) ?? freshFlags(entry.object);
    const parent = entry.parent ? compute(entry.parent) : undefined;
    const role = host.stateRole?.(id) ?? null;
    const bp = host.breakpointHidden?.(entry.object);
    const frame = bound.get(id)?.frame;
    let domHidden = false;
    for (let el = frame?.parentElement ?? null; el && !el.hasAttribute('data-ccf-slide'); el = el.parentElement) {
      if (el.hidden || el.style.display === 'none' || el.style.visibility === 'hidden') domHidden = true;
    }
    const ownerActive = (entry.layer === null || host.layerOpen?.(entry.layer) === true) && !domHidden;
    const r: VisibilityReasons = {
      visible: false,
      enabled: false,
      inTimingWindow: f.inTimingWindow,
      hiddenByAction: f.hiddenByAction,
      initiallyHidden: f.initiallyHidden && bp !== false,
      hiddenState: role === 'hidden',
      hiddenOnBreakpoint: bp === true,
      disabledState: role === 'disabled',
      enabledByAction: f.enabledByAction,
      hiddenByAnimationExit: f.animationExit,
      hiddenByAncestor: parent ? !parent.visible : false,
      disabledByAncestor: parent ? !parent.enabled : false,
      ownerActive,
      hiddenByLayer: entry.layer === null && host.layerHidesBase?.(id) === true,
    };
    r.visible =
      r.inTimingWindow &&
      !r.hiddenByAction &&
      !r.initiallyHidden &&
      !r.hiddenByAnimationExit &&
      !r.hiddenState &&
      !r.hiddenOnBreakpoint &&
      !r.hiddenByLayer &&
      !r.hiddenByAncestor &&
      r.ownerActive;
    r.enabled = r.enabledByAction && !r.disabledState && !r.disabledByAncestor;
    memo.set(id, r);
    return r;
  };

  const ownControls = (frame: HTMLElement) =>
    [...frame.querySelectorAll('button, input, select, textarea')].filter(
      (c) => c.closest('[data-ccf-object]') === frame,
    );

  const apply = () => {
    memo = null;
    for (const [id, b] of bound) {
      const r = compute(id);
      if (!r) continue;
      const own =
        r.inTimingWindow &&
        !r.hiddenByAction &&
        !r.initiallyHidden &&
        !r.hiddenState &&
        !r.hiddenOnBreakpoint &&
        !r.hiddenByAnimationExit &&
        !r.hiddenByLayer;
      b.frame.hidden = !own;
      b.frame.style.display = own ? b.display : 'none';
      if (!own || b.inert) b.frame.setAttribute('inert', '');
      else b.frame.removeAttribute('inert');
      if (!r.enabled) b.frame.setAttribute('aria-disabled', 'true');
      else if (b.ariaDisabled === null) b.frame.removeAttribute('aria-disabled');
      else b.frame.setAttribute('aria-disabled', b.ariaDisabled);
      // Controls also disable themselves (a widget's arrows at an end); only what was set here is undone.
      if (!r.enabled) {
        for (const c of ownControls(b.frame) as HTMLButtonElement[]) {
          if (c.disabled) continue;
          c.disabled = true;
          b.forced.add(c);
        }
      } else {
        for (const c of b.forced) c.disabled = false;
        b.forced.clear();
      }
    }
    memo = null;
    host.changed?.();
  };

  const refresh = () => {
    if (batchDepth > 0) {
      pending = true;
      return;
    }
    apply();
  };

  return {
    batch(run) {
      batchDepth += 1;
      try {
        return run();
      } finally {
        batchDepth -= 1;
        if (batchDepth === 0 && pending) {
          pending = false;
          apply();
        }
      }
    },
    enter(s, saved) {
      slide = s;
      objects.clear();
      flags.clear();
      bound.clear();
      register(s.objects ?? [], null, null);
      for (const layer of s.layers ?? []) register(layer.objects ?? [], null, layer.id);
      for (const [id, e] of objects) {
        const keep = saved?.[id];
        flags.set(id, keep ? { ...keep, inTimingWindow: true } : freshFlags(e.object));
      }
    },
    bind(objectId, frame) {
      const b: Bound = {
        frame,
        display: frame.style.display === 'none' ? '' : frame.style.display,
        inert: frame.hasAttribute('inert'),
        ariaDisabled: frame.getAttribute('aria-disabled'),
        forced: new Set(),
      };
      bound.set(objectId, b);
      refresh();
      return () => {
        if (bound.get(objectId) === b) bound.delete(objectId);
      };
    },
    refresh,
    resetLayer(layerId) {
      for (const [id, e] of objects) if (e.layer === layerId) flags.set(id, freshFlags(e.object));
      refresh();
    },
    action(type, objectId, slideId, triggerId) {
      const entry = objects.get(objectId);
      if (!entry || !slide || slide.id !== slideId) {
        host.emit({
          type: 'actionSkipped',
          action: type,
          reason: 'invalid',
          triggerId,
          slideId,
          detail: { objectId, problem: 'unknownObjectOrScope' },
        });
        return;
      }
      const f = flags.get(objectId)!;
      if (type === 'showObject') {
        f.hiddenByAction = false;
        f.initiallyHidden = false;
      } else if (type === 'hideObject') {
        f.hiddenByAction = true;
      } else if (type === 'enableObject') {
        f.enabledByAction = true;
      } else if (type === 'disableObject') {
        f.enabledByAction = false;
      }
      if (type === 'hideObject' || type === 'disableObject') {
        const stack = [entry.object];
        while (stack.length) {
          const o = stack.pop()!;
          host.leaveGesture?.(o.id);
          stack.push(...(o.children ?? []));
        }
      }
      refresh();
      host.emit({ type: 'actionExecuted', action: type, triggerId, slideId, detail: { objectId } });
    },
    setTimings(list) {
      let changed = false;
      for (const [id, inWin] of list) {
        const f = flags.get(id);
        if (f && f.inTimingWindow !== inWin) {
          f.inTimingWindow = inWin;
          changed = true;
        }
      }
      if (changed) refresh();
    },
    setTiming(objectId, inWin) {
      this.setTimings([[objectId, inWin]]);
    },
    setAnimationExit(objectId, ended) {
      const f = flags.get(objectId);
      if (f) {
        f.animationExit = ended;
        refresh();
      }
    },
    reasons(objectId) {
      memo = null;
      const r = compute(objectId);
      memo = null;
      return r ? { ...r } : undefined;
    },
    snapshot() {
      memo = null;
      const out: Record<string, VisibilityReasons> = {};
      for (const id of objects.keys()) out[id] = { ...compute(id)! };
      memo = null;
      return out;
    },
    capture() {
      const out: Record<string, Flags> = {};
      for (const [id, f] of flags) out[id] = { ...f };
      return out;
    },
    allow(input) {
      if (!GATED.has(input.type) || typeof input.objectId !== 'string' || !objects.has(input.objectId)) return true;
      const r = this.reasons(input.objectId)!;
      if (r.visible && r.enabled) return true;
      host.emit({
        type: 'actionSkipped',
        action: `event.${input.type}`,
        reason: 'disabled',
        triggerId: null,
        slideId: slide?.id ?? null,
        detail: { objectId: input.objectId, blockingObjectId: input.objectId, visibility: r },
      });
      return false;
    },
    dispose() {
      bound.clear();
      objects.clear();
      flags.clear();
      slide = null;
    },
  };
}
