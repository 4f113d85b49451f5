import { flatNumber, moved, sectionNumber, type HookPlayer } from './slides';

export const HARNESS_BRIDGE_VERSION = '0.1.0';
export const HARNESS_BRIDGE_STRATEGY = 'dunmarrow_runtime';
export const HARNESS_GLOBAL = '__DUNMARROW_HARNESS__';

export interface HarnessPlayer extends HookPlayer {
  variables(): Array<{ id: string; name?: string; value: unknown }>;
  openLayers(): string[];
  objectStates(): Record<string, string>;
}

const isObject = (v: unknown): v is Record<string, any> => !!v && typeof v === 'object';

/** Puts the harness bridge on the window; the returned function takes it off again. */
export function installHarnessBridge(win: Window, player: HarnessPlayer): () => void {
  const w = win as any;
  const before = Object.getOwnPropertyDescriptor(w, HARNESS_GLOBAL);
  const existing = isObject(w[HARNESS_GLOBAL]) ? { ...w[HARNESS_GLOBAL] } : {};
  const { doc } = player;
  const current = () => player.currentSlideId();
  const goTo = (id: unknown) => {
    if (typeof id !== 'string' || id === '' || current() === null) return false;
    if (!doc.slides.some((s) => s.id === id)) return false;
    if (current() === id) return true;
    player.go({ kind: 'slide', slideId: id });
    return current() === id;
  };
  const bridge: Record<string, unknown> = {
    ...existing,
    __version: typeof existing.__version === 'string' ? existing.__version : HARNESS_BRIDGE_VERSION,
    __strategy: HARNESS_BRIDGE_STRATEGY,
    start: () => current() !== null,
    next: () => moved(player, { kind: 'next' }),
    previous: () => moved(player, { kind: 'previous' }),
    goToSlide: goTo,
    jumpTo: goTo,
    getCurrentScreen() {
      const id = current();
      if (id === null) return null;
      return { id, number: sectionNumber(doc, id) ?? flatNumber(doc, id), title: player.title(id) };
    },
    getVariables(names?: unknown) {
      const all = player.variables();
      const out: Record<string, unknown> = {};
      const put = (v: (typeof all)[number] | undefined) => {
        if (v && v.value !== undefined) out[v.name ?? v.id] = v.value;
      };
      if (Array.isArray(names)) for (const n of names) put(all.find((v) => v.name === n || v.id === n));
      else for (const v of all) put(v);
      return out;
    },
    getOpenLayers: () => [...player.openLayers()],
    getObjectStates: () => ({ ...player.objectStates() }),
    getCapabilities: () => ({
      ...(isObject(existing.getCapabilities?.()) ? existing.getCapabilities() : {}),
      version: bridge.__version,
      strategy: HARNESS_BRIDGE_STRATEGY,
      next: true,
      previous: true,
      goToSlide: true,
      jumpTo: true,
      start: true,
      getCurrentScreen: true,
      getVariables: true,
      getOpenLayers: true,
      getObjectStates: true,
      totalScreens: doc.slides.length,
    }),
  };
  try {
    Object.defineProperty(w, HARNESS_GLOBAL, { value: bridge, writable: true, configurable: true, enumerable: false });
  } catch {
    w[HARNESS_GLOBAL] = bridge;
  }
  return () => {
    if (w[HARNESS_GLOBAL] !== bridge) return;
    if (before) Object.defineProperty(w, HARNESS_GLOBAL, before);
    else delete w[HARNESS_GLOBAL];
  };
}
