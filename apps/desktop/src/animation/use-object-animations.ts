// The object-animation operations bound to the open course and the selected objects.
import { useDocumentStore } from '../stores/document';
import { useSelectionStore } from '../stores/selection';
import { createObjectAnimations, type AnimationTarget } from './object-animations';
import type { PreviewHost } from './preview';

/** One target per selected object on the current slide, in selection order. */
export function selectedTargets(): AnimationTarget[] {
  const selection = useSelectionStore();
  const slideId = selection.currentSlideId;
  if (!slideId) return [];
  const layerId = selection.editingLayerId ?? undefined;
  return selection.selectedObjectIds.map((objectId) => ({
    objectId,
    slideId,
    ...(layerId !== undefined ? { layerId } : {}),
  }));
}

export function useObjectAnimations(preview?: PreviewHost) {
  const documents = useDocumentStore();
  return createObjectAnimations({
    store: {
      get doc() {
        return documents.doc;
      },
      get log() {
        return documents.log;
      },
      edit: (label, ops) => documents.edit(label, ops),
    },
    targets: selectedTargets,
    ...(preview ? { preview } : {}),
  });
}
