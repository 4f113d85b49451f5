// A slide's trigger owners and the trigger list each event starts, as the player collects them.
import type { JsonObject } from '../json';

export type Obj = Record<string, any>;

export const TriggerCheckLimits = {
  eventDepth: 10,
  groupDepth: 10,
  actions: 512,
  events: 128,
  valuations: 256,
} as const;

export const TriggerCheckDefaults = {
  triggerEnabled: true,
  comparisonCaseSensitive: false,
  keyCaseSensitive: true,
  eventModifiers: [] as string[],
} as const;

export type DispatchMode = 'afterAction' | 'afterEvent';

export const otherMode = (mode: DispatchMode): DispatchMode => (mode === 'afterAction' ? 'afterEvent' : 'afterAction');

export function courseDispatchMode(course: Obj): DispatchMode {
  return course?.source?.format === 'storyline' ? 'afterAction' : 'afterEvent';
}

export const list = (value: unknown): Obj[] =>
  Array.isArray(value) ? (value.filter((v) => typeof v === 'object' && v !== null && !Array.isArray(v)) as Obj[]) : [];

/** One holder of triggers on a slide: the base slide (id null), a layer, or a widget panel. */
export interface TriggerOwner {
  id: string | null;
  layerId: string | null;
  kind: 'base' | 'layer' | 'panel';
  triggers: Obj[];
}

export function widgetPanels(widget: unknown): Obj[] {
  if (typeof widget !== 'object' || widget === null) return [];
  const w = widget as Obj;
  const pick = (items: unknown, key: string) =>
    list(items)
      .map((i) => i[key])
      .filter((p) => typeof p === 'object' && p);
  switch (w.family) {
    case 'flipCards':
      return list(w.cards).flatMap((c) => [c.front, c.back].filter((p) => typeof p === 'object' && p));
    case 'tabs':
      return pick(w.tabs, 'content');
    case 'carousel':
      return pick(w.items, 'content');
    case 'timeline':
      return pick(w.nodes, 'content');
    case 'process':
      return pick(w.steps, 'content');
    case 'hotspots':
      return pick(w.spots, 'content');
    case 'clickToReveal':
      return pick(w.cards, 'content');
    case 'accordion':
      return pick(w.items, 'content');
    default:
      return list(w.panels);
  }
}

const WALK_LIMIT = 64;

/** The base slide, each layer, then the widget panels found by walking objects and blocks. */
export function triggerOwners(slide: Obj): TriggerOwner[] {
  const owners: TriggerOwner[] = [{ id: null, layerId: null, kind: 'base', triggers: list(slide.triggers) }];
  for (const layer of list(slide.layers))
    owners.push({ id: String(layer.id), layerId: String(layer.id), kind: 'layer', triggers: list(layer.triggers) });
  const panels: TriggerOwner[] = [];
  const panel = (p: Obj, layerId: string | null, depth: number) => {
    panels.push({ id: p.id === undefined ? null : String(p.id), layerId, kind: 'panel', triggers: list(p.triggers) });
    objects(p.objects, layerId, depth + 1);
    blocks(p.blocks, layerId, depth + 1);
  };
  const objects = (items: unknown, layerId: string | null, depth: number) => {
    if (depth > WALK_LIMIT) return;
    for (const o of list(items)) {
      for (const p of widgetPanels(o.widget)) panel(p, layerId, depth);
      objects(o.children, layerId, depth + 1);
      for (const s of list(o.states)) objects(s.objects, layerId, depth + 1);
    }
  };
  const blocks = (items: unknown, layerId: string | null, depth: number) => {
    if (depth > WALK_LIMIT) return;
    for (const b of list(items)) {
      for (const p of widgetPanels(b.widget)) panel(p, layerId, depth);
      objects(b.objects, layerId, depth + 1);
      blocks(b.blocks, layerId, depth + 1);
    }
  };
  objects(slide.objects, null, 0);
  blocks(slide.blocks, null, 0);
  for (const layer of list(slide.layers)) objects(layer.objects, String(layer.id), 0);
  return [...owners, ...panels];
}

/** An event as the player sees it, normalised from a trigger. */
export interface EventInput {
  type: string;
  objectId?: string;
  blockId?: string;
  questionId?: string;
  targetObjectId?: string;
  variableId?: string;
  state?: string;
  key?: string;
  cuePointId?: string;
  bookmarkId?: string;
  modifiers?: string[];
  /** Timeline start and end only: the owner whose timeline it is. */
  owner?: string | null;
  nativeEvent?: string;
}

const INPUT_FIELDS = [
  'objectId',
  'blockId',
  'questionId',
  'targetObjectId',
  'variableId',
  'state',
  'key',
  'cuePointId',
  'bookmarkId',
] as const;

export const OBJECT_EVENTS = new Set([
  'click',
  'doubleClick',
  'mouseEnter',
  'mouseLeave',
  'lostFocus',
  'valueChanged',
  'mediaEnded',
  'dropOn',
  'objectsIntersect',
  'intersectionEnds',
  'objectEntersSlide',
  'objectLeavesSlide',
]);
const OTHER_EVENTS = new Set([
  'questionSubmitted',
  'stateChanged',
  'variableChanged',
  'keyPress',
  'mediaBookmark',
  'cuePoint',
  'timelineStart',
  'timelineEnd',
  'playerNext',
  'playerPrevious',
  'playerSubmit',
]);

export const isModelledEvent = (type: unknown): boolean =>
  typeof type === 'string' && (OBJECT_EVENTS.has(type) || OTHER_EVENTS.has(type));

export function eventInput(event: Obj, ownerId: string | null): EventInput {
  const input: EventInput = { type: String(event.type) };
  for (const f of INPUT_FIELDS) if (typeof event[f] === 'string') input[f] = event[f];
  if (input.type === 'keyPress' && Array.isArray(event.modifiers) && event.modifiers.length > 0)
    input.modifiers = [...new Set(event.modifiers.map(String))].sort();
  if (input.type === 'timelineStart' || input.type === 'timelineEnd') input.owner = ownerId;
  if (typeof event.nativeEvent === 'string') input.nativeEvent = event.nativeEvent;
  return input;
}

export function listKey(input: EventInput): string {
  const parts = [input.type];
  for (const f of INPUT_FIELDS) if (input[f] !== undefined) parts.push(`${f}=${input[f]}`);
  if (input.modifiers && input.modifiers.length > 0) parts.push('modifiers=' + input.modifiers.join('+'));
  if ('owner' in input) parts.push('owner=' + (input.owner ?? 'base'));
  if (input.nativeEvent !== undefined) parts.push('native=' + input.nativeEvent);
  return parts.join(';');
}

export const triggerEnabled = (trigger: Obj): boolean =>
  typeof trigger.enabled === 'boolean' ? trigger.enabled : TriggerCheckDefaults.triggerEnabled;

/** Whether a trigger of an owner answers an event input. */
export function answers(trigger: Obj, ownerId: string | null, input: EventInput): boolean {
  if (!triggerEnabled(trigger)) return false;
  const e = typeof trigger.event === 'object' && trigger.event !== null ? (trigger.event as Obj) : undefined;
  if (!e || e.type !== input.type) return false;
  if (typeof e.nativeEvent === 'string' && input.nativeEvent !== undefined && e.nativeEvent !== input.nativeEvent)
    return false;
  switch (input.type) {
    case 'questionSubmitted':
      return typeof e.questionId === 'string' && e.questionId === input.questionId;
    case 'stateChanged':
      return e.objectId === input.objectId && (e.state === undefined || e.state === input.state);
    case 'variableChanged':
      return e.variableId === input.variableId;
    case 'keyPress': {
      if (typeof e.key !== 'string' || typeof input.key !== 'string') return false;
      if (typeof e.objectId === 'string' && e.objectId !== input.objectId) return false;
      const cs = typeof e.keyCaseSensitive === 'boolean' ? e.keyCaseSensitive : TriggerCheckDefaults.keyCaseSensitive;
      if (cs ? e.key !== input.key : e.key.toLowerCase() !== input.key.toLowerCase()) return false;
      const want = new Set(Array.isArray(e.modifiers) ? e.modifiers.map(String) : TriggerCheckDefaults.eventModifiers);
      const have = new Set(input.modifiers ?? []);
      return want.size === have.size && [...want].every((m) => have.has(m));
    }
    case 'mediaBookmark':
      return e.objectId === input.objectId && e.bookmarkId === input.bookmarkId;
    case 'cuePoint':
      return e.cuePointId === input.cuePointId;
    case 'timelineStart':
    case 'timelineEnd':
      return (input.owner ?? null) === ownerId;
    case 'playerNext':
    case 'playerPrevious':
    case 'playerSubmit':
      return true;
    default:
      if (!OBJECT_EVENTS.has(input.type)) return false;
      if (e.blockId !== input.blockId || e.objectId !== input.objectId) return false;
      if (input.type === 'dropOn') return e.targetObjectId === undefined || e.targetObjectId === input.targetObjectId;
      if (input.type === 'objectsIntersect' || input.type === 'intersectionEnds')
        return e.targetObjectId === input.targetObjectId;
      return true;
  }
}

export interface TriggerEntry {
  trigger: Obj;
  owner: string | null;
  layer: string | null;
}

export interface TriggerList {
  input: EventInput;
  key: string;
  entries: TriggerEntry[];
}

export function matchingEntries(owners: readonly TriggerOwner[], input: EventInput): TriggerEntry[] {
  const entries: TriggerEntry[] = [];
  for (const owner of owners)
    for (const trigger of owner.triggers)
      if (answers(trigger, owner.id, input)) entries.push({ trigger, owner: owner.id, layer: owner.layerId });
  return entries;
}

/** Every event a slide's triggers listen for, once per key, identical entry lists kept once. */
export function buildTriggerLists(
  slide: JsonObject | Obj,
  owners: readonly TriggerOwner[] = triggerOwners(slide),
): TriggerList[] {
  const keys = new Set<string>();
  const entryLists = new Set<string>();
  const out: TriggerList[] = [];
  for (const owner of owners) {
    for (const trigger of owner.triggers) {
      if (typeof trigger.event !== 'object' || trigger.event === null || !isModelledEvent(trigger.event.type)) continue;
      const input = eventInput(trigger.event, owner.id);
      const key = listKey(input);
      if (keys.has(key)) continue;
      keys.add(key);
      const entries = matchingEntries(owners, input);
      if (entries.length === 0) continue;
      const ids = JSON.stringify(entries.map((e) => e.trigger.id));
      if (entryLists.has(ids)) continue;
      entryLists.add(ids);
      out.push({ input, key, entries });
    }
  }
  return out;
}

/** Base with every owner that has an entry; then, when both kinds are there, the base alone. */
export function activeOwnerSets(entries: readonly TriggerEntry[]): Array<Array<string | null>> {
  const owners: Array<string | null> = [null];
  for (const e of entries) if (!owners.includes(e.owner)) owners.push(e.owner);
  const sets = [owners];
  if (entries.some((e) => e.owner === null) && entries.some((e) => e.owner !== null)) sets.push([null]);
  return sets;
}
