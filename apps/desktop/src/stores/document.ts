// The open course: document, operation log, saved marks, validation and the last refusal.
import { defineStore } from 'pinia';
import { computed, markRaw, ref, shallowRef, toRaw } from 'vue';
import {
  BatchRejectedError,
  OperationLog,
  StagingStore,
  problemNeutral,
  resolveTarget,
  validateWith,
  type AppliedEdit,
  type DocumentOperation,
  type EditSession,
  type JsonObject,
  type OperationLogEntry,
  type ProjectStore,
  type ToolOutcome,
  type ToolSession,
  type ValidationIssue,
} from '@dunmarrow/ops';
import { onlyBounds, onlyMoved } from './bounds-only';
import { authorFacingRefusal } from './document-refusals';
import { createDocumentCommands } from './document-commands';

// The catalogue runs every builder: it is fetched when the first tool runs, not with the start screen.
const loadCourseTools = () => import('@dunmarrow/ops/tool-catalogue').then((m) => m.courseTools());

export const VALIDATION_DELAY_MS = 300;
const NO_DOCUMENT = 'Cannot edit when no ZOZ document is open';
const NO_COURSE = { ok: false as const, error: 'No course is open.', hint: 'Try: open a project folder first.' };

export interface ValidationState {
  running: boolean;
  valid: boolean;
  schemaErrors: ValidationIssue[];
  semanticErrors: ValidationIssue[];
}

export interface ToolRefusal {
  ok: false;
  error: string;
  hint: string;
}

export function isAssistantAuthor(author: string | undefined): boolean {
  return author !== undefined && author !== '' && author !== 'user' && author !== 'cli';
}

export function authorDisplayName(author: string | undefined): string {
  if (!author) return 'user';
  return author.startsWith('assistant:') ? author.slice('assistant:'.length) : author;
}

/** Thrown to callers after `editError` holds the author's sentence. */
export class EditRefusedError extends Error {
  readonly technical: string;
  /** The validation problems of a refused batch, with their hints. */
  readonly problems: ReadonlyArray<{ path: string; message: string; hint: string }>;
  constructor(message: string, technical: string, problems: EditRefusedError['problems'] = []) {
    super(message);
    this.name = 'EditRefusedError';
    this.technical = technical;
    this.problems = problems;
  }
}

const valid: ValidationState = { running: false, valid: true, schemaErrors: [], semanticErrors: [] };

export const useDocumentStore = defineStore('document', () => {
  // The document and log stay raw: one change counter drives every derived value, so a
  // batch of many operations causes one recomputation.
  const doc = shallowRef<JsonObject | undefined>(undefined);
  const log = shallowRef<OperationLog>(markRaw(new OperationLog(undefined, { unwrap: toRaw })));
  const changes = ref(0);
  // Changes other than batches that only moved or sized objects: what shows no geometry
  // (interactions, timeline rows, slide list) follows this one, so a nudge leaves it alone.
  const contentChanges = ref(0);
  // Changes other than batches that only moved objects: command availability (which reads sizes,
  // text fitting and whether objects have a place) follows this one, so a nudge leaves it alone.
  const nonMoveChanges = ref(0);
  const editError = ref<string | undefined>(undefined);
  const persistent = ref(false);
  const savedCursor = ref(0);
  const savedRevision = ref(0);
  // The entries as they stood at the last save: the log may since have undone and replaced them.
  const savedList = shallowRef<readonly OperationLogEntry[]>([]);
  const lastAppliedBatch = shallowRef<OperationLogEntry | undefined>(undefined);
  const agentHistoryChange = ref(0);
  const agentHistoryMove = ref<{ author: string; direction: 'undo' | 'redo' } | undefined>(undefined);
  const validation = ref<ValidationState>({ ...valid });
  let validationTimer: ReturnType<typeof setTimeout> | undefined;
  let validationFrame: number | undefined;
  // The check of an opened course made elsewhere, while its answer is still wanted.
  let checkAwaited: object | undefined;

  const touch = (boundsOnly = false, moveOnly = false) => {
    changes.value += 1;
    if (!boundsOnly) contentChanges.value += 1;
    if (!moveOnly) nonMoveChanges.value += 1;
  };

  function cancelValidation() {
    if (validationTimer !== undefined) clearTimeout(validationTimer);
    if (validationFrame !== undefined) cancelAnimationFrame(validationFrame);
    validationTimer = validationFrame = undefined;
    checkAwaited = undefined;
  }

  function validateNow(): ValidationState {
    cancelValidation();
    const current = doc.value;
    // The log checks every change against the state before it: when it found none, the whole
    // check of a large course (half a second of the page's time) would only say the same.
    const result = current && !log.value.knownProblemFree() ? validateWith(undefined, current) : { ...valid };
    validation.value = {
      running: false,
      valid: result.valid,
      schemaErrors: result.schemaErrors,
      semanticErrors: result.semanticErrors,
    };
    return validation.value;
  }

  function scheduleValidation() {
    cancelValidation();
    validation.value = { ...validation.value, running: true };
    validationTimer = setTimeout(() => {
      validationTimer = undefined;
      validateNow();
    }, VALIDATION_DELAY_MS);
  }

  function refuse(error: unknown): never {
    const text = authorFacingRefusal(error, doc.value);
    editError.value = text.message || 'That change was not applied';
    console.warn('[dunmarrow] change refused (technical detail):', text.technical);
    const problems = error instanceof BatchRejectedError ? error.problems.map((p) => ({ ...p })) : [];
    throw new EditRefusedError(editError.value, text.technical, problems);
  }

  /** `moved`: the batch applied, undone or redone, when there was exactly one. */
  function afterChange(entry: OperationLogEntry | undefined, moved: OperationLogEntry | undefined = entry) {
    if (entry) lastAppliedBatch.value = entry;
    editError.value = undefined;
    touch(moved !== undefined && onlyBounds(moved), moved !== undefined && onlyMoved(moved));
    // Moving and sizing cannot change what the validation reports: the last result still holds.
    if (moved && !validation.value.running && problemNeutral(moved.ops, moved.inverses)) return;
    scheduleValidation();
  }

  /**
   * The whole-course check of a course just opened, once its first frame is on screen. Until then
   * `running` says it is pending; an edit meanwhile is still checked against the state before it.
   */
  function validateAfterFirstFrame(opened: JsonObject, bound: OperationLog) {
    const revision = bound.revision;
    validation.value = { ...valid, running: true };
    const check = () => {
      validationFrame = undefined;
      validationTimer = setTimeout(() => {
        validationTimer = undefined;
        if (doc.value !== opened || log.value !== bound) return;
        const result = validateNow();
        // Still the course as parsed: the log measures the first batch against this check.
        if (result.valid && bound.revision === revision && !bound.knownProblemFree()) bound.markValid();
      });
    };
    if (typeof requestAnimationFrame === 'function') validationFrame = requestAnimationFrame(check);
    else check();
  }

  /** Takes the answer of a check of the opened course made elsewhere; checks in the page if it fails. */
  function awaitCheck(opened: JsonObject, bound: OperationLog, checking: Promise<Omit<ValidationState, 'running'>>) {
    const revision = bound.revision;
    const token = {};
    checkAwaited = token;
    validation.value = { ...valid, running: true };
    const current = () => checkAwaited === token && doc.value === opened && log.value === bound;
    checking.then(
      (result) => {
        if (!current()) return;
        checkAwaited = undefined;
        // A change since would have asked for its own check; the answer is about the course before it.
        if (bound.revision !== revision) return scheduleValidation();
        validation.value = {
          running: false,
          valid: result.valid,
          schemaErrors: result.schemaErrors,
          semanticErrors: result.semanticErrors,
        };
        if (result.valid && !bound.knownProblemFree()) bound.markValid();
      },
      () => {
        if (!current()) return;
        checkAwaited = undefined;
        validateAfterFirstFrame(opened, bound);
      },
    );
  }

  /**
   * `validation`: the result of checking this very document just before, when the caller has one.
   * `checkAfterFirstFrame`: a course read for the store alone, checked once the window has drawn it.
   * `checking`: the check of this very document made elsewhere, taken when it answers.
   */
  function open(
    document: JsonObject,
    existing?: OperationLog,
    options: {
      persistent?: boolean;
      validation?: Omit<ValidationState, 'running'>;
      checkAfterFirstFrame?: boolean;
      checking?: Promise<Omit<ValidationState, 'running'>>;
    } = {},
  ) {
    cancelValidation();
    lastAppliedBatch.value = undefined;
    editError.value = undefined;
    const raw = markRaw(toRaw(document));
    const bound = existing ?? new OperationLog(raw, { unwrap: toRaw });
    // Binding forgets what the log knew of its document; a course its loader found clean stays
    // known clean, so the first edit does not check the whole course again.
    const knownClean = bound.document === raw && bound.knownProblemFree();
    bound.bindDocument(raw, { unwrap: toRaw });
    if (knownClean) bound.markValid();
    doc.value = raw;
    log.value = markRaw(bound);
    persistent.value = options.persistent ?? true;
    savedCursor.value = bound.cursor;
    savedRevision.value = bound.revision;
    savedList.value = bound.entries.slice(0, bound.cursor);
    agentHistoryMove.value = undefined;
    touch();
    const known = options.validation;
    if (known) {
      validation.value = {
        running: false,
        valid: known.valid,
        schemaErrors: known.schemaErrors,
        semanticErrors: known.semanticErrors,
      };
    } else if (options.checking) awaitCheck(raw, bound, options.checking);
    else if (options.checkAfterFirstFrame) validateAfterFirstFrame(raw, bound);
    else validateNow();
  }

  function close() {
    cancelValidation();
    doc.value = undefined;
    log.value = markRaw(new OperationLog(undefined, { unwrap: toRaw }));
    lastAppliedBatch.value = undefined;
    editError.value = undefined;
    persistent.value = false;
    savedCursor.value = 0;
    savedRevision.value = 0;
    savedList.value = [];
    agentHistoryMove.value = undefined;
    touch();
    validateNow();
  }

  function setPersistent(flag: boolean) {
    persistent.value = flag && doc.value !== undefined;
    touch();
  }

  function markSaved(marks: { savedCursor?: number; savedRevision?: number } = {}) {
    savedCursor.value = marks.savedCursor ?? log.value.cursor;
    savedRevision.value = marks.savedRevision ?? log.value.revision;
    savedList.value = log.value.entries.slice(0, savedCursor.value);
    // Only what follows the saved marks changes: the course itself did not, so nothing that
    // follows the change counter runs again.
  }

  function edit(label: string, operations: DocumentOperation[]): OperationLogEntry {
    const current = doc.value;
    if (!current) {
      editError.value = NO_DOCUMENT;
      throw new EditRefusedError(NO_DOCUMENT, NO_DOCUMENT);
    }
    let entry: OperationLogEntry;
    try {
      entry = log.value.applyBatch({ author: 'user', label, ops: operations }, current);
    } catch (error) {
      refuse(error);
    }
    afterChange(entry);
    return entry;
  }

  function runStructureCommand<I>(builder: (session: EditSession, input: I) => AppliedEdit, input: I): AppliedEdit {
    const current = doc.value;
    if (!current) {
      editError.value = NO_DOCUMENT;
      throw new EditRefusedError(NO_DOCUMENT, NO_DOCUMENT);
    }
    let applied: AppliedEdit;
    try {
      applied = builder({ doc: current, log: log.value, author: 'user' }, input);
    } catch (error) {
      refuse(error);
    }
    afterChange(applied.batch);
    return applied;
  }

  /** The tool `undo` only ever undoes the caller's own batch. */
  function agentInput(name: string, input: unknown, author: string): unknown {
    if (
      name !== 'undo' ||
      input === null ||
      typeof input !== 'object' ||
      Array.isArray(input) ||
      input instanceof Uint8Array
    )
      return input;
    const given = input as Record<string, unknown>;
    if (given.author !== undefined && given.author !== author) {
      return {
        ok: false,
        error: `Cannot undo batches by another author (${JSON.stringify(String(given.author))}) from this assistant session.`,
        hint: `Try: omit "author" or pass ${JSON.stringify(author)} to undo only your own most recent batch.`,
      } satisfies ToolRefusal;
    }
    return { ...given, author };
  }

  const isRefused = (value: unknown): value is ToolRefusal =>
    typeof value === 'object' && value !== null && (value as { ok?: unknown }).ok === false;

  async function runAgentTool(
    name: string,
    input: unknown,
    author: string,
    store?: ProjectStore,
    reader?: ToolSession['readQuestionFile'],
  ): Promise<ToolOutcome> {
    const current = doc.value;
    if (!current) return { ...NO_COURSE };
    const prepared = agentInput(name, input, author);
    if (isRefused(prepared)) return prepared;
    const before = log.value.revision;
    const session: ToolSession = { doc: current, log: log.value, author };
    if (store) session.store = store;
    if (reader) session.readQuestionFile = reader;
    const result = await (await loadCourseTools()).runTool(name, session, prepared);
    if (log.value.revision !== before) {
      const entries = log.value.entries;
      lastAppliedBatch.value = log.value.cursor > 0 ? entries[log.value.cursor - 1] : undefined;
      touch();
      scheduleValidation();
    }
    return result;
  }

  /**
   * A dry run: the log's copy-on-write copy of the course and a log over it, and a staging copy of
   * the store; the open course, its history and the project stay as they are. The answer's course
   * shares every part the tool did not change with the open course: read it, never change it.
   */
  async function previewAgentTool(
    name: string,
    input: unknown,
    author: string,
    store?: ProjectStore,
  ): Promise<{ doc: JsonObject; result: ToolOutcome } | ToolRefusal> {
    const current = doc.value;
    if (!current) return { ...NO_COURSE };
    const prepared = agentInput(name, input, author);
    if (isRefused(prepared)) return prepared;
    const dry = log.value.dryRun();
    const session: ToolSession = { doc: dry.doc, log: dry.log, author };
    if (store) session.store = new StagingStore(store);
    const result = await (await loadCourseTools()).runTool(name, session, prepared);
    return { doc: dry.doc, result };
  }

  function noteAgentMove(entry: OperationLogEntry | null, direction: 'undo' | 'redo') {
    if (entry && isAssistantAuthor(entry.author)) {
      agentHistoryMove.value = { author: entry.author!, direction };
      agentHistoryChange.value += 1;
    }
  }

  function step(direction: 'undo' | 'redo', author?: string): boolean {
    const current = doc.value;
    if (!current) return false;
    let moved: OperationLogEntry | null;
    try {
      moved =
        direction === 'undo'
          ? log.value.undoLast(author === undefined ? {} : { author }, current)
          : log.value.redo(current);
    } catch (error) {
      editError.value = authorFacingRefusal(error, current).message;
      return false;
    }
    if (!moved) return false;
    noteAgentMove(moved, direction);
    afterChange(undefined, moved);
    return true;
  }

  const undo = () => step('undo');
  const redo = () => step('redo');

  function undoAgentEntry(entry: OperationLogEntry | undefined): boolean {
    const fail = (message: string) => {
      editError.value = message;
      return false;
    };
    if (!entry || !isAssistantAuthor(entry.author)) return fail('No active assistant change is available.');
    const index = log.value.entries.indexOf(entry);
    if (index < 0) return fail('This change is no longer in the current history.');
    if (index >= log.value.cursor) return fail('This change is already undone.');
    if (index !== log.value.cursor - 1) {
      const top = log.value.entries[log.value.cursor - 1];
      return fail(`A later change by ${authorDisplayName(top?.author)} sits on top; undo that first.`);
    }
    return step('undo', entry.author);
  }

  function moveHistoryTo(target: { log: OperationLog; revision: number; cursor: number }): boolean {
    const current = log.value;
    if (toRaw(target.log) !== current || target.revision !== current.revision) {
      editError.value = 'History changed. Choose a point from the current list and try again.';
      return false;
    }
    if (!Number.isInteger(target.cursor) || target.cursor < 0 || target.cursor > current.entries.length) {
      editError.value = 'That history point is unavailable. Choose a point from the current list.';
      return false;
    }
    while (current.cursor !== target.cursor) {
      const place = current.cursor === 0 ? 'the start of recorded history' : `change ${current.cursor}`;
      const ok = current.cursor > target.cursor ? undo() : redo();
      if (!ok) {
        editError.value = `Stopped after ${place}. ${editError.value ?? 'That step could not be applied.'}`;
        return false;
      }
    }
    return true;
  }

  // Derived values: each reads the change counter once, so they follow every change.
  const historyEntries = computed(() => (changes.value, log.value.history()));
  const logCursor = computed(() => (changes.value, log.value.cursor));
  const recoveryRevision = computed(() => (changes.value, log.value.revision));
  const dirty = computed(() => {
    void changes.value;
    if (!doc.value) return false;
    const l = log.value;
    return (
      (!persistent.value && l.entries.length > 0) ||
      l.revision !== savedRevision.value ||
      l.cursor !== savedCursor.value
    );
  });
  const canUndo = computed(() => (changes.value, doc.value !== undefined && log.value.canUndo()));
  const canRedo = computed(() => (changes.value, doc.value !== undefined && log.value.canRedo()));
  const savedEntries = computed(() => savedList.value);
  const omissionsByPath = computed(() => {
    void changes.value;
    const groups = new Map<string, unknown[]>();
    const omissions = doc.value?.omissions;
    if (Array.isArray(omissions)) {
      for (const o of omissions) {
        const path = (o as { path?: unknown })?.path;
        if (typeof path !== 'string') continue;
        groups.set(path, [...(groups.get(path) ?? []), o]);
      }
    }
    return groups;
  });

  function slideById(id: string): JsonObject | undefined {
    void changes.value;
    const slides = doc.value?.slides;
    return Array.isArray(slides)
      ? (slides.find((s) => (s as JsonObject)?.id === id) as JsonObject | undefined)
      : undefined;
  }

  function objectById(slideId: string, id: string, layerId?: string): JsonObject | undefined {
    void changes.value;
    if (!doc.value) return undefined;
    try {
      const ref = layerId === undefined ? { type: 'object', id, slideId } : { type: 'object', id, slideId, layerId };
      return resolveTarget(doc.value, ref as never).entity;
    } catch {
      return undefined;
    }
  }

  const commands = createDocumentCommands({
    doc: () => doc.value,
    log: () => log.value,
    edit,
    runStructureCommand,
    applied: afterChange,
    refuse,
    fail(message) {
      editError.value = message;
      throw new EditRefusedError(message, message);
    },
  });

  return {
    ...commands,
    doc,
    log,
    changes,
    contentChanges,
    nonMoveChanges,
    editError,
    persistent,
    savedCursor,
    savedRevision,
    savedEntries,
    lastAppliedBatch,
    agentHistoryChange,
    agentHistoryMove,
    validation,
    historyEntries,
    logCursor,
    recoveryRevision,
    dirty,
    canUndo,
    canRedo,
    omissionsByPath,
    slideById,
    objectById,
    open,
    close,
    setPersistent,
    markSaved,
    validateNow,
    edit,
    runStructureCommand,
    runAgentTool,
    previewAgentTool,
    undo,
    redo,
    undoAgentEntry,
    moveHistoryTo,
  };
});
