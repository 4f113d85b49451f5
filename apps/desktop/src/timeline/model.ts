// What the timeline shows for one slide or layer: its length, the rows in stacking order with
// their timing bars, and the cue point markers.
import { labelOfObject, type JsonObject } from '@dunmarrow/ops';

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): JsonObject[] => (Array.isArray(v) ? v.filter(isObject) : []);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const NO_OBJECTS = 'No objects on this layer.';
export const MIN_BAR_PERCENT = 4;
const MAX_ANIMATION_SHARE = 0.5;
const CUE_MAX_PERCENT = 86;
export const CUE_STACK_PX = 18;

/** Seconds rounded to one decimal, the step of every timing value. */
export const tenth = (seconds: number) => {
  const r = Math.round(seconds * 10) / 10;
  return Object.is(r, -0) ? 0 : r;
};
const oneDecimal = (seconds: number) => String(tenth(seconds));

const TYPE_BADGES: Record<string, string> = {
  image: 'IMG',
  vector: 'VEC',
  button: 'BTN',
  video: 'VID',
  audio: 'AUD',
  group: 'GRP',
  shape: 'SHAPE',
  text: 'TEXT',
};

export function typeBadge(type: unknown): string {
  const t = typeof type === 'string' ? type : '';
  return TYPE_BADGES[t] ?? t.slice(0, 5).toUpperCase();
}

function timingOf(object: JsonObject): JsonObject {
  return isObject(object.timing) ? object.timing : {};
}

function objectEnd(object: JsonObject): number {
  const t = timingOf(object);
  const start = finite(t.startSeconds) ? t.startSeconds : 0;
  return start + (finite(t.durationSeconds) ? t.durationSeconds : 0);
}

function latestEnd(objects: readonly JsonObject[]): number {
  let end = 0;
  for (const o of objects) {
    end = Math.max(end, objectEnd(o));
    if (o.type === 'group') end = Math.max(end, latestEnd(list(o.children)));
  }
  return end;
}

/** The container's own length when stated, else its latest object end (and cue point on the base layer); at least 1 s. */
export function timelineLength(container: JsonObject | undefined, baseLayer: boolean): number {
  if (!container) return 1;
  if (finite(container.durationSeconds)) return Math.max(1, container.durationSeconds);
  let end = latestEnd(list(container.objects));
  if (baseLayer)
    for (const c of list(container.cuePoints)) if (finite(c.timeSeconds)) end = Math.max(end, c.timeSeconds);
  return Math.max(1, end);
}

export interface Bar {
  start: number;
  end: number;
  hasDuration: boolean;
  endUnknown: boolean;
  untilEnd: boolean;
  label: string;
  left: number;
  width: number;
}

const clampTo = (v: number, length: number) => Math.min(length, Math.max(0, v));

export function barOf(timing: JsonObject | undefined, length: number): Bar {
  const t = timing ?? {};
  const start = finite(t.startSeconds) ? t.startSeconds : 0;
  const hasDuration = finite(t.durationSeconds) && t.untilEnd !== true;
  const endUnknown = t.untilEnd === false && !hasDuration;
  const untilEnd = !hasDuration && !endUnknown;
  const end = untilEnd ? length : start + (hasDuration ? (t.durationSeconds as number) : 0);
  const label = untilEnd
    ? `${oneDecimal(start)}s → end`
    : endUnknown
      ? `${oneDecimal(start)}s → unknown`
      : `${oneDecimal(start)}s → ${oneDecimal(end)}s`;
  const left = (clampTo(start, length) / length) * 100;
  const width = Math.max(MIN_BAR_PERCENT, ((clampTo(end, length) - clampTo(start, length)) / length) * 100);
  return { start, end, hasDuration, endUnknown, untilEnd, label, left, width };
}

export interface AnimationPart {
  kind: 'entrance' | 'exit';
  effect: string;
  /** Share of the bar, 0 … 0.5. */
  share: number;
}

function animationParts(object: JsonObject, bar: Bar): { parts: AnimationPart[]; title: string } {
  const animations = isObject(object.animations) ? object.animations : {};
  const parts: AnimationPart[] = [];
  const barLength = bar.end - bar.start;
  for (const kind of ['entrance', 'exit'] as const) {
    const a = animations[kind];
    if (!isObject(a) || typeof a.effect !== 'string') continue;
    const seconds = (finite(a.durationSeconds) ? a.durationSeconds : 0) + (finite(a.delaySeconds) ? a.delaySeconds : 0);
    const share = barLength > 0 ? Math.min(MAX_ANIMATION_SHARE, seconds / barLength) : 0;
    parts.push({ kind, effect: a.effect, share });
  }
  const title = parts.map((p) => `${p.kind === 'entrance' ? 'Entrance' : 'Exit'}: ${p.effect}`).join(' · ');
  return { parts, title };
}

export interface Row {
  id: string;
  label: string;
  type: string;
  badge: string;
  depth: number;
  parentId: string | null;
  /** Index in the parent's list (0 is the back). */
  siblingIndex: number;
  siblingCount: number;
  bar: Bar;
  animations: AnimationPart[];
  animationTitle: string;
  object: JsonObject;
}

/** Rows depth-first, each list from its last object to its first, so the top row is the front. */
export function timelineRows(objects: readonly JsonObject[], length: number): Row[] {
  const rows: Row[] = [];
  const visit = (items: readonly JsonObject[], depth: number, parentId: string | null) => {
    for (let i = items.length - 1; i >= 0; i -= 1) {
      const o = items[i]!;
      const bar = barOf(isObject(o.timing) ? o.timing : undefined, length);
      const { parts, title } = animationParts(o, bar);
      const id = String(o.id);
      rows.push({
        id,
        // The row's own object and place: looking each id up again made a slide's rows cost its objects squared.
        label: labelOfObject(o, i),
        type: String(o.type ?? ''),
        badge: typeBadge(o.type),
        depth,
        parentId,
        siblingIndex: i,
        siblingCount: items.length,
        bar,
        animations: parts,
        animationTitle: title,
        object: o,
      });
      if (o.type === 'group') visit(list(o.children), depth + 1, id);
    }
  };
  visit(objects, 0, null);
  return rows;
}

export interface CueMarker {
  id: string;
  name: string;
  display: string;
  timeSeconds: number;
  left: number;
  /** Pixels this marker is moved down to clear markers at the same place. */
  offsetPx: number;
}

export const cueDisplayName = (cue: JsonObject, index: number) =>
  typeof cue.name === 'string' && cue.name.trim() !== '' ? cue.name.trim() : `Cue point ${index + 1}`;

export function cueMarkers(cuePoints: unknown, length: number): CueMarker[] {
  const cues = list(cuePoints)
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => finite(c.timeSeconds))
    .sort(
      (a, b) =>
        (a.c.timeSeconds as number) - (b.c.timeSeconds as number) || String(a.c.id).localeCompare(String(b.c.id)),
    );
  const taken = new Map<string, number>();
  return cues.map(({ c, i }) => {
    const time = c.timeSeconds as number;
    const left = Math.min(CUE_MAX_PERCENT, (time / length) * 100);
    const key = left.toFixed(1);
    const stacked = taken.get(key) ?? 0;
    taken.set(key, stacked + 1);
    const name = cueDisplayName(c, i);
    return {
      id: String(c.id),
      name,
      display: `${name} (${String(time)}s)`,
      timeSeconds: time,
      left,
      offsetPx: stacked * CUE_STACK_PX,
    };
  });
}

/** "{word} {n}" with n the first number from start whose name (any case) is free. */
export function firstFreeName(word: string, taken: Iterable<string>, start: number): string {
  const names = new Set([...taken].map((n) => n.trim().toLowerCase()));
  let n = Math.max(1, start);
  while (names.has(`${word} ${n}`.toLowerCase())) n += 1;
  return `${word} ${n}`;
}

export function nextCuePointName(cuePoints: unknown): string {
  const cues = list(cuePoints);
  return firstFreeName(
    'Cue point',
    cues.map((c) => (typeof c.name === 'string' ? c.name : '')),
    cues.length + 1,
  );
}

export function nextLayerName(layers: unknown): string {
  const all = list(layers);
  return firstFreeName(
    'Layer',
    all.map((l) => (typeof l.name === 'string' ? l.name : '')),
    all.length + 1,
  );
}
