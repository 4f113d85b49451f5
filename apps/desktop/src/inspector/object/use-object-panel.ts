// The selected object as the object panel sees it: through the state-aware view, with its target and reasons.
import { computed } from 'vue';
import type { EditPlan, JsonObject } from '@dunmarrow/ops';

import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import { stateEditMode, useStateAwareView } from '../../stores/state-edit';
import { isBlockSlide } from '../blocks/block-model';
import { readOnlyReason } from './object-model';

export interface ObjectTarget {
  objectId: string;
  slideId: string;
  layerId?: string;
}

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];

export function useObjectPanel() {
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const view = useStateAwareView();

  const slide = computed(() => {
    void documents.changes;
    const slides = list(view.doc?.slides);
    return slides.find((s) => s.id === selection.currentSlideId) ?? slides[0];
  });
  const slideId = computed(() => (slide.value ? String(slide.value.id) : ''));
  const layerId = computed(() => selection.editingLayerId ?? undefined);
  // The view copies the course while a state is edited, so each reading goes through the counter.
  const object = computed(() => {
    void documents.changes;
    void selection.editingStateName;
    const id = selection.selectedObjectId;
    if (!id || !slideId.value) return undefined;
    const found = view.objectById(slideId.value, id, layerId.value);
    // A fresh record per change, so every reading below it looks again.
    return found ? { ...found } : undefined;
  });
  const target = computed<ObjectTarget>(() => ({
    objectId: selection.selectedObjectId ?? '',
    slideId: slideId.value,
    ...(layerId.value ? { layerId: layerId.value } : {}),
  }));
  const mode = computed(() => stateEditMode(selection));
  const reasonInput = computed(() => ({
    hasSlide: !!documents.doc && !!slide.value,
    blockSlide: isBlockSlide(slide.value),
    breakpointId: selection.breakpointId,
    ...(mode.value.kind === 'previewing' ? { previewing: mode.value.stateName } : {}),
  }));
  const reason = computed(() => readOnlyReason(reasonInput.value));
  /** The reason for the fields a block slide leaves editable (a text entry's placeholder and length). */
  const reasonOffBlocks = computed(() => readOnlyReason(reasonInput.value, true));

  /** Builds against the view and applies as one batch; answers the refusal's sentence. */
  function apply(build: (doc: JsonObject) => EditPlan): string | undefined {
    const doc = view.doc;
    if (!doc) return 'Open a slide first.';
    try {
      const plan = build(doc);
      if (plan.ops.length === 0) return undefined;
      documents.editError = undefined;
      view.edit(plan.label, plan.ops);
      return documents.editError;
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
  }

  return { documents, selection, view, slide, slideId, layerId, object, target, mode, reason, reasonOffBlocks, apply };
}

export type ObjectPanel = ReturnType<typeof useObjectPanel>;
