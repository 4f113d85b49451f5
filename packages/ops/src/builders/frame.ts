// The frame every edit builder shares: plans, applied edits, refusals and their tool form.
import {
  BatchRejectedError,
  InvalidOperationError,
  NothingToChangeError,
  OrphanedOmissionError,
  UnknownEntityError,
  problem,
  reject,
  withTry,
  type Problem,
} from '../errors';
import { hintFor } from '../hints';
import { cleanToolText } from '../tools/clean';
import { findView, slideOf, type SlideView } from '@dunmarrow/zoz';
import { isContainer, isObject, pointerOf, type JsonObject, type JsonValue } from '../json';
import { AUTHOR_LIMIT, cleanBatchText, type OperationLog, type OperationLogEntry } from '../log';
import { findObjectOnSlide, resolveTarget, walkProperty, type Path } from '../resolve';
import type { DocumentOperation, TargetRef } from '../types';

export interface EditSession {
  doc: JsonObject;
  log: OperationLog;
  author: string;
}

export interface EditPlan {
  label: string;
  ops: DocumentOperation[];
  changed: string[];
  warnings: string[];
  [extra: string]: unknown;
}

export interface AppliedEdit {
  batch: OperationLogEntry;
  changed: string[];
  warnings: string[];
  [extra: string]: unknown;
}

export const MAX_TEXT_FIELD = 100_000;
const ORPHAN_HINT = 'Try: remove the attached omission in the same batch as its construct, or keep both.';

/** clip(text, n) of the builders: control characters dropped, cut without splitting a character. */
export function clip(text: unknown, n: number): string {
  return cleanBatchText(text, n);
}

export function dedupe(ids: Iterable<string>): string[] {
  return [...new Set(ids)];
}

/** Half away from zero at two decimals; a negative zero becomes 0. */
export function round2(value: number): number {
  const scaled = Math.abs(value) * 100;
  const rounded = (Math.sign(value) * Math.round(scaled)) / 100;
  return rounded === 0 ? 0 : rounded;
}

export function plan(label: string, ops: DocumentOperation[], changed: string[], warnings: string[] = []): EditPlan {
  return { label, ops, changed: ops.length === 0 ? [] : dedupe(changed), warnings };
}

/** The ids an operation list names: each target id. */
export function idsNamedBy(ops: readonly DocumentOperation[]): string[] {
  return dedupe(ops.map((op) => op.target?.id).filter((id): id is string => typeof id === 'string'));
}

/** Deep equality that ignores key order: a set that only reorders keys changes nothing an author sees. */
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a)) return Array.isArray(b) && a.length === b.length && a.every((v, i) => sameValue(v, b[i]));
  if (isObject(a) && isObject(b) && !Array.isArray(b)) {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => hasOwnKey(b, k) && sameValue(a[k], b[k]));
  }
  return false;
}
const hasOwnKey = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

/** Whether one operation leaves the document as it is; an operation that cannot be read counts as a change. */
function changesNothing(doc: JsonObject, op: DocumentOperation): boolean {
  if (op.kind === 'move') return op.fromIndex === op.toIndex;
  if (op.kind !== 'set') return false;
  try {
    const walk = walkProperty(resolveTarget(doc, op.target), op.prop);
    const parent = walk.parent as unknown as Record<string | number, unknown>;
    const present = Array.isArray(walk.parent)
      ? typeof walk.lastKey === 'number' && walk.lastKey < walk.parent.length
      : hasOwnKey(parent, String(walk.lastKey));
    if (op.after === undefined) return !present;
    return present && sameValue(parent[walk.lastKey], op.after);
  } catch {
    return false;
  }
}

/** A plan that would record a batch doing nothing: no operations, or only ones that change nothing. */
export function isEmptyPlan(doc: JsonObject, ops: readonly DocumentOperation[]): boolean {
  return ops.every((op) => changesNothing(doc, op));
}

/** The refusal of a request that changes nothing: an undo entry that does nothing would only mislead. */
export function nothingToChange(label: string): NothingToChangeError {
  return new NothingToChangeError(
    `Nothing to change: the course already matches this request (${label}). Try: choose a value that differs from the current one.`,
  );
}

/** Writes a plan as one batch labelled "<author>: <label>"; a plan that changes nothing is refused. */
export function commitPlan(session: EditSession, edit: EditPlan, extras: Record<string, unknown> = {}): AppliedEdit {
  if (isEmptyPlan(session.doc, edit.ops)) throw nothingToChange(edit.label);
  const author = clip(session.author ?? 'agent', AUTHOR_LIMIT);
  const batch = session.log.applyBatch({ author, label: `${author}: ${edit.label}`, ops: edit.ops }, session.doc);
  const changed = edit.changed.length > 0 ? dedupe(edit.changed) : idsNamedBy(edit.ops);
  return { batch, changed, warnings: [...edit.warnings], ...extras };
}

// ---- input checks ----

export function requireId(input: unknown, field: string, hint: string): string {
  const value = isObject(input) ? input[field] : undefined;
  if (typeof value !== 'string' || value.trim() === '') throw reject(`/${field}`, `${field} is required.`, hint);
  return value;
}

export function checkTextField(value: unknown, field: string, path = `/${field}`): string {
  if (typeof value !== 'string') throw reject(path, `${field} must be text.`, `pass ${field} as a string.`);
  if (value.length > MAX_TEXT_FIELD) {
    throw reject(
      path,
      `${field} length (${value.length} characters) exceeds the maximum allowed ${MAX_TEXT_FIELD} characters.`,
      `shorten ${field} to at most ${MAX_TEXT_FIELD} characters.`,
    );
  }
  return value;
}

/** A name is trimmed; an empty name counts as absent. */
export function optionalName(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

// ---- finding targets ----

export interface FoundObject {
  object: JsonObject & { id: string };
  slide: SlideView<JsonValue>;
  slideIndex: number;
  path: Path;
  target: TargetRef;
  layerId?: string;
  /** The list holding the object and its absolute path. */
  container: unknown[];
  containerPath: Path;
  index: number;
  /** True when the object lies inside an object state. */
  inState: boolean;
}

function valueAt(doc: unknown, path: Path): unknown {
  let current: unknown = doc;
  for (const key of path) {
    if (!isContainer(current)) return undefined;
    current = Array.isArray(current) ? current[Number(key)] : current[String(key)];
  }
  return current;
}

const hasId = (value: JsonObject): value is JsonObject & { id: string } => typeof value.id === 'string';

function describeHit(doc: JsonObject, slideIndex: number, entity: JsonObject, path: Path): FoundObject {
  // The search reached the object through this slide, its layer and its list, each matched by id.
  const slide = slideOf(Array.isArray(doc.slides) ? doc.slides[slideIndex] : undefined);
  const layers = slide && Array.isArray(slide.layers) ? slide.layers : [];
  const layer = path[2] === 'layers' ? layers[Number(path[3])] : undefined;
  const layerId = isObject(layer) ? String(layer.id) : undefined;
  const containerPath = path.slice(0, -1);
  const container = valueAt(doc, containerPath);
  const index = path[path.length - 1];
  if (!slide || !hasId(entity) || !Array.isArray(container) || typeof index !== 'number')
    throw new UnknownEntityError(
      { type: 'object', slideId: '*', id: String(entity.id) },
      `no object at ${pointerOf(path)}`,
    );
  const target: TargetRef = { type: 'object', id: entity.id, slideId: slide.id };
  if (layerId !== undefined) target.layerId = layerId;
  const found: FoundObject = {
    object: entity,
    slide,
    slideIndex,
    path,
    target,
    container,
    containerPath,
    index,
    inState: path.includes('states'),
  };
  if (layerId !== undefined) found.layerId = layerId;
  return found;
}

/** Object by id: on the named slide (and layer), else the first slide in document order that holds it. */
export function findObject(doc: JsonObject, objectId: string, slideId?: string, layerId?: string): FoundObject {
  const slides = Array.isArray(doc.slides) ? doc.slides : [];
  if (slideId !== undefined) {
    const ref: TargetRef = { type: 'object', id: objectId, slideId };
    if (layerId !== undefined) ref.layerId = layerId;
    const hit = resolveTarget(doc, ref);
    return describeHit(doc, Number(hit.path[1]), hit.entity, hit.path);
  }
  for (let i = 0; i < slides.length; i++) {
    const slide = slides[i];
    if (!isObject(slide) || typeof slide.id !== 'string') continue;
    const hit = findObjectOnSlide({ entity: slide, path: ['slides', i] }, objectId, layerId);
    if (hit) return describeHit(doc, i, hit.entity, hit.path);
  }
  throw new UnknownEntityError(
    { type: 'object', slideId: '*', id: objectId },
    `object "${objectId}" not found in document`,
  );
}

/** Object by id for the structure builders: objects inside states are refused. */
export function findBaseObject(doc: JsonObject, objectId: string, slideId?: string, layerId?: string): FoundObject {
  const found = findObject(doc, objectId, slideId, layerId);
  if (found.inState) {
    throw reject(
      '/objectId',
      'State appearance objects are not base-layout edits',
      'choose the owning base object; state authoring is outside v1.',
    );
  }
  return found;
}

export function slideById(doc: JsonObject, slideId: string): { slide: SlideView<JsonValue>; index: number } {
  const hit = findView(Array.isArray(doc.slides) ? doc.slides : [], slideOf, (s) => s.id === slideId);
  if (!hit)
    throw reject('/slideId', `Slide "${slideId}" does not exist.`, 'choose an existing slideId from get_outline.');
  return { slide: hit.value, index: hit.index };
}

// ---- ids inside things ----

/** Every id inside a value, skipping native identity and vendor data. */
export function idsInside(value: unknown): string[] {
  const ids: string[] = [];
  const visit = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      if (typeof v.id === 'string') ids.push(v.id);
      for (const key of Object.keys(v)) {
        if (key === 'sourceRef' || key === 'vendorExtensions' || key === 'id') continue;
        visit(v[key]);
      }
    }
  };
  visit(value);
  return dedupe(ids);
}

// ---- removing referenced things ----

const REFERENCE_KEYS = new Set(['objectStateOf', 'slide', 'object']);

function namesAny(value: unknown, removed: ReadonlySet<string>): boolean {
  if (Array.isArray(value)) return value.some((v) => namesAny(v, removed));
  if (!isObject(value)) return false;
  for (const key of Object.keys(value)) {
    const member = value[key];
    const isRef = key.endsWith('Id') || key.endsWith('Ids') || REFERENCE_KEYS.has(key);
    if (isRef) {
      if (typeof member === 'string' && removed.has(member)) return true;
      if (Array.isArray(member) && member.some((m) => typeof m === 'string' && removed.has(m))) return true;
    }
    if (isContainer(member) && namesAny(member, removed)) return true;
  }
  return false;
}

/** Triggers outside the removed entity that name one of the removed ids. */
export function referencingTriggers(doc: JsonObject, removedIds: Iterable<string>, removedPath: Path): string[] {
  const removed = new Set(removedIds);
  const prefix = pointerOf(removedPath);
  const found: string[] = [];
  // One path stack for the whole walk; a pointer is made only for each trigger.
  const path: Path = [];
  const visit = (v: unknown) => {
    if (Array.isArray(v)) {
      for (let i = 0; i < v.length; i++) {
        if (!isContainer(v[i])) continue;
        path.push(i);
        visit(v[i]);
        path.pop();
      }
    } else if (isObject(v)) {
      for (const key of Object.keys(v)) {
        const member = v[key];
        if (!isContainer(member)) continue;
        path.push(key);
        if (key === 'triggers' && Array.isArray(member)) {
          member.forEach((trigger, i) => {
            const p = pointerOf([...path, i]);
            if (p === prefix || p.startsWith(prefix + '/')) return;
            if (isObject(trigger) && typeof trigger.id === 'string' && namesAny(trigger, removed))
              found.push(trigger.id);
          });
        }
        visit(member);
        path.pop();
      }
    }
  };
  visit(doc);
  return dedupe(found);
}

/** Adds the referencing interactions to each problem's hint of a refused removal. */
export function withReferencingHint(error: unknown, triggerIds: readonly string[]): unknown {
  if (!(error instanceof BatchRejectedError) || triggerIds.length === 0) return error;
  const extra = ` Referencing interactions: ${triggerIds.join(', ')}. Update or remove them in the same batch first.`;
  return new BatchRejectedError(error.problems.map((p) => ({ ...p, hint: p.hint + extra })));
}

/** Removals of every omission at or under a pointer, highest index first. */
export function omissionRemovals(doc: JsonObject, path: Path): DocumentOperation[] {
  const pointer = pointerOf(path);
  const omissions = Array.isArray(doc.omissions) ? doc.omissions : [];
  const ops: DocumentOperation[] = [];
  for (let i = omissions.length - 1; i >= 0; i--) {
    const record = omissions[i];
    if (!isObject(record) || typeof record.path !== 'string') continue;
    if (record.path === pointer || record.path.startsWith(pointer + '/')) {
      ops.push({ kind: 'remove', target: { type: 'document' }, prop: ['omissions'], index: i });
    }
  }
  return ops;
}

// ---- tool results ----

/** The one cleaning of texts sent to assistants. */
export function toolText(text: string): string {
  return cleanToolText(text);
}

export interface ToolSuccess {
  ok: true;
  batch: { id: string; author: string; label: string };
  changed: string[];
  warnings: string[];
  summary: string;
}

export interface ToolRefusal {
  ok: false;
  error: string;
  hint: string;
  problems?: Problem[];
}

export function toolSuccess(log: OperationLog, applied: AppliedEdit): ToolSuccess {
  const entry = applied.batch;
  const author = entry.author ?? 'user';
  const prefix = `${author}: `;
  const summary = entry.label.startsWith(prefix) ? entry.label.slice(prefix.length) : entry.label;
  return {
    ok: true,
    batch: {
      id: `batch-${Math.max(0, log.entries.indexOf(entry))}`,
      author: toolText(author),
      label: toolText(entry.label),
    },
    changed: dedupe(applied.changed).map(toolText),
    warnings: applied.warnings.map(toolText),
    summary: toolText(summary),
  };
}

const ENTITY_HINTS: Record<string, string> = {
  slide: 'Try: call get_outline to list valid slideId values in this course.',
  section: 'Try: call get_outline to list valid sectionId values in this course.',
  object: 'Try: call get_slide or get_outline to find a valid objectId.',
  layer: 'Try: call get_slide on the owning slide to list its layerId values.',
  question: 'Try: call get_slide on the question slide to inspect its questionId.',
  quiz: 'Try: inspect the course quizzes or use an existing quizId.',
  asset: 'Try: pass image bytes to insert_image or choose an existing assetId.',
};
const OTHER_ENTITY_HINT = 'Try: call get_outline or get_slide to verify the entity id before retrying.';
const EMPTY_HINT = 'Try: check the tool arguments and run validate to inspect course problems.';

function splitInlineHint(message: string): { error: string; hint?: string } {
  const at = message.search(/ Try: /i);
  if (at < 0) return { error: message };
  return { error: message.slice(0, at), hint: message.slice(at + 1) };
}

export function toolRefusal(error: unknown): ToolRefusal {
  if (error instanceof BatchRejectedError) {
    const text =
      'That change was not applied: ' +
      error.problems.map((p) => (p.path === '' ? p.message : `${p.path}: ${p.message}`)).join('; ');
    return {
      ok: false,
      error: toolText(text),
      hint: toolText(error.problems[0]?.hint ?? 'Try: fix the reported validation problem and retry the tool call.'),
      problems: error.problems.map((p) => ({
        path: toolText(p.path),
        message: toolText(p.message),
        hint: toolText(p.hint),
      })),
    };
  }
  if (error instanceof UnknownEntityError) {
    const { error: text, hint } = splitInlineHint(error.message);
    return {
      ok: false,
      error: toolText(text),
      hint: toolText(hint ?? ENTITY_HINTS[error.ref?.type] ?? OTHER_ENTITY_HINT),
    };
  }
  if (error instanceof OrphanedOmissionError) return { ok: false, error: toolText(error.message), hint: ORPHAN_HINT };
  const message = error instanceof Error ? error.message : String(error);
  const { error: text, hint } = splitInlineHint(message);
  let chosen = hint ?? hintFor(text);
  if (chosen.trim() === '' || /^try:\s*$/i.test(chosen.trim())) chosen = EMPTY_HINT;
  return { ok: false, error: toolText(text), hint: toolText(withTry(chosen)) };
}

export { problem, reject, InvalidOperationError, NothingToChangeError };
