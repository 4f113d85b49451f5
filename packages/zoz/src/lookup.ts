// Finding things in a course document for the editing surfaces and course tools.
import type { CommonCourse, ContentBlock, Layer, Panel, Slide, SlideObject, Widget } from './generated/types';

export type EntityTargetType =
  | 'document'
  | 'slide'
  | 'layer'
  | 'object'
  | 'trigger'
  | 'question'
  | 'quiz'
  | 'questionPool'
  | 'asset'
  | 'variable'
  | 'section'
  | 'actionGroup'
  | 'breakpoint';

export interface EntityTarget {
  type: EntityTargetType;
  id?: string;
  slideId?: string;
  layerId?: string;
}

export type LocatorResult =
  | {
      found: true;
      kind: 'block';
      editable: boolean;
      editHint?: string;
      slide: Slide;
      block: ContentBlock;
      slidePropPrefix: string[];
      target: { type: 'object'; slideId: string; id: string };
    }
  | {
      found: true;
      kind: 'object';
      editable: boolean;
      editHint?: string;
      slide: Slide;
      layer?: Layer;
      object: SlideObject;
      target: { type: 'object'; slideId: string; id: string; layerId?: string };
    }
  | { found: false; companionOfBlock: { slide: Slide; block: ContentBlock } }
  | { found: false; companionOfBlock?: undefined };

export const EDITABLE_BLOCK_TYPES: readonly string[] = [
  'heading',
  'text',
  'quote',
  'statement',
  'list',
  'button',
  'continue',
  'attachment',
];
export const EDITABLE_OBJECT_TYPES: readonly string[] = [
  'text',
  'shape',
  'button',
  'textEntry',
  'checkbox',
  'radioButton',
];
export const OBJECT_TEXT_HINT = 'Try: choose a text, shape, button, textEntry, checkbox, or radioButton object ID.';

/** Whether a block's text can be edited in place, and what to try instead. */
export function blockTextEditability(block: Pick<ContentBlock, 'type' | 'questionId'>): {
  editable: boolean;
  editHint?: string;
} {
  if (EDITABLE_BLOCK_TYPES.includes(block.type)) return { editable: true };
  let editHint: string;
  switch (block.type) {
    case 'question':
      editHint =
        block.questionId !== undefined
          ? `Try: call set_question_content with questionId "${block.questionId}" to edit the question prompt and choices.`
          : 'Try: call set_question_content with the questionId to edit the question prompt and choices.';
      break;
    case 'container':
      editHint = 'Try: pass a child block ID from blocks[] to set_text.';
      break;
    case 'widget':
      editHint = 'Try: pass a child block or object ID from blocks[] or objects[] to set_text.';
      break;
    case 'objects':
      editHint = 'Try: pass a child object ID from objects[] to set_text.';
      break;
    case 'image':
      editHint = 'Try: use insert_image to add or replace an image.';
      break;
    default:
      editHint = 'Try: choose a heading, text, list, quote, statement, button, continue, or attachment block ID.';
  }
  return { editable: false, editHint };
}

export function objectTextEditability(object: Pick<SlideObject, 'type'>): { editable: boolean; editHint?: string } {
  return EDITABLE_OBJECT_TYPES.includes(object.type)
    ? { editable: true }
    : { editable: false, editHint: OBJECT_TEXT_HINT };
}

/** A widget's panels in display order; missing parts are skipped. */
export function widgetPanels(widget: Widget): Panel[] {
  const out: Panel[] = [];
  const push = (p: unknown) => {
    if (p && typeof p === 'object') out.push(p as Panel);
  };
  const w = widget as unknown as Record<string, unknown> & { family?: string };
  const items = (key: string) => (Array.isArray(w[key]) ? (w[key] as Record<string, unknown>[]) : []);
  switch (w.family) {
    case 'tabs':
      for (const t of items('tabs')) push(t?.content);
      break;
    case 'flipCards':
      for (const c of items('cards')) {
        push(c?.front);
        push(c?.back);
      }
      break;
    case 'carousel':
    case 'accordion':
      for (const i of items('items')) push(i?.content);
      break;
    case 'timeline':
      for (const n of items('nodes')) push(n?.content);
      break;
    case 'process':
      for (const s of items('steps')) push(s?.content);
      break;
    case 'hotspots':
      for (const s of items('spots')) push(s?.content);
      break;
    case 'clickToReveal':
      for (const c of items('cards')) push(c?.content);
      break;
    case 'other':
      for (const p of items('panels')) push(p);
      break;
    default:
      break;
  }
  return out;
}

type Path = (string | number)[];
interface Hit {
  entity: SlideObject | ContentBlock;
  path: Path;
  inBlocks: boolean;
}

function searchObjects(list: unknown, id: string, path: Path): Hit | undefined {
  if (!Array.isArray(list)) return undefined;
  for (let i = 0; i < list.length; i++) {
    const o = list[i] as SlideObject;
    if (!o || typeof o !== 'object') continue;
    const here = [...path, i];
    if (o.id === id) return { entity: o, path: here, inBlocks: false };
    let hit: Hit | undefined;
    if (o.type === 'group') hit = searchObjects(o.children, id, [...here, 'children']);
    if (!hit && o.type === 'widget' && o.widget) hit = searchWidget(o.widget, id, [...here, 'widget']);
    if (!hit && Array.isArray(o.states)) {
      for (let s = 0; s < o.states.length && !hit; s++)
        hit = searchObjects(o.states[s]?.objects, id, [...here, 'states', s, 'objects']);
    }
    if (hit) return hit;
  }
  return undefined;
}

function searchBlocks(list: unknown, id: string, path: Path): Hit | undefined {
  if (!Array.isArray(list)) return undefined;
  for (let i = 0; i < list.length; i++) {
    const b = list[i] as ContentBlock;
    if (!b || typeof b !== 'object') continue;
    const here = [...path, i];
    if (b.id === id) return { entity: b, path: here, inBlocks: true };
    let hit: Hit | undefined;
    if (b.type === 'objects') hit = searchObjects(b.objects, id, [...here, 'objects']);
    else if (b.type === 'container') hit = searchBlocks(b.blocks, id, [...here, 'blocks']);
    else if (b.type === 'widget' && b.widget) hit = searchWidget(b.widget, id, [...here, 'widget']);
    if (hit) return hit;
  }
  return undefined;
}

const PANEL_PLACES: Record<string, [string, string[]]> = {
  tabs: ['tabs', ['content']],
  flipCards: ['cards', ['front', 'back']],
  carousel: ['items', ['content']],
  accordion: ['items', ['content']],
  timeline: ['nodes', ['content']],
  process: ['steps', ['content']],
  hotspots: ['spots', ['content']],
  clickToReveal: ['cards', ['content']],
};

function searchWidget(widget: Widget, id: string, path: Path): Hit | undefined {
  const w = widget as unknown as Record<string, unknown> & { family?: string };
  const panels: [unknown, Path][] = [];
  if (w.family === 'other') {
    (Array.isArray(w.panels) ? w.panels : []).forEach((p, i) => panels.push([p, [...path, 'panels', i]]));
  } else if (w.family && PANEL_PLACES[w.family]) {
    const [key, parts] = PANEL_PLACES[w.family]!;
    (Array.isArray(w[key]) ? (w[key] as Record<string, unknown>[]) : []).forEach((item, i) => {
      for (const part of parts) panels.push([item?.[part], [...path, key, i, part]]);
    });
  }
  for (const [panel, p] of panels) {
    if (!panel || typeof panel !== 'object') continue;
    const pn = panel as Panel;
    const hit = searchObjects(pn.objects, id, [...p, 'objects']) ?? searchBlocks(pn.blocks, id, [...p, 'blocks']);
    if (hit) return hit;
  }
  return undefined;
}

/** The object target search of one slide: base objects, blocks, then each layer's objects and blocks. */
function searchSlide(
  slide: Slide,
  index: number,
  id: string,
  layerId?: string,
): { hit: Hit; layer?: Layer } | undefined {
  const base: Path = ['slides', index];
  const layers = Array.isArray(slide.layers) ? slide.layers : [];
  if (layerId !== undefined) {
    const li = layers.findIndex((l) => l?.id === layerId);
    if (li < 0) return undefined;
    const layer = layers[li]!;
    const lp = [...base, 'layers', li];
    const hit =
      searchObjects(layer.objects, id, [...lp, 'objects']) ?? searchBlocks(layer.blocks, id, [...lp, 'blocks']);
    return hit ? { hit, layer } : undefined;
  }
  const hit =
    searchObjects(slide.objects, id, [...base, 'objects']) ?? searchBlocks(slide.blocks, id, [...base, 'blocks']);
  if (hit) return { hit };
  for (let li = 0; li < layers.length; li++) {
    const layer = layers[li]!;
    const lp = [...base, 'layers', li];
    const h = searchObjects(layer.objects, id, [...lp, 'objects']) ?? searchBlocks(layer.blocks, id, [...lp, 'blocks']);
    if (h) return { hit: h, layer };
  }
  return undefined;
}

function findCompanion(blocks: unknown, id: string): ContentBlock | undefined {
  if (!Array.isArray(blocks)) return undefined;
  for (const b of blocks as ContentBlock[]) {
    if (!b || typeof b !== 'object') continue;
    if (b.type !== 'objects' && Array.isArray(b.objects) && b.objects.some((o) => o?.id === id)) return b;
    const nested =
      b.type === 'container'
        ? findCompanion(b.blocks, id)
        : b.type === 'widget' && b.widget
          ? widgetPanels(b.widget)
              .map((p) => findCompanion(p.blocks, id))
              .find(Boolean)
          : undefined;
    if (nested) return nested;
  }
  return undefined;
}

/** Finds a slide object or content block by id and says whether its text can be edited in place. */
export function locateObjectOrBlock(
  doc: CommonCourse,
  id: string,
  options: { slideId?: string; layerId?: string } = {},
): LocatorResult {
  const slides = Array.isArray(doc?.slides) ? doc.slides : [];
  const searched = slides
    .map((slide, index) => ({ slide, index }))
    .filter(({ slide }) => options.slideId === undefined || slide?.id === options.slideId);
  for (const { slide, index } of searched) {
    if (!slide || typeof slide !== 'object') continue;
    const found = searchSlide(slide, index, id, options.layerId);
    if (!found) continue;
    const { hit, layer } = found;
    if (hit.inBlocks) {
      const block = hit.entity as ContentBlock;
      return {
        found: true,
        kind: 'block',
        ...blockTextEditability(block),
        slide,
        block,
        slidePropPrefix: hit.path.slice(2).map(String),
        target: { type: 'object', slideId: slide.id, id },
      };
    }
    const object = hit.entity as SlideObject;
    const target: { type: 'object'; slideId: string; id: string; layerId?: string } = {
      type: 'object',
      slideId: slide.id,
      id,
    };
    if (layer) target.layerId = layer.id;
    return {
      found: true,
      kind: 'object',
      ...objectTextEditability(object),
      slide,
      ...(layer ? { layer } : {}),
      object,
      target,
    };
  }
  for (const { slide } of searched) {
    const block = findCompanion(slide?.blocks, id);
    if (block) return { found: false, companionOfBlock: { slide, block } };
  }
  return { found: false };
}

export interface SlideDisplayLabel {
  text: string;
  derived: boolean;
  source: 'title' | 'number';
}

/** The label a slide shows in lists: its title, or the numbered template. */
export function slideDisplayLabel(
  slide: Pick<Slide, 'title'>,
  index: number,
  options: { slideNumber?: string } = {},
): SlideDisplayLabel {
  if (typeof slide?.title === 'string' && slide.title.trim() !== '') {
    return { text: slide.title, derived: false, source: 'title' };
  }
  const template = options.slideNumber ?? 'Slide {n}';
  return { text: template.replace('{n}', String(index + 1)), derived: true, source: 'number' };
}
