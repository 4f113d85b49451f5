// play_slide: the slide played from its start on a course clock of our own, so a minute of course
// time passes in moments; then the named objects are clicked in order. The harness bridge reads
// where the course ended.
import { createPlayer, type PlayerEvent } from '@dunmarrow/runtime';
import { assetUrl, withoutScripts, type RenderData } from './page-common';

export interface PlayRequest {
  seconds: number;
  click: string[];
}

const FRAME_MS = 16;
const MAX_EVENTS = 400;

/** Timers that run only when the course time is moved on. */
function courseClock() {
  let now = 0;
  let id = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const add = (fn: () => void, ms: number) => {
    id += 1;
    timers.set(id, { at: now + Math.max(0, ms), fn });
    return id;
  };
  const drop = (h: unknown) => void timers.delete(h as number);
  return {
    now: () => now,
    setTimeout: add,
    clearTimeout: drop,
    requestFrame: (fn: () => void) => add(fn, FRAME_MS),
    cancelFrame: drop,
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        let next: [number, { at: number; fn: () => void }] | null = null;
        for (const entry of timers) if (!next || entry[1].at < next[1].at) next = entry;
        if (!next || next[1].at > end) break;
        timers.delete(next[0]);
        now = Math.max(now, next[1].at);
        next[1].fn();
      }
      now = end;
    },
  };
}

type Harness = {
  jumpTo(id: string): boolean;
  getCurrentScreen(): unknown;
  getOpenLayers(): string[];
  getVariables(): Record<string, unknown>;
  getObjectStates(): Record<string, string>;
};

/** Objects of a slide by id first, then by name, searched through groups and layers. */
function findObject(slide: any, target: string): string | null {
  const all: any[] = [];
  const walk = (list: any[] | undefined) => {
    for (const o of list ?? []) {
      all.push(o);
      walk(o?.children);
    }
  };
  walk(slide?.objects);
  for (const l of slide?.layers ?? []) walk(l?.objects);
  return (all.find((o) => o?.id === target) ?? all.find((o) => o?.name === target))?.id ?? null;
}

export function playSlide(root: HTMLElement, data: RenderData, request: PlayRequest): Record<string, unknown> {
  const doc = withoutScripts(structuredClone(data.document)) as any;
  const clock = courseClock();
  const events: PlayerEvent[] = [];
  const player = createPlayer({
    document: doc,
    assets: (a) => assetUrl(data, a),
    seed: 1,
    clock,
    harness: true,
    log: (e) => {
      if (e.type !== 'profileApplied') events.push(e);
    },
  });
  player.mount(root);
  const harness = (window as unknown as { __DUNMARROW_HARNESS__: Harness }).__DUNMARROW_HARNESS__;
  const slideId = data.slideId!;
  if (!harness.jumpTo(slideId)) throw new Error(`The slide "${slideId}" could not be entered.`);
  const start = events.map((e) => e.type === 'slideEntered' && e.slideId === slideId).lastIndexOf(true);
  clock.advance(request.seconds * 1000);
  const clicks = request.click.map((target) => {
    const current = (doc.slides as any[]).find((s) => s?.id === player.getState().currentSlideId);
    const objectId = findObject(current, target);
    const fired = objectId === null ? 0 : player.fire({ type: 'click', objectId });
    return { target, objectId, triggersFired: fired };
  });
  const kept = events.slice(Math.max(0, start));
  return {
    slideId,
    seconds: request.seconds,
    clicks,
    events: kept.slice(0, MAX_EVENTS).map(({ seq: _s, ...e }) => e),
    eventsLeftOut: Math.max(0, kept.length - MAX_EVENTS),
    end: {
      screen: harness.getCurrentScreen(),
      openLayers: harness.getOpenLayers(),
      variables: harness.getVariables(),
      objectStates: harness.getObjectStates(),
    },
  };
}
