// Decides what score, success and completion the course has earned so far.
import type { ProfileResolver } from '../profiles/profiles';

export interface QuizSnapshot {
  attemptCount: number;
  complete: boolean;
  scorePoints?: number;
  maxScore?: number;
  scorePercent?: number;
  passed?: boolean | null;
}

export type Decision = boolean | undefined;

export function quizMap(quizzes: unknown): Map<string, QuizSnapshot> {
  const map = new Map<string, QuizSnapshot>();
  if (!quizzes) return map;
  if (quizzes instanceof Map) {
    for (const [id, q] of quizzes) map.set(id, q);
  } else if (Array.isArray(quizzes)) {
    for (const q of quizzes) {
      if (Array.isArray(q) && typeof q[0] === 'string') map.set(q[0], q[1]);
      else if (q && typeof (q.id ?? q.quizId) === 'string') map.set(q.id ?? q.quizId, q);
    }
  } else if (typeof quizzes === 'object') {
    for (const [id, q] of Object.entries(quizzes as Record<string, QuizSnapshot>)) map.set(id, q);
  }
  return map;
}

export function successOf(quiz: QuizSnapshot): 'passed' | 'failed' | 'unknown' {
  return quiz.passed === true ? 'passed' : quiz.passed === false ? 'failed' : 'unknown';
}

function orDecision(a: Decision, b: Decision): Decision {
  if (a === true || b === true) return true;
  if (a === false && b === false) return false;
  return undefined;
}

function andDecision(a: Decision, b: Decision): Decision {
  if (a === undefined || b === undefined) return undefined;
  return a && b;
}

export interface CriterionInputs {
  doc: any;
  resolver: ProfileResolver;
  criterion: string;
  fromProfile: boolean;
  visited: string[];
  quiz: QuizSnapshot | undefined;
}

export function slidesViewed(inputs: CriterionInputs): Decision {
  const { doc, resolver, criterion, fromProfile, visited } = inputs;
  if (!criterion.startsWith('slidesViewed')) return undefined;
  const completion = doc?.tracking?.completion ?? {};
  const count: number | undefined =
    typeof completion.slidesViewedCount === 'number' ? completion.slidesViewedCount : undefined;
  let percent: number | undefined =
    typeof completion.slidesViewedPercent === 'number' ? completion.slidesViewedPercent : undefined;
  if (percent === undefined && fromProfile && count === undefined) {
    percent = resolver.resolve('tracking.completion.slidesViewedPercent').value;
  }
  if (count === undefined && percent === undefined) return undefined;
  const slides: any[] = Array.isArray(doc?.slides) ? doc.slides : [];
  let countUnspecified: boolean | undefined;
  const eligible = slides.filter((slide) => {
    const own = slide?.menu?.includeInSlideCount;
    if (typeof own === 'boolean') return own;
    countUnspecified ??= resolver.resolve('tracking.completion.countUnspecifiedSlides').value === true;
    return countUnspecified;
  });
  const seen = new Set(visited);
  const viewed = eligible.filter((slide) => seen.has(slide.id)).length;
  if (percent !== undefined && eligible.length === 0) return undefined;
  const countOk = count === undefined || viewed >= count;
  const percentOk = percent === undefined || (100 * viewed) / eligible.length >= percent;
  return countOk && percentOk;
}

export function decideCompletion(inputs: CriterionInputs): Decision {
  const { criterion, quiz, doc, visited } = inputs;
  const viewed = slidesViewed(inputs);
  const passed: Decision = quiz ? quiz.complete && quiz.passed === true : undefined;
  const finished: Decision = quiz ? quiz.complete : undefined;
  switch (criterion) {
    case 'slidesViewed':
      return viewed;
    case 'quizCompleted':
      return finished;
    case 'quizPassed':
      return passed;
    case 'slidesViewedOrQuizPassed':
      return orDecision(viewed, passed);
    case 'slidesViewedOrQuizCompleted':
      return orDecision(viewed, finished);
    case 'slidesViewedAndQuizPassed':
      return andDecision(viewed, passed);
    case 'lastSlideReached': {
      const slides: any[] = Array.isArray(doc?.slides) ? doc.slides : [];
      const last = slides.at(-1);
      return last ? visited.includes(last.id) : undefined;
    }
    default:
      return undefined;
  }
}
