// One wording for triggers: events, actions, conditions and the labels of the things they name.
import { slideDisplayLabel } from '@dunmarrow/zoz';
import { isObject } from '../json';
import { cut28, firstLine, list, panelsOfWidget, quote, readableText, slidesOf, str, type Obj } from './course-text';
import { scanVariableUses } from './variable-uses';

export interface ActionLine {
  text: string;
  depth: number;
  kind: 'action' | 'condition' | 'warning';
  detail?: string;
}

export interface TriggerSummary {
  id: string;
  name?: string;
  enabled: boolean;
  when: string;
  actions: ActionLine[];
  sentence: string;
}

/** The word for an object type, under a heading and in fallbacks. */
export const TYPE_WORDS: Readonly<Record<string, string>> = {
  text: 'Text box',
  image: 'Image',
  vector: 'Shape',
  shape: 'Shape',
  button: 'Button',
  video: 'Video',
  audio: 'Audio',
  webObject: 'Web object',
  table: 'Table',
  textEntry: 'Text entry box',
  slider: 'Slider',
  dial: 'Dial',
  checkbox: 'Check box',
  radioButton: 'Option button',
  dropdown: 'Drop-down list',
  group: 'Group',
  widget: 'Widget',
};

const NATIVE_KIND_WORDS: Record<string, string> = {
  changeShapeState: 'change the state of an object',
  jumpToSlide: 'jump to a slide',
  adjustVar: 'change a variable',
  set_frame_layout: 'change the player layout',
  set_window_control_layout: 'change the player layout',
  enable_frame_control: 'turn a player button on or off',
  enable_window_control: 'turn a player button on or off',
  nextviewedslide: 'go to the next slide not yet viewed',
  setfocus: 'move keyboard focus',
  resetquiz: 'reset a quiz',
  setquizcomplete: 'mark a quiz complete',
  xapi_send_statement: 'send an xAPI statement',
};

const OPERATOR_WORDS: Record<string, string> = {
  eq: '=',
  neq: '≠',
  gt: '>',
  gte: '≥',
  lt: '<',
  lte: '≤',
  contains: 'contains',
  notContains: 'does not contain',
  isEmpty: 'is empty',
  isNotEmpty: 'is not empty',
};

const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);
const MAX_DEPTH = 200;

/** A name is id-like when it is the object's source id, its id, or the part of its id after the last ":". */
function isIdLike(name: string, thing: Obj): boolean {
  const id = str(thing.id) ?? '';
  const sourceId = isObject(thing.sourceRef) ? str(thing.sourceRef.id) : undefined;
  return name === id || name === sourceId || name === id.slice(id.lastIndexOf(':') + 1);
}

interface FoundInList {
  object: Obj;
  index: number;
}

function searchObjects(items: unknown, id: string, depth = 0): FoundInList | undefined {
  if (depth > MAX_DEPTH) return undefined;
  const objects = list(items);
  for (let i = 0; i < objects.length; i++) if (objects[i]!.id === id) return { object: objects[i]!, index: i };
  for (const o of objects) {
    const hit =
      searchObjects(o.children, id, depth + 1) ??
      list(o.states)
        .map((s) => searchObjects(s.objects, id, depth + 1))
        .find(Boolean);
    if (hit) return hit;
  }
  return undefined;
}

function searchBlocks(items: unknown, id: string, depth = 0): FoundInList | undefined {
  if (depth > MAX_DEPTH) return undefined;
  for (const b of list(items)) {
    const hit =
      searchObjects(b.objects, id, depth + 1) ??
      searchBlocks(b.blocks, id, depth + 1) ??
      panelsOfWidget(b.widget)
        .map((p) => searchObjects(p.objects, id, depth + 1) ?? searchBlocks(p.blocks, id, depth + 1))
        .find(Boolean);
    if (hit) return hit;
  }
  return undefined;
}

function searchSlide(slide: Obj, id: string): FoundInList | undefined {
  return (
    searchObjects(slide.objects, id) ??
    searchBlocks(slide.blocks, id) ??
    list(slide.layers)
      .map((l) => searchObjects(l.objects, id))
      .find(Boolean)
  );
}

/** An object's place: the given slide first, then every slide, the slide master and each layout. */
export function findLabelledObject(course: Obj, slide: Obj | undefined, id: string): FoundInList | undefined {
  if (slide) {
    const hit = searchSlide(slide, id);
    if (hit) return hit;
  }
  for (const s of slidesOf(course)) {
    if (s === slide) continue;
    const hit = searchSlide(s, id);
    if (hit) return hit;
  }
  if (isObject(course.master)) {
    const hit = searchObjects(course.master.objects, id);
    if (hit) return hit;
  }
  for (const layout of list(course.layouts)) {
    const hit = searchObjects(layout.objects, id);
    if (hit) return hit;
  }
  return undefined;
}

/** The label of an object already found, with its 1-based place in the list that holds it. */
export function labelOfObject(object: Obj, index: number): string {
  const name = typeof object.name === 'string' ? object.name.trim() : '';
  if (name !== '' && !isIdLike(name, object)) return name;
  const line = firstLine(readableText(object.text));
  if (line !== '') return cut28(line);
  if (name !== '') return own(TYPE_WORDS, String(object.type)) ? TYPE_WORDS[String(object.type)]! : 'Object';
  return `Object ${index + 1}`;
}

export function objectLabel(course: Obj, slide: Obj | undefined, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'an object';
  const hit = findLabelledObject(course, slide, id);
  return hit ? labelOfObject(hit.object, hit.index) : id;
}

function findBlock(items: unknown, id: string, depth = 0): Obj | undefined {
  if (depth > MAX_DEPTH) return undefined;
  for (const b of list(items)) {
    if (b.id === id) return b;
    const hit =
      findBlock(b.blocks, id, depth + 1) ??
      panelsOfWidget(b.widget)
        .map((p) => findBlock(p.blocks, id, depth + 1))
        .find(Boolean);
    if (hit) return hit;
  }
  return undefined;
}

export function blockLabel(course: Obj, slide: Obj | undefined, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'a block';
  const block = slide
    ? (findBlock(slide.blocks, id) ??
      list(slide.layers)
        .map((l) => findBlock(l.blocks, id))
        .find(Boolean))
    : undefined;
  if (!block) return id;
  if (block.type === 'button') {
    const text = firstLine(readableText(block.text));
    return text === '' ? 'the button' : `the ${quote(cut28(text))} button`;
  }
  if (block.type === 'image') {
    const asset = list(course.assets).find((a) => a.id === block.assetId);
    const alt = asset && typeof asset.altText === 'string' ? asset.altText.trim() : '';
    return alt === '' ? 'the image' : `the image ${quote(cut28(alt))}`;
  }
  return id;
}

export function slideLabel(course: Obj, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'a slide';
  const slides = slidesOf(course);
  const index = slides.findIndex((s) => s.id === id);
  if (index < 0) return id;
  return slideDisplayLabel(slides[index] as { title?: string }, index).text.trim();
}

export function layerLabel(slide: Obj | undefined, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'this layer';
  const layers = slide ? list(slide.layers) : [];
  const index = layers.findIndex((l) => l.id === id);
  if (index < 0) return id;
  const layer = layers[index]!;
  const name = typeof layer.name === 'string' ? layer.name.trim() : '';
  return name !== '' && !isIdLike(name, layer) ? name : `Layer ${index + 1}`;
}

export function variableLabel(course: Obj, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'a variable';
  const variable = list(course.variables).find((v) => v.id === id);
  return variable && typeof variable.name === 'string' ? variable.name : id;
}

function titled(items: Obj[], id: unknown, fallback: string, word: string): string {
  if (typeof id !== 'string' || id === '') return fallback;
  const index = items.findIndex((i) => i.id === id);
  if (index < 0) return id;
  const title = typeof items[index]!.title === 'string' ? (items[index]!.title as string).trim() : '';
  return title !== '' ? title : `${word} ${index + 1}`;
}

export const sectionLabel = (course: Obj, id: unknown) => titled(list(course.sections), id, 'a section', 'Section');
export const quizLabel = (course: Obj, id: unknown) => titled(list(course.quizzes), id, 'this quiz', 'Quiz');

export function questionLabel(course: Obj, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'this question';
  const questions = list(course.questions);
  const index = questions.findIndex((q) => q.id === id);
  if (index < 0) return id;
  const question = questions[index]!;
  const title = typeof question.title === 'string' ? question.title.trim() : '';
  if (title !== '') return title;
  const prompt = firstLine(
    isObject(question.prompt) && typeof question.prompt.plain === 'string'
      ? question.prompt.plain
      : readableText(question.prompt),
  );
  return prompt !== '' ? cut28(prompt) : `Question ${index + 1}`;
}

export function actionGroupLabel(course: Obj, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'an action group';
  const group = list(course.actionGroups).find((g) => g.id === id);
  return group && typeof group.name === 'string' && group.name !== '' ? group.name : id;
}

export function assetLabel(course: Obj, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'an asset';
  const asset = list(course.assets).find((a) => a.id === id);
  return asset && typeof asset.uri === 'string' ? asset.uri : id;
}

export function cuePointLabel(slide: Obj | undefined, id: unknown): string {
  if (typeof id !== 'string' || id === '') return 'a cue point';
  const cues = slide ? list(slide.cuePoints) : [];
  const index = cues.findIndex((c) => c.id === id);
  if (index < 0) return id;
  const cue = cues[index]!;
  const name = typeof cue.name === 'string' ? cue.name.trim() : '';
  return `${name !== '' ? name : `Cue point ${index + 1}`} (${String(cue.timeSeconds)}s)`;
}

/** Nothing for the current slide or none; " on Slide Master" for the master; else " on " + the slide's label. */
export function slideSuffix(course: Obj, slide: Obj | undefined, slideId: unknown): string {
  if (typeof slideId !== 'string' || slideId === '' || (slide && slide.id === slideId)) return '';
  if (slideId === 'master') return ' on Slide Master';
  return ' on ' + slideLabel(course, slideId);
}

function slideById(course: Obj, id: unknown): Obj | undefined {
  return typeof id === 'string' ? slidesOf(course).find((s) => s.id === id) : undefined;
}

/** The object an action or operand names (its target, else objectId and slideId), with the slide suffix. */
function targetText(course: Obj, slide: Obj | undefined, objectId: unknown, slideId: unknown, target: unknown): string {
  const id = isObject(target) && typeof target.object === 'string' ? target.object : objectId;
  const onSlide = isObject(target) && typeof target.slide === 'string' ? target.slide : slideId;
  const named = onSlide === 'master' ? slide : (slideById(course, onSlide) ?? slide);
  return objectLabel(course, named, id) + slideSuffix(course, slide, onSlide);
}

export function operandText(operand: unknown, course: Obj, slide: Obj | undefined): string {
  if (!isObject(operand)) return '';
  if (own(operand, 'variableId')) return variableLabel(course, operand.variableId);
  if (own(operand, 'literal'))
    return typeof operand.literal === 'string' ? JSON.stringify(operand.literal) : String(operand.literal);
  if (own(operand, 'objectStateOf'))
    return 'state of ' + targetText(course, slide, operand.objectStateOf, operand.slideId, operand.target);
  return '';
}

export function conditionText(condition: unknown, course: Obj, slide: Obj | undefined, depth = 0): string {
  if (!isObject(condition) || depth > MAX_DEPTH) return '';
  const part = (c: unknown) => conditionText(c, course, slide, depth + 1);
  if (Array.isArray(condition.all)) {
    const parts = condition.all.map(part);
    return parts.length === 1 ? parts[0]! : `all of (${parts.join(' and ')})`;
  }
  if (Array.isArray(condition.any)) {
    const parts = condition.any.map(part);
    return parts.length === 1 ? parts[0]! : `any of (${parts.join(' or ')})`;
  }
  if (own(condition, 'not')) return `not (${part(condition.not)})`;
  const op = String(condition.operator);
  const word = own(OPERATOR_WORDS, op) ? OPERATOR_WORDS[op]! : op;
  const left = operandText(condition.left, course, slide);
  if (op === 'isEmpty' || op === 'isNotEmpty' || condition.right === undefined) return `${left} ${word}`;
  return `${left} ${word} ${operandText(condition.right, course, slide)}`;
}

function bookmarkText(course: Obj, slide: Obj | undefined, event: Obj): string {
  const id = event.bookmarkId;
  if (typeof id !== 'string' || id === '') return 'an unspecified bookmark';
  const hit = typeof event.objectId === 'string' ? findLabelledObject(course, slide, event.objectId) : undefined;
  const media = hit && isObject(hit.object.media) ? hit.object.media : undefined;
  const mark = media ? list(media.bookmarks).find((b) => b.id === id) : undefined;
  return mark && typeof mark.label === 'string' && mark.label.trim() !== '' ? mark.label.trim() : id;
}

export function eventSentence(event: unknown, course: Obj, slide: Obj | undefined): string {
  if (!isObject(event)) return 'When an unknown event happens';
  const O = () => objectLabel(course, slide, event.objectId);
  const T = () => objectLabel(course, slide, event.targetObjectId);
  switch (event.type) {
    case 'click':
      return (
        'When the learner clicks ' +
        (typeof event.blockId === 'string' && event.objectId === undefined
          ? blockLabel(course, slide, event.blockId)
          : O())
      );
    case 'doubleClick':
      return 'When the learner double-clicks ' + O();
    case 'mouseEnter':
      return 'When the mouse enters ' + O();
    case 'mouseLeave':
      return 'When the mouse leaves ' + O();
    case 'timelineStart':
      return 'When the timeline starts';
    case 'timelineEnd':
      return 'When the timeline ends';
    case 'lostFocus':
      return `When ${O()} loses focus`;
    case 'valueChanged':
      return `When the value of ${O()} changes`;
    case 'variableChanged':
      return `When variable ${variableLabel(course, event.variableId)} changes`;
    case 'stateChanged':
      return typeof event.state === 'string'
        ? `When ${O()} enters state ${event.state}`
        : `When the state of ${O()} changes`;
    case 'keyPress': {
      const mods = Array.isArray(event.modifiers) ? event.modifiers.map(String) : [];
      const key = typeof event.key === 'string' && event.key !== '' ? event.key : 'a key';
      const on = typeof event.objectId === 'string' ? ' on ' + O() : '';
      return `When the learner presses ${mods.length > 0 ? mods.join('+') + '+' : ''}${key}${on}`;
    }
    case 'dropOn':
      return `When ${O()} is dropped on ${T()}`;
    case 'mediaBookmark':
      return `When media ${O()} reaches bookmark ${bookmarkText(course, slide, event)}`;
    case 'mediaEnded':
      return `When media ${O()} ends`;
    case 'cuePoint':
      return 'When timeline reaches cue point ' + cuePointLabel(slide, event.cuePointId);
    case 'playerNext':
      return 'When the learner clicks Player Next';
    case 'playerPrevious':
      return 'When the learner clicks Player Previous';
    case 'playerSubmit':
      return 'When the learner clicks Player Submit';
    case 'questionSubmitted':
      return `When question ${questionLabel(course, event.questionId)} is submitted`;
    case 'objectsIntersect':
      return `When ${O()} intersects ${T()}`;
    case 'intersectionEnds':
      return `When intersection of ${O()} and ${T()} ends`;
    case 'objectEntersSlide':
      return `When ${O()} enters the slide`;
    case 'objectLeavesSlide':
      return `When ${O()} leaves the slide`;
    default:
      return `When ${String(event.type)} happens`;
  }
}

function actionText(
  action: Obj,
  course: Obj,
  slide: Obj | undefined,
): { text: string; kind: ActionLine['kind']; detail?: string } {
  const X = () => targetText(course, slide, action.objectId, action.slideId, action.target);
  const layerSlide = slideById(course, action.slideId) ?? slide;
  const L = () => layerLabel(layerSlide, action.layerId) + slideSuffix(course, slide, action.slideId);
  const plain = (text: string) => ({ text, kind: 'action' as const });
  switch (action.type) {
    case 'goToSlide':
      return plain('Jump to slide ' + slideLabel(course, action.slideId));
    case 'nextSlide':
      return plain('Jump to next slide');
    case 'previousSlide':
      return plain('Jump to previous slide');
    case 'exitCourse':
      return plain('Exit course');
    case 'completeCourse':
      return plain(typeof action.status === 'string' ? `Complete course (${action.status})` : 'Complete course');
    case 'printSlide':
      return plain(
        typeof action.slideId === 'string'
          ? 'Print slide ' + slideLabel(course, action.slideId)
          : 'Print current slide',
      );
    case 'delay':
      return plain(`Delay next actions by ${String(action.durationSeconds)}s`);
    case 'showLayer':
      return plain('Show layer ' + L());
    case 'hideLayer':
      return plain(typeof action.layerId === 'string' ? 'Hide layer ' + L() : 'Hide this layer');
    case 'showObject':
      return plain('Show ' + X());
    case 'hideObject':
      return plain('Hide ' + X());
    case 'enableObject':
      return plain('Enable ' + X());
    case 'disableObject':
      return plain('Disable ' + X());
    case 'setState':
      return plain(`Change state of ${X()} to ${String(action.state)}`);
    case 'cycleState':
      return plain(`Cycle state of ${X()} (${String(action.direction)}, ${String(action.wrap)})`);
    case 'setVariable': {
      const V = variableLabel(course, action.variableId);
      const value = operandText(action.value, course, slide);
      switch (action.operator) {
        case 'toggle':
          return plain('Toggle variable ' + V);
        case 'add':
          return plain(`Add ${value} to ${V}`);
        case 'subtract':
          return plain(`Subtract ${value} from ${V}`);
        case 'multiply':
          return plain(`Multiply ${V} by ${value}`);
        case 'divide':
          return plain(`Divide ${V} by ${value}`);
        case 'modulo':
          return plain(`Set ${V} to ${V} mod ${value}`);
        default:
          return plain(`Set ${V} to ${value}`);
      }
    }
    case 'playMedia':
      return plain('Play media ' + X());
    case 'pauseMedia':
      return plain('Pause media ' + X());
    case 'stopMedia':
      return plain('Stop media ' + X());
    case 'emphasize':
      return plain(`Emphasize ${X()} (${String(action.emphasisId)})`);
    case 'moveAlongPath':
      return plain(`Move ${X()} along path ${String(action.motionPathId)}`);
    case 'submitQuestion':
      return plain(
        typeof action.questionId === 'string'
          ? 'Submit question ' + questionLabel(course, action.questionId)
          : 'Submit question',
      );
    case 'submitQuiz':
      return plain('Submit quiz ' + quizLabel(course, action.quizId));
    case 'reviewQuiz':
      return plain('Review quiz ' + quizLabel(course, action.quizId));
    case 'retryQuiz':
      return plain('Retry quiz ' + quizLabel(course, action.quizId));
    case 'executeJavaScript':
      return { text: 'Run JavaScript: ' + String(action.code ?? ''), kind: 'warning' };
    case 'openUrl':
      return plain('Open URL ' + String(action.url));
    case 'goToSection':
      return plain('Jump to section ' + sectionLabel(course, action.sectionId));
    case 'showMediaOverlay':
      return plain(
        `Show overlay slide ${slideLabel(course, action.slideId)} and ${action.pauseMedia === true ? 'pause' : 'continue'} media ${objectLabel(course, slide, action.objectId)}`,
      );
    case 'lightboxSlide':
      return plain('Lightbox slide ' + slideLabel(course, action.slideId));
    case 'pauseTimeline':
      return plain(
        typeof action.layerId === 'string'
          ? 'Pause timeline on layer ' + layerLabel(slide, action.layerId)
          : 'Pause base timeline',
      );
    case 'resumeTimeline':
      return plain(
        typeof action.layerId === 'string'
          ? 'Resume timeline on layer ' + layerLabel(slide, action.layerId)
          : 'Resume base timeline',
      );
    case 'seekTimeline': {
      const where =
        typeof action.layerId === 'string' ? 'on layer ' + layerLabel(slide, action.layerId) : 'on base timeline';
      const to =
        typeof action.cuePointId === 'string'
          ? 'cue point ' + cuePointLabel(slide, action.cuePointId)
          : `${typeof action.timeSeconds === 'number' ? action.timeSeconds : 0}s`;
      return plain(`Seek ${where} to ${to}`);
    }
    case 'runActionGroup':
      return plain('Run action group ' + actionGroupLabel(course, action.actionGroupId));
    case 'downloadAsset':
      return plain('Download asset ' + assetLabel(course, action.assetId));
    case 'unmapped': {
      const native = String(action.nativeKind ?? '');
      const text = own(NATIVE_KIND_WORDS, native)
        ? 'An action Pelmar cannot play yet: ' + NATIVE_KIND_WORDS[native]
        : `An action Pelmar cannot play yet (${native})`;
      const out: { text: string; kind: ActionLine['kind']; detail?: string } = { text, kind: 'warning' };
      if (typeof action.description === 'string' && action.description !== '') out.detail = action.description;
      return out;
    }
    default:
      return { text: `An action Pelmar cannot play yet (${String(action.type)})`, kind: 'warning' };
  }
}

export function actionLines(action: unknown, course: Obj, slide: Obj | undefined, depth = 0): ActionLine[] {
  if (!isObject(action)) return [];
  if (action.type === 'if') {
    const lines: ActionLine[] = [
      { text: 'If ' + conditionText(action.condition, course, slide), depth, kind: 'condition' },
    ];
    if (depth >= MAX_DEPTH) return lines;
    for (const a of list(action.then)) lines.push(...actionLines(a, course, slide, depth + 1));
    const otherwise = list(action.else);
    if (otherwise.length > 0) {
      lines.push({ text: 'Else', depth, kind: 'condition' });
      for (const a of otherwise) lines.push(...actionLines(a, course, slide, depth + 1));
    }
    return lines;
  }
  const { text, kind, detail } = actionText(action, course, slide);
  const line: ActionLine = { text, depth, kind };
  if (detail !== undefined) line.detail = detail;
  return [line];
}

export function triggerSummary(trigger: unknown, course: Obj, slide: Obj | undefined): TriggerSummary {
  const t = isObject(trigger) ? trigger : {};
  const when = eventSentence(t.event, course, slide);
  const actions = list(t.actions).flatMap((a) => actionLines(a, course, slide, 0));
  const out = { id: String(t.id ?? '') } as TriggerSummary;
  if (typeof t.name === 'string') out.name = t.name;
  out.enabled = t.enabled !== false;
  out.when = when;
  out.actions = actions;
  out.sentence =
    actions.length > 0 ? when + ' → ' + actions.map((l) => '  '.repeat(l.depth) + l.text).join('; ') : when;
  return out;
}

function operandNames(operand: unknown, objectId: string): boolean {
  if (!isObject(operand)) return false;
  return operand.objectStateOf === objectId || (isObject(operand.target) && operand.target.object === objectId);
}

function conditionNames(condition: unknown, objectId: string, depth = 0): boolean {
  if (!isObject(condition) || depth > MAX_DEPTH) return false;
  if (Array.isArray(condition.all)) return condition.all.some((c) => conditionNames(c, objectId, depth + 1));
  if (Array.isArray(condition.any)) return condition.any.some((c) => conditionNames(c, objectId, depth + 1));
  if (own(condition, 'not')) return conditionNames(condition.not, objectId, depth + 1);
  return operandNames(condition.left, objectId) || operandNames(condition.right, objectId);
}

function actionNames(action: unknown, objectId: string, depth = 0): boolean {
  if (!isObject(action) || depth > MAX_DEPTH) return false;
  if (action.objectId === objectId || (isObject(action.target) && action.target.object === objectId)) return true;
  if (action.type === 'setVariable' && operandNames(action.value, objectId)) return true;
  if (action.type === 'if') {
    return (
      conditionNames(action.condition, objectId) ||
      [...list(action.then), ...list(action.else)].some((a) => actionNames(a, objectId, depth + 1))
    );
  }
  return false;
}

export function triggerInvolvesObject(trigger: unknown, objectId: unknown): boolean {
  if (typeof objectId !== 'string' || objectId === '' || !isObject(trigger)) return false;
  const event = isObject(trigger.event) ? trigger.event : {};
  if (event.objectId === objectId || event.blockId === objectId || event.targetObjectId === objectId) return true;
  return list(trigger.actions).some((a) => actionNames(a, objectId));
}

/** How often each variable is used, every course variable starting at 0. */
export function countVariableUses(course: Obj): Map<string, number> {
  const counts = new Map<string, number>();
  for (const v of list(course.variables)) if (typeof v.id === 'string') counts.set(v.id, 0);
  scanVariableUses(course, (use) => {
    if (use.place.kind === 'glossaryText') return;
    counts.set(use.variableId, (counts.get(use.variableId) ?? 0) + 1);
  });
  return counts;
}
