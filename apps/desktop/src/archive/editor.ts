// The editor's archive actions: "Save course archive…", "Open course archive…", and the archive
// named at start-up or handed over by a later launch ("dunmarrow-open-archive").
import { onBeforeUnmount, onMounted } from 'vue';
import type { CommandAction } from '../commands/registry';
import { isDesktop, listen } from '../native';
import type { LeavePermission, LeaveReason } from '../shell/leave-guard';
import type { ProjectFlows } from '../shell/project-flows';
import { errorText } from '../shell/status-line';
import { useDocumentStore } from '../stores/document';
import { useInspectorDraftStore } from '../stores/inspector-draft';
import { archiveHost } from './host';

export const ARCHIVE_SAVED = 'Course archive saved.';
export const OPEN_ARCHIVE_EVENT = 'dunmarrow-open-archive';

export interface ArchiveEditorHooks {
  flags: { saving: boolean; importing: boolean; previewing: boolean; saveUnconfirmed: boolean };
  status(text: string): void;
  requestLeave(reason: LeaveReason): Promise<LeavePermission | undefined>;
  commitLeave(reason: LeaveReason, permission: LeavePermission | undefined): boolean | Promise<boolean>;
  flows: ProjectFlows;
  recentChanged(): void;
}

function courseTitle(doc: Record<string, unknown> | undefined): string {
  return typeof doc?.title === 'string' ? doc.title : '';
}

/** A file the author picks in a plain browser, read into memory. */
function pickBrowserArchive(): Promise<File | undefined> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.pelmarzip,.coursezip';
    input.addEventListener('change', () => resolve(input.files?.[0] ?? undefined), { once: true });
    input.addEventListener('cancel', () => resolve(undefined), { once: true });
    input.click();
  });
}

/** Called while the editor sets up; `hooks` is read when an action runs. */
export function useArchiveFlows(
  hooks: () => ArchiveEditorHooks,
): Record<'save-archive' | 'open-archive', CommandAction> {
  const documents = useDocumentStore();
  const drafts = useInspectorDraftStore();
  let saving = false;

  async function saveArchive(): Promise<void> {
    const h = hooks();
    if (!documents.doc || h.flags.previewing || h.flags.saving || saving) return;
    saving = true;
    try {
      if (!(await drafts.settle())) return;
      const active = h.flows.active;
      if (active && !active.memory && active.path && documents.dirty && !h.flows.session?.prompt) {
        const outcome = await h.flows.saveForLeave();
        if (!outcome.saved) return;
      }
      const doc = documents.doc;
      if (!doc) return;
      h.flags.saving = true;
      const [{ archiveCaptureSource }, { saveCourseArchive }] = await Promise.all([
        import('@dunmarrow/publisher'),
        import('./save'),
      ]);
      const store = archiveCaptureSource({ doc, log: documents.log, ...(active ? { store: active.store } : {}) });
      if (await saveCourseArchive({ store, courseTitle: courseTitle(doc) })) h.status(ARCHIVE_SAVED);
    } catch (error) {
      h.status(errorText(error, 'The course archive could not be saved.'));
    } finally {
      h.flags.saving = false;
      saving = false;
    }
  }

  async function openArchive(sourcePath?: string): Promise<void> {
    const h = hooks();
    if (h.flags.saving || h.flags.saveUnconfirmed || h.flags.importing) return;
    h.flags.importing = true;
    try {
      const permission = await h.requestLeave('open');
      if (!permission) return;
      // Writing and restoring archives load with their first use, not with the start screen.
      const { openCourseArchive, openCourseArchiveBytes } = await import('./restore');
      if (!isDesktop()) {
        const file = await pickBrowserArchive();
        if (!file) return;
        const restored = await openCourseArchiveBytes(new Uint8Array(await file.arrayBuffer()), file.name);
        if (!(await h.commitLeave('open', permission))) return;
        await h.flows.openStore({ store: restored.store, name: restored.displayName }, true);
        return;
      }
      const restored = await openCourseArchive(sourcePath ? { sourcePath } : {});
      if (!restored) return;
      if (!(await h.commitLeave('open', permission))) return;
      h.flags.importing = false;
      await h.flows.openStore({ store: restored.store, path: restored.destinationDir, name: restored.displayName });
      h.recentChanged();
      if (restored.cleanupWarning) h.status(restored.cleanupWarning);
    } catch (error) {
      h.status(errorText(error, 'The course archive could not be restored.'));
    } finally {
      h.flags.importing = false;
    }
  }

  // The archive named on the command line, and any a later launch hands over.
  const stops: Array<() => void> = [];
  let stopped = false;
  const takeStartup = async () => {
    try {
      const path = await archiveHost.takeStartupArchive();
      if (path) await openArchive(path);
    } catch (error) {
      hooks().status(errorText(error, 'The course archive could not be opened.'));
    }
  };
  onMounted(async () => {
    if (!isDesktop()) return;
    try {
      const stop = await listen(OPEN_ARCHIVE_EVENT, () => void takeStartup());
      if (stopped) stop();
      else stops.push(stop);
    } catch (error) {
      hooks().status(errorText(error, 'Course archives handed over by another launch cannot open in this window.'));
    }
    void takeStartup();
  });
  onBeforeUnmount(() => {
    stopped = true;
    for (const stop of stops.splice(0)) stop();
  });

  return { 'save-archive': saveArchive, 'open-archive': () => openArchive() };
}
