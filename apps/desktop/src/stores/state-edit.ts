// Showing and editing one named state of an object: the mode, its sentences and a state-aware view of the course.
import { deepCopy, resolveTarget, type DocumentOperation, type EditPlan, type JsonObject } from '@dunmarrow/ops';
import { builders } from './builders';

import { useDocumentStore } from './document';
import { useSelectionStore, type SelectionStore } from './selection';

export type StateEditMode =
  { kind: 'none' } | { kind: 'editing'; stateName: string } | { kind: 'previewing'; stateName: string };

export const NO_DOCUMENT = 'Cannot edit when no ZOZ document is open';

export function stateEditMode(
  selection: Pick<SelectionStore, 'previewedStateName' | 'editingStateName'>,
): StateEditMode {
  const previewed = selection.previewedStateName;
  if (previewed === null || previewed === undefined) return { kind: 'none' };
  return selection.editingStateName === previewed
    ? { kind: 'editing', stateName: previewed }
    : { kind: 'previewing', stateName: previewed };
}

export function previewingSentence(state: string): string {
  return `Previewing the ${state} state. Click Edit look to change it.`;
}

export function editingBanner(state: string): string {
  return `Editing the ${state} state: position and size are shared with Normal.`;
}

/** The refusal for a property every state shares, or undefined when nothing is previewed. */
export function sharedPropertyRefusal(mode: StateEditMode, property: string): string | undefined {
  if (mode.kind === 'previewing') return previewingSentence(mode.stateName);
  if (mode.kind === 'editing') {
    return `${property}: shared by every state, so it cannot be set for ${mode.stateName} alone. Choose Back to Normal to change it.`;
  }
  return undefined;
}

export interface EditingTarget {
  objectId: string;
  slideId: string;
  layerId?: string;
  stateName: string;
}

function firstSlideId(doc: JsonObject | undefined): string | undefined {
  const slides = Array.isArray(doc?.slides) ? doc.slides : [];
  const first = slides[0] as JsonObject | undefined;
  return typeof first?.id === 'string' ? first.id : undefined;
}

function findOnSlide(doc: JsonObject, slideId: string, objectId: string, layerId?: string): JsonObject | undefined {
  try {
    const ref =
      layerId === undefined
        ? { type: 'object', id: objectId, slideId }
        : { type: 'object', id: objectId, slideId, layerId };
    return resolveTarget(doc, ref as never).entity;
  } catch {
    return undefined;
  }
}

export function editingTarget(doc: JsonObject | undefined, selection: SelectionStore): EditingTarget | undefined {
  const mode = stateEditMode(selection);
  if (mode.kind !== 'editing' || !doc) return undefined;
  const objectId = selection.selectedObjectId;
  const slideId = selection.currentSlideId ?? firstSlideId(doc);
  if (!objectId || !slideId) return undefined;
  const layerId = selection.editingLayerId ?? undefined;
  const object = findOnSlide(doc, slideId, objectId, layerId);
  const states = Array.isArray(object?.states) ? (object!.states as JsonObject[]) : [];
  if (!states.some((s) => s?.name === mode.stateName)) return undefined;
  return { objectId, slideId, ...(layerId !== undefined ? { layerId } : {}), stateName: mode.stateName };
}

/** The course with the edited object showing that state's look; the same course when nothing applies. */
export function stateViewDocument(
  doc: JsonObject | undefined,
  target: EditingTarget | undefined,
): JsonObject | undefined {
  if (!doc || !target) return doc;
  try {
    const ref =
      target.layerId === undefined
        ? { type: 'object', id: target.objectId, slideId: target.slideId }
        : { type: 'object', id: target.objectId, slideId: target.slideId, layerId: target.layerId };
    const hit = resolveTarget(doc, ref as never);
    const copy = deepCopy(doc);
    let parent: unknown = copy;
    for (const key of hit.path.slice(0, -1)) parent = (parent as Record<string | number, unknown>)[key as never];
    (parent as Record<string | number, unknown>)[hit.path[hit.path.length - 1] as never] = builders().effectiveLook(
      hit.entity,
      target.stateName,
    );
    return copy;
  } catch {
    return doc;
  }
}

function searchObjects(list: unknown, id: string): JsonObject | undefined {
  if (!Array.isArray(list)) return undefined;
  for (const o of list as JsonObject[]) {
    if (o?.id === id) return o;
    const inner = searchObjects(o?.children, id);
    if (inner) return inner;
  }
  return undefined;
}

export interface StateAwareView {
  readonly doc: JsonObject | undefined;
  readonly persistent: boolean;
  slideById(id: string): JsonObject | undefined;
  objectById(slideId: string, id: string, layerId?: string): JsonObject | undefined;
  edit(label: string, ops: DocumentOperation[]): void;
}

/** Wraps the document store for surfaces that must respect a state being edited. */
export function useStateAwareView(): StateAwareView {
  const documentStore = useDocumentStore();
  const selection = useSelectionStore();
  const view = () => {
    void documentStore.changes;
    const doc = documentStore.doc;
    return stateViewDocument(doc, editingTarget(doc, selection));
  };
  return {
    get doc() {
      return view();
    },
    get persistent() {
      return documentStore.persistent;
    },
    slideById(id) {
      const doc = view();
      const slides = Array.isArray(doc?.slides) ? (doc!.slides as JsonObject[]) : [];
      return slides.find((s) => s?.id === id);
    },
    objectById(slideId, id, layerId) {
      const slide = this.slideById(slideId);
      if (!slide) return undefined;
      if (layerId !== undefined) {
        const layer = (Array.isArray(slide.layers) ? (slide.layers as JsonObject[]) : []).find(
          (l) => l?.id === layerId,
        );
        return searchObjects(layer?.objects, id);
      }
      return searchObjects(slide.objects, id);
    },
    edit(label, ops) {
      const doc = documentStore.doc;
      if (!doc) throw new Error(NO_DOCUMENT);
      const target = editingTarget(doc, selection);
      if (!target) {
        documentStore.edit(label, ops);
        return;
      }
      let scoped: EditPlan;
      try {
        scoped = builders().editInState(doc, target, () => ({ label, ops, changed: [], warnings: [] }));
      } catch (error) {
        documentStore.editError = error instanceof Error ? error.message : String(error);
        return;
      }
      if (scoped.ops.length > 0) documentStore.edit(scoped.label, scoped.ops);
    },
  };
}
