// Finding an entity by its target reference and walking a property path inside it.
import { InvalidOperationError, UnknownEntityError } from './errors';
import { hasOwn, isContainer, isObject, type JsonObject, type JsonValue } from './json';
import type { PropPath, TargetRef } from './types';

export type Path = (string | number)[];

export interface ResolvedTarget {
  entity: JsonObject;
  path: Path;
}

const TOP_LEVEL_LISTS: Record<string, string> = {
  slide: 'slides',
  question: 'questions',
  quiz: 'quizzes',
  questionPool: 'questionPools',
  asset: 'assets',
  variable: 'variables',
  section: 'sections',
  actionGroup: 'actionGroups',
};

/** Item key and the panel members of each item, per widget family, in display order. */
const WIDGET_PANEL_KEYS: Record<string, [string, string[]]> = {
  tabs: ['tabs', ['content']],
  flipCards: ['cards', ['front', 'back']],
  carousel: ['items', ['content']],
  accordion: ['items', ['content']],
  timeline: ['nodes', ['content']],
  process: ['steps', ['content']],
  hotspots: ['spots', ['content']],
  clickToReveal: ['cards', ['content']],
};

/** The panels of a widget in display order, each with its path inside the widget. */
export function widgetPanelsWithPaths(widget: unknown): Array<{ panel: JsonObject; path: Path }> {
  const out: Array<{ panel: JsonObject; path: Path }> = [];
  if (!isObject(widget)) return out;
  const family = widget.family;
  if (family === 'other') {
    const panels = widget.panels;
    if (Array.isArray(panels)) panels.forEach((p, i) => isObject(p) && out.push({ panel: p, path: ['panels', i] }));
    return out;
  }
  if (typeof family !== 'string' || !hasOwn(WIDGET_PANEL_KEYS, family)) return out;
  const [itemKey, panelKeys] = WIDGET_PANEL_KEYS[family]!;
  const items = widget[itemKey];
  if (!Array.isArray(items)) return out;
  items.forEach((item, i) => {
    if (!isObject(item)) return;
    for (const key of panelKeys) {
      const panel = item[key];
      if (isObject(panel)) out.push({ panel, path: [itemKey, i, key] });
    }
  });
  return out;
}

type Hit = { entity: JsonObject; path: Path } | undefined;

function searchPanel(panel: JsonObject, id: string, path: Path): Hit {
  return searchObjects(panel.objects, id, [...path, 'objects']) ?? searchBlocks(panel.blocks, id, [...path, 'blocks']);
}

function searchWidget(widget: unknown, id: string, path: Path): Hit {
  for (const { panel, path: inner } of widgetPanelsWithPaths(widget)) {
    const hit = searchPanel(panel, id, [...path, ...inner]);
    if (hit) return hit;
  }
  return undefined;
}

/** Depth-first search of an object list: the object, group children, widget panels, then states. */
export function searchObjects(list: unknown, id: string, path: Path): Hit {
  if (!Array.isArray(list)) return undefined;
  for (let i = 0; i < list.length; i++) {
    const element = list[i];
    if (!isObject(element)) continue;
    if (element.id === id) return { entity: element, path: [...path, i] };
    if (element.type !== 'group' && element.type !== 'widget' && !Array.isArray(element.states)) continue;
    const here = [...path, i];
    let hit: Hit;
    if (element.type === 'group') hit = searchObjects(element.children, id, [...here, 'children']);
    if (!hit && element.type === 'widget') hit = searchWidget(element.widget, id, [...here, 'widget']);
    if (!hit && Array.isArray(element.states)) {
      for (let s = 0; s < element.states.length && !hit; s++) {
        const state = element.states[s];
        if (isObject(state)) hit = searchObjects(state.objects, id, [...here, 'states', s, 'objects']);
      }
    }
    if (hit) return hit;
  }
  return undefined;
}

export function searchBlocks(list: unknown, id: string, path: Path): Hit {
  if (!Array.isArray(list)) return undefined;
  for (let i = 0; i < list.length; i++) {
    const block = list[i];
    if (!isObject(block)) continue;
    if (block.id === id) return { entity: block, path: [...path, i] };
    if (block.type !== 'objects' && block.type !== 'container' && block.type !== 'widget') continue;
    const here = [...path, i];
    let hit: Hit;
    if (block.type === 'objects') hit = searchObjects(block.objects, id, [...here, 'objects']);
    else if (block.type === 'container') hit = searchBlocks(block.blocks, id, [...here, 'blocks']);
    else if (block.type === 'widget') hit = searchWidget(block.widget, id, [...here, 'widget']);
    if (hit) return hit;
  }
  return undefined;
}

function findInList(
  doc: JsonObject,
  listName: string,
  id: string | undefined,
  ref: TargetRef,
  path: Path,
  listLabel: string,
): ResolvedTarget {
  const list = doc[listName];
  if (!Array.isArray(list)) throw new UnknownEntityError(ref, `${listLabel} is not present`);
  const index = list.findIndex((e) => isObject(e) && e.id === id);
  if (index < 0) throw new UnknownEntityError(ref, `not found in ${listLabel}`);
  return { entity: list[index] as JsonObject, path: [...path, listName, index] };
}

function findLayer(
  slide: ResolvedTarget,
  ref: TargetRef,
  layerId: string | undefined,
  slideId: string | undefined,
): ResolvedTarget {
  const layers = slide.entity.layers;
  if (!Array.isArray(layers)) throw new UnknownEntityError(ref, `slide "${slideId}" has no layers`);
  const index = layers.findIndex((l) => isObject(l) && l.id === layerId);
  if (index < 0) throw new UnknownEntityError(ref, `layer "${layerId}" not found on slide "${slideId}"`);
  return { entity: layers[index] as JsonObject, path: [...slide.path, 'layers', index] };
}

export function resolveTarget(document: unknown, target: TargetRef): ResolvedTarget {
  if (!isObject(document)) throw new InvalidOperationError('Target document must be a non-null object');
  if (!isObject(target)) throw new InvalidOperationError('Operation target must be an object');
  const doc = document;
  const { type, id } = target;
  if (type === 'document') return { entity: doc, path: [] };
  if (typeof type === 'string' && hasOwn(TOP_LEVEL_LISTS, type)) {
    const list = TOP_LEVEL_LISTS[type]!;
    return findInList(doc, list, id, target, [], `doc.${list}`);
  }
  if (type === 'breakpoint') {
    const canvas = doc.canvas;
    if (!isObject(canvas)) throw new UnknownEntityError(target, 'doc.canvas.breakpoints is not present');
    return findInList(canvas, 'breakpoints', id, target, ['canvas'], 'doc.canvas.breakpoints');
  }
  if (type === 'layer' || type === 'object' || type === 'trigger') {
    const slide = findInList(doc, 'slides', target.slideId, target, [], 'doc.slides');
    if (type === 'layer') return findLayer(slide, target, id, target.slideId);
    if (type === 'object') return resolveObject(slide, target);
    return resolveTrigger(slide, target);
  }
  throw new UnknownEntityError(target);
}

function resolveObject(slide: ResolvedTarget, ref: TargetRef): ResolvedTarget {
  const id = ref.id ?? '';
  if (ref.layerId !== undefined) {
    const layer = findLayer(slide, ref, ref.layerId, ref.slideId);
    const hit =
      searchObjects(layer.entity.objects, id, [...layer.path, 'objects']) ??
      searchBlocks(layer.entity.blocks, id, [...layer.path, 'blocks']);
    if (!hit)
      throw new UnknownEntityError(ref, `object "${id}" not found on layer "${ref.layerId}" of slide "${ref.slideId}"`);
    return hit;
  }
  const hit = findObjectOnSlide(slide, id);
  if (!hit) throw new UnknownEntityError(ref, `object "${id}" not found on slide "${ref.slideId}"`);
  return hit;
}

/**
 * An object on a slide already found: its base, blocks, then each layer, or only the named layer;
 * undefined when the slide or that layer holds none.
 */
export function findObjectOnSlide(slide: ResolvedTarget, id: string, layerId?: string): ResolvedTarget | undefined {
  const s = slide.entity;
  const onLayer = (layer: unknown, i: number): Hit => {
    if (!isObject(layer)) return undefined;
    const base = [...slide.path, 'layers', i];
    return (
      searchObjects(layer.objects, id, [...base, 'objects']) ?? searchBlocks(layer.blocks, id, [...base, 'blocks'])
    );
  };
  const layers = Array.isArray(s.layers) ? s.layers : [];
  if (layerId !== undefined) {
    const index = layers.findIndex((l) => isObject(l) && l.id === layerId);
    return index < 0 ? undefined : onLayer(layers[index], index);
  }
  let hit =
    searchObjects(s.objects, id, [...slide.path, 'objects']) ?? searchBlocks(s.blocks, id, [...slide.path, 'blocks']);
  for (let i = 0; i < layers.length && !hit; i++) hit = onLayer(layers[i], i);
  return hit;
}

function resolveTrigger(slide: ResolvedTarget, ref: TargetRef): ResolvedTarget {
  const id = ref.id;
  const findIn = (list: unknown, base: Path): ResolvedTarget | undefined => {
    if (!Array.isArray(list)) return undefined;
    const index = list.findIndex((t) => isObject(t) && t.id === id);
    return index < 0 ? undefined : { entity: list[index] as JsonObject, path: [...base, 'triggers', index] };
  };
  if (ref.layerId !== undefined) {
    const layer = findLayer(slide, ref, ref.layerId, ref.slideId);
    if (!Array.isArray(layer.entity.triggers))
      throw new UnknownEntityError(ref, `layer "${ref.layerId}" has no triggers`);
    const hit = findIn(layer.entity.triggers, layer.path);
    if (!hit) throw new UnknownEntityError(ref, `trigger "${id}" not found on layer "${ref.layerId}"`);
    return hit;
  }
  let hit = findIn(slide.entity.triggers, slide.path);
  const layers = slide.entity.layers;
  if (!hit && Array.isArray(layers)) {
    for (let i = 0; i < layers.length && !hit; i++) {
      const layer = layers[i];
      if (isObject(layer)) hit = findIn(layer.triggers, [...slide.path, 'layers', i]);
    }
  }
  if (!hit) throw new UnknownEntityError(ref, `trigger "${id}" not found on slide "${ref.slideId}"`);
  return hit;
}

const FORBIDDEN_SEGMENTS = new Set(['__proto__', 'constructor', 'prototype']);

export interface PropertyWalk {
  parent: JsonObject | JsonValue[];
  lastKey: string | number;
  fullPath: Path;
}

/** A list position given as a number or as numeric text. */
export function listIndex(segment: string | number): number | undefined {
  if (typeof segment === 'number') return Number.isInteger(segment) ? segment : undefined;
  if (typeof segment === 'string' && /^(0|[1-9][0-9]*)$/.test(segment)) {
    const n = Number(segment);
    return Number.isSafeInteger(n) ? n : undefined;
  }
  return undefined;
}

export function walkProperty(resolved: ResolvedTarget, prop: PropPath): PropertyWalk {
  if (!Array.isArray(prop) || prop.length === 0)
    throw new InvalidOperationError('Operation prop path must be a non-empty array');
  for (const segment of prop) {
    if (typeof segment !== 'string' && typeof segment !== 'number') {
      throw new InvalidOperationError(`Forbidden property key "${String(segment)}"`);
    }
    if (FORBIDDEN_SEGMENTS.has(String(segment))) throw new InvalidOperationError(`Forbidden property key "${segment}"`);
  }
  let current: unknown = resolved.entity;
  const path: Path = [...resolved.path];
  for (let i = 0; i < prop.length - 1; i++) {
    const segment = prop[i]!;
    if (!isContainer(current)) {
      throw new InvalidOperationError(
        `Cannot traverse segment "${segment}" at path /${path.join('/')}: parent is not an object`,
      );
    }
    if (Array.isArray(current)) {
      const index = listIndex(segment);
      if (index === undefined || index < 0 || index >= current.length) {
        throw new InvalidOperationError(`Array index "${segment}" out of bounds at /${path.join('/')}`);
      }
      current = current[index];
      path.push(index);
    } else {
      const key = String(segment);
      current = hasOwn(current, key) ? current[key] : undefined;
      path.push(key);
    }
  }
  if (!isContainer(current))
    throw new InvalidOperationError(`Target container at /${path.join('/')} is not an object or array`);
  const last = prop[prop.length - 1]!;
  const lastKey = Array.isArray(current) ? (listIndex(last) ?? last) : String(last);
  return { parent: current, lastKey, fullPath: [...path, lastKey] };
}
