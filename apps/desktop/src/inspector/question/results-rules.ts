// The results editor's rules: what a typed value sends to the quiz builders, or "revert" when the
// field must show the stored value again.
import type { JsonObject } from '@dunmarrow/ops';

import { numberOf } from './question-patches';

export type QuizChange =
  | { builder: 'score'; input: { title?: string; score?: number } }
  | { builder: 'options'; input: Record<string, unknown> }
  | 'revert'
  | null;

export const QUIZ_OPTIONS = [
  ['requireAllQuestions', 'Require all questions to be answered'],
  ['submitAllAtOnce', 'Submit all at once'],
  ['confirmBeforeSubmit', 'Confirm before submitting'],
  ['retryOnlyIncorrect', 'Retry only incorrect questions'],
  ['scoreOnlyViewed', 'Score only viewed questions'],
  ['allowReview', 'Allow review'],
  ['allowRetake', 'Allow retry'],
] as const;

export const RESULTS_BUTTONS = [
  ['review', 'Review button'],
  ['retry', 'Retry button'],
  ['continue', 'Continue button'],
  ['print', 'Print button'],
] as const;

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): JsonObject[] => (Array.isArray(v) ? (v as unknown[]).filter(isObject) : []);

/** The quiz a results slide reports on: the one it names, else the course's first. */
export function resultsQuiz(doc: JsonObject | undefined, slide: JsonObject | undefined): JsonObject | undefined {
  const quizzes = list(doc?.quizzes);
  const named = isObject(slide?.results) ? slide!.results.quizId : undefined;
  return quizzes.find((q) => q.id === named) ?? quizzes[0];
}

export const scoreMode = (quiz: JsonObject): 'percent' | 'points' =>
  isObject(quiz.passingScore) && typeof quiz.passingScore.points === 'number' ? 'points' : 'percent';

export function storedScore(quiz: JsonObject): number | undefined {
  const p = isObject(quiz.passingScore) ? quiz.passingScore : {};
  const v = scoreMode(quiz) === 'points' ? p.points : p.percent;
  return typeof v === 'number' ? v : undefined;
}

export function titleChange(quiz: JsonObject, text: string): QuizChange {
  if (text.trim() === '') return 'revert';
  return text.trim() === quiz.title ? null : { builder: 'score', input: { title: text } };
}

export function modeChange(quiz: JsonObject, mode: 'percent' | 'points'): QuizChange {
  if (mode === scoreMode(quiz)) return null;
  const n = storedScore(quiz) ?? (mode === 'percent' ? 80 : 0);
  const passingScore = mode === 'points' ? { points: Math.max(0, n) } : { percent: Math.min(100, Math.max(0, n)) };
  return { builder: 'options', input: { passingScore } };
}

export function scoreChange(quiz: JsonObject, text: string): QuizChange {
  const n = numberOf(text);
  if (n === undefined || n < 0 || (scoreMode(quiz) === 'percent' && n > 100)) return 'revert';
  return n === storedScore(quiz) ? null : { builder: 'score', input: { score: n } };
}

export function attemptsModeChange(quiz: JsonObject, mode: string): QuizChange {
  if (mode === '') return { builder: 'options', input: { attempts: null } };
  if (mode === 'unlimited') return { builder: 'options', input: { attempts: 'unlimited' } };
  return { builder: 'options', input: { attempts: typeof quiz.attempts === 'number' ? quiz.attempts : 1 } };
}

export function attemptCountChange(text: string): QuizChange {
  if (text.trim() === '') return { builder: 'options', input: { attempts: null } };
  const n = numberOf(text);
  if (n === undefined || !Number.isInteger(n) || n < 1) return 'revert';
  return { builder: 'options', input: { attempts: n } };
}

export function timeLimitChange(text: string): QuizChange {
  if (text.trim() === '') return { builder: 'options', input: { timeLimitSeconds: null } };
  const n = numberOf(text);
  if (n === undefined || n < 1) return 'revert';
  return { builder: 'options', input: { timeLimitSeconds: n } };
}

/** Scored questions: every question but likert and essay. */
export const scoredQuestions = (doc: JsonObject | undefined): JsonObject[] =>
  list(doc?.questions).filter((q) => q.type !== 'likert' && q.type !== 'essay');

export function includedQuestionsChange(doc: JsonObject, quiz: JsonObject, id: string, checked: boolean): QuizChange {
  const now = new Set(Array.isArray(quiz.questionIds) ? (quiz.questionIds as string[]) : []);
  if (checked) now.add(id);
  else now.delete(id);
  return {
    builder: 'options',
    input: {
      questionIds: scoredQuestions(doc)
        .map((q) => String(q.id))
        .filter((x) => now.has(x)),
    },
  };
}

export function includedBanksChange(doc: JsonObject, quiz: JsonObject, id: string, checked: boolean): QuizChange {
  const now = new Set(Array.isArray(quiz.poolIds) ? (quiz.poolIds as string[]) : []);
  if (checked) now.add(id);
  else now.delete(id);
  const ids = list(doc.questionPools)
    .map((p) => String(p.id))
    .filter((x) => now.has(x));
  return { builder: 'options', input: { questionPoolIds: ids.length > 0 ? ids : null } };
}

export const triState = (v: unknown): string => (v === true ? 'on' : v === false ? 'off' : '');
export const fromTriState = (v: string): boolean | null => (v === 'on' ? true : v === 'off' ? false : null);
