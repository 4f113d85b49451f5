// Short sentences for the interactions that keep a slide or section from being deleted.
import type { JsonObject } from '@dunmarrow/ops';

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const named = (v: JsonObject | undefined) =>
  [v?.title, v?.name, v?.label].find((x) => typeof x === 'string' && x.trim() !== '') as string | undefined;

export interface FoundTrigger {
  trigger: JsonObject;
  slideId?: string;
  layerId?: string;
}

/** Every trigger of the course with the slide and layer that hold it. */
export function allTriggers(doc: JsonObject): FoundTrigger[] {
  const found: FoundTrigger[] = [];
  const visit = (value: unknown, slideId: string | undefined, layerId: string | undefined) => {
    if (Array.isArray(value)) {
      for (const v of value) visit(v, slideId, layerId);
      return;
    }
    if (!isObject(value)) return;
    for (const [key, member] of Object.entries(value)) {
      if (key === 'vendorExtensions') continue;
      if (key === 'triggers' && Array.isArray(member)) {
        for (const t of member)
          if (isObject(t) && typeof t.id === 'string')
            found.push({ trigger: t, ...(slideId ? { slideId } : {}), ...(layerId ? { layerId } : {}) });
      } else if (key === 'slides' && value === doc && Array.isArray(member)) {
        for (const s of member) if (isObject(s)) visit(s, String(s.id), undefined);
      } else if (key === 'layers' && Array.isArray(member)) {
        for (const l of member) if (isObject(l)) visit(l, slideId, String(l.id));
      } else if (typeof member === 'object' && member !== null) visit(member, slideId, layerId);
    }
  };
  visit(doc, undefined, undefined);
  return found;
}

function mentions(value: unknown, ids: ReadonlySet<string>): boolean {
  if (typeof value === 'string') return ids.has(value);
  if (Array.isArray(value)) return value.some((v) => mentions(v, ids));
  if (isObject(value))
    return Object.entries(value).some(([k, v]) => k !== 'id' && k !== 'vendorExtensions' && mentions(v, ids));
  return false;
}

/** Triggers outside the removed slide that name any removed id. */
export function referringTriggers(
  doc: JsonObject,
  removedIds: readonly string[],
  removedSlideId?: string,
): FoundTrigger[] {
  const ids = new Set(removedIds);
  return allTriggers(doc).filter(
    (f) => !(removedSlideId !== undefined && f.slideId === removedSlideId) && mentions(f.trigger, ids),
  );
}

function findById(doc: JsonObject, id: unknown): JsonObject | undefined {
  if (typeof id !== 'string') return undefined;
  let hit: JsonObject | undefined;
  const visit = (v: unknown) => {
    if (hit) return;
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      if (v.id === id && !('event' in v)) hit = v;
      else for (const [k, m] of Object.entries(v)) if (k !== 'vendorExtensions' && typeof m === 'object') visit(m);
    }
  };
  visit(doc);
  return hit;
}

function label(doc: JsonObject, id: unknown, fallback: string): string {
  const found = findById(doc, id);
  const name = named(found);
  if (name) return name;
  return typeof id === 'string' ? id : fallback;
}

const EVENTS: Record<string, (doc: JsonObject, e: JsonObject) => string> = {
  click: (d, e) => `When the learner clicks ${label(d, e.objectId ?? e.blockId, 'an object')}`,
  doubleClick: (d, e) => `When the learner double-clicks ${label(d, e.objectId, 'an object')}`,
  mouseEnter: (d, e) => `When the mouse enters ${label(d, e.objectId, 'an object')}`,
  mouseLeave: (d, e) => `When the mouse leaves ${label(d, e.objectId, 'an object')}`,
  timelineStart: () => 'When the timeline starts',
  timelineEnd: () => 'When the timeline ends',
  lostFocus: (d, e) => `When ${label(d, e.objectId, 'an object')} loses focus`,
  valueChanged: (d, e) => `When the value of ${label(d, e.objectId, 'an object')} changes`,
  variableChanged: (d, e) => `When variable ${label(d, e.variableId, 'a variable')} changes`,
  stateChanged: (d, e) =>
    typeof e.state === 'string'
      ? `When ${label(d, e.objectId, 'an object')} enters state ${e.state}`
      : `When the state of ${label(d, e.objectId, 'an object')} changes`,
  keyPress: (d, e) => {
    const mods = Array.isArray(e.modifiers) ? e.modifiers.map((m) => `${String(m)}+`).join('') : '';
    const on = e.objectId !== undefined ? ` on ${label(d, e.objectId, 'an object')}` : '';
    return `When the learner presses ${mods}${typeof e.key === 'string' ? e.key : 'a key'}${on}`;
  },
  dropOn: (d, e) =>
    `When ${label(d, e.objectId, 'an object')} is dropped on ${label(d, e.targetObjectId, 'an object')}`,
  mediaEnded: (d, e) => `When media ${label(d, e.objectId, 'an object')} ends`,
  mediaBookmark: (d, e) =>
    `When media ${label(d, e.objectId, 'an object')} reaches bookmark ${label(d, e.bookmarkId, 'an unspecified bookmark')}`,
  cuePoint: (d, e) => `When timeline reaches cue point ${label(d, e.cuePointId, 'a cue point')}`,
  playerNext: () => 'When the learner clicks Player Next',
  playerPrevious: () => 'When the learner clicks Player Previous',
  playerSubmit: () => 'When the learner clicks Player Submit',
  questionSubmitted: (d, e) => `When question ${label(d, e.questionId, 'this question')} is submitted`,
  objectsIntersect: (d, e) =>
    `When ${label(d, e.objectId, 'an object')} intersects ${label(d, e.targetObjectId, 'an object')}`,
  intersectionEnds: (d, e) =>
    `When intersection of ${label(d, e.objectId, 'an object')} and ${label(d, e.targetObjectId, 'an object')} ends`,
  objectEntersSlide: (d, e) => `When ${label(d, e.objectId, 'an object')} enters the slide`,
  objectLeavesSlide: (d, e) => `When ${label(d, e.objectId, 'an object')} leaves the slide`,
};

const ACTIONS: Record<string, (doc: JsonObject, a: JsonObject) => string> = {
  goToSlide: (d, a) => `Jump to slide ${label(d, a.slideId, 'a slide')}`,
  nextSlide: () => 'Jump to next slide',
  previousSlide: () => 'Jump to previous slide',
  exitCourse: () => 'Exit course',
  completeCourse: (_d, a) => (typeof a.status === 'string' ? `Complete course (${a.status})` : 'Complete course'),
  printSlide: (d, a) =>
    a.slideId !== undefined ? `Print slide ${label(d, a.slideId, 'a slide')}` : 'Print current slide',
  delay: (_d, a) => `Delay next actions by ${String(a.durationSeconds)}s`,
  showLayer: (d, a) =>
    `Show layer ${label(d, a.layerId, 'this layer')}${a.slideId !== undefined ? ` on ${label(d, a.slideId, 'a slide')}` : ''}`,
  hideLayer: (d, a) =>
    a.layerId !== undefined ? `Hide layer ${label(d, a.layerId, 'this layer')}` : 'Hide this layer',
  showObject: (d, a) => `Show ${label(d, a.objectId, 'an object')}`,
  hideObject: (d, a) => `Hide ${label(d, a.objectId, 'an object')}`,
  enableObject: (d, a) => `Enable ${label(d, a.objectId, 'an object')}`,
  disableObject: (d, a) => `Disable ${label(d, a.objectId, 'an object')}`,
  setState: (d, a) => `Change state of ${label(d, a.objectId, 'an object')} to ${String(a.state ?? '')}`,
  goToSection: (d, a) => `Jump to section ${label(d, a.sectionId, 'a section')}`,
  lightboxSlide: (d, a) => `Lightbox slide ${label(d, a.slideId, 'a slide')}`,
  runActionGroup: (d, a) => `Run action group ${label(d, a.actionGroupId, 'an action group')}`,
  openUrl: (_d, a) => `Open URL ${String(a.url ?? '')}`,
  playMedia: (d, a) => `Play media ${label(d, a.objectId, 'an object')}`,
  pauseMedia: (d, a) => `Pause media ${label(d, a.objectId, 'an object')}`,
  stopMedia: (d, a) => `Stop media ${label(d, a.objectId, 'an object')}`,
};

function actionSentence(doc: JsonObject, action: unknown): string {
  if (!isObject(action)) return 'an action';
  const type = typeof action.type === 'string' ? action.type : '';
  const known = ACTIONS[type];
  if (known) return known(doc, action);
  if (type === 'if') return 'if a condition holds';
  return type.replace(/([a-z])([A-Z])/g, '$1 $2').toLowerCase() || 'an action';
}

const lowerFirst = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);

/** The event sentence of a trigger and the sentences of its actions, for lists that show them apart. */
export function triggerParts(
  doc: JsonObject,
  trigger: JsonObject,
): { name?: string; event: string; actions: string[] } {
  const event = isObject(trigger.event) ? trigger.event : {};
  const describe = EVENTS[typeof event.type === 'string' ? event.type : ''];
  const when = describe ? describe(doc, event) : 'When something happens';
  const actions = Array.isArray(trigger.actions) ? trigger.actions.map((a) => lowerFirst(actionSentence(doc, a))) : [];
  const name = named(trigger);
  return { ...(name ? { name } : {}), event: when, actions };
}

/** "<event sentence>, <action sentences joined by "; ">". */
export function triggerSentence(doc: JsonObject, trigger: JsonObject): string {
  const { event, actions } = triggerParts(doc, trigger);
  return actions.length ? `${event}, ${actions.join('; ')}` : event;
}

/** The refusal sentence for removing something an interaction still uses. */
export function interactionRefusal(verb: 'delete' | 'cut', names: string[], sentences: string[]): string {
  const who = names.length ? names.map((n) => `“${n}”`).join(', ') : 'the selected item';
  const what = sentences.length ? sentences.map((s) => `“${s}”`).join('; ') : 'another interaction';
  return `Cannot ${verb} ${who} while an interaction uses it: ${what}. Edit or remove the interaction first.`;
}
