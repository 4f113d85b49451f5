// The "Replace image" command: choose a file for the selected picture and replace it in one batch.
import type { JsonObject, ProjectStore } from '@dunmarrow/ops';

import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import { chosenImage, createReplaceImageInput, replaceImageRefusal, replacePicture } from './replace-image';

let chooser: ReturnType<typeof createReplaceImageInput> | undefined;

export interface ReplaceImageHooks {
  show(text: string): void;
  store(): ProjectStore | undefined;
}

export function replaceImageAction(hooks: ReplaceImageHooks): () => Promise<void> {
  return async () => {
    const documents = useDocumentStore();
    const selection = useSelectionStore();
    const slides = Array.isArray(documents.doc?.slides) ? (documents.doc!.slides as JsonObject[]) : [];
    const slideId =
      selection.currentSlideId ?? (typeof slides[0]?.id === 'string' ? (slides[0].id as string) : undefined);
    const objectId = selection.selectedObjectId;
    const object =
      slideId && objectId ? documents.objectById(slideId, objectId, selection.editingLayerId ?? undefined) : undefined;
    const refusal = replaceImageRefusal(documents.doc, slideId, object);
    if (refusal) return hooks.show(refusal);
    chooser ??= createReplaceImageInput();
    const file = await chooser.choose();
    if (!file) return;
    let adopted: ProjectStore | undefined;
    const result = await replacePicture(
      {
        get doc() {
          return documents.doc;
        },
        get log() {
          return documents.log;
        },
        get persistent() {
          return documents.persistent;
        },
        edit: (label, ops) => documents.edit(label, ops),
        store: () => hooks.store() ?? adopted,
        adoptStore: (s) => void (adopted = s),
      },
      { object: object!, slideId: slideId! },
      chosenImage(file),
    );
    hooks.show(result.message);
  };
}
