// The course outline within a character budget: snippets go first, then object lists, then slides.
import { slideDisplayLabel } from '@dunmarrow/zoz';
import { list, quote, readableText, shortText, slidesOf, type Obj } from './course-text';

export const OUTLINE_BUDGET = 24_000;
const MAX_DEPTH = 200;

export interface Outline {
  courseId: string;
  title: string;
  slideCount: number;
  sectionCount: number;
  sections: Array<{ id: string; title?: string; slides: Obj[] }>;
  unsectionedSlides: Obj[];
  truncated: boolean;
  shownSlideCount: number;
  shownObjectCount: number;
  totalChars: number;
  estimatedTokens: number;
  truncationNotice?: string;
}

interface Shape {
  depth: number;
  snippets: boolean;
  /** shortText, remembered for the call: the same names and texts are shortened for every try. */
  short: (text: unknown) => string | undefined;
}

function hasQuestionBlock(items: unknown, depth = 0): boolean {
  if (depth > MAX_DEPTH) return false;
  return list(items).some((b) => b.type === 'question' || hasQuestionBlock(b.blocks, depth + 1));
}

function objectEntry(o: Obj, shape: Shape, counter: { n: number }, depth: number): Obj {
  counter.n++;
  const e: Obj = { id: String(o.id), type: String(o.type) };
  const name = shape.short(o.name);
  if (name !== undefined) e.name = name;
  if (typeof o.styleId === 'string') e.style = o.styleId;
  if (shape.snippets) {
    const text = shape.short(readableText(o.text));
    if (text !== undefined) e.shortText = text;
  }
  if (shape.depth >= 4 && depth < MAX_DEPTH && Array.isArray(o.children))
    e.children = list(o.children).map((c) => objectEntry(c, shape, counter, depth + 1));
  return e;
}

function blockEntry(b: Obj, shape: Shape, depth: number): Obj {
  const e: Obj = { id: String(b.id), type: String(b.type) };
  if (shape.snippets) {
    const text = shape.short(readableText(b.text));
    if (text !== undefined) e.shortText = text;
  }
  if (shape.depth >= 4 && depth < MAX_DEPTH && Array.isArray(b.blocks))
    e.blocks = list(b.blocks).map((c) => blockEntry(c, shape, depth + 1));
  return e;
}

function slideEntry(
  slide: Obj,
  index: number,
  sectionId: string | undefined,
  shape: Shape,
  counter: { n: number },
): Obj {
  const layers = list(slide.layers);
  const triggerCount = list(slide.triggers).length + layers.reduce((n, l) => n + list(l.triggers).length, 0);
  const hasQuestion =
    slide.kind === 'question' || typeof slide.questionId === 'string' || hasQuestionBlock(slide.blocks);
  const e: Obj = {
    id: String(slide.id),
    kind: String(slide.kind),
    layout: String(slide.layout),
    layerCount: layers.length,
    hasQuestion,
    hasTriggers: triggerCount > 0,
  };
  const title = shape.short(slide.title);
  if (title !== undefined) e.title = title;
  else e.label = slideDisplayLabel(slide as { title?: string }, index).text;
  if (shape.depth === 1 && sectionId !== undefined) e.sectionId = sectionId;
  const flags: string[] = [];
  if (hasQuestion) flags.push(typeof slide.questionId === 'string' ? `question (${slide.questionId})` : 'question');
  if (triggerCount > 0) flags.push(triggerCount === 1 ? '1 trigger' : `${triggerCount} triggers`);
  if (flags.length > 0) e.flag = flags.join('; ');
  if (shape.depth >= 3) {
    e.objects = list(slide.objects).map((o) => objectEntry(o, shape, counter, 0));
    e.blocks = list(slide.blocks).map((b) => blockEntry(b, shape, 0));
  }
  return e;
}

interface Order {
  sections: Array<{ section: Obj; slides: Array<{ slide: Obj; index: number }> }>;
  unsectioned: Array<{ slide: Obj; index: number }>;
  total: number;
}

function playOrder(doc: Obj): Order {
  const slides = slidesOf(doc);
  const byId = new Map<string, number>();
  slides.forEach((s, i) => {
    if (typeof s.id === 'string' && !byId.has(s.id)) byId.set(s.id, i);
  });
  const inSection = new Set<number>();
  const sections = list(doc.sections).map((section) => {
    const ids = Array.isArray(section.slideIds) ? section.slideIds : [];
    const members = ids.map((id) => byId.get(String(id))).filter((i): i is number => i !== undefined);
    members.forEach((i) => inSection.add(i));
    return { section, slides: members.map((index) => ({ slide: slides[index]!, index })) };
  });
  const unsectioned = slides.map((slide, index) => ({ slide, index })).filter(({ index }) => !inSection.has(index));
  return { sections, unsectioned, total: sections.reduce((n, s) => n + s.slides.length, 0) + unsectioned.length };
}

interface Prepared {
  sections: Array<{ id: string; title?: string; slides: Array<{ entry: Obj; objects: number }> }>;
  unsectioned: Array<{ entry: Obj; objects: number }>;
}

/** Every slide entry of one shape, built once and shared by the candidates of a search. */
function prepare(order: Order, shape: Shape, entryLengths: Map<object, number>): Prepared {
  const entry = (slide: Obj, index: number, sectionId: string | undefined) => {
    const counter = { n: 0 };
    const e = slideEntry(slide, index, sectionId, shape, counter);
    entryLengths.set(e, JSON.stringify(e).length);
    return { entry: e, objects: counter.n };
  };
  return {
    sections: order.sections.map(({ section, slides }) => {
      const e: Prepared['sections'][number] = { id: String(section.id), slides: [] };
      const title = shortText(section.title);
      if (title !== undefined) e.title = title;
      e.slides = slides.map(({ slide, index }) => entry(slide, index, String(section.id)));
      return e;
    }),
    unsectioned: order.unsectioned.map(({ slide, index }) => entry(slide, index, undefined)),
  };
}

function build(doc: Obj, prepared: Prepared, limit: number): Outline {
  let left = limit;
  let objects = 0;
  const take = (items: Array<{ entry: Obj; objects: number }>): Obj[] => {
    const shown = items.slice(0, Math.max(0, left));
    left -= shown.length;
    return shown.map((s) => {
      objects += s.objects;
      return s.entry;
    });
  };
  const sections = prepared.sections.map((s) => {
    const e: Outline['sections'][number] = { id: s.id, slides: [] };
    if (s.title !== undefined) e.title = s.title;
    e.slides = take(s.slides);
    return e;
  });
  const unsectionedSlides = take(prepared.unsectioned);
  const shown = sections.reduce((n, s) => n + s.slides.length, 0) + unsectionedSlides.length;
  return {
    courseId: String(doc.id ?? ''),
    title: String(doc.title ?? ''),
    slideCount: slidesOf(doc).length,
    sectionCount: list(doc.sections).length,
    sections,
    unsectionedSlides,
    truncated: false,
    shownSlideCount: shown,
    shownObjectCount: objects,
    totalChars: 0,
    estimatedTokens: 0,
  };
}

// Each slide entry's JSON length is taken once: a candidate is measured from its skeleton and these,
// since a list's JSON is its items' JSON joined by commas inside the brackets.
function listLength(items: Obj[], entryLengths: Map<object, number>): number {
  if (items.length === 0) return 0;
  let n = items.length - 1;
  for (const item of items) n += entryLengths.get(item) ?? JSON.stringify(item).length;
  return n;
}

function jsonLength(outline: Outline, entryLengths: Map<object, number>): number {
  const skeleton: Outline = {
    ...outline,
    sections: outline.sections.map((s) => ({ ...s, slides: [] })),
    unsectionedSlides: [],
  };
  let length = JSON.stringify(skeleton).length + listLength(outline.unsectionedSlides, entryLengths);
  for (const s of outline.sections) length += listLength(s.slides, entryLengths);
  return length;
}

/** Sets totalChars to the length with both counters at 0. */
function measure(outline: Outline, entryLengths: Map<object, number>): Outline {
  outline.totalChars = 0;
  outline.estimatedTokens = 0;
  const length = jsonLength(outline, entryLengths);
  outline.totalChars = length;
  outline.estimatedTokens = Math.ceil(length / 4);
  return outline;
}

function truncatedWith(outline: Outline, notice: string, entryLengths: Map<object, number>): Outline {
  outline.truncated = true;
  outline.truncationNotice = notice;
  return measure(outline, entryLengths);
}

export function courseOutline(doc: Obj, options: { depth?: number; maxChars?: number } = {}): Outline {
  const explicitDepth = options.depth !== undefined;
  const depth = options.depth ?? 3;
  const budget =
    typeof options.maxChars === 'number' && options.maxChars > 0 ? Math.floor(options.maxChars) : OUTLINE_BUDGET;
  const order = playOrder(doc);
  const N = order.total;
  const lengths = new Map<object, number>();
  const remembered = new Map<string, string | undefined>();
  const short = (text: unknown) => {
    if (typeof text !== 'string') return undefined;
    if (remembered.has(text)) return remembered.get(text);
    const out = shortText(text);
    remembered.set(text, out);
    return out;
  };
  const full = measure(build(doc, prepare(order, { depth, snippets: true, short }, lengths), N), lengths);
  if (full.totalChars <= budget) return full;
  const fullLength = full.totalChars;
  // At depth 2 there are no snippets, so the search without a depth reuses the flat entries.
  let flatPrepared: Prepared | undefined;
  if (!explicitDepth) {
    const plain = truncatedWith(
      build(doc, prepare(order, { depth, snippets: false, short }, lengths), N),
      `Object shortText snippets were omitted so all ${N} slides and their object IDs fit within ${budget} characters. Call get_slide(slideId) or get_object(objectId) for object text, or pass maxChars: ${fullLength + 500} to get_outline.`,
      lengths,
    );
    if (plain.totalChars <= budget) return plain;
    const flat = truncatedWith(
      build(doc, (flatPrepared = prepare(order, { depth: 2, snippets: false, short }, lengths)), N),
      `Per-slide object lists were omitted so all ${N} slides fit within ${budget} characters. Call get_slide(slideId) to inspect the objects on a specific slide, or pass maxChars: ${fullLength + 500} to get_outline.`,
      lengths,
    );
    if (flat.totalChars <= budget) return flat;
  }
  const prepared = flatPrepared ?? prepare(order, { depth, snippets: true, short }, lengths);
  const candidate = (k: number) =>
    truncatedWith(
      build(doc, prepared, k),
      `Outline truncated to ${k} of ${N} slides to fit within ${budget} characters. Call get_slide(slideId) for full slide details, or pass a higher maxChars to get_outline.`,
      lengths,
    );
  let lo = 0;
  let hi = N;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (candidate(mid).totalChars <= budget) lo = mid;
    else hi = mid - 1;
  }
  return candidate(lo);
}

export function outlineSummary(outline: Outline): string {
  return `Course outline for ${quote(outline.title)} (${outline.slideCount} slides, ${outline.sectionCount} sections).`;
}
