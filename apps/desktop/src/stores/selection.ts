// What the author is looking at and working on, apart from the course itself: nothing here is saved.
import { defineStore } from 'pinia';
import { ref, shallowRef, watch } from 'vue';

export type PreviewState = 'stopped' | 'playing' | 'paused';
export type InspectorTab = 'properties' | 'animation' | 'states' | 'triggers' | 'course' | 'variables' | (string & {});

export interface NewBlockInteractionRequest {
  blockId: string;
  seq: number;
}

const TABS_LEFT_FOR_AN_OBJECT = new Set(['course', 'variables']);
const FIRST_SECTION = 'general';

/** First occurrences of non-empty ids, in order. */
export function uniqueIds(ids: Iterable<string | null | undefined>): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const id of ids) {
    if (typeof id !== 'string' || id === '' || seen.has(id)) continue;
    seen.add(id);
    out.push(id);
  }
  return out;
}

export const useSelectionStore = defineStore('selection', () => {
  const currentSlideId = ref<string | null>(null);
  const selectedSlideIds = ref<string[]>([]);
  const editingLayerId = ref<string | null>(null);
  const selectedObjectId = ref<string | null>(null);
  const selectedObjectIds = ref<string[]>([]);
  const breakpointId = ref<string | null>(null);
  const playheadSeconds = ref(0);
  const previewState = ref<PreviewState>('stopped');
  const activeInspectorTab = ref<InspectorTab>('properties');
  const revealedTriggerId = ref<string | null>(null);
  const triggerReferenceFilter = ref<string[] | null>(null);
  const previewedStateName = ref<string | null>(null);
  const editingStateName = ref<string | null>(null);
  const previewTheme = shallowRef<unknown | null>(null);
  const lockedObjectIds = ref<string[]>([]);
  const hiddenObjectIds = ref<string[]>([]);
  const formatPainterSource = shallowRef<unknown | null>(null);
  const animationPainterSource = shallowRef<unknown | null>(null);
  const lockAspectRatio = ref(false);
  const playerPropertiesOpen = ref(false);
  const formatPaneTab = ref<string | null>(null);
  const courseSettingsSection = ref<string | null>(null);
  const selectedBlockId = ref<string | null>(null);
  const newBlockInteractionRequest = ref<NewBlockInteractionRequest | null>(null);

  let blockRequestSeq = 0;
  let lastCourseSettingsSection: string | null = null;

  // A previewed state that changes to another name can no longer be the one being edited.
  watch(
    previewedStateName,
    (name) => {
      if (editingStateName.value !== null && editingStateName.value !== name) editingStateName.value = null;
    },
    { flush: 'sync' },
  );

  function setPreviewedStateName(name: string | null) {
    previewedStateName.value = name;
    if (editingStateName.value !== null && editingStateName.value !== name) editingStateName.value = null;
  }

  function setEditingStateName(name: string | null) {
    previewedStateName.value = name;
    editingStateName.value = name;
  }

  function clearForSlide() {
    revealedTriggerId.value = null;
    triggerReferenceFilter.value = null;
    editingLayerId.value = null;
    selectedObjectId.value = null;
    selectedObjectIds.value = [];
    setPreviewedStateName(null);
    previewTheme.value = null;
    selectedBlockId.value = null;
    playheadSeconds.value = 0;
    previewState.value = 'stopped';
  }

  function selectSlide(id: string | null) {
    currentSlideId.value = id;
    selectedSlideIds.value = id === null || id === '' ? [] : [id];
    clearForSlide();
  }

  function toggleSlideSelection(id: string) {
    const working =
      selectedSlideIds.value.length > 0
        ? [...selectedSlideIds.value]
        : currentSlideId.value
          ? [currentSlideId.value]
          : [];
    const at = working.indexOf(id);
    if (at >= 0) {
      if (working.length === 1) {
        selectSlide(id);
        return;
      }
      working.splice(at, 1);
      selectedSlideIds.value = working;
      if (currentSlideId.value === id) currentSlideId.value = working[working.length - 1] ?? null;
    } else {
      working.push(id);
      selectedSlideIds.value = working;
      currentSlideId.value = id;
    }
    clearForSlide();
  }

  function selectSlideRange(id: string, ordered: readonly string[]) {
    const anchor = currentSlideId.value ?? selectedSlideIds.value[0] ?? id;
    const from = ordered.indexOf(anchor);
    const to = ordered.indexOf(id);
    if (from < 0 || to < 0) {
      selectSlide(id);
      return;
    }
    selectedSlideIds.value = uniqueIds(ordered.slice(Math.min(from, to), Math.max(from, to) + 1));
    currentSlideId.value = id;
    clearForSlide();
  }

  function setSelectedSlides(ids: readonly string[], primary?: string | null) {
    const list = uniqueIds(ids);
    selectedSlideIds.value = list;
    currentSlideId.value = primary && list.includes(primary) ? primary : (list[list.length - 1] ?? null);
    clearForSlide();
  }

  function isSlideSelected(id: string): boolean {
    return selectedSlideIds.value.length > 0 ? selectedSlideIds.value.includes(id) : currentSlideId.value === id;
  }

  function selectLayer(id: string | null) {
    if (id !== editingLayerId.value) selectedBlockId.value = null;
    editingLayerId.value = id;
    revealedTriggerId.value = null;
    triggerReferenceFilter.value = null;
    selectedObjectId.value = null;
    selectedObjectIds.value = [];
    setPreviewedStateName(null);
    playheadSeconds.value = 0;
  }

  function leaveCourseTabs() {
    if (selectedObjectId.value !== null && TABS_LEFT_FOR_AN_OBJECT.has(activeInspectorTab.value))
      activeInspectorTab.value = 'properties';
  }

  function selectObject(id: string | null) {
    const given = id === '' ? null : id;
    selectedObjectId.value = given;
    selectedObjectIds.value = given === null ? [] : [given];
    setPreviewedStateName(null);
    leaveCourseTabs();
  }

  function toggleObjectSelection(id: string) {
    if (!id) return;
    const list = [...selectedObjectIds.value];
    const at = list.indexOf(id);
    if (at >= 0) {
      list.splice(at, 1);
      selectedObjectIds.value = list;
      selectedObjectId.value = list[list.length - 1] ?? null;
    } else {
      list.push(id);
      selectedObjectIds.value = list;
      selectedObjectId.value = id;
    }
    setPreviewedStateName(null);
    leaveCourseTabs();
  }

  function setSelectedObjects(ids: readonly string[], primary?: string | null) {
    const list = uniqueIds(ids);
    selectedObjectIds.value = list;
    selectedObjectId.value = primary && list.includes(primary) ? primary : (list[list.length - 1] ?? null);
    setPreviewedStateName(null);
    leaveCourseTabs();
  }

  function clearObjectSelection() {
    selectedObjectId.value = null;
    selectedObjectIds.value = [];
    setPreviewedStateName(null);
  }

  const isObjectSelected = (id: string) => selectedObjectIds.value.includes(id);

  function setMark(list: typeof lockedObjectIds, id: string, on: boolean) {
    if (!id) return;
    const has = list.value.includes(id);
    if (on && !has) list.value = [...list.value, id];
    else if (!on && has) list.value = list.value.filter((x) => x !== id);
  }

  const isObjectLocked = (id: string) => lockedObjectIds.value.includes(id);
  const setObjectLocked = (id: string, on: boolean) => setMark(lockedObjectIds, id, on);
  function toggleObjectLocked(id: string): boolean {
    const next = !isObjectLocked(id);
    setObjectLocked(id, next);
    return next;
  }
  const isObjectHidden = (id: string) => hiddenObjectIds.value.includes(id);
  const setObjectHidden = (id: string, on: boolean) => setMark(hiddenObjectIds, id, on);
  function toggleObjectHidden(id: string): boolean {
    const next = !isObjectHidden(id);
    setObjectHidden(id, next);
    return next;
  }

  const setBreakpoint = (id: string | null) => void (breakpointId.value = id);
  const setPlayhead = (seconds: number) =>
    void (playheadSeconds.value = Number.isFinite(seconds) ? Math.max(0, seconds) : 0);
  const setPreviewState = (state: PreviewState) => void (previewState.value = state);
  const setInspectorTab = (tab: InspectorTab) => void (activeInspectorTab.value = tab);
  const revealTrigger = (id: string | null) => void (revealedTriggerId.value = id);
  const setTriggerReferenceFilter = (ids: readonly string[] | null) =>
    void (triggerReferenceFilter.value = ids === null ? null : uniqueIds(ids));
  const setPreviewTheme = (theme: unknown | null) => void (previewTheme.value = theme);
  const setFormatPainterSource = (source: unknown | null) => void (formatPainterSource.value = source);
  const clearFormatPainter = () => void (formatPainterSource.value = null);
  const setAnimationPainterSource = (source: unknown | null) => void (animationPainterSource.value = source);
  const setLockAspectRatio = (on: boolean) => void (lockAspectRatio.value = on);
  function toggleLockAspectRatio(): boolean {
    lockAspectRatio.value = !lockAspectRatio.value;
    return lockAspectRatio.value;
  }
  const setPlayerPropertiesOpen = (on: boolean) => void (playerPropertiesOpen.value = on);
  const openFormatPane = (tab: string) => void (formatPaneTab.value = tab);
  const closeFormatPane = () => void (formatPaneTab.value = null);
  const selectBlock = (id: string | null) => void (selectedBlockId.value = id);

  function requestNewBlockInteraction(blockId: string) {
    selectedBlockId.value = blockId;
    activeInspectorTab.value = 'triggers';
    blockRequestSeq += 1;
    newBlockInteractionRequest.value = { blockId, seq: blockRequestSeq };
  }
  const clearNewBlockInteractionRequest = () => void (newBlockInteractionRequest.value = null);

  function openCourseSettings(section?: string | null) {
    const chosen = section || courseSettingsSection.value || lastCourseSettingsSection || FIRST_SECTION;
    courseSettingsSection.value = chosen;
    lastCourseSettingsSection = chosen;
  }
  const closeCourseSettings = () => void (courseSettingsSection.value = null);

  function reset() {
    currentSlideId.value = null;
    selectedSlideIds.value = [];
    editingLayerId.value = null;
    selectedObjectId.value = null;
    selectedObjectIds.value = [];
    breakpointId.value = null;
    playheadSeconds.value = 0;
    previewState.value = 'stopped';
    activeInspectorTab.value = 'course';
    revealedTriggerId.value = null;
    triggerReferenceFilter.value = null;
    editingStateName.value = null;
    previewedStateName.value = null;
    previewTheme.value = null;
    lockedObjectIds.value = [];
    hiddenObjectIds.value = [];
    formatPainterSource.value = null;
    animationPainterSource.value = null;
    lockAspectRatio.value = false;
    playerPropertiesOpen.value = false;
    formatPaneTab.value = null;
    courseSettingsSection.value = null;
    selectedBlockId.value = null;
    newBlockInteractionRequest.value = null;
  }

  return {
    currentSlideId,
    selectedSlideIds,
    editingLayerId,
    selectedObjectId,
    selectedObjectIds,
    breakpointId,
    playheadSeconds,
    previewState,
    activeInspectorTab,
    revealedTriggerId,
    triggerReferenceFilter,
    previewedStateName,
    editingStateName,
    previewTheme,
    lockedObjectIds,
    hiddenObjectIds,
    formatPainterSource,
    animationPainterSource,
    lockAspectRatio,
    playerPropertiesOpen,
    formatPaneTab,
    courseSettingsSection,
    selectedBlockId,
    newBlockInteractionRequest,
    selectSlide,
    toggleSlideSelection,
    selectSlideRange,
    setSelectedSlides,
    isSlideSelected,
    selectLayer,
    selectObject,
    toggleObjectSelection,
    setSelectedObjects,
    clearObjectSelection,
    isObjectSelected,
    isObjectLocked,
    setObjectLocked,
    toggleObjectLocked,
    isObjectHidden,
    setObjectHidden,
    toggleObjectHidden,
    setBreakpoint,
    setPlayhead,
    setPreviewState,
    setInspectorTab,
    revealTrigger,
    setTriggerReferenceFilter,
    setPreviewTheme,
    setFormatPainterSource,
    clearFormatPainter,
    setAnimationPainterSource,
    setLockAspectRatio,
    toggleLockAspectRatio,
    setPlayerPropertiesOpen,
    openFormatPane,
    closeFormatPane,
    selectBlock,
    setPreviewedStateName,
    setEditingStateName,
    requestNewBlockInteraction,
    clearNewBlockInteractionRequest,
    openCourseSettings,
    closeCourseSettings,
    reset,
  };
});

export type SelectionStore = ReturnType<typeof useSelectionStore>;
