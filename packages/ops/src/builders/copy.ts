// Copying objects, blocks, slides and sections with fresh ids and references that follow the copy.
import type { IdAllocator } from '../authored-ids';
import { reject } from '../errors';
import { deepCopy, isObject, pointerOf, type JsonObject } from '../json';
import { resolveTarget, type Path } from '../resolve';
import type { DocumentOperation, TargetRef } from '../types';
import { commitPlan, idsInside, type AppliedEdit, type EditSession } from './frame';
import {
  isResultsSlide,
  questionIdsInside,
  sectionsHolding,
  sectionsOf,
  slideIdsOf,
  slidesOf,
  structureSection,
  structureSlide,
} from './structure-common';

const DOC: TargetRef = { type: 'document' };

/** The kind of id an entity gets from the list (or member) that holds it. */
const KIND_BY_KEY: Record<string, string> = {
  slides: 'slide',
  cuePoints: 'cue-point',
  audio: 'audio',
  layers: 'layer',
  objects: 'object',
  children: 'object',
  triggers: 'trigger',
  blocks: 'block',
  emphasis: 'emphasis',
  motionPaths: 'motion-path',
  tabs: 'widget-item',
  cards: 'widget-item',
  items: 'widget-item',
  nodes: 'widget-item',
  steps: 'widget-item',
  spots: 'widget-item',
  panels: 'panel',
  content: 'panel',
  front: 'panel',
  back: 'panel',
  bookmarks: 'media-bookmark',
  captions: 'caption',
  cues: 'caption',
};
const QUESTION_ENTRY_LISTS = [
  'choices',
  'sources',
  'targets',
  'items',
  'draggables',
  'dropTargets',
  'tokens',
  'categories',
  'statements',
];
// Native data stays verbatim; a web interaction manifest's id is not a registered entity.
const UNTOUCHED = new Set(['vendorExtensions', 'sourceRef']);

function stripCopy(value: unknown, dropScriptNames: boolean): void {
  if (Array.isArray(value)) value.forEach((v) => stripCopy(v, dropScriptNames));
  else if (isObject(value)) {
    delete value.sourceRef;
    if (dropScriptNames) delete value.scriptName;
    for (const key of Object.keys(value)) if (key !== 'vendorExtensions') stripCopy(value[key], dropScriptNames);
  }
}

export class CopyContext {
  readonly map = new Map<string, string>();
  readonly questionCopies: JsonObject[] = [];
  readonly omissionCopies: JsonObject[] = [];
  private copiedQuestions = new Set<string>();
  constructor(
    readonly doc: JsonObject,
    readonly ids: IdAllocator,
  ) {}

  /** Gives every entity inside the value a fresh id, recording old → new. */
  reId(value: unknown, kindHere: string): void {
    const visit = (v: unknown, kind: string, parentKey: string) => {
      if (Array.isArray(v)) {
        v.forEach((e) => visit(e, KIND_BY_KEY[parentKey] ?? kind, parentKey));
        return;
      }
      if (!isObject(v)) return;
      if (typeof v.id === 'string' && parentKey !== 'interaction') {
        const fresh = this.ids.next(kind);
        this.map.set(v.id, fresh);
        v.id = fresh;
      }
      for (const key of Object.keys(v)) {
        if (UNTOUCHED.has(key) || key === 'id') continue;
        const member = v[key];
        if (isObject(member) || Array.isArray(member)) visit(member, KIND_BY_KEY[key] ?? kind, key);
      }
    };
    visit(value, kindHere, '');
  }

  /** Copies the questions the content holds, with their own entry ids and answer keys remapped. */
  copyQuestions(content: unknown): void {
    const questions = Array.isArray(this.doc.questions) ? this.doc.questions : [];
    for (const qid of questionIdsInside(content)) {
      if (this.copiedQuestions.has(qid)) continue;
      const index = questions.findIndex((q) => isObject(q) && q.id === qid);
      const question = questions[index];
      if (!isObject(question)) continue;
      this.copiedQuestions.add(qid);
      const copy = deepCopy(question);
      stripCopy(copy, false);
      const fresh = this.ids.next('question');
      this.map.set(qid, fresh);
      copy.id = fresh;
      const own = new Map<string, string>();
      for (const list of QUESTION_ENTRY_LISTS) {
        const entries = copy[list];
        if (!Array.isArray(entries)) continue;
        for (const entry of entries) {
          if (isObject(entry) && typeof entry.id === 'string') {
            const id = this.ids.next('choice');
            own.set(entry.id, id);
            entry.id = id;
          }
        }
      }
      if (Array.isArray(copy.regions)) {
        for (const region of copy.regions) {
          if (isObject(region) && typeof region.id === 'string') {
            const id = this.ids.next('region');
            own.set(region.id, id);
            region.id = id;
          }
        }
      }
      if (Array.isArray(copy.segments)) {
        for (const segment of copy.segments) {
          if (isObject(segment) && typeof segment.blankId === 'string') {
            const id = this.ids.next('blank');
            own.set(segment.blankId, id);
            segment.blankId = id;
          }
        }
      }
      rewriteReferences(copy, own, undefined);
      this.questionCopies.push(copy);
      this.copyOmissions(['questions', index], ['questions', questions.length + this.questionCopies.length - 1]);
    }
  }

  /** Omission records under the source are copied, re-rooted at the copy's path. */
  copyOmissions(from: Path, to: Path): void {
    const fromPointer = pointerOf(from);
    const toPointer = pointerOf(to);
    for (const record of Array.isArray(this.doc.omissions) ? this.doc.omissions : []) {
      if (!isObject(record) || typeof record.path !== 'string') continue;
      if (record.path !== fromPointer && !record.path.startsWith(fromPointer + '/')) continue;
      const copy = deepCopy(record);
      copy.path = toPointer + record.path.slice(fromPointer.length);
      this.omissionCopies.push(copy);
    }
  }

  /** The closing operations: question copies and then omission copies appended. */
  trailingOps(): DocumentOperation[] {
    const ops: DocumentOperation[] = [];
    const appendAll = (list: string, values: JsonObject[]) => {
      if (values.length === 0) return;
      const held = this.doc[list];
      const existing = Array.isArray(held) ? held.length : undefined;
      if (existing === undefined) {
        ops.push({ kind: 'set', target: DOC, prop: [list], after: values });
        return;
      }
      values.forEach((value, i) => ops.push({ kind: 'insert', target: DOC, prop: [list], index: existing + i, value }));
    };
    for (const q of this.questionCopies) rewriteReferences(q, this.map, undefined);
    appendAll('questions', this.questionCopies);
    appendAll('omissions', this.omissionCopies);
    return ops;
  }

  copiedQuestionIds(): string[] {
    return this.questionCopies.map((q) => String(q.id));
  }
}

const REFERENCE_MEMBERS = new Set(['slide', 'object', 'objectStateOf']);

/** Rewrites id references through the map; an id not in it stays. A slide never lightboxes itself. */
export function rewriteReferences(
  value: unknown,
  map: ReadonlyMap<string, string>,
  ownSlideId: string | undefined,
): void {
  const visit = (v: unknown) => {
    if (Array.isArray(v)) {
      v.forEach(visit);
      return;
    }
    if (!isObject(v)) return;
    const lightbox = v.type === 'lightboxSlide';
    for (const key of Object.keys(v)) {
      if (UNTOUCHED.has(key) || key === 'id') continue;
      const member = v[key];
      const isRef = key.endsWith('Id') || key.endsWith('Ids') || REFERENCE_MEMBERS.has(key) || key === 'correctOrder';
      if (isRef && typeof member === 'string') {
        const next = map.get(member);
        if (next !== undefined && !(lightbox && key === 'slideId' && next === ownSlideId)) v[key] = next;
      } else if (isRef && Array.isArray(member)) {
        v[key] = member.map((m) => (typeof m === 'string' ? (map.get(m) ?? m) : m));
        member.forEach((m) => typeof m !== 'string' && visit(m));
      } else if (isObject(member) || Array.isArray(member)) {
        visit(member);
      }
    }
  };
  visit(value);
}

// Variable tokens in texts are left alone: variables are never copied.
function copyEntity(ctx: CopyContext, entity: JsonObject, kind: string, dropScriptNames: boolean): JsonObject {
  const copy = deepCopy(entity);
  stripCopy(copy, dropScriptNames);
  ctx.reId(copy, kind);
  ctx.copyQuestions(entity);
  return copy;
}

// ---- results objects ----

const RESULTS_KINDS = new Set(['rsltsIntr', 'rsltBtn', 'results']);
const QUIZ_ACTIONS = new Set(['submitQuiz', 'reviewQuiz', 'retryQuiz']);

function hasResultsKind(value: unknown): boolean {
  if (Array.isArray(value)) return value.some(hasResultsKind);
  if (!isObject(value)) return false;
  if (typeof value.nativeKind === 'string' && RESULTS_KINDS.has(value.nativeKind)) return true;
  if (isObject(value.sourceRef) && typeof value.sourceRef.kind === 'string' && RESULTS_KINDS.has(value.sourceRef.kind))
    return true;
  return Object.keys(value).some((k) => k !== 'vendorExtensions' && hasResultsKind(value[k]));
}

function actionsUseQuiz(actions: unknown): boolean {
  if (!Array.isArray(actions)) return false;
  return actions.some(
    (a) => isObject(a) && (QUIZ_ACTIONS.has(String(a.type)) || actionsUseQuiz(a.then) || actionsUseQuiz(a.else)),
  );
}

function quizVariableIds(doc: JsonObject): Set<string> {
  const out = new Set<string>();
  for (const v of Array.isArray(doc.variables) ? doc.variables : []) {
    if (isObject(v) && v.kind === 'quizProperty' && typeof v.id === 'string') out.add(v.id);
  }
  return out;
}

function namesQuizVariable(value: unknown, quizVars: Set<string>): boolean {
  if (quizVars.size === 0) return false;
  if (typeof value === 'string') {
    for (const m of value.matchAll(/\{\{([^}]+)\}\}|%([^%\s]+)%/g)) if (quizVars.has(m[1] ?? m[2] ?? '')) return true;
    return false;
  }
  if (Array.isArray(value)) return value.some((v) => namesQuizVariable(v, quizVars));
  if (!isObject(value)) return false;
  for (const key of Object.keys(value)) {
    const member = value[key];
    if ((key === 'variableId' || key === 'responseVariableId') && typeof member === 'string' && quizVars.has(member))
      return true;
    if (namesQuizVariable(member, quizVars)) return true;
  }
  return false;
}

export function isResultsObject(doc: JsonObject, slide: JsonObject, object: JsonObject): boolean {
  if (isResultsSlide(doc, slide)) return true;
  const ids = new Set(idsInside(object));
  const triggerLists = [
    slide.triggers,
    ...(Array.isArray(slide.layers) ? slide.layers.map((l) => (isObject(l) ? l.triggers : undefined)) : []),
  ];
  for (const list of triggerLists) {
    for (const t of Array.isArray(list) ? list : []) {
      if (!isObject(t) || !isObject(t.event)) continue;
      const fires = ids.has(String(t.event.objectId)) || ids.has(String(t.event.targetObjectId));
      if (fires && actionsUseQuiz(t.actions)) return true;
    }
  }
  return hasResultsKind(object) || namesQuizVariable(object, quizVariableIds(doc));
}

// ---- locating the source ----

interface Source {
  entity: JsonObject;
  slide: JsonObject;
  slideIndex: number;
  path: Path;
  containerPath: Path;
  index: number;
  isBlock: boolean;
}

function locate(doc: JsonObject, objectId: unknown, slideId?: unknown, layerId?: unknown): Source {
  if (typeof objectId !== 'string' || objectId.trim() === '')
    throw reject('/objectId', 'Object id must be non-empty text', 'pass a non-empty objectId.');
  const slides = slidesOf(doc);
  const candidates = typeof slideId === 'string' ? slides.filter((s) => s.id === slideId) : slides;
  if (typeof slideId === 'string' && candidates.length === 0)
    throw reject('/slideId', `Slide ${slideId} does not exist`, 'choose a slide id from get_outline.');
  for (const slide of candidates) {
    if (
      typeof layerId === 'string' &&
      !(Array.isArray(slide.layers) && slide.layers.some((l) => isObject(l) && l.id === layerId))
    ) {
      throw reject('/layerId', `Layer ${layerId} does not exist on slide ${slide.id}`, 'choose a layer of that slide.');
    }
    const ref: TargetRef = { type: 'object', id: objectId, slideId: String(slide.id) };
    if (typeof layerId === 'string') ref.layerId = layerId;
    let hit;
    try {
      hit = resolveTarget(doc, ref);
    } catch {
      continue;
    }
    if (hit.path.includes('states')) {
      throw reject(
        '/objectId',
        `Cannot copy state appearance object "${objectId}": state appearance objects belong to a single object state.`,
        'choose the owning base object instead; state authoring is outside v1.',
      );
    }
    const containerPath = hit.path.slice(0, -1);
    return {
      entity: hit.entity,
      slide,
      slideIndex: Number(hit.path[1]),
      path: hit.path,
      containerPath,
      index: Number(hit.path[hit.path.length - 1]),
      isBlock: containerPath[containerPath.length - 1] === 'blocks',
    };
  }
  if (typeof layerId === 'string')
    throw reject(
      '/objectId',
      `Object ${objectId} does not exist on layer ${layerId} of slide ${slideId}`,
      'choose an object of that layer.',
    );
  if (typeof slideId === 'string')
    throw reject(
      '/objectId',
      `Object ${objectId} does not exist on slide ${slideId}`,
      'choose an object of that slide.',
    );
  throw reject('/objectId', `Object ${objectId} does not exist`, 'pass an objectId from get_slide.');
}

function checkOffset(offset: unknown): { x: number; y: number } {
  if (offset === undefined || offset === null) return { x: 0, y: 0 };
  if (!isObject(offset))
    throw reject('/offset', 'Offset must be an object with finite x/y coordinates', 'pass {"x": 10, "y": 10}.');
  const axis = (k: 'x' | 'y') => {
    const v = offset[k];
    if (v === undefined) return 0;
    if (typeof v !== 'number' || !Number.isFinite(v))
      throw reject(`/offset/${k}`, `Offset ${k} must be a finite number`, `pass a finite ${k} offset.`);
    return v;
  };
  return { x: axis('x'), y: axis('y') };
}

function shiftCopy(object: JsonObject, dx: number, dy: number): void {
  const visit = (o: JsonObject) => {
    if (isObject(o.bounds)) {
      const b = o.bounds;
      if (typeof b.x === 'number') b.x += dx;
      if (typeof b.y === 'number') b.y += dy;
      if (!Number.isFinite(b.x))
        throw reject('/offset/x', 'The resulting horizontal position is not finite', 'use a smaller offset.');
      if (!Number.isFinite(b.y))
        throw reject('/offset/y', 'The resulting vertical position is not finite', 'use a smaller offset.');
    }
    if (o.type === 'group' && Array.isArray(o.children)) o.children.forEach((c) => isObject(c) && visit(c));
  };
  visit(object);
}

function checkCopyable(doc: JsonObject, source: Source): void {
  if (!source.isBlock && isResultsObject(doc, source.slide, source.entity)) {
    throw reject(
      '/objectId',
      `Cannot copy slide results object "${source.entity.id}": quiz results objects are bound to a single results slide.`,
      'choose another object.',
    );
  }
}

// ---- builders ----

export function duplicateObject(
  session: EditSession,
  input: { objectId: unknown; slideId?: unknown; layerId?: unknown; offset?: unknown },
): AppliedEdit & { newId: string } {
  const doc = session.doc;
  const source = locate(doc, input?.objectId, input.slideId, input.layerId);
  checkCopyable(doc, source);
  const offset = checkOffset(input.offset);
  const moving = offset.x !== 0 || offset.y !== 0;
  if (moving && source.isBlock)
    throw reject(
      '/offset',
      'Content blocks use flow layout and do not have x/y bounds',
      'omit offset when duplicating a content block.',
    );
  if (moving && !isObject(source.entity.bounds))
    throw reject(
      '/offset',
      `Object "${source.entity.id}" has no recorded base bounds`,
      'omit offset for objects without bounds.',
    );
  const ctx = new CopyContext(doc, session.log.idAllocator(doc));
  const copy = copyEntity(ctx, source.entity, source.isBlock ? 'block' : 'object', true);
  if (moving) shiftCopy(copy, offset.x, offset.y);
  rewriteReferences(copy, ctx.map, undefined);
  ctx.copyOmissions(source.path, [...source.containerPath, source.index + 1]);
  const ops: DocumentOperation[] = [
    { kind: 'insert', target: DOC, prop: [...source.containerPath], index: source.index + 1, value: copy },
    ...ctx.trailingOps(),
  ];
  const changed = [...idsInside(copy), ...ctx.copiedQuestionIds()];
  return {
    ...commitPlan(session, { label: `Duplicate object ${source.entity.id}`, ops, changed, warnings: [] }),
    newId: String(copy.id),
  };
}

function isNestedIn(inner: Path, outer: Path): boolean {
  return outer.length < inner.length && outer.every((seg, i) => seg === inner[i]);
}

function everyHasBounds(object: JsonObject): string | undefined {
  if (!isObject(object.bounds)) return String(object.id);
  for (const child of Array.isArray(object.children) ? object.children : []) {
    if (isObject(child)) {
      const miss = everyHasBounds(child);
      if (miss) return miss;
    }
  }
  for (const state of Array.isArray(object.states) ? object.states : []) {
    for (const o of isObject(state) && Array.isArray(state.objects) ? state.objects : []) {
      if (isObject(o)) {
        const miss = everyHasBounds(o);
        if (miss) return miss;
      }
    }
  }
  return undefined;
}

export interface PasteInput {
  source: unknown;
  target: unknown;
  offset?: unknown;
}

export function pasteObjects(session: EditSession, input: PasteInput): AppliedEdit {
  const doc = session.doc;
  const source = input?.source;
  const target = input?.target;
  if (!isObject(source))
    throw reject(
      '/source',
      'Source must be an object with slideId and objectIds',
      'pass {"slideId": ..., "objectIds": [...]}.',
    );
  if (!isObject(target))
    throw reject(
      '/target',
      'Target must be an object with slideId and optional layerId',
      'pass {"slideId": ..., "layerId": ...}.',
    );
  const from = structureSlide(doc, source.slideId, '/source/slideId');
  const to = structureSlide(doc, target.slideId, '/target/slideId');
  if (!Array.isArray(source.objectIds) || source.objectIds.length === 0)
    throw reject('/source/objectIds', 'At least one source object id is required', 'list the objects to paste.');
  let layerIndex: number | undefined;
  if (target.layerId !== undefined) {
    const layers = Array.isArray(to.slide.layers) ? to.slide.layers : [];
    layerIndex =
      typeof target.layerId === 'string' && target.layerId.trim() !== ''
        ? layers.findIndex((l) => isObject(l) && l.id === target.layerId)
        : -1;
    if (layerIndex < 0)
      throw reject(
        '/target/layerId',
        `Layer ${String(target.layerId)} does not exist on slide ${to.slide.id}`,
        'choose a layer of the target slide.',
      );
  }
  const sources: Source[] = [];
  source.objectIds.forEach((id, i) => {
    if (typeof id === 'string' && sources.some((s) => s.entity.id === id))
      throw reject(
        `/source/objectIds/${i}`,
        `Duplicate object id "${id}" in source.objectIds`,
        'list each object once.',
      );
    const found = locate(doc, id, from.slide.id);
    checkCopyable(doc, found);
    sources.push(found);
  });
  for (const inner of sources) {
    const outer = sources.find((o) => o !== inner && isNestedIn(inner.path, o.path));
    if (outer)
      throw reject(
        '/source/objectIds',
        `Object "${inner.entity.id}" is already nested inside "${outer.entity.id}" in source.objectIds`,
        'list only the outer container or group object id in source.objectIds.',
      );
  }
  const blocks = sources.every((s) => s.isBlock);
  if (!blocks && sources.some((s) => s.isBlock))
    throw reject(
      '/source/objectIds',
      'Cannot mix content blocks and fixed-canvas slide objects in one paste_objects call',
      'paste blocks and objects separately.',
    );
  const offset = checkOffset(input.offset);
  let containerPath: Path;
  if (blocks) {
    if (to.slide.layout !== 'blocks')
      throw reject(
        '/target/slideId',
        `Cannot paste content blocks onto fixed-layout slide "${to.slide.id}"`,
        'choose a block slide.',
      );
    if (layerIndex !== undefined)
      throw reject('/target/layerId', 'Cannot paste content blocks onto a slide layer', 'omit layerId.');
    if (offset.x !== 0 || offset.y !== 0)
      throw reject(
        '/offset',
        'Content blocks use flow layout and do not have x/y bounds',
        'omit offset when pasting content blocks.',
      );
    containerPath = ['slides', to.index, 'blocks'];
  } else {
    if (layerIndex === undefined && to.slide.layout !== 'fixed')
      throw reject(
        '/target/slideId',
        `Cannot paste fixed-canvas objects onto block-layout slide "${to.slide.id}"`,
        'choose a fixed slide or a layer.',
      );
    for (const s of sources) {
      const missing = everyHasBounds(s.entity);
      if (missing)
        throw reject(
          '/source/objectIds',
          `Object "${missing}" has no recorded base bounds`,
          'choose an object with known base bounds; fixed-layout slides and layers require bounds.',
        );
    }
    containerPath =
      layerIndex === undefined
        ? ['slides', to.index, 'objects']
        : ['slides', to.index, 'layers', layerIndex, 'objects'];
  }
  const ctx = new CopyContext(doc, session.log.idAllocator(doc));
  const existing = (() => {
    let v: unknown = doc;
    for (const k of containerPath)
      v = isObject(v) || Array.isArray(v) ? (v as Record<string, unknown>)[k as string] : undefined;
    return Array.isArray(v) ? v.length : undefined;
  })();
  const copies = sources.map((s, i) => {
    const copy = copyEntity(ctx, s.entity, blocks ? 'block' : 'object', true);
    if (offset.x !== 0 || offset.y !== 0) shiftCopy(copy, offset.x, offset.y);
    ctx.copyOmissions(s.path, [...containerPath, (existing ?? 0) + i]);
    return copy;
  });
  copies.forEach((c) => rewriteReferences(c, ctx.map, String(to.slide.id)));
  const ops: DocumentOperation[] = [];
  if (existing === undefined) {
    ops.push({ kind: 'set', target: DOC, prop: [...containerPath], after: copies });
  } else {
    copies.forEach((value, i) =>
      ops.push({ kind: 'insert', target: DOC, prop: [...containerPath], index: existing + i, value }),
    );
  }
  ops.push(...ctx.trailingOps());
  const where = layerIndex === undefined ? String(to.slide.id) : `${to.slide.id}/${String(target.layerId)}`;
  const n = copies.length;
  const changed = [...copies.flatMap((c) => idsInside(c)), ...ctx.copiedQuestionIds()];
  return commitPlan(session, {
    label: `Paste ${n} object${n === 1 ? '' : 's'} onto ${where}`,
    ops,
    changed,
    warnings: [],
  });
}

export function duplicateSlide(
  session: EditSession,
  input: { slideId: unknown; afterSlideId?: unknown },
): AppliedEdit & { slideId: string } {
  const doc = session.doc;
  const { slide, index } = structureSlide(doc, input?.slideId);
  if (isResultsSlide(doc, slide)) {
    throw reject(
      '/slideId',
      `Cannot duplicate results slide "${slide.id}": a quiz has only one results slide.`,
      'choose a content or question slide from get_outline instead of a results slide.',
    );
  }
  const anchor =
    input.afterSlideId === undefined || input.afterSlideId === null
      ? { slide, index }
      : structureSlide(doc, input.afterSlideId, '/afterSlideId');
  const ctx = new CopyContext(doc, session.log.idAllocator(doc));
  const copy = copyEntity(ctx, slide, 'slide', false);
  rewriteReferences(copy, ctx.map, String(copy.id));
  ctx.copyOmissions(['slides', index], ['slides', anchor.index + 1]);
  const ops: DocumentOperation[] = [
    { kind: 'insert', target: DOC, prop: ['slides'], index: anchor.index + 1, value: copy },
  ];
  const changed = [...idsInside(copy), ...ctx.copiedQuestionIds()];
  const holding = sectionsHolding(doc, String(anchor.slide.id));
  if (holding.length > 0) {
    const section = sectionsOf(doc)[holding[0]!]!;
    const at = slideIdsOf(section).indexOf(String(anchor.slide.id));
    ops.push({
      kind: 'insert',
      target: { type: 'section', id: String(section.id) },
      prop: ['slideIds'],
      index: at + 1,
      value: String(copy.id),
    });
    changed.push(String(section.id));
  }
  ops.push(...ctx.trailingOps());
  return {
    ...commitPlan(session, { label: `Duplicate slide ${slide.id}`, ops, changed, warnings: [] }),
    slideId: String(copy.id),
  };
}

export function duplicateSection(
  session: EditSession,
  input: { sectionId: unknown },
): AppliedEdit & { sectionId: string } {
  const doc = session.doc;
  const { section, index } = structureSection(doc, input?.sectionId);
  const slides = slidesOf(doc);
  const members = slideIdsOf(section).map((id) => {
    const at = slides.findIndex((s) => s.id === id);
    if (at < 0) throw reject('/sectionId', `Slide ${id} does not exist`, 'choose a slide id from get_outline.');
    const slide = slides[at]!;
    if (isResultsSlide(doc, slide)) {
      throw reject(
        '/sectionId',
        `Cannot duplicate section "${section.id}" because it contains results slide "${id}": a quiz has only one results slide.`,
        'duplicate individual content or question slides with duplicate_slide instead.',
      );
    }
    return { slide, at };
  });
  const ctx = new CopyContext(doc, session.log.idAllocator(doc));
  const insertAt = members.length === 0 ? slides.length : Math.max(...members.map((m) => m.at)) + 1;
  const copies = members.map((m, k) => {
    const copy = copyEntity(ctx, m.slide, 'slide', false);
    ctx.copyOmissions(['slides', m.at], ['slides', insertAt + k]);
    return copy;
  });
  copies.forEach((c) => rewriteReferences(c, ctx.map, String(c.id)));
  const sectionCopy = deepCopy(section);
  stripCopy(sectionCopy, false);
  sectionCopy.id = ctx.ids.next('section');
  sectionCopy.slideIds = copies.map((c) => String(c.id));
  const ops: DocumentOperation[] = copies.map((value, k) => ({
    kind: 'insert' as const,
    target: DOC,
    prop: ['slides'],
    index: insertAt + k,
    value,
  }));
  ops.push({ kind: 'insert', target: DOC, prop: ['sections'], index: index + 1, value: sectionCopy });
  ops.push(...ctx.trailingOps());
  const changed = [String(sectionCopy.id), ...copies.flatMap((c) => idsInside(c)), ...ctx.copiedQuestionIds()];
  return {
    ...commitPlan(session, { label: `Duplicate section ${section.id}`, ops, changed, warnings: [] }),
    sectionId: String(sectionCopy.id),
  };
}
