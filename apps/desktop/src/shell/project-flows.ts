// Opening, creating, saving and closing the one open course, in the order the shell needs.
import {
  MemoryProjectStore,
  create_course,
  ensureCourseFile,
  loadProject,
  openRecoverySession,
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
} from '@dunmarrow/ops';

type NewCourseInput = Parameters<typeof create_course>[0];

import type { LeavePermission, LeaveReason } from './leave-guard';
import { errorText } from './status-line';

export const KEPT_IN_MEMORY = 'Kept in memory for this session only';
export const SAVE_IN_PROGRESS = 'A save is already in progress.';
export const NOT_AVAILABLE_FOR_SAVING = 'The course is not available for saving.';
export const RESOLVE_RECOVERY = 'Resolve the recovery prompt before saving this project.';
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
export const REMINDER_NOT_DESKTOP = 'Open this recovery project in the Windows desktop app or the macOS desktop app. Its reminder has been kept.';
export const REMINDER_INVALID = 'The restart reminder is invalid. Open the project folder normally.';
export const REMINDER_OTHER_FOLDER =
  'That is a different project folder. Choose the folder shown in this reminder; its unsaved changes have been kept.';
export const NOTHING_TO_RECOVER = 'No unsaved changes remain in this folder. Its saved course is open.';
export const REMINDER_NOT_STORED = 'The restart reminder could not be updated. Reopen the project folder to check its recovery state.';
export const RECENT_IN_BROWSER = 'Recent folders can be reopened in the desktop app. Use Open project to choose a browser folder.';
export const RECENT_FAILED =
  'Could not open this recent project. It may have moved or be missing. Use Open project to choose its folder, or remove the entry. ';

export interface PickedProject {
  store: ProjectStore;
  /** The folder on disk; absent for browser folders. */
  path?: string;
  name: string;
}

/** The parts of the document store the flows drive. */
export interface FlowDocuments {
  readonly doc: JsonObject | undefined;
  readonly log: OperationLog;
  readonly dirty: boolean;
  readonly persistent: boolean;
  readonly savedCursor: number;
  readonly savedRevision: number;
  open(document: JsonObject, log?: OperationLog, options?: { persistent?: boolean }): void;
  close(): void;
  setPersistent(flag: boolean): void;
  markSaved(marks?: { savedCursor?: number; savedRevision?: number }): void;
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
  commitLeave(reason: LeaveReason, permission: LeavePermission | undefined): boolean;
  pickProject(): Promise<PickedProject | undefined>;
  pickDestination(title: string): Promise<PickedProject | undefined>;
  /** The new-course dialog; undefined when cancelled. */
  askNewCourse(): Promise<NewCourseInput | undefined>;
  /** Desktop only: confirms a recent folder (the picker opened at it) and gives its store. */
  pickRecent?: (path: string) => Promise<string | undefined>;
  storeFor?: (path: string) => PickedProject;
  storage?: ReminderStorage | undefined;
  appVersion?: string;
  afterOpen?(doc: JsonObject): void;
  afterClose?(): void;
  onSaveFeedback?(text: string): void;
  /** Told whenever the recovery offer opens, closes or changes. */
  onRecoveryChange?(state: RecoveryState): void;
  clock?: () => string;
  /** True while something else holds checkpoints back (closing, the unsaved-work question). */
  checkpointsHeld?(): boolean;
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
}

function courseTitleOf(doc: JsonObject | undefined): string {
  const t = doc?.title;
  return typeof t === 'string' && t.trim() ? t.trim() : 'Untitled Course';
}

export function createProjectFlows(hooks: ProjectFlowHooks) {
  const { documents, flags } = hooks;
  let active: ActiveProject | undefined;
  const courseFileWritten = new WeakSet<ProjectStore>();
  let queue: Promise<unknown> = Promise.resolve();
  let session: RecoverySession | undefined;
  let recoveryBusy = false;
  let recoveryProblem: string | undefined;
  let recoveryDeferred = false;

  function recoveryState(): RecoveryState {
    const prompt = session?.prompt;
    return { open: !!prompt && !recoveryDeferred, prompt, busy: recoveryBusy, problem: recoveryProblem, readOnly: flags.readOnly };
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
  }

  async function writeCheckpoint(): Promise<void> {
    const current = session;
    if (!current || checkpointBlocked()) return;
    try {
      await current.checkpoint(documents.doc, documents.log);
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
    if (ending) await ending.close().catch(() => undefined);
    recoveryChanged();
  }

  async function startSession(project: ActiveProject): Promise<RecoverySession> {
    // The guard holds every check and write to the session that is still the open one.
    let mine: RecoverySession | undefined;
    let current = true;
    const guard = async () => {
      if (!current || (mine && session !== mine) || flags.readOnly) throw new Error(SESSION_CHANGED);
    };
    const opened = await openRecoverySession(project.store, guard, hooks.clock, {
      ...(hooks.appVersion ? { appVersion: hooks.appVersion } : {}),
      ...(project.path ? { reminder: { storage: hooks.storage, path: project.path, name: () => courseTitleOf(documents.doc) } } : {}),
      onReminderNotStored: () => hooks.status(REMINDER_NOT_STORED),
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

  async function openStore(
    project: ActiveProject,
    permission?: { reason: LeaveReason; permission: LeavePermission | undefined },
    built?: JsonObject,
    failurePrefix = '',
  ) {
    return queued(async () => {
      if (flags.saveUnconfirmed) {
        hooks.status(SAVE_BEFORE_SWITCH);
        return false;
      }
      flags.opening = true;
      try {
        cancelCheckpoint();
        let next: RecoverySession | undefined;
        let loaded: { doc: JsonObject; log: OperationLog | undefined };
        if (built) loaded = { doc: built, log: undefined };
        else if (project.memory) loaded = await loadProject(project.store, hooks.appVersion ? { appVersion: hooks.appVersion } : {});
        else {
          next = await startSession(project);
          loaded = next.opened;
        }
        if (permission && !hooks.commitLeave(permission.reason, permission.permission)) {
          await next?.close();
          return false;
        }
        await endSession();
        active = project;
        session = next;
        documents.open(loaded.doc, loaded.log, { persistent: !project.memory });
        recoveryChanged();
        remember(project, courseTitleOf(loaded.doc));
        hooks.afterOpen?.(loaded.doc);
        hooks.status(`Loaded "${courseTitleOf(loaded.doc)}"`);
        return true;
      } catch (error) {
        hooks.status(failurePrefix + errorText(error, 'The course could not be opened.'));
        return false;
      } finally {
        flags.opening = false;
      }
    });
  }

  const switchBlocked = () => flags.saving || flags.opening || flags.saveUnconfirmed;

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
    if (active && !active.memory && active.path !== undefined && active.path === picked.path) return false;
    return openStore({ store: picked.store, memory: false, name: picked.name, ...(picked.path ? { path: picked.path } : {}) }, { reason: 'open', permission });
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
    const picked = storeFor(path);
    return openStore(
      { store: picked.store, memory: false, name: picked.name, ...(picked.path ? { path: picked.path } : {}) },
      { reason: 'open', permission },
      undefined,
      RECENT_FAILED,
    );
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
    const picked = storeFor(path);
    const opened = await openStore(
      { store: picked.store, memory: false, name: picked.name, ...(picked.path ? { path: picked.path } : {}) },
      { reason: 'open', permission },
    );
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
      doc = create_course(input);
    } catch (error) {
      hooks.status(errorText(error, 'The course could not be created.'));
      return false;
    }
    return openMemoryCourse(doc, permission);
  }

  let saving: Promise<boolean> | undefined;

  async function save(options: { saveAs?: boolean } = {}): Promise<boolean> {
    if (saving) {
      hooks.status(SAVE_IN_PROGRESS);
      return false;
    }
    saving = runSave(options.saveAs === true).finally(() => {
      saving = undefined;
      flags.saving = false;
    });
    return saving;
  }

  async function runSave(saveAs: boolean): Promise<boolean> {
    const doc = documents.doc;
    if (!doc || flags.previewing) {
      hooks.status(NOT_AVAILABLE_FOR_SAVING);
      return false;
    }
    if (flags.readOnly || session?.prompt) {
      hooks.status(RESOLVE_RECOVERY);
      return false;
    }
    flags.saving = true;
    // The session queues its save and its closing behind any copy under way.
    cancelCheckpoint();
    active ??= { store: new MemoryProjectStore(), memory: true };
    if (saveAs || active.memory || !documents.persistent) return saveToNewFolder(saveAs ? 'Save course as' : 'Save course', saveAs);
    const project = active;
    const log = documents.log;
    const cursor = log.cursor;
    const revision = log.revision;
    try {
      const result = session
        ? await session.save(doc, log, documents.savedCursor)
        : await saveProject(project.store, doc, log, documents.savedCursor, {
            savedRevision: documents.savedRevision,
            ...(hooks.appVersion ? { appVersion: hooks.appVersion } : {}),
          });
      if (documents.log === log) documents.markSaved({ savedCursor: result.savedCursor, savedRevision: result.savedRevision });
      await writeCourseFileOnce(project);
      flags.saveUnconfirmed = false;
      const newer = documents.log !== log || log.cursor !== cursor || log.revision !== revision;
      const feedback = newer ? SAVED_EARLIER : PROJECT_SAVED;
      hooks.onSaveFeedback?.(feedback);
      hooks.status(feedback);
      remember(project, courseTitleOf(documents.doc));
      return true;
    } catch (error) {
      hooks.status(errorText(error, 'The course could not be saved.'));
      return false;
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

  async function saveToNewFolder(title: string, saveAs: boolean): Promise<boolean> {
    const source = active!;
    const doc = documents.doc!;
    const log = documents.log;
    const cursor = log.cursor;
    const revision = log.revision;
    let picked: PickedProject | undefined;
    try {
      picked = await hooks.pickDestination(title);
    } catch (error) {
      hooks.status(errorText(error, 'The folder could not be chosen.'));
      return false;
    }
    if (!picked) {
      if (!saveAs) hooks.status(KEPT_IN_MEMORY);
      return false;
    }
    if (documents.doc !== doc || documents.log !== log) {
      hooks.status(COURSE_CHANGED);
      return false;
    }
    const folder = picked.path ?? picked.name;
    try {
      const empty = picked.store.assertEmptyDestination;
      await saveProjectCopy(source.store, picked.store, doc, log, {
        ...(empty ? { assertDestinationEmpty: () => empty() } : {}),
        ...(hooks.appVersion ? { appVersion: hooks.appVersion } : {}),
      });
    } catch (error) {
      hooks.status(errorText(error, 'The course could not be saved.'));
      return false;
    }
    const project: ActiveProject = { store: picked.store, memory: false, name: picked.name, ...(picked.path ? { path: picked.path } : {}) };
    const warnings: string[] = [];
    const courseFileProblem = await writeCourseFileOnce(project);
    if (courseFileProblem) {
      warnings.push(
        `The course file that opens this course with a double-click could not be written (${courseFileProblem}); Pelmar adds it on the next save.`,
      );
    }
    if (documents.doc !== doc || documents.log !== log) {
      hooks.status(
        `The course changed while saving. Your latest edits remain in memory, and an earlier copy is in ${folder}. Save again to another empty folder.`,
      );
      return false;
    }
    await endSession();
    active = project;
    documents.setPersistent(true);
    documents.markSaved({ savedCursor: cursor, savedRevision: revision });
    flags.saveUnconfirmed = false;
    remember(project, courseTitleOf(doc));
    const head = picked.path ? `Saved as ${picked.name} in ${folder}.` : 'Saved to project folder.';
    hooks.status([head, ...warnings].join(' '));
    return true;
  }

  async function close(): Promise<boolean> {
    if (!documents.doc || flags.saving || flags.opening) return false;
    const permission = await hooks.requestLeave('close-project');
    if (!permission) return false;
    // The session queues its save and its closing behind any copy under way.
    cancelCheckpoint();
    if (!hooks.commitLeave('close-project', permission)) return false;
    active = undefined;
    await endSession();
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
    recoveryChanged();
  }

  return {
    open,
    newCourse,
    restoreRecovery,
    discardRecovery,
    laterRecovery,
    scheduleCheckpoint,
    cancelCheckpoint,
    get recovery(): RecoveryState {
      return recoveryState();
    },
    get session(): RecoverySession | undefined {
      return session;
    },
    save: () => save(),
    saveAs: () => save({ saveAs: true }),
    close,
    openRecent,
    restoreFromReminder,
    recent,
    forgetRecent,
    openStore: (project: PickedProject, memory = false) =>
      openStore({ store: project.store, memory, name: project.name, ...(project.path ? { path: project.path } : {}) }),
    get active(): ActiveProject | undefined {
      return active;
    },
  };
}

export type ProjectFlows = ReturnType<typeof createProjectFlows>;
