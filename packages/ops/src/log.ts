// The undoable record of every change: atomic batches checked against the document validation.
import {
  collectAuthoredIds,
  IdAllocator,
  knownAuthoredIds,
  nextAmong,
  nextAuthoredId,
  retiredIdsOfEntries,
} from './authored-ids';
import { checkBatchData, normalizeOperations, normalizeParsedOperations } from './batch-data';
import { BatchRejectedError, InvalidOperationError, OrphanedOmissionError, problem, type Problem } from './errors';
import { hintFor } from './hints';
import { deepCopy, hasOwn, identity, isContainer, isObject, setKey, type JsonObject, type Unwrap } from './json';
import { applyOperation, type OrphanRecord } from './operations';
import { countKeys, documentProblems, newProblems, touchedSlideProblems, type DocumentValidator } from './problems';
import { problemNeutral } from './problem-neutral';
import { defaultValidator } from './validator';
import type { DocumentOperation, InsertOperation, SetOperation } from './types';
import { lookupPointer } from './json';
import { resolveTarget } from './resolve';

export interface OperationLogEntry {
  t: string;
  label: string;
  author?: string;
  ops: DocumentOperation[];
  inverses: DocumentOperation[];
}

export interface OperationLogOptions {
  clock?: () => string;
  unwrap?: Unwrap;
  entries?: OperationLogEntry[];
  cursor?: number;
  validator?: DocumentValidator;
}

export interface HistoryItem {
  index: number;
  author: string;
  label: string;
  time: string;
  entityIds: string[];
  undone: boolean;
}

export type InverseMetadata = Array<{ keyOrder: string[] } | { unshiftedOmissionIndices: number[] } | null>;

export const AUTHOR_LIMIT = 40;
export const LABEL_LIMIT = 120;
const NO_DOCUMENT =
  'OperationLog has no bound document; pass doc to constructor, bindDocument(doc), or the method call';
const AMBIGUOUS_LEGACY =
  'This older history entry lacks omission undo metadata. Try: recover the original project or replay its history from the original import; this course was not changed.';
const TAMPERED_METADATA =
  'Inverse metadata does not match replayed operations. Try: restore an untampered history file.';
const ORPHAN_HINT = 'Try: remove the attached omission in the same batch as its construct, or keep both.';

// Control characters, C1 controls and the two Unicode line separators.
const DROPPED_CHARS = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g;

/** Drops control characters and cuts within n UTF-16 units without splitting a character. */
export function clipText(text: string, n: number): string {
  const cleaned = text.replace(DROPPED_CHARS, '');
  if (cleaned.length <= n) return cleaned;
  let out = '';
  for (const ch of cleaned) {
    if (out.length + ch.length > n) break;
    out += ch;
  }
  return out;
}

export function cleanBatchText(value: unknown, n: number): string {
  if (typeof value !== 'string') {
    throw new BatchRejectedError([
      problem('', 'Author and label must be text', 'Try: supply a text author and label.'),
    ]);
  }
  return clipText(value, n);
}

const defaultClock = () => new Date().toISOString();

type Check = 'delta' | 'omissions';

interface TransactionApi {
  apply(op: DocumentOperation): DocumentOperation;
}

export class OperationLog {
  entries: OperationLogEntry[];
  cursor: number;
  revision = 0;
  cleanTailCursor: number;
  retiredIds = new Set<string>();
  private doc: JsonObject | undefined;
  private clock: () => string;
  private unwrap: Unwrap;
  private validator: DocumentValidator | undefined;
  private legacy = new Set<OperationLogEntry>();
  private ambiguous = new Set<OperationLogEntry>();
  private problemCache: { doc: object; revision: number; counts: Map<string, number> } | undefined;
  /** The authored ids of the bound document and the history, while neither has changed. */
  private authoredScan:
    { doc: object; revision: number; entries: number; cursor: number; retired: number; ids: Set<string> } | undefined;
  /** The problem keys of the states on either side of a checked batch, so undo and redo need not re-check. */
  private sides = new WeakMap<
    OperationLogEntry,
    { doc: object; before: Map<string, number>; after: Map<string, number> }
  >();
  /** A dry run's log: the containers of its document that are its own, and entries shared with the live log. */
  private copyOnWrite: { owned: WeakSet<object>; sharedEntries: Set<OperationLogEntry> } | undefined;
  /** A scratch log whose batches are checked again where they are finally applied. */
  private unchecked = false;
  /** Per slide, the number of the last operation that changed something inside it. */
  private slideChanges = new WeakMap<object, number>();
  private changeCount = 0;
  /** While a batch is recorded: the slides its changes fell in, or null once one fell elsewhere. */
  private touchedSlides: Set<number> | null | undefined;
  /** While a batch, undo or redo is applied: the paths its operations changed. */
  private changedPaths: (string | number)[][] | undefined;

  constructor(document?: unknown, options: OperationLogOptions = {}) {
    this.clock = options.clock ?? defaultClock;
    this.unwrap = options.unwrap ?? identity;
    this.validator = options.validator;
    this.entries = (options.entries ?? []).map((e) => deepCopy(readEntry(e)));
    this.cursor = options.cursor ?? this.entries.length;
    this.cleanTailCursor = this.cursor;
    if (isObject(document)) this.doc = document;
    retiredIdsOfEntries.set(this.entries, () => this.retiredIds);
  }

  bindDocument(document: unknown, options: { unwrap?: Unwrap } = {}): void {
    this.doc = isObject(document) ? document : undefined;
    if (options.unwrap) this.unwrap = options.unwrap;
    this.problemCache = undefined;
    this.authoredScan = undefined;
  }

  /**
   * For a reader that has just found the bound document, as parsed from JSON, without problems
   * under this log's validator: the first batch then measures against that instead of a second check.
   */
  markValid(): void {
    if (this.doc) this.problemCache = { doc: this.doc, revision: this.revision, counts: new Map() };
  }

  get document(): JsonObject | undefined {
    return this.doc;
  }

  /**
   * Whether this log checked the bound document in its current state and found no problems: every
   * batch, undo and redo is checked against the state before it, so the whole check would report none.
   */
  knownProblemFree(): boolean {
    const cache = this.problemCache;
    return (
      this.doc !== undefined && cache?.doc === this.doc && cache.revision === this.revision && cache.counts.size === 0
    );
  }

  /**
   * Changes with the contents of a slide, whatever this log applied inside it (batches, undo,
   * redo, rollbacks): work kept per slide is still good while this mark stays the same.
   */
  slideChange(slide: object): number | undefined {
    return this.slideChanges.get(slide);
  }

  private noteChange(doc: JsonObject, path: readonly (string | number)[]): void {
    this.changedPaths?.push([...path]);
    if (this.touchedSlides) {
      if (path[0] === 'slides' && path.length >= 2 && typeof path[1] === 'number') this.touchedSlides.add(path[1]);
      else this.touchedSlides = null;
    }
    if (path[0] !== 'slides' || path.length < 2) return;
    const slides = doc.slides;
    const slide = Array.isArray(slides) && typeof path[1] === 'number' ? slides[path[1]] : undefined;
    if (isContainer(slide)) this.slideChanges.set(slide, ++this.changeCount);
  }

  canUndo(): boolean {
    return this.cursor > 0;
  }

  canRedo(): boolean {
    return this.cursor < this.entries.length;
  }

  private docOr(document?: unknown): JsonObject {
    const doc = document === undefined ? this.doc : this.unwrap(document);
    if (!isObject(doc)) throw new InvalidOperationError(NO_DOCUMENT);
    return doc;
  }

  private validatorOrDefault(): DocumentValidator {
    return this.validator ?? defaultValidator();
  }

  private problemsOf(doc: JsonObject, dataChecked = false): Problem[] {
    return documentProblems(doc, this.validatorOrDefault(), this.unwrap, dataChecked);
  }

  /** Keys of the current problems; reused while the document has not changed since the last check. */
  private currentKeys(doc: JsonObject): Map<string, number> {
    const cache = this.problemCache;
    if (cache && cache.doc === doc && cache.revision === this.revision) return cache.counts;
    const counts = countKeys(doc, this.problemsOf(doc));
    this.problemCache = { doc, revision: this.revision, counts };
    return counts;
  }

  /**
   * Refuses with the problems the current state adds over `before`; returns the new state's keys.
   * `slides`: the slides a batch of `set`s changed, none of them outside; from a state without
   * problems only those slides need the schema again. `replaced`: the paths where `set`s put a
   * value in place of another; from a state without problems the validator may clear them alone.
   */
  private deltaCheck(
    doc: JsonObject,
    before: Map<string, number>,
    slides?: ReadonlySet<number>,
    replaced?: readonly (readonly (string | number)[])[],
  ): Map<string, number> {
    if (replaced && before.size === 0 && this.validatorOrDefault().changesKeepValid?.(doc, replaced) === true)
      return before;
    const touched =
      slides && before.size === 0 ? touchedSlideProblems(doc, this.validatorOrDefault(), slides) : undefined;
    // The state before passed the data check and every value applied passed it too.
    const after = touched ?? this.problemsOf(doc, true);
    const added = newProblems(doc, before, after);
    if (added.length > 0) throw new BatchRejectedError(added);
    return countKeys(doc, after);
  }

  private applyAll(
    doc: JsonObject,
    ops: DocumentOperation[],
    orphans: OrphanRecord[],
    inverses: DocumentOperation[],
    recorded?: DocumentOperation[],
    fresh = false,
  ) {
    for (const op of ops) {
      // Normalised operations are already private copies.
      const copy = fresh ? op : deepCopy(op, this.unwrap);
      const inverse = this.applyOne(doc, copy, {
        deferOrphanCheck: true,
        onOrphanedOmissions: (found) => orphans.push(...found),
        unwrap: this.unwrap,
        onChange: (path) => this.noteChange(doc, path),
        ownsOperation: true,
      });
      inverses.push(inverse);
      if (recorded) recorded.push(completeFromInverse(copy, inverse));
    }
  }

  private applyOne(
    doc: JsonObject,
    op: DocumentOperation,
    options: Parameters<typeof applyOperation>[2],
  ): DocumentOperation {
    if (this.copyOnWrite) ownPathOf(doc, op, this.copyOnWrite.owned);
    return applyOperation(doc, op, options);
  }

  private rollback(doc: JsonObject, inverses: DocumentOperation[]): void {
    for (let i = inverses.length - 1; i >= 0; i--) {
      try {
        this.applyOne(doc, inverses[i]!, {
          deferOrphanCheck: true,
          unwrap: this.unwrap,
          onChange: (path) => this.noteChange(doc, path),
        });
      } catch {
        // Best effort: the original failure is what the caller needs to see.
      }
    }
  }

  private checkOrphans(doc: JsonObject, orphans: OrphanRecord[]): void {
    const omissions = Array.isArray(doc.omissions) ? doc.omissions : [];
    for (const orphan of orphans) {
      const position = omissions.indexOf(orphan.omission);
      if (position >= 0) throw new OrphanedOmissionError(position, orphan.omissionPath, orphan.removedPrefix);
    }
  }

  private checkOmissionPaths(doc: JsonObject): void {
    const omissions = Array.isArray(doc.omissions) ? doc.omissions : [];
    omissions.forEach((record, index) => {
      if (!isObject(record) || typeof record.path !== 'string') return;
      if (!lookupPointer(doc, record.path).found) throw new OrphanedOmissionError(index, record.path, record.path);
    });
  }

  /** Records one batch; on any failure the document is rolled back and the log is unchanged. */
  private record(
    doc: JsonObject,
    label: string,
    author: string | undefined,
    run: (api: TransactionApi) => void,
    check: Check,
    time?: string,
    fresh = false,
  ): OperationLogEntry {
    const before = check === 'delta' ? this.currentKeys(doc) : undefined;
    const orphans: OrphanRecord[] = [];
    const inverses: DocumentOperation[] = [];
    const recorded: DocumentOperation[] = [];
    let afterKeys: Map<string, number> | undefined;
    let t: string;
    this.touchedSlides = check === 'delta' ? new Set() : undefined;
    this.changedPaths = check === 'delta' ? [] : undefined;
    try {
      run({
        apply: (op) => {
          const start = inverses.length;
          this.applyAll(doc, [op], orphans, inverses, recorded, fresh);
          return inverses[start]!;
        },
      });
      this.checkOrphans(doc, orphans);
      // Only a set stays where it is aimed: list changes also renumber the omission records.
      const slides = recorded.every((op) => op.kind === 'set') ? this.touchedSlides : undefined;
      const replaced = replacedPaths(recorded, inverses, this.changedPaths);
      this.touchedSlides = undefined;
      this.changedPaths = undefined;
      if (check === 'delta')
        afterKeys = problemNeutral(recorded, inverses)
          ? before!
          : this.deltaCheck(doc, before!, slides ?? undefined, replaced);
      else this.checkOmissionPaths(doc);
      t = time ?? this.clock();
    } catch (error) {
      this.touchedSlides = undefined;
      this.changedPaths = undefined;
      this.rollback(doc, inverses);
      throw error;
    }
    this.dropRedoTail();
    const entry: OperationLogEntry = { t, label, ops: recorded, inverses: inverses.reverse() };
    if (author !== undefined) entry.author = author;
    this.entries.push(entry);
    this.cursor = this.entries.length;
    this.revision++;
    if (afterKeys) {
      this.problemCache = { doc, revision: this.revision, counts: afterKeys };
      this.sides.set(entry, { doc, before: before!, after: afterKeys });
    }
    return entry;
  }

  private dropRedoTail(): void {
    if (this.cursor >= this.entries.length) return;
    const tail = this.entries.slice(this.cursor);
    for (const entry of tail) collectAuthoredIds(entry.ops, this.retiredIds);
    for (const entry of tail) {
      this.legacy.delete(entry);
      this.ambiguous.delete(entry);
    }
    this.entries.splice(this.cursor);
    this.cleanTailCursor = Math.min(this.cleanTailCursor, this.cursor);
  }

  /** The one way the editor and the assistant change a course. */
  applyBatch(batch: { author: unknown; label: unknown; ops: unknown }, document?: unknown): OperationLogEntry {
    const doc = this.docOr(document);
    const author = cleanBatchText(batch?.author, AUTHOR_LIMIT);
    const label = cleanBatchText(batch?.label, LABEL_LIMIT);
    if (author.trim() === '')
      throw new BatchRejectedError([problem('', 'Author must contain text', 'Try: supply a text author and label.')]);
    const ops = normalizeOperations(batch.ops, this.unwrap);
    return this.recordChecked(doc, label, author, ops);
  }

  private recordChecked(
    doc: JsonObject,
    label: string,
    author: string | undefined,
    ops: DocumentOperation[],
    time?: string,
  ): OperationLogEntry {
    try {
      const check = this.unchecked ? 'omissions' : 'delta';
      return this.record(doc, label, author, (api) => ops.forEach((op) => api.apply(op)), check, time, true);
    } catch (error) {
      throw asBatchRejection(error);
    }
  }

  transaction(...args: unknown[]): OperationLogEntry {
    let doc: JsonObject;
    if (typeof args[0] === 'string') {
      doc = this.docOr();
    } else {
      doc = this.docOr(args.shift());
    }
    const [label, body, time] = args as [
      string,
      DocumentOperation[] | ((api: TransactionApi) => DocumentOperation[] | void),
      string | undefined,
    ];
    const cleaned = cleanBatchText(label, LABEL_LIMIT);
    return this.record(
      doc,
      cleaned,
      undefined,
      (api) => {
        const apply = (op: DocumentOperation) => api.apply(normalizeOperations([op], this.unwrap)[0]!);
        const further = typeof body === 'function' ? body({ apply }) : body;
        if (further !== undefined) {
          for (const op of normalizeOperations(further, this.unwrap)) api.apply(op);
        }
      },
      'omissions',
      time,
    );
  }

  undoLast(options: { author?: unknown } = {}, document?: unknown): OperationLogEntry | null {
    if (this.cursor === 0) return null;
    const top = this.entries[this.cursor - 1]!;
    if (options.author !== undefined) {
      const wanted = cleanBatchText(options.author, AUTHOR_LIMIT);
      const topAuthor = top.author ?? 'user';
      if (topAuthor !== wanted)
        throw new InvalidOperationError(`A later change by ${topAuthor} sits on top; undo that first`);
    }
    return this.undo(document);
  }

  undo(document?: unknown): OperationLogEntry | null {
    if (this.cursor === 0) return null;
    const doc = this.docOr(document);
    const entry = this.entries[this.cursor - 1]!;
    if (this.marked(this.ambiguous, entry)) throw new InvalidOperationError(AMBIGUOUS_LEGACY);
    const side = this.sides.get(entry);
    const { keys } = this.trial(doc, entry.inverses, side && { from: side.after, to: side.before, doc: side.doc });
    this.cursor--;
    this.cleanTailCursor = Math.min(this.cleanTailCursor, this.cursor);
    this.revision++;
    this.problemCache = { doc, revision: this.revision, counts: keys };
    return entry;
  }

  redo(document?: unknown): OperationLogEntry | null {
    if (this.cursor >= this.entries.length) return null;
    const doc = this.docOr(document);
    let entry = this.entries[this.cursor]!;
    const side = this.sides.get(entry);
    const { inverses, keys } = this.trial(doc, entry.ops, side && { from: side.before, to: side.after, doc: side.doc });
    if (this.copyOnWrite?.sharedEntries.has(entry)) {
      // The live log's entry stays as it is; this log keeps its own.
      entry = { ...entry };
      this.entries[this.cursor] = entry;
    }
    entry.inverses = inverses;
    this.legacy.delete(entry);
    this.ambiguous.delete(entry);
    this.cursor++;
    this.revision++;
    this.problemCache = { doc, revision: this.revision, counts: keys };
    return entry;
  }

  /** Applies operations only when they add no problem; otherwise the document is left as it was. */
  private trial(
    doc: JsonObject,
    ops: DocumentOperation[],
    known?: { from: Map<string, number>; to: Map<string, number>; doc: object },
  ): { inverses: DocumentOperation[]; keys: Map<string, number> } {
    const cache = this.problemCache;
    // Undo and redo move between two states this log checked: when the current state is the one
    // it left, the state reached is the other one and its problems are already known.
    const knownStates =
      known !== undefined &&
      known.doc === doc &&
      cache?.doc === doc &&
      cache.revision === this.revision &&
      cache.counts === known.from;
    const before = knownStates ? known.from : this.currentKeys(doc);
    const inverses: DocumentOperation[] = [];
    const orphans: OrphanRecord[] = [];
    let keys: Map<string, number>;
    this.changedPaths = [];
    try {
      this.applyAll(doc, ops, orphans, inverses);
      const replaced = replacedPaths(ops, inverses, this.changedPaths);
      this.changedPaths = undefined;
      keys = knownStates && !addsKeys(known.to, before) ? known.to : this.deltaCheck(doc, before, undefined, replaced);
    } catch (error) {
      this.changedPaths = undefined;
      this.rollback(doc, inverses);
      throw error;
    }
    return { inverses: inverses.reverse(), keys };
  }

  history(): HistoryItem[] {
    const docId = this.doc && typeof this.doc.id === 'string' ? this.doc.id : undefined;
    return this.entries.map((entry, index) => ({
      index,
      author: entry.author ?? 'user',
      label: entry.label,
      time: entry.t,
      entityIds: entityIdsOf(entry, docId),
      undone: index >= this.cursor,
    }));
  }

  issuedIdsOutsideHistory(): string[] {
    const ids = new Set(this.retiredIds);
    for (const entry of this.entries.slice(this.cursor)) collectAuthoredIds(entry.ops, ids);
    return [...ids];
  }

  nextAuthoredId(document: unknown, kind: string, extraIds: Iterable<string> = []): string {
    const known = this.boundAuthoredIds(document);
    if (known) return nextAmong(known, kind, extraIds);
    return nextAuthoredId(document ?? this.doc, kind, extraIds, this.readEntries());
  }

  /** For builders that issue several ids in one request. */
  idAllocator(document?: unknown): IdAllocator {
    const known = this.boundAuthoredIds(document);
    return known ? IdAllocator.over(known) : new IdAllocator(document ?? this.doc, this.readEntries());
  }

  /**
   * The authored ids of the bound document and the history, scanned once per state: the bound
   * document changes only through this log, so its revision and the history's size tell a state.
   * Other documents (a builder's working copy) are scanned on every call.
   */
  private boundAuthoredIds(document: unknown): ReadonlySet<string> | undefined {
    const doc = document === undefined || document === null ? this.doc : this.unwrap(document);
    if (doc === undefined || doc !== this.doc) return undefined;
    const scan = this.authoredScan;
    if (
      scan &&
      scan.doc === doc &&
      scan.revision === this.revision &&
      scan.entries === this.entries.length &&
      scan.cursor === this.cursor &&
      scan.retired === this.retiredIds.size
    )
      return scan.ids;
    // A state whose problems this log counted has had its data checked already.
    const cache = this.problemCache;
    if (!cache || cache.doc !== doc || cache.revision !== this.revision) checkBatchData(doc, this.unwrap);
    checkBatchData(this.readEntries());
    const ids = knownAuthoredIds(doc, this.entries);
    this.authoredScan = {
      doc,
      revision: this.revision,
      entries: this.entries.length,
      cursor: this.cursor,
      retired: this.retiredIds.size,
      ids,
    };
    return ids;
  }

  static nextAuthoredId(document: unknown, kind: string, extraIds: Iterable<string> = [], pending?: unknown): string {
    return nextAuthoredId(document, kind, extraIds, pending);
  }

  /**
   * A copy bound to another document, such as a preview's copy of the course: entries, cursor,
   * revision, retired ids and legacy marks, so the copy issues the ids and allows the undos the
   * log itself would.
   */
  fork(document: unknown): OperationLog {
    const copy = new OperationLog(document, {
      clock: this.clock,
      unwrap: this.unwrap,
      validator: this.validator,
      entries: this.entries,
      cursor: this.cursor,
    });
    copy.revision = this.revision;
    copy.cleanTailCursor = this.cleanTailCursor;
    for (const id of this.retiredIds) copy.retiredIds.add(id);
    this.entries.forEach((entry, i) => {
      if (this.marked(this.legacy, entry)) copy.legacy.add(copy.entries[i]!);
      if (this.marked(this.ambiguous, entry)) copy.ambiguous.add(copy.entries[i]!);
    });
    return copy;
  }

  /**
   * A dry run over the bound document: a copy that shares every part with it until an operation
   * changes that part (the containers along the changed path are copied first), and a log over the
   * copy with this log's history, ids and checked problems. Neither the document nor this log
   * changes; the shared parts of the copy must be treated as read-only. `checked: false` is for
   * scratch work whose operations are applied again, and checked, on the live log.
   */
  dryRun(options: { checked?: boolean } = {}): { doc: JsonObject; log: OperationLog } {
    const live = this.docOr();
    const doc: JsonObject = {};
    for (const key of Object.keys(live)) setKey(doc, key, live[key]);
    const copy = new OperationLog(doc, { clock: this.clock, unwrap: this.unwrap, validator: this.validator });
    copy.entries = [...this.entries];
    retiredIdsOfEntries.set(copy.entries, () => copy.retiredIds);
    copy.cursor = this.cursor;
    copy.revision = this.revision;
    copy.cleanTailCursor = this.cleanTailCursor;
    for (const id of this.retiredIds) copy.retiredIds.add(id);
    for (const entry of this.entries) {
      if (this.marked(this.legacy, entry)) copy.legacy.add(entry);
      if (this.marked(this.ambiguous, entry)) copy.ambiguous.add(entry);
      const side = this.sides.get(entry);
      if (side && side.doc === live) copy.sides.set(entry, { ...side, doc });
    }
    const cache = this.problemCache;
    if (cache && cache.doc === live && cache.revision === this.revision)
      copy.problemCache = { doc, revision: copy.revision, counts: cache.counts };
    copy.copyOnWrite = { owned: new WeakSet([doc]), sharedEntries: new Set(this.entries) };
    copy.unchecked = options.checked === false;
    return { doc, log: copy };
  }

  isLegacy(index: number): boolean {
    const entry = this.entries[index];
    return entry !== undefined && this.marked(this.legacy, entry);
  }

  toJSONL(options: { fromIndex?: number; includeRedo?: boolean } = {}): string {
    const from = options.fromIndex ?? 0;
    const to = options.includeRedo ? this.entries.length : this.cursor;
    const lines: string[] = [];
    for (let i = from; i < to; i++) {
      const entry = this.entries[i]!;
      lines.push(serializeEntry(entry, this.marked(this.legacy, entry)));
    }
    return lines.length === 0 ? '' : lines.join('\n') + '\n';
  }

  static fromJSONL(text: string, optionsOrDoc: FromJsonlOptions | JsonObject = {}): OperationLog {
    return readJsonl(text, optionsOrDoc);
  }

  /**
   * Whether an entry carries one of the reader's marks. An entry of a history read as written gets
   * its marks when its line is parsed, on the first read of one of its fields: that read comes first.
   */
  private marked(marks: Set<OperationLogEntry>, entry: OperationLogEntry): boolean {
    return marks.has(readEntry(entry));
  }

  /** The entries with every line parsed, for walks that take them as plain data. */
  private readEntries(): OperationLogEntry[] {
    for (const entry of this.entries) readEntry(entry);
    return this.entries;
  }

  /** Used by the reader: marks entries that came from lines without inverse metadata. */
  markLegacy(entry: OperationLogEntry, ambiguous: boolean): void {
    this.legacy.add(entry);
    if (ambiguous) this.ambiguous.add(entry);
  }

  /** Used by the reader in replay mode. */
  recordReplayed(doc: JsonObject, line: ParsedLine): OperationLogEntry {
    return this.recordChecked(doc, line.label, line.author, line.ops, line.t);
  }
}

/**
 * The recorded operation takes the value it replaced or removed from its inverse. Both hold the
 * same detached value: an entry's operations and inverses are never changed in place, and every
 * application copies the values it puts into a document.
 */
function completeFromInverse(op: DocumentOperation, inverse: DocumentOperation): DocumentOperation {
  if (op.kind === 'set' && op.before === undefined && inverse.kind === 'set' && inverse.after !== undefined) {
    op.before = inverse.after;
  } else if (op.kind === 'remove' && op.value === undefined && inverse.kind === 'insert') {
    op.value = inverse.value;
  }
  return op;
}

export function asBatchRejection(error: unknown): BatchRejectedError {
  if (error instanceof BatchRejectedError) return error;
  if (error instanceof OrphanedOmissionError) {
    return new BatchRejectedError([
      { path: `/omissions/${error.omissionIndex}/path`, message: error.message, hint: ORPHAN_HINT },
    ]);
  }
  const message = error instanceof Error && error.message ? error.message : 'Invalid batch';
  return new BatchRejectedError([{ path: '', message, hint: hintFor(message) }]);
}

/** The ids a batch touches: the course id for document-level targets, else the target id, plus ids inside the values. */
export function changedIds(document: unknown, ops: readonly DocumentOperation[]): string[] {
  const docId = isObject(document) && typeof document.id === 'string' ? document.id : undefined;
  return entityIdsOf({ ops } as OperationLogEntry, docId);
}

function entityIdsOf(entry: Pick<OperationLogEntry, 'ops'>, docId: string | undefined): string[] {
  const ids = new Set<string>();
  const collect = (value: unknown) => {
    const stack = [value];
    while (stack.length > 0) {
      const v = stack.pop();
      if (!isContainer(v)) continue;
      if (Array.isArray(v)) stack.push(...v);
      else {
        if (typeof v.id === 'string') ids.add(v.id);
        for (const key of Object.keys(v)) if (isContainer(v[key])) stack.push(v[key]);
      }
    }
  };
  for (const op of entry.ops) {
    const target = op.target;
    if (target?.type === 'document') {
      if (docId !== undefined) ids.add(docId);
    } else if (typeof target?.id === 'string') ids.add(target.id);
    if (op.kind === 'insert' || op.kind === 'remove') collect(op.value);
    if (op.kind === 'set') {
      collect(op.before);
      collect(op.after);
    }
  }
  return [...ids];
}

export function inverseMetadataOf(inverses: readonly DocumentOperation[]): InverseMetadata | undefined {
  const meta: InverseMetadata = inverses.map((inv) => {
    if (inv.kind === 'set' && inv.keyOrder) return { keyOrder: [...inv.keyOrder] };
    if (inv.kind === 'insert' && inv.unshiftedOmissionIndices)
      return { unshiftedOmissionIndices: [...inv.unshiftedOmissionIndices] };
    return null;
  });
  return meta.some((m) => m !== null) ? meta : undefined;
}

function serializeOp(op: DocumentOperation): Record<string, unknown> {
  switch (op.kind) {
    case 'set': {
      const out: Record<string, unknown> = { kind: op.kind, target: op.target, prop: op.prop };
      if (op.before !== undefined) out.before = op.before;
      if (op.after !== undefined) out.after = op.after;
      return out;
    }
    case 'insert':
      return { kind: op.kind, target: op.target, prop: op.prop, index: op.index, value: op.value };
    case 'remove':
      return { kind: op.kind, target: op.target, prop: op.prop, index: op.index, value: op.value };
    case 'move':
      return { kind: op.kind, target: op.target, prop: op.prop, fromIndex: op.fromIndex, toIndex: op.toIndex };
  }
}

function serializeEntry(entry: OperationLogEntry, legacy: boolean): string {
  const line: Record<string, unknown> = { t: entry.t, label: entry.label, ops: entry.ops.map(serializeOp) };
  if (entry.author !== undefined) line.author = entry.author;
  const meta = legacy ? undefined : inverseMetadataOf(entry.inverses);
  if (meta) line.inverseMetadata = meta;
  return JSON.stringify(line);
}

export interface FromJsonlOptions {
  replayOn?: JsonObject;
  currentDoc?: JsonObject;
  /**
   * With `currentDoc`: the text is a history this program wrote, as the save receipt's hash of it
   * shows, so each line is parsed when its entry is first read instead of all of them now.
   */
  written?: boolean;
  clock?: () => string;
  unwrap?: Unwrap;
  validator?: DocumentValidator;
}

interface ParsedLine {
  t: string;
  label: string;
  author?: string;
  ops: DocumentOperation[];
  meta?: InverseMetadata;
}

function isCourseDocument(value: object): boolean {
  return hasOwn(value, 'schemaVersion') || hasOwn(value, 'slides');
}

const isDistinct = (list: unknown[]) => new Set(list).size === list.length;

function parseMetadata(raw: unknown, ops: DocumentOperation[], n: number): InverseMetadata {
  const malformed = () => new InvalidOperationError(`Malformed inverse metadata on JSONL line ${n}`);
  if (!Array.isArray(raw) || raw.length !== ops.length || !raw.some((m) => m !== null)) throw malformed();
  return raw.map((element, r) => {
    if (element === null) return null;
    if (!isObject(element)) throw malformed();
    const keys = Object.keys(element);
    if (keys.length !== 1) throw malformed();
    const op = ops[ops.length - 1 - r]!;
    if (keys[0] === 'keyOrder') {
      const list = element.keyOrder;
      const ok =
        op.kind === 'set' &&
        op.after === undefined &&
        Array.isArray(list) &&
        list.length > 0 &&
        list.every((k) => typeof k === 'string') &&
        isDistinct(list);
      if (!ok) throw malformed();
      return { keyOrder: list as string[] };
    }
    if (keys[0] === 'unshiftedOmissionIndices') {
      const list = element.unshiftedOmissionIndices;
      const ok =
        op.kind === 'remove' &&
        Array.isArray(list) &&
        list.length > 0 &&
        list.every((i) => typeof i === 'number' && Number.isSafeInteger(i) && i >= 0) &&
        isDistinct(list);
      if (!ok) throw malformed();
      return { unshiftedOmissionIndices: list as number[] };
    }
    throw malformed();
  });
}

function parseLine(text: string, n: number, unwrap: Unwrap): ParsedLine {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new InvalidOperationError(
      `Invalid JSON on JSONL line ${n}: ${error instanceof Error ? error.message : String(error)}`,
    );
  }
  if (
    !isObject(value) ||
    typeof value.t !== 'string' ||
    typeof value.label !== 'string' ||
    !Array.isArray(value.ops) ||
    (hasOwn(value, 'author') && typeof value.author !== 'string')
  ) {
    throw new InvalidOperationError(`Malformed log entry on JSONL line ${n}`);
  }
  const rawOps = value.ops;
  let ops: DocumentOperation[];
  try {
    // The line was just parsed: its values are fresh plain data, taken without copies.
    ops = unwrap === identity ? normalizeParsedOperations(rawOps) : normalizeOperations(rawOps, unwrap);
  } catch (error) {
    throw unreadableOperations(error, rawOps, n);
  }
  ops.forEach((op, i) => {
    const raw = rawOps[i] as JsonObject;
    if (op.kind === 'set' && raw.before !== undefined) op.before = raw.before;
    if (op.kind === 'remove' && raw.value !== undefined) op.value = raw.value;
  });
  const line: ParsedLine = { t: value.t, label: value.label, ops };
  if (hasOwn(value, 'inverseMetadata')) line.meta = parseMetadata(value.inverseMetadata, ops, n);
  if (typeof value.author === 'string') {
    const author = clipText(value.author, AUTHOR_LIMIT);
    if (author.trim() === '') throw new InvalidOperationError(`Empty author on JSONL line ${n}`);
    line.author = author;
    line.label = clipText(value.label, LABEL_LIMIT);
  }
  return line;
}

const OPERATION_KINDS = ['set', 'insert', 'remove', 'move'];

/** A history line whose operations cannot be taken, named by its line and the operation at fault. */
function unreadableOperations(error: unknown, rawOps: unknown[], n: number): InvalidOperationError {
  const at = rawOps.findIndex(
    (op) => !isObject(op) || typeof op.kind !== 'string' || !OPERATION_KINDS.includes(op.kind),
  );
  if (at >= 0) {
    const op = rawOps[at];
    const kind = isObject(op) && op.kind !== undefined ? JSON.stringify(op.kind) : 'none';
    return new InvalidOperationError(
      `Unknown operation kind ${kind} in operation ${at + 1} on JSONL line ${n}. Try: restore the history file from a copy this program wrote.`,
    );
  }
  const detail =
    error instanceof BatchRejectedError
      ? error.problems.map((p) => p.message).join('; ')
      : error instanceof Error
        ? error.message
        : String(error);
  return new InvalidOperationError(`Unreadable operations on JSONL line ${n}: ${detail}`);
}

/** A replayed line that cannot be applied keeps its kind of refusal and gains its line and operation kinds. */
function replayFailure(error: unknown, line: ParsedLine, n: number): unknown {
  const where = `JSONL line ${n} (${[...new Set(line.ops.map((op) => op.kind))].join(', ') || 'no operations'})`;
  if (error instanceof BatchRejectedError)
    return new BatchRejectedError(error.problems.map((p) => ({ ...p, message: `${p.message} (${where})` })));
  const message = error instanceof Error ? error.message : String(error);
  return new InvalidOperationError(`Cannot replay ${where}: ${message}`);
}

/**
 * The inverse of a line's operation. It shares the operation's values: both come from the line's own
 * parse, and the log never changes an entry's operations in place (they are copied where applied).
 */
function derivedInverse(op: DocumentOperation): DocumentOperation {
  switch (op.kind) {
    case 'set': {
      const inv: SetOperation = { kind: 'set', target: op.target, prop: op.prop };
      if (op.after !== undefined) inv.before = op.after;
      if (op.before !== undefined) inv.after = op.before;
      return inv;
    }
    case 'insert':
      return { kind: 'remove', target: op.target, prop: op.prop, index: op.index, value: op.value };
    case 'remove': {
      const inv: InsertOperation = {
        kind: 'insert',
        target: op.target,
        prop: op.prop,
        index: op.index,
        value: op.value ?? null,
      };
      return inv;
    }
    case 'move':
      return { kind: 'move', target: op.target, prop: op.prop, fromIndex: op.toIndex, toIndex: op.fromIndex };
  }
}

const aimsAtOmissions = (op: DocumentOperation) => op.target?.type === 'document' && op.prop?.[0] === 'omissions';

function isAmbiguousLegacy(ops: DocumentOperation[]): boolean {
  const firstRemove = ops.findIndex((op) => op.kind === 'remove' && !aimsAtOmissions(op));
  if (firstRemove < 0) return false;
  return ops.slice(firstRemove + 1).some(aimsAtOmissions);
}

function entryOfLine(line: ParsedLine): OperationLogEntry {
  const inverses = line.ops.map(derivedInverse).reverse();
  line.meta?.forEach((m, r) => {
    const inv = inverses[r]!;
    if (m && 'keyOrder' in m && inv.kind === 'set') inv.keyOrder = [...m.keyOrder];
    if (m && 'unshiftedOmissionIndices' in m && inv.kind === 'insert')
      inv.unshiftedOmissionIndices = [...m.unshiftedOmissionIndices];
  });
  const entry: OperationLogEntry = { t: line.t, label: line.label, ops: line.ops, inverses };
  if (line.author !== undefined) entry.author = line.author;
  return entry;
}

const UNREAD = Symbol('unread history line');

interface Unread {
  text: string;
  n: number;
  unwrap: Unwrap;
  log: OperationLog;
}

/**
 * An entry of a history read as written, until one of its fields is first read or written: then its
 * line is parsed and it becomes the plain entry `entryOfLine` makes (same keys, same order), given
 * the reader's marks in the log that read it. Its line waits under a symbol, which copies, walks
 * and JSON leave out.
 */
class UnreadEntry {
  declare [UNREAD]: Unread;
  get t(): string {
    return readLine(this).t;
  }
  set t(value: string) {
    readLine(this).t = value;
  }
  get label(): string {
    return readLine(this).label;
  }
  set label(value: string) {
    readLine(this).label = value;
  }
  get author(): string | undefined {
    return readLine(this).author;
  }
  set author(value: string | undefined) {
    readLine(this).author = value;
  }
  get ops(): DocumentOperation[] {
    return readLine(this).ops;
  }
  set ops(value: DocumentOperation[]) {
    readLine(this).ops = value;
  }
  get inverses(): DocumentOperation[] {
    return readLine(this).inverses;
  }
  set inverses(value: DocumentOperation[]) {
    readLine(this).inverses = value;
  }
}

function unreadEntry(text: string, n: number, unwrap: Unwrap, log: OperationLog): OperationLogEntry {
  const entry = new UnreadEntry();
  entry[UNREAD] = { text, n, unwrap, log };
  return entry as OperationLogEntry;
}

function readLine(entry: object): OperationLogEntry {
  const unread = (entry as { [UNREAD]?: Unread })[UNREAD];
  if (unread === undefined) return entry as OperationLogEntry;
  const line = parseLine(unread.text, unread.n, unread.unwrap);
  delete (entry as { [UNREAD]?: Unread })[UNREAD];
  Object.setPrototypeOf(entry, Object.prototype);
  const read = Object.assign(entry, entryOfLine(line));
  if (!line.meta) unread.log.markLegacy(read, isAmbiguousLegacy(line.ops));
  return read;
}

/** The entry itself, its line parsed first when it is one of a history read as written. */
export function readEntry(entry: OperationLogEntry): OperationLogEntry {
  return entry instanceof UnreadEntry ? readLine(entry) : entry;
}

function readJsonl(text: string, optionsOrDoc: FromJsonlOptions | JsonObject): OperationLog {
  const options: FromJsonlOptions =
    isObject(optionsOrDoc) && isCourseDocument(optionsOrDoc)
      ? { replayOn: optionsOrDoc as JsonObject }
      : (optionsOrDoc as FromJsonlOptions);
  const unwrap = options.unwrap ?? identity;
  if (options.written && !options.replayOn) return readWritten(text, options, unwrap);
  // One pass over the lines; trimming also takes the carriage return before a line feed.
  const parsed: ParsedLine[] = [];
  for (const raw of String(text).split('\n')) {
    const line = raw.trim();
    if (line !== '') parsed.push(parseLine(line, parsed.length + 1, unwrap));
  }
  const logOptions: OperationLogOptions = { unwrap };
  if (options.clock) logOptions.clock = options.clock;
  if (options.validator) logOptions.validator = options.validator;

  if (options.replayOn) {
    const target = options.replayOn;
    const copy = deepCopy(target, unwrap);
    const log = new OperationLog(copy, logOptions);
    parsed.forEach((line, i) => {
      let entry: OperationLogEntry;
      try {
        entry = log.recordReplayed(copy, line);
      } catch (error) {
        throw replayFailure(error, line, i + 1);
      }
      if (!line.meta) {
        log.markLegacy(entry, false);
        return;
      }
      const computed = inverseMetadataOf(entry.inverses);
      if (JSON.stringify(computed ?? null) !== JSON.stringify(line.meta))
        throw new InvalidOperationError(TAMPERED_METADATA);
    });
    for (const key of Object.keys(target)) delete target[key];
    for (const key of Object.keys(copy)) setKey(target, key, copy[key]);
    log.bindDocument(target);
    return log;
  }

  const entries: OperationLogEntry[] = parsed.map(entryOfLine);
  const log = new OperationLog(options.currentDoc, logOptions);
  entries.forEach((entry, i) => {
    log.entries.push(entry);
    const line = parsed[i]!;
    if (!line.meta) log.markLegacy(entry, isAmbiguousLegacy(line.ops));
  });
  log.cursor = log.entries.length;
  log.cleanTailCursor = log.cursor;
  return log;
}

/** `readJsonl` of a history this program wrote: the entries are there, each line parsed when first read. */
function readWritten(text: string, options: FromJsonlOptions, unwrap: Unwrap): OperationLog {
  const logOptions: OperationLogOptions = { unwrap };
  if (options.clock) logOptions.clock = options.clock;
  if (options.validator) logOptions.validator = options.validator;
  const log = new OperationLog(options.currentDoc, logOptions);
  for (const raw of String(text).split('\n')) {
    const line = raw.trim();
    if (line === '') continue;
    log.entries.push(unreadEntry(line, log.entries.length + 1, unwrap, log));
  }
  log.cursor = log.entries.length;
  log.cleanTailCursor = log.cursor;
  return log;
}

/** The changed paths when every operation is a `set` that put a value in place of another. */
function replacedPaths(
  ops: readonly DocumentOperation[],
  inverses: readonly DocumentOperation[],
  paths: (string | number)[][] | undefined,
): (string | number)[][] | undefined {
  if (!paths || paths.length !== ops.length || ops.length !== inverses.length) return undefined;
  const replacing = (op: DocumentOperation) => op.kind === 'set' && op.after !== undefined;
  return ops.every(replacing) && inverses.every(replacing) ? paths : undefined;
}

/** Whether `after` holds a problem key more often than `before`. */
function addsKeys(after: ReadonlyMap<string, number>, before: ReadonlyMap<string, number>): boolean {
  for (const [key, n] of after) if (n > (before.get(key) ?? 0)) return true;
  return false;
}

/**
 * Makes every container an operation changes the dry run's own: each container from the root to
 * the changed one is copied once and put in place of the shared one, and the omission records
 * when a list change may renumber them.
 */
function ownPathOf(doc: JsonObject, op: DocumentOperation, owned: WeakSet<object>): void {
  const own = (parent: JsonObject | unknown[], key: string | number): unknown => {
    const child = (parent as Record<string | number, unknown>)[key];
    if (!isContainer(child) || owned.has(child)) return child;
    let copy: JsonObject | unknown[];
    if (Array.isArray(child)) copy = child.slice();
    else {
      copy = {};
      for (const k of Object.keys(child)) setKey(copy, k, child[k]);
    }
    owned.add(copy);
    if (Array.isArray(parent)) parent[key as number] = copy;
    else setKey(parent, String(key), copy);
    return copy;
  };
  if (!isObject(op)) return;
  if (op.kind !== 'set' && Array.isArray(doc.omissions) && doc.omissions.length > 0) {
    const list = own(doc, 'omissions') as unknown[];
    for (let i = 0; i < list.length; i++) own(list, i);
  }
  let path: (string | number)[];
  try {
    path = resolveTarget(doc, op.target).path;
  } catch {
    return; // the operation itself refuses an unknown target
  }
  const prop = Array.isArray(op.prop) ? op.prop : [];
  const steps = [...path, ...(op.kind === 'set' ? prop.slice(0, -1) : prop)];
  let current: unknown = doc;
  for (const step of steps) {
    if (!isContainer(current)) return;
    if (Array.isArray(current)) {
      const index = typeof step === 'number' ? step : /^(0|[1-9][0-9]*)$/.test(String(step)) ? Number(step) : -1;
      if (index < 0 || index >= current.length) return;
      current = own(current, index);
    } else {
      if (typeof step !== 'string' && typeof step !== 'number') return;
      if (!hasOwn(current, String(step))) return;
      current = own(current, String(step));
    }
  }
}
