import type { ObjectDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { widgetPanels } from './dispatcher';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface StateEntry {
  object: ObjectDoc;
  layerId: string | null;
  ancestry: string[];
  required: Array<[string, string]>;
}

export type Gesture = 'enter' | 'leave' | 'press' | 'release' | 'focus' | 'blur' | 'activate';
type HeldRole = 'hover' | 'down' | 'focus';

export interface StateHost {
  resolver: ProfileResolver;
  emit: Emit;
  /** Queues a "stateChanged" input for the dispatcher. */
  enqueue?: (input: { type: string; objectId: string; state?: string }) => void;
  /** Whether the document's states were compiled into actions (published packages, web exports). */
  compiled?: boolean;
  /** The button set an object belongs to, or null. */
  buttonSetOf?: (object: ObjectDoc) => string | null;
  currentSlideId: () => string | null;
}

export interface StateController {
  enter(slide: SlideDoc, saved?: Record<string, string> | null, sharedObjects?: ObjectDoc[]): void;
  resetLayer(layerId: string): void;
  entry(id: string): StateEntry | undefined;
  get(id: string): any;
  entries(): StateEntry[];
  name(id: string): string | null;
  snapshot(): Record<string, string>;
  capture(): Record<string, string | null>;
  subscribe(id: string, callback: () => void): () => void;
  refresh(): void;
  set(id: string, name: string, slideId: string, triggerId: string | null): boolean;
  cycle(
    id: string,
    direction: 'next' | 'previous',
    wrap: string | undefined,
    slideId: string,
    triggerId: string | null,
  ): boolean;
  gesture(id: string, gesture: Gesture | string): void;
  drives(id: string): boolean;
  selected(id: string, checked: boolean): void;
  applyRole(id: string, role: string): boolean;
  allow(input: { type: string; objectId?: string }): boolean;
  blocker(id: string): { blockerId: string; kind: 'required' | 'state' } | null;
}

export function initialStateName(object: ObjectDoc): string | null {
  const states: any[] = Array.isArray(object.states) ? object.states : [];
  if (typeof object.initialState === 'string' && states.some((s) => s?.name === object.initialState))
    return object.initialState;
  return states.find((s) => s?.isDefault === true)?.name ?? states.find((s) => s?.builtIn === 'normal')?.name ?? null;
}

const statesOf = (o: ObjectDoc): any[] => (Array.isArray(o?.states) ? o.states : []);
const stateNamed = (o: ObjectDoc, name: string | null) =>
  name === null ? undefined : statesOf(o).find((s) => s?.name === name);
const roleOf = (o: ObjectDoc, name: string | null): string | null => stateNamed(o, name)?.builtIn ?? null;
const withRole = (o: ObjectDoc, role: string) => statesOf(o).find((s) => s?.builtIn === role);

/** Every object a slide draws with the context the state rules need, in the order of drawing. */
export function collectStateEntries(slide: SlideDoc, sharedObjects: ObjectDoc[] = []): StateEntry[] {
  const out: StateEntry[] = [];
  const walk = (objects: any[], layerId: string | null, ancestry: string[], required: Array<[string, string]>) => {
    for (const o of objects ?? []) {
      if (!o || typeof o.id !== 'string') continue;
      out.push({ object: o, layerId, ancestry, required });
      const inner = [...ancestry, o.id];
      walk(o.children ?? [], layerId, inner, required);
      for (const st of statesOf(o)) {
        if (Array.isArray(st?.objects)) walk(st.objects, layerId, inner, [...required, [o.id, st.name]]);
      }
      for (const p of widgetPanels(o.widget)) walkPanel(p, layerId, inner, required);
    }
  };
  const walkPanel = (panel: any, layerId: string | null, ancestry: string[], required: Array<[string, string]>) => {
    walk(panel?.objects ?? [], layerId, ancestry, required);
    walkBlocks(panel?.blocks ?? [], layerId, ancestry, required);
  };
  const walkBlocks = (blocks: any[], layerId: string | null, ancestry: string[], required: Array<[string, string]>) => {
    for (const b of blocks ?? []) {
      walk(b?.objects ?? [], layerId, ancestry, required);
      walkBlocks(b?.blocks ?? [], layerId, ancestry, required);
      for (const p of widgetPanels(b?.widget)) walkPanel(p, layerId, ancestry, required);
    }
  };
  walk(sharedObjects, null, [], []);
  walk(slide.objects ?? [], null, [], []);
  walkBlocks(slide.blocks ?? [], null, [], []);
  for (const layer of slide.layers ?? []) walk(layer?.objects ?? [], layer?.id ?? null, [], []);
  return out;
}

const BLOCKED_INPUTS = new Set([
  'click',
  'doubleClick',
  'mouseEnter',
  'mouseLeave',
  'keyPress',
  'dropOn',
  'valueChanged',
]);
const REQUIRED_INPUTS = new Set([...BLOCKED_INPUTS, 'lostFocus', 'mediaEnded']);
const ACTIVATE_FROM = new Set(['normal', 'hover', 'down', 'focus', 'visited', 'selected']);
const SHARED_GESTURES = new Set(['enter', 'leave', 'press', 'release', 'activate']);

export function createStateController(host: StateHost): StateController {
  const { resolver, emit } = host;
  let slideId: string | null = null;
  let list: StateEntry[] = [];
  const byId = new Map<string, StateEntry>();
  const current = new Map<string, string | null>();
  const returns = new Map<string, Partial<Record<HeldRole, string | null>>>();
  const visited = new Set<string>();
  const listeners = new Map<string, Set<() => void>>();
  const sharing = new Set<string>();

  const notify = (id: string) => {
    for (const cb of [...(listeners.get(id) ?? [])]) cb();
  };
  const markVisitedFor = (o: ObjectDoc, name: string | null) => {
    const role = roleOf(o, name);
    if ((role === 'visited' || role === 'selected') && withRole(o, 'visited')) visited.add(o.id);
  };

  const commit = (id: string, name: string | null) => {
    const previous = current.get(id) ?? null;
    if (previous === name || slideId === null || host.currentSlideId() !== slideId) return;
    current.set(id, name);
    emit({ type: 'stateChanged', slideId, objectId: id, previous, state: name });
    host.enqueue?.({ type: 'stateChanged', objectId: id, ...(name !== null ? { state: name } : {}) });
    notify(id);
  };

  const blocker = (id: string): { blockerId: string; kind: 'required' | 'state' } | null => {
    const e = byId.get(id);
    if (!e) return null;
    for (const [parent, state] of e.required)
      if ((current.get(parent) ?? null) !== state) return { blockerId: parent, kind: 'required' };
    for (const oid of [id, ...[...e.ancestry].reverse()]) {
      const oe = byId.get(oid);
      if (!oe) continue;
      const role = roleOf(oe.object, current.get(oid) ?? null);
      if (role === 'hidden' || role === 'disabled') return { blockerId: oid, kind: 'state' };
    }
    return null;
  };

  const held = (id: string, role: HeldRole): boolean => roleOf(byId.get(id)!.object, current.get(id) ?? null) === role;
  const hold = (id: string, role: HeldRole) => {
    const e = byId.get(id)!;
    const target = withRole(e.object, role);
    if (!target) return;
    const r = returns.get(id) ?? {};
    r[role] = current.get(id) ?? null;
    returns.set(id, r);
    commit(id, target.name);
  };
  const release = (id: string, role: HeldRole) => {
    const r = returns.get(id);
    if (!r || !(role in r)) return;
    const back = r[role] ?? null;
    delete r[role];
    if (held(id, role)) commit(id, back);
  };

  const applyGesture = (id: string, g: string) => {
    const e = byId.get(id);
    if (!e || blocker(id)) return;
    const role = roleOf(e.object, current.get(id) ?? null);
    switch (g) {
      case 'enter':
        if (role === 'normal') hold(id, 'hover');
        break;
      case 'focus':
        if (role === 'normal' || role === 'visited') hold(id, 'focus');
        break;
      case 'blur':
        release(id, 'focus');
        break;
      case 'press':
        if (role !== 'down') hold(id, 'down');
        break;
      case 'release':
        release(id, 'down');
        break;
      case 'leave':
        release(id, 'down');
        release(id, 'hover');
        break;
      case 'activate': {
        const v = withRole(e.object, 'visited');
        if (!v || (role !== null && !ACTIVATE_FROM.has(role)) || role === null) break;
        visited.add(id);
        if (role === 'selected') break;
        returns.delete(id);
        commit(id, v.name);
        break;
      }
    }
  };

  const selectedNow = (id: string) => roleOf(byId.get(id)!.object, current.get(id) ?? null) === 'selected';
  const select = (id: string, checked: boolean) => {
    const e = byId.get(id);
    if (!e || blocker(id)) return;
    const sel = withRole(e.object, 'selected');
    if (checked) {
      if (!sel) return;
      if (withRole(e.object, 'visited')) visited.add(id);
      returns.delete(id);
      commit(id, sel.name);
    } else if (selectedNow(id)) {
      const v = visited.has(id) ? withRole(e.object, 'visited') : undefined;
      commit(id, v?.name ?? withRole(e.object, 'normal')?.name ?? null);
    }
  };

  const descendants = (groupId: string) =>
    list.filter((x) => x.ancestry.includes(groupId) && statesOf(x.object).length > 0);
  const driver = (id: string): string | null => {
    const e = byId.get(id);
    if (!e) return null;
    for (const a of e.ancestry) if (sharing.has(a)) return a;
    return null;
  };

  const groupActivate = (groupId: string) => {
    const members = descendants(groupId);
    const selectable = members.filter((m) => withRole(m.object, 'selected'));
    const setOf = (m: StateEntry) => host.buttonSetOf?.(m.object) ?? null;
    const sets = new Set(selectable.map(setOf).filter((s): s is string => s !== null));
    const turnOn = sets.size > 0 || !selectable.some((m) => selectedNow(m.object.id));
    for (const m of members) applyGesture(m.object.id, 'activate');
    for (const m of selectable) select(m.object.id, turnOn);
    if (sets.size === 0) return;
    const inGroup = new Set(members.map((m) => m.object.id));
    for (const other of list) {
      const oid = other.object.id;
      if (inGroup.has(oid) || oid === groupId) continue;
      const key = host.buttonSetOf?.(other.object) ?? null;
      if (key === null || !sets.has(key)) continue;
      const d = driver(oid);
      if (d) for (const m of descendants(d)) select(m.object.id, false);
      else select(oid, false);
    }
  };

  const skip = (action: string, sid: string, triggerId: string | null, detail: Record<string, unknown>) =>
    emit({ type: 'actionSkipped', action, reason: 'invalid', slideId: sid, triggerId, detail });

  const api: StateController = {
    enter(slide, saved, sharedObjects = []) {
      slideId = slide.id;
      list = collectStateEntries(slide, sharedObjects);
      byId.clear();
      current.clear();
      returns.clear();
      visited.clear();
      sharing.clear();
      for (const e of list) if (!byId.has(e.object.id)) byId.set(e.object.id, e);
      const shares = !host.compiled && resolver.resolve('group.sharesBuiltInStates').value === true;
      for (const e of byId.values()) {
        const name = initialStateName(e.object);
        current.set(e.object.id, name);
        markVisitedFor(e.object, name);
        if (
          shares &&
          e.object.type === 'group' &&
          list.some((x) => x.ancestry.includes(e.object.id) && statesOf(x.object).length > 0)
        ) {
          sharing.add(e.object.id);
        }
      }
      for (const [id, name] of Object.entries(saved ?? {})) {
        const e = byId.get(id);
        if (!e || typeof name !== 'string' || !stateNamed(e.object, name)) continue;
        current.set(id, name);
        markVisitedFor(e.object, name);
      }
    },
    resetLayer(layerId) {
      for (const e of byId.values()) {
        if (e.layerId !== layerId) continue;
        const id = e.object.id;
        current.set(id, initialStateName(e.object));
        returns.delete(id);
        visited.delete(id);
        notify(id);
      }
    },
    entry: (id) => byId.get(id),
    get: (id) => {
      const e = byId.get(id);
      return e ? (stateNamed(e.object, current.get(id) ?? null) ?? null) : null;
    },
    entries: () => [...byId.values()],
    name: (id) => current.get(id) ?? null,
    snapshot() {
      const out: Record<string, string> = {};
      for (const [id, n] of current) if (n !== null) out[id] = n;
      return out;
    },
    capture() {
      const out: Record<string, string | null> = {};
      for (const [id, n] of current) {
        const o = byId.get(id)!.object;
        const r = returns.get(id) ?? {};
        let name = n;
        // Follow the holds back (down over hover over focus) to the state the object returns to.
        for (let i = 0; i < 3; i += 1) {
          const role = roleOf(o, name) as HeldRole | null;
          if (role !== 'down' && role !== 'hover' && role !== 'focus') break;
          if (!(role in r)) break;
          name = r[role] ?? null;
        }
        out[id] = name;
      }
      return out;
    },
    subscribe(id, cb) {
      const set = listeners.get(id) ?? new Set();
      set.add(cb);
      listeners.set(id, set);
      return () => set.delete(cb);
    },
    refresh() {
      for (const id of byId.keys()) notify(id);
    },
    set(id, name, sid, triggerId) {
      const e = byId.get(id);
      if (sid !== slideId || !e || !stateNamed(e.object, name)) {
        skip('setState', sid, triggerId, { objectId: id, state: name, problem: 'unknownObjectStateOrScope' });
        return false;
      }
      returns.delete(id);
      markVisitedFor(e.object, name);
      commit(id, name);
      emit({
        type: 'actionExecuted',
        action: 'setState',
        slideId: sid,
        triggerId,
        detail: { objectId: id, state: name },
      });
      return true;
    },
    cycle(id, direction, wrap, sid, triggerId) {
      const e = byId.get(id);
      const states = e ? statesOf(e.object) : [];
      if (sid !== slideId || !e || states.length < 2) {
        skip('cycleState', sid, triggerId, { objectId: id, problem: 'unknownObjectStateOrScope' });
        return false;
      }
      const policy =
        wrap === 'wrap' || wrap === 'clamp' ? wrap : String(resolver.resolve('cycleState.wrapWhenUnknown').value);
      const next = cycleIndex(
        states.findIndex((s) => s.name === current.get(id)),
        states.length,
        direction,
        policy,
      );
      returns.delete(id);
      commit(id, states[next].name);
      emit({
        type: 'actionExecuted',
        action: 'cycleState',
        slideId: sid,
        triggerId,
        detail: { objectId: id, state: states[next].name, wrap: policy },
      });
      return true;
    },
    gesture(id, g) {
      if (!byId.has(id)) return;
      if (SHARED_GESTURES.has(g) && driver(id)) return;
      if (SHARED_GESTURES.has(g) && sharing.has(id)) {
        if (g === 'activate') groupActivate(id);
        else for (const m of descendants(id)) applyGesture(m.object.id, g);
        return;
      }
      applyGesture(id, g);
    },
    drives: (id) => sharing.has(id),
    selected: (id, checked) => select(id, checked),
    applyRole(id, role) {
      const e = byId.get(id);
      const target = e ? withRole(e.object, role) : undefined;
      if (!e || !target) return false;
      returns.delete(id);
      commit(id, target.name);
      return true;
    },
    allow(input) {
      const id = input.objectId;
      if (typeof id !== 'string' || !byId.has(id)) return true;
      const b = blocker(id);
      if (!b) return true;
      const refuses = b.kind === 'required' ? REQUIRED_INPUTS.has(input.type) : BLOCKED_INPUTS.has(input.type);
      if (!refuses) return true;
      emit({
        type: 'actionSkipped',
        action: `event.${input.type}`,
        reason: 'disabled',
        triggerId: null,
        slideId,
        detail: {
          objectId: id,
          blockingObjectId: b.blockerId,
          problem: b.kind === 'required' ? 'inactiveStateVisual' : 'objectStateBlocksInteraction',
        },
      });
      return false;
    },
    blocker,
  };
  return api;
}

/** The index cycleState moves to: from outside the list "next" takes the first and "previous" the last. */
export function cycleIndex(index: number, count: number, direction: 'next' | 'previous', policy: string): number {
  if (index < 0) return direction === 'next' ? 0 : count - 1;
  const step = direction === 'previous' ? index - 1 : index + 1;
  if (policy === 'wrap') return (step + count) % count;
  return Math.min(count - 1, Math.max(0, step));
}
