// The editor's import seam: the Import command, the dialog's flow, dropped files and the overlay.
import { computed, onBeforeUnmount, onMounted, watch } from 'vue';
import { app, isDesktop, listen } from '../native';
import { authorizeDroppedCourse, type CourseLocation } from '../project/course-paths';
import type { LeavePermission } from '../shell/leave-guard';
import type { ProjectFlows } from '../shell/project-flows';
import { importBytesIntoMemory, inspectBytes } from './bytes-import';
import { createImportDialogFlow } from './dialog-flow';
import { createDropRouting } from './drops';
import { startImport } from './flow';
import { chooseImportLocation, grantDroppedImportFile, importDefaultLocation } from './host-clients';

export interface ImportEditorHooks {
  flags: {
    saving: boolean;
    opening: boolean;
    importing: boolean;
    saveUnconfirmed: boolean;
    previewing: boolean;
    leaving: boolean;
    askingLeave: boolean;
  };
  /** Another dialog of the editor is open. */
  modalOpen(): boolean;
  /** An interaction plays in place on the stage. */
  playingInPlace(): boolean;
  status(text: string): void;
  requestLeave(): Promise<LeavePermission | undefined>;
  commitLeave(permission: LeavePermission | undefined): boolean | Promise<boolean>;
  flows: ProjectFlows;
  openCourse(location: CourseLocation): Promise<unknown>;
  recentChanged(): void;
}

const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

const ACCEPT = '.story,.cptx,.cpt,.pptx,.zip';

function pickBrowserFile(): Promise<File | undefined> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = ACCEPT;
    input.setAttribute('data-import-file-input', '');
    input.style.display = 'none';
    document.body.append(input);
    const done = (file: File | undefined) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => done(input.files?.[0] ?? undefined), { once: true });
    input.addEventListener('cancel', () => done(undefined), { once: true });
    input.click();
  });
}

async function programVersion(): Promise<string | undefined> {
  try {
    const version = await app.version();
    return typeof version === 'string' && version.trim() ? version.trim() : undefined;
  } catch {
    return undefined;
  }
}

// Any open dialog of the page, the import report and the workspaces included; the import dialog
// itself counts as the running import, which is asked about first.
const someDialogOpen = () =>
  !!document.querySelector('dialog[open], [role="dialog"][aria-modal="true"], [role="alertdialog"]');

/** Called while the editor sets up; `hooks` is read when something happens. */
export function useImportInEditor(hooks: () => ImportEditorHooks) {
  const desktop = isDesktop();
  const stepBusy = () => {
    const f = hooks().flags;
    return f.saving || f.saveUnconfirmed || f.opening || f.leaving || f.askingLeave;
  };
  const flow = createImportDialogFlow({
    desktop,
    startImport: async (options) => {
      const appVersion = desktop ? await programVersion() : undefined;
      return startImport({
        ...options,
        deps: { storage: globalThis.localStorage, ...(appVersion ? { appVersion } : {}) },
      });
    },
    defaultLocation: () => importDefaultLocation(),
    chooseLocation: (name, startAt) => chooseImportLocation(name, startAt),
    requestLeave: () => hooks().requestLeave(),
    commitLeave: (permission) => hooks().commitLeave(permission),
    openProject: async (done) => {
      const h = hooks();
      await h.flows.openStore({ store: done.result.store, path: done.destinationDir, name: done.displayName });
      h.recentChanged();
    },
    pickFile: pickBrowserFile,
    inspectBytes: (bytes, fileName, options) => inspectBytes(bytes, fileName, options),
    importBytes: (source, options) => importBytesIntoMemory(source, options),
    openMemoryProject: async (store, name) => {
      await hooks().flows.openStore({ store, name }, true);
    },
    blocked: () => stepBusy() || hooks().flags.importing,
    status: (text) => hooks().status(text),
  });
  // The editor's busy rule reads the flag; an archive restore sets it too.
  watch(
    () => flow.active,
    (active) => {
      hooks().flags.importing = active;
    },
  );

  const drops = createDropRouting({
    desktop,
    ignored: () => hooks().flags.previewing || hooks().playingInPlace(),
    importBusy: () => flow.active || hooks().flags.importing,
    stepBusy,
    dialogOpen: () => hooks().modalOpen() || someDialogOpen(),
    status: (text) => hooks().status(text),
    authorizeCourse: (path) => authorizeDroppedCourse(path),
    openCourse: (location) => hooks().openCourse(location),
    grantImport: (path) => grantDroppedImportFile(path),
    importPath: (path) => flow.importFile(path),
    importFile: (file) => flow.importFileObject(file),
  });

  const stops: Array<() => void> = [];
  let unmounted = false;
  const on = <K extends keyof WindowEventMap>(
    target: Window | Document,
    type: K,
    fn: (e: WindowEventMap[K]) => void,
  ) => {
    target.addEventListener(type, fn as EventListener);
    stops.push(() => target.removeEventListener(type, fn as EventListener));
  };
  onMounted(async () => {
    on(window, 'dragenter', drops.page.dragenter);
    on(window, 'dragover', drops.page.dragover);
    on(window, 'dragleave', drops.page.dragleave);
    on(window, 'drop', (e) => void drops.page.drop(e));
    on(document, 'dragstart', drops.page.dragstart);
    on(document, 'dragend', drops.page.settle);
    on(window, 'pointermove', drops.page.settle);
    on(window, 'focus', drops.page.settle);
    if (!desktop) return;
    try {
      const subscriptions = await Promise.all([
        listen<{ paths?: unknown }>('dunmarrow-file-drop', (payload) => void drops.dropPaths(asList(payload?.paths))),
        listen<{ paths?: unknown }>('shell://drag-enter', (payload) => drops.shell.enter(payload)),
        listen<{ paths?: unknown }>('shell://drag-over', (payload) => drops.shell.over(payload)),
        listen('shell://drag-leave', () => drops.shell.leave()),
        listen('shell://drag-drop', () => drops.shell.leave()),
      ]);
      for (const stop of subscriptions) {
        if (unmounted) stop();
        else stops.push(stop);
      }
    } catch (error) {
      hooks().status(
        `Dropped files cannot reach this window. Use Import course instead. ${String((error as Error)?.message ?? error)}`,
      );
    }
  });
  onBeforeUnmount(() => {
    unmounted = true;
    for (const stop of stops.splice(0)) stop();
    flow.dispose();
  });
  const dialogProps = computed(() => {
    const s = flow.state;
    return {
      open: s.open,
      fileName: s.fileName,
      inspected: s.inspected,
      titleInput: s.titleInput,
      importing: s.busy,
      progressMessage: s.progressMessage,
      progressStage: s.progressStage,
      errorMessage: s.errorMessage,
      nativeDestination: desktop,
      projectName: s.projectName,
      parentDir: s.parentDir,
      destinationError: flow.destinationError.value,
      choosingDestination: s.choosingLocation,
      cancelling: s.cancelling,
      elapsedSeconds: s.elapsedSeconds,
      completedBytes: s.completedBytes,
      totalBytes: s.totalBytes,
    };
  });
  return { flow, drops, dialogProps, action: () => flow.importFile() };
}
