// Short sentences for triggers, used where the stage explains why it refuses a change.
import type { JsonObject } from '@dunmarrow/ops';

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];

function allObjects(doc: JsonObject): Map<string, JsonObject> {
  const out = new Map<string, JsonObject>();
  const visit = (objects: JsonObject[]) => {
    for (const o of objects) {
      if (typeof o.id === 'string') out.set(o.id, o);
      visit(list(o.children));
    }
  };
  for (const s of list(doc.slides)) {
    visit(list(s.objects));
    for (const l of list(s.layers)) visit(list(l.objects));
  }
  return out;
}

function named(map: Map<string, JsonObject>, id: unknown): string {
  if (typeof id !== 'string') return 'an object';
  const o = map.get(id);
  const name = typeof o?.name === 'string' && o.name.trim() ? o.name.trim() : id;
  return name;
}

function byId(items: JsonObject[], id: unknown): string {
  if (typeof id !== 'string') return '';
  const hit = items.find((x) => x.id === id);
  return typeof hit?.title === 'string' && hit.title.trim()
    ? hit.title
    : typeof hit?.name === 'string' && hit.name.trim()
      ? hit.name
      : id;
}

export function eventSentence(event: JsonObject | undefined, doc: JsonObject): string {
  const objects = allObjects(doc);
  const e = event ?? {};
  const obj = () => named(objects, e.objectId ?? e.sourceId);
  switch (e.type) {
    case 'click':
      return `When the learner clicks ${obj()}`;
    case 'doubleClick':
      return `When the learner double-clicks ${obj()}`;
    case 'mouseEnter':
      return `When the mouse enters ${obj()}`;
    case 'mouseLeave':
      return `When the mouse leaves ${obj()}`;
    case 'timelineStart':
      return 'When the timeline starts';
    case 'timelineEnd':
      return 'When the timeline ends';
    case 'lostFocus':
      return `When ${obj()} loses focus`;
    case 'valueChanged':
      return `When the value of ${obj()} changes`;
    case 'variableChanged':
      return `When variable ${byId(list(doc.variables), e.variableId) || 'a variable'} changes`;
    case 'stateChanged':
      return typeof e.state === 'string'
        ? `When ${obj()} enters state ${e.state}`
        : `When the state of ${obj()} changes`;
    case 'dropOn':
      return `When ${obj()} is dropped on ${named(objects, e.targetId)}`;
    case 'mediaEnded':
      return `When media ${obj()} ends`;
    case 'objectsIntersect':
      return `When ${obj()} intersects ${named(objects, e.targetId)}`;
    case 'intersectionEnds':
      return `When intersection of ${obj()} and ${named(objects, e.targetId)} ends`;
    case 'objectEntersSlide':
      return `When ${obj()} enters the slide`;
    case 'objectLeavesSlide':
      return `When ${obj()} leaves the slide`;
    case 'playerNext':
      return 'When the learner clicks Player Next';
    case 'playerPrevious':
      return 'When the learner clicks Player Previous';
    case 'playerSubmit':
      return 'When the learner clicks Player Submit';
    default:
      return `When ${String(e.type ?? 'an event')} happens`;
  }
}

export function actionSentence(action: JsonObject, doc: JsonObject): string {
  const objects = allObjects(doc);
  const obj = () => named(objects, action.objectId);
  const slide = () => byId(list(doc.slides), action.slideId);
  switch (action.type) {
    case 'goToSlide':
      return `Jump to slide ${slide()}`;
    case 'nextSlide':
      return 'Jump to next slide';
    case 'previousSlide':
      return 'Jump to previous slide';
    case 'exitCourse':
      return 'Exit course';
    case 'showLayer':
      return `Show layer ${String(action.layerId ?? '')}`;
    case 'hideLayer':
      return action.layerId ? `Hide layer ${String(action.layerId)}` : 'Hide this layer';
    case 'showObject':
      return `Show ${obj()}`;
    case 'hideObject':
      return `Hide ${obj()}`;
    case 'enableObject':
      return `Enable ${obj()}`;
    case 'disableObject':
      return `Disable ${obj()}`;
    case 'setState':
      return `Change state of ${obj()} to ${String(action.state ?? action.stateName ?? '')}`;
    case 'playMedia':
      return `Play media ${obj()}`;
    case 'pauseMedia':
      return `Pause media ${obj()}`;
    case 'stopMedia':
      return `Stop media ${obj()}`;
    case 'openUrl':
      return `Open URL ${String(action.url ?? '')}`;
    case 'lightboxSlide':
      return `Lightbox slide ${slide()}`;
    case 'if':
      return 'If a condition holds';
    default:
      return `Run ${String(action.type ?? 'an action')}`;
  }
}

const lowerFirst = (s: string) => (s ? s.charAt(0).toLowerCase() + s.slice(1) : s);

/** "{event sentence}, {action sentences joined by "; "}", first letters of the actions in lower case. */
export function triggerSentence(trigger: JsonObject, doc: JsonObject): string {
  const actions = list(trigger.actions).map((a) => lowerFirst(actionSentence(a, doc)));
  const when = eventSentence(trigger.event as JsonObject | undefined, doc);
  return actions.length ? `${when}, ${actions.join('; ')}` : when;
}

/** Every trigger of the course by id. */
export function triggersById(doc: JsonObject): Map<string, JsonObject> {
  const out = new Map<string, JsonObject>();
  const take = (v: unknown) => list(v).forEach((t) => typeof t.id === 'string' && out.set(t.id, t));
  take(doc.triggers);
  for (const s of list(doc.slides)) {
    take(s.triggers);
    for (const l of list(s.layers)) take(l.triggers);
  }
  return out;
}
