// Opening, creating, saving and closing the one open course, in the order the shell needs.
import {
  InterruptedProjectSaveError,
  MemoryProjectStore,
  ProjectFileNotFoundError,
  ensureCourseFile,
  loadProject,
  openRecoverySession,
  prepareCourseFileParts,
  type RecoveryOptions,
  type RecoveryPrompt,
  type RecoverySession,
  forgetRecentProject,
  readRecentProjects,
  reminderFolderKey,
  type PendingRecoveryEntry,
  rememberRecentProject,
  reopenRecentProject,
  type RecentProjectEntry,
  saveProject,
  saveProjectCopy,
  type JsonObject,
  type OperationLog,
  type ProjectStore,
  type ReminderStorage,
  type ValidationSummary,
} from '@dunmarrow/ops';

import { CURRENT_SCHEMA_VERSION, loadSchemaValidators } from '@dunmarrow/zoz';

type NewCourseInput = Parameters<(typeof import('../stores/editing-builders'))['create_course']>[0];

import type { LeavePermission, LeaveReason } from './leave-guard';
import { loadBuilders } from '../stores/builders';
import { RESOLVE_RECOVERY, readOnlySaveRefusal, type ReadOnlyCause } from './read-only';
import { errorText } from './status-line';

export { BROWSER_READ_ONLY, RESOLVE_RECOVERY, readOnlySaveRefusal, type ReadOnlyCause } from './read-only';

export const KEPT_IN_MEMORY = 'Kept in memory for this session only';
export const SAVE_IN_PROGRESS = 'A save is already in progress.';
export const NOT_AVAILABLE_FOR_SAVING = 'The course is not available for saving.';
export const SAVE_BEFORE_SWITCH = 'Save the current course before changing projects.';
export const COURSE_CHANGED = 'The open course changed. Try Save again.';
export const PROJECT_SAVED = 'Project saved.';
export const SAVED_EARLIER = 'Saved earlier changes. Newer changes are still unsaved.';
export const PROJECT_CLOSED = 'Project closed.';
export const RECOVERY_RESTORED = 'Unsaved changes restored. Save to keep them in the project.';
export const INTERRUPTED_RESTORED = 'The interrupted Save was restored and completed.';
export const RECOVERY_DISCARDED = 'Recovery copy discarded. The saved course is unchanged.';
export const SESSION_CHANGED = 'This recovery session is read-only or has changed.';
export const CHECKPOINT_DELAY_MS = 1000;
/** Each slice of the course file's preparation while the author pauses. */
const PREPARE_SLICE_MS = 12;
/** The pause after a change before that preparation starts, so it never follows a keystroke at once. */
const PREPARE_DELAY_MS = 250;
export const REMINDER_NOT_DESKTOP =
  'Open this recovery project in the Windows desktop app or the macOS desktop app. Its reminder has been kept.';
export const REMINDER_INVALID = 'The restart reminder is invalid. Open the project folder normally.';
export const REMINDER_OTHER_FOLDER =
  'That is a different project folder. Choose the folder shown in this reminder; its unsaved changes have been kept.';
export const NOTHING_TO_RECOVER = 'No unsaved changes remain in this folder. Its saved course is open.';
export const REMINDER_NOT_STORED =
  'The restart reminder could not be updated. Reopen the project folder to check its recovery state.';
export const RECENT_IN_BROWSER =
  'Recent folders can be reopened in the desktop app. Use Open project to choose a browser folder.';
export const RECOVERY_KEPT = 'Recovery copy kept. Reopen the project to restore or discard it; this view is read-only.';
export const LEASE_REQUIRED = 'A current native writer lease is required.';
export const READ_ONLY_WRITE = 'This project is read-only. Open it for editing after the other writer finishes.';
export const DESTINATION_READ_ONLY = 'Choose a folder available for editing to save this course.';
export const BROWSER_LOCK_HELD = 'Another browser session is writing a project. Close it before saving to a folder.';
export const NEWER_VERSION =
  'This project was saved by a newer version of Pelmar. Update Pelmar to open it; its files were not changed.';
export const RECENT_FAILED =
  'Could not open this recent project. It may have moved or be missing. Use Open project to choose its folder, or remove the entry. ';

export interface PickedProject {
  store: ProjectStore;
  /** The folder on disk; absent for browser folders. */
  path?: string;
  name: string;
  /** Told to the author after a save into this folder (where it went, a changed name). */
  notice?: string;
  /** The host made this folder for the save; it is removed again when the save leaves it empty. */
  created?: boolean;
}

type PreviewContext = { project: string; generation: number; locked: boolean };

/** The host's view of the open project (the assistant channel's editor context). */
export interface EditorContext {
  generation: number;
  project: string | null;
  locked: boolean;
}

/** The assistant channel's project commands as the flows call them. */
export interface AgentProjectClient {
  setProject(folder: string | null): Promise<EditorContext>;
  openReadOnly(folder: string): Promise<EditorContext>;
  setUnsavedProject(title: string): Promise<EditorContext>;
  setUnsavedTitle(title: string): Promise<EditorContext>;
  assertLease(generation: number): Promise<void>;
  reportSaved(generation: number, saved: boolean): Promise<void>;
}

/** The page-wide lock that lets one browser tab write a project folder at a time. */
export interface WriterLock {
  take(): Promise<boolean>;
  release(): void;
  readonly held: boolean;
}

/** The parts of the document store the flows drive. */
export interface FlowDocuments {
  readonly doc: JsonObject | undefined;
  readonly log: OperationLog;
  readonly dirty: boolean;
  readonly persistent: boolean;
  readonly savedCursor: number;
  readonly savedRevision: number;
  open(
    document: JsonObject,
    log?: OperationLog,
    options?: {
      persistent?: boolean;
      validation?: ValidationSummary;
      /** The check of this very document, made elsewhere. */
      checking?: Promise<ValidationSummary>;
      /** Checked by the store once the window has drawn it. */
      checkAfterFirstFrame?: boolean;
    },
  ): void;
  close(): void;
  setPersistent(flag: boolean): void;
  markSaved(marks?: { savedCursor?: number; savedRevision?: number }): void;
  /** The open course's validation; `running` while a change waits to be checked. */
  readonly validation?: { running: boolean } & ValidationSummary;
}

function settledValidation(v: ValidationSummary): ValidationSummary {
  return { valid: v.valid, schemaErrors: v.schemaErrors, semanticErrors: v.semanticErrors };
}

export interface FlowFlags {
  saving: boolean;
  opening: boolean;
  previewing: boolean;
  readOnly: boolean;
  saveUnconfirmed: boolean;
}

export interface ProjectFlowHooks {
  documents: FlowDocuments;
  flags: FlowFlags;
  status(text: string): void;
  /** Asks the unsaved-work question; undefined when the author cancelled. */
  requestLeave(reason: LeaveReason): Promise<LeavePermission | undefined>;
  commitLeave(reason: LeaveReason, permission: LeavePermission | undefined): boolean | Promise<boolean>;
  pickProject(): Promise<PickedProject | undefined>;
  /** The destination of a save to a new folder; the course title names its default. */
  pickDestination(title: string, courseTitle: string): Promise<PickedProject | undefined>;
  /** Removes a folder the host made for a save that left it empty. */
  removeEmptyFolder?(path: string): Promise<void>;
  /** Desktop: the assistant channel's project lease. */
  agent?: AgentProjectClient;
  /** Desktop: opens a folder's lease, asking the author when another writer holds it; null when cancelled. */
  openFolder?(path: string): Promise<EditorContext | null>;
  /** Browser mode: the one-writer lock for folder projects. */
  writerLock?: WriterLock;
  /** The new-course dialog; undefined when cancelled. */
  askNewCourse(): Promise<NewCourseInput | undefined>;
  /** Desktop only: confirms a recent folder (the picker opened at it) and gives its store. */
  pickRecent?: (path: string) => Promise<string | undefined>;
  storeFor?: (path: string) => PickedProject;
  storage?: ReminderStorage | undefined;
  appVersion?: string;
  /** Settles once the window can show a course; a course opens only after it. */
  beforeOpen?(): Promise<void>;
  afterOpen?(doc: JsonObject): void;
  afterClose?(): void;
  onSaveFeedback?(text: string): void;
  /** Told after every save into a folder, with the saved course. */
  afterSave?(store: ProjectStore, doc: JsonObject): void;
  /** Told whenever the recovery offer opens, closes or changes. */
  onRecoveryChange?(state: RecoveryState): void;
  /** Told whenever the project becomes read-only, changes its cause or can be saved again. */
  onReadOnlyChange?(cause: ReadOnlyCause | undefined): void;
  clock?: () => string;
  /** True while something else holds checkpoints back (closing, the unsaved-work question). */
  checkpointsHeld?(): boolean;
  /** Recovery checkpoints made ready away from the page, where a worker can run. */
  checkElsewhere?: RecoveryOptions['checkElsewhere'];
  /** The whole-course check of a course just read, away from the page (on a copy of the bytes). */
  checkCourse?: (bytes: Uint8Array, doc: JsonObject) => Promise<ValidationSummary>;
}

/** What the recovery dialog shows. */
export interface RecoveryState {
  open: boolean;
  prompt: RecoveryPrompt | undefined;
  busy: boolean;
  problem: string | undefined;
  readOnly: boolean;
}

export interface ActiveProject {
  store: ProjectStore;
  path?: string;
  name?: string;
  memory: boolean;
  context?: EditorContext;
}

/** The author cancelled opening a folder another writer holds. */
class OpeningCancelled extends Error {}

const SUPPORTED_FORMAT = 1;
const SUPPORTED_SCHEMA = CURRENT_SCHEMA_VERSION.split('.').map((p) => Number.parseInt(p, 10));

/** A host or store sentence without its "Try:" hint, to quote inside ours. */
function withoutHint(text: string): string {
  return text.replace(/\.?\s*Try:.*$/s, '');
}

export const DAMAGED_FOLDER = 'This project folder could not be opened because its files are incomplete or damaged';
export const NO_COURSE_HERE =
  "This folder holds no Pelmar course (course.zoz.json is missing). Choose the course's own folder.";

/** What the author reads when a folder did not open; nothing in it has been changed. */
export function openFailureText(error: unknown): string {
  if (error instanceof InterruptedProjectSaveError) return error.message;
  if (error instanceof ProjectFileNotFoundError && error.path === 'course.zoz.json') return NO_COURSE_HERE;
  const text = errorText(error, 'The course could not be opened.');
  if (/^Failed to parse |Invalid JSON on JSONL line|JSON at position|Unexpected end of JSON/i.test(text)) {
    return `${DAMAGED_FOLDER} (${text.replace(/\.$/, '')}). Nothing in the folder was changed; restore it from a backup or choose another folder.`;
  }
  return text;
}

/** True when the folder's project file or course was written by a newer program. */
function fromNewerVersion(doc: JsonObject, metadata: unknown): boolean {
  const format = (metadata as { formatVersion?: unknown } | undefined)?.formatVersion;
  if (typeof format === 'number' && format > SUPPORTED_FORMAT) return true;
  const schema = doc.schemaVersion;
  if (typeof schema !== 'string') return false;
  const [major, minor] = schema.split('.').map((p) => Number.parseInt(p, 10));
  if (!Number.isFinite(major) || !Number.isFinite(minor)) return false;
  return major! > SUPPORTED_SCHEMA[0]! || (major === SUPPORTED_SCHEMA[0] && minor! > SUPPORTED_SCHEMA[1]!);
}

function courseTitleOf(doc: JsonObject | undefined): string {
  const t = doc?.title;
  return typeof t === 'string' && t.trim() ? t.trim() : 'Untitled Course';
}

export function createProjectFlows(hooks: ProjectFlowHooks) {
  const { documents, flags } = hooks;
  const agent = hooks.agent;
  let active: ActiveProject | undefined;
  const courseFileWritten = new WeakSet<ProjectStore>();
  let queue: Promise<unknown> = Promise.resolve();
  let session: RecoverySession | undefined;
  let recoveryBusy = false;
  let recoveryProblem: string | undefined;
  let recoveryDeferred = false;
  /** A recovery copy of the open course was written in this session. */
  let copyWritten = false;
  let readOnlyCause: ReadOnlyCause | undefined;
  /** The channel knows the open memory course as unsaved. */
  let unsavedKnown = false;

  function setReadOnly(cause: ReadOnlyCause | undefined) {
    readOnlyCause = cause;
    flags.readOnly = cause !== undefined;
    hooks.onReadOnlyChange?.(cause);
  }

  function recoveryState(): RecoveryState {
    const prompt = session?.prompt;
    return {
      open: !!prompt && !recoveryDeferred,
      prompt,
      busy: recoveryBusy,
      problem: recoveryProblem,
      readOnly: flags.readOnly && readOnlyCause?.kind !== 'recovery',
    };
  }
  const recoveryChanged = () => hooks.onRecoveryChange?.(recoveryState());

  let checkpointTimer: ReturnType<typeof setTimeout> | undefined;

  function cancelCheckpoint() {
    if (checkpointTimer !== undefined) clearTimeout(checkpointTimer);
    checkpointTimer = undefined;
  }

  const checkpointBlocked = () =>
    !session ||
    !documents.doc ||
    !documents.dirty ||
    flags.readOnly ||
    flags.saving ||
    flags.opening ||
    recoveryBusy ||
    session.prompt !== undefined ||
    hooks.checkpointsHeld?.() === true;

  /** Called on every change of the course: restarts the quiet period before the next recovery copy. */
  function scheduleCheckpoint() {
    cancelCheckpoint();
    if (checkpointBlocked()) return;
    checkpointTimer = setTimeout(() => {
      checkpointTimer = undefined;
      void writeCheckpoint();
    }, CHECKPOINT_DELAY_MS);
    prepareCourseFile();
  }

  let preparing: ReturnType<typeof setTimeout> | undefined;

  /**
   * Writes out, a few slides per task once the author pauses, the slides the recovery copy will
   * need, so that the first copy (or save) of a large course does not stop the page for the whole
   * course at once.
   */
  function prepareCourseFile() {
    // Each change starts the pause again; slices run only while no change comes.
    if (preparing !== undefined) clearTimeout(preparing);
    const step = () => {
      preparing = undefined;
      if (checkpointBlocked()) return;
      if (!prepareCourseFileParts(documents.doc, documents.log, PREPARE_SLICE_MS)) preparing = setTimeout(step, 0);
    };
    preparing = setTimeout(step, PREPARE_DELAY_MS);
  }

  async function writeCheckpoint(): Promise<void> {
    const current = session;
    if (!current || checkpointBlocked()) return;
    try {
      await current.checkpoint(documents.doc, documents.log);
      if (session === current) copyWritten = true;
    } catch (error) {
      if (session === current) hooks.status(`Recovery copy was not saved: ${errorText(error, 'unknown error')}`);
    }
  }

  async function endSession() {
    cancelCheckpoint();
    const ending = session;
    session = undefined;
    recoveryProblem = undefined;
    recoveryDeferred = false;
    copyWritten = false;
    if (ending) await ending.close().catch(() => undefined);
    recoveryChanged();
  }

  /** The lease check every write of a folder project passes, before and after the write. */
  function leaseGuard(project: ActiveProject): () => Promise<void> {
    // Read at each write: a lease taken again replaces the project's context.
    return async () => {
      if (!agent) return;
      const context = project.context;
      if (!context?.locked) throw new Error(READ_ONLY_WRITE);
      await agent.assertLease(context.generation);
    };
  }

  /** `held`: the opening's lease, beside which the course is read. */
  async function startSession(project: ActiveProject, held?: Promise<unknown>): Promise<RecoverySession> {
    // The guard holds every check and write to the session that is still the open one.
    let mine: RecoverySession | undefined;
    let current = true;
    const lease = leaseGuard(project);
    const guard = async () => {
      if (!current || (mine && session !== mine) || flags.readOnly) throw new Error(SESSION_CHANGED);
      if (agent && !project.context?.locked) throw new Error(LEASE_REQUIRED);
      await lease();
    };
    const opened = await openRecoverySession(project.store, guard, hooks.clock, {
      ...(hooks.appVersion ? { appVersion: hooks.appVersion } : {}),
      ...(project.path
        ? { reminder: { storage: hooks.storage, path: project.path, name: () => courseTitleOf(documents.doc) } }
        : {}),
      onReminderNotStored: () => hooks.status(REMINDER_NOT_STORED),
      ...(hooks.checkElsewhere ? { checkElsewhere: hooks.checkElsewhere } : {}),
      // The document store checks the course once its first frame is on screen.
      checkLater: true,
      ...(held ? { held } : {}),
    });
    mine = opened;
    const close = opened.close.bind(opened);
    return Object.assign(opened, {
      close: () => {
        current = false;
        return close();
      },
    });
  }

  // Openings run one at a time, in the order asked.
  function queued<T>(run: () => Promise<T>): Promise<T> {
    const next = queue.then(run, run);
    queue = next.catch(() => undefined);
    return next;
  }

  function remember(project: ActiveProject, title?: string) {
    if (project.memory || !project.path) return;
    rememberRecentProject(hooks.storage, { path: project.path, ...(title ? { name: title } : {}) });
  }

  /** Puts the channel back on the course that stays open after a failed switch. */
  async function restoreContext(previous: ActiveProject | undefined) {
    if (!agent) return;
    try {
      if (previous && !previous.memory && previous.path) {
        previous.context = await agent.setProject(previous.path);
        bindPreviewReads(previous);
      } else if (previous?.memory && documents.doc) await agent.setUnsavedProject(courseTitleOf(documents.doc));
      else await agent.setProject(null);
    } catch {
      // The failure that ended the switch is the one reported.
    }
  }

  /** Lets the preview read the folder's files under the lease the host just gave for it. */
  function bindPreviewReads(project: ActiveProject) {
    const store = project.store as ProjectStore & {
      setPreviewReadContext?: (context: PreviewContext, current: () => PreviewContext | undefined) => void;
    };
    const of = (c: EditorContext | undefined): PreviewContext | undefined =>
      c && typeof c.project === 'string' && c.project !== ''
        ? { project: c.project, generation: c.generation, locked: c.locked }
        : undefined;
    const context = of(project.context);
    if (!store.setPreviewReadContext || !context) return;
    store.setPreviewReadContext(context, () => of(project.context));
  }

  /** Takes the folder's lease; another writer's hold opens the course read-only. */
  async function takeLease(project: ActiveProject): Promise<ReadOnlyCause | undefined> {
    if (!agent) return undefined;
    if (project.memory || !project.path) {
      await agent.setProject(null);
      return undefined;
    }
    if (hooks.openFolder) {
      const context = await hooks.openFolder(project.path);
      if (!context) throw new OpeningCancelled();
      project.context = context;
      bindPreviewReads(project);
      return context.locked ? undefined : { kind: 'other-writer', detail: 'the lease is held elsewhere' };
    }
    try {
      project.context = await agent.setProject(project.path);
      bindPreviewReads(project);
      return project.context.locked ? undefined : { kind: 'other-writer', detail: 'the lease is held elsewhere' };
    } catch (error) {
      const detail = errorText(error, 'the project lock could not be taken');
      // Only a lock held by someone else may fall back to reading.
      if (!/locked by|lock metadata is busy/i.test(detail)) throw error;
      project.context = await agent.openReadOnly(project.path);
      bindPreviewReads(project);
      return { kind: 'other-writer', detail: withoutHint(detail) };
    }
  }

  async function openStore(
    project: ActiveProject,
    permission?: { reason: LeaveReason; permission: LeavePermission | undefined },
    built?: JsonObject,
    failurePrefix = '',
  ) {
    return queued(async () => {
      // Opening checks the course against the schema, which loads on first use, and shows it in
      // parts of the window that may still be loading: both load while the folder is read, and
      // the course shows only once they have. A failure to load them fails the opening as it is.
      const ready = Promise.all([loadSchemaValidators(), hooks.beforeOpen?.()]).then(
        () => undefined,
        (error: unknown) => ({ error }),
      );
      if (flags.saveUnconfirmed) {
        hooks.status(SAVE_BEFORE_SWITCH);
        return false;
      }
      flags.opening = true;
      const previous = active;
      let leaseTouched = false;
      let lockTaken = false;
      let next: RecoverySession | undefined;
      let starting: Promise<RecoverySession> | undefined;
      try {
        cancelCheckpoint();
        await session?.idle();
        let cause: ReadOnlyCause | undefined;
        const folder = project.store as ProjectStore & {
          setWriteGuard?: (g: (() => Promise<void>) | undefined) => void;
        };
        const held = (async () => {
          if (!built || agent) {
            leaseTouched = !!agent;
            cause = await takeLease(project);
          }
          if (agent && !project.memory) folder.setWriteGuard?.(leaseGuard(project));
          if (hooks.writerLock && !project.memory && !project.path) {
            if (!hooks.writerLock.held) {
              lockTaken = await hooks.writerLock.take();
              if (!lockTaken) cause = { kind: 'browser-lock' };
            }
          }
        })();
        // A folder's course is read beside the lease (each host reply waits for a turn of the
        // page's busy thread) and used only once it is confirmed under the lease.
        if (!built && !project.memory) {
          starting = startSession(project, held);
          starting.catch(() => undefined);
        }
        await held;
        let loaded: {
          doc: JsonObject;
          log: OperationLog | undefined;
          metadata?: unknown;
          validation?: ValidationSummary;
          courseBytes?: Uint8Array;
        };
        if (built) loaded = { doc: built, log: undefined };
        else if (project.memory)
          loaded = await loadProject(project.store, hooks.appVersion ? { appVersion: hooks.appVersion } : {});
        else {
          next = await starting!;
          loaded = next.opened;
        }
        const notReady = await ready;
        if (notReady) throw notReady.error;
        if (fromNewerVersion(loaded.doc, loaded.metadata)) throw new Error(NEWER_VERSION);
        // The check of a course read unchecked starts at once, beside everything the page does next.
        const bytes = loaded.courseBytes;
        delete loaded.courseBytes;
        const checking =
          !loaded.validation && bytes && hooks.checkCourse ? hooks.checkCourse(bytes, loaded.doc) : undefined;
        checking?.catch(() => undefined);
        if (permission && !(await hooks.commitLeave(permission.reason, permission.permission))) {
          await next?.close();
          next = undefined;
          if (leaseTouched) await restoreContext(previous);
          if (lockTaken) hooks.writerLock?.release();
          return false;
        }
        await endSession();
        // A browser folder keeps the writer lock only while a browser folder stays open.
        if (isBrowserFolder(previous) && !isBrowserFolder(project)) hooks.writerLock?.release();
        active = project;
        session = next;
        next = undefined;
        setReadOnly(cause);
        // Loading checked the course it read: the store takes that result rather than checking again.
        // A course read for the store alone is checked there, once the window has drawn it.
        documents.open(loaded.doc, loaded.log, {
          persistent: !project.memory,
          ...(loaded.validation
            ? { validation: loaded.validation }
            : checking
              ? { checking }
              : { checkAfterFirstFrame: true }),
        });
        recoveryChanged();
        remember(project, courseTitleOf(loaded.doc));
        hooks.afterOpen?.(loaded.doc);
        let text = `Loaded "${courseTitleOf(loaded.doc)}"`;
        unsavedKnown = false;
        if (project.memory && agent) {
          try {
            await agent.setUnsavedProject(courseTitleOf(loaded.doc));
            unsavedKnown = true;
          } catch (error) {
            text += ` · Assistants cannot reach this unsaved course: ${errorText(error, 'unknown error')}`;
          }
        }
        if (cause) text += ` · ${readOnlySaveRefusal(cause)}`;
        hooks.status(text);
        return true;
      } catch (error) {
        // A session still opening ends first: it holds nothing until the lease is held, and
        // whatever it opened after that is closed.
        if (!next && starting) next = await starting.catch(() => undefined);
        await next?.close().catch(() => undefined);
        if (leaseTouched) await restoreContext(previous);
        if (lockTaken) hooks.writerLock?.release();
        // Window parts or a schema that cannot load end the opening with their own error.
        const notReady = await ready;
        if (notReady) throw notReady.error;
        if (!(error instanceof OpeningCancelled)) hooks.status(failurePrefix + openFailureText(error));
        return false;
      } finally {
        flags.opening = false;
      }
    });
  }

  function isBrowserFolder(project: ActiveProject | undefined): boolean {
    return !!project && !project.memory && !project.path;
  }

  const switchBlocked = () => flags.saving || flags.opening || flags.saveUnconfirmed;

  function projectOf(picked: PickedProject): ActiveProject {
    return { store: picked.store, memory: false, name: picked.name, ...(picked.path ? { path: picked.path } : {}) };
  }

  const isOpenFolder = (path: string | undefined) =>
    !!active && !active.memory && active.path !== undefined && active.path === path;

  async function open(): Promise<boolean> {
    if (switchBlocked()) return false;
    const permission = await hooks.requestLeave('open');
    if (!permission) return false;
    let picked: PickedProject | undefined;
    try {
      picked = await hooks.pickProject();
    } catch (error) {
      hooks.status(errorText(error, 'The folder could not be opened.'));
      return false;
    }
    if (!picked) return false;
    if (isOpenFolder(picked.path)) return false;
    return openStore(projectOf(picked), { reason: 'open', permission });
  }

  /** A folder the host granted already: named on the command line, handed over or dropped. */
  async function openPath(path: string): Promise<boolean> {
    const { storeFor } = hooks;
    if (!storeFor || !path.trim()) return false;
    if (switchBlocked()) {
      hooks.status(flags.saveUnconfirmed ? SAVE_BEFORE_SWITCH : 'Finish the current step, then open the course again.');
      return false;
    }
    const picked = storeFor(path);
    if (isOpenFolder(picked.path)) return false;
    const permission = await hooks.requestLeave('open');
    if (!permission) return false;
    return openStore(projectOf(picked), { reason: 'open', permission });
  }

  async function openRecent(entry: RecentProjectEntry): Promise<boolean> {
    const { pickRecent, storeFor } = hooks;
    if (!pickRecent || !storeFor) {
      hooks.status(RECENT_IN_BROWSER);
      return false;
    }
    if (switchBlocked()) return false;
    const permission = await hooks.requestLeave('open');
    if (!permission) return false;
    let path: string | undefined;
    try {
      path = await reopenRecentProject(entry, pickRecent);
    } catch (error) {
      hooks.status(RECENT_FAILED + errorText(error, 'unknown error'));
      return false;
    }
    if (!path) return false;
    return openStore(projectOf(storeFor(path)), { reason: 'open', permission }, undefined, RECENT_FAILED);
  }

  /** The start-up offer: reopens a reminded folder; gives the sentence to show when it could not. */
  async function restoreFromReminder(entry: PendingRecoveryEntry): Promise<{ opened: boolean; problem?: string }> {
    const { pickRecent, storeFor } = hooks;
    if (!pickRecent || !storeFor) return { opened: false, problem: REMINDER_NOT_DESKTOP };
    const key = typeof entry?.path === 'string' ? reminderFolderKey(entry.path) : undefined;
    if (!key || typeof entry.name !== 'string') return { opened: false, problem: REMINDER_INVALID };
    if (switchBlocked()) return { opened: false };
    const permission = await hooks.requestLeave('open');
    if (!permission) return { opened: false };
    let path: string | undefined;
    try {
      path = await pickRecent(entry.path);
    } catch (error) {
      return { opened: false, problem: errorText(error, 'The folder could not be opened.') };
    }
    if (!path) return { opened: false };
    if (reminderFolderKey(path) !== key) return { opened: false, problem: REMINDER_OTHER_FOLDER };
    const opened = await openStore(projectOf(storeFor(path)), { reason: 'open', permission });
    if (opened && !session?.prompt) hooks.status(NOTHING_TO_RECOVER);
    return { opened };
  }

  function recent(): RecentProjectEntry[] {
    return readRecentProjects(hooks.storage);
  }

  function forgetRecent(path: string): RecentProjectEntry[] {
    return forgetRecentProject(hooks.storage, path);
  }

  async function openMemoryCourse(doc: JsonObject, permission: LeavePermission): Promise<boolean> {
    return openStore({ store: new MemoryProjectStore(), memory: true }, { reason: 'open', permission }, doc);
  }

  async function newCourse(): Promise<boolean> {
    if (switchBlocked()) return false;
    const permission = await hooks.requestLeave('open');
    if (!permission) return false;
    const input = await hooks.askNewCourse();
    if (!input) return false;
    let doc: JsonObject;
    try {
      doc = (await loadBuilders()).create_course(input);
    } catch (error) {
      hooks.status(errorText(error, 'The course could not be created.'));
      return false;
    }
    return openMemoryCourse(doc, permission);
  }

  /** Tells the channel the new title of an unsaved course. */
  async function courseTitleChanged(): Promise<void> {
    if (!agent || !unsavedKnown || !active?.memory || !documents.doc) return;
    try {
      await agent.setUnsavedTitle(courseTitleOf(documents.doc));
    } catch {
      // The channel keeps the older title; nothing the author can act on.
    }
  }

  let saving: Promise<SaveOutcome> | undefined;
  type SaveOutcome = { saved: boolean; error?: string };

  function failed(text: string): SaveOutcome {
    hooks.status(text);
    return { saved: false, error: text };
  }

  /** A folder chosen for the next save to a new folder, instead of asking the author. */
  let presetDestination: PickedProject | undefined;

  function save(options: { saveAs?: boolean; destination?: PickedProject } = {}): Promise<SaveOutcome> {
    if (saving) return Promise.resolve(failed(SAVE_IN_PROGRESS));
    presetDestination = options.destination;
    saving = runSave(options.saveAs === true).finally(() => {
      presetDestination = undefined;
      saving = undefined;
      flags.saving = false;
    });
    return saving;
  }

  async function runSave(saveAs: boolean): Promise<SaveOutcome> {
    const doc = documents.doc;
    if (!doc || flags.previewing) return failed(NOT_AVAILABLE_FOR_SAVING);
    if (session?.prompt) return failed(RESOLVE_RECOVERY);
    // A copy elsewhere keeps the author's changes when this folder cannot take them.
    const copyAllowed = saveAs && (readOnlyCause?.kind === 'other-writer' || readOnlyCause?.kind === 'lease-lost');
    if (flags.readOnly && !copyAllowed) return failed(readOnlySaveRefusal(readOnlyCause));
    flags.saving = true;
    // The session queues its save and its closing behind any copy under way.
    cancelCheckpoint();
    active ??= { store: new MemoryProjectStore(), memory: true };
    if (saveAs || active.memory || !documents.persistent)
      return saveToNewFolder(saveAs ? 'Save course as' : 'Save course', saveAs);
    const project = active;
    if (agent && project.context) {
      try {
        await agent.assertLease(project.context.generation);
      } catch (error) {
        setReadOnly({ kind: 'lease-lost', detail: withoutHint(errorText(error, 'the lease was lost')) });
        recoveryChanged();
        return failed(readOnlySaveRefusal(readOnlyCause));
      }
    }
    const log = documents.log;
    const cursor = log.cursor;
    const revision = log.revision;
    try {
      // The store has checked the course since its last change: the save need not check it again.
      const known = documents.validation;
      const validation = known && !known.running ? { validation: settledValidation(known) } : {};
      const result = session
        ? await session.save(doc, log, documents.savedCursor, validation)
        : await saveProject(project.store, doc, log, documents.savedCursor, {
            savedRevision: documents.savedRevision,
            ...validation,
            ...(hooks.appVersion ? { appVersion: hooks.appVersion } : {}),
          });
      if (documents.log === log)
        documents.markSaved({ savedCursor: result.savedCursor, savedRevision: result.savedRevision });
      copyWritten = false;
      await writeCourseFileOnce(project);
      if (agent && project.context) await agent.reportSaved(project.context.generation, true).catch(() => undefined);
      flags.saveUnconfirmed = false;
      const newer = documents.log !== log || log.cursor !== cursor || log.revision !== revision;
      const feedback = newer ? SAVED_EARLIER : PROJECT_SAVED;
      hooks.onSaveFeedback?.(feedback);
      hooks.afterSave?.(project.store, doc);
      hooks.status(feedback);
      remember(project, courseTitleOf(documents.doc));
      return { saved: true };
    } catch (error) {
      return failed(errorText(error, 'The course could not be saved.'));
    }
  }

  async function writeCourseFileOnce(project: ActiveProject): Promise<string | undefined> {
    if (courseFileWritten.has(project.store) || !project.name) return undefined;
    try {
      await ensureCourseFile(project.store, project.name);
      courseFileWritten.add(project.store);
      return undefined;
    } catch (error) {
      return errorText(error, 'unknown error');
    }
  }

  async function saveToNewFolder(title: string, saveAs: boolean): Promise<SaveOutcome> {
    const source = active!;
    const doc = documents.doc!;
    const log = documents.log;
    const cursor = log.cursor;
    const revision = log.revision;
    let picked: PickedProject | undefined;
    try {
      picked = presetDestination ?? (await hooks.pickDestination(title, courseTitleOf(doc)));
    } catch (error) {
      return failed(errorText(error, 'The folder could not be chosen.'));
    }
    if (!picked) {
      if (!saveAs) hooks.status(KEPT_IN_MEMORY);
      return { saved: false };
    }
    const chosen = picked;
    const folder = chosen.path ?? chosen.name;
    const cleanUp = async () => {
      if (chosen.created && chosen.path) await hooks.removeEmptyFolder?.(chosen.path);
    };
    if (documents.doc !== doc || documents.log !== log) {
      await cleanUp();
      return failed(COURSE_CHANGED);
    }
    const project: ActiveProject = projectOf(chosen);
    // The old folder's lease is given up for the new one; a failure below takes it back.
    let leaseMoved = false;
    const takeBack = async (message: string): Promise<SaveOutcome> => {
      await cleanUp();
      if (leaseMoved && source.path && !source.memory) {
        try {
          source.context = await agent!.setProject(source.path);
          bindPreviewReads(source);
        } catch (error) {
          return failed(
            `Save As did not finish, and the open course could not be reopened for editing: ${errorText(error, 'unknown error')}. Close and reopen it.`,
          );
        }
      } else if (leaseMoved) {
        await restoreContext(source);
      }
      return failed(message);
    };
    if (agent && chosen.path) {
      try {
        project.context = await agent.setProject(chosen.path);
        leaseMoved = true;
        bindPreviewReads(project);
      } catch {
        return takeBack(KEPT_IN_MEMORY);
      }
      if (!project.context.locked) return takeBack(DESTINATION_READ_ONLY);
      const target = chosen.store as ProjectStore & { setWriteGuard?: (g: (() => Promise<void>) | undefined) => void };
      target.setWriteGuard?.(leaseGuard(project));
    }
    let lockTaken = false;
    if (hooks.writerLock && !chosen.path && !hooks.writerLock.held) {
      lockTaken = await hooks.writerLock.take();
      if (!lockTaken) {
        await cleanUp();
        return failed(BROWSER_LOCK_HELD);
      }
    }
    try {
      const empty = chosen.store.assertEmptyDestination;
      await saveProjectCopy(source.store, chosen.store, doc, log, {
        ...(empty ? { assertDestinationEmpty: () => empty.call(chosen.store) } : {}),
        ...(hooks.appVersion ? { appVersion: hooks.appVersion } : {}),
      });
    } catch (error) {
      if (lockTaken) hooks.writerLock?.release();
      return takeBack(errorText(error, 'The course could not be saved.'));
    }
    const warnings: string[] = [];
    const courseFileProblem = await writeCourseFileOnce(project);
    if (courseFileProblem) {
      warnings.push(
        `The course file that opens this course with a double-click could not be written (${courseFileProblem}); Pelmar adds it on the next save.`,
      );
    }
    let next: RecoverySession | undefined;
    if (chosen.path) {
      try {
        next = await startSession(project);
      } catch (error) {
        warnings.push(
          `Recovery of unsaved changes after a crash is off for this course until you reopen it (${errorText(error, 'unknown error')}).`,
        );
      }
    }
    if (agent && project.context) {
      try {
        await agent.reportSaved(project.context.generation, true);
        await agent.assertLease(project.context.generation);
      } catch (error) {
        await next?.close();
        return takeBack(
          `The course was copied to ${folder}, but Pelmar could not keep that folder open for editing (${errorText(error, 'unknown error')}). The course is still open here without a folder: save it again, or open that folder.`,
        );
      }
    }
    if (documents.doc !== doc || documents.log !== log) {
      await next?.close();
      if (leaseMoved) await restoreContext(source);
      return failed(
        `The course changed while saving. Your latest edits remain in memory, and an earlier copy is in ${folder}. Save again to another empty folder.`,
      );
    }
    await endSession();
    session = next;
    active = project;
    unsavedKnown = false;
    setReadOnly(undefined);
    documents.setPersistent(true);
    documents.markSaved({ savedCursor: cursor, savedRevision: revision });
    flags.saveUnconfirmed = false;
    recoveryChanged();
    remember(project, courseTitleOf(doc));
    hooks.afterSave?.(project.store, doc);
    const head = chosen.notice ?? (chosen.path ? `Saved as ${chosen.name} in ${folder}.` : 'Saved to project folder.');
    hooks.status([head, ...warnings].join(' '));
    return { saved: true };
  }

  async function close(): Promise<boolean> {
    if (!documents.doc || flags.saving || flags.opening || recoveryBusy) return false;
    const permission = await hooks.requestLeave('close-project');
    if (!permission) return false;
    // The session queues its save and its closing behind any copy under way.
    cancelCheckpoint();
    try {
      if (!(await hooks.commitLeave('close-project', permission))) return false;
    } catch (error) {
      hooks.status(errorText(error, 'The project could not be closed.'));
      return false;
    }
    active = undefined;
    unsavedKnown = false;
    await endSession();
    if (agent) await agent.setProject(null).catch(() => undefined);
    hooks.writerLock?.release();
    setReadOnly(undefined);
    documents.close();
    hooks.afterClose?.();
    hooks.status(PROJECT_CLOSED);
    return true;
  }

  async function restoreRecovery(): Promise<boolean> {
    const current = session;
    if (!current?.prompt || recoveryBusy) return false;
    const interrupted = current.prompt.interrupted;
    recoveryBusy = true;
    recoveryProblem = undefined;
    recoveryChanged();
    try {
      const state = await current.restore();
      if (session !== current) return false;
      documents.open(state.doc, state.log, { persistent: true });
      // A normal restore counts as unsaved; an interrupted one has just been saved.
      if (interrupted) documents.markSaved();
      else documents.markSaved({ savedCursor: 0, savedRevision: -1 });
      copyWritten = !interrupted;
      hooks.afterOpen?.(state.doc);
      hooks.status(interrupted ? INTERRUPTED_RESTORED : RECOVERY_RESTORED);
      return true;
    } catch (error) {
      recoveryProblem = errorText(error, 'The unsaved changes could not be restored.');
      return false;
    } finally {
      recoveryBusy = false;
      recoveryChanged();
    }
  }

  async function discardRecovery(): Promise<boolean> {
    const current = session;
    if (!current?.prompt || recoveryBusy) return false;
    recoveryBusy = true;
    recoveryProblem = undefined;
    recoveryChanged();
    try {
      await current.discard();
      if (session !== current) return false;
      copyWritten = false;
      hooks.status(RECOVERY_DISCARDED);
      return true;
    } catch (error) {
      recoveryProblem = errorText(error, 'The recovery copy could not be discarded.');
      return false;
    } finally {
      recoveryBusy = false;
      recoveryChanged();
    }
  }

  function laterRecovery() {
    if (recoveryBusy || !session?.prompt) return;
    recoveryDeferred = true;
    if (!flags.readOnly) setReadOnly({ kind: 'recovery' });
    recoveryChanged();
    hooks.status(RECOVERY_KEPT);
  }

  /** Brings back an offer put off with "later", without reopening the project. */
  function showRecovery(): boolean {
    if (!session?.prompt || !recoveryDeferred) return false;
    recoveryDeferred = false;
    if (readOnlyCause?.kind === 'recovery') setReadOnly(undefined);
    recoveryChanged();
    return true;
  }

  /** "Do not save": the recovery copy of the edits being left goes too. */
  async function dropRecoveryCopy(): Promise<void> {
    const current = session;
    if (!current || !copyWritten || current.prompt) return;
    await current.discard();
    if (session === current) copyWritten = false;
  }

  /** The host says this editor no longer holds the folder's lease. */
  function leaseLost(message: string) {
    if (!active || active.memory) return;
    cancelCheckpoint();
    setReadOnly({ kind: 'lease-lost', detail: withoutHint(message) || 'the lease was lost' });
    recoveryChanged();
    hooks.status(readOnlySaveRefusal(readOnlyCause));
  }

  return {
    open,
    openPath,
    newCourse,
    restoreRecovery,
    discardRecovery,
    laterRecovery,
    showRecovery,
    dropRecoveryCopy,
    leaseLost,
    courseTitleChanged,
    scheduleCheckpoint,
    cancelCheckpoint,
    get recovery(): RecoveryState {
      return recoveryState();
    },
    get session(): RecoverySession | undefined {
      return session;
    },
    /** A recovery copy of the open course exists. */
    get hasRecoveryCopy(): boolean {
      return copyWritten || !!session?.prompt;
    },
    /** Discarding the open course's unsaved edits is safe (no interrupted save waits). */
    get canDiscard(): boolean {
      return !flags.saveUnconfirmed && !session?.interrupted;
    },
    get readOnlyCause(): ReadOnlyCause | undefined {
      return readOnlyCause;
    },
    /** The recovery offer was put off and can be shown again. */
    get recoveryDeferred(): boolean {
      return recoveryDeferred && !!session?.prompt;
    },
    save: async () => (await save()).saved,
    /** Resolves once the save under way, if any, has finished. */
    saveSettled: async (): Promise<void> => {
      await saving;
    },
    saveAs: async () => (await save({ saveAs: true })).saved,
    /** The save the unsaved-work question runs, with its failure sentence. */
    saveForLeave: () => save(),
    /** A save into a folder made for it (an assistant's save of a course without one). */
    saveInto: (destination: PickedProject) => save({ destination }),
    /** The save running now, if any. */
    get running(): Promise<unknown> | undefined {
      return saving;
    },
    close,
    openRecent,
    restoreFromReminder,
    recent,
    forgetRecent,
    openStore: (project: PickedProject, memory = false) => openStore({ ...projectOf(project), memory }),
    get active(): ActiveProject | undefined {
      return active;
    },
  };
}

export type ProjectFlows = ReturnType<typeof createProjectFlows>;
