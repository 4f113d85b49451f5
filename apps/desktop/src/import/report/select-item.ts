// Taking the author to an item chosen in the import report: its slide, layer and object.
import type { JsonObject } from '@dunmarrow/ops';

type Obj = JsonObject;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? (v.filter(isObj) as Obj[]) : []);

export const ITEM_GONE = 'This item is no longer present in the open course.';

export interface ItemPlace {
  slideId?: string;
  layerId?: string;
  objectId?: string;
  questionId?: string;
  variableId?: string;
}

function holds(items: unknown, id: string, depth = 0): boolean {
  if (depth > 200) return false;
  return list(items).some((o) => o.id === id || holds(o.children, id, depth + 1) || holds(o.blocks, id, depth + 1));
}

/** Where the item with this id lives in the course, or undefined when it is gone. */
export function placeOfItem(doc: Obj, id: string): ItemPlace | undefined {
  for (const slide of list(doc.slides)) {
    const slideId = String(slide.id);
    if (slide.id === id) return { slideId };
    if (holds(slide.objects, id) || holds(slide.blocks, id)) return { slideId, objectId: id };
    for (const layer of list(slide.layers)) {
      if (layer.id === id) return { slideId, layerId: id };
      if (holds(layer.objects, id) || holds(layer.blocks, id))
        return { slideId, layerId: String(layer.id), objectId: id };
    }
    if (list(slide.triggers).some((t) => t.id === id)) return { slideId };
  }
  const question = list(doc.questions).find((q) => q.id === id);
  if (question) {
    const slide = list(doc.slides).find(
      (s) => s.questionId === id || JSON.stringify(s.blocks ?? []).includes(`"questionId":${JSON.stringify(id)}`),
    );
    return { questionId: id, ...(slide ? { slideId: String(slide.id) } : {}) };
  }
  if (list(doc.variables).some((v) => v.id === id)) return { variableId: id };
  return undefined;
}

export interface SelectionLike {
  selectSlide(id: string | null): void;
  selectLayer(id: string | null): void;
  selectObject(id: string | null): void;
  openCourseSettings(section?: string | null): void;
}

/** Selects the item and answers true, or answers false when it no longer resolves. */
export function selectCourseItem(doc: Obj | undefined, id: string, selection: SelectionLike): boolean {
  const place = doc ? placeOfItem(doc, id) : undefined;
  if (!place) return false;
  if (place.variableId) {
    selection.openCourseSettings('variables');
    return true;
  }
  if (place.slideId) selection.selectSlide(place.slideId);
  if (place.layerId) selection.selectLayer(place.layerId);
  if (place.objectId) selection.selectObject(place.objectId);
  return true;
}
