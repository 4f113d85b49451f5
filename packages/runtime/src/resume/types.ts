export type ResumePair = [string, unknown];

/** id, outcome, correct, points, maxPoints, attempt, incorrectAttempts, locked, answerKeyStatus */
export type SubmissionRow = [string, string, boolean | null, number, number, number, number, boolean, string];

/** id, attemptCount, complete, presentedQuestionIds, drawSeed? */
export type QuizRow = [string, number, boolean, string[]] | [string, number, boolean, string[], number];

/** kind, id, remainingMs, status, notices, quizAttempt (quiz rows only) */
export type TimerRow = ['question', string, number, string, number] | ['quiz', string, number, string, number, number];

export interface ResumeState {
  v: 1;
  c: string;
  d: string;
  s: string | null;
  h: string[];
  u: ResumePair[];
  r: ResumePair[];
  q: SubmissionRow[];
  k: QuizRow[];
  t?: TimerRow[];
  l?: string[];
}

export interface QuestionSubmissionRecord {
  outcome: string;
  correct: boolean | null;
  points: number;
  maxPoints: number;
  attempt: number;
  incorrectAttempts: number;
  locked: boolean;
  answerKeyStatus?: string;
}

export interface QuizStateRecord {
  attemptCount: number;
  complete: boolean;
  presentedQuestionIds: string[];
  drawSeed?: number;
  [key: string]: unknown;
}

export interface AttemptTimerRecord {
  kind: 'question' | 'quiz';
  id: string;
  remainingMs: number;
  status: string;
  notices: number;
  quizAttempt?: number;
}

/** Keyed collections may come as a Map, an array of [id, value] pairs, an array of records with an id, or a plain object. */
export type Keyed<T> = Map<string, T> | Array<[string, T]> | Array<T & { id?: string }> | Record<string, T>;

/** What the player hands over for a capture: the subset of its state the record needs. */
export interface ResumeSnapshot {
  currentSlideId: string | null;
  visitedSlideIds: string[];
  variables: Keyed<unknown>;
  questionResponses: Keyed<unknown>;
  questionSubmissions: Keyed<QuestionSubmissionRecord>;
  quizzes: Keyed<QuizStateRecord>;
  attemptTimers?: AttemptTimerRecord[] | Keyed<AttemptTimerRecord> | null;
  revisit?: { mode: string; source?: string } | null;
  openLayerIds?: string[];
}

export interface TruncationResult {
  state: ResumeState;
  data: string;
  fits: boolean;
  originalSize: number;
  dropped: string[];
}

export interface ResumeHost {
  document: unknown;
  snapshot(): ResumeSnapshot;
  canRestore(): boolean;
  apply(state: ResumeState): void;
  report(result: TruncationResult): void;
}
