// Where new question slides go, which quiz they join, and the slide records themselves.
import { reject } from '../errors';
import { isObject, type JsonObject } from '../json';
import type { DocumentOperation } from '../types';
import { sectionsHolding, sectionsOf, slideIdsOf, slidesOf } from './structure-common';

const DOC = { type: 'document' } as const;

export function quizzesOf(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.quizzes) ? doc.quizzes.filter(isObject) : [];
}

export function questionsOf(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.questions) ? doc.questions.filter(isObject) : [];
}

export function poolsOf(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.questionPools) ? doc.questionPools.filter(isObject) : [];
}

/** The quiz a new question joins: null for a standalone question; refuses a silent choice. */
export function chooseQuiz(doc: JsonObject, quizId: unknown): JsonObject | null {
  const quizzes = quizzesOf(doc);
  const ids = quizzes.map((q) => String(q.id));
  if (quizId === null) return null;
  if (quizId === undefined) {
    if (quizzes.length === 0) return null;
    const list = ids.join(', ');
    throw reject(
      '/quizId',
      `Course has ${quizzes.length === 1 ? 'a quiz' : 'quizzes'} (${list}), and adding a question to a quiz changes scoring.`,
      `pass quizId (${list}) to join a quiz, or pass quizId: null for a standalone question.`,
    );
  }
  const quiz = quizzes.find((q) => q.id === quizId);
  if (!quiz) {
    const existing = ids.length > 0 ? `(existing quizIds: ${ids.join(', ')})` : '(the course has no quizzes)';
    throw reject(
      '/quizId',
      `Quiz "${String(quizId)}" does not exist ${existing}.`,
      ids.length > 0
        ? `pass one of ${ids.join(', ')}, or null for a standalone question.`
        : 'pass quizId: null or omit it.',
    );
  }
  return quiz;
}

export interface SlidePlace {
  index: number;
  section?: JsonObject;
}

function lastIndexOf(doc: JsonObject, ids: readonly string[]): number {
  const slides = slidesOf(doc);
  let last = -1;
  for (const id of ids) {
    const at = slides.findIndex((s) => s.id === id);
    if (at > last) last = at;
  }
  return last;
}

function holder(doc: JsonObject, slideId: string): JsonObject | undefined {
  const held = sectionsHolding(doc, slideId);
  return held.length > 0 ? sectionsOf(doc)[held[0]!] : undefined;
}

/** Play-order place (and section) for the first new question slide. */
export function questionSlidePlace(
  doc: JsonObject,
  quiz: JsonObject | null,
  sectionId: unknown,
  afterSlideId: unknown,
): SlidePlace {
  const slides = slidesOf(doc);
  const sections = sectionsOf(doc);
  let section: JsonObject | undefined;
  if (sectionId !== undefined && sectionId !== null) {
    section = sections.find((s) => s.id === sectionId);
    if (!section)
      throw reject(
        '/sectionId',
        `Section "${String(sectionId)}" does not exist.`,
        'choose a section id from get_outline.',
      );
  }
  if (afterSlideId !== undefined && afterSlideId !== null) {
    const at = slides.findIndex((s) => s.id === afterSlideId);
    if (at < 0)
      throw reject(
        '/afterSlideId',
        `Slide "${String(afterSlideId)}" does not exist.`,
        'choose an existing slideId from get_outline.',
      );
    if (section && !slideIdsOf(section).includes(String(afterSlideId))) {
      throw reject(
        '/sectionId',
        `Slide "${String(afterSlideId)}" is not in section "${String(sectionId)}".`,
        'choose the section that holds afterSlideId, or omit sectionId.',
      );
    }
    return {
      index: at + 1,
      ...((section ?? holder(doc, String(afterSlideId)))
        ? { section: section ?? holder(doc, String(afterSlideId))! }
        : {}),
    };
  }
  if (quiz) {
    const results = slides.findIndex((s) => s.id === quiz.resultsSlideId);
    if (results >= 0 && (!section || slideIdsOf(section).includes(String(quiz.resultsSlideId)))) {
      const owner = section ?? holder(doc, String(quiz.resultsSlideId));
      return { index: results, ...(owner ? { section: owner } : {}) };
    }
    const questionIds = Array.isArray(quiz.questionIds) ? quiz.questionIds : [];
    const poolIds = Array.isArray(quiz.poolIds) ? quiz.poolIds : [];
    const members = slides
      .filter(
        (s) =>
          (typeof s.questionId === 'string' && questionIds.includes(s.questionId)) ||
          (typeof s.poolId === 'string' && poolIds.includes(s.poolId)) ||
          s.id === quiz.introSlideId,
      )
      .map((s) => String(s.id))
      .filter((id) => !section || slideIdsOf(section).includes(id));
    const last = lastIndexOf(doc, members);
    if (last >= 0) {
      const owner = section ?? holder(doc, String(slides[last]!.id));
      return { index: last + 1, ...(owner ? { section: owner } : {}) };
    }
  }
  const owner = section ?? (sections.length > 0 ? sections[sections.length - 1] : undefined);
  if (owner) {
    const last = lastIndexOf(doc, slideIdsOf(owner));
    return { index: last >= 0 ? last + 1 : slides.length, section: owner };
  }
  return { index: slides.length };
}

/** A fresh question slide record. */
export function questionSlide(doc: JsonObject, slideId: string, title: string, questionId: string): JsonObject {
  const fixed = isObject(doc.canvas) && doc.canvas.layout === 'fixed';
  return fixed
    ? { id: slideId, title, kind: 'question', layout: 'fixed', questionId, objects: [] }
    : { id: slideId, title, kind: 'question', layout: 'blocks', questionId, blocks: [] };
}

export function firstLine(text: string, n = 60): string {
  const line = text.split(/\r\n|\r|\n/).find((l) => l.trim() !== '') ?? '';
  return Array.from(line.trim()).slice(0, n).join('');
}

/** Inserts consecutive slides at a place, keeping the section's membership in the same order. */
export function insertSlidesOps(doc: JsonObject, place: SlidePlace, newSlides: JsonObject[]): DocumentOperation[] {
  const ops: DocumentOperation[] = [];
  const slides = slidesOf(doc);
  let sectionAt = 0;
  if (place.section) {
    const before = new Set(slides.slice(0, place.index).map((s) => String(s.id)));
    sectionAt = slideIdsOf(place.section).filter((id) => before.has(id)).length;
  }
  newSlides.forEach((slide, i) => {
    ops.push({ kind: 'insert', target: DOC, prop: ['slides'], index: place.index + i, value: slide });
    if (place.section)
      ops.push({
        kind: 'insert',
        target: { type: 'section', id: String(place.section.id) },
        prop: ['slideIds'],
        index: sectionAt + i,
        value: String(slide.id),
      });
  });
  return ops;
}

/** Appends to a top-level list, creating it when missing. */
export function appendOps(doc: JsonObject, key: string, values: JsonObject[]): DocumentOperation[] {
  if (values.length === 0) return [];
  const list = doc[key];
  if (!Array.isArray(list)) return [{ kind: 'set', target: DOC, prop: [key], after: values }];
  return values.map((value, i) => ({ kind: 'insert', target: DOC, prop: [key], index: list.length + i, value }));
}

/** Appends question ids to a quiz's questionIds. */
export function quizJoinOps(quiz: JsonObject, questionIds: string[]): DocumentOperation[] {
  if (questionIds.length === 0) return [];
  const target = { type: 'quiz' as const, id: String(quiz.id) };
  const list = quiz.questionIds;
  if (!Array.isArray(list)) return [{ kind: 'set', target, prop: ['questionIds'], after: questionIds }];
  return questionIds.map((id, i) => ({
    kind: 'insert',
    target,
    prop: ['questionIds'],
    index: list.length + i,
    value: id,
  }));
}
