import { computed, reactive, ref, shallowRef } from 'vue';
import type { RecentProjectEntry } from '@dunmarrow/ops';

import { createAgentBridge, agentBridgeAvailable } from '../agent/bridge';
import { createAgentContext } from '../agent/editor-context';
import type { NewCourseRequest } from '../components/NewCourseDialog.vue';
import type { PreviewScope } from '../preview/panel/model';
import { useAppSettings } from '../settings/app-settings';
import { readRibbonCollapsed } from '../settings/panel-layout';
import type { LeaveDialogState } from '../shell/leave-guard';
import { createStatusLine } from '../shell/status-line';
import { useDocumentStore } from '../stores/document';
import { useSelectionStore } from '../stores/selection';

export type InspectorScope = 'Object' | 'Slide' | 'Course';

/** Facts of the open course the shell shows: its title, slides and counts. */
function useCourseFacts(documentStore: ReturnType<typeof useDocumentStore>) {
  const doc = computed(() => {
    void documentStore.changes;
    return documentStore.doc as Record<string, unknown> | undefined;
  });
  // The document object and its lists stay the same objects through every batch, undo and redo, so
  // each view of them reads the change counter itself.
  const slides = computed(() => {
    void documentStore.changes;
    return Array.isArray(doc.value?.slides) ? (doc.value!.slides as Array<Record<string, unknown>>) : [];
  });
  const courseTitle = computed(() =>
    typeof doc.value?.title === 'string' && doc.value.title.trim() ? doc.value.title : undefined,
  );
  // Moving or sizing adds or removes nothing: a nudge leaves the counts (and their views) alone.
  const counts = computed(() => {
    void documentStore.contentChanges;
    const list = slides.value;
    let objects = 0;
    let interactions = 0;
    for (const s of list) {
      const layers = Array.isArray(s.layers) ? (s.layers as Array<Record<string, unknown>>) : [];
      for (const l of layers) objects += Array.isArray(l.objects) ? l.objects.length : 0;
      objects += Array.isArray(s.objects) ? s.objects.length : 0;
      interactions += Array.isArray(s.triggers) ? s.triggers.length : 0;
    }
    const assets = Array.isArray(doc.value?.assets) ? doc.value!.assets.length : 0;
    return { slides: list.length, objects, interactions, assets };
  });
  return { doc, slides, courseTitle, counts };
}

function holderObjects(selection: ReturnType<typeof useSelectionStore>, doc: Record<string, unknown> | undefined) {
  const slides = Array.isArray(doc?.slides) ? (doc!.slides as Array<Record<string, unknown>>) : [];
  const slide = slides.find((s) => s.id === selection.currentSlideId);
  const layers = Array.isArray(slide?.layers) ? (slide!.layers as Array<Record<string, unknown>>) : [];
  const holder = selection.editingLayerId ? layers.find((l) => l.id === selection.editingLayerId) : slide;
  return Array.isArray(holder?.objects) ? (holder!.objects as Array<Record<string, unknown>>) : [];
}

/** Choosing a scope: the course tab, the slide with nothing selected, or an object (the first one when none is). */
export function chooseInspectorScope(selection: ReturnType<typeof useSelectionStore>, scope: InspectorScope) {
  if (scope === 'Course') {
    selection.setInspectorTab('course');
    return;
  }
  selection.setInspectorTab('properties');
  if (scope === 'Slide') {
    selection.clearObjectSelection();
    if (selection.editingLayerId !== null) selection.selectLayer(null);
    return;
  }
  if (selection.selectedObjectId) return;
  const first = holderObjects(selection, useDocumentStore().doc as Record<string, unknown> | undefined)[0];
  if (typeof first?.id === 'string') selection.selectObject(first.id);
}

/** What the editor window's parts share: the stores, the status line, the shell flags and the open course. */
export function createShellState() {
  const documentStore = useDocumentStore();
  const selection = useSelectionStore();
  const settings = useAppSettings();
  const status = createStatusLine();

  const flags = reactive({
    saving: false,
    opening: false,
    importing: false,
    leaving: false,
    askingLeave: false,
    previewing: false,
    readOnly: false,
    editing: false,
    saveUnconfirmed: false,
    searchOpen: false,
    shortcutsOpen: false,
    settingsOpen: false,
    /** The settings dialog opens with the focus on its assistant section. */
    settingsFocusAssistant: false,
    fileOpen: false,
    gridGuides: false,
  });
  const leaveState = shallowRef<LeaveDialogState | undefined>(undefined);
  // The slide open on the stage lives in the selection store, which every surface shares.
  const currentSlideId = computed<string | undefined>({
    get: () => selection.currentSlideId ?? undefined,
    set: (id) => selection.selectSlide(id ?? null),
  });
  const ribbonCollapsed = ref(readRibbonCollapsed());
  // The scope follows the selection; choosing one moves the selection and the tab to match.
  const inspectorScope = computed<InspectorScope>({
    get: () =>
      selection.activeInspectorTab === 'course' || selection.activeInspectorTab === 'variables'
        ? 'Course'
        : selection.selectedObjectId
          ? 'Object'
          : 'Slide',
    set: (scope) => chooseInspectorScope(selection, scope),
  });
  const previewScope = ref<PreviewScope>('from-slide');
  const newCourseAnswer = ref<((request: NewCourseRequest | undefined) => void) | undefined>(undefined);
  const recentProjects = ref<RecentProjectEntry[]>([]);
  // The assistant channel's project context; only the desktop shell has the bridge.
  const agent = agentBridgeAvailable() ? createAgentContext(createAgentBridge()) : undefined;

  return {
    agent,
    documentStore,
    selection,
    settings,
    status,
    flags,
    leaveState,
    currentSlideId,
    ribbonCollapsed,
    inspectorScope,
    previewScope,
    newCourseAnswer,
    recentProjects,
    ...useCourseFacts(documentStore),
  };
}

export type ShellState = ReturnType<typeof createShellState>;
