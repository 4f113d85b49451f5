// "Export course data…" and "Export script kit…": read-only copies of the open course in a folder
// the author chooses outside the project.
import type { FidelityReport } from '@dunmarrow/importers/client';
import type { ProjectStore } from '@dunmarrow/ops';
import type { CommandAction } from '../commands/registry';
import { chooseProjectFolder, type PickedFolder } from '../project/pickers';
import type { ProjectFlows } from '../shell/project-flows';
import { errorText } from '../shell/status-line';
import { useDocumentStore } from '../stores/document';
import { builders, loadBuilders } from '../stores/builders';
import { useInspectorDraftStore } from '../stores/inspector-draft';

export const COURSE_DATA_EXPORTED = 'Course data exported.';
export const SCRIPT_KIT_EXPORTED = 'Script kit exported: pelmar.d.ts, README.md and SKILL.md.';
export const COURSE_DATA_DIALOG = 'Export Course Data';
export const SCRIPT_KIT_DIALOG = 'Export Script Kit';

export interface ExportEditorHooks {
  flags: { saving: boolean; previewing: boolean };
  status(text: string): void;
  flows: ProjectFlows;
}

const rootOf = (store: ProjectStore | undefined): string | undefined => {
  const root = (store as { root?: unknown } | undefined)?.root;
  return typeof root === 'string' ? root : undefined;
};

/** Called while the editor sets up; `hooks` is read when an action runs. */
export function useExportFlows(
  hooks: () => ExportEditorHooks,
): Record<'export-course-data' | 'export-script-kit', CommandAction> {
  const documents = useDocumentStore();
  const drafts = useInspectorDraftStore();
  let busy = false;

  /** Shared by both exports: one export or archive job at a time, after the drafts and any save. */
  async function run(
    title: string,
    /** Read once a course is open, when the builders that word it are in. */
    insideMessage: () => string,
    write: (picked: PickedFolder, source: ProjectStore | undefined) => Promise<string>,
  ): Promise<void> {
    const h = hooks();
    if (!documents.doc || h.flags.previewing || busy) return;
    busy = true;
    try {
      if (!(await drafts.settle())) return;
      // A save under way is waited for; another export or an archive job is not.
      await h.flows.saveSettled();
      if (h.flags.saving) return;
      await runJob(h, title, insideMessage, write);
    } finally {
      busy = false;
    }
  }

  async function runJob(
    h: ExportEditorHooks,
    title: string,
    insideMessage: () => string,
    write: (picked: PickedFolder, source: ProjectStore | undefined) => Promise<string>,
  ): Promise<void> {
    h.flags.saving = true;
    try {
      const picked = await chooseProjectFolder({ title });
      if (!picked) return;
      const source = h.flows.active?.store;
      const projectRoot = h.flows.active?.path ?? rootOf(source);
      if (projectRoot !== undefined && rootOf(picked.store) === projectRoot) {
        h.status(insideMessage());
        return;
      }
      await picked.store.assertEmptyDestination?.();
      h.status(await write(picked, source));
    } catch (error) {
      h.status(errorText(error, 'The export did not finish.'));
    } finally {
      h.flags.saving = false;
    }
  }

  const courseData = () =>
    run(
      COURSE_DATA_DIALOG,
      () => builders().SEPARATE_FOLDER,
      async (picked, source) => {
        const [{ exportCourseData }, { writeFidelityReportMarkdown }] = await Promise.all([
          loadBuilders(),
          import('../import/report/fidelity-writers'),
        ]);
        await exportCourseData({
          doc: documents.doc!,
          history: documents.log,
          ...(source ? { sourceStore: source } : {}),
          destinationStore: picked.store,
          unsavedChanges: documents.dirty,
          importReportMarkdown: (summary, doc) => writeFidelityReportMarkdown(summary as FidelityReport, doc as never),
        });
        return COURSE_DATA_EXPORTED;
      },
    );

  const scriptKit = () =>
    run(
      SCRIPT_KIT_DIALOG,
      () => builders().SCRIPT_KIT_OUTSIDE_PROJECT,
      async (picked, source) => {
        const { writeScriptKit } = await loadBuilders();
        await writeScriptKit(documents.doc!, picked.store, source);
        return SCRIPT_KIT_EXPORTED;
      },
    );

  return { 'export-course-data': courseData, 'export-script-kit': scriptKit };
}
