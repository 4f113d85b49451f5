// The object kind armed for placing on the stage, the placement under way and its undo toast.
import type { JsonObject, OperationLogEntry } from '@dunmarrow/ops';
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';

import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import type { Box, PlacementSpec } from './placement';

export interface PlacementTarget {
  slideId: string;
  layerId?: string;
  siblingNames: string[];
}

export interface PlacementRequest {
  spec: PlacementSpec;
  /** Adds the object in one batch and tells its id. */
  commit: (
    bounds: Box,
    target: PlacementTarget,
  ) => Promise<{ objectId: string; message?: string }> | { objectId: string; message?: string };
  /** Open the new object for text editing at once. */
  editText?: boolean;
}

export interface PlaceToast {
  message: string;
  entry: OperationLogEntry | undefined;
  objectId: string;
}

export const PLACING_BUSY = 'Wait for the current operation to finish.';
export const NO_TARGET = 'Open a slide first.';

function siblingNamesOf(slide: JsonObject, layerId: string | undefined): string[] {
  const layers = Array.isArray(slide.layers) ? (slide.layers as JsonObject[]) : [];
  const owner = layerId ? layers.find((l) => l.id === layerId) : slide;
  const objects = owner && Array.isArray(owner.objects) ? (owner.objects as JsonObject[]) : [];
  return objects.map((o) => o.name).filter((n): n is string => typeof n === 'string');
}

export const usePlaceObjectStore = defineStore('placeObject', () => {
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const armed = shallowRef<PlacementRequest | null>(null);
  const busy = ref(false);
  const toast = shallowRef<PlaceToast | null>(null);
  const editTextRequest = ref<{ objectId: string } | null>(null);
  const lastPlaced = ref<{ objectId: string } | null>(null);

  const armedSpec = computed(() => armed.value?.spec ?? null);
  const toastCanUndo = computed(() => {
    void documents.changes;
    const entry = toast.value?.entry;
    const log = documents.log;
    return entry !== undefined && log.cursor > 0 && log.entries[log.cursor - 1] === entry;
  });

  // Another course or a reload: nothing armed or offered any more.
  watch(
    () => documents.doc,
    () => {
      armed.value = null;
      toast.value = null;
      editTextRequest.value = null;
    },
  );

  const arm = (request: PlacementRequest) => void (armed.value = request);
  const disarm = () => void (armed.value = null);

  function currentTarget(): PlacementTarget | null {
    const doc = documents.doc;
    const slides = Array.isArray(doc?.slides) ? (doc!.slides as JsonObject[]) : [];
    const slide = slides.find((s) => s.id === selection.currentSlideId) ?? slides[0];
    if (!doc || !slide || typeof slide.id !== 'string') return null;
    const layerId = selection.editingLayerId ?? undefined;
    return { slideId: slide.id, ...(layerId ? { layerId } : {}), siblingNames: siblingNamesOf(slide, layerId) };
  }

  async function place(bounds: Box, request: PlacementRequest | null = armed.value): Promise<string> {
    if (busy.value) throw new Error(PLACING_BUSY);
    const target = currentTarget();
    if (!request || !target) throw new Error(NO_TARGET);
    busy.value = true;
    try {
      const before = documents.log.revision;
      let result: { objectId: string; message?: string };
      try {
        result = await request.commit(bounds, target);
      } catch (error) {
        if (armed.value === request) armed.value = null;
        throw error;
      }
      if (armed.value === request) armed.value = null;
      selection.selectObject(result.objectId);
      selection.setInspectorTab('properties');
      const entry =
        documents.log.revision !== before && documents.log.cursor > 0
          ? documents.log.entries[documents.log.cursor - 1]
          : undefined;
      toast.value = {
        message: result.message ?? `Added ${request.spec.label.toLowerCase()}.`,
        entry,
        objectId: result.objectId,
      };
      if (request.editText) editTextRequest.value = { objectId: result.objectId };
      lastPlaced.value = { objectId: result.objectId };
      return result.objectId;
    } finally {
      busy.value = false;
    }
  }

  function consumeEditTextRequest(objectId: string): boolean {
    if (editTextRequest.value?.objectId !== objectId) return false;
    editTextRequest.value = null;
    return true;
  }

  function undoToast(): boolean {
    if (!toastCanUndo.value) return false;
    const undone = documents.undo();
    if (undone) {
      selection.clearObjectSelection();
      toast.value = null;
    }
    return undone;
  }

  const dismissToast = () => void (toast.value = null);

  return {
    armed,
    armedSpec,
    busy,
    toast,
    toastCanUndo,
    editTextRequest,
    lastPlaced,
    arm,
    disarm,
    currentTarget,
    place,
    consumeEditTextRequest,
    undoToast,
    dismissToast,
  };
});

export type PlaceObjectStore = ReturnType<typeof usePlaceObjectStore>;
