// Small quiz documents and a quiz controller over the real response store, submissions and variables.
import { createResponseStore } from '../src/engine/responses';
import { createQuestionSubmissionController } from '../src/engine/submission';
import { createVariableStore } from '../src/engine/variables';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import { createQuizController, type QuizHost } from '../src/quiz/controller';
import type { CourseDocument } from '../src/doc';

export const tf = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  type: 'true_false',
  prompt: { plain: `Question ${id}` },
  scoring: { mode: 'graded', correctPoints: 10 },
  correctValue: true,
  ...extra,
});

export const questionSlide = (qid: string) => ({ id: `s-${qid}`, kind: 'question', layout: 'fixed', questionId: qid });

/** A course whose questions each sit on their own slide, then a results slide for quiz "quiz". */
export function quizCourse(questions: any[], quiz: Record<string, unknown> = {}, extra: Partial<CourseDocument> = {}) {
  return {
    schemaVersion: '0.1.0',
    id: 'quiz-course',
    canvas: { width: 800, height: 450 },
    questions,
    quizzes: [
      { id: 'quiz', title: 'Check', questionIds: questions.map((q) => q.id), passingScore: { percent: 80 }, ...quiz },
    ],
    slides: [
      ...questions.map((q) => questionSlide(q.id)),
      { id: 'results', kind: 'results', layout: 'fixed', results: { quizId: 'quiz' } },
    ],
    ...extra,
  } as unknown as CourseDocument;
}

export function quizStack(doc: CourseDocument, options: Partial<QuizHost> = {}) {
  const events: any[] = [];
  const emit = (e: any) => events.push(e);
  const resolver = createResolver(BUILT_IN_PROFILES.generic!);
  const visited: string[] = [];
  let current: string | null = null;
  const variables = createVariableStore(
    doc,
    resolver,
    emit,
    {
      currentSlideId: () => current,
      visitedSlideIds: () => visited,
      now: () => 0,
      sessionStart: () => 0,
      sectionEnteredAt: () => 0,
      slideEnteredAt: () => 0,
      questionResult: () => undefined,
    },
    Math.random,
  );
  const responses = createResponseStore();
  const submissions = createQuestionSubmissionController({
    doc,
    resolver,
    emit,
    responses,
    variables,
    currentSlideId: () => current,
    stage: () => null,
    changed: () => quizzes.refresh(),
  });
  const quizzes = createQuizController({
    doc,
    resolver,
    variables,
    submissions,
    responses,
    emit,
    currentSlideId: () => current,
    visitedSlideIds: () => visited,
    root: () => null,
    navigate: () => undefined,
    ...options,
  });
  const answer = (qid: string, value: unknown) => {
    responses.set(qid, value);
    submissions.submit(qid, `s-${qid}`, null);
  };
  return {
    events,
    quizzes,
    submissions,
    responses,
    variables,
    answer,
    visit(slideId: string) {
      current = slideId;
      if (!visited.includes(slideId)) visited.push(slideId);
    },
  };
}
