// One uncommitted value typed into an inspector field (or on the stage), applied as one batch or kept pending.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import {
  applyOperation,
  deepCopy,
  type OperationLog,
  type OperationLogEntry,
  type DocumentOperation,
  type EditPlan,
  type JsonObject,
} from '@dunmarrow/ops';
import { builders } from './builders';

import { useDocumentStore } from './document';

export type DraftTarget =
  | { kind: 'text' | 'name'; slideId: string; objectId: string; layerId?: string }
  | { kind: 'slideTitle'; slideId: string }
  | { kind: 'courseTitle' | 'playerTitle' | 'playerLogoAlt' | 'playerLogoLink' | 'playerFontFamily' }
  | { kind: 'playerColorBackground' | 'playerColorText' | 'playerColorAccent' }
  | { kind: 'playerLabel'; key: string }
  | { kind: 'playerMenuLabel'; path: number[] };

export interface Draft {
  target: DraftTarget;
  value: string;
  original: string;
  document: JsonObject;
  revision: number;
}

/** The on-stage text editor, as it registers with the draft store. */
export interface DirectEditor {
  formatting(): unknown;
  changed(): boolean;
  settle(): boolean | Promise<boolean>;
}

export const COURSE_CHANGED =
  'The course changed while you were typing. Your draft has not been applied. Copy it before cancelling, then edit the current course.';
export const DRAFT_NOT_APPLIED = 'That edit could not be applied. Your draft is still available below.';
export const UNKNOWN_FIELD = 'Unknown inspector field.';

const same = (a: DraftTarget, b: DraftTarget) => JSON.stringify(a) === JSON.stringify(b);
const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];

function findObject(
  doc: JsonObject,
  t: { slideId: string; objectId: string; layerId?: string },
): JsonObject | undefined {
  const slide = list(doc.slides).find((s) => s.id === t.slideId);
  const roots = t.layerId ? list(list(slide?.layers).find((l) => l.id === t.layerId)?.objects) : list(slide?.objects);
  const search = (items: JsonObject[]): JsonObject | undefined => {
    for (const o of items) {
      if (o.id === t.objectId) return o;
      const inner = search(list(o.children));
      if (inner) return inner;
    }
    return undefined;
  };
  return search(roots);
}

function variableInfo(doc: JsonObject) {
  return list(doc.variables).map((v) => ({ id: String(v.id), name: String(v.name ?? v.id) }));
}

/** The object's text as typed: variable references written as their tokens. */
export function textValue(doc: JsonObject, object: JsonObject): string {
  const text = object.text as JsonObject | undefined;
  if (!text) return '';
  const paragraphs = Array.isArray(text.paragraphs) ? (text.paragraphs as never[]) : undefined;
  if (paragraphs) return builders().text.displayText(paragraphs, variableInfo(doc));
  return typeof text.plain === 'string' ? text.plain : '';
}

function menuEntry(doc: JsonObject, path: readonly number[]): JsonObject | undefined {
  const player = (doc.player ?? {}) as JsonObject;
  let siblings = list((player.menu as JsonObject | undefined)?.entries);
  let entry: JsonObject | undefined;
  for (const i of path) {
    entry = siblings[i];
    if (!entry) return undefined;
    siblings = list(entry.children);
  }
  return entry;
}

const asText = (v: unknown) => (v === undefined || v === null ? '' : typeof v === 'string' ? v : JSON.stringify(v));

export function currentValue(doc: JsonObject, target: DraftTarget): string {
  const player = (doc.player ?? {}) as JsonObject;
  const logo = (player.logo ?? {}) as JsonObject;
  const colors = (player.colors ?? {}) as JsonObject;
  switch (target.kind) {
    case 'text': {
      const o = findObject(doc, target);
      return o ? textValue(doc, o) : '';
    }
    case 'name':
      return asText(findObject(doc, target)?.name);
    case 'slideTitle':
      return asText(list(doc.slides).find((s) => s.id === target.slideId)?.title);
    case 'courseTitle':
      return asText(doc.title);
    case 'playerTitle':
      return asText(player.title);
    case 'playerLogoAlt':
      return asText(logo.altText);
    case 'playerLogoLink':
      return asText(logo.linkUrl);
    case 'playerFontFamily':
      return asText(player.fontFamily);
    case 'playerColorBackground':
      return asText(colors.background);
    case 'playerColorText':
      return asText(colors.text);
    case 'playerColorAccent':
      return asText(colors.accent);
    case 'playerLabel':
      return asText(((player.labels ?? {}) as JsonObject)[target.key]);
    case 'playerMenuLabel':
      return asText(menuEntry(doc, target.path)?.label);
  }
}

function colour(value: string): unknown {
  const trimmed = value.trim();
  if (trimmed === '') return null;
  if (trimmed.startsWith('{')) {
    try {
      return JSON.parse(trimmed);
    } catch {
      return value;
    }
  }
  return value;
}

/** The plan a committed value turns into. */
export function draftPlan(doc: JsonObject, target: DraftTarget, value: string, flatten: boolean): EditPlan {
  const empty = value === '' ? null : value;
  const player = (options: JsonObject) => builders().courseSettings.setPlayerOptions(doc, options);
  switch (target.kind) {
    case 'text':
      return builders().text.editObjectText(doc, {
        objectId: target.objectId,
        slideId: target.slideId,
        ...(target.layerId ? { layerId: target.layerId } : {}),
        text: value,
        flatten,
      } as never);
    case 'name':
      return builders().states.setObjectName(doc, { objectId: target.objectId, slideId: target.slideId, name: value });
    case 'slideTitle':
      return builders().slides.editSlideProperties(doc, { slideId: target.slideId, title: value });
    case 'courseTitle':
      return builders().set_course_title(doc, { title: value });
    case 'playerTitle':
      return player({ title: empty });
    case 'playerLogoAlt':
      return player({ logo: { altText: empty } });
    case 'playerLogoLink':
      return player({ logo: { linkUrl: empty } });
    case 'playerFontFamily':
      return player({ fontFamily: empty });
    case 'playerColorBackground':
      return player({ colors: { background: colour(value) } as JsonObject });
    case 'playerColorText':
      return player({ colors: { text: colour(value) } as JsonObject });
    case 'playerColorAccent':
      return player({ colors: { accent: colour(value) } as JsonObject });
    case 'playerLabel':
      return player({ labels: { [target.key]: empty } as JsonObject });
    case 'playerMenuLabel':
      return builders().courseSettings.editMenuEntry(doc, { path: target.path, label: value });
    default:
      throw new Error(UNKNOWN_FIELD);
  }
}

const LOSES_FORMATTING = /would lose text formatting/;

export const useInspectorDraftStore = defineStore('inspector-draft', () => {
  const documents = useDocumentStore();
  const draft = shallowRef<Draft | null>(null);
  const pending = ref(false);
  const problem = ref<string | null>(null);
  const origin = shallowRef<unknown>(null);
  const direct = shallowRef<DirectEditor | null>(null);
  const directChanged = ref(false);
  let waiters: Array<(ok: boolean) => void> = [];

  const editing = computed(() => direct.value !== null);
  const textSelection = computed(() => {
    void directChanged.value;
    return (direct.value?.formatting() as unknown) ?? null;
  });
  const changed = computed(
    () => (draft.value !== null && draft.value.value !== draft.value.original) || directChanged.value,
  );

  const preview = computed<JsonObject | null>(() => {
    void documents.changes;
    const d = draft.value;
    const doc = documents.doc;
    if (!d || d.target.kind !== 'text' || d.value === d.original || !doc) return null;
    if (doc !== d.document || documents.recoveryRevision !== d.revision) return null;
    try {
      const plan = draftPlan(doc, d.target, d.value, true);
      const copy = deepCopy(doc);
      for (const op of plan.ops) applyOperation(copy, deepCopy(op));
      return copy;
    } catch {
      return null;
    }
  });

  function tell(ok: boolean) {
    const list = waiters;
    waiters = [];
    for (const w of list) w(ok);
  }

  function clear() {
    draft.value = null;
    pending.value = false;
    problem.value = null;
  }

  function value(target: DraftTarget): string {
    if (draft.value && same(draft.value.target, target)) return draft.value.value;
    const doc = documents.doc;
    return doc ? currentValue(doc, target) : '';
  }

  function update(target: DraftTarget, next: string, from?: unknown) {
    if (pending.value || !documents.doc) return;
    if (draft.value && !same(draft.value.target, target)) {
      commit(draft.value.target);
      if (pending.value || draft.value) return;
    }
    if (!draft.value) {
      const current = currentValue(documents.doc, target);
      draft.value = {
        target,
        value: current,
        original: current,
        document: documents.doc,
        revision: documents.recoveryRevision,
      };
    }
    draft.value = { ...draft.value, value: next };
    origin.value = from ?? null;
  }

  function commit(target?: DraftTarget, force = false): void {
    const d = draft.value;
    if (problem.value !== null || !d || (target && !same(target, d.target)) || (pending.value && !force)) return;
    const doc = documents.doc;
    if (!doc || doc !== d.document || documents.recoveryRevision !== d.revision) {
      problem.value = COURSE_CHANGED;
      pending.value = true;
      return;
    }
    if (d.value === d.original) {
      cancel();
      return;
    }
    let plan: EditPlan;
    try {
      plan = draftPlan(doc, d.target, d.value, force || d.target.kind !== 'text' ? true : false);
    } catch (error) {
      const text = error instanceof Error ? error.message : '';
      if (!force && d.target.kind === 'text' && LOSES_FORMATTING.test(text)) {
        pending.value = true;
        return;
      }
      if (text === UNKNOWN_FIELD) throw error;
      pending.value = true;
      problem.value = text || DRAFT_NOT_APPLIED;
      return;
    }
    if (plan.ops.length > 0) {
      try {
        documents.edit(plan.label, plan.ops as DocumentOperation[]);
      } catch (error) {
        pending.value = true;
        problem.value = (error instanceof Error && error.message) || DRAFT_NOT_APPLIED;
        return;
      }
    }
    clear();
    tell(true);
  }

  function commitWithNewVariable(target: DraftTarget, variable: JsonObject, text: string): string | undefined {
    if (target.kind !== 'text') return 'Variables go into text fields only.';
    const doc = documents.doc;
    if (!doc) return 'Open a course first.';
    const object = findObject(doc, target);
    if (!object) return 'This object is no longer on the slide.';
    try {
      const scratch = deepCopy(doc);
      // The variable builder records its own batch: capture its operations instead.
      let addedOps: DocumentOperation[] = [];
      const log = Object.create(documents.log) as OperationLog;
      log.applyBatch = (batch: { ops: unknown }) => {
        addedOps = batch.ops as DocumentOperation[];
        return { t: '', label: '', ops: addedOps, inverses: [] } as unknown as OperationLogEntry;
      };
      builders().variables.addVariable({ doc: scratch, log, author: 'user' }, variable as never);
      for (const op of addedOps) applyOperation(scratch, deepCopy(op));
      const added = { ops: addedOps };
      let edit: EditPlan;
      try {
        edit = builders().text.editObjectText(scratch, {
          objectId: target.objectId,
          slideId: target.slideId,
          ...(target.layerId ? { layerId: target.layerId } : {}),
          text,
          flatten: false,
        } as never);
      } catch (error) {
        if (error instanceof Error && LOSES_FORMATTING.test(error.message)) {
          return 'This text has mixed formatting. Insert the variable on the slide instead (double-click the text), or apply your edit first.';
        }
        throw error;
      }
      const names = [String(variable.name ?? variable.id)];
      const label = `Add variable ${names.join(', ')} and ${edit.label.charAt(0).toLowerCase()}${edit.label.slice(1)}`;
      documents.edit(label, [...added.ops, ...edit.ops] as DocumentOperation[]);
    } catch (error) {
      return (error instanceof Error && error.message) || 'That variable could not be added.';
    }
    clear();
    tell(true);
    return undefined;
  }

  function cancel() {
    clear();
    tell(false);
  }

  function refuse(from?: unknown) {
    if (changed.value && draft.value) {
      origin.value = from ?? null;
      pending.value = true;
    } else cancel();
  }

  async function settle(): Promise<boolean> {
    if (direct.value && !(await direct.value.settle())) return false;
    if (!draft.value) return true;
    commit();
    if (!draft.value) return true;
    return new Promise<boolean>((resolve) => waiters.push(resolve));
  }

  function registerDirect(editor: DirectEditor): () => void {
    direct.value = editor;
    directChanged.value = false;
    return () => {
      if (direct.value !== editor) return;
      direct.value = null;
      directChanged.value = false;
    };
  }

  /** The direct editor reports a change of its text or selection. */
  function directReport(hasChanged: boolean) {
    directChanged.value = hasChanged;
  }

  const matches = (target: DraftTarget) => draft.value !== null && same(draft.value.target, target);

  // A draft never applies to another course than the one it was typed against.
  watch(
    () => [documents.doc, documents.recoveryRevision] as const,
    ([doc, revision]) => {
      const d = draft.value;
      if (!d || pending.value) return;
      if (doc === d.document && revision === d.revision) return;
      if (d.value !== d.original) {
        problem.value = COURSE_CHANGED;
        pending.value = true;
      } else cancel();
    },
    { flush: 'sync' },
  );

  return {
    draft,
    pending,
    problem,
    origin,
    preview,
    editing,
    textSelection,
    changed,
    value,
    update,
    commit,
    commitWithNewVariable,
    cancel,
    refuse,
    settle,
    registerDirect,
    directReport,
    matches,
  };
});
