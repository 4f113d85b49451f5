// A course made reusable (template document) and a template turned back into a new course.
import { IdAllocator } from '../../authored-ids';
import { checkBatchData } from '../../batch-data';
import { InvalidOperationError } from '../../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../../json';
import type { DocumentValidator } from '../../problems';
import { validateWith } from '../save';

export const NATIVE_SOURCE = { format: 'native', artifact: 'sourceProject' } as const;

export interface MakeTemplateOptions {
  name?: string;
  templateId?: string;
  description?: string;
  validator?: DocumentValidator;
}

export interface InstantiateOptions {
  title?: string;
  courseId?: string;
  validator?: DocumentValidator;
}

export interface Instantiated {
  doc: JsonObject;
  idMap: Map<string, string>;
}

/** "path: message" of every problem, schema problems first. */
export function problemsText(validator: DocumentValidator | undefined, doc: unknown): string | undefined {
  const result = validateWith(validator, doc);
  if (result.valid) return undefined;
  return [...result.schemaErrors, ...result.semanticErrors].map((p) => `${p.path}: ${p.message}`).join('; ');
}

function requireValid(validator: DocumentValidator | undefined, doc: unknown, prefix: string): void {
  const problems = problemsText(validator, doc);
  if (problems !== undefined) throw new InvalidOperationError(`${prefix}: ${problems}`);
}

/** Batch data check, as an InvalidOperationError carrying its sentence. */
export function checkData(value: unknown): void {
  try {
    checkBatchData(value);
  } catch (error) {
    throw new InvalidOperationError(error instanceof Error ? error.message : String(error));
  }
}

function hasUnmappedAction(trigger: unknown): boolean {
  const actions = isObject(trigger) ? trigger.actions : undefined;
  return Array.isArray(actions) && actions.some((a) => isObject(a) && a.type === 'unmapped');
}

/** The copy without import-only members, "other" objects and triggers with unmapped actions. */
function stripped(value: JsonValue): JsonValue {
  if (Array.isArray(value)) return value.map(stripped);
  if (!isObject(value)) return value;
  const out: JsonObject = {};
  for (const [key, member] of Object.entries(value)) {
    if (key === 'sourceRef' || key === 'vendorExtensions' || member === undefined) continue;
    let next = member;
    if (key === 'objects' && Array.isArray(member)) next = member.filter((o) => !(isObject(o) && o.type === 'other'));
    else if (key === 'triggers' && Array.isArray(member)) next = member.filter((t) => !hasUnmappedAction(t));
    out[key] = stripped(next);
  }
  return out;
}

function declareKeys(doc: JsonObject): void {
  const questions = doc.questions;
  if (!Array.isArray(questions)) return;
  for (const q of questions) {
    if (!isObject(q) || q.answerKeyStatus !== 'unresolved' || !Array.isArray(q.choices) || q.choices.length === 0)
      continue;
    const first = q.choices[0];
    const id = isObject(first) && typeof first.id === 'string' ? first.id : undefined;
    if (id === undefined) continue;
    if (q.type === 'multiple_choice') {
      q.answerKeyStatus = 'declared';
      q.correctChoiceId = id;
    } else if (q.type === 'multiple_response') {
      q.answerKeyStatus = 'declared';
      q.correctChoiceIds = [id];
    }
  }
}

function givenText(value: unknown, message: string): string | undefined {
  if (value === undefined) return undefined;
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '') throw new InvalidOperationError(message);
  return text;
}

export function makeTemplateDocument(course: unknown, options: MakeTemplateOptions = {}): JsonObject {
  checkData(course);
  if (!isObject(course)) throw new InvalidOperationError('Template document must be a course object.');
  const doc = stripped(deepCopy(course)) as JsonObject;
  delete doc.tracking;
  delete doc.omissions;
  declareKeys(doc);
  doc.source = { ...NATIVE_SOURCE };
  const name = givenText(options.name, 'Template name must not be empty. Try: provide a non-empty name.');
  const id = givenText(options.templateId, 'Template id must not be empty. Try: provide a non-empty templateId.');
  if (name !== undefined) doc.title = name;
  if (id !== undefined) doc.id = id;
  if (options.description !== undefined) {
    const description = String(options.description).trim();
    if (description === '') delete doc.description;
    else doc.description = description;
  }
  requireValid(options.validator, doc, 'Template document failed ZOZ validation');
  return doc;
}

// ---- instantiation ----

const list = (value: unknown): JsonObject[] => (Array.isArray(value) ? value.filter(isObject) : []);

class IdOrder {
  readonly order: Array<[string, string]> = [];
  private readonly seen = new Set<string>();
  add(entity: unknown, kind: string): void {
    const id = isObject(entity) ? entity.id : undefined;
    if (typeof id !== 'string' || this.seen.has(id)) return;
    this.seen.add(id);
    this.order.push([id, kind]);
  }
}

function panel(ids: IdOrder, p: unknown): void {
  if (!isObject(p)) return;
  ids.add(p, 'panel');
  objects(ids, p.objects);
  blocks(ids, p.blocks);
  for (const t of list(p.triggers)) ids.add(t, 'trigger');
}

const ITEM_LISTS = ['cards', 'tabs', 'items', 'nodes', 'steps', 'spots'];

function widget(ids: IdOrder, w: unknown): void {
  if (!isObject(w)) return;
  if (w.family === 'other') {
    for (const p of list(w.panels)) panel(ids, p);
    return;
  }
  for (const key of ITEM_LISTS) {
    for (const item of list(w[key])) {
      ids.add(item, 'widget-item');
      panel(ids, item.front);
      panel(ids, item.back);
      panel(ids, item.content);
    }
  }
}

function objects(ids: IdOrder, value: unknown): void {
  for (const o of list(value)) {
    ids.add(o, 'object');
    const animations = isObject(o.animations) ? o.animations : {};
    for (const e of list(animations.emphasis)) ids.add(e, 'emphasis');
    for (const m of list(animations.motionPaths)) ids.add(m, 'motion-path');
    for (const s of list(o.states)) objects(ids, s.objects);
    objects(ids, o.children);
    widget(ids, o.widget);
  }
}

function blocks(ids: IdOrder, value: unknown): void {
  for (const b of list(value)) {
    ids.add(b, 'block');
    objects(ids, b.objects);
    widget(ids, b.widget);
    blocks(ids, b.blocks);
  }
}

/** Entities in the order they are given new ids. */
function idOrder(doc: JsonObject): Array<[string, string]> {
  const ids = new IdOrder();
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  const top: Array<[unknown, string]> = [
    [doc.variables, 'variable'],
    [doc.assets, 'asset'],
    [doc.sections, 'section'],
    [canvas.breakpoints, 'breakpoint'],
    [doc.questions, 'question'],
    [doc.questionPools, 'pool'],
    [doc.quizzes, 'quiz'],
    [doc.actionGroups, 'action-group'],
    [doc.layouts, 'layout'],
    [doc.textStyles, 'text-style'],
  ];
  for (const [entities, kind] of top) for (const e of list(entities)) ids.add(e, kind);
  if (isObject(doc.master)) objects(ids, doc.master.objects);
  for (const layout of list(doc.layouts)) objects(ids, layout.objects);
  for (const slide of list(doc.slides)) {
    ids.add(slide, 'slide');
    for (const c of list(slide.cuePoints)) ids.add(c, 'cue');
    for (const a of list(slide.audio)) ids.add(a, 'audio');
    objects(ids, slide.objects);
    for (const t of list(slide.triggers)) ids.add(t, 'trigger');
    for (const layer of list(slide.layers)) {
      ids.add(layer, 'layer');
      objects(ids, layer.objects);
      for (const t of list(layer.triggers)) ids.add(t, 'trigger');
    }
    blocks(ids, slide.blocks);
  }
  return ids.order;
}

function collectTextIds(value: unknown, into: Set<string>): void {
  if (Array.isArray(value)) for (const v of value) collectTextIds(v, into);
  else if (isObject(value)) {
    for (const [key, member] of Object.entries(value)) {
      if (key === 'id' && typeof member === 'string') into.add(member);
      else collectTextIds(member, into);
    }
  }
}

const ID_MEMBERS = new Set([
  'id',
  'startSlideId',
  'slideId',
  'linkSlideId',
  'sectionId',
  'layerId',
  'passLayerId',
  'failLayerId',
  'objectId',
  'targetObjectId',
  'objectStateOf',
  'cuePointId',
  'emphasisId',
  'motionPathId',
  'variableId',
  'responseVariableId',
  'questionId',
  'quizId',
  'reportedQuizId',
  'resultsSlideId',
  'introSlideId',
  'actionGroupId',
  'breakpointId',
  'layoutId',
  'styleId',
  // Also references to entities that get new ids; left alone they would break a valid template.
  'poolId',
  'blockId',
  'highlightObjectId',
]);
const ID_LISTS = new Set(['slideIds', 'questionIds', 'poolIds', 'assetIds', 'hideBaseObjectIds', 'acceptObjectIds']);
const TOKEN = /\{\{([^{}]+)\}\}/g;

function remap(value: JsonValue, map: Map<string, string>, key?: string, inTarget = false): JsonValue {
  const mapped = (id: string) => map.get(id) ?? id;
  if (typeof value === 'string') {
    if (key === undefined) return value;
    if (
      ID_MEMBERS.has(key) ||
      key === 'assetId' ||
      key.endsWith('AssetId') ||
      (inTarget && (key === 'slide' || key === 'object'))
    ) {
      return mapped(value);
    }
    if (key === 'plain')
      return value.replace(TOKEN, (whole, id: string) => (map.has(id) ? `{{${map.get(id)}}}` : whole));
    return value;
  }
  if (Array.isArray(value)) {
    if (key !== undefined && ID_LISTS.has(key))
      return value.map((v) => (typeof v === 'string' ? mapped(v) : remap(v, map)));
    return value.map((v) => remap(v, map));
  }
  if (!isObject(value)) return value;
  const out: JsonObject = {};
  for (const [k, member] of Object.entries(value)) {
    if (member === undefined) continue;
    out[k] = k === 'vendorExtensions' ? deepCopy(member) : remap(member, map, k, key === 'target');
  }
  return out;
}

export function instantiateTemplate(template: unknown, options: InstantiateOptions = {}): Instantiated {
  checkData(template);
  if (!isObject(template))
    throw new InvalidOperationError('Cannot instantiate invalid template: the template is not a course object.');
  const copy = deepCopy(template);
  requireValid(options.validator, copy, 'Cannot instantiate invalid template');
  const used = new Set<string>();
  collectTextIds(copy, used);
  // A seed course without ids: only the used ids count, so new numbers avoid authored ids already present.
  const ids = new IdAllocator({}, undefined, used);
  const idMap = new Map<string, string>();
  for (const [id, kind] of idOrder(copy)) {
    if (idMap.has(id)) continue;
    idMap.set(id, ids.next(kind));
  }
  const title = options.title === undefined ? undefined : options.title.trim();
  if (title === '') throw new InvalidOperationError('Course title must not be empty. Try: provide a non-empty title.');
  const doc = remap(copy, idMap) as JsonObject;
  const courseId =
    typeof options.courseId === 'string' && options.courseId.trim() !== ''
      ? options.courseId.trim()
      : ids.next('course');
  doc.id = courseId;
  if (title !== undefined) doc.title = title;
  doc.source = { ...NATIVE_SOURCE };
  delete doc.tracking;
  delete doc.omissions;
  requireValid(options.validator, doc, 'Instantiated course from template failed ZOZ validation');
  return { doc, idMap };
}
