// Recovery checkpoints of unsaved work, trusted only after their history replays to the expected course.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import type { JsonObject } from '../json';
import { OperationLog } from '../log';
import { errorMessage, InterruptedProjectSaveError, ProjectFileNotFoundError } from './errors';
import { decodeUtf8, isSha256Hex, sha256Hex, utf8 } from './hash';
import { COURSE_FILE } from './paths';
import { addReminder, removeReminder, type ReminderStorage } from './reminders';
import {
  courseFileBytes,
  courseText,
  HISTORY_FILE,
  loadProject,
  METADATA_FILE,
  readProject,
  RECEIPT_FILE,
  REPORT_JSON_FILE,
  REPORT_MD_FILE,
  parseReceipt,
  saveProject,
  type SaveReceipt,
  validateWith,
  type LoadResult,
  type ReadProject,
  type SavedTexts,
  type SaveResult,
  type ValidationSummary,
  loadModeOptions,
} from './save';
import type { DocumentValidator } from '../problems';
import { sharedEnds } from './shared-ends';
import type { ProjectStore } from './store';

export const CHECKPOINT_FILE = 'recovery/unsaved.json';
const CHECKPOINT_LIMIT = 33_554_432;
const CLEARED_TEXT = '{"version":1,"cleared":true}\n';

export const RECOVERY_MESSAGES = {
  corrupt:
    'The recovery checkpoint is corrupt, unsupported or inconsistent. Preserve the project folder before trying a backup.',
  unreadable: 'The recovery checkpoint could not be read. You can discard it; the saved course has not been changed.',
  assetMissing:
    'A recovered image or media file is missing. Preserve the project and restore its assets from a backup.',
  changedDuringRead: 'The saved project changed during recovery. Reopen it before editing.',
  changedWhileOpening: 'The saved project changed while opening recovery. Reopen the project.',
  changedAfterCopy:
    'The saved project changed after this recovery copy was made. Restoration is refused; preserve the folder before discarding.',
  invalid: 'The recovery checkpoint is invalid.',
  changedElsewhere: 'The saved project changed in another session. Reopen it before saving recovery.',
  tooLarge: 'Unsaved recovery exceeds 32 MiB. Use Save to preserve these changes.',
  none: 'No recovery checkpoint is available.',
  interruptedChanged: 'The interrupted save changed; restoration is refused.',
  discardInterrupted:
    'An interrupted Save must be restored before this project can be edited. Discard cannot repair its saved files.',
  closed: 'The recovery session has closed.',
  promptOpen: 'Resolve the recovery prompt before saving this project.',
} as const;

export interface CheckpointBase {
  course: string;
  history: string;
  receipt: string;
}

export interface RecoveryCheckpoint {
  version: 1;
  time: string;
  base: CheckpointBase;
  active: string;
  targetHash: string;
}

export interface RecoveryPrompt {
  batches: number;
  time: string;
  error: string | undefined;
  interrupted: boolean;
}

export interface RestoredState {
  doc: JsonObject;
  log: OperationLog;
  batches: number;
}

export interface RecoverySession {
  /** Without `validation` when the session was opened with `checkLater`. */
  readonly opened: ReadProject;
  readonly prompt: RecoveryPrompt | undefined;
  readonly interrupted: boolean;
  checkpoint(document: unknown, log: OperationLog): Promise<void>;
  restore(): Promise<RestoredState>;
  discard(): Promise<void>;
  /** `validation`: the document's current validation, when the caller holds it; it is not run again. */
  save(
    document: unknown,
    log: OperationLog,
    savedCursor: number,
    options?: { validation?: ValidationSummary },
  ): Promise<SaveResult>;
  idle(): Promise<void>;
  close(): Promise<void>;
}

export interface RecoveryOptions {
  validator?: DocumentValidator;
  appVersion?: string;
  /** The restart reminder of a folder on disk. */
  reminder?: { storage: ReminderStorage | undefined; path: string; name: () => string };
  /** Told when a reminder change could not be stored. */
  onReminderNotStored?: () => void;
  /**
   * `checkedCheckpoint` run elsewhere (a worker) before each write, so that on a large course the
   * escaping, the size check and the replay do not hold up the page while the author edits.
   */
  checkElsewhere?: (checkpoint: RecoveryCheckpoint) => Promise<CheckedCheckpoint>;
  /** The caller checks the opened course itself once it is shown: the opening only reads it. */
  checkLater?: boolean;
  /**
   * Settles once the folder's lease is held (rejects when it is not taken): the course is read
   * beside it and confirmed once it is; the recovery copy is looked for only then.
   */
  held?: Promise<unknown>;
}

class CorruptCheckpoint extends Error {}

function corrupt(message: string = RECOVERY_MESSAGES.corrupt): never {
  throw new CorruptCheckpoint(message);
}

export function checkpointText(c: RecoveryCheckpoint): string {
  return (
    JSON.stringify({
      version: 1,
      time: c.time,
      base: { course: c.base.course, history: c.base.history, receipt: c.base.receipt },
      active: c.active,
      targetHash: c.targetHash,
    }) + '\n'
  );
}

/** The base as `checkpointText` writes it, encoded: the same for every checkpoint until the next save. */
export function checkpointBaseBytes(base: CheckpointBase): Uint8Array {
  return utf8(JSON.stringify({ course: base.course, history: base.history, receipt: base.receipt }));
}

/** `checkpointText` encoded, around base bytes made once, so the saved course is not escaped again. */
export function checkpointBytes(c: RecoveryCheckpoint, baseBytes: Uint8Array): Uint8Array {
  const head = utf8(`{"version":1,"time":${JSON.stringify(c.time)},"base":`);
  const tail = utf8(`,"active":${JSON.stringify(c.active)},"targetHash":${JSON.stringify(c.targetHash)}}\n`);
  const out = new Uint8Array(head.length + baseBytes.length + tail.length);
  out.set(head, 0);
  out.set(baseBytes, head.length);
  out.set(tail, head.length + baseBytes.length);
  return out;
}

function exactKeys(value: unknown, keys: string[]): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((k) => own.includes(k));
}

/** The checkpoint in the file, or undefined for the cleared form. */
export function parseCheckpoint(bytes: Uint8Array): RecoveryCheckpoint | undefined {
  if (bytes.length > CHECKPOINT_LIMIT) corrupt();
  let value: unknown;
  try {
    value = JSON.parse(decodeUtf8(bytes));
  } catch {
    corrupt();
  }
  if (exactKeys(value, ['version', 'cleared']) && value.version === 1 && value.cleared === true) return undefined;
  if (!exactKeys(value, ['version', 'time', 'base', 'active', 'targetHash'])) corrupt();
  const base = value.base;
  const ok =
    value.version === 1 &&
    typeof value.time === 'string' &&
    !Number.isNaN(Date.parse(value.time)) &&
    typeof value.active === 'string' &&
    isSha256Hex(value.targetHash) &&
    exactKeys(base, ['course', 'history', 'receipt']) &&
    typeof base.course === 'string' &&
    typeof base.history === 'string' &&
    typeof base.receipt === 'string';
  if (!ok) corrupt();
  return value as unknown as RecoveryCheckpoint;
}

function nonBlankLines(text: string): string[] {
  return text
    .split('\n')
    .map((l) => l.replace(/\r$/, ''))
    .filter((l) => l.trim() !== '');
}

function reserialise(lines: string[]): string[] {
  return lines.map((l) => {
    try {
      return JSON.stringify(JSON.parse(l));
    } catch {
      corrupt();
    }
  });
}

function reindent(text: string): string {
  try {
    return courseText(JSON.parse(text));
  } catch {
    return text;
  }
}

/**
 * Whether a later save of the same session already holds the checkpoint's work: the saved history
 * begins with every batch the checkpoint recorded, so the saved course was reached through them.
 */
function savedAfter(checkpoint: RecoveryCheckpoint, saved: CheckpointBase): boolean {
  let active: string[];
  let history: string[];
  try {
    active = reserialise(nonBlankLines(checkpoint.active));
    history = reserialise(nonBlankLines(saved.history));
  } catch {
    return false;
  }
  return active.length > 0 && active.length <= history.length && active.every((line, i) => line === history[i]);
}

function joinLines(lines: string[]): string {
  return lines.length === 0 ? '' : lines.join('\n') + '\n';
}

interface AssetLike {
  id?: unknown;
  uri?: unknown;
  containerUri?: unknown;
  availability?: unknown;
}

function assetsOf(doc: unknown): AssetLike[] {
  const assets = (doc as { assets?: unknown } | null)?.assets;
  return Array.isArray(assets) ? (assets.filter((a) => a && typeof a === 'object') as AssetLike[]) : [];
}

/** A checkpoint ready to write: its file's bytes, and the asset paths that must be in the store. */
export interface CheckedCheckpoint {
  bytes: Uint8Array;
  added: string[];
}

/**
 * The checkpoint's file bytes once under the size limit and through the replay check on its texts
 * (in that order); `baseBytes`, when given, are its base as `checkpointBaseBytes` makes them.
 */
export async function checkedCheckpoint(
  checkpoint: RecoveryCheckpoint,
  options: { baseBytes?: Uint8Array; validator?: DocumentValidator } = {},
): Promise<CheckedCheckpoint> {
  const bytes = checkpointBytes(checkpoint, options.baseBytes ?? checkpointBaseBytes(checkpoint.base));
  if (bytes.length > CHECKPOINT_LIMIT) throw new Error(RECOVERY_MESSAGES.tooLarge);
  const { added } = await replayCheckpointTexts(checkpoint, options.validator);
  return { bytes, added };
}

/** What the replay check finds from the checkpoint's texts alone. */
export interface ReplayedTexts {
  doc: JsonObject;
  batches: number;
  /** Files of assets the base course did not have: they must be in the store. */
  added: string[];
}

/**
 * The replay check up to the assets, on the texts alone (no store), so it can run away from the
 * page; throws the corrupt-checkpoint failure when it does not hold.
 */
export async function replayCheckpointTexts(
  checkpoint: RecoveryCheckpoint,
  validator?: DocumentValidator,
): Promise<ReplayedTexts> {
  await loadSchemaValidators();
  let baseDoc: JsonObject;
  try {
    baseDoc = JSON.parse(checkpoint.base.course) as JsonObject;
  } catch {
    corrupt();
  }
  if (!validateWith(validator, baseDoc).valid) corrupt();
  const baseLines = reserialise(nonBlankLines(checkpoint.base.history));
  const activeLines = reserialise(nonBlankLines(checkpoint.active));
  let prefix = 0;
  while (prefix < baseLines.length && prefix < activeLines.length && baseLines[prefix] === activeLines[prefix])
    prefix++;
  const baseAssets = assetsOf(baseDoc).map((a) => ({ ...a }));
  let result: JsonObject;
  try {
    const baseLog = OperationLog.fromJSONL(checkpoint.base.history, loadModeOptions(baseDoc, { validator }));
    while (baseLog.cursor > prefix) {
      if (!baseLog.undo()) corrupt();
    }
    result = baseDoc;
    OperationLog.fromJSONL(
      joinLines(activeLines.slice(prefix)),
      validator ? { replayOn: result, validator } : { replayOn: result },
    );
  } catch (error) {
    if (error instanceof CorruptCheckpoint) throw error;
    corrupt();
  }
  if (!validateWith(validator, result).valid) corrupt();
  if ((await sha256Hex(courseText(result))) !== checkpoint.targetHash) corrupt();
  const added: string[] = [];
  for (const asset of assetsOf(result)) {
    if (asset.availability === 'present' && typeof asset.uri === 'string') {
      if (baseAssets.some((b) => b.availability === 'present' && b.uri === asset.uri)) continue;
      added.push(asset.uri);
    } else if (asset.availability === 'bundled' && typeof asset.containerUri === 'string') {
      if (baseAssets.some((b) => b.availability === 'bundled' && b.containerUri === asset.containerUri)) continue;
      added.push(asset.containerUri);
    }
  }
  return { doc: result, batches: baseLines.length + activeLines.length - 2 * prefix, added };
}

async function assertAssetsPresent(store: ProjectStore, paths: readonly string[]): Promise<void> {
  for (const path of paths) {
    let present: boolean;
    try {
      present = await store.exists(path);
    } catch {
      present = false;
    }
    if (!present) corrupt(RECOVERY_MESSAGES.assetMissing);
  }
}

/** Replays a checkpoint onto its base course; throws the corrupt-checkpoint failure when it does not hold. */
export async function replayCheckpoint(
  checkpoint: RecoveryCheckpoint,
  store: ProjectStore,
  validator?: DocumentValidator,
): Promise<RestoredState> {
  const { doc, batches, added } = await replayCheckpointTexts(checkpoint, validator);
  await assertAssetsPresent(store, added);
  const log = OperationLog.fromJSONL(checkpoint.active, loadModeOptions(doc, { validator }));
  log.cleanTailCursor = 0;
  return { doc, log, batches };
}

async function readText(store: ProjectStore, path: string): Promise<string> {
  try {
    return decodeUtf8(await store.readFile(path));
  } catch (error) {
    if (error instanceof ProjectFileNotFoundError) return '';
    throw error;
  }
}

async function readSavedTexts(store: ProjectStore): Promise<CheckpointBase> {
  const before = await readText(store, RECEIPT_FILE);
  const course = await readText(store, COURSE_FILE);
  const history = await readText(store, HISTORY_FILE);
  const after = await readText(store, RECEIPT_FILE);
  if (before !== after) throw new Error(RECOVERY_MESSAGES.changedDuringRead);
  return { course, history, receipt: after };
}

function sameBase(a: CheckpointBase, b: CheckpointBase): boolean {
  return a.course === b.course && a.history === b.history && a.receipt === b.receipt;
}

/** The saved texts with the course as the SHA-256 of its bytes on disk (the empty text when missing). */
interface SavedState {
  courseSha256: string;
  history: string;
  receipt: string;
}

const SUPERSEDED = Symbol('superseded');

const EMPTY_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

/** `readSavedTexts` with the course hashed where it is stored instead of read into the page. */
async function readSavedState(
  store: ProjectStore,
  hash: (path: string) => Promise<string | undefined>,
  hashed?: Promise<string | undefined>,
) {
  const before = await readText(store, RECEIPT_FILE);
  // A hash begun before the first read of the receipt: any save of the folder since writes a new one.
  const courseSha256 = (await (hashed ?? hash(COURSE_FILE))) ?? EMPTY_SHA256;
  const history = await readText(store, HISTORY_FILE);
  const after = await readText(store, RECEIPT_FILE);
  if (before !== after) throw new Error(RECOVERY_MESSAGES.changedDuringRead);
  const state: SavedState = { courseSha256, history, receipt: after };
  return state;
}

async function interruptedSaveMatch(receiptText: string, checkpoint: RecoveryCheckpoint): Promise<boolean> {
  let receipt: unknown;
  try {
    receipt = JSON.parse(receiptText);
  } catch {
    return false;
  }
  const r = receipt as Record<string, unknown> | null;
  if (!r || r.version !== 1 || r.state !== 'pending' || r.courseSha256 !== checkpoint.targetHash) return false;
  const activeHash = await sha256Hex(checkpoint.active);
  return r.logSha256 === activeHash && r.historySha256 === activeHash;
}

async function loadFromBase(
  store: ProjectStore,
  base: CheckpointBase,
  validator?: DocumentValidator,
): Promise<LoadResult> {
  const doc = JSON.parse(base.course) as JsonObject;
  const log =
    base.history.trim() === '' ? new OperationLog(doc) : OperationLog.fromJSONL(base.history, { currentDoc: doc });
  const result: LoadResult = { doc, log, validation: validateWith(validator, doc) };
  const metadata = await readText(store, METADATA_FILE);
  if (metadata !== '') result.metadata = JSON.parse(metadata);
  const json = await readText(store, REPORT_JSON_FILE);
  const markdown = await readText(store, REPORT_MD_FILE);
  if (json !== '' || markdown !== '') {
    result.report = {};
    if (json !== '') result.report.json = JSON.parse(json);
    if (markdown !== '') result.report.markdown = markdown;
  }
  return result;
}

export async function openRecoverySession(
  store: ProjectStore,
  guard: () => Promise<void>,
  clock: () => string = () => new Date().toISOString(),
  options: RecoveryOptions = {},
): Promise<RecoverySession> {
  // The copy and the course are read while the schema loads; their outcomes are taken in this
  // order once it has, failures included.
  const schema = loadSchemaValidators();
  schema.catch(() => undefined);
  const { held } = options;
  // The copy is looked for and read side by side: one reply, not two, when it is there.
  const lookForCopy = () => {
    const found = store.exists(CHECKPOINT_FILE);
    const bytes = store.readFile(CHECKPOINT_FILE);
    bytes.catch(() => undefined);
    return { found, read: found.then((there) => (there ? bytes : undefined)) };
  };
  // Under a lease, only once it is held.
  const copy = held ? held.then(lookForCopy) : Promise.resolve(lookForCopy());
  const copyFound = copy.then((c) => c.found);
  const copyRead = copy.then((c) => c.read);
  copyFound.catch(() => undefined);
  copyRead.catch(() => undefined);
  const validator = options.validator;
  // The course file's bytes as read, so that a save can send only what changed in them.
  const loaded: { course?: Uint8Array } = {};
  const read = {
    ...(validator ? { validator } : {}),
    ...(held ? { held } : {}),
    onCourseBytes: (bytes: Uint8Array) => (loaded.course = bytes),
  };
  const projectRead = options.checkLater ? readProject(store, read) : loadProject(store, read);
  projectRead.catch(() => undefined);
  await schema;
  // A lease not taken ends the opening with its own error, whatever was read meanwhile.
  if (held) await held;
  let checkpoint: RecoveryCheckpoint | undefined;
  let error: string | undefined;
  if (await copyFound) {
    try {
      const bytes = await copyRead;
      if (bytes === undefined) throw new Error(RECOVERY_MESSAGES.unreadable);
      checkpoint = parseCheckpoint(bytes);
    } catch {
      error = RECOVERY_MESSAGES.unreadable;
    }
  }

  let opened: ReadProject;
  let interrupted = false;
  let base: CheckpointBase;
  try {
    opened = await projectRead;
    // The texts the course was parsed from are the base: reading them again costs a second
    // decode of the whole course and history, and a change after this is caught before writes.
    base = opened.texts ?? (await readSavedTexts(store));
  } catch (loadError) {
    if (!(loadError instanceof InterruptedProjectSaveError) || !checkpoint) throw loadError;
    const saved = await readSavedTexts(store);
    if (!(await interruptedSaveMatch(saved.receipt, checkpoint))) throw loadError;
    const courseOk =
      saved.course === checkpoint.base.course || (await sha256Hex(saved.course)) === checkpoint.targetHash;
    const historyOk = saved.history === checkpoint.base.history || saved.history === checkpoint.active;
    if (!courseOk || !historyOk) throw loadError;
    opened = await loadFromBase(store, checkpoint.base, validator);
    interrupted = true;
    base = checkpoint.base;
  }
  if (!interrupted && !opened.texts) {
    // A course saved by this program reads back as the same text; only other layouts need the re-parse.
    const read = courseText(opened.doc);
    if (read !== base.course && read !== reindent(base.course)) throw new Error(RECOVERY_MESSAGES.changedWhileOpening);
  }
  // Whether the recovery file may hold unsaved work (a copy, or one that could not be read).
  let copyHeld = checkpoint !== undefined || error !== undefined;
  // A save that stopped before the course was replaced is rolled back by the opening, which
  // writes a receipt for the same course and history: the checkpoint's base is still what is saved.
  const rolledBackToBase =
    checkpoint !== undefined && base.course === checkpoint.base.course && base.history === checkpoint.base.history;
  if (checkpoint && !interrupted && !rolledBackToBase && !sameBase(base, checkpoint.base)) {
    const ownResult = (await sha256Hex(base.course)) === checkpoint.targetHash && base.history === checkpoint.active;
    if (ownResult || savedAfter(checkpoint, base)) checkpoint = undefined;
    else error = RECOVERY_MESSAGES.changedAfterCopy;
  }
  let restored: RestoredState | undefined;
  if (checkpoint && error === undefined) {
    try {
      restored = await replayCheckpoint(checkpoint, store, validator);
    } catch (replayError) {
      error = errorMessage(replayError) || RECOVERY_MESSAGES.invalid;
    }
  }
  let prompt: RecoveryPrompt | undefined =
    checkpoint || error !== undefined
      ? { batches: restored?.batches ?? 0, time: checkpoint?.time ?? '', error, interrupted }
      : undefined;

  let closed = false;
  let queue: Promise<unknown> = Promise.resolve();
  let lastWritten: { base: CheckpointBase; active: string; hash: string } | undefined;

  // Per base (by identity): the SHA-256 of its course bytes on disk, once known to match the
  // text, so checks before writes hash the course where it is; and the base as checkpoints hold it.
  const hashFile = store.fileSha256;
  let baseCourseSha256: { base: CheckpointBase; sha256: string } | undefined;
  let baseBytes: { base: CheckpointBase; bytes: Uint8Array } | undefined;
  // Per base: the bytes of its course file and their SHA-256, when held.
  let diskCourse: { base: CheckpointBase; bytes: Uint8Array; sha256: string } | undefined;
  if (hashFile && !interrupted) {
    // The loader hashed the bytes it read when they are the text's own: the text is not encoded again.
    const read = base === opened.texts ? opened.courseSha256 : undefined;
    // The reader hashed the course on disk under the lease when it confirmed an earlier read.
    const known = base === opened.texts ? opened.diskCourseSha256 : undefined;
    const [onDisk, text] = await Promise.all([known ?? hashFile(COURSE_FILE), read ?? sha256Hex(base.course)]);
    // Trusted only as the hash of the text read at open: a file changed since (or one that does not
    // read back to the same bytes, such as one with a byte-order mark) keeps the full reads.
    if (onDisk !== undefined && onDisk === text) {
      baseCourseSha256 = { base, sha256: onDisk };
      if (loaded.course) diskCourse = { base, bytes: loaded.course, sha256: onDisk };
    }
  }
  // Held from here on only as the course on disk, and only while it is.
  delete loaded.course;
  const checkpointBase = () => {
    if (baseBytes?.base !== base) baseBytes = { base, bytes: checkpointBaseBytes(base) };
    return baseBytes.bytes;
  };

  /** Whether the saved texts on disk are still the base; `hashed`: the course on disk, hashed since it was set. */
  const savedIsBase = async (hashed?: Promise<string | undefined>): Promise<boolean> => {
    const known = baseCourseSha256?.base === base ? baseCourseSha256.sha256 : undefined;
    if (known === undefined || !hashFile) return sameBase(await readSavedTexts(store), base);
    const now = await readSavedState(store, hashFile, hashed);
    return now.courseSha256 === known && now.history === base.history && now.receipt === base.receipt;
  };

  // Tasks asked for and not yet settled.
  let queued = 0;
  const enqueue = <T>(task: () => Promise<T>): Promise<T> => {
    queued += 1;
    const run = queue.then(() => {
      if (closed) throw new Error(RECOVERY_MESSAGES.closed);
      return task();
    });
    queue = run.catch(() => undefined).then(() => void (queued -= 1));
    return run;
  };

  const reminder = {
    add() {
      const r = options.reminder;
      if (!r) return;
      if (!addReminder(r.storage, r.path, r.name(), clock).stored) options.onReminderNotStored?.();
    },
    remove() {
      const r = options.reminder;
      if (!r) return;
      if (!removeReminder(r.storage, r.path).stored) options.onReminderNotStored?.();
    },
  };
  if (prompt) reminder.add();
  else reminder.remove();

  const verifyBase = async () => {
    await guard();
    if (!(await savedIsBase())) throw new Error(RECOVERY_MESSAGES.changedElsewhere);
    await guard();
    if (closed) throw new Error(RECOVERY_MESSAGES.closed);
  };

  const clear = async () => {
    await guard();
    await store.writeFile(CHECKPOINT_FILE, utf8(CLEARED_TEXT));
    lastWritten = undefined;
    copyHeld = false;
  };

  /** Whether the course and its history are the saved ones: then there is nothing to recover. */
  const isSaved = (hash: string, course: Uint8Array, active: string) => {
    const known = baseCourseSha256?.base === base ? baseCourseSha256.sha256 : undefined;
    const sameCourse = known !== undefined ? hash === known : decodeUtf8(course) === base.course;
    return sameCourse && (active === base.history || active === joinLines(reserialise(nonBlankLines(base.history))));
  };

  // Saves asked for so far. A checkpoint asked for before a save holds no more than that save
  // does, so it is left out once the save is queued behind it; the save writes it after all
  // when the save fails or the course moved on meanwhile.
  let saveCalls = 0;
  let skipped: { document: unknown; log: OperationLog } | undefined;
  // Settles when the next save is asked for: a check running elsewhere is not waited for then.
  const nextSave = () => {
    let asked!: () => void;
    const promise = new Promise<typeof SUPERSEDED>((resolve) => (asked = () => resolve(SUPERSEDED)));
    return { promise, asked };
  };
  let saveAsked = nextSave();
  const superseded = (askedAt: number, document: unknown, log: OperationLog) => {
    if (saveCalls === askedAt) return false;
    skipped = { document, log };
    return true;
  };

  const writeCheckpoint = async (document: unknown, log: OperationLog, askedAt = saveCalls) => {
    if (superseded(askedAt, document, log)) return;
    const saving = saveAsked.promise;
    const course = courseFileBytes(document, log);
    const active = log.toJSONL();
    const hash = await sha256Hex(course);
    await verifyBase();
    if (lastWritten && sameBase(lastWritten.base, base) && lastWritten.active === active && lastWritten.hash === hash)
      return;
    // Edits undone back to the saved course leave nothing to recover: a copy of it would be the
    // size of the course, written for nothing, often while the author saves.
    if (isSaved(hash, course, active)) {
      if (copyHeld && !superseded(askedAt, document, log)) await clear();
      return;
    }
    const next: RecoveryCheckpoint = { version: 1, time: clock(), base: { ...base }, active, targetHash: hash };
    const checking = options.checkElsewhere
      ? options.checkElsewhere(next)
      : checkedCheckpoint(next, { baseBytes: checkpointBase(), ...(validator ? { validator } : {}) });
    const checked = await Promise.race([checking, saving]);
    if (checked === SUPERSEDED) {
      checking.catch(() => undefined);
      superseded(askedAt, document, log);
      return;
    }
    const { bytes, added } = checked;
    await assertAssetsPresent(store, added);
    await guard();
    if (superseded(askedAt, document, log)) return;
    await store.writeFile(CHECKPOINT_FILE, bytes);
    lastWritten = { base: { ...base }, active, hash };
    copyHeld = true;
  };

  const session: RecoverySession = {
    get opened() {
      return opened;
    },
    get prompt() {
      return prompt;
    },
    get interrupted() {
      return interrupted;
    },
    checkpoint(document, log) {
      const askedAt = saveCalls;
      return enqueue(async () => {
        if (prompt) return;
        reminder.add();
        await writeCheckpoint(document, log, askedAt);
      });
    },
    restore() {
      return enqueue(async () => {
        if (!restored || error !== undefined || !checkpoint) throw new Error(error ?? RECOVERY_MESSAGES.none);
        await guard();
        const state = restored;
        if (interrupted) {
          const saved = await readSavedTexts(store);
          if (!(await interruptedSaveMatch(saved.receipt, checkpoint)))
            throw new Error(RECOVERY_MESSAGES.interruptedChanged);
          const options2 = {
            savedRevision: -1,
            validator,
            ...(options.appVersion ? { appVersion: options.appVersion } : {}),
          };
          await saveProject(store, state.doc, state.log, 0, options2);
          base = await readSavedTexts(store);
          await clear();
          reminder.remove();
        } else {
          await verifyBase();
          reminder.add();
        }
        restored = undefined;
        checkpoint = undefined;
        prompt = undefined;
        interrupted = false;
        return state;
      });
    },
    discard() {
      return enqueue(async () => {
        if (interrupted) throw new Error(RECOVERY_MESSAGES.discardInterrupted);
        await verifyBase();
        await clear();
        checkpoint = undefined;
        restored = undefined;
        error = undefined;
        prompt = undefined;
        reminder.remove();
      });
    },
    save(document, log, savedCursor, given = {}) {
      saveCalls += 1;
      saveAsked.asked();
      saveAsked = nextSave();
      // With nothing else under way, the course on disk is hashed where it lies while the page makes
      // the new bytes, so the check that it is still the saved one waits for little.
      const baseAtCall = base;
      const diskHashed =
        hashFile && queued === 0 && baseCourseSha256?.base === base ? hashFile(COURSE_FILE) : undefined;
      diskHashed?.catch(() => undefined);
      const courseBytes = courseFileBytes(document, log);
      // Hashed off the page's thread while the folder is checked.
      const courseSha256 = sha256Hex(courseBytes);
      courseSha256.catch(() => undefined);
      // Measured here too, while the host hashes: the part of the course to send.
      const endsOf = store.writeFileSpliced && diskCourse?.base === base ? diskCourse : undefined;
      const ends = endsOf ? sharedEnds(endsOf.bytes, courseBytes) : undefined;
      // Decoded only where a text is compared or parsed: a save that appends never needs it.
      let text: string | undefined;
      const course = () => (text ??= decodeUtf8(courseBytes));
      const logText = log.toJSONL();
      const cursor = log.cursor;
      const revision = log.revision;
      const cleanTail = log.cleanTailCursor;
      const retiredNow = log.issuedIdsOutsideHistory();
      const validation = given.validation ?? validateWith(validator, document);
      const saving = enqueue(async () => {
        if (prompt) throw new Error(RECOVERY_MESSAGES.promptOpen);
        reminder.add();
        await guard();
        const unchanged = await savedIsBase(base === baseAtCall ? diskHashed : undefined);
        const saved = unchanged ? base : await readSavedTexts(store);
        if (unchanged || sameBase(saved, base)) {
          const sameHistory = logText === joinLines(reserialise(nonBlankLines(base.history)));
          if (sameHistory && course() === reindent(base.course)) {
            await clear();
            reminder.remove();
            return {
              savedCursor: cursor,
              savedRevision: revision,
              wroteCourseFile: false,
              appendedLogEntries: 0,
              validation,
            };
          }
          // No checkpoint of its own first: the save's receipt lets the next opening finish or undo
          // an interrupted save. A checkpoint already on disk is brought up below.
        } else {
          const own = await ownInterruptedSave(saved, course(), logText);
          if (!own) throw new Error(RECOVERY_MESSAGES.changedElsewhere);
        }
        await guard();
        // The log is taken as it was at the call from its lines; the document is not needed to write
        // them, and the course is written from the bytes made at the call, so it is made only once.
        const fresh = OperationLog.fromJSONL(logText, validator ? { validator } : {});
        // The snapshot keeps what the log knew at the call: which lines are still those on disk
        // (so the save appends) and the ids that must never be issued again.
        fresh.cleanTailCursor = Math.min(cleanTail, fresh.cleanTailCursor);
        for (const id of retiredNow) fresh.retiredIds.add(id);
        // Retired ids are written only when the course no longer holds them: then it is read back.
        const snapshot = fresh.issuedIdsOutsideHistory().length > 0 ? (JSON.parse(course()) as JsonObject) : {};
        // A checkpoint on disk describes older work than this save. It is cleared once the save
        // has committed; should the program stop in between, the next opening finds its batches at
        // the start of the saved history and drops it, so it is not written again here.
        let written: CheckpointBase | undefined;
        let writtenSha256: string | undefined;
        const saveOptions = {
          savedRevision: -1,
          validator,
          // Checked on disk just now: the course the save replaces is not read back to hash it.
          ...(unchanged && baseCourseSha256?.base === base ? { savedCourseSha256: baseCourseSha256.sha256 } : {}),
          ...(unchanged && diskCourse?.base === base
            ? {
                courseOnDisk: {
                  bytes: diskCourse.bytes,
                  sha256: diskCourse.sha256,
                  ...(ends && endsOf === diskCourse ? { ends } : {}),
                },
              }
            : {}),
          courseBytes,
          courseSha256,
          validation,
          // Not spread: the course text is made from the bytes only when first read.
          onWritten: (texts: SavedTexts) => {
            written = texts;
            writtenSha256 = texts.courseSha256;
          },
          ...(options.appVersion ? { appVersion: options.appVersion } : {}),
        };
        const result = await saveProject(
          store,
          snapshot,
          fresh,
          Math.max(0, Math.min(savedCursor, cursor)),
          saveOptions,
        );
        log.cleanTailCursor = log.revision === revision ? cursor : Math.min(log.cleanTailCursor, cursor);
        base = written ?? (await readSavedTexts(store));
        if (written && writtenSha256 !== undefined) baseCourseSha256 = { base, sha256: writtenSha256 };
        diskCourse =
          written && writtenSha256 !== undefined ? { base, bytes: courseBytes, sha256: writtenSha256 } : undefined;
        await clear();
        prompt = undefined;
        reminder.remove();
        return { ...result, savedCursor: cursor, savedRevision: revision };
      });
      const askedAt = saveCalls;
      // A checkpoint left out for this save is written when the save did not take in its work.
      const catchUp = (failed: boolean) => {
        const left = skipped;
        if (!left || saveCalls !== askedAt) return;
        skipped = undefined;
        if (!failed && left.log.cursor === cursor && left.log.revision === revision) return;
        enqueue(() => writeCheckpoint(left.document, left.log)).catch(() => undefined);
      };
      saving.then(
        () => catchUp(false),
        () => catchUp(true),
      );
      return saving;
    },
    idle() {
      return queue.then(() => undefined);
    },
    close() {
      const done = queue.then(() => undefined);
      closed = true;
      return done;
    },
  };

  // This session's own save that stopped between its receipts: the pending receipt names this
  // course and log, and the files are the base, the new ones, or the base with part of the append.
  async function ownInterruptedSave(saved: CheckpointBase, course: string, logText: string): Promise<boolean> {
    let receipt: SaveReceipt;
    try {
      receipt = parseReceipt(utf8(saved.receipt));
    } catch {
      return false;
    }
    if (receipt.state !== 'pending') return false;
    if (receipt.courseSha256 !== (await sha256Hex(course)) || receipt.logSha256 !== (await sha256Hex(logText)))
      return false;
    const courseOk = saved.course === base.course || saved.course === course;
    const historyOk = saved.history.startsWith(base.history) || saved.history === logText;
    return courseOk && historyOk;
  }

  return session;
}
