// The trigger editor's working copy: drafts made from stored triggers, and the event, condition
// and actions built back from them. An untouched draft gives back the stored objects themselves.
import { actionLines, conditionText, eventSentence, layerLabel, objectLabel, type JsonObject } from '@dunmarrow/ops';

import { sortedJson } from './grouping';
import {
  ACTION_TYPES,
  EVENT_TYPES,
  EXAMPLE_URL,
  KEPT,
  NO_VALUE_OPERATORS,
  OBJECT_EVENTS,
  OBJECT_TARGET_ACTIONS,
  OPERATOR_WORDS,
  OVERLAP_EVENTS,
  actionLabel,
  defaultValueFor,
  eventLabel,
  operatorsFor,
  type Operator,
  type VariableKind,
} from './vocabulary';

const isObj = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): JsonObject[] => (Array.isArray(v) ? v.filter(isObj) : []);
const str = (v: unknown) => (typeof v === 'string' ? v : '');
const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

export interface Refusal {
  message: string;
  hints: string[];
  path?: string;
}
export type Built<T> = { ok: true; value: T } | { ok: false; refusal: Refusal };

const withTry = (hint: string) => (hint.startsWith('Try: ') ? hint : `Try: ${hint}`);
function refuse<T>(message: string, hint: string, path?: string): Built<T> {
  return { ok: false, refusal: { message, hints: [withTry(hint)], ...(path ? { path } : {}) } };
}
const ok = <T>(value: T): Built<T> => ({ ok: true, value });

// ---- the course around the editor ----

export interface EditorContext {
  doc: JsonObject;
  slide: JsonObject;
  layerId?: string | null;
  selectedObjectId?: string | null;
  selectedBlockId?: string | null;
}

export interface VariableInfo {
  id: string;
  name: string;
  type: VariableKind;
  user: boolean;
}

export function variablesOf(doc: JsonObject): VariableInfo[] {
  return list(doc.variables)
    .filter((v) => typeof v.id === 'string')
    .map((v) => ({
      id: String(v.id),
      name: typeof v.name === 'string' ? v.name : String(v.id),
      type: v.type === 'boolean' || v.type === 'number' || v.type === 'text' ? v.type : undefined,
      user: v.kind === undefined || v.kind === 'user',
    }));
}

export interface OfferedObject {
  id: string;
  type: string;
  label: string;
}

function walkObjects(items: unknown, visit: (o: JsonObject) => void, depth = 0) {
  if (depth > 50) return;
  for (const o of list(items)) {
    visit(o);
    walkObjects(o.children, visit, depth + 1);
  }
}

/** The objects the When row offers: the slide's, then its blocks' and layers', groups with their children. */
export function offeredObjects(doc: JsonObject, slide: JsonObject): OfferedObject[] {
  const found: Array<{ o: JsonObject; where: string }> = [];
  walkObjects(slide.objects, (o) => found.push({ o, where: 'Base layer' }));
  list(slide.blocks).forEach((b, i) => walkObjects(b.objects, (o) => found.push({ o, where: `Block ${i + 1}` })));
  for (const layer of list(slide.layers))
    walkObjects(layer.objects, (o) => found.push({ o, where: `Layer: ${layerLabel(slide, layer.id)}` }));
  const names = found.map(({ o }) => objectLabel(doc, slide, o.id));
  const counts = new Map<string, number>();
  for (const n of names) counts.set(n, (counts.get(n) ?? 0) + 1);
  return found.map(({ o, where }, i) => ({
    id: String(o.id),
    type: str(o.type),
    label: counts.get(names[i]!)! > 1 ? `${names[i]} (${String(o.id)})` : `${names[i]} · ${where}`,
  }));
}

/** Button and image blocks of the slide that may start a click. */
export function offeredBlocks(slide: JsonObject): JsonObject[] {
  return list(slide.blocks).filter((b) => b.type === 'button' || b.type === 'image');
}

// ---- drafts ----

export interface EventDraft {
  type: string;
  objectValue: string;
  targetObjectId: string;
  state: string;
  cuePointId: string;
  variableId: string;
}

export type ConditionRow = { variableId: string; operator: string; value: string; caseSensitive?: boolean };

export type ConditionDraft =
  { kind: 'none' } | { kind: 'rows'; rows: ConditionRow[] } | { kind: 'imported'; condition: JsonObject };

export interface ActionDraft {
  type: string;
  targetScope: string;
  slideId: string;
  sectionId: string;
  layerId: string;
  objectId: string;
  stateName: string;
  variableId: string;
  variableOperator: string;
  variableValue: string;
  questionId: string;
  quizId: string;
  url: string;
  code: string;
  durationSeconds: string;
  completionStatus: string;
  printTargetId: string;
  kept?: JsonObject;
  original?: JsonObject;
  snapshot?: string;
}

export interface TriggerDraft {
  name: string;
  event: EventDraft;
  condition: ConditionDraft;
  then: ActionDraft[];
  otherwise: ActionDraft[] | null;
  /** The stored trigger being edited. */
  trigger?: JsonObject;
  loadedEvent?: JsonObject;
  eventSnapshot?: string;
  loadedCondition?: JsonObject;
  conditionSnapshot?: string;
  loadedIf?: JsonObject;
}

const ACTION_FIELDS = [
  'type',
  'targetScope',
  'slideId',
  'sectionId',
  'layerId',
  'objectId',
  'stateName',
  'variableId',
  'variableOperator',
  'variableValue',
  'questionId',
  'quizId',
  'url',
  'code',
  'durationSeconds',
  'completionStatus',
  'printTargetId',
] as const;

export const actionSnapshot = (d: ActionDraft) => JSON.stringify(ACTION_FIELDS.map((k) => d[k]));
const eventSnapshot = (e: EventDraft) => JSON.stringify(e);
const conditionSnapshot = (c: ConditionDraft) => JSON.stringify(c);

export function isCaptivate(doc: JsonObject): boolean {
  const source = isObj(doc.source) ? doc.source : {};
  const format = source.format ?? doc.sourceFormat;
  return format === 'captivateModern' || format === 'captivateClassic';
}

/** One starter line that writes the first user variable through the player interface. */
export function starterCode(doc: JsonObject): string {
  const v = variablesOf(doc).find((x) => x.user);
  const name = JSON.stringify(v ? v.name : 'Name');
  const value = v?.type === 'boolean' ? 'true' : v?.type === 'number' ? '1' : JSON.stringify('value');
  const call = isCaptivate(doc) ? 'window.cpAPIInterface.setVariableValue' : 'GetPlayer().SetVar';
  return `${call}(${name}, ${value});`;
}

export function newActionDraft(ctx: EditorContext): ActionDraft {
  const { doc, slide } = ctx;
  const variable = variablesOf(doc).find((v) => v.user);
  const objects = offeredObjects(doc, slide);
  const selected = ctx.selectedObjectId && objects.some((o) => o.id === ctx.selectedObjectId);
  return {
    type: 'goToSlide',
    targetScope: '',
    slideId: str(list(doc.slides)[0]?.id),
    sectionId: str(list(doc.sections)[0]?.id),
    layerId: str(list(slide.layers)[0]?.id),
    objectId: selected ? ctx.selectedObjectId! : (objects[0]?.id ?? ''),
    stateName: 'Visited',
    variableId: variable?.id ?? '',
    variableOperator: 'assign',
    variableValue: defaultValueFor(variable?.type),
    questionId: '',
    quizId: str(list(doc.quizzes)[0]?.id),
    url: EXAMPLE_URL,
    code: starterCode(doc),
    durationSeconds: '1',
    completionStatus: '',
    printTargetId: '',
  };
}

function literalText(operand: unknown): string | undefined {
  if (!isObj(operand) || !own(operand, 'literal') || Object.keys(operand).length !== 1) return undefined;
  const v = operand.literal;
  return typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : undefined;
}

/** An existing action as a draft; what the rows cannot show is kept verbatim. */
export function actionDraftFrom(action: JsonObject, ctx: EditorContext): ActionDraft {
  const d = newActionDraft(ctx);
  const type = str(action.type);
  const expressible =
    ACTION_TYPES.has(type) &&
    !(type === 'setVariable' && action.operator !== 'toggle' && literalText(action.value) === undefined);
  if (!expressible) {
    const kept: ActionDraft = { ...d, type: KEPT, kept: action, original: action };
    kept.snapshot = actionSnapshot(kept);
    return kept;
  }
  d.type = type;
  const target = isObj(action.target) ? action.target : undefined;
  const otherSlide = (id: unknown) => (typeof id === 'string' && id !== ctx.slide.id ? id : '');
  if (OBJECT_TARGET_ACTIONS.has(type)) {
    d.objectId = str(target?.object) || str(action.objectId);
    d.targetScope = target
      ? target.slide === 'master'
        ? 'master'
        : otherSlide(target.slide)
      : otherSlide(action.slideId);
    if (type === 'setState') d.stateName = str(action.state);
  }
  if (type === 'showLayer' || type === 'hideLayer') {
    d.layerId = str(action.layerId);
    d.targetScope = otherSlide(action.slideId);
  }
  if (type === 'pauseTimeline' || type === 'resumeTimeline') d.layerId = str(action.layerId);
  if (type === 'goToSlide') d.slideId = str(action.slideId);
  if (type === 'goToSection') d.sectionId = str(action.sectionId);
  if (type === 'setVariable') {
    d.variableId = str(action.variableId);
    d.variableOperator = str(action.operator) || 'assign';
    d.variableValue = action.operator === 'toggle' ? d.variableValue : (literalText(action.value) ?? '');
  }
  if (type === 'submitQuestion') d.questionId = str(action.questionId);
  if (type === 'submitQuiz' || type === 'retryQuiz' || type === 'reviewQuiz') d.quizId = str(action.quizId);
  if (type === 'openUrl') d.url = str(action.url);
  if (type === 'executeJavaScript') d.code = str(action.code);
  if (type === 'delay') d.durationSeconds = action.durationSeconds === undefined ? '' : String(action.durationSeconds);
  if (type === 'completeCourse') d.completionStatus = str(action.status);
  if (type === 'printSlide') d.printTargetId = str(action.slideId);
  d.original = action;
  d.snapshot = actionSnapshot(d);
  return d;
}

function isSimpleComparison(c: JsonObject): boolean {
  const left = c.left;
  if (!isObj(left) || typeof left.variableId !== 'string' || Object.keys(left).length !== 1) return false;
  if (!own(OPERATOR_WORDS, str(c.operator))) return false;
  if (NO_VALUE_OPERATORS.has(str(c.operator))) return c.right === undefined;
  return literalText(c.right) !== undefined;
}

function rowFrom(c: JsonObject): ConditionRow {
  const row: ConditionRow = {
    variableId: String((c.left as JsonObject).variableId),
    operator: str(c.operator),
    value: literalText(c.right) ?? '',
  };
  if (typeof c.caseSensitive === 'boolean') row.caseSensitive = c.caseSensitive;
  return row;
}

export function conditionDraftFrom(condition: unknown): ConditionDraft {
  if (!isObj(condition)) return { kind: 'none' };
  if (isSimpleComparison(condition)) return { kind: 'rows', rows: [rowFrom(condition)] };
  const all = Array.isArray(condition.all) && Object.keys(condition).length === 1 ? list(condition.all) : undefined;
  if (all && all.length > 0 && all.length === (condition.all as unknown[]).length && all.every(isSimpleComparison))
    return { kind: 'rows', rows: all.map(rowFrom) };
  return { kind: 'imported', condition };
}

export function newConditionRow(doc: JsonObject): ConditionRow {
  const v = variablesOf(doc)[0];
  return { variableId: v?.id ?? '', operator: 'eq', value: defaultValueFor(v?.type) };
}

/** A new trigger: the selected object (or block) clicked, or changed for inputs; one new action. */
export function newTriggerDraft(ctx: EditorContext, blockId?: string): TriggerDraft {
  const { doc, slide } = ctx;
  const objects = offeredObjects(doc, slide);
  const blocks = offeredBlocks(slide);
  let objectValue = '';
  if (blockId) objectValue = `#block:${blockId}`;
  else if (ctx.selectedObjectId && objects.some((o) => o.id === ctx.selectedObjectId))
    objectValue = ctx.selectedObjectId;
  else if (ctx.selectedBlockId && blocks.some((b) => b.id === ctx.selectedBlockId))
    objectValue = `#block:${ctx.selectedBlockId}`;
  else if (objects[0]) objectValue = objects[0].id;
  else if (blocks[0]) objectValue = `#block:${String(blocks[0].id)}`;
  const objectType = objects.find((o) => o.id === objectValue)?.type;
  const input = objectType === 'slider' || objectType === 'dial' || objectType === 'textEntry';
  return {
    name: '',
    event: {
      type: input ? 'valueChanged' : 'click',
      objectValue,
      targetObjectId: '',
      state: '',
      cuePointId: str(list(slide.cuePoints)[0]?.id),
      variableId: variablesOf(doc)[0]?.id ?? '',
    },
    condition: { kind: 'none' },
    then: [newActionDraft(ctx)],
    otherwise: null,
  };
}

export function triggerDraftFrom(trigger: JsonObject, ctx: EditorContext): TriggerDraft {
  const event = isObj(trigger.event) ? trigger.event : {};
  const type = str(event.type);
  const known = EVENT_TYPES.has(type);
  const eventDraft: EventDraft = {
    type: known ? type : KEPT,
    objectValue:
      typeof event.blockId === 'string' && event.objectId === undefined
        ? `#block:${event.blockId}`
        : str(event.objectId),
    targetObjectId: str(event.targetObjectId),
    state: str(event.state),
    cuePointId: str(event.cuePointId),
    variableId: str(event.variableId),
  };
  const actions = list(trigger.actions);
  const single = actions.length === 1 && actions[0]!.type === 'if' ? actions[0]! : undefined;
  const draft: TriggerDraft = {
    name: str(trigger.name),
    event: eventDraft,
    condition: single ? conditionDraftFrom(single.condition) : { kind: 'none' },
    then: (single ? list(single.then) : actions).map((a) => actionDraftFrom(a, ctx)),
    otherwise: single && Array.isArray(single.else) ? list(single.else).map((a) => actionDraftFrom(a, ctx)) : null,
    trigger,
    loadedEvent: event,
    eventSnapshot: eventSnapshot(eventDraft),
  };
  if (single) {
    draft.loadedIf = single;
    if (isObj(single.condition)) draft.loadedCondition = single.condition;
    draft.conditionSnapshot = conditionSnapshot(draft.condition);
  }
  return draft;
}

// ---- building ----

export function buildEvent(draft: TriggerDraft): Built<JsonObject> {
  const e = draft.event;
  if (draft.loadedEvent && draft.eventSnapshot === eventSnapshot(e)) return ok(draft.loadedEvent);
  let built: JsonObject;
  if (e.type === KEPT) {
    if (!draft.loadedEvent || EVENT_TYPES.has(str(draft.loadedEvent.type)))
      return refuse('No imported event is available to keep.', 'choose an event from the When list.');
    return ok(draft.loadedEvent);
  }
  if (OBJECT_EVENTS.has(e.type)) {
    if (e.objectValue === '')
      return refuse(
        'Please choose an object on this slide for the interaction event.',
        'pick an object in the When row.',
      );
    if (e.objectValue.startsWith('#block:')) {
      if (e.type !== 'click')
        return refuse(
          'A block can only start an interaction when the learner clicks it.',
          'choose "the learner clicks" in the When row, or pick an object.',
        );
      built = { type: 'click', blockId: e.objectValue.slice('#block:'.length) };
    } else if (OVERLAP_EVENTS.has(e.type)) {
      if (e.targetObjectId === '' || e.targetObjectId === e.objectValue)
        return refuse(
          'Choose a different target object for the intersection.',
          'pick another object in "Target area object".',
        );
      built = { type: e.type, objectId: e.objectValue, targetObjectId: e.targetObjectId };
    } else if (e.type === 'stateChanged') {
      built = { type: e.type, objectId: e.objectValue };
      if (e.state.trim() !== '') built.state = e.state.trim();
    } else built = { type: e.type, objectId: e.objectValue };
  } else if (e.type === 'cuePoint') {
    if (e.cuePointId === '')
      return refuse(
        'Please choose a cue point on this slide for "When timeline reaches cue point".',
        'add a cue point on the timeline ruler first, or choose another event.',
      );
    built = { type: e.type, cuePointId: e.cuePointId };
  } else if (e.type === 'variableChanged') {
    if (e.variableId === '')
      return refuse('Please choose a variable for "When variable changes".', 'pick a variable in the When row.');
    built = { type: e.type, variableId: e.variableId };
  } else built = { type: e.type };
  const loaded = draft.loadedEvent;
  if (loaded && loaded.type === built.type && typeof loaded.nativeEvent === 'string')
    built.nativeEvent = loaded.nativeEvent;
  return ok(built);
}

const finite = (text: string) => text.trim() !== '' && Number.isFinite(Number(text));

function literalFor(type: VariableKind, value: string): boolean | number | string {
  if (type === 'boolean') return value === 'true';
  if (type === 'number') return Number(value);
  return value;
}

/** Undefined means no condition. */
export function buildCondition(draft: TriggerDraft, doc: JsonObject): Built<JsonObject | undefined> {
  const c = draft.condition;
  if (c.kind === 'none') return ok(undefined);
  if (c.kind === 'imported') return ok(c.condition);
  if (draft.loadedCondition && draft.conditionSnapshot === conditionSnapshot(c)) return ok(draft.loadedCondition);
  if (c.rows.length === 0)
    return refuse('Add a condition or remove the If row.', 'choose a variable, a comparison and a value.');
  const vars = variablesOf(doc);
  const rows: JsonObject[] = [];
  for (const row of c.rows) {
    const v = vars.find((x) => x.id === row.variableId);
    if (!v)
      return refuse(
        'Please choose a variable for the condition.',
        'select a variable in the If row or remove the condition.',
      );
    const noValue = NO_VALUE_OPERATORS.has(row.operator);
    if (!noValue && v.type === 'number' && !finite(row.value))
      return refuse(
        `Condition value for number variable "${v.name}" must be a finite number.`,
        'enter a number such as 0 or 5 in the If row.',
      );
    const out: JsonObject = { left: { variableId: v.id }, operator: row.operator };
    if (!noValue) out.right = { literal: literalFor(v.type, row.value) };
    if (row.caseSensitive !== undefined) out.caseSensitive = row.caseSensitive;
    rows.push(out);
  }
  const built = rows.length === 1 ? rows[0]! : { all: rows };
  if (draft.loadedCondition && sortedJson(draft.loadedCondition) === sortedJson(built))
    return ok(draft.loadedCondition);
  return ok(built);
}

export function buildAction(d: ActionDraft, doc: JsonObject, path: string): Built<JsonObject> {
  if (d.original && d.snapshot === actionSnapshot(d)) return ok(d.original);
  const no = (message: string, hint: string) => refuse<JsonObject>(message, hint, path);
  const scoped = (a: JsonObject) => {
    if (d.original?.sourceRef !== undefined && d.type !== KEPT) a.sourceRef = d.original.sourceRef;
    return ok(a);
  };
  switch (d.type) {
    case KEPT:
      return d.kept ? ok(d.kept) : no('No imported action is available to keep.', 'choose an action from the list.');
    case 'goToSlide':
      if (d.slideId === '')
        return no('Please choose a destination slide for "Jump to slide".', 'pick a slide in "Target slide".');
      return scoped({ type: d.type, slideId: d.slideId });
    case 'goToSection':
      if (d.sectionId === '')
        return no('Please choose a section for "Jump to section".', 'pick a section in "Target section".');
      return scoped({ type: d.type, sectionId: d.sectionId });
    case 'nextSlide':
    case 'previousSlide':
    case 'exitCourse':
      return scoped({ type: d.type });
    case 'showLayer': {
      if (d.layerId === '')
        return no(
          'Please choose a slide layer for "Show layer".',
          'add a layer to this slide first or pick an existing layer.',
        );
      return scoped({ type: d.type, layerId: d.layerId, ...(d.targetScope ? { slideId: d.targetScope } : {}) });
    }
    case 'hideLayer': {
      if (d.targetScope && d.layerId === '')
        return no(
          'Please choose a target layer when hiding a layer on another slide.',
          'pick a layer in "Target layer".',
        );
      const a: JsonObject = { type: d.type };
      if (d.layerId !== '') a.layerId = d.layerId;
      if (d.targetScope) a.slideId = d.targetScope;
      return scoped(a);
    }
    case 'setVariable': {
      const v = variablesOf(doc).find((x) => x.id === d.variableId);
      if (!v) return no('Please choose a variable for "Set variable".', 'pick a variable in "Target variable".');
      if (d.variableOperator === 'toggle' && v.type !== 'boolean')
        return no(
          `Only boolean variables can use "Toggle" (${v.name} is ${v.type ?? 'unknown'}).`,
          'choose "Set to (assign)" or pick a boolean variable.',
        );
      if (d.variableOperator !== 'toggle' && v.type === 'number' && !finite(d.variableValue))
        return no(
          `Value for number variable "${v.name}" must be a finite number.`,
          'enter a number such as 0, 1, or 10.',
        );
      const a: JsonObject = { type: d.type, variableId: v.id, operator: d.variableOperator };
      if (d.variableOperator !== 'toggle') a.value = { literal: literalFor(v.type, d.variableValue) };
      return scoped(a);
    }
    case 'submitQuestion':
      return scoped({ type: d.type, ...(d.questionId ? { questionId: d.questionId } : {}) });
    case 'submitQuiz':
    case 'retryQuiz':
    case 'reviewQuiz':
      if (d.quizId === '') return no('Please choose a quiz for this quiz action.', 'pick a quiz in "Target quiz".');
      return scoped({ type: d.type, quizId: d.quizId });
    case 'pauseTimeline':
    case 'resumeTimeline':
      return scoped({ type: d.type, ...(d.layerId ? { layerId: d.layerId } : {}) });
    case 'openUrl':
      if (d.url.trim() === '') return no('Please enter a URL for "Open URL".', 'enter a non-empty URL.');
      return scoped({ type: d.type, url: d.url.trim() });
    case 'executeJavaScript':
      if (d.code.trim() === '')
        return no(
          'Please enter JavaScript code for "Execute JavaScript".',
          'enter a script (for example GetPlayer().SetVar("Name", value)) or choose another action.',
        );
      return scoped({ type: d.type, code: d.code });
    case 'delay': {
      const n = Number(d.durationSeconds);
      if (!finite(d.durationSeconds) || n < 0)
        return no('Delay must be a finite number of seconds, zero or greater.', 'enter a duration such as 1.5.');
      return scoped({ type: d.type, durationSeconds: n });
    }
    case 'printSlide':
      return scoped({ type: d.type, ...(d.printTargetId ? { slideId: d.printTargetId } : {}) });
    case 'completeCourse':
      return scoped({ type: d.type, ...(d.completionStatus ? { status: d.completionStatus } : {}) });
  }
  if (OBJECT_TARGET_ACTIONS.has(d.type)) {
    if (d.objectId === '')
      return d.type === 'setState'
        ? no('Please choose a target object for "Change state of object".', 'pick an object in "Target object".')
        : no('Please choose a target object.', 'pick an object in "Target object".');
    const a: JsonObject = { type: d.type, objectId: d.objectId };
    if (d.targetScope) a.target = { slide: d.targetScope, object: d.objectId };
    if (d.type === 'setState') {
      if (d.stateName.trim() === '')
        return no(
          'Please enter or choose a state name for "Change state of object".',
          'provide a non-empty state name such as "Visited" or "Hidden".',
        );
      a.state = d.stateName.trim();
    }
    return scoped(a);
  }
  return no(`"${d.type}" is not an action this editor can build.`, 'choose an action from the list.');
}

function buildList(drafts: readonly ActionDraft[], doc: JsonObject, where: 'then' | 'else'): Built<JsonObject[]> {
  const out: JsonObject[] = [];
  for (let i = 0; i < drafts.length; i++) {
    const built = buildAction(drafts[i]!, doc, `/actions/${where}/${i}`);
    if (!built.ok) return built;
    out.push(built.value);
  }
  return ok(out);
}

export interface BuiltTrigger {
  name: string;
  event: JsonObject;
  actions: JsonObject[];
}

export function buildTrigger(draft: TriggerDraft, doc: JsonObject): Built<BuiltTrigger> {
  const event = buildEvent(draft);
  if (!event.ok) return event;
  const condition = buildCondition(draft, doc);
  if (!condition.ok) return condition;
  const then = buildList(draft.then, doc, 'then');
  if (!then.ok) return then;
  let otherwise: JsonObject[] | undefined;
  if (condition.value && draft.otherwise) {
    const built = buildList(draft.otherwise, doc, 'else');
    if (!built.ok) return built;
    otherwise = built.value;
  }
  if (then.value.length === 0 && (otherwise?.length ?? 0) === 0)
    return refuse('An interaction needs at least one action.', 'add an action in the Then row before saving.');
  let actions = then.value;
  if (condition.value) {
    const base: JsonObject = { ...(draft.loadedIf ?? {}) };
    delete base.else;
    const iff: JsonObject = { ...base, type: 'if', condition: condition.value, then: then.value };
    if (otherwise) iff.else = otherwise;
    actions = [draft.loadedIf && sortedJson(draft.loadedIf) === sortedJson(iff) ? draft.loadedIf : iff];
  }
  return ok({ name: draft.name.trim(), event: event.value, actions });
}

export type SavePlan =
  | { kind: 'refused'; refusal: Refusal }
  | { kind: 'unchanged'; message: string }
  | { kind: 'add'; input: JsonObject; announce: string }
  | { kind: 'edit'; input: JsonObject; announce: string };

/** What saving the draft does: the store command's input and its announcement, or why nothing happens. */
export function planSave(draft: TriggerDraft, ctx: EditorContext): SavePlan {
  const built = buildTrigger(draft, ctx.doc);
  if (!built.ok) return { kind: 'refused', refusal: built.refusal };
  const { name, event, actions } = built.value;
  const announced = name !== '' ? name : eventSentence(event, ctx.doc, ctx.slide);
  const where: JsonObject = { slideId: String(ctx.slide.id) };
  if (ctx.layerId) where.layerId = ctx.layerId;
  const stored = draft.trigger;
  if (!stored) {
    const input: JsonObject = { ...where, event, actions };
    if (name !== '') input.name = name;
    return { kind: 'add', input, announce: `Added interaction: ${announced}.` };
  }
  const input: JsonObject = { triggerId: String(stored.id), ...where };
  const storedName = typeof stored.name === 'string' ? stored.name : '';
  if (name !== storedName.trim()) input.name = name === '' ? null : name;
  if (sortedJson(event) !== sortedJson(stored.event)) input.event = event;
  if (sortedJson(actions) !== sortedJson(stored.actions)) {
    input.actions = actions;
    input.conditions = null;
  }
  if (Object.keys(input).length === Object.keys(where).length + 1)
    return { kind: 'unchanged', message: `No changes to save: ${announced}.` };
  return { kind: 'edit', input, announce: `Updated interaction: ${announced}.` };
}

// ---- sentences ----

export function rowSummary(d: ActionDraft, doc: JsonObject, slide: JsonObject): string {
  if (d.type === 'executeJavaScript' && d.code.trim() !== '') {
    const code = d.code.replace(/\s+/g, ' ');
    return `Run JavaScript: ${code.length > 48 ? `${code.slice(0, 47)}…` : code}`;
  }
  const built = buildAction(d, doc, '');
  if (built.ok) {
    const lines = actionLines(built.value, doc, slide);
    if (lines.length > 0) return lines.map((l) => l.text).join(' · ');
  }
  return `${d.type === KEPT ? 'Imported action' : actionLabel(d.type)} (not finished)`;
}

const lowerLead = (s: string) => (/^[A-Z][a-z]/.test(s) ? s[0]!.toLowerCase() + s.slice(1) : s);

function rowsText(rows: readonly ConditionRow[], doc: JsonObject): string {
  const vars = variablesOf(doc);
  return rows
    .map((r) => {
      const v = vars.find((x) => x.id === r.variableId);
      const name = v ? v.name : 'a variable';
      const word = OPERATOR_WORDS[r.operator as Operator] ?? r.operator;
      if (NO_VALUE_OPERATORS.has(r.operator)) return `${name} ${word}`;
      return `${name} ${word} ${v?.type === 'text' ? JSON.stringify(r.value) : r.value}`;
    })
    .join(' and ');
}

export function sentencePreview(draft: TriggerDraft, doc: JsonObject, slide: JsonObject): string {
  const event = buildEvent(draft);
  const when = event.ok ? eventSentence(event.value, doc, slide) : `When ${eventLabel(draft.event.type)}`;
  const join = (drafts: readonly ActionDraft[]) =>
    drafts.length === 0 ? 'do nothing' : drafts.map((d) => lowerLead(rowSummary(d, doc, slide))).join(', then ');
  const c = draft.condition;
  if (c.kind === 'none') return `${when}: ${join(draft.then)}.`;
  const condition = c.kind === 'imported' ? conditionText(c.condition, doc, slide) : rowsText(c.rows, doc);
  const otherwise = draft.otherwise ? ` Otherwise, ${join(draft.otherwise)}.` : '';
  return `${when}: if ${condition}, ${join(draft.then)}.${otherwise}`;
}

/** The comparison offered after a variable change: the old one when it still fits, else "eq". */
export function rowForVariable(row: ConditionRow, doc: JsonObject, variableId: string): ConditionRow {
  const v = variablesOf(doc).find((x) => x.id === variableId);
  const operator = operatorsFor(v?.type).includes(row.operator as Operator) ? row.operator : 'eq';
  return { variableId, operator, value: defaultValueFor(v?.type) };
}

/** The operation and value after choosing another variable for "Set variable". */
export function setVariableFor(d: ActionDraft, doc: JsonObject, variableId: string): ActionDraft {
  const v = variablesOf(doc).find((x) => x.id === variableId);
  const next = { ...d, variableId };
  if (v?.type === 'boolean') {
    next.variableOperator = d.variableOperator === 'toggle' ? 'toggle' : 'assign';
    next.variableValue = 'true';
  } else if (v?.type === 'number') {
    if (d.variableOperator === 'toggle') next.variableOperator = 'assign';
    next.variableValue = '0';
  } else {
    next.variableOperator = 'assign';
    next.variableValue = '';
  }
  return next;
}
