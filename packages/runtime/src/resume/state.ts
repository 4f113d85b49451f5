import { SUSPEND_DATA_LIMIT, encodeResumeJson, isPrintableAscii, isValidLimit } from './encoding';
import { documentHasTimeLimits, prepare } from './validate';
import type {
  AttemptTimerRecord,
  Keyed,
  QuizRow,
  ResumeHost,
  ResumePair,
  ResumeState,
  SubmissionRow,
  TimerRow,
  TruncationResult,
} from './types';

const hosts = new WeakMap<object, ResumeHost>();

/** Registers the player's resume host; the returned function removes it again. */
export function registerResumeHost(player: object, host: ResumeHost): () => void {
  hosts.set(player, host);
  return () => {
    if (hosts.get(player) === host) hosts.delete(player);
  };
}

function entriesOf<T>(collection: Keyed<T> | null | undefined): Array<[string, T]> {
  if (!collection) return [];
  if (collection instanceof Map) return [...collection.entries()];
  if (Array.isArray(collection)) {
    const out: Array<[string, T]> = [];
    for (const item of collection as unknown[]) {
      if (Array.isArray(item) && typeof item[0] === 'string') out.push([item[0], item[1] as T]);
      else if (item && typeof item === 'object') {
        const id = (item as any).id ?? (item as any).questionId ?? (item as any).quizId;
        if (typeof id === 'string') out.push([id, item as T]);
      }
    }
    return out;
  }
  return Object.entries(collection as Record<string, T>);
}

export function captureState(player: object): ResumeState {
  const host = hosts.get(player);
  if (!host) throw new Error('Cannot serialize an unknown or disposed player.');
  const snap = host.snapshot();
  if (snap.currentSlideId === null || snap.currentSlideId === undefined) {
    throw new Error('Cannot serialize an unmounted player.');
  }
  const doc = host.document as any;
  const values = new Map(entriesOf(snap.variables));
  const u: ResumePair[] = [];
  for (const variable of Array.isArray(doc?.variables) ? doc.variables : []) {
    if (variable?.kind !== 'user' && variable?.kind !== 'random') continue;
    const value = values.get(variable.id);
    if (value !== undefined && value !== null) u.push([variable.id, value]);
  }
  const r: ResumePair[] = entriesOf(snap.questionResponses).map(([id, response]) => [id, response]);
  const keyStatus = new Map<string, string>();
  for (const question of Array.isArray(doc?.questions) ? doc.questions : []) {
    if (typeof question?.id === 'string')
      keyStatus.set(question.id, typeof question.answerKeyStatus === 'string' ? question.answerKeyStatus : 'declared');
  }
  // The answer key status is the question's own, so a stored record always names what the course says now.
  const q: SubmissionRow[] = entriesOf(snap.questionSubmissions).map(([id, s]) => [
    id,
    s.outcome,
    s.correct,
    s.points,
    s.maxPoints,
    s.attempt,
    s.incorrectAttempts,
    s.locked,
    keyStatus.get(id) ?? s.answerKeyStatus ?? 'declared',
  ]);
  const k: QuizRow[] = entriesOf(snap.quizzes).map(([id, quiz]) => {
    const presented = [...(quiz.presentedQuestionIds ?? [])];
    return typeof quiz.drawSeed === 'number'
      ? [id, quiz.attemptCount, quiz.complete, presented, quiz.drawSeed]
      : [id, quiz.attemptCount, quiz.complete, presented];
  });
  const state: ResumeState = {
    v: 1,
    c: doc?.id,
    d: doc?.schemaVersion,
    s: snap.currentSlideId,
    h: [...snap.visitedSlideIds],
    u,
    r,
    q,
    k,
  };
  if (documentHasTimeLimits(doc)) {
    const timers: AttemptTimerRecord[] = Array.isArray(snap.attemptTimers)
      ? (snap.attemptTimers as AttemptTimerRecord[])
      : entriesOf(snap.attemptTimers as Keyed<AttemptTimerRecord>).map(([, t]) => t);
    state.t = timers.map((t): TimerRow =>
      t.kind === 'quiz'
        ? ['quiz', t.id, t.remainingMs, t.status, t.notices, t.quizAttempt ?? 0]
        : ['question', t.id, t.remainingMs, t.status, t.notices],
    );
  }
  if (snap.revisit?.mode === 'resume') state.l = [...(snap.openLayerIds ?? [])];
  return state;
}

export function estimateSize(state: ResumeState): number {
  return encodeResumeJson(state).length;
}

/** Shortens a copy of the record: first the open layers, then the visited slides; nothing else is optional. */
export function truncatedTo(state: ResumeState, maxChars: number = SUSPEND_DATA_LIMIT): TruncationResult {
  if (!Number.isSafeInteger(maxChars) || maxChars < 0) {
    throw new RangeError('Suspend data limit must be a nonnegative safe integer.');
  }
  const copy = JSON.parse(JSON.stringify(state)) as ResumeState;
  let data = encodeResumeJson(copy);
  const originalSize = data.length;
  const dropped: string[] = [];
  if (data.length > maxChars && copy.l !== undefined) {
    delete copy.l;
    dropped.push('openLayers');
    data = encodeResumeJson(copy);
  }
  if (data.length > maxChars && copy.h.length > 0) {
    copy.h = [];
    dropped.push('visitedSlides');
    data = encodeResumeJson(copy);
  }
  return { state: copy, data, fits: data.length <= maxChars, originalSize, dropped };
}

export interface ResumeOptions {
  maxChars?: number;
}

export function serializeState(player: object, options: ResumeOptions = {}): string {
  const limit = options.maxChars ?? SUSPEND_DATA_LIMIT;
  if (!isValidLimit(limit)) {
    throw new RangeError('Suspend data limit must be an integer between 0 and 64000 characters.');
  }
  const state = captureState(player);
  const host = hosts.get(player)!;
  if (prepare(state, host.document) === null) {
    throw new TypeError('Player resume state is not finite bounded JSON data.');
  }
  const result = truncatedTo(state, limit);
  if (result.dropped.length > 0 || !result.fits) host.report(result);
  if (!result.fits) {
    throw new RangeError(`Essential suspend data exceeds the limit (${result.data.length} characters).`);
  }
  return result.data;
}

export function restoreState(player: object, data: unknown, options: ResumeOptions = {}): boolean {
  try {
    const host = hosts.get(player);
    if (!host || !host.canRestore()) return false;
    const limit = options.maxChars ?? SUSPEND_DATA_LIMIT;
    if (typeof data !== 'string' || !isValidLimit(limit) || data.length > limit) return false;
    if (data.length === 0 || !isPrintableAscii(data)) return false;
    let parsed: unknown;
    try {
      parsed = JSON.parse(data);
    } catch {
      return false;
    }
    const fallback = (host.snapshot() as any)?.quizzes;
    const state = prepare(parsed, host.document, fallback);
    if (state === null) return false;
    host.apply(state);
    return true;
  } catch {
    return false;
  }
}
