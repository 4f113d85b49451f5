// Loading and saving a project folder with its crash-safe save receipt.
import { AUTHORED_ID, collectAuthoredIds, reduceAuthoredIds } from '../authored-ids';
import type { JsonObject } from '../json';
import { OperationLog, type FromJsonlOptions, type OperationLogOptions } from '../log';
import type { DocumentValidator, ValidationIssue } from '../problems';
import { defaultValidator } from '../validator';
import { errorMessage, InterruptedProjectSaveError, InvalidProjectPreviewError, ProjectFileNotFoundError } from './errors';
import { decodeUtf8, isSha256Hex, sha256Hex, utf8 } from './hash';
import { COURSE_FILE, normalizeProjectPath } from './paths';
import type { ProjectStore } from './store';

export const HISTORY_FILE = 'history/log.jsonl';
export const RECEIPT_FILE = 'history/save-state.json';
export const RETIRED_IDS_FILE = 'history/retired-ids.json';
export const METADATA_FILE = 'project.json';
export const PREVIEW_FILE = 'preview.png';
export const REPORT_JSON_FILE = 'fidelity-report.json';
export const REPORT_MD_FILE = 'fidelity-report.md';
const RECEIPT_LIMIT = 65_536;
const PREVIEW_LIMIT = 16_777_216;
const DEFAULT_APP_VERSION = '0.1.0';
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

export interface ValidationSummary {
  valid: boolean;
  schemaErrors: ValidationIssue[];
  semanticErrors: ValidationIssue[];
}


export interface SaveReceipt {
  version: 1;
  state: 'pending' | 'committed';
  courseSha256: string;
  historySha256: string;
  logSha256: string;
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
}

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

export function validateWith(validator: DocumentValidator | undefined, doc: unknown): ValidationSummary {
  const result = (validator ?? defaultValidator()).validateDocument(doc);
  return {
    valid: result.schemaErrors.length === 0 && result.semanticErrors.length === 0,
    schemaErrors: result.schemaErrors,
    semanticErrors: result.semanticErrors,
  };
}

export function courseText(doc: unknown): string {
  return JSON.stringify(doc, null, 2) + '\n';
}

export function parseJsonFile(text: string, file: string): unknown {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error(`Failed to parse ${file}: ${errorMessage(error)}`);
  }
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

export function parseReceipt(bytes: Uint8Array): SaveReceipt {
  if (bytes.length > RECEIPT_LIMIT) throw new InterruptedProjectSaveError('Project save state is too large');
  let value: unknown;
  try {
    value = JSON.parse(decodeUtf8(bytes));
  } catch {
    throw new InterruptedProjectSaveError('Project save state is invalid');
  }
  const ok =
    value !== null &&
    typeof value === 'object' &&
    !Array.isArray(value) &&
    Object.keys(value).length === RECEIPT_KEYS.length &&
    RECEIPT_KEYS.every((k) => Object.prototype.hasOwnProperty.call(value, k));
  const r = value as Record<string, unknown>;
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
  const ordered = {
    version: receipt.version,
    state: receipt.state,
    courseSha256: receipt.courseSha256,
    historySha256: receipt.historySha256,
    logSha256: receipt.logSha256,
  };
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

export async function loadProject(store: ProjectStore, options: ProjectOptions = {}): Promise<LoadResult> {
  const first = await readReceipt(store);
  if (first.receipt?.state === 'pending') throw new InterruptedProjectSaveError();
  const courseBytes = await store.readFile(COURSE_FILE);
  let courseSource: string;
  try {
    courseSource = decodeUtf8(courseBytes);
  } catch (error) {
    throw new Error(`Failed to parse ${COURSE_FILE}: ${errorMessage(error)}`);
  }
  const doc = parseJsonFile(courseSource, COURSE_FILE) as JsonObject;
  const validation = validateWith(options.validator, doc);
  const history = await readTextIfPresent(store, HISTORY_FILE);
  const log = history !== undefined ? OperationLog.fromJSONL(history, loadModeOptions(doc, options)) : newLog(doc, options);
  const retired = await readTextIfPresent(store, RETIRED_IDS_FILE);
  if (retired !== undefined) addRetiredIds(log, retired);
  const second = await readReceipt(store);
  if (second.receipt?.state === 'pending' || second.text !== first.text) {
    throw new InterruptedProjectSaveError('Project save state changed while reading');
  }
  rememberSavedRevision(log, log.revision);
  const result: LoadResult = { doc, log, validation };
  const metadataText = await readTextIfPresent(store, METADATA_FILE);
  if (metadataText !== undefined) result.metadata = parseJsonFile(metadataText, METADATA_FILE);
  const reportJson = await readTextIfPresent(store, REPORT_JSON_FILE);
  const reportMd = await readTextIfPresent(store, REPORT_MD_FILE);
  if (reportJson !== undefined || reportMd !== undefined) {
    result.report = {};
    if (reportJson !== undefined) result.report.json = parseJsonFile(reportJson, REPORT_JSON_FILE);
    if (reportMd !== undefined) result.report.markdown = reportMd;
  }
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
  const present = collectAuthoredIds(doc);
  const outside = log.issuedIdsOutsideHistory().filter((id) => !present.has(id));
  const reduced = reduceAuthoredIds(outside);
  if (reduced.length === 0) return undefined;
  return JSON.stringify({ version: 1, ids: [...reduced].sort() }) + '\n';
}

export async function saveProject(
  store: ProjectStore,
  document: unknown,
  log: OperationLog,
  savedCursor: number,
  options: ProjectOptions & { savedRevision?: number } = {},
): Promise<SaveResult> {
  const validation = validateWith(options.validator, document);
  const cursor = log.cursor;
  const revision = log.revision;
  const savedRevision = options.savedRevision ?? rememberedSavedRevision(log) ?? 0;
  const appendable = log.cleanTailCursor >= savedCursor && cursor >= savedCursor;
  const changed = revision !== savedRevision || cursor !== savedCursor || !appendable;
  const course = courseText(document);
  const fullLog = log.toJSONL();
  const newLines = log.toJSONL({ fromIndex: Math.max(0, savedCursor) });

  const { receipt } = await readReceipt(store);
  if (!changed) {
    if (receipt?.state === 'pending') throw new InterruptedProjectSaveError();
    return { savedCursor: cursor, savedRevision: revision, wroteCourseFile: false, appendedLogEntries: 0, validation };
  }
  // Encoded once: the bytes that are hashed are the bytes that are written.
  const courseBytes = utf8(course);
  const courseSha256 = await sha256Hex(courseBytes);
  const logSha256 = await sha256Hex(fullLog);

  const existingHistory = await readTextIfPresent(store, HISTORY_FILE);
  let history: string;
  let appended = 0;
  if (appendable && cursor > savedCursor && savedCursor >= 0 && (savedCursor === 0 || existingHistory !== undefined)) {
    appended = cursor - savedCursor;
    if (savedCursor === 0) history = newLines;
    else {
      const base = existingHistory!;
      history = (base === '' || base.endsWith('\n') ? base : base + '\n') + newLines;
    }
  } else {
    // Also when the history file went missing under a saved cursor: rewriting the whole
    // history keeps the earlier batches instead of leaving only the new lines on disk.
    history = fullLog;
  }

  if (receipt?.state === 'pending') {
    if (receipt.courseSha256 !== courseSha256 || receipt.logSha256 !== logSha256) throw new InterruptedProjectSaveError();
    if (existingHistory !== undefined && (await sha256Hex(existingHistory)) === receipt.historySha256) {
      history = existingHistory;
    }
  }
  const historyBytes = utf8(history);
  const historySha256 = await sha256Hex(historyBytes);
  if (receipt?.state === 'pending' && receipt.historySha256 !== historySha256) throw new InterruptedProjectSaveError();

  const pending: SaveReceipt = { version: 1, state: 'pending', courseSha256, historySha256, logSha256 };
  await store.writeFile(RECEIPT_FILE, utf8(receiptText(pending)));
  await store.writeFile(HISTORY_FILE, historyBytes);
  await store.writeFile(COURSE_FILE, courseBytes);
  const retired = retiredIdsText(log, document);
  if (retired !== undefined) await store.writeFile(RETIRED_IDS_FILE, utf8(retired));
  if (!(await store.exists(METADATA_FILE))) {
    await store.writeFile(METADATA_FILE, utf8(metadataText(options.appVersion, nowIso(options.clock))));
  }
  await store.writeFile(RECEIPT_FILE, utf8(receiptText({ ...pending, state: 'committed' })));

  log.cleanTailCursor = log.revision === revision ? cursor : Math.min(log.cleanTailCursor, cursor);
  rememberSavedRevision(log, revision);
  return { savedCursor: cursor, savedRevision: revision, wroteCourseFile: true, appendedLogEntries: appended, validation };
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
  assetCopies: Array<{ targetPath: string; bytes?: Uint8Array; read?: () => Promise<Uint8Array> }>;
  appVersion?: string;
  createdAt: string;
  fidelityMarkdown: string;
  fidelityJson: string;
}

export async function writeInitialProject(
  store: ProjectStore,
  project: InitialProject,
  options: { validator?: DocumentValidator } = {},
): Promise<void> {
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
  for (const asset of project.assetCopies) {
    const bytes = asset.bytes ?? (asset.read ? await asset.read() : new Uint8Array());
    await store.writeFile(asset.targetPath, bytes);
  }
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
