import { nextTick } from 'vue';

import { useArchiveFlows } from '../archive/editor';
import type { CommandAction } from '../commands/registry';
import { editorDialogActions } from '../dialogs/editor-dialogs';
import { useExportFlows } from '../export/editor';
import { isDesktop } from '../native';
import type { PreviewScope } from '../preview/panel/model';
import { usePlayHereHost } from '../preview/panel/play-here-host';
import { openPublishDialog } from '../publish/publish-host';
import { ONLINE_SERVICE_ACTIONS, type OnlineServiceAction } from '../services/service-actions';
import { writeRibbonCollapsed } from '../settings/panel-layout';
import type { createSlideStructure } from '../slides-panel';
import { replaceImageAction } from '../stage/crop/actions';
import { placementActions } from '../stage/placement/actions';
import { galleryActions } from '../galleries/actions';
import { insertDialogActions } from '../dialogs/insert/insert-dialogs';
import type { ShellState } from './shell-state';
import type { PanelLayoutState } from './use-panel-layout';
import { designActions } from './ribbon/design-actions';
import { ribbonActions } from './ribbon/ribbon-actions';
import { useInspectorSectionsStore } from '../inspector/sections';
import { useInspectorDraftStore } from '../stores/inspector-draft';
import type { ProjectSession } from './use-project-session';

// Fields of the slide properties that are not built yet answer with where the change can be made.
const MISSING_SLIDE_FIELD: Record<string, string> = {
  '[data-setting="slide-title"]':
    'Renaming a slide here is not available yet. Edit the title text on the slide: the slide takes its name from it.',
};

function focusStage() {
  document.querySelector<HTMLElement>('[data-region="stage"]')?.focus();
}

/** What the shell's own commands do: panels, preview, slides, projects and the dialogs they open. */
export function useEditorActions(
  shell: ShellState,
  panels: PanelLayoutState,
  session: ProjectSession,
  slideStructure: ReturnType<typeof createSlideStructure>,
) {
  const { documentStore, status, flags, currentSlideId, previewScope, ribbonCollapsed } = shell;
  const { layout, saveLayout } = panels;
  const { projectFlows, leaveGuard, leaveFor } = session;

  // Preview replaces the editing workspace until it is left.
  function openPreview(scope: PreviewScope) {
    previewScope.value = scope;
    flags.previewing = true;
  }
  function togglePreview() {
    if (flags.previewing) closePreview();
    else openPreview('from-slide');
  }
  function closePreview() {
    flags.previewing = false;
    setTimeout(() => document.querySelector<HTMLElement>('[data-command="toggle-preview"]')?.focus());
  }
  const playHere = usePlayHereHost({
    slideId: () => currentSlideId.value,
    stopWhen: () => [documentStore.doc, documentStore.changes, currentSlideId.value, flags.previewing, flags.editing],
    status: (text) => status.show(text),
  });

  function moveSlideSelection(step: number) {
    const list = shell.slides.value;
    const at = list.findIndex((s) => s.id === currentSlideId.value);
    const next = list[at + step];
    if (next && typeof next.id === 'string') currentSlideId.value = next.id;
  }
  async function revealSlideProperties(selector: string) {
    if (layout.inspectorCollapsed) {
      layout.inspectorCollapsed = false;
      saveLayout();
    }
    shell.inspectorScope.value = 'Slide';
    await nextTick();
    const field = document.querySelector<HTMLElement>(`#dm-inspector-panel ${selector}`);
    if (field) {
      field.scrollIntoView({ block: 'nearest' });
      field.focus();
      return;
    }
    status.show(MISSING_SLIDE_FIELD[selector] ?? 'That slide setting is not in the Inspector yet.');
  }

  // The ribbon's property buttons open the object's section in the Inspector and focus it.
  const inspectorSections = useInspectorSectionsStore();
  const inspectorDraft = useInspectorDraftStore();
  async function revealObjectSection(key: string) {
    if (layout.inspectorCollapsed) {
      layout.inspectorCollapsed = false;
      saveLayout();
    }
    shell.inspectorScope.value = 'Object';
    inspectorSections.setOpen(key, true);
    await nextTick();
    const section = document.querySelector<HTMLElement>(`#dm-inspector-panel [data-inspector-section="${key}"]`);
    const field = section?.querySelector<HTMLElement>('input, select, textarea, [contenteditable="true"]');
    if (!section) return void status.show('That object setting is not in the Inspector yet.');
    section.scrollIntoView({ block: 'nearest' });
    (field ?? section.querySelector<HTMLElement>('button'))?.focus();
  }

  // Open in browser: the project store supplies the media; a course only in memory goes without.
  // The preview copy's builder loads with the first run of the command, not with the start screen.
  let openInBrowserAction: Promise<() => Promise<void>> | undefined;
  const openInBrowser = async () => {
    openInBrowserAction ??= import('../preview/browser/action').then(({ createOpenInBrowserAction }) =>
      createOpenInBrowserAction({
        document: () => documentStore.doc,
        store: () => projectFlows.active?.store,
        show: (text) => status.show(text),
      }),
    );
    openInBrowserAction.catch(() => (openInBrowserAction = undefined));
    await (
      await openInBrowserAction
    )();
  };

  // The services' module arrives with their dialogs after the first frame; a command given sooner
  // waits for it.
  const onlineService = (id: OnlineServiceAction) => async () =>
    (await import('../services/online-services')).onlineServiceActions()[id]();

  const actions: Partial<Record<string, CommandAction>> = {
    ...Object.fromEntries(ONLINE_SERVICE_ACTIONS.map((id) => [id, onlineService(id)])),
    ...editorDialogActions(() => documentStore.doc !== undefined),
    // Text edited in place on the stage counts as editing, as it does for the command context.
    ...ribbonActions(
      () => flags.editing || inspectorDraft.editing,
      (text) => status.show(text),
    ),
    ...designActions((text) => status.show(text)),
    ...placementActions((text) => status.show(text)),
    ...galleryActions(),
    ...insertDialogActions(placementActions((text) => status.show(text))),
    'text-properties': () => revealObjectSection('object:text'),
    'object-properties': () => revealObjectSection('object:size'),
    'object-geometry': () => revealObjectSection('object:size'),
    'object-triggers': () => {
      if (layout.inspectorCollapsed) {
        layout.inspectorCollapsed = false;
        saveLayout();
      }
      shell.selection.setInspectorTab('triggers');
    },
    'replace-image': replaceImageAction({ show: (text) => status.show(text), store: () => projectFlows.active?.store }),
    undo: () => {
      documentStore.undo();
    },
    redo: () => {
      documentStore.redo();
    },
    publish: openPublishDialog,
    help: () => {
      flags.shortcutsOpen = true;
    },
    search: () => {
      flags.searchOpen = true;
    },
    settings: () => {
      flags.settingsFocusAssistant = false;
      flags.settingsOpen = true;
    },
    assistants: () => {
      flags.settingsFocusAssistant = true;
      flags.settingsOpen = true;
    },
    slides: () => panels.togglePanel('slidesCollapsed'),
    inspector: () => panels.togglePanel('inspectorCollapsed'),
    'toggle-ribbon': () => {
      ribbonCollapsed.value = !ribbonCollapsed.value;
      if (!writeRibbonCollapsed(ribbonCollapsed.value)) {
        status.show('Your ribbon layout could not be remembered for next time.');
      }
    },
    'previous-slide': () => moveSlideSelection(-1),
    'add-slide-text': () => slideStructure.addSlideAfterSelected('title-and-text'),
    'add-slide-blank': () => slideStructure.addSlideAfterSelected('blank'),
    'add-section': () => slideStructure.addSectionAfterCurrent(),
    'duplicate-slide': () => slideStructure.duplicateSelectedSlide(),
    'move-slide-up': () => slideStructure.moveSelectedSlide(-1),
    'move-slide-down': () => slideStructure.moveSelectedSlide(1),
    'move-slide-section': () => slideStructure.openMoveDialog(),
    'delete-slide': () => slideStructure.requestDeleteSelectedSlide(),
    'delete-section': () => slideStructure.requestDeleteSection(),
    'next-slide': () => moveSlideSelection(1),
    'grid-guides': () => {
      flags.gridGuides = !flags.gridGuides;
      status.show(flags.gridGuides ? 'Grid and guides shown.' : 'Grid and guides hidden.');
    },
    'slide-view': () => focusStage(),
    'focus-stage': () => focusStage(),
    ...(isDesktop() ? { exit: () => session.closeFlow() } : {}),
    ...(isDesktop() ? { 'preview-in-browser': openInBrowser } : {}),
    open: () => projectFlows.open(),
    'new-course': () => projectFlows.newCourse(),
    // The sample course and the templates' code load when the author asks for it.
    sample: async () =>
      (await import('../templates')).openSampleCourse({
        requestLeave: leaveFor,
        commitLeave: (reason, permission) =>
          leaveGuard.commit(reason, permission as Parameters<typeof leaveGuard.commit>[1]),
        openStore: (project, memory) => projectFlows.openStore(project, memory),
        status: (text) => status.show(text),
      }),
    save: () => projectFlows.save(),
    'save-as': () => projectFlows.saveAs(),
    ...useArchiveFlows(() => ({
      flags,
      status: (text) => status.show(text),
      requestLeave: leaveFor,
      commitLeave: leaveGuard.commit,
      flows: projectFlows,
      recentChanged: () => (shell.recentProjects.value = projectFlows.recent()),
    })),
    ...useExportFlows(() => ({ flags, status: (text) => status.show(text), flows: projectFlows })),
    close: () => session.closeProject(),
    'toggle-preview': () => togglePreview(),
    'preview-from-slide': () => openPreview('from-slide'),
    'preview-section': () => openPreview('section'),
    'preview-slide-only': () => openPreview('slide'),
  };

  return { actions, openPreview, closePreview, playHere, revealSlideProperties };
}
