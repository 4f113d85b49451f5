import { flatNumber, moved, sectionNumber, type HookPlayer } from './slides';

export const TRACKING_HOOK_VERSION = 1;
export const TRACKING_HOOK_GLOBAL = 'DunmarrowPlayer';
export const TRACKING_HOOK_EVENT = 'dunmarrow:slidechange';

export interface TrackingHook {
  /** Called after every player event: announces a slide change. */
  sync(): void;
  dispose(): void;
}

// The hooks of this page's players, newest last, per window.
const stacks = new WeakMap<Window, object[]>();
const ours = new WeakSet<object>();

const describe = (player: HookPlayer, id: string) => {
  const { doc } = player;
  const out: Record<string, unknown> = {
    id,
    number: flatNumber(doc, id),
    title: player.title(id).replace(/\s+/g, ' ').trim(),
    total: doc.slides.length,
  };
  const section = sectionNumber(doc, id);
  if (section !== null) out.sectionNumber = section;
  return out;
};

const setGlobal = (win: any, hook: object) =>
  Object.defineProperty(win, TRACKING_HOOK_GLOBAL, {
    value: hook,
    writable: false,
    configurable: true,
    enumerable: false,
  });

/** Announces slide changes to the hosting page; `fail` reports a handler that threw. */
export function installTrackingHook(win: Window, player: HookPlayer, fail: (error: unknown) => void): TrackingHook {
  const w = win as any;
  let live = true;
  let announced: string | null = null;
  const handlers: Array<(change: unknown) => void> = [];
  const hook = Object.freeze({
    version: TRACKING_HOOK_VERSION,
    getCurrentSlide: () => {
      const id = live ? player.currentSlideId() : null;
      return id === null ? null : describe(player, id);
    },
    getSlides: () =>
      player.doc.slides.map((s) => ({
        id: s.id,
        number: flatNumber(player.doc, s.id),
        title: describe(player, s.id).title,
      })),
    on(type: unknown, handler: unknown) {
      if (type !== 'slidechange' || typeof handler !== 'function') return () => undefined;
      const fn = handler as (change: unknown) => void;
      handlers.push(fn);
      return () => {
        const i = handlers.indexOf(fn);
        if (i >= 0) handlers.splice(i, 1);
      };
    },
    next: () => live && moved(player, { kind: 'next' }) && live,
    previous: () => live && moved(player, { kind: 'previous' }) && live,
  });
  ours.add(hook);
  const stack = stacks.get(win) ?? [];
  stacks.set(win, stack);
  const holder = () => w[TRACKING_HOOK_GLOBAL];
  const free = holder() === undefined || ours.has(holder());
  if (free) {
    stack.push(hook);
    try {
      setGlobal(w, hook);
    } catch {
      // A global that cannot be redefined stays as it is; nothing is announced then.
    }
  }
  const announce = (change: Record<string, unknown>) => {
    if (holder() !== hook) return;
    const CustomEventOf = (w.CustomEvent ?? CustomEvent) as typeof CustomEvent;
    win.dispatchEvent(new CustomEventOf(TRACKING_HOOK_EVENT, { detail: Object.freeze(change) }));
  };
  const first = player.currentSlideId();
  if (first !== null) {
    announced = first;
    announce({ ...describe(player, first), previousId: null });
  }
  return {
    sync() {
      if (!live) return;
      const id = player.currentSlideId();
      if (id === null || id === announced) return;
      const change = { ...describe(player, id), previousId: announced };
      announced = id;
      for (const fn of [...handlers]) {
        try {
          fn({ ...change });
        } catch (error) {
          fail(error);
        }
      }
      announce(change);
    },
    dispose() {
      if (!live) return;
      live = false;
      handlers.length = 0;
      const i = stack.indexOf(hook);
      if (i >= 0) stack.splice(i, 1);
      if (holder() !== hook) return;
      const next = stack.at(-1);
      if (next) setGlobal(w, next);
      else delete w[TRACKING_HOOK_GLOBAL];
    },
  };
}
