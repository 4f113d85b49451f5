// Lookups shared by the slide, section and copy builders.
import { reject } from '../errors';
import { findView, slideOf, type SlideView } from '@dunmarrow/zoz';
import { isObject, type JsonObject, type JsonValue } from '../json';

export function slidesOf(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.slides) ? doc.slides.filter(isObject) : [];
}

export function sectionsOf(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.sections) ? doc.sections.filter(isObject) : [];
}

export function slideIdsOf(section: JsonObject): string[] {
  return Array.isArray(section.slideIds) ? section.slideIds.filter((s) => typeof s === 'string') : [];
}

export function structureSlide(
  doc: JsonObject,
  slideId: unknown,
  path = '/slideId',
): { slide: SlideView<JsonValue>; index: number } {
  if (typeof slideId !== 'string' || slideId.trim() === '')
    throw reject(path, 'slideId is required.', 'pass an existing slideId from get_outline.');
  const hit = findView(Array.isArray(doc.slides) ? doc.slides : [], slideOf, (s) => s.id === slideId);
  if (!hit) throw reject(path, `Slide ${slideId} does not exist`, 'choose a slide id from get_outline.');
  return { slide: hit.value, index: hit.index };
}

export function structureSection(
  doc: JsonObject,
  sectionId: unknown,
  path = '/sectionId',
): { section: JsonObject & { id: string }; index: number } {
  if (typeof sectionId !== 'string' || sectionId.trim() === '')
    throw reject(path, 'sectionId is required.', 'pass an existing sectionId from get_outline.');
  const sections = Array.isArray(doc.sections) ? doc.sections : [];
  const named = (s: JsonValue | undefined): s is JsonObject & { id: string } => isObject(s) && s.id === sectionId;
  const index = sections.findIndex(named);
  const section = sections[index];
  if (!named(section))
    throw reject(path, `Section ${sectionId} does not exist`, 'choose a section id from get_outline.');
  return { section, index };
}

/** Indices of sections whose slideIds hold the slide. */
export function sectionsHolding(doc: JsonObject, slideId: string): number[] {
  const out: number[] = [];
  (Array.isArray(doc.sections) ? doc.sections : []).forEach((s, i) => {
    if (isObject(s) && slideIdsOf(s).includes(slideId)) out.push(i);
  });
  return out;
}

/** Results slides: kind "results", a results record, or a quiz's results slide. */
export function isResultsSlide(doc: JsonObject, slide: JsonObject): boolean {
  if (slide.kind === 'results' || slide.results !== undefined) return true;
  const quizzes = Array.isArray(doc.quizzes) ? doc.quizzes : [];
  return quizzes.some((q) => isObject(q) && q.resultsSlideId === slide.id);
}

/** Every `questionId` named anywhere inside a value. */
export function questionIdsInside(value: unknown): string[] {
  const ids: string[] = [];
  const visit = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      for (const key of Object.keys(v)) {
        if (key === 'vendorExtensions' || key === 'triggers') continue;
        const member = v[key];
        if (key === 'questionId' && typeof member === 'string' && !ids.includes(member)) ids.push(member);
        else visit(member);
      }
    }
  };
  visit(value);
  return ids;
}
