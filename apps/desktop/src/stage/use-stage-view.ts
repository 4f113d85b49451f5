import { computed, type Ref, type ShallowRef } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import type { useDocumentStore } from '../stores/document';
import type { useInspectorDraftStore } from '../stores/inspector-draft';
import type { useSelectionStore } from '../stores/selection';
import { previewingSentence, stateEditMode, type useStateAwareView } from '../stores/state-edit';
import type { EditRenderer } from './edit-renderer';
import { resolveObjects } from './edits';
import { shownBounds, topLevelObjects, unionBounds, type Bounds, type Container, type Size } from './geometry';

export const BLOCK_HINT = 'Block slides are arranged in their blocks. Select a block to change it.';
export const HIDDEN_REASON =
  'Hidden in editor (session only — saved course is unchanged). Unhide to move or resize on stage.';
export const LOCKED_REASON =
  'Locked in editor (session only — saved course is unchanged). You can still edit properties in the Inspector panel.';
export const OWN_POSITION = 'This appearance has independent or unknown position data.';

export const layerName = (l: JsonObject) => (typeof l.name === 'string' && l.name.trim() ? l.name : String(l.id));

interface ViewSources {
  documents: ReturnType<typeof useDocumentStore>;
  selection: ReturnType<typeof useSelectionStore>;
  view: ReturnType<typeof useStateAwareView>;
  drafts: ReturnType<typeof useInspectorDraftStore>;
  renderer: ShallowRef<EditRenderer | undefined>;
  rendererVersion: Ref<number>;
}

/** What the stage shows: the slide, layer and breakpoint open, the selection, and whether it may change. */
export function useStageView({ documents, selection, view, drafts, renderer, rendererVersion }: ViewSources) {
  const doc = computed<JsonObject | undefined>(() => {
    void documents.changes;
    // A text typed in the inspector shows live; a theme about to be applied shows before it is.
    const shown = drafts.preview ?? view.doc;
    const theme = selection.previewTheme;
    return shown && theme && typeof theme === 'object' ? { ...shown, theme: theme as JsonObject } : shown;
  });
  const slides = computed(() => {
    void documents.changes;
    return Array.isArray(doc.value?.slides) ? (doc.value!.slides as JsonObject[]) : [];
  });
  const slide = computed<JsonObject | undefined>(() => {
    void documents.changes;
    const id = selection.currentSlideId;
    return slides.value.find((s) => s.id === id) ?? slides.value[0];
  });
  // The slide list is the same array after a delete or an undo, so the position reads the change counter.
  const slideIndex = computed(() => (void documents.changes, slide.value ? slides.value.indexOf(slide.value) : -1));
  const fixed = computed(() => (void documents.changes, slide.value !== undefined && slide.value.layout !== 'blocks'));
  const layers = computed(() => {
    void documents.changes;
    return Array.isArray(slide.value?.layers) ? (slide.value!.layers as JsonObject[]) : [];
  });
  const layer = computed(() => {
    void documents.changes;
    const id = selection.editingLayerId;
    return id ? layers.value.find((l) => l.id === id) : undefined;
  });
  const container = computed<Container | undefined>(() =>
    slide.value
      ? { slideId: String(slide.value.id), ...(layer.value ? { layerId: String(layer.value.id) } : {}) }
      : undefined,
  );
  const breakpointId = computed(() => selection.breakpointId ?? undefined);
  const canvas = computed<Size | undefined>(() => {
    void documents.changes;
    const s = slide.value;
    const d = doc.value;
    if (!s || !d) return undefined;
    const pick = (c: unknown) => {
      const v = c as Record<string, unknown> | undefined;
      return typeof v?.width === 'number' && typeof v?.height === 'number'
        ? { width: v.width, height: v.height }
        : undefined;
    };
    const base = pick(s.canvas) ?? pick(d.canvas);
    if (!base) return undefined;
    const bp = breakpointId.value
      ? ((d.canvas as JsonObject | undefined)?.breakpoints as JsonObject[] | undefined)?.find(
          (b) => b.id === breakpointId.value,
        )
      : undefined;
    return {
      width: typeof bp?.canvasWidth === 'number' ? bp.canvasWidth : base.width,
      height: typeof bp?.canvasHeight === 'number' ? bp.canvasHeight : base.height,
    };
  });

  const selectedObjects = computed(() => {
    void documents.changes;
    if (!doc.value || !container.value) return [];
    return resolveObjects(doc.value, container.value, selection.selectedObjectIds);
  });
  const topSelected = computed(() => topLevelObjects(selectedObjects.value));
  const unionOfSelection = computed(() => {
    const boxes = topSelected.value
      .map((o) => shownBounds(o, breakpointId.value))
      .filter((b): b is Bounds => b !== undefined);
    return boxes.length === topSelected.value.length ? unionBounds(boxes) : undefined;
  });
  const mode = computed(() => stateEditMode(selection));

  const readOnlyReason = computed<string | undefined>(() => {
    if (!fixed.value) return slide.value ? BLOCK_HINT : undefined;
    if (mode.value.kind === 'previewing') return previewingSentence(mode.value.stateName);
    const ids = selectedObjects.value.map((o) => String(o.id));
    if (ids.some((id) => selection.isObjectHidden(id))) return HIDDEN_REASON;
    if (ids.some((id) => selection.isObjectLocked(id))) return LOCKED_REASON;
    const r = renderer.value;
    if (
      r &&
      ids.some(
        (id) =>
          r.objectElement(id) &&
          !r.canEditObjectGeometry(id) &&
          shownBounds(
            selectedObjects.value.find((o) => o.id === id)!,
            breakpointId.value,
          ),
      )
    ) {
      return OWN_POSITION;
    }
    return undefined;
  });

  const geometryEditable = computed(() => {
    void rendererVersion.value;
    const r = renderer.value;
    if (!r || topSelected.value.length === 0 || !unionOfSelection.value || !fixed.value || readOnlyReason.value) {
      return false;
    }
    return topSelected.value.every(
      (o) => r.objectElement(String(o.id)) !== undefined && r.canEditObjectGeometry(String(o.id)),
    );
  });

  return {
    doc,
    slides,
    slide,
    slideIndex,
    fixed,
    layers,
    layer,
    container,
    breakpointId,
    canvas,
    selectedObjects,
    topSelected,
    unionOfSelection,
    mode,
    readOnlyReason,
    geometryEditable,
  };
}
