// The editor's side of the import dialog: it owns the dialog's state and drives the import road.
// Every run has its own id; an answer of a run that is no longer current changes nothing.
import { computed, reactive } from 'vue';
import { ImportCleanupError, importErrorMessage, type ImportInspection } from '@dunmarrow/importers/client';
import type { LeavePermission } from '../shell/leave-guard';
import { ELAPSED_TICK_MS } from './elapsed';
import { defaultImportFolderName, importFolderNameError } from './folder-names';
import {
  ImportAfterCommitError,
  type ConfirmResult,
  type ImportProgressReport,
  type PendingImport,
  type StartImportOptions,
} from './flow';
import type { BytesImport } from './bytes-import';
import type { PlannedLocation } from './host-clients';
import type { MemoryProjectStore } from '@dunmarrow/ops';

export const CANCELLED_NOTICE = 'Import cancelled. The open course is unchanged.';
export const NO_DEFAULT_LOCATION =
  'The default Documents location is unavailable. Choose another location for the project folder.';

export interface ImportDialogState {
  open: boolean;
  fileName: string;
  inspected: ImportInspection | undefined;
  titleInput: string;
  busy: boolean;
  progressMessage: string;
  progressStage: string;
  errorMessage: string;
  projectName: string;
  parentDir: string;
  defaultLocation: boolean;
  choosingLocation: boolean;
  cancelling: boolean;
  elapsedSeconds: number;
  completedBytes: number | undefined;
  totalBytes: number | undefined;
  /** Set while a run is starting (picker, extraction, inspection). */
  starting: boolean;
}

export interface ImportDialogDeps {
  desktop: boolean;
  startImport(options: StartImportOptions): Promise<PendingImport | null>;
  defaultLocation(): Promise<string>;
  chooseLocation(proposedName: string, startAt: string | undefined): Promise<PlannedLocation | null>;
  requestLeave(): Promise<LeavePermission | undefined>;
  commitLeave(permission: LeavePermission | undefined): boolean | Promise<boolean>;
  /** Opens the new project folder as the editor's course. */
  openProject(result: ConfirmResult): Promise<boolean | void>;
  /** Without the shell: the page's own file input, the in-page inspection and import. */
  pickFile?(): Promise<File | undefined>;
  inspectBytes?(bytes: Uint8Array, fileName: string, options: { signal: AbortSignal }): Promise<BytesImport>;
  importBytes?(
    source: BytesImport,
    options: { title?: string; signal: AbortSignal; onProgress: (p: ImportProgressReport) => void },
  ): Promise<{ store: MemoryProjectStore; document: Record<string, unknown> }>;
  openMemoryProject?(store: MemoryProjectStore, name: string): Promise<boolean | void>;
  /** An assistant change is being applied or unconfirmed, or a save runs. */
  blocked(): boolean;
  status(text: string): void;
  now?: () => number;
}

const emptyState = (): ImportDialogState => ({
  open: false,
  fileName: '',
  inspected: undefined,
  titleInput: '',
  busy: false,
  progressMessage: '',
  progressStage: '',
  errorMessage: '',
  projectName: '',
  parentDir: '',
  defaultLocation: true,
  choosingLocation: false,
  cancelling: false,
  elapsedSeconds: 0,
  completedBytes: undefined,
  totalBytes: undefined,
  starting: false,
});

const isCancel = (error: unknown) =>
  !(error instanceof ImportCleanupError) &&
  ((error as { code?: unknown } | null)?.code === 'IMPORT_CANCELLED' ||
    (error as { name?: unknown } | null)?.name === 'AbortError');

function titleStem(name: string): string {
  return name.replace(/\.[^./\\]+$/, '');
}

export function createImportDialogFlow(deps: ImportDialogDeps) {
  const state = reactive<ImportDialogState>(emptyState());
  const now = deps.now ?? (() => Date.now());
  let runId = 0;
  let controller: AbortController | undefined;
  let pending: PendingImport | undefined;
  let bytesSource: BytesImport | undefined;
  let permission: LeavePermission | undefined;
  let timer: ReturnType<typeof setInterval> | undefined;
  let timerStart = 0;

  const destinationError = computed(() =>
    deps.desktop && state.inspected && pending ? (importFolderNameError(state.projectName) ?? '') : '',
  );

  function startTimer(restart = false) {
    if (timer !== undefined && !restart) return;
    stopTimer();
    timerStart = now();
    state.elapsedSeconds = 0;
    timer = setInterval(() => {
      state.elapsedSeconds = Math.floor((now() - timerStart) / 1000);
    }, ELAPSED_TICK_MS);
  }
  function stopTimer() {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  }

  function showProgress(id: number, p: ImportProgressReport) {
    if (id !== runId) return;
    state.open = true;
    state.progressStage = p.stage;
    state.progressMessage = p.message;
    state.completedBytes = p.completedBytes;
    state.totalBytes = p.totalBytes;
    startTimer();
  }

  function authorText(error: unknown): string {
    return importErrorMessage(error, { fileName: state.fileName || undefined });
  }

  /** Ends the run: the dialog closes and a pending import is cleaned in the background. */
  function reset(options: { cancelled?: boolean } = {}) {
    runId += 1;
    stopTimer();
    controller?.abort();
    controller = undefined;
    permission = undefined;
    const left = pending;
    pending = undefined;
    bytesSource = undefined;
    Object.assign(state, emptyState());
    if (left) {
      void left.cleanup().catch((error) => deps.status(importErrorMessage(error, { fileName: left.fileName })));
    }
    if (options.cancelled) deps.status(CANCELLED_NOTICE);
  }

  function beginRun(): { id: number; signal: AbortSignal } {
    reset();
    controller = new AbortController();
    return { id: runId, signal: controller.signal };
  }

  async function afterInspection(id: number, fileName: string, inspected: ImportInspection) {
    state.fileName = fileName;
    state.inspected = inspected;
    state.titleInput = inspected.defaultTitle;
    state.projectName = defaultImportFolderName(fileName);
    state.progressMessage = '';
    state.progressStage = '';
    state.completedBytes = undefined;
    state.totalBytes = undefined;
    stopTimer();
    state.open = true;
    if (!deps.desktop) return;
    try {
      const parent = await deps.defaultLocation();
      if (id !== runId) return;
      if (state.defaultLocation) state.parentDir = parent;
    } catch {
      if (id !== runId) return;
      state.errorMessage = NO_DEFAULT_LOCATION;
      state.parentDir = '';
    }
  }

  /** The Import command, or a dropped file the host granted. */
  async function importFile(grantedPath?: string): Promise<void> {
    if (deps.blocked() || state.starting) return;
    if (!deps.desktop && grantedPath === undefined) return importFileObject();
    const leave = await deps.requestLeave();
    if (!leave) return;
    const { id, signal } = beginRun();
    permission = leave;
    state.starting = true;
    state.fileName = grantedPath ? (grantedPath.split(/[\\/]/).pop() ?? '') : '';
    let result: PendingImport | null;
    try {
      result = await deps.startImport({
        ...(grantedPath !== undefined ? { sourcePath: grantedPath } : {}),
        signal,
        onProgress: (p) => showProgress(id, p),
      });
    } catch (error) {
      if (id !== runId) return;
      state.starting = false;
      if (signal.aborted && isCancel(error)) return reset({ cancelled: true });
      stopTimer();
      state.open = true;
      state.cancelling = false;
      state.inspected = undefined;
      state.progressMessage = '';
      state.errorMessage = authorText(error);
      return;
    }
    if (id !== runId) {
      void result?.cleanup().catch(() => undefined);
      return;
    }
    state.starting = false;
    if (!result) return reset();
    pending = result;
    await afterInspection(id, result.fileName, result.inspected);
  }

  /** Without the shell: a chosen or dropped file object, read into memory. */
  async function importFileObject(file?: File): Promise<void> {
    if (deps.blocked() || state.starting || !deps.inspectBytes) return;
    const chosen = file ?? (await deps.pickFile?.());
    if (!chosen) return;
    const leave = await deps.requestLeave();
    if (!leave) return;
    const { id, signal } = beginRun();
    permission = leave;
    state.starting = true;
    state.fileName = chosen.name;
    showProgress(id, { stage: 'detecting', message: 'Checking the course format…' });
    try {
      const bytes = new Uint8Array(await chosen.arrayBuffer());
      const source = await deps.inspectBytes(bytes, chosen.name, { signal });
      if (id !== runId) return;
      bytesSource = source;
      state.starting = false;
      await afterInspection(id, chosen.name, source.inspected);
    } catch (error) {
      if (id !== runId) return;
      state.starting = false;
      if (signal.aborted && isCancel(error)) return reset({ cancelled: true });
      stopTimer();
      state.inspected = undefined;
      state.progressMessage = '';
      state.errorMessage = authorText(error);
    }
  }

  async function chooseLocation(): Promise<void> {
    if (!pending || state.busy || state.choosingLocation) return;
    const id = runId;
    state.choosingLocation = true;
    try {
      const plan = await deps.chooseLocation(
        state.projectName.trim() || state.titleInput.trim() || titleStem(state.fileName),
        state.parentDir || undefined,
      );
      if (id !== runId || !plan) return;
      state.parentDir = plan.parentDir;
      state.defaultLocation = false;
      state.errorMessage = '';
      state.projectName = plan.name;
      if (plan.notice) deps.status(plan.notice);
    } catch (error) {
      if (id === runId) state.errorMessage = authorText(error);
    } finally {
      if (id === runId) state.choosingLocation = false;
    }
  }

  const canConfirm = computed(() => {
    const inspected = state.inspected;
    if (!inspected || state.busy || state.cancelling || state.choosingLocation || controller?.signal.aborted)
      return false;
    if (inspected.requiresTitle && state.titleInput.trim() === '') return false;
    if (deps.desktop) return !!pending && state.parentDir !== '' && importFolderNameError(state.projectName) === null;
    return !!bytesSource;
  });

  function titleToPass(inspected: ImportInspection): string | undefined {
    if (!inspected.requiresTitle) return undefined;
    const typed = state.titleInput.trim();
    if (inspected.titleSource === 'file' && typed === (inspected.embeddedTitle ?? '').trim()) return undefined;
    return typed;
  }

  async function confirm(): Promise<void> {
    if (!canConfirm.value) return;
    const id = runId;
    const inspected = state.inspected!;
    const leave = await deps.requestLeave();
    if (id !== runId) return;
    if (!leave) return;
    permission = leave;
    const title = titleToPass(inspected);
    const signal = controller!.signal;
    state.busy = true;
    state.errorMessage = '';
    state.progressStage = 'importing';
    state.progressMessage = 'Reading the course content…';
    state.completedBytes = undefined;
    state.totalBytes = undefined;
    startTimer(true);
    const onProgress = (p: ImportProgressReport) => showProgress(id, p);
    if (!deps.desktop) return confirmBytes(id, title, signal, onProgress);
    const askedName = state.projectName.trim();
    const running = pending!;
    let done: ConfirmResult;
    try {
      done = await running.confirmImport({
        destination: { projectName: askedName, ...(state.defaultLocation ? {} : { parentDir: state.parentDir }) },
        ...(title !== undefined ? { title } : {}),
        onProgress,
      });
    } catch (error) {
      if (id !== runId) return;
      if (error instanceof ImportAfterCommitError) {
        const text = `Project created at ${error.destinationDir}, but could not be opened. ${authorText(error.reason)}`;
        pending = undefined;
        reset();
        deps.status(text);
        return;
      }
      if (signal.aborted && isCancel(error)) {
        pending = undefined;
        return reset({ cancelled: true });
      }
      // The pending import cleaned up after itself; without it there is no Import button.
      pending = undefined;
      stopTimer();
      state.busy = false;
      state.cancelling = false;
      state.inspected = undefined;
      state.progressMessage = '';
      state.progressStage = '';
      state.errorMessage = authorText(error);
      return;
    }
    pending = undefined;
    const warning = done.cleanupWarning ?? '';
    const granted = permission;
    // A guard that cannot carry out the author's choice keeps the open course.
    const kept = !(await Promise.resolve(deps.commitLeave(granted)).catch(() => false));
    if (kept) {
      reset();
      deps.status(
        [
          `Project created at ${done.destinationDir}. The open course was kept; open the new project folder when ready.`,
          warning,
        ]
          .filter(Boolean)
          .join(' '),
      );
      return;
    }
    try {
      await deps.openProject(done);
    } catch (error) {
      reset();
      deps.status(
        [`Project created at ${done.destinationDir}, but could not be opened. ${authorText(error)}`, warning]
          .filter(Boolean)
          .join(' '),
      );
      return;
    }
    reset();
    const renamed =
      done.displayName !== askedName
        ? `"${askedName}" already exists there, so this course is named "${done.displayName}".`
        : '';
    const text = [renamed, warning].filter(Boolean).join(' ');
    if (text) deps.status(text);
  }

  async function confirmBytes(
    id: number,
    title: string | undefined,
    signal: AbortSignal,
    onProgress: (p: ImportProgressReport) => void,
  ): Promise<void> {
    try {
      const made = await deps.importBytes!(bytesSource!, {
        ...(title !== undefined ? { title } : {}),
        signal,
        onProgress,
      });
      if (id !== runId) return;
      if (!(await deps.commitLeave(permission))) return reset();
      const name = (typeof made.document.title === 'string' && made.document.title.trim()) || titleStem(state.fileName);
      await deps.openMemoryProject?.(made.store, name);
      reset();
    } catch (error) {
      if (id !== runId) return;
      if (signal.aborted && isCancel(error)) return reset({ cancelled: true });
      stopTimer();
      state.busy = false;
      state.cancelling = false;
      state.inspected = undefined;
      state.progressMessage = '';
      state.errorMessage = authorText(error);
    }
  }

  async function cancel(): Promise<void> {
    if (state.cancelling) return;
    controller?.abort();
    if (state.busy || state.starting) {
      state.cancelling = true;
      return;
    }
    const left = pending;
    if (!left) return reset({ cancelled: !!state.open });
    const id = runId;
    try {
      await left.cleanup();
    } catch (error) {
      if (id !== runId) return;
      pending = undefined;
      state.inspected = undefined;
      state.errorMessage = authorText(error);
      return;
    }
    if (id !== runId) return;
    pending = undefined;
    reset({ cancelled: true });
  }

  return {
    state,
    destinationError,
    canConfirm,
    /** An import is open or starting: drops and other imports wait. */
    get active(): boolean {
      return state.open || state.starting;
    },
    importFile,
    importFileObject,
    chooseLocation,
    confirm,
    cancel,
    reset,
    /** The editor goes away: the run is aborted and its pending import cleaned. */
    dispose() {
      reset();
    },
  };
}

export type ImportDialogFlow = ReturnType<typeof createImportDialogFlow>;
