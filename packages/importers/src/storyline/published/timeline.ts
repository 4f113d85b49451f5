// Timeline actions and the initial state an object's flags imply.
import { type Json, arr, isObj, lastSeg, numOf, targetOf } from './values.js';

/** Every action of an event list, also those nested in if branches, with the event's tick time. */
function timelineActions(events: unknown): Array<{ action: Json; time?: number; list: Json[] }> {
  const out: Array<{ action: Json; time?: number; list: Json[] }> = [];
  const walk = (list: unknown, time: number | undefined) => {
    if (!Array.isArray(list)) return;
    for (const a of list) {
      if (!isObj(a)) continue;
      out.push({ action: a, ...(time !== undefined ? { time } : {}), list });
      walk(a.thenActions, time);
      walk(a.elseActions, time);
    }
  };
  for (const e of arr(events).filter(isObj)) {
    const tick = String(e.kind ?? '').toLowerCase() === 'ontimelinetick' ? numOf(e.time) : undefined;
    walk(e.actions, tick);
  }
  return out;
}

/**
 * Objects a layer's timeline shows start hidden when nothing else shows them; an object shown
 * (and hidden) at single tick times gets its timing, and those ticks' show and hide actions go.
 */
export function applyTimeline(layer: Json, objects: Json[], nativeOf: Map<Json, string>): void {
  const timeline = isObj(layer.timeline) ? layer.timeline : undefined;
  if (!timeline) return;
  const actions = timelineActions(timeline.events);
  const shows = actions.filter((a) => String(a.action.kind ?? '').toLowerCase() === 'show');
  if (shows.length) {
    const shown = new Set(shows.flatMap((a) => (targetOf(a.action) ?? '').split('.')));
    const mark = (list: Json[]): boolean => {
      let any = false;
      for (const o of list) {
        const self = shown.has(nativeOf.get(o) ?? '\u0000');
        const inner = mark((o.children as Json[] | undefined) ?? []);
        if (!self && !inner && o.type !== 'audio') o.initiallyHidden = true;
        any ||= self || inner;
      }
      return any;
    };
    mark(objects);
  }
  const counts = new Map<string, number>();
  const all: Json[] = [];
  const collect = (list: Json[]) => {
    for (const o of list) {
      all.push(o);
      const n = nativeOf.get(o);
      if (n) counts.set(n, (counts.get(n) ?? 0) + 1);
      collect((o.children as Json[] | undefined) ?? []);
    }
  };
  collect(objects);
  // The timed actions by the object they name, in timeline order.
  const timed = new Map<string, typeof actions>();
  for (const a of actions) {
    if (a.time === undefined || a.time < 0) continue;
    const n = lastSeg(targetOf(a.action) ?? '');
    const list = timed.get(n);
    if (list) list.push(a);
    else timed.set(n, [a]);
  }
  for (const o of all) {
    const n = nativeOf.get(o);
    if (!n || counts.get(n) !== 1) continue;
    const mine = timed.get(n) ?? [];
    const kind = (a: { action: Json }) => String(a.action.kind ?? '').toLowerCase();
    const media = o.type === 'video' || o.type === 'audio';
    const starts = mine.filter((a) => kind(a) === 'show' || (media && kind(a) === 'media_play'));
    const hides = mine.filter((a) => kind(a) === 'hide');
    const t = starts.length ? Math.round(starts[0]!.time!) : undefined;
    if (t === undefined || starts.some((a) => Math.round(a.time!) !== t)) continue;
    const h = hides.length ? Math.round(hides[0]!.time!) : undefined;
    if (hides.some((a) => Math.round(a.time!) !== h) || (h !== undefined && h <= t) || (t <= 0 && h === undefined))
      continue;
    o.timing = { startSeconds: t / 1000, ...(h !== undefined ? { durationSeconds: (h - t) / 1000 } : {}) };
    for (const a of mine) {
      const k = kind(a);
      const consumed =
        ((k === 'show' || k === 'hide') && a.time! > 0) ||
        (media &&
          t > 0 &&
          (k === 'media_play' ||
            (k === 'media_seek' && Math.round(a.time!) === t && !numOf(a.action.position ?? a.action.time))));
      if (consumed) a.list.splice(a.list.indexOf(a.action), 1);
    }
  }
}

const FLAG_WORDS: Record<string, string> = {
  _hover: 'Hover',
  _down: 'Down',
  _visited: 'Visited',
  _disabled: 'Disabled',
};

/** The state an object starts in from its "_state" entry and its true flag entries. */
export function derivedInitialState(o: Json, states: string[]): { state?: string; message?: string } {
  const vars = arr(o.variables).filter(isObj);
  const state = vars.find((v) => v.name === '_state' && typeof v.value === 'string' && v.value)?.value as
    string | undefined;
  if (!state) return {};
  const flags = vars
    .filter(
      (v) =>
        typeof v.name === 'string' &&
        v.name.startsWith('_') &&
        v.name !== '_state' &&
        v.name !== '_savevisited' &&
        v.name !== '_savechecked',
    )
    .filter((v) => v.value === true || v.value === 'true')
    .map((v) => v.name as string);
  const quoted = flags.map((f) => `"${f}"`).join(', ');
  if (flags.some((f) => !FLAG_WORDS[f])) {
    return {
      message: `Storyline object starts with state "${state}" and flag(s) ${quoted} on; the importer does not know which state those flags name, so no initial state was set.`,
    };
  }
  if (!flags.length) {
    if (state === '_default') return {};
    if (states.includes(state)) return { state };
    return {
      message: `Storyline object starts in state "${state}", which is not one of its published states; no initial state was set.`,
    };
  }
  const words = flags.map((f) => FLAG_WORDS[f]!).sort();
  const match = states.find((name) => {
    if (!name.startsWith(`${state}_`)) return false;
    return (
      name
        .slice(state.length + 1)
        .split('_')
        .sort()
        .join('_') === words.join('_')
    );
  });
  if (match) return { state: match };
  return {
    message: `Storyline object starts in state "${state}" with ${flags.join(' and ')} on, and has no published state for that combination; no initial state was set.`,
  };
}
