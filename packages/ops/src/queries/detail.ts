// One slide or one object in detail, as the reading tools show them.
import { blockTextEditability } from '@dunmarrow/zoz';
import { UnknownEntityError } from '../errors';
import { isObject } from '../json';
import { list, panelsOfWidget, quote, readableText, slidesOf, type Obj } from './course-text';
import { blockLabel, triggerSummary } from './wording';

const MAX_DEPTH = 200;
const LAYER_FLAGS = [
  'initiallyVisible',
  'hideBaseLayer',
  'hideOtherLayers',
  'pauseBaseTimeline',
  'modal',
  'preventBaseClicks',
  'hideOnTimelineEnd',
  'durationSeconds',
];

function copyKeys(from: Obj, to: Obj, keys: string[]): void {
  for (const key of keys) if (from[key] !== undefined) to[key] = from[key]!;
}

function textOf(value: unknown): string | undefined {
  const text = readableText(value);
  return text === '' ? undefined : text;
}

function assetIdOf(o: Obj): string | undefined {
  if (isObject(o.image) && typeof o.image.assetId === 'string') return o.image.assetId;
  if (isObject(o.media) && typeof o.media.assetId === 'string') return o.media.assetId;
  return undefined;
}

export function objectDetail(o: Obj, slideId: string, layerId: string | undefined, depth = 0): Obj {
  const e: Obj = { id: String(o.id), type: String(o.type), slideId };
  if (layerId !== undefined) e.layerId = layerId;
  copyKeys(o, e, ['name', 'bounds', 'rotationDeg', 'initiallyHidden']);
  const text = textOf(o.text);
  if (text !== undefined) e.text = text;
  const a11y = isObject(o.accessibility) ? o.accessibility : {};
  if (typeof a11y.altText === 'string') e.altText = a11y.altText;
  if (typeof a11y.role === 'string') e.role = a11y.role;
  if (a11y.hidden !== undefined) e.hiddenFromA11y = a11y.hidden;
  const assetId = assetIdOf(o);
  if (assetId !== undefined) e.assetId = assetId;
  if (o.type === 'video' && isObject(o.media) && Array.isArray(o.media.bookmarks)) e.mediaBookmarks = o.media.bookmarks;
  if (o.initialState !== undefined) e.initialState = o.initialState;
  e.states = list(o.states).map((s) => {
    const st: Obj = { name: s.name ?? null };
    copyKeys(s, st, ['builtIn', 'isDefault', 'bounds']);
    const t = textOf(s.text);
    if (t !== undefined) st.text = t;
    if (isObject(s.image) && typeof s.image.assetId === 'string') st.assetId = s.image.assetId;
    return st;
  });
  if (Array.isArray(o.children) && depth < MAX_DEPTH)
    e.children = list(o.children).map((c) => objectDetail(c, slideId, layerId, depth + 1));
  return e;
}

function blockDetail(b: Obj, slideId: string, depth = 0): Obj {
  const { editable, editHint } = blockTextEditability(b as unknown as Parameters<typeof blockTextEditability>[0]);
  const e: Obj = { id: String(b.id), type: String(b.type), slideId, editable };
  if (editHint !== undefined) e.editHint = editHint;
  if (b.headingLevel !== undefined) e.headingLevel = b.headingLevel;
  const text = textOf(b.text);
  if (text !== undefined) e.text = text;
  copyKeys(b, e, ['assetId', 'questionId']);
  if (Array.isArray(b.objects)) e.objects = list(b.objects).map((o) => objectDetail(o, slideId, undefined));
  if (Array.isArray(b.blocks) && depth < MAX_DEPTH)
    e.blocks = list(b.blocks).map((c) => blockDetail(c, slideId, depth + 1));
  return e;
}

export function slideDetail(doc: Obj, slideId: string): Obj {
  const slide = slidesOf(doc).find((s) => s.id === slideId);
  if (!slide) throw new UnknownEntityError({ type: 'slide', id: slideId });
  const id = String(slide.id);
  const e: Obj = { id, kind: String(slide.kind), layout: String(slide.layout) };
  if (slide.title !== undefined) e.title = slide.title;
  const section = list(doc.sections).find((s) => Array.isArray(s.slideIds) && s.slideIds.includes(id));
  if (section) e.sectionId = String(section.id);
  copyKeys(slide, e, ['durationSeconds', 'advance', 'revisit', 'questionId', 'results']);
  e.objects = list(slide.objects).map((o) => objectDetail(o, id, undefined));
  e.blocks = list(slide.blocks).map((b) => blockDetail(b, id));
  e.layers = list(slide.layers).map((layer) => {
    const l: Obj = { id: String(layer.id), kind: String(layer.kind) };
    if (layer.name !== undefined) l.name = layer.name;
    copyKeys(layer, l, LAYER_FLAGS);
    l.objects = list(layer.objects).map((o) => objectDetail(o, id, String(layer.id)));
    if (Array.isArray(layer.blocks)) l.blocks = list(layer.blocks).map((b) => blockDetail(b, id));
    l.triggers = list(layer.triggers).map((t) => triggerSummary(t, doc, slide) as unknown as Obj);
    return l;
  });
  e.triggers = list(slide.triggers).map((t) => triggerSummary(t, doc, slide) as unknown as Obj);
  return e;
}

export function slideSummary(detail: Obj): string {
  const n = (key: string) => (Array.isArray(detail[key]) ? (detail[key] as unknown[]).length : 0);
  const title = typeof detail.title === 'string' && detail.title !== '' ? ` (${detail.title})` : '';
  return `Slide ${quote(detail.id)}${title}: ${n('objects')} object(s), ${n('blocks')} block(s), ${n('layers')} layer(s), ${n('triggers')} trigger(s).`;
}

// ---- one object anywhere ----

function inObjects(items: unknown, id: string, depth = 0): Obj | undefined {
  if (depth > MAX_DEPTH) return undefined;
  for (const o of list(items)) {
    if (o.id === id) return o;
    const hit =
      inObjects(o.children, id, depth + 1) ??
      panelsOfWidget(o.widget)
        .map((p) => inObjects(p.objects, id, depth + 1) ?? inBlocks(p.blocks, id, depth + 1))
        .find(Boolean) ??
      list(o.states)
        .map((s) => inObjects(s.objects, id, depth + 1))
        .find(Boolean);
    if (hit) return hit;
  }
  return undefined;
}

function inBlocks(items: unknown, id: string, depth = 0): Obj | undefined {
  if (depth > MAX_DEPTH) return undefined;
  for (const b of list(items)) {
    if (b.id === id) return b;
    const hit =
      inObjects(b.objects, id, depth + 1) ??
      inBlocks(b.blocks, id, depth + 1) ??
      panelsOfWidget(b.widget)
        .map((p) => inObjects(p.objects, id, depth + 1) ?? inBlocks(p.blocks, id, depth + 1))
        .find(Boolean);
    if (hit) return hit;
  }
  return undefined;
}

/** The first object or block with the id: base slides, then layers, then blocks, then layer blocks. */
export function findAnyObject(
  doc: Obj,
  id: string,
): { entity: Obj; slide: Obj; layer?: Obj; isBlock: boolean } | undefined {
  const slides = slidesOf(doc);
  for (const slide of slides) {
    const hit = inObjects(slide.objects, id);
    if (hit) return { entity: hit, slide, isBlock: false };
  }
  for (const slide of slides) {
    for (const layer of list(slide.layers)) {
      const hit = inObjects(layer.objects, id);
      if (hit) return { entity: hit, slide, layer, isBlock: false };
    }
  }
  for (const slide of slides) {
    const hit = inBlocks(slide.blocks, id);
    if (hit) return { entity: hit, slide, isBlock: isBlockEntity(slide.blocks, id) };
  }
  for (const slide of slides) {
    for (const layer of list(slide.layers)) {
      const hit = inBlocks(layer.blocks, id);
      if (hit) return { entity: hit, slide, layer, isBlock: isBlockEntity(layer.blocks, id) };
    }
  }
  return undefined;
}

function isBlockEntity(items: unknown, id: string, depth = 0): boolean {
  if (depth > MAX_DEPTH) return false;
  for (const b of list(items)) {
    if (b.id === id) return true;
    if (
      isBlockEntity(b.blocks, id, depth + 1) ||
      panelsOfWidget(b.widget).some((p) => isBlockEntity(p.blocks, id, depth + 1))
    )
      return true;
  }
  return false;
}

export function objectById(doc: Obj, objectId: string): { data: Obj; summary: string } {
  const hit = findAnyObject(doc, objectId);
  if (!hit) throw new UnknownEntityError({ type: 'object', slideId: '', id: objectId });
  const slideId = String(hit.slide.id);
  const layerId = hit.layer ? String(hit.layer.id) : undefined;
  const data = hit.isBlock ? blockDetail(hit.entity, slideId) : objectDetail(hit.entity, slideId, layerId);
  if (hit.isBlock && layerId !== undefined) data.layerId = layerId;
  return { data, summary: `Object ${quote(objectId)} (${String(hit.entity.type)}) on slide ${quote(slideId)}.` };
}

/** Button blocks (slides and layers, nested ones too) with no link and no click trigger. */
export function unlinkedButtonBlocks(doc: Obj): Array<{ slideId: string; blockId: string; label: string }> {
  const out: Array<{ slideId: string; blockId: string; label: string }> = [];
  for (const slide of slidesOf(doc)) {
    const clicked = new Set<string>();
    for (const t of [...list(slide.triggers), ...list(slide.layers).flatMap((l) => list(l.triggers))]) {
      if (isObject(t.event) && t.event.type === 'click' && typeof t.event.blockId === 'string')
        clicked.add(t.event.blockId);
    }
    const walk = (items: unknown, depth: number) => {
      if (depth > MAX_DEPTH) return;
      for (const b of list(items)) {
        const linked = isObject(b.link) && (typeof b.link.url === 'string' || typeof b.link.slideId === 'string');
        if (b.type === 'button' && typeof b.id === 'string' && !linked && !clicked.has(b.id))
          out.push({ slideId: String(slide.id), blockId: b.id, label: blockLabel(doc, slide, b.id) });
        walk(b.blocks, depth + 1);
      }
    };
    walk(slide.blocks, 0);
    for (const layer of list(slide.layers)) walk(layer.blocks, 0);
  }
  return out;
}
