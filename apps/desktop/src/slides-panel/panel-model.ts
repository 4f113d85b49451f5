// What the slides panel shows and where a moved slide lands, computed from the document alone.
import type { JsonObject } from '@dunmarrow/ops';

export const NOT_IN_SECTION = 'Not in a section';
export const NO_MATCHES = 'No slides match your search.';

export const MOVE_REFUSALS = {
  slideGone: 'The slide no longer exists. Start the move again.',
  manySections: 'This slide belongs to more than one section, so it cannot be moved here.',
  sectionGone: 'The destination section no longer exists. Start the move again.',
  beforeGone: 'The destination slide is no longer in that section. Start the move again.',
} as const;

export interface PanelEntry {
  id: string;
  slide: JsonObject;
  /** Position in course order, from 1. */
  number: number;
  title: string;
  tags: string[];
  duration: string;
}

export interface PanelGroup {
  key: string;
  sectionId: string | null;
  title: string;
  entries: PanelEntry[];
}

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);

export function slidesOf(doc: JsonObject | undefined): JsonObject[] {
  return doc && Array.isArray(doc.slides) ? (doc.slides.filter(isObject) as JsonObject[]) : [];
}

export function sectionsOf(doc: JsonObject | undefined): JsonObject[] {
  return doc && Array.isArray(doc.sections) ? (doc.sections.filter(isObject) as JsonObject[]) : [];
}

export function memberIds(section: JsonObject): string[] {
  return Array.isArray(section.slideIds) ? (section.slideIds.filter((s) => typeof s === 'string') as string[]) : [];
}

export function slideTitle(slide: JsonObject | undefined, index: number): string {
  return typeof slide?.title === 'string' && slide.title.trim() ? slide.title : `Slide ${index + 1}`;
}

export function sectionTitle(section: JsonObject, index: number): string {
  return typeof section.title === 'string' && section.title.trim() ? section.title : `Section ${index + 1}`;
}

export function isQuestionSlide(slide: JsonObject): boolean {
  return slide.kind === 'question' || typeof slide.questionId === 'string';
}

export function isResultsSlide(doc: JsonObject, slide: JsonObject): boolean {
  if (slide.kind === 'results' || slide.results !== undefined) return true;
  const quizzes = Array.isArray(doc.quizzes) ? doc.quizzes : [];
  return quizzes.some((q) => isObject(q) && q.resultsSlideId === slide.id);
}

export function slideTags(doc: JsonObject, slide: JsonObject): string[] {
  const tags: string[] = [];
  if (isQuestionSlide(slide)) tags.push('Q');
  if (isResultsSlide(doc, slide)) tags.push('Results');
  if (slide.layout === 'blocks') tags.push('Blocks');
  return tags;
}

function objectEnd(object: unknown): number {
  if (!isObject(object)) return 0;
  const timing = isObject(object.timing) ? object.timing : {};
  const start = typeof timing.startSeconds === 'number' ? timing.startSeconds : 0;
  let end = typeof timing.durationSeconds === 'number' ? start + timing.durationSeconds : start;
  for (const child of Array.isArray(object.children) ? object.children : []) end = Math.max(end, objectEnd(child));
  return end;
}

/** The slide's own duration, else the latest object end or cue point, else a dash. */
export function durationText(slide: JsonObject): string {
  if (typeof slide.durationSeconds === 'number' && Number.isFinite(slide.durationSeconds))
    return `${slide.durationSeconds.toFixed(1)}s`;
  let latest = 0;
  const objects = [...(Array.isArray(slide.objects) ? slide.objects : [])];
  for (const layer of Array.isArray(slide.layers) ? slide.layers : []) {
    if (isObject(layer) && Array.isArray(layer.objects)) objects.push(...layer.objects);
  }
  for (const o of objects) latest = Math.max(latest, objectEnd(o));
  for (const cue of Array.isArray(slide.cuePoints) ? slide.cuePoints : []) {
    if (isObject(cue) && typeof cue.timeSeconds === 'number') latest = Math.max(latest, cue.timeSeconds);
  }
  return latest > 0 ? `${latest.toFixed(1)}s` : '—';
}

/** The first section that lists each slide. */
export function ownerSections(doc: JsonObject | undefined): Map<string, string> {
  const owners = new Map<string, string>();
  for (const section of sectionsOf(doc)) {
    for (const id of memberIds(section)) if (!owners.has(id)) owners.set(id, String(section.id));
  }
  return owners;
}

export function panelGroups(doc: JsonObject | undefined, options: { dragging?: boolean } = {}): PanelGroup[] {
  if (!doc) return [];
  const slides = slidesOf(doc);
  const sections = sectionsOf(doc);
  const owners = ownerSections(doc);
  const groups: PanelGroup[] = sections.map((section, i) => ({
    key: `section:${String(section.id)}`,
    sectionId: String(section.id),
    title: sectionTitle(section, i),
    entries: [],
  }));
  const loose: PanelGroup = { key: 'loose', sectionId: null, title: NOT_IN_SECTION, entries: [] };
  const bySection = new Map(groups.map((g) => [g.sectionId, g]));
  slides.forEach((slide, index) => {
    const id = String(slide.id);
    const entry: PanelEntry = {
      id,
      slide,
      number: index + 1,
      title: slideTitle(slide, index),
      tags: slideTags(doc, slide),
      duration: durationText(slide),
    };
    const owner = owners.get(id);
    (owner !== undefined ? bySection.get(owner)! : loose).entries.push(entry);
  });
  if (loose.entries.length > 0 || options.dragging || sections.length === 0) groups.push(loose);
  return groups;
}

/** Slides whose section title or own title holds the query, case-insensitively. */
export function filterGroups(groups: PanelGroup[], query: string): PanelGroup[] {
  const q = query.trim().toLowerCase();
  if (!q) return groups;
  return groups
    .map((g) =>
      g.title.toLowerCase().includes(q)
        ? g
        : { ...g, entries: g.entries.filter((e) => e.title.toLowerCase().includes(q)) },
    )
    .filter((g) => g.entries.length > 0);
}

export function visibleOrder(groups: PanelGroup[], collapsed: ReadonlySet<string>): string[] {
  return groups.filter((g) => !collapsed.has(g.key)).flatMap((g) => g.entries.map((e) => e.id));
}

// ---- moving ----

export interface MovePlace {
  sectionId: string | null;
  beforeSlideId?: string;
}

export type MovePlan =
  | { kind: 'refused'; message: string }
  | { kind: 'none' }
  | {
      kind: 'move';
      input: { slideId: string; toIndex: number; sectionId: string | null; sectionIndex?: number };
      title: string;
      destination: string;
      /** Position inside the destination group, from 1. */
      position: number;
    };

/** Where a slide dropped at a place goes, recomputed from the current document. */
export function planMove(doc: JsonObject, slideId: string, place: MovePlace): MovePlan {
  const slides = slidesOf(doc);
  const sections = sectionsOf(doc);
  const from = slides.findIndex((s) => s.id === slideId);
  if (from < 0) return { kind: 'refused', message: MOVE_REFUSALS.slideGone };
  const holding = sections.filter((s) => memberIds(s).includes(slideId));
  if (holding.length > 1) return { kind: 'refused', message: MOVE_REFUSALS.manySections };
  const sectionIndex = place.sectionId === null ? -1 : sections.findIndex((s) => s.id === place.sectionId);
  const section = sectionIndex >= 0 ? sections[sectionIndex] : undefined;
  if (place.sectionId !== null && !section) return { kind: 'refused', message: MOVE_REFUSALS.sectionGone };
  const owners = ownerSections(doc);
  const inDestination = (id: string) => (section ? memberIds(section).includes(id) : !owners.has(id));
  if (place.beforeSlideId !== undefined) {
    if (place.beforeSlideId === slideId) return { kind: 'none' };
    if (!slides.some((s) => s.id === place.beforeSlideId) || !inDestination(place.beforeSlideId)) {
      return { kind: 'refused', message: MOVE_REFUSALS.beforeGone };
    }
  }
  const course = slides.map((s) => String(s.id)).filter((id) => id !== slideId);
  // Members of the destination without the moved slide, in course order for "Not in a section".
  const members = section ? memberIds(section).filter((id) => id !== slideId) : course.filter((id) => !owners.has(id));
  const before = place.beforeSlideId;
  const positionInGroup = before !== undefined ? members.indexOf(before) : members.length;
  let toIndex: number;
  if (before !== undefined) toIndex = course.indexOf(before);
  else {
    const last = Math.max(-1, ...members.map((id) => course.indexOf(id)));
    if (last >= 0) toIndex = last + 1;
    else toIndex = section ? firstAfterSection(doc, sectionIndex, course) : course.length;
  }
  const currentOwner = holding[0] ? String(holding[0].id) : null;
  const destinationTitle = section ? sectionTitle(section, sectionIndex) : NOT_IN_SECTION;
  if (toIndex === from && currentOwner === place.sectionId) {
    const oldPosition = section ? memberIds(section).indexOf(slideId) : -1;
    if (!section || oldPosition === positionInGroup) return { kind: 'none' };
  }
  return {
    kind: 'move',
    input: { slideId, toIndex, sectionId: place.sectionId, ...(section ? { sectionIndex: positionInGroup } : {}) },
    title: slideTitle(slides[from], from),
    destination: destinationTitle,
    position: positionInGroup + 1,
  };
}

/** Course index, in the course without the moved slide, of the first slide a later section holds. */
function firstAfterSection(doc: JsonObject, sectionIndex: number, course: string[]): number {
  const sections = sectionsOf(doc);
  const own = new Set(memberIds(sections[sectionIndex]!));
  for (let s = sectionIndex + 1; s < sections.length; s++) {
    for (const id of memberIds(sections[s]!)) {
      if (own.has(id)) continue;
      const at = course.indexOf(id);
      if (at >= 0) return at;
    }
  }
  return course.length;
}

/** One place up or down in course order; at a section's edge the slide changes section first. */
export function stepPlace(doc: JsonObject, slideId: string, step: -1 | 1): MovePlace | undefined {
  const slides = slidesOf(doc);
  const owners = ownerSections(doc);
  const at = slides.findIndex((s) => s.id === slideId);
  if (at < 0) return undefined;
  const groupOf = (id: string) => owners.get(id) ?? null;
  const own = groupOf(slideId);
  const neighbour = slides[at + step];
  if (!neighbour) return undefined;
  const neighbourGroup = groupOf(String(neighbour.id));
  if (neighbourGroup !== own) {
    // Crossing a boundary keeps the course place and joins the neighbouring group at its near end.
    return step < 0
      ? { sectionId: neighbourGroup }
      : { sectionId: neighbourGroup, beforeSlideId: String(neighbour.id) };
  }
  if (step < 0) return { sectionId: own, beforeSlideId: String(neighbour.id) };
  const after = slides.slice(at + 2).find((s) => groupOf(String(s.id)) === own);
  return after ? { sectionId: own, beforeSlideId: String(after.id) } : { sectionId: own };
}

/** Where a drop lands: over an entry it goes before it (upper half) or before the next entry; over a heading, at the end. */
export function dropPlace(
  groups: PanelGroup[],
  over: { kind: 'entry'; slideId: string; upperHalf: boolean } | { kind: 'section'; sectionId: string | null },
): MovePlace | undefined {
  if (over.kind === 'section') return { sectionId: over.sectionId };
  for (const group of groups) {
    const i = group.entries.findIndex((e) => e.id === over.slideId);
    if (i < 0) continue;
    if (over.upperHalf) return { sectionId: group.sectionId, beforeSlideId: over.slideId };
    const next = group.entries[i + 1];
    return next ? { sectionId: group.sectionId, beforeSlideId: next.id } : { sectionId: group.sectionId };
  }
  return undefined;
}
