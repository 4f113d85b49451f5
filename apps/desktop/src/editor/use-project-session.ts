import { computed, onBeforeUnmount, reactive, shallowRef, watch } from 'vue';
import { readReminders, type JsonObject, type PendingRecoveryEntry, type RecentProjectEntry } from '@dunmarrow/ops';

import type { NewCourseRequest } from '../components/NewCourseDialog.vue';
import { currentWindow, isDesktop } from '../native';
import {
  createCourseFolder,
  forgetRecentCourse,
  lastSegment,
  openCourseDialog,
  removeIfEmpty,
  reopenRecentCourse,
} from '../project/course-paths';
import { desktopFolderStore } from '../project/desktop-store';
import { lateModule } from './late-modules';
import { browserWriterLock, chooseProjectFolder } from '../project/pickers';
import { createCourseChecker } from '../project/check-client';
import { createLeaveGuard, type LeaveReason } from '../shell/leave-guard';
import { lateProjectFlows } from '../shell/late-project-flows';
import type { ProjectFlowHooks, ReadOnlyCause, RecoveryState } from '../shell/project-flows';
import type { ProjectPictureWriter } from '../slides-panel/project-picture';
import { errorText } from '../shell/status-line';
import { findingsCountedElsewhere } from './header/course-findings';
import type { ShellState } from './shell-state';

function folderProject(path: string) {
  const store = desktopFolderStore(path);
  return { store, path: store.root, name: lastSegment(store.root) };
}

export interface AssistantCloseSteps {
  /** Before the unsaved-work question: no request waits or runs, no save is under way. */
  before(): Promise<void>;
  /** After the question, before its choice is carried out. */
  prepare(): Promise<void>;
  /** The window stays open after all. */
  stopped(): Promise<void>;
  beforeProjectClose(): Promise<void>;
  afterProjectClose(): Promise<void>;
  /** The author's explicit discard of a change whose save could not be confirmed. */
  discardUnconfirmed(): Promise<void>;
  /** Assistants whose changes were saved for them, for the unsaved-work question. */
  agentNames(): string[];
  earlierEditsSaved(): boolean;
}

/**
 * The project open in the window and the ways in and out of it: open, save, recovery copies,
 * the start-up reminders, the unsaved-work guard and closing the window. `beforeOpen` settles
 * once the window can show a course; each opening waits for it.
 */
export function useProjectSession(shell: ShellState, beforeOpen?: () => Promise<void>) {
  const { documentStore, selection, status, flags, leaveState, currentSlideId, inspectorScope } = shell;
  const { newCourseAnswer, recentProjects } = shell;

  const leaveGuard = createLeaveGuard({
    snapshot: () => ({
      document: documentStore.doc,
      log: documentStore.log,
      revision: documentStore.log.revision,
      cursor: documentStore.log.cursor,
      dirty: documentStore.dirty,
      persistent: documentStore.persistent,
      unconfirmed: flags.saveUnconfirmed,
      recovery: projectFlows.hasRecoveryCopy,
      canDiscard: projectFlows.canDiscard,
      history: documentStore.log.entries.length,
      agentNames: assistantClose?.agentNames() ?? [],
      earlierEditsSaved: assistantClose?.earlierEditsSaved() ?? false,
    }),
    save: () => projectFlows.saveForLeave(),
    discardRecovery: () => projectFlows.dropRecoveryCopy(),
    discardUnconfirmed: async () => {
      if (!assistantClose) throw new Error('Nothing is waiting to be discarded.');
      await assistantClose.discardUnconfirmed();
    },
    onState: (state) => {
      leaveState.value = state;
    },
  });
  function forgetRecent(entry: RecentProjectEntry) {
    if (isDesktop()) forgetRecentCourse(entry.path);
    recentProjects.value = projectFlows.forgetRecent(entry.path);
  }
  function answerNewCourse(request: NewCourseRequest | undefined) {
    const resolve = newCourseAnswer.value;
    newCourseAnswer.value = undefined;
    resolve?.(request);
  }

  async function leaveFor(reason: LeaveReason) {
    flags.askingLeave = true;
    try {
      return await leaveGuard.request(reason);
    } finally {
      flags.askingLeave = false;
    }
  }
  const recovery = shallowRef<RecoveryState>();
  const readOnlyCause = shallowRef<ReadOnlyCause>();
  const courseChecker = createCourseChecker();
  const flowHooks = (
    projectPicture: ProjectPictureWriter,
    checkElsewhere: ProjectFlowHooks['checkElsewhere'],
  ): ProjectFlowHooks => ({
    documents: documentStore,
    flags,
    ...(beforeOpen ? { beforeOpen } : {}),
    afterSave: (store, saved) => projectPicture.schedule(store, saved),
    onRecoveryChange: (state) => (recovery.value = state),
    onReadOnlyChange: (cause) => (readOnlyCause.value = cause),
    checkpointsHeld: () => flags.askingLeave || flags.leaving,
    checkElsewhere,
    ...(courseChecker
      ? {
          checkCourse: (bytes: Uint8Array, doc: JsonObject) => {
            const check = courseChecker(bytes);
            findingsCountedElsewhere(
              doc,
              check.then((c) => c.findings),
            );
            return check.then((c) => c.validation);
          },
        }
      : {}),
    status: (text) => {
      status.show(text);
      recentProjects.value = projectFlows.recent();
    },
    requestLeave: leaveFor,
    ...(isDesktop()
      ? {
          pickRecent: (path: string) => reopenRecentCourse(path, globalThis.localStorage, (text) => status.show(text)),
          storeFor: folderProject,
        }
      : {}),
    commitLeave: (reason, permission) => leaveGuard.commit(reason, permission),
    ...(isDesktop()
      ? {
          ...(shell.agent ? { agent: shell.agent.client, openFolder: shell.agent.openFolder } : {}),
          pickProject: async () => {
            const location = await openCourseDialog(globalThis.localStorage);
            return location ? folderProject(location.projectDir) : undefined;
          },
          pickDestination: async (title: string, courseName: string) => {
            const made = await createCourseFolder(courseName, title, globalThis.localStorage);
            if (!made) return undefined;
            return { ...folderProject(made.path), created: true, ...(made.notice ? { notice: made.notice } : {}) };
          },
          removeEmptyFolder: removeIfEmpty,
        }
      : {
          writerLock: browserWriterLock(),
          pickProject: () => chooseProjectFolder(),
          pickDestination: (title: string) => chooseProjectFolder({ title }),
        }),
    askNewCourse: () =>
      new Promise<NewCourseRequest | undefined>((resolve) => {
        newCourseAnswer.value = resolve;
      }),
    storage: globalThis.localStorage,
    afterOpen(opened) {
      const list = Array.isArray(opened.slides) ? (opened.slides as Array<Record<string, unknown>>) : [];
      const start =
        typeof opened.startSlideId === 'string' && list.some((s) => s.id === opened.startSlideId)
          ? opened.startSlideId
          : list[0]?.id;
      currentSlideId.value = typeof start === 'string' ? start : undefined;
      inspectorScope.value = 'Course';
    },
    afterClose() {
      selection.reset();
      inspectorScope.value = 'Slide';
      setTimeout(() => document.querySelector<HTMLElement>('.dm-empty-state [data-command="open"]')?.focus());
    },
  });
  const loadFlows = lateModule(async () => {
    const [{ createProjectFlows }, { createPngEncoder }, pictures, { createCheckpointChecker }] = await Promise.all([
      import('../shell/project-flows'),
      import('../slides-panel/png-encoder'),
      import('../slides-panel/project-picture'),
      import('../project/replay-client'),
    ]);
    // The start slide's picture follows every save; it never holds the save up.
    // The picture is encoded in a worker where the page can make one.
    const rasterize = pictures.rasterizeWith(createPngEncoder());
    const projectPicture = pictures.createProjectPictureWriter({
      render: (doc) => pictures.renderProjectPicture(doc, { rasterize }),
    });
    return createProjectFlows(flowHooks(projectPicture, createCheckpointChecker()));
  });
  const projectFlows = lateProjectFlows(loadFlows, { storage: globalThis.localStorage, flags });
  // Every change of the course restarts the wait before the next recovery copy.
  watch(
    () => [documentStore.recoveryRevision, documentStore.dirty, documentStore.doc],
    () => projectFlows.scheduleCheckpoint(),
  );
  onBeforeUnmount(() => projectFlows.cancelCheckpoint());

  // Reminders of projects that may hold unsaved work, offered at start-up until a course opens or the author says later.
  const startup = reactive({
    projects: [] as PendingRecoveryEntry[],
    dismissed: false,
    busy: false,
    problem: undefined as string | undefined,
  });
  const startupOpen = computed(() => !startup.dismissed && startup.projects.length > 0 && !documentStore.doc);
  async function restoreReminder(entry: PendingRecoveryEntry) {
    startup.busy = true;
    startup.problem = undefined;
    try {
      const result = await projectFlows.restoreFromReminder(entry);
      if (result.problem) startup.problem = result.problem;
      if (result.opened) startup.dismissed = true;
    } finally {
      startup.busy = false;
    }
  }
  function readStartupReminders() {
    startup.projects = readReminders(globalThis.localStorage).projects;
  }
  // The course title of an unsaved course follows to the assistant channel.
  watch(shell.courseTitle, () => void projectFlows.courseTitleChanged());

  /** A course the host granted already (command line, second launch, drop) opens like Open. */
  async function openGrantedCourse(take: () => Promise<{ projectDir: string } | undefined>) {
    try {
      const location = await take();
      if (location) await projectFlows.openPath(location.projectDir);
    } catch (error) {
      status.show(errorText(error, 'The course could not be opened.'));
    }
  }

  // The assistant bridge's part of closing the window and the project, when it exists.
  let assistantClose: AssistantCloseSteps | undefined;
  function setAssistantClose(steps: AssistantCloseSteps) {
    assistantClose = steps;
  }

  /** Closing the project: no assistant request runs while the course goes. */
  async function closeProject(): Promise<boolean> {
    try {
      await assistantClose?.beforeProjectClose();
      return await projectFlows.close();
    } finally {
      await assistantClose?.afterProjectClose();
    }
  }

  let closing: Promise<void> | undefined;
  function closeFlow(): Promise<void> {
    closing ??= runCloseFlow().finally(() => {
      closing = undefined;
    });
    return closing;
  }
  async function runCloseFlow() {
    flags.leaving = true;
    let destroyed = false;
    try {
      await assistantClose?.before();
      flags.askingLeave = true;
      const permission = await leaveGuard.request('close');
      flags.askingLeave = false;
      if (!permission) return;
      await assistantClose?.prepare();
      if (!(await leaveGuard.commit('close', permission))) return;
      await currentWindow.destroy();
      destroyed = true;
    } catch (error) {
      status.show(errorText(error, 'The window could not close.'));
    } finally {
      flags.askingLeave = false;
      if (!destroyed) {
        flags.leaving = false;
        await assistantClose?.stopped();
        leaveGuard.clear();
      }
    }
  }

  return {
    leaveGuard,
    leaveFor,
    projectFlows,
    recovery,
    readOnlyCause,
    forgetRecent,
    answerNewCourse,
    startup,
    startupOpen,
    restoreReminder,
    readStartupReminders,
    openGrantedCourse,
    closeFlow,
    closeProject,
    setAssistantClose,
    folderStore: (path: string) => folderProject(path).store,
  };
}

export type ProjectSession = ReturnType<typeof useProjectSession>;
