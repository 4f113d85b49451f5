import type { QuizRecordRow } from '../quiz/controller';
import type { AttemptTimerRow } from '../timers/attempt-timers';

/** The learning state a lightbox child starts from and hands back. */
export interface LearningState {
  responses: Record<string, unknown>;
  submissions: Record<string, any>;
  quizzes: Record<
    string,
    { attemptCount: number; complete: boolean; presentedQuestionIds: string[]; drawSeed?: number }
  >;
  timers: AttemptTimerRow[];
}

export interface LearningWrites {
  responses: Array<[string, unknown]>;
  submissions: Array<[string, any | undefined]>;
  quizzes: QuizRecordRow[];
  /** Questions the child reset (a removed submission, or every presented question of a retaken quiz). */
  resetQuestions: string[];
  timers: AttemptTimerRow[];
  conflicts: Array<{ kind: 'response' | 'submission' | 'quiz'; id: string }>;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const quizKey = (q: LearningState['quizzes'][string] | undefined) =>
  q ? { a: q.attemptCount, c: q.complete, p: q.presentedQuestionIds } : null;
const expired = (timers: AttemptTimerRow[], kind: string) =>
  new Set(timers.filter((t) => t.kind === kind && t.status === 'expired').map((t) => t.id));

/**
 * Merges what a lightbox child changed into the parent: a change is written only where the parent still holds
 * what it held at opening and the parent did not expire or lock the question meanwhile; everything else is a
 * conflict and the parent's value stays.
 */
export function mergeLearningState(
  opening: LearningState,
  parent: LearningState,
  child: LearningState,
): LearningWrites {
  const out: LearningWrites = {
    responses: [],
    submissions: [],
    quizzes: [],
    resetQuestions: [],
    timers: [],
    conflicts: [],
  };
  const openExpiredQ = expired(opening.timers, 'question');
  const openExpiredZ = expired(opening.timers, 'quiz');
  const expiredQuizzes = [...expired(parent.timers, 'quiz')].filter((id) => !openExpiredZ.has(id));
  const guarded = new Set<string>([...expired(parent.timers, 'question')].filter((id) => !openExpiredQ.has(id)));
  for (const z of expiredQuizzes) for (const q of parent.quizzes[z]?.presentedQuestionIds ?? []) guarded.add(q);
  for (const [id, r] of Object.entries(parent.submissions))
    if (r?.locked === true && opening.submissions[id]?.locked !== true) guarded.add(id);

  const keys = (...maps: Array<Record<string, unknown>>) => new Set(maps.flatMap((m) => Object.keys(m)));
  for (const id of keys(opening.responses, child.responses)) {
    if (same(child.responses[id], opening.responses[id])) continue;
    if (same(parent.responses[id], opening.responses[id]) && !guarded.has(id))
      out.responses.push([id, child.responses[id]]);
    else out.conflicts.push({ kind: 'response', id });
  }
  for (const id of keys(opening.submissions, child.submissions)) {
    if (same(child.submissions[id], opening.submissions[id])) continue;
    if (same(parent.submissions[id], opening.submissions[id]) && !guarded.has(id)) {
      out.submissions.push([id, child.submissions[id]]);
      if (child.submissions[id] === undefined) out.resetQuestions.push(id);
    } else out.conflicts.push({ kind: 'submission', id });
  }
  const retaken = new Set<string>();
  for (const id of keys(opening.quizzes, child.quizzes)) {
    const c = child.quizzes[id];
    if (!c || same(quizKey(c), quizKey(opening.quizzes[id]))) continue;
    if (same(quizKey(parent.quizzes[id]), quizKey(opening.quizzes[id])) && !expiredQuizzes.includes(id)) {
      const row: QuizRecordRow =
        c.drawSeed === undefined
          ? [id, c.attemptCount, c.complete, [...c.presentedQuestionIds]]
          : [id, c.attemptCount, c.complete, [...c.presentedQuestionIds], c.drawSeed];
      out.quizzes.push(row);
      if (opening.quizzes[id]?.complete === true && !c.complete) {
        retaken.add(id);
        for (const q of c.presentedQuestionIds) if (!out.resetQuestions.includes(q)) out.resetQuestions.push(q);
      }
    } else out.conflicts.push({ kind: 'quiz', id });
  }

  const reset = new Set(out.resetQuestions);
  const timers = new Map<string, AttemptTimerRow>();
  for (const t of parent.timers) {
    if (t.kind === 'question' && reset.has(t.id)) continue;
    if (t.kind === 'quiz' && retaken.has(t.id)) continue;
    timers.set(`${t.kind}:${t.id}`, t);
  }
  for (const t of child.timers) {
    if (t.kind === 'question' && !guarded.has(t.id)) timers.set(`question:${t.id}`, t);
    if (t.kind === 'quiz' && (retaken.has(t.id) || !parent.timers.some((p) => p.kind === 'quiz' && p.id === t.id)))
      timers.set(`quiz:${t.id}`, t);
  }
  out.timers = [...timers.values()];
  return out;
}
