// Loading and saving a project folder with its crash-safe save receipt.
import { checkNestingDepth, loadSchemaValidators } from '@dunmarrow/zoz';
import { AUTHORED_ID, collectAuthoredIds, reduceAuthoredIds } from '../authored-ids';
import type { JsonObject } from '../json';
import { OperationLog, type FromJsonlOptions, type OperationLogOptions } from '../log';
import type { DocumentValidator } from '../problems';
import { validateWith, type ValidationSummary } from './validation';
import {
  errorMessage,
  InterruptedProjectSaveError,
  InvalidProjectPreviewError,
  ProjectFileNotFoundError,
} from './errors';
import { courseFileBytes, courseText } from './course-file';
import { decodeUtf8, isSha256Hex, sha256Hex, utf8 } from './hash';
import { COURSE_FILE, normalizeProjectPath } from './paths';
import { sharedEnds } from './shared-ends';
import type { HostFile, ProjectStore, StagedWrite } from './store';

export const HISTORY_FILE = 'history/log.jsonl';
export const RECEIPT_FILE = 'history/save-state.json';
export const RETIRED_IDS_FILE = 'history/retired-ids.json';
export const METADATA_FILE = 'project.json';
export const PREVIEW_FILE = 'preview.png';
export const REPORT_JSON_FILE = 'fidelity-report.json';
export const REPORT_MD_FILE = 'fidelity-report.md';
/** A rewritten history waits here (hidden like every temporary file) until the course is in place. */
export const STAGED_HISTORY_FILE = 'history/log.jsonl.tmp-0';
const RECEIPT_LIMIT = 65_536;
const PREVIEW_LIMIT = 16_777_216;
const DEFAULT_APP_VERSION = '0.1.0';
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

export interface SaveReceipt {
  version: 1;
  state: 'pending' | 'committed';
  courseSha256: string;
  historySha256: string;
  logSha256: string;
  /** Pending only: the saved state a crash goes back to while the old course is still in place. */
  rollback?: SaveRollback;
  /** Pending only: the new history waits in the staged file until the course is in place. */
  historyStaged?: true;
}

/** The last saved course and the history it goes with: the first `historyBytes` bytes on disk. */
export interface SaveRollback {
  courseSha256: string;
  historySha256: string;
  historyBytes: number;
}

export interface ProjectMetadata {
  formatVersion: 1;
  appVersion: string;
  createdAt: string;
}

export interface LoadResult {
  doc: JsonObject;
  log: OperationLog;
  validation: ValidationSummary;
  metadata?: unknown;
  report?: { json?: unknown; markdown?: string };
  /** The saved texts the course and its history were read from (a missing file is the empty text). */
  texts?: { course: string; history: string; receipt: string };
  /** The SHA-256 of `texts.course` written as UTF-8, when the file's bytes are exactly that. */
  courseSha256?: string;
  /** The SHA-256 the store gave for the course file under the lease, when it was asked: the bytes read. */
  diskCourseSha256?: string;
}

/**
 * A project read for a caller that checks the course itself, once it is shown: `courseBytes` are
 * the bytes the course was parsed from, for a check made elsewhere (they are not used again here).
 */
export type ReadProject = Omit<LoadResult, 'validation'> & { validation?: ValidationSummary; courseBytes?: Uint8Array };

/**
 * The whole-course check of course bytes a reader already parsed without fault, made away from it.
 * `alsoRead` reads the same parsed course once checked, so a caller away from the page parses it once.
 */
export function checkCourseBytes(
  bytes: Uint8Array,
  validator?: DocumentValidator,
  alsoRead?: (doc: JsonObject) => void,
): ValidationSummary {
  const doc = parseJsonFile(decodeUtf8(bytes), COURSE_FILE) as JsonObject;
  const summary = validateWith(validator, doc);
  alsoRead?.(doc);
  return summary;
}

const UTF8_BOM = [0xef, 0xbb, 0xbf];

export interface SaveResult {
  savedCursor: number;
  savedRevision: number;
  wroteCourseFile: boolean;
  appendedLogEntries: number;
  validation: ValidationSummary;
}

export interface ProjectOptions {
  clock?: () => string;
  /** The course validation; the log's configured default when absent. */
  validator?: DocumentValidator;
  appVersion?: string;
}

const savedRevisions = new WeakMap<OperationLog, number>();

export function rememberedSavedRevision(log: OperationLog): number | undefined {
  return savedRevisions.get(log);
}

export function rememberSavedRevision(log: OperationLog, revision: number): void {
  savedRevisions.set(log, revision);
}

export { courseFileBytes, courseText, prepareCourseFileParts } from './course-file';
export { validateWith, type ValidationSummary } from './validation';

export function parseJsonFile(text: string, file: string): unknown {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error(`Failed to parse ${file}: ${errorMessage(error)}`, { cause: error });
  }
}

/** A read started before it is needed: its failure is reported where it is awaited. */
function readAhead(store: ProjectStore, path: string): Promise<string | undefined> {
  const read = readTextIfPresent(store, path);
  read.catch(() => undefined);
  return read;
}

function readBytesAhead(store: ProjectStore, path: string): Promise<Uint8Array | undefined> {
  const read = readBytesIfPresent(store, path);
  read.catch(() => undefined);
  return read;
}

async function readTextIfPresent(store: ProjectStore, path: string): Promise<string | undefined> {
  try {
    return decodeUtf8(await store.readFile(path));
  } catch (error) {
    if (error instanceof ProjectFileNotFoundError) return undefined;
    throw error;
  }
}

async function readBytesIfPresent(store: ProjectStore, path: string): Promise<Uint8Array | undefined> {
  try {
    return await store.readFile(path);
  } catch (error) {
    if (error instanceof ProjectFileNotFoundError) return undefined;
    throw error;
  }
}

const RECEIPT_KEYS = ['version', 'state', 'courseSha256', 'historySha256', 'logSha256'];
const PENDING_KEYS = [...RECEIPT_KEYS, 'rollback', 'historyStaged'];
const ROLLBACK_KEYS = ['courseSha256', 'historySha256', 'historyBytes'];

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

function validRollback(v: unknown): v is SaveRollback {
  return (
    isRecord(v) &&
    Object.keys(v).length === ROLLBACK_KEYS.length &&
    ROLLBACK_KEYS.every((k) => has(v, k)) &&
    isSha256Hex(v.courseSha256) &&
    isSha256Hex(v.historySha256) &&
    Number.isSafeInteger(v.historyBytes) &&
    (v.historyBytes as number) >= 0
  );
}

export function parseReceipt(bytes: Uint8Array): SaveReceipt {
  if (bytes.length > RECEIPT_LIMIT) throw new InterruptedProjectSaveError('Project save state is too large');
  let value: unknown;
  try {
    value = JSON.parse(decodeUtf8(bytes));
  } catch {
    throw new InterruptedProjectSaveError('Project save state is invalid');
  }
  const r = isRecord(value) ? value : {};
  // A committed receipt has exactly the five keys; a pending one may also say how to go back.
  const allowed = r.state === 'pending' ? PENDING_KEYS : RECEIPT_KEYS;
  const ok =
    isRecord(value) &&
    RECEIPT_KEYS.every((k) => has(r, k)) &&
    Object.keys(r).every((k) => allowed.includes(k)) &&
    (!has(r, 'rollback') || validRollback(r.rollback)) &&
    (!has(r, 'historyStaged') || r.historyStaged === true);
  if (
    !ok ||
    r.version !== 1 ||
    (r.state !== 'pending' && r.state !== 'committed') ||
    !isSha256Hex(r.courseSha256) ||
    !isSha256Hex(r.historySha256) ||
    !isSha256Hex(r.logSha256)
  ) {
    throw new InterruptedProjectSaveError('Project save state is invalid');
  }
  return r as unknown as SaveReceipt;
}

export async function readReceipt(store: ProjectStore): Promise<{ receipt?: SaveReceipt; text: string }> {
  const bytes = await readBytesIfPresent(store, RECEIPT_FILE);
  if (!bytes) return { text: '' };
  const receipt = parseReceipt(bytes);
  return { receipt, text: new TextDecoder().decode(bytes) };
}

export function receiptText(receipt: SaveReceipt): string {
  const ordered: Record<string, unknown> = {
    version: receipt.version,
    state: receipt.state,
    courseSha256: receipt.courseSha256,
    historySha256: receipt.historySha256,
    logSha256: receipt.logSha256,
  };
  if (receipt.state === 'pending' && receipt.rollback) {
    const { courseSha256, historySha256, historyBytes } = receipt.rollback;
    ordered.rollback = { courseSha256, historySha256, historyBytes };
  }
  if (receipt.state === 'pending' && receipt.historyStaged) ordered.historyStaged = true;
  return JSON.stringify(ordered) + '\n';
}

function addRetiredIds(log: OperationLog, text: string): void {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return;
  }
  const ids = (value as { ids?: unknown } | null)?.ids;
  if (!Array.isArray(ids)) return;
  for (const id of ids) if (typeof id === 'string' && AUTHORED_ID.test(id)) log.retiredIds.add(id);
}

function startsWith(bytes: Uint8Array, prefix: Uint8Array): boolean {
  if (prefix.length > bytes.length) return false;
  for (let i = 0; i < prefix.length; i++) if (bytes[i] !== prefix[i]) return false;
  return true;
}

/**
 * Finishes or undoes a save that stopped between its receipts. The pending receipt names both
 * ends: the new course and history, and the saved state the old course belongs to. Files are
 * synced in the save's order, so the course is new only when its history is on disk too.
 * Anything that matches neither end is left alone and refused as before.
 */
async function settleInterruptedSave(
  store: ProjectStore,
  receipt: SaveReceipt,
  options: ProjectOptions,
): Promise<Uint8Array> {
  const course = await readBytesIfPresent(store, COURSE_FILE);
  if (!course) throw new InterruptedProjectSaveError();
  const courseSha256 = await sha256Hex(course);
  const history = (await readBytesIfPresent(store, HISTORY_FILE)) ?? new Uint8Array();
  let settled: SaveReceipt;
  try {
    if (courseSha256 === receipt.courseSha256) {
      if ((await sha256Hex(history)) !== receipt.historySha256) {
        const staged = receipt.historyStaged ? await readBytesIfPresent(store, STAGED_HISTORY_FILE) : undefined;
        if (!staged || !store.renameFile || (await sha256Hex(staged)) !== receipt.historySha256) {
          throw new InterruptedProjectSaveError();
        }
        await store.renameFile(STAGED_HISTORY_FILE, HISTORY_FILE);
      }
      if (!(await store.exists(METADATA_FILE))) {
        await store.writeFile(METADATA_FILE, utf8(metadataText(options.appVersion, nowIso(options.clock))));
      }
      settled = {
        version: 1,
        state: 'committed',
        courseSha256,
        historySha256: receipt.historySha256,
        logSha256: receipt.logSha256,
      };
    } else {
      const back = receipt.rollback;
      if (!back || back.courseSha256 !== courseSha256 || history.length < back.historyBytes) {
        throw new InterruptedProjectSaveError();
      }
      const kept = history.subarray(0, back.historyBytes);
      if ((await sha256Hex(kept)) !== back.historySha256) throw new InterruptedProjectSaveError();
      // Lines the save had begun to append belong to a course that never reached the disk.
      if (kept.length !== history.length) await store.writeFile(HISTORY_FILE, kept.slice());
      const doc = parseJsonFile(decodeUtf8(course), COURSE_FILE) as JsonObject;
      const text = decodeUtf8(kept);
      const log =
        text.trim() === '' ? newLog(doc, options) : OperationLog.fromJSONL(text, loadModeOptions(doc, options));
      settled = {
        version: 1,
        state: 'committed',
        courseSha256,
        historySha256: back.historySha256,
        logSha256: await sha256Hex(log.toJSONL()),
      };
    }
    await store.writeFile(RECEIPT_FILE, utf8(receiptText(settled)));
  } catch (error) {
    // A store that may not write (read-only, lease lost) cannot settle it: the folder stays as it is.
    if (error instanceof InterruptedProjectSaveError) throw error;
    throw new InterruptedProjectSaveError();
  }
  if (receipt.historyStaged && store.removeFile) await store.removeFile(STAGED_HISTORY_FILE).catch(() => undefined);
  // Settling never changes the course file: the opening goes on with the bytes read here.
  return course;
}

export interface LoadOptions extends ProjectOptions {
  /** Told the bytes "course.zoz.json" was read from, once the opening succeeded. */
  onCourseBytes?: (bytes: Uint8Array) => void;
  /**
   * Settles once the folder's lease is held (rejects when it is not taken). Nothing is written
   * and nothing read is used before then; the course and its history may be read beside it.
   */
  held?: Promise<unknown>;
}

export async function loadProject(store: ProjectStore, options: LoadOptions = {}): Promise<LoadResult> {
  return (await readProjectFiles(store, options, true)) as LoadResult;
}

/**
 * Reads a project as `loadProject` does, without the whole-course check: for the editor, which
 * checks the course once its first frame is on screen. The nesting depth is still checked here.
 */
export async function readProject(store: ProjectStore, options: LoadOptions = {}): Promise<ReadProject> {
  return readProjectFiles(store, options, false);
}

/** The course and its history, read side by side; a failure to read one is reported where it is awaited. */
interface ProjectFileReads {
  course: Promise<Uint8Array>;
  history: Promise<Uint8Array | undefined>;
  /** Their SHA-256, taken as they arrive. */
  courseSha256: Promise<string>;
  historySha256: Promise<string | undefined>;
}

/** The small files beside them, read the same way. */
interface SmallFileReads {
  retired: Promise<string | undefined>;
  metadata: Promise<string | undefined>;
  reportJson: Promise<string | undefined>;
  reportMd: Promise<string | undefined>;
}

function readProjectFilesAhead(store: ProjectStore, course?: Uint8Array): ProjectFileReads {
  const courseRead = course ? Promise.resolve(course) : store.readFile(COURSE_FILE);
  courseRead.catch(() => undefined);
  const history = readBytesAhead(store, HISTORY_FILE);
  const courseSha256 = courseRead.then(sha256Hex);
  courseSha256.catch(() => undefined);
  const historySha256 = history.then((bytes) => (bytes === undefined ? undefined : sha256Hex(bytes)));
  historySha256.catch(() => undefined);
  return { course: courseRead, history, courseSha256, historySha256 };
}

function readSmallFilesAhead(store: ProjectStore): SmallFileReads {
  return {
    retired: readAhead(store, RETIRED_IDS_FILE),
    metadata: readAhead(store, METADATA_FILE),
    reportJson: readAhead(store, REPORT_JSON_FILE),
    reportMd: readAhead(store, REPORT_MD_FILE),
  };
}

type ReceiptRead = { receipt?: SaveReceipt; text: string };

/** Reads made before the lease no longer match the folder under it. */
class ReadBeforeLease extends Error {}

/**
 * Whether what was read before the lease was held is what the folder holds now that it is: the
 * receipt read again, the course and its history hashed where they are. Answers that receipt and
 * the course's hash on disk, or undefined on any difference or failure.
 */
async function confirmReads(
  store: ProjectStore,
  hash: (path: string) => Promise<string | undefined>,
  first: ReceiptRead,
  reads: ProjectFileReads,
): Promise<{ receipt: ReceiptRead; courseSha256: string } | undefined> {
  try {
    const [now, courseOnDisk, historyOnDisk, courseRead, historyRead] = await Promise.all([
      readReceipt(store),
      hash(COURSE_FILE),
      hash(HISTORY_FILE),
      reads.courseSha256,
      reads.historySha256,
    ]);
    if (now.receipt?.state === 'pending' || now.text !== first.text) return undefined;
    if (courseOnDisk === undefined || courseOnDisk !== courseRead || historyOnDisk !== historyRead) return undefined;
    return { receipt: now, courseSha256: courseOnDisk };
  } catch {
    // A read that failed before the lease, or a receipt that no longer parses, is made again under it.
    return undefined;
  }
}

async function readProjectFiles(store: ProjectStore, options: LoadOptions, check: boolean): Promise<ReadProject> {
  // The host reads the files while the schema loads (on first use, seconds for a large course
  // otherwise spent waiting); nothing read is looked at before the schema is there. A pending
  // receipt leaves the reads to the settled save, which rewrites the files.
  const schema = loadSchemaValidators();
  schema.catch(() => undefined);
  const { held } = options;
  // The course and its history are read beside the lease only where the store can hash a file
  // where it is, to confirm them once the lease is held; any other store waits for the lease.
  const hash = store.fileSha256?.bind(store);
  const early = held !== undefined && hash !== undefined;
  if (held && !early) await held;
  const firstRead = readReceipt(store);
  // Beside the lease, the course and its history are read with the receipt, not after it: each
  // reply waits for a turn of the page's thread. A pending receipt drops them unused.
  const beside = early ? readProjectFilesAhead(store) : undefined;
  const ahead = firstRead.then((read) =>
    read.receipt?.state === 'pending' ? undefined : (beside ?? readProjectFilesAhead(store)),
  );
  ahead.catch(() => undefined);
  await schema;
  // Nothing is written, and nothing else read, before the lease is held.
  if (early) await held;
  let first: ReceiptRead;
  let made: ProjectFileReads | undefined;
  if (early) {
    // A receipt read before the lease decides nothing: a pending or unreadable one is read again.
    first = await firstRead.then(
      (read) => (read.receipt?.state === 'pending' ? readReceipt(store) : read),
      () => readReceipt(store),
    );
    made = await ahead.catch(() => undefined);
  } else {
    first = await firstRead;
    made = await ahead;
  }
  let reads: ProjectFileReads;
  if (first.receipt?.state === 'pending') {
    const settledCourse = await settleInterruptedSave(store, first.receipt, options);
    first = await readReceipt(store);
    if (first.receipt?.state === 'pending') throw new InterruptedProjectSaveError();
    reads = readProjectFilesAhead(store, settledCourse);
    made = undefined;
  } else reads = made ?? readProjectFilesAhead(store);
  const confirmed = early && made ? confirmReads(store, hash!, first, made) : undefined;
  const small = readSmallFilesAhead(store);
  if (!confirmed) return projectFromReads(reads, small, first, options, check, () => readReceipt(store));
  // The course is parsed while the confirmation is on its way; nothing read is used before it
  // came back, and everything is read again, under the lease, when anything differed.
  try {
    const result = await projectFromReads(reads, small, first, options, check, async () => {
      const c = await confirmed;
      if (!c) throw new ReadBeforeLease();
      return c.receipt;
    });
    result.diskCourseSha256 = (await confirmed)!.courseSha256;
    return result;
  } catch (error) {
    if (error instanceof ReadBeforeLease || !(await confirmed)) {
      return readProjectFiles(store, { ...options, held: undefined }, check);
    }
    throw error;
  }
}

/**
 * The project from its files as read after the receipt `first`; `receiptAfter` reads the receipt
 * once they have been, which must still be `first`.
 */
async function projectFromReads(
  reads: ProjectFileReads,
  small: SmallFileReads,
  first: ReceiptRead,
  options: LoadOptions,
  check: boolean,
  receiptAfter: () => Promise<ReceiptRead>,
): Promise<ReadProject> {
  // The history is hashed while the course is parsed and checked.
  const historyRead = reads.history;
  const historySha256 = reads.historySha256;
  const { retired: retiredRead, metadata: metadataRead, reportJson: reportJsonRead, reportMd: reportMdRead } = small;
  const courseBytes = await reads.course;
  // The bytes are the decoded text's UTF-8 unless a byte-order mark leads (decoding drops it, and
  // bytes that are not UTF-8 are refused below): their hash is taken while the course is parsed.
  const bom = UTF8_BOM.every((b, i) => courseBytes[i] === b);
  const courseSha256 = bom ? undefined : reads.courseSha256;
  let courseSource: string;
  try {
    courseSource = decodeUtf8(courseBytes);
  } catch (error) {
    throw new Error(`Failed to parse ${COURSE_FILE}: ${errorMessage(error)}`, { cause: error });
  }
  const doc = parseJsonFile(courseSource, COURSE_FILE) as JsonObject;
  // Opening, editing and saving walk the course recursively; a course nested deeper than the
  // validation allows is refused here with its sentence instead of overflowing the stack later.
  const tooDeep = checkNestingDepth(doc);
  if (tooDeep) throw new Error(`Failed to parse ${COURSE_FILE}: ${tooDeep.message}.`);
  const validation = check ? validateWith(options.validator, doc, { depthChecked: true }) : undefined;
  const historyBytes = await historyRead;
  const history = historyBytes === undefined ? undefined : decodeUtf8(historyBytes);
  // The history the receipt names was written by this program: its lines are parsed as undo,
  // redo or the history list first reads them. Any other history is read in full now.
  const written = first.receipt !== undefined && (await historySha256) === first.receipt.historySha256;
  const log =
    history !== undefined
      ? OperationLog.fromJSONL(history, { ...loadModeOptions(doc, options), ...(written ? { written } : {}) })
      : newLog(doc, options);
  // The course was parsed from JSON and checked with the log's own validator just now.
  if (validation?.valid) log.markValid();
  const retired = await retiredRead;
  if (retired !== undefined) addRetiredIds(log, retired);
  const second = await receiptAfter();
  if (second.receipt?.state === 'pending' || second.text !== first.text) {
    throw new InterruptedProjectSaveError('Project save state changed while reading');
  }
  rememberSavedRevision(log, log.revision);
  const result: ReadProject = {
    doc,
    log,
    ...(validation ? { validation } : {}),
    texts: { course: courseSource, history: history ?? '', receipt: second.text },
    ...(check ? {} : { courseBytes }),
  };
  const sha256 = await courseSha256?.catch(() => undefined);
  if (sha256 !== undefined) result.courseSha256 = sha256;
  // The small files were read side by side; they are taken in this order, failures included.
  const metadataText = await metadataRead;
  if (metadataText !== undefined) result.metadata = parseJsonFile(metadataText, METADATA_FILE);
  const reportJson = await reportJsonRead;
  const reportMd = await reportMdRead;
  if (reportJson !== undefined || reportMd !== undefined) {
    result.report = {};
    if (reportJson !== undefined) result.report.json = parseJsonFile(reportJson, REPORT_JSON_FILE);
    if (reportMd !== undefined) result.report.markdown = reportMd;
  }
  options.onCourseBytes?.(courseBytes);
  return result;
}

export function loadModeOptions(doc: JsonObject, options: ProjectOptions): FromJsonlOptions {
  const o: FromJsonlOptions = { currentDoc: doc };
  if (options.clock) o.clock = options.clock;
  if (options.validator) o.validator = options.validator;
  return o;
}

export function newLog(doc: JsonObject, options: ProjectOptions): OperationLog {
  const o: OperationLogOptions = {};
  if (options.clock) o.clock = options.clock;
  if (options.validator) o.validator = options.validator;
  return new OperationLog(doc, o);
}

function nowIso(clock?: () => string): string {
  return clock ? clock() : new Date().toISOString();
}

export function metadataText(appVersion: string | undefined, createdAt: string): string {
  const metadata: ProjectMetadata = { formatVersion: 1, appVersion: appVersion || DEFAULT_APP_VERSION, createdAt };
  return JSON.stringify(metadata, null, 2) + '\n';
}

function retiredIdsText(log: OperationLog, doc: unknown): string | undefined {
  const issued = log.issuedIdsOutsideHistory();
  // Most saves issued nothing outside the history: the walk over the whole course is skipped.
  if (issued.length === 0) return undefined;
  const present = collectAuthoredIds(doc);
  const outside = issued.filter((id) => !present.has(id));
  const reduced = reduceAuthoredIds(outside);
  if (reduced.length === 0) return undefined;
  return JSON.stringify({ version: 1, ids: [...reduced].sort() }) + '\n';
}

/** The texts one save left in the folder: what a recovery session compares the folder with next. */
export interface SavedTexts {
  course: string;
  history: string;
  receipt: string;
  /** The SHA-256 of the course bytes written. */
  courseSha256: string;
}

export interface SaveOptions extends ProjectOptions {
  savedRevision?: number;
  /** The document as `courseText` writes it, when the caller already has it: it is not written out again. */
  courseText?: string;
  /** That text's UTF-8 bytes, when the caller has them too. */
  courseBytes?: Uint8Array;
  /** The SHA-256 of those bytes, when the caller has begun it. */
  courseSha256?: Promise<string>;
  /** The document's validation, when the caller already has it. */
  validation?: ValidationSummary;
  /** Told what the folder holds once the save committed. */
  onWritten?: (texts: SavedTexts) => void;
  /** The SHA-256 of the course now on disk, when the caller has just checked it there. */
  savedCourseSha256?: string;
  /**
   * The bytes of the course file now on disk and their SHA-256, when the caller holds them: only
   * the part that changed is sent to a store that can keep the rest from the file it has.
   * `ends`: how much of them the new course shares at its start and end, when already measured.
   */
  courseOnDisk?: { bytes: Uint8Array; sha256: string; ends?: { head: number; tail: number } };
}

export async function saveProject(
  store: ProjectStore,
  document: unknown,
  log: OperationLog,
  savedCursor: number,
  options: SaveOptions = {},
): Promise<SaveResult> {
  await loadSchemaValidators();
  const validation = options.validation ?? validateWith(options.validator, document);
  const cursor = log.cursor;
  const revision = log.revision;
  const savedRevision = options.savedRevision ?? rememberedSavedRevision(log) ?? 0;
  const appendable = log.cleanTailCursor >= savedCursor && cursor >= savedCursor;
  const changed = revision !== savedRevision || cursor !== savedCursor || !appendable;
  const given = options.courseText;
  // Made at the call, before anything waits: the course as it stands with this cursor. Encoded
  // once: the bytes that are hashed are the bytes that are written.
  const courseBytes = !changed
    ? new Uint8Array()
    : (options.courseBytes ?? (given !== undefined ? utf8(given) : courseFileBytes(document, log)));
  const receiptRead = readReceipt(store);
  if (!changed) {
    const { receipt } = await receiptRead;
    if (receipt?.state === 'pending') throw new InterruptedProjectSaveError();
    return { savedCursor: cursor, savedRevision: revision, wroteCourseFile: false, appendedLogEntries: 0, validation };
  }
  receiptRead.catch(() => undefined);
  // Hashed off the page's thread while the folder is read and the history lines are made.
  const courseHash = (options.courseBytes && options.courseSha256) || sha256Hex(courseBytes);
  courseHash.catch(() => undefined);
  const historyRead = readBytesAhead(store, HISTORY_FILE);
  // Meanwhile the new course goes to the disk beside the old one: only taking its name waits for
  // the pending receipt and the history, as a whole write would.
  const staged = store.stageFile ? stageCourse(store, courseBytes, courseHash, options.courseOnDisk) : undefined;
  try {
    // Still before anything waits: the log as it stands with this cursor.
    const fullLog = log.toJSONL();
    const newLines = log.toJSONL({ fromIndex: Math.max(0, savedCursor) });
    const logHash = sha256Hex(fullLog);
    logHash.catch(() => undefined);
    const steps = { receiptRead, courseBytes, courseHash, logHash, fullLog, newLines, historyRead, staged };
    return await saveChanged(store, document, log, savedCursor, options, validation, steps);
  } catch (error) {
    await staged?.discard();
    throw error;
  }
}

/** What a save of a changed course has begun before it looks at the folder. */
interface SaveSteps {
  receiptRead: Promise<ReceiptRead>;
  courseBytes: Uint8Array;
  courseHash: Promise<string>;
  logHash: Promise<string>;
  fullLog: string;
  newLines: string;
  historyRead: Promise<Uint8Array | undefined>;
  staged: StagedWrite | undefined;
}

async function saveChanged(
  store: ProjectStore,
  document: unknown,
  log: OperationLog,
  savedCursor: number,
  options: SaveOptions,
  validation: ValidationSummary,
  steps: SaveSteps,
): Promise<SaveResult> {
  const { courseBytes, fullLog, newLines } = steps;
  const cursor = log.cursor;
  const revision = log.revision;
  const appendable = log.cleanTailCursor >= savedCursor && cursor >= savedCursor;
  const given = options.courseText;
  const { receipt } = await steps.receiptRead;
  const retry = receipt?.state === 'pending';
  // The history and its hashes are made while the course is still being hashed; a retry first
  // compares the hashes with its receipt.
  const next = retry
    ? undefined
    : steps.historyRead.then(async (existingBytes) => {
        const history = nextHistory(existingBytes, appendable, cursor, savedCursor, fullLog, newLines);
        const historyBytes = utf8(history);
        // The same text as the whole log is the same bytes: its hash is the log's.
        const historySha256 = history === fullLog ? steps.logHash : sha256Hex(historyBytes);
        const rollback = currentRollback(store, receipt, existingBytes, options.savedCourseSha256);
        historySha256.catch(() => undefined);
        rollback.catch(() => undefined);
        return { existingBytes, history, historyBytes, historySha256, rollback };
      });
  next?.catch(() => undefined);
  const [courseSha256, logSha256] = await Promise.all([steps.courseHash, steps.logHash]);

  // An interrupted save of exactly this state that the folder's next opening already finished.
  if (receipt?.state === 'committed' && receipt.courseSha256 === courseSha256 && receipt.logSha256 === logSha256) {
    await steps.staged?.discard();
    log.cleanTailCursor = log.revision === revision ? cursor : Math.min(log.cleanTailCursor, cursor);
    rememberSavedRevision(log, revision);
    return { savedCursor: cursor, savedRevision: revision, wroteCourseFile: true, appendedLogEntries: 0, validation };
  }
  let existingBytes: Uint8Array | undefined;
  let history: string;
  let historyBytes: Uint8Array;
  let historySha256: string;
  let historyDone = false;
  let rollback: SaveRollback | undefined;
  if (next) {
    const made = await next;
    ({ existingBytes, history, historyBytes } = made);
    historySha256 = await made.historySha256;
    rollback = await made.rollback;
  } else {
    existingBytes = await steps.historyRead;
    // On a retry the saved part is what the interrupted save found, whatever it began to append.
    let baseBytes = existingBytes;
    if (receipt!.courseSha256 !== courseSha256 || receipt!.logSha256 !== logSha256)
      throw new InterruptedProjectSaveError();
    if (existingBytes !== undefined && (await sha256Hex(existingBytes)) === receipt!.historySha256) historyDone = true;
    else if (
      receipt!.rollback &&
      existingBytes !== undefined &&
      existingBytes.length > receipt!.rollback.historyBytes
    ) {
      baseBytes = existingBytes.subarray(0, receipt!.rollback.historyBytes);
    }
    // The interrupted save already wrote the history: it is taken unchanged.
    history = historyDone
      ? decodeUtf8(existingBytes!)
      : nextHistory(baseBytes, appendable, cursor, savedCursor, fullLog, newLines);
    historyBytes = utf8(history);
    historySha256 = await sha256Hex(historyBytes);
    if (receipt!.historySha256 !== historySha256) throw new InterruptedProjectSaveError();
    rollback = receipt!.rollback;
  }
  const appended = appendedEntries(existingBytes, appendable, cursor, savedCursor);

  // How the history reaches the disk: appended in place when the file already holds its
  // beginning, else staged beside it and renamed once the course is in place.
  const inPlace =
    !historyDone &&
    store.appendFile !== undefined &&
    existingBytes !== undefined &&
    existingBytes.length > 0 &&
    !retry &&
    startsWith(historyBytes, existingBytes);
  const staged = !historyDone && !inPlace && store.renameFile !== undefined;

  const pending: SaveReceipt = { version: 1, state: 'pending', courseSha256, historySha256, logSha256 };
  if (rollback) pending.rollback = rollback;
  if (staged) pending.historyStaged = true;
  const retired = retiredIdsText(log, document);
  // Written first: more retired ids than the old course needs only skip numbers, never reuse one.
  if (retired !== undefined) await store.writeFile(RETIRED_IDS_FILE, utf8(retired), { durableName: false });
  await store.writeFile(RECEIPT_FILE, utf8(receiptText(pending)));
  if (inPlace) await store.appendFile!(HISTORY_FILE, historyBytes.subarray(existingBytes!.length));
  else if (staged) await store.writeFile(STAGED_HISTORY_FILE, historyBytes);
  else if (!historyDone) await store.writeFile(HISTORY_FILE, historyBytes);
  if (steps.staged) await steps.staged.commit();
  else await writeCourse(store, courseBytes, courseSha256, options.courseOnDisk);
  // From here on the course is the new one; an interruption is finished by the next opening.
  if (staged) await store.renameFile!(STAGED_HISTORY_FILE, HISTORY_FILE);
  if (!(await store.exists(METADATA_FILE))) {
    await store.writeFile(METADATA_FILE, utf8(metadataText(options.appVersion, nowIso(options.clock))), {
      durableName: false,
    });
  }
  // The next save's pending receipt syncs this folder before anything else changes.
  const committed = receiptText({ version: 1, state: 'committed', courseSha256, historySha256, logSha256 });
  await store.writeFile(RECEIPT_FILE, utf8(committed), { durableName: false });
  if (options.onWritten) {
    // The text of the bytes is made when first read: a caller that keeps it for later pays then.
    let text = given;
    let bytes: Uint8Array | undefined = courseBytes;
    options.onWritten({
      get course() {
        if (text === undefined) {
          text = decodeUtf8(bytes!);
          bytes = undefined;
        }
        return text;
      },
      history,
      receipt: committed,
      courseSha256,
    });
  }

  log.cleanTailCursor = log.revision === revision ? cursor : Math.min(log.cleanTailCursor, cursor);
  rememberSavedRevision(log, revision);
  return {
    savedCursor: cursor,
    savedRevision: revision,
    wroteCourseFile: true,
    appendedLogEntries: appended,
    validation,
  };
}

/** The history a save leaves on disk, from the saved part `base` it found there. */
function nextHistory(
  base: Uint8Array | undefined,
  appendable: boolean,
  cursor: number,
  savedCursor: number,
  fullLog: string,
  newLines: string,
): string {
  const existing = base === undefined ? undefined : decodeUtf8(base);
  if (appendedEntries(base, appendable, cursor, savedCursor) === 0) {
    // Also when the history file went missing under a saved cursor: rewriting the whole
    // history keeps the earlier batches instead of leaving only the new lines on disk.
    return fullLog;
  }
  if (savedCursor === 0) return newLines;
  return (existing === '' || existing!.endsWith('\n') ? existing! : existing + '\n') + newLines;
}

/** How many batches the save adds after the saved history; 0 when it writes the whole log. */
function appendedEntries(base: Uint8Array | undefined, appendable: boolean, cursor: number, savedCursor: number) {
  const canAppend = appendable && cursor > savedCursor && savedCursor >= 0 && (savedCursor === 0 || base !== undefined);
  return canAppend ? cursor - savedCursor : 0;
}

/** The course written beside its name, by its changed middle where the store keeps the ends. */
function stageCourse(
  store: ProjectStore,
  bytes: Uint8Array,
  sha256: Promise<string>,
  onDisk: SaveOptions['courseOnDisk'],
): StagedWrite {
  if (onDisk && store.writeFileSpliced) {
    const { head, tail } = onDisk.ends ?? sharedEnds(onDisk.bytes, bytes);
    if (head + tail >= SPLICE_MIN_SHARED) {
      const splice = { from: COURSE_FILE, sha256: onDisk.sha256, head, tail };
      return store.stageFile!(COURSE_FILE, bytes, {
        splice,
        middle: bytes.subarray(head, bytes.length - tail),
        sha256,
      });
    }
  }
  return store.stageFile!(COURSE_FILE, bytes);
}

/** Below this many shared bytes the course is sent whole: a splice costs a read of the old file. */
const SPLICE_MIN_SHARED = 1 << 20;

/** The course file, sent as the part that changed where the store keeps the rest from the file it has. */
async function writeCourse(
  store: ProjectStore,
  bytes: Uint8Array,
  sha256: string,
  onDisk: SaveOptions['courseOnDisk'],
): Promise<void> {
  if (onDisk && store.writeFileSpliced) {
    // `ends`: the caller measured them on these same bytes.
    const { head, tail } = onDisk.ends ?? sharedEnds(onDisk.bytes, bytes);
    if (head + tail >= SPLICE_MIN_SHARED) {
      const middle = bytes.subarray(head, bytes.length - tail);
      try {
        await store.writeFileSpliced(
          COURSE_FILE,
          { from: COURSE_FILE, sha256: onDisk.sha256, head, tail },
          middle,
          sha256,
        );
        return;
      } catch {
        // The store refused it (the file on disk is not the one known, or it made other bytes):
        // the course is written whole, and a lease refusal stops that write the same way.
      }
    }
  }
  await store.writeFile(COURSE_FILE, bytes);
}

/** The saved state now on disk, which a crash before the new course is in place goes back to. */
async function currentRollback(
  store: ProjectStore,
  receipt: SaveReceipt | undefined,
  history: Uint8Array | undefined,
  courseSha256?: string,
): Promise<SaveRollback | undefined> {
  const historyBytes = history?.length ?? 0;
  // The history as it is (it was read anyway); the course by the receipt or the caller's check,
  // so it is not read again.
  const historySha256 = await sha256Hex(history ?? new Uint8Array());
  if (receipt?.state === 'committed') return { courseSha256: receipt.courseSha256, historySha256, historyBytes };
  if (courseSha256 !== undefined) return { courseSha256, historySha256, historyBytes };
  const course = await readBytesIfPresent(store, COURSE_FILE);
  if (!course) return undefined;
  return { courseSha256: await sha256Hex(course), historySha256, historyBytes };
}

const CONFLICTING_NAMES =
  'Project files have conflicting names. Keep this session open and resolve the asset paths before saving.';
const NOT_EMPTY = 'Choose an empty project folder. Existing files will not be replaced.';

export async function saveProjectCopy(
  source: ProjectStore,
  destination: ProjectStore,
  document: unknown,
  log: OperationLog,
  options: ProjectOptions & { assertDestinationEmpty?: () => Promise<void> } = {},
): Promise<SaveResult> {
  await loadSchemaValidators();
  const copy = JSON.parse(JSON.stringify(document)) as JsonObject;
  const copyLog = OperationLog.fromJSONL(log.toJSONL(), loadModeOptions(copy, options));
  const checkEmpty = async () => {
    if (options.assertDestinationEmpty) await options.assertDestinationEmpty();
    if (destination === source || (await destination.list()).length > 0) throw new Error(NOT_EMPTY);
  };
  await checkEmpty();
  const wanted = (await source.list('assets')).map((p) => normalizeProjectPath(p));
  for (const extra of [METADATA_FILE, REPORT_JSON_FILE, REPORT_MD_FILE]) {
    if (await source.exists(extra)) wanted.push(extra);
  }
  const paths = [...new Set(wanted)].sort();
  const lower = paths.map((p) => p.toLowerCase());
  for (let i = 0; i < paths.length; i++) {
    for (let j = 0; j < paths.length; j++) {
      if (i === j) continue;
      if ((i < j && lower[i] === lower[j]) || lower[j]!.startsWith(lower[i]! + '/')) throw new Error(CONFLICTING_NAMES);
    }
  }
  const files: Array<[string, Uint8Array]> = [];
  for (const p of paths) files.push([p, await source.readFile(p)]);
  await checkEmpty();
  for (const [p, bytes] of files) await destination.writeFile(p, bytes);
  const result = await saveProject(destination, copy, copyLog, 0, { ...options, savedRevision: -1 });
  return { ...result, savedCursor: log.cursor, savedRevision: log.revision };
}

export interface InitialProject {
  document: unknown;
  /** Bytes, or a read function so large imported media is held one file at a time. */
  assetCopies: Array<{ targetPath: string; bytes?: Uint8Array; read?: () => Promise<Uint8Array>; file?: HostFile }>;
  appVersion?: string;
  createdAt: string;
  fidelityMarkdown: string;
  fidelityJson: string;
}

const PARALLEL_COPIES = 8;

export async function writeInitialProject(
  store: ProjectStore,
  project: InitialProject,
  options: { validator?: DocumentValidator } = {},
): Promise<void> {
  await loadSchemaValidators();
  if (!validateWith(options.validator, project.document).valid) {
    throw new Error('Importer bug: generated project failed ZOZ validation.');
  }
  for (const asset of project.assetCopies) {
    let normalized: string;
    try {
      normalized = normalizeProjectPath(asset.targetPath);
    } catch {
      throw new Error('Initial project assets must be inside assets/.');
    }
    if (!normalized.startsWith('assets/')) throw new Error('Initial project assets must be inside assets/.');
  }
  await store.writeFile(COURSE_FILE, utf8(courseText(project.document)));
  // Bytes already in memory are written one file at a time; files on the host's disk are copied
  // there by the host, a few at once, since each copy waits mostly on the disk.
  const copies = new Set<Promise<void>>();
  let failure: { error: unknown } | undefined;
  const settle = async () => {
    await Promise.all(copies);
    if (failure) throw failure.error;
  };
  for (const asset of project.assetCopies) {
    if (failure) break;
    if (!asset.bytes && asset.file && store.copyFileIn) {
      if (copies.size >= PARALLEL_COPIES) await Promise.race(copies);
      if (failure) break;
      const copy: Promise<void> = store.copyFileIn(asset.targetPath, asset.file).then(
        () => void copies.delete(copy),
        (error: unknown) => {
          copies.delete(copy);
          failure ??= { error };
        },
      );
      copies.add(copy);
      continue;
    }
    try {
      const bytes = asset.bytes ?? (asset.read ? await asset.read() : new Uint8Array());
      await store.writeFile(asset.targetPath, bytes);
    } catch (error) {
      failure ??= { error };
    }
  }
  await settle();
  await store.writeFile(HISTORY_FILE, new Uint8Array());
  await store.writeFile(METADATA_FILE, utf8(metadataText(project.appVersion, project.createdAt)));
  await store.writeFile(REPORT_MD_FILE, utf8(project.fidelityMarkdown));
  await store.writeFile(REPORT_JSON_FILE, utf8(project.fidelityJson));
}

export function courseFileMarkerText(): string {
  return JSON.stringify({ format: 'dunmarrow-course', version: 1, course: COURSE_FILE }, null, 2) + '\n';
}

export async function ensureCourseFile(store: ProjectStore, folderName: string): Promise<'present' | 'written'> {
  const name = folderName.trim();
  if (name === '' || name.includes('/') || name.includes('\\')) {
    throw new Error('A course folder name is required for its course file.');
  }
  if ((await store.exists(`${name}.pelmar`)) || (await store.exists(`${name}.course`))) return 'present';
  await store.writeFile(`${name}.pelmar`, utf8(courseFileMarkerText()));
  return 'written';
}

export async function writeProjectPreview(store: ProjectStore, png: Uint8Array): Promise<void> {
  if (png.length < 24 || PNG_SIGNATURE.some((b, i) => png[i] !== b)) {
    throw new InvalidProjectPreviewError('The slide preview is not a PNG image.');
  }
  if (png.length > PREVIEW_LIMIT) {
    throw new InvalidProjectPreviewError(`The slide preview is larger than ${PREVIEW_LIMIT} bytes.`);
  }
  await store.writeFile(PREVIEW_FILE, png);
}
