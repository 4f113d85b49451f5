// The type of the object the Format tab works on: the primary selected object on the open slide.
type Obj = Record<string, unknown>;

function find(list: unknown, id: string): Obj | undefined {
  if (!Array.isArray(list)) return undefined;
  for (const o of list as Obj[]) {
    if (o?.id === id) return o;
    const inner = find(o?.children, id);
    if (inner) return inner;
  }
  return undefined;
}

export function primaryObjectType(
  doc: Obj | undefined,
  slideId: string | null | undefined,
  layerId: string | null | undefined,
  ids: readonly string[],
  primaryId: string | null | undefined,
): string | undefined {
  const slides = Array.isArray(doc?.slides) ? (doc.slides as Obj[]) : [];
  const slide = slides.find((s) => s?.id === slideId);
  if (!slide) return undefined;
  const layers = Array.isArray(slide.layers) ? (slide.layers as Obj[]) : [];
  const layer = layerId ? layers.find((l) => l?.id === layerId) : undefined;
  const objects = layer?.objects ?? slide.objects;
  const id = primaryId && ids.includes(primaryId) ? primaryId : ids[ids.length - 1];
  const type = id ? find(objects, id)?.type : undefined;
  return typeof type === 'string' ? type : undefined;
}

export interface SelectedObject {
  id: string;
  slideId: string;
  layerId?: string;
  object: Obj;
}

/** The selected objects found on the open slide (or its edited layer), in selection order. */
export function selectedObjects(
  doc: Obj | undefined,
  slideId: string | null | undefined,
  layerId: string | null | undefined,
  ids: readonly string[],
): SelectedObject[] {
  const slides = Array.isArray(doc?.slides) ? (doc.slides as Obj[]) : [];
  const slide = slides.find((s) => s?.id === slideId);
  if (!slide || typeof slideId !== 'string') return [];
  const layers = Array.isArray(slide.layers) ? (slide.layers as Obj[]) : [];
  const layer = layerId ? layers.find((l) => l?.id === layerId) : undefined;
  const objects = layer?.objects ?? slide.objects;
  return ids.flatMap((id) => {
    const object = find(objects, id);
    return object ? [{ id, slideId, ...(layer && layerId ? { layerId } : {}), object }] : [];
  });
}
