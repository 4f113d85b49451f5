import { ref, shallowRef } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import { useDocumentStore } from '../stores/document';
import { useInspectorDraftStore } from '../stores/inspector-draft';
import { useSelectionStore } from '../stores/selection';
import { useStateAwareView } from '../stores/state-edit';
import type { EditRenderer } from './edit-renderer';
import type { StageBatch } from './edits';
import { useStageView } from './use-stage-view';

export const FINISH_TEXT = 'Finish editing text first.';
export const OPEN_SLIDE = 'Open a slide first.';

/** A text object being typed into on the slide. */
export interface TextEditing {
  objectId: string;
  element: HTMLElement;
  document: JsonObject;
  revision: number;
}
/** A text block of a block slide being typed into, as the text slot takes it. */
export interface BlockEditing {
  blockId: string;
  type: string;
  element: HTMLElement;
  singleLine: boolean;
}
/** The part of a drawn question picked for the inspector: the prompt or one choice row. */
export interface QuestionPart {
  questionId: string;
  part: string;
  choiceId?: string;
}

export function message(error: unknown, fallback = 'That change was not applied.'): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/**
 * What every part of the stage shares: the stores, the page elements, the renderer, what is shown,
 * the lines the stage speaks, and the one way a change reaches the course.
 */
export function createStageContext() {
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const view = useStateAwareView();
  const drafts = useInspectorDraftStore();

  const section = ref<HTMLElement>();
  const viewport = ref<HTMLElement>();
  const host = ref<HTMLElement>();
  const renderer = shallowRef<EditRenderer>();
  const rendererVersion = ref(0);

  const snapping = ref(true);
  const status = ref<string>();
  const announcement = ref<string>();
  const interactionLinks = ref<Array<{ id: string; label: string }>>([]);
  const questionPart = shallowRef<QuestionPart | undefined>();
  const textEditing = shallowRef<TextEditing | undefined>();
  const blockEditing = shallowRef<BlockEditing | undefined>();
  const textPoint = ref<{ x: number; y: number } | null>(null);
  const editingText = () => textEditing.value !== undefined || blockEditing.value !== undefined;

  const shown = useStageView({ documents, selection, view, drafts, renderer, rendererVersion });

  function textBoxOf(id: string): HTMLElement | undefined {
    const frame = renderer.value?.objectElement(id);
    return frame?.querySelector<HTMLElement>('.dm-text-box, .dm-shape-text') ?? undefined;
  }

  function stageInert(): boolean {
    return !!section.value?.closest('[inert]');
  }

  /** A key the stage takes: the browser's default is off and the canvas keeps the focus. */
  function handled(e: KeyboardEvent) {
    e.preventDefault();
    if (
      viewport.value &&
      document.activeElement !== viewport.value &&
      !viewport.value.contains(document.activeElement)
    ) {
      viewport.value.focus({ preventScroll: true });
    }
  }

  function capture(e: PointerEvent) {
    try {
      viewport.value?.setPointerCapture(e.pointerId);
    } catch {
      // synthetic pointers cannot be captured
    }
  }

  function apply(batch: StageBatch, announce = true): boolean {
    if (batch.ops.length === 0) return false;
    try {
      view.edit(batch.label, batch.ops);
    } catch (error) {
      status.value = documents.editError ?? message(error);
      return false;
    }
    if (documents.editError) {
      status.value = documents.editError;
      return false;
    }
    status.value = undefined;
    if (announce) announcement.value = batch.label;
    return true;
  }

  function commitPlan(build: () => StageBatch): boolean {
    let batch: StageBatch;
    try {
      batch = build();
    } catch (error) {
      status.value = message(error);
      return false;
    }
    return apply(batch);
  }

  return {
    documents,
    selection,
    view,
    drafts,
    section,
    viewport,
    host,
    renderer,
    rendererVersion,
    snapping,
    status,
    announcement,
    interactionLinks,
    questionPart,
    textEditing,
    blockEditing,
    textPoint,
    editingText,
    ...shown,
    textBoxOf,
    stageInert,
    handled,
    capture,
    apply,
    commitPlan,
  };
}

export type StageContext = ReturnType<typeof createStageContext>;
