// The shape gallery's state: open or not, where new shapes take their look from, the look last
// applied to a shape, and the placement request an armed shape carries.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import { useDocumentStore } from '../stores/document';
import { usePlaceObjectStore, type PlacementRequest } from '../stage/placement/place-object-store';
import { LINE_MIN_HEIGHT, nextObjectName, type Box } from '../stage/placement/placement';
import { baseSize, isLineKind, shapeItem, type ShapeItem } from './shape-catalogue';
import { committedStyle, lookFromBatch, themeLook, type LookOrigin, type ShapeLook } from './shape-style';

export type StyleSource = 'theme' | 'last-used';
export const SHAPE_PREFIX = 'shape:';
const TEXT_BOX = { verticalAlign: 'middle' };

export const useShapeInsertStore = defineStore('shapeInsert', () => {
  const documents = useDocumentStore();
  const placement = usePlaceObjectStore();
  const galleryOpen = ref(false);
  const chosenSource = ref<StyleSource>('theme');
  const lastUsedStyle = shallowRef<ShapeLook | null>(null);

  // "Last used" holds only once a shape has been styled.
  const styleSource = computed<StyleSource>({
    get: () => (chosenSource.value === 'last-used' && lastUsedStyle.value ? 'last-used' : 'theme'),
    set: (v) => void (chosenSource.value = v === 'last-used' && lastUsedStyle.value ? 'last-used' : 'theme'),
  });

  const armedId = computed(() => {
    const id = placement.armed?.spec.id;
    return typeof id === 'string' && id.startsWith(SHAPE_PREFIX) ? id.slice(SHAPE_PREFIX.length) : undefined;
  });
  const armedItem = computed(() => shapeItem(armedId.value));

  watch(
    () => documents.doc,
    () => {
      lastUsedStyle.value = null;
      chosenSource.value = 'theme';
      galleryOpen.value = false;
    },
  );
  watch(
    () => documents.lastAppliedBatch,
    (entry) => {
      const doc = documents.doc;
      if (!entry || !doc) return;
      const look = lookFromBatch(doc, entry);
      if (look) lastUsedStyle.value = look;
    },
  );

  const openGallery = () => void (galleryOpen.value = true);
  const closeGallery = () => void (galleryOpen.value = false);

  function baseStyleFor(item: ShapeItem): { style: ShapeLook; source: StyleSource; origins: LookOrigin[] } {
    if (styleSource.value === 'last-used' && lastUsedStyle.value)
      return { style: lastUsedStyle.value, source: 'last-used', origins: [] };
    const doc = documents.doc;
    const { look, origins } = doc ? themeLook(doc, item.kind) : { look: {}, origins: [] };
    return { style: look, source: 'theme', origins };
  }

  function requestFor(item: ShapeItem): PlacementRequest {
    const line = isLineKind(item.kind);
    return {
      spec: {
        id: `${SHAPE_PREFIX}${item.id}`,
        label: item.label,
        baseSize: baseSize(item.id),
        minSize: line ? { width: 24, height: LINE_MIN_HEIGHT } : { width: 16, height: 16 },
        ...(line ? { line: true } : {}),
      },
      commit(bounds: Box, target) {
        const { style, source } = baseStyleFor(item);
        const name = nextObjectName(item.label, target.siblingNames);
        const applied = documents.addShape({
          slideId: target.slideId,
          ...(target.layerId ? { layerId: target.layerId } : {}),
          kind: item.kind,
          name,
          bounds,
          style: committedStyle(item, style, bounds) as JsonObject,
          ...(line ? {} : { textBox: TEXT_BOX }),
        } as never) as { objectId: string };
        const words = source === 'last-used' ? 'your last-used style' : 'your theme style';
        return { objectId: applied.objectId, message: `${item.label} added with ${words}` };
      },
    };
  }

  function arm(itemId: string) {
    const item = shapeItem(itemId);
    if (!item) return;
    placement.arm(requestFor(item));
    galleryOpen.value = false;
  }

  function disarm() {
    if (armedId.value !== undefined) placement.disarm();
  }

  function place(bounds: Box, itemId: string | undefined = armedId.value): Promise<string> {
    const item = shapeItem(itemId);
    if (!item) return Promise.reject(new Error('Choose a shape first.'));
    const reuse = armedId.value === item.id ? placement.armed : null;
    return placement.place(bounds, reuse ?? requestFor(item));
  }

  return {
    galleryOpen,
    styleSource,
    lastUsedStyle,
    armedId,
    armedItem,
    openGallery,
    closeGallery,
    arm,
    disarm,
    place,
    baseStyleFor,
    requestFor,
  };
});
