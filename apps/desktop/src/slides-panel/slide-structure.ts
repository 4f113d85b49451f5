// The slide structure state of one editor page: adding, duplicating, moving, dragging and deleting
// slides and sections, with the announcements and refusals the panel and its dialogs show.
import { computed, reactive, ref, shallowRef, watch, type Ref } from 'vue';
import { type AppliedEdit, type EditSession, type JsonObject, type OperationLog } from '@dunmarrow/ops';
import { builders } from '../stores/builders';

import { EditRefusedError } from '../stores/document';
import {
  blockingTriggers,
  deleteRefusalSentence,
  previewStructureDelete,
  type StructureDeletePreview,
  type StructureKind,
} from './delete-preview';
import {
  memberIds,
  ownerSections,
  planMove,
  sectionTitle,
  sectionsOf,
  slideTitle,
  slidesOf,
  stepPlace,
  type MovePlace,
} from './panel-model';
import type { FoundTrigger } from './trigger-sentences';

export const LAYOUTS = [
  { id: 'title', label: 'Title', description: 'Title and subtitle', phrase: 'title slide' },
  { id: 'title-and-text', label: 'Title and text', description: 'Title and body text', phrase: 'title and text slide' },
  { id: 'two-columns', label: 'Two columns', description: 'Title and two columns', phrase: 'two-column slide' },
  {
    id: 'picture-and-caption',
    label: 'Picture and caption',
    description: 'Title, shaped picture frame, and caption',
    phrase: 'picture and caption slide',
  },
  { id: 'blank', label: 'Blank', description: 'Empty slide', phrase: 'blank slide' },
] as const;
export type SlideLayoutId = (typeof LAYOUTS)[number]['id'];

export const NAME_REQUIRED = {
  slide: 'Enter a slide title.',
  layer: 'Enter a layer name.',
  section: 'Enter a section name.',
} as const;
export const NOT_APPLIED = 'That change was not applied.';
export const DRAG_STALE = 'The course changed during the drag. Start the move again.';
export const TRIGGER_HINT = 'Edit or remove this interaction first.';
export const OTHER_HINT = 'Try: check that all references are updated before retrying.';
export const DRAG_TYPE = 'application/x-dunmarrow-slide';
export const DRAG_VALUE = 'local-slide';

export type PendingAdd =
  | {
      kind: 'slide';
      document: JsonObject;
      layout: SlideLayoutId;
      afterSlideId?: string;
      anchorTitle?: string;
      sectionId?: string;
    }
  | { kind: 'section'; document: JsonObject; afterSectionId?: string }
  | { kind: 'layer'; document: JsonObject; slideId: string; initialTitle: string };

export interface RefusalProblem {
  path: string;
  message: string;
  hint: string;
}

export interface RefusalAlert {
  summary: string;
  problems: RefusalProblem[];
  references?: FoundTrigger[];
}

export interface PendingDelete {
  kind: StructureKind;
  id: string;
  title: string;
  preview: StructureDeletePreview;
  /** Interactions that keep it from being deleted, with their sentence. */
  triggers: FoundTrigger[];
  triggerSentence?: string;
}

export interface DraggedSlide {
  document: JsonObject;
  log: OperationLog;
  revision: number;
  slideId: string;
}

/** The document store as the structure state uses it. */
export interface StructureDocuments {
  readonly doc: JsonObject | undefined;
  readonly log: OperationLog;
  readonly changes: number;
  /** Counts the changes other than moving and sizing objects. */
  readonly contentChanges: number;
  runStructureCommand<I>(builder: (session: EditSession, input: I) => AppliedEdit, input: I): AppliedEdit;
}

export interface StructureOptions {
  documents: StructureDocuments;
  /** The slide open on the stage, shared with the shell. */
  currentSlideId: Ref<string | undefined>;
  announce?(text: string): void;
  /** A task is running: structure changes wait. */
  disabled?(): boolean;
  readOnly?(): boolean;
  /** The layer chosen for editing after one is added. */
  selectLayer?(slideId: string, layerId: string): void;
  /** The editor's selection store; without it the panel keeps its own slide selection. */
  selection?: SelectionPort;
}

/** The slide part of the selection store. */
export interface SelectionPort {
  currentSlideId: string | null;
  selectedSlideIds: string[];
  selectSlide(id: string | null): void;
  toggleSlideSelection(id: string): void;
  selectSlideRange(id: string, ordered: readonly string[]): void;
}

const errorMessage = (error: unknown) => (error instanceof Error && error.message ? error.message : NOT_APPLIED);
const stripAuthor = (label: string, author: string | undefined) =>
  author && label.startsWith(`${author}: `) ? label.slice(author.length + 2) : label;

export function createSlideStructure(options: StructureOptions) {
  const { documents, currentSlideId, selection } = options;
  const ownSelected = ref<string[]>([]);
  const selectedSlideIds = computed<string[]>({
    get: () => (selection ? selection.selectedSlideIds : ownSelected.value),
    set: (ids) => {
      if (selection) selection.selectedSlideIds = ids;
      else ownSelected.value = ids;
    },
  });
  // The shell's current slide and the selection store's follow each other.
  const stopBridge = selection
    ? [
        watch(
          currentSlideId,
          (id) => {
            if ((selection.currentSlideId ?? undefined) !== id) selection.selectSlide(id ?? null);
          },
          { flush: 'sync', immediate: true },
        ),
        watch(
          () => selection.currentSlideId,
          (id) => {
            if ((id ?? undefined) !== currentSlideId.value) currentSlideId.value = id ?? undefined;
          },
          { flush: 'sync' },
        ),
      ]
    : [];
  const collapsed = ref<Set<string>>(new Set());
  const state = reactive({
    pendingAdd: undefined as PendingAdd | undefined,
    addRefusal: undefined as string | undefined,
    newSlideLayout: 'title-and-text' as SlideLayoutId,
    selectedSectionId: undefined as string | undefined,
    statusMessage: '',
    layerStatusMessage: '',
    refusalAlert: undefined as RefusalAlert | undefined,
    pendingDelete: undefined as PendingDelete | undefined,
    dialogRefusal: undefined as RefusalAlert | undefined,
    moveDialogOpen: false,
  });
  const draggedSlide = shallowRef<DraggedSlide | undefined>(undefined);
  const slideOrigins = new Map<string, string>();

  const doc = () => documents.doc;
  const slides = () => slidesOf(doc());
  const slideById = (id: string | undefined) => (id === undefined ? undefined : slides().find((s) => s.id === id));
  const titleOf = (id: string) => {
    const list = slides();
    const at = list.findIndex((s) => s.id === id);
    return slideTitle(list[at], Math.max(0, at));
  };
  const sectionTitleOf = (id: string) => {
    const list = sectionsOf(doc());
    const at = list.findIndex((s) => s.id === id);
    return at >= 0 ? sectionTitle(list[at]!, at) : id;
  };

  function announce(text: string) {
    state.statusMessage = text;
    options.announce?.(text);
  }

  function refuse(summary: string, problems?: RefusalProblem[], references?: FoundTrigger[]) {
    state.refusalAlert = {
      summary,
      problems: problems ?? [{ path: '', message: summary, hint: OTHER_HINT }],
      ...(references ? { references } : {}),
    };
    options.announce?.(summary);
  }

  // ---- selection of slides (the panel's own list; the current slide is shared) ----

  function selectSlide(id: string | undefined) {
    if (selection) selection.selectSlide(id ?? null);
    else ownSelected.value = id === undefined ? [] : [id];
    currentSlideId.value = id;
    const owner = id === undefined ? undefined : ownerSections(doc()).get(id);
    if (owner !== undefined) state.selectedSectionId = owner;
  }

  function toggleSlideSelection(id: string) {
    if (selection) {
      selection.toggleSlideSelection(id);
      currentSlideId.value = selection.currentSlideId ?? undefined;
      return;
    }
    const list = selectedSlideIds.value.length
      ? [...selectedSlideIds.value]
      : currentSlideId.value
        ? [currentSlideId.value]
        : [];
    if (list.includes(id)) {
      if (list.length === 1) return selectSlide(id);
      const rest = list.filter((x) => x !== id);
      selectedSlideIds.value = rest;
      if (currentSlideId.value === id) currentSlideId.value = rest[rest.length - 1];
      return;
    }
    selectedSlideIds.value = [...list, id];
    currentSlideId.value = id;
  }

  function selectSlideRange(id: string, ordered: string[]) {
    if (selection) {
      selection.selectSlideRange(id, ordered);
      currentSlideId.value = selection.currentSlideId ?? undefined;
      return;
    }
    const anchor = currentSlideId.value ?? selectedSlideIds.value[0] ?? id;
    const a = ordered.indexOf(anchor);
    const b = ordered.indexOf(id);
    if (a < 0 || b < 0) return selectSlide(id);
    selectedSlideIds.value = ordered.slice(Math.min(a, b), Math.max(a, b) + 1);
    currentSlideId.value = id;
  }

  const isSlideSelected = (id: string) =>
    selectedSlideIds.value.length ? selectedSlideIds.value.includes(id) : currentSlideId.value === id;

  // ---- lifecycle: another course or log clears everything; undo and redo are announced ----

  let seen:
    { doc: object | undefined; log: OperationLog; revision: number; cursor: number; redoNext: unknown } | undefined;
  function clearAll() {
    state.pendingAdd = undefined;
    state.addRefusal = undefined;
    state.selectedSectionId = undefined;
    state.statusMessage = '';
    state.layerStatusMessage = '';
    state.refusalAlert = undefined;
    state.pendingDelete = undefined;
    state.dialogRefusal = undefined;
    state.moveDialogOpen = false;
    draggedSlide.value = undefined;
    slideOrigins.clear();
    selectedSlideIds.value = [];
    collapsed.value = new Set();
  }

  // What the panel does when the open slide disappears: back to where it came from, else the start.
  function reselectAfterLoss() {
    const current = currentSlideId.value;
    if (current === undefined || slideById(current)) return;
    const origin = slideOrigins.get(current);
    const d = doc();
    const start = typeof d?.startSlideId === 'string' && slideById(d.startSlideId) ? d.startSlideId : undefined;
    const next = (origin && slideById(origin) ? origin : undefined) ?? start ?? (slides()[0]?.id as string | undefined);
    selectSlide(next);
  }

  function follow() {
    const d = doc();
    const log = documents.log;
    const now = { doc: d, log, revision: log.revision, cursor: log.cursor, redoNext: log.entries[log.cursor] };
    const before = seen;
    seen = now;
    if (!before || before.doc !== d || before.log !== log) {
      clearAll();
      return;
    }
    if (now.revision === before.revision + 1) {
      if (now.cursor === before.cursor - 1) {
        const entry = log.entries[now.cursor];
        if (entry) announce(`Undid: ${stripAuthor(entry.label, entry.author)}.`);
      } else if (
        now.cursor === before.cursor + 1 &&
        before.redoNext !== undefined &&
        log.entries[now.cursor - 1] === before.redoNext
      ) {
        const entry = log.entries[now.cursor - 1]!;
        announce(`Redid: ${stripAuthor(entry.label, entry.author)}.`);
      }
    }
    const kept = selectedSlideIds.value.filter((id) => slideById(id));
    if (kept.length !== selectedSlideIds.value.length) selectedSlideIds.value = kept;
    reselectAfterLoss();
  }
  const stopFollowing = watch(() => [documents.changes, documents.doc, documents.log], follow, {
    immediate: true,
    flush: 'sync',
  });

  // ---- running builders ----

  function run<I>(builder: (session: EditSession, input: I) => AppliedEdit, input: I): AppliedEdit | undefined {
    try {
      return documents.runStructureCommand(builder, input);
    } catch (error) {
      // A refusal already says what to do; anything else gets the general hint.
      const message = errorMessage(error);
      refuse(message, [{ path: '', message, hint: error instanceof EditRefusedError ? '' : OTHER_HINT }]);
      return undefined;
    }
  }

  const busyReason = () =>
    options.disabled?.()
      ? 'Finish the current task first.'
      : options.readOnly?.()
        ? 'This project is read-only.'
        : undefined;

  // ---- adding ----

  function activeSectionId(): string | undefined {
    const current = currentSlideId.value;
    const owner = current ? ownerSections(doc()).get(current) : undefined;
    return state.selectedSectionId ?? owner;
  }

  function addSlideAfterSelected(layout?: SlideLayoutId) {
    const d = doc();
    if (!d || state.pendingAdd) return;
    const current = slideById(currentSlideId.value) ? currentSlideId.value : undefined;
    const holding = current ? sectionsOf(d).filter((s) => memberIds(s).includes(current)) : [];
    const sectionId =
      holding.length > 1
        ? state.selectedSectionId && holding.some((s) => s.id === state.selectedSectionId)
          ? state.selectedSectionId
          : String(holding[0]!.id)
        : undefined;
    state.addRefusal = undefined;
    state.pendingAdd = {
      kind: 'slide',
      document: d,
      layout: layout ?? state.newSlideLayout,
      ...(current ? { afterSlideId: current, anchorTitle: titleOf(current) } : {}),
      ...(sectionId ? { sectionId } : {}),
    };
  }

  function addSectionAfterCurrent() {
    const d = doc();
    if (!d || state.pendingAdd) return;
    const after = activeSectionId();
    state.addRefusal = undefined;
    state.pendingAdd = {
      kind: 'section',
      document: d,
      ...(after && sectionsOf(d).some((s) => s.id === after) ? { afterSectionId: after } : {}),
    };
  }

  function requestAddLayer(slideId: string, initialTitle: string) {
    const d = doc();
    if (!d || state.pendingAdd) return;
    state.addRefusal = undefined;
    state.pendingAdd = { kind: 'layer', document: d, slideId, initialTitle };
  }

  function cancelPendingAdd() {
    state.pendingAdd = undefined;
    state.addRefusal = undefined;
  }

  /** Returns true when the dialog may close. */
  function confirmPendingAdd(name: string, layout?: SlideLayoutId): boolean {
    const pending = state.pendingAdd;
    if (!pending) return true;
    const title = name.trim();
    if (!title) {
      state.addRefusal = NAME_REQUIRED[pending.kind];
      return false;
    }
    if (pending.document !== doc()) {
      state.addRefusal = NOT_APPLIED;
      return false;
    }
    let applied: AppliedEdit | undefined;
    try {
      if (pending.kind === 'slide') {
        const chosen = layout ?? pending.layout;
        applied = documents.runStructureCommand(builders().slides.addSlide, {
          title,
          layout: chosen,
          ...(pending.afterSlideId ? { afterSlideId: pending.afterSlideId } : {}),
          ...(pending.sectionId ? { sectionId: pending.sectionId } : {}),
        });
        const slideId = (applied as AppliedEdit & { slideId: string }).slideId;
        state.newSlideLayout = chosen;
        state.pendingAdd = undefined;
        if (pending.afterSlideId) slideOrigins.set(slideId, pending.afterSlideId);
        selectSlide(slideId);
        const phrase = LAYOUTS.find((l) => l.id === chosen)!.phrase;
        announce(
          pending.anchorTitle
            ? `Added ${phrase} "${title}" after "${pending.anchorTitle}" and selected it.`
            : `Added ${phrase} "${title}" and selected it.`,
        );
      } else if (pending.kind === 'section') {
        applied = documents.runStructureCommand(builders().slides.addSection, {
          title,
          ...(pending.afterSectionId ? { afterSectionId: pending.afterSectionId } : {}),
        });
        state.pendingAdd = undefined;
        state.selectedSectionId = (applied as AppliedEdit & { sectionId: string }).sectionId;
        announce(`Added section "${title}".`);
      } else {
        applied = documents.runStructureCommand(builders().add_layer, { slideId: pending.slideId, name: title });
        const layerId = (applied as AppliedEdit & { layerId: string }).layerId;
        state.pendingAdd = undefined;
        if (currentSlideId.value !== pending.slideId) selectSlide(pending.slideId);
        options.selectLayer?.(pending.slideId, layerId);
        state.layerStatusMessage = `Added layer "${title}" and selected it.`;
        options.announce?.(state.layerStatusMessage);
      }
      state.addRefusal = undefined;
      return true;
    } catch (error) {
      state.addRefusal = errorMessage(error);
      return false;
    }
  }

  // ---- duplicating and moving ----

  function duplicateSelectedSlide() {
    const current = currentSlideId.value;
    if (!current || !slideById(current)) return;
    const title = titleOf(current);
    const applied = run(builders().duplicateSlide, { slideId: current });
    if (!applied) return;
    const copy = (applied as AppliedEdit & { slideId: string }).slideId;
    slideOrigins.set(copy, current);
    selectSlide(copy);
    announce(`Duplicated slide "${title}" and selected the copy.`);
  }

  /** Moves a slide to a place, recomputed from the current document. */
  function moveToPlace(slideId: string, place: MovePlace): boolean {
    const d = doc();
    if (!d) return false;
    const plan = planMove(d, slideId, place);
    if (plan.kind === 'refused') {
      refuse(plan.message);
      return false;
    }
    if (plan.kind === 'none') return false;
    const applied = run(builders().slides.moveSlide, plan.input);
    if (!applied) return false;
    selectSlide(slideId);
    state.selectedSectionId = place.sectionId ?? undefined;
    announce(`Moved slide "${plan.title}" to ${plan.destination}, position ${plan.position}.`);
    return true;
  }

  function moveSelectedSlide(step: -1 | 1) {
    const d = doc();
    const current = currentSlideId.value;
    if (!d || !current) return;
    const place = stepPlace(d, current, step);
    if (!place) return;
    const plan = planMove(d, current, place);
    if (plan.kind === 'refused') return refuse(plan.message);
    if (plan.kind === 'none') return;
    if (!run(builders().slides.moveSlide, plan.input)) return;
    selectSlide(current);
    state.selectedSectionId = place.sectionId ?? undefined;
    announce(`Moved slide "${plan.title}" ${step < 0 ? 'up' : 'down'} to position ${plan.input.toIndex + 1}.`);
  }

  function moveSelectedSlideToSection(sectionId: string | null): boolean {
    const current = currentSlideId.value;
    if (!current) return false;
    return moveToPlace(current, { sectionId });
  }

  // ---- dragging ----

  function beginSlideDrag(slideId: string): boolean {
    const d = doc();
    if (!d || options.disabled?.()) return false;
    const log = documents.log;
    draggedSlide.value = { document: d, log, revision: log.revision, slideId };
    return true;
  }

  function cancelSlideDrag() {
    draggedSlide.value = undefined;
  }

  function dropSlide(place: MovePlace | undefined): boolean {
    const drag = draggedSlide.value;
    draggedSlide.value = undefined;
    if (!drag || !place) return false;
    const log = documents.log;
    if (drag.document !== doc() || drag.log !== log || drag.revision !== log.revision) {
      refuse(DRAG_STALE);
      return false;
    }
    return moveToPlace(drag.slideId, place);
  }

  // ---- deleting ----

  function requestDelete(kind: StructureKind, id: string) {
    const d = doc();
    if (!d) return;
    const title = kind === 'slide' ? titleOf(id) : sectionTitleOf(id);
    const request = kind === 'slide' ? { kind, slideId: id } : { kind, sectionId: id };
    const preview = previewStructureDelete(d, request);
    const triggers = preview.ok ? [] : blockingTriggers(d, request);
    state.dialogRefusal = undefined;
    state.pendingDelete = {
      kind,
      id,
      title,
      preview,
      triggers,
      ...(triggers.length ? { triggerSentence: deleteRefusalSentence(d, title, triggers) } : {}),
    };
  }

  function requestDeleteSelectedSlide() {
    const current = currentSlideId.value;
    if (current && slideById(current)) requestDelete('slide', current);
  }

  function requestDeleteSection(sectionId?: string) {
    const id = sectionId ?? activeSectionId();
    if (id && sectionsOf(doc()).some((s) => s.id === id)) requestDelete('section', id);
  }

  function closeDeleteDialog() {
    state.pendingDelete = undefined;
    state.dialogRefusal = undefined;
  }

  /** Returns true when the dialog may close. */
  function confirmPendingDelete(): boolean {
    const pending = state.pendingDelete;
    if (!pending) return true;
    const d = doc();
    if (!d) return true;
    if (pending.kind === 'slide') {
      const before = slides().findIndex((s) => s.id === pending.id);
      const wasCurrent = currentSlideId.value === pending.id;
      try {
        documents.runStructureCommand(builders().slides.deleteSlide, { slideId: pending.id });
      } catch (error) {
        deleteRefused(pending, errorMessage(error));
        return false;
      }
      slideOrigins.delete(pending.id);
      if (wasCurrent || !slideById(currentSlideId.value)) {
        const list = slides();
        selectSlide((list[before] ?? list[list.length - 1])?.id as string | undefined);
      }
      state.pendingDelete = undefined;
      announce(`Deleted slide "${pending.title}".`);
      return true;
    }
    try {
      documents.runStructureCommand(builders().slides.deleteSection, { sectionId: pending.id });
    } catch (error) {
      deleteRefused(pending, errorMessage(error));
      return false;
    }
    if (state.selectedSectionId === pending.id) state.selectedSectionId = undefined;
    state.pendingDelete = undefined;
    announce(`Deleted section "${pending.title}".`);
    return true;
  }

  function deleteRefused(pending: PendingDelete, message: string) {
    const d = doc();
    const triggers = d
      ? blockingTriggers(
          d,
          pending.kind === 'slide'
            ? { kind: 'slide', slideId: pending.id }
            : { kind: 'section', sectionId: pending.id },
        )
      : [];
    const hint = triggers.length ? TRIGGER_HINT : OTHER_HINT;
    state.dialogRefusal = {
      summary: message,
      problems: [{ path: '', message, hint }],
      ...(triggers.length ? { references: triggers } : {}),
    };
    options.announce?.(message);
  }

  // ---- sections in the panel ----

  function selectSection(sectionId: string | undefined) {
    state.selectedSectionId = sectionId;
  }

  function toggleGroup(key: string, title: string) {
    const next = new Set(collapsed.value);
    const closing = !next.has(key);
    if (closing) next.add(key);
    else next.delete(key);
    collapsed.value = next;
    announce(`${closing ? 'Collapsed' : 'Expanded'} section "${title}".`);
  }

  function setGroupCollapsed(key: string, title: string, on: boolean) {
    if (collapsed.value.has(key) !== on) toggleGroup(key, title);
  }

  function dismissRefusalAlert() {
    state.refusalAlert = undefined;
  }

  return {
    documents,
    currentSlideId,
    state,
    selectedSlideIds,
    collapsed,
    draggedSlide,
    slideOrigins,
    busyReason,
    selectSlide,
    toggleSlideSelection,
    selectSlideRange,
    isSlideSelected,
    addSlideAfterSelected,
    addSectionAfterCurrent,
    requestAddLayer,
    cancelPendingAdd,
    confirmPendingAdd,
    duplicateSelectedSlide,
    moveSelectedSlide,
    moveSelectedSlideToSection,
    moveToPlace,
    beginSlideDrag,
    cancelSlideDrag,
    dropSlide,
    requestDeleteSelectedSlide,
    requestDeleteSection,
    confirmPendingDelete,
    closeDeleteDialog,
    selectSection,
    toggleGroup,
    setGroupCollapsed,
    dismissRefusalAlert,
    openMoveDialog: () => {
      if (currentSlideId.value) state.moveDialogOpen = true;
    },
    closeMoveDialog: () => {
      state.moveDialogOpen = false;
    },
    stop: () => {
      stopFollowing();
      for (const stop of stopBridge) stop();
    },
  };
}

export type SlideStructure = ReturnType<typeof createSlideStructure>;
