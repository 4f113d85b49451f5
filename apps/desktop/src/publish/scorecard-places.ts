// Where a finding sits, in the author's words: slide number and title,
// layer name, and the object's type and display name.

const TYPE_LABELS: Record<string, string> = {
  text: 'Text box',
  image: 'Image',
  shape: 'Shape',
  button: 'Button',
  video: 'Video',
  audio: 'Audio',
  group: 'Group',
  hotspot: 'Hotspot',
  input: 'Text entry',
  webObject: 'Web object',
};

export function typeLabel(type: unknown): string {
  if (typeof type !== 'string' || type === '') return 'Object';
  return TYPE_LABELS[type] ?? type.charAt(0).toUpperCase() + type.slice(1);
}

function findObject(list: unknown, id: string): any {
  for (const o of Array.isArray(list) ? list : []) {
    if (o?.id === id) return o;
    const inner =
      findObject(o?.children, id) ??
      findObject(
        (o?.states ?? []).flatMap((s: any) => s?.objects ?? []),
        id,
      );
    if (inner) return inner;
  }
  return null;
}

function objectIn(doc: any, slide: any, id: string): any {
  const places = [
    slide?.objects,
    slide?.blocks,
    ...(slide?.layers ?? []).map((l: any) => l?.objects),
    doc?.master?.objects,
    ...(doc?.layouts ?? []).map((l: any) => l?.objects),
  ];
  for (const list of places) {
    const found = findObject(list, id);
    if (found) return found;
  }
  return null;
}

export interface Sample {
  slideId: string | null;
  layerId: string | null;
  objectId: string | null;
}

export function placeText(doc: any, sample: Sample): string {
  const slides: any[] = Array.isArray(doc?.slides) ? doc.slides : [];
  const at = slides.findIndex((s) => s?.id === sample.slideId);
  const parts: string[] = [];
  const slide = at >= 0 ? slides[at] : null;
  if (slide) {
    const title = typeof slide.title === 'string' ? slide.title.trim() : '';
    parts.push(title ? `Slide ${at + 1}: ${title}` : `Slide ${at + 1}`);
    const layer = (slide.layers ?? []).find((l: any) => l?.id === sample.layerId);
    if (layer) parts.push(`Layer "${typeof layer.name === 'string' && layer.name !== '' ? layer.name : layer.id}"`);
  }
  if (sample.objectId) {
    const object = objectIn(doc, slide, sample.objectId);
    const label = typeLabel(object?.type);
    const name = typeof object?.name === 'string' ? object.name.trim() : '';
    parts.push(name && name !== label && name !== sample.objectId ? `${label} "${name}"` : label);
  }
  return parts.length > 0 ? parts.join(' · ') : 'Somewhere in the course player';
}
