// Strict reading of a stored resume record: a record is either accepted as a
// clean copy or refused whole; nothing is ever applied in part.
import type { QuizRow, ResumePair, ResumeState, SubmissionRow, TimerRow } from './types';

type Doc = any;

export const MAX_RESPONSE_VALUES = 512;
export const MAX_RESPONSE_DEPTH = 32;

const OUTCOMES = new Set(['correct', 'incorrect', 'incomplete', 'survey', 'incomplete-unscorable']);
const TIMER_STATUSES = new Set(['running', 'submitted', 'expired']);

class Refused extends Error {}
function refuse(): never {
  throw new Refused('refused');
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function isStringArray(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === 'string');
}

function isCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function unique(ids: string[]): string[] {
  return [...new Set(ids)];
}

/** JSON data of at most 512 values in all and no deeper than 32 levels. */
export function responseIsJson(value: unknown): boolean {
  let count = 0;
  const walk = (v: unknown, depth: number): boolean => {
    if (depth > MAX_RESPONSE_DEPTH) return false;
    count += 1;
    if (count > MAX_RESPONSE_VALUES) return false;
    if (v === null || typeof v === 'string' || typeof v === 'boolean') return true;
    if (typeof v === 'number') return Number.isFinite(v);
    if (Array.isArray(v)) {
      for (const item of v) if (!walk(item, depth + 1)) return false;
      return true;
    }
    if (isPlainObject(v)) {
      for (const key of Object.keys(v)) if (!walk(v[key], depth + 1)) return false;
      return true;
    }
    return false;
  };
  return walk(value, 1);
}

function copyJson<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function byId<T extends { id?: unknown }>(list: unknown): Map<string, T> {
  const map = new Map<string, T>();
  if (Array.isArray(list)) {
    for (const item of list) if (item && typeof item.id === 'string' && !map.has(item.id)) map.set(item.id, item);
  }
  return map;
}

/** The question ids a quiz can present: its own and those of its pools. */
export function quizQuestionIds(doc: Doc, quiz: any): Set<string> {
  const pools = byId<any>(doc?.questionPools);
  const ids = new Set<string>();
  for (const id of Array.isArray(quiz?.questionIds) ? quiz.questionIds : []) if (typeof id === 'string') ids.add(id);
  for (const poolId of Array.isArray(quiz?.poolIds) ? quiz.poolIds : []) {
    const pool = pools.get(poolId);
    for (const id of Array.isArray(pool?.questionIds) ? pool.questionIds : []) if (typeof id === 'string') ids.add(id);
  }
  return ids;
}

export function hasTimeLimit(definition: any): boolean {
  return isFiniteNumber(definition?.timeLimitSeconds) && definition.timeLimitSeconds > 0;
}

export function documentHasTimeLimits(doc: Doc): boolean {
  const all = [
    ...(Array.isArray(doc?.questions) ? doc.questions : []),
    ...(Array.isArray(doc?.quizzes) ? doc.quizzes : []),
  ];
  return all.some((d: any) => d && d.timeLimitSeconds !== undefined && d.timeLimitSeconds !== null);
}

/** Walks rows of one table: bad rows refuse, unknown ids are skipped, a second row for a known id refuses. */
function knownRows<D>(rows: unknown[], known: Map<string, D>, each: (row: unknown[], def: D) => void): void {
  const seen = new Set<string>();
  for (const row of rows) {
    if (!Array.isArray(row) || typeof row[0] !== 'string') refuse();
    const id = row[0] as string;
    const def = known.get(id);
    if (def === undefined) continue;
    if (seen.has(id)) refuse();
    seen.add(id);
    each(row, def);
  }
}

function variableRows(rows: unknown[], doc: Doc): ResumePair[] {
  const out: ResumePair[] = [];
  knownRows<any>(rows, byId(doc?.variables), (row, variable) => {
    if (variable.kind !== 'user' && variable.kind !== 'random') return;
    if (row.length !== 2) refuse();
    const value = row[1];
    const wanted = variable.type === 'text' ? 'string' : variable.type;
    if (typeof value !== wanted) refuse();
    if (typeof value === 'number' && !Number.isFinite(value)) refuse();
    if (variable.kind === 'random') {
      const range = variable.random;
      if (!range || !isFiniteNumber(range.min) || !isFiniteNumber(range.max)) refuse();
      if (typeof value !== 'number' || value < range.min || value > range.max) refuse();
    }
    out.push([row[0] as string, value]);
  });
  return out;
}

function responseRows(rows: unknown[], doc: Doc): ResumePair[] {
  const out: ResumePair[] = [];
  knownRows<any>(rows, byId(doc?.questions), (row) => {
    if (row.length !== 2 || !responseIsJson(row[1])) refuse();
    out.push([row[0] as string, copyJson(row[1])]);
  });
  return out;
}

function submissionRows(rows: unknown[], doc: Doc): SubmissionRow[] {
  const out: SubmissionRow[] = [];
  knownRows<any>(rows, byId(doc?.questions), (row, question) => {
    if (row.length !== 9) refuse();
    const [id, outcome, correct, points, maxPoints, attempt, incorrect, locked, keyStatus] = row;
    if (typeof outcome !== 'string' || !OUTCOMES.has(outcome)) refuse();
    if (correct !== true && correct !== false && correct !== null) refuse();
    if (!isFiniteNumber(points) || !isFiniteNumber(maxPoints) || maxPoints < 0) refuse();
    if (!isCount(attempt) || !isCount(incorrect) || incorrect > attempt) refuse();
    if (typeof locked !== 'boolean') refuse();
    const own = typeof question.answerKeyStatus === 'string' ? question.answerKeyStatus : 'declared';
    if (keyStatus !== own) refuse();
    if (own === 'unresolved' && (correct !== null || points !== 0)) refuse();
    out.push([id as string, outcome, correct, points, maxPoints, attempt, incorrect, locked, own]);
  });
  return out;
}

function quizRows(rows: unknown[], doc: Doc): QuizRow[] {
  const out: QuizRow[] = [];
  const questions = byId(doc?.questions);
  knownRows<any>(rows, byId(doc?.quizzes), (row, quiz) => {
    if (row.length !== 4 && row.length !== 5) refuse();
    const [id, attemptCount, complete, presented] = row;
    if (!isCount(attemptCount) || typeof complete !== 'boolean' || !isStringArray(presented)) refuse();
    if (row.length === 5 && !isCount(row[4])) refuse();
    const allowed = quizQuestionIds(doc, quiz);
    const kept = unique(presented.filter((q) => allowed.has(q) && questions.has(q)));
    out.push(
      row.length === 5
        ? [id as string, attemptCount, complete, kept, row[4] as number]
        : [id as string, attemptCount, complete, kept],
    );
  });
  return out;
}

function timerRows(value: unknown, doc: Doc, quizzes: QuizRow[]): TimerRow[] | undefined {
  if (value === undefined) {
    if (documentHasTimeLimits(doc)) refuse();
    return undefined;
  }
  if (!Array.isArray(value)) refuse();
  const questions = byId<any>(doc?.questions);
  const quizDefs = byId<any>(doc?.quizzes);
  const seen = new Set<string>();
  const out: TimerRow[] = [];
  for (const row of value) {
    if (!Array.isArray(row) || (row[0] !== 'question' && row[0] !== 'quiz') || typeof row[1] !== 'string') refuse();
    const kind = row[0] as 'question' | 'quiz';
    const id = row[1] as string;
    const def = (kind === 'question' ? questions : quizDefs).get(id);
    if (def === undefined) continue;
    const key = `${kind}:${id}`;
    if (seen.has(key)) refuse();
    seen.add(key);
    if (!hasTimeLimit(def)) refuse();
    if (row.length !== (kind === 'question' ? 5 : 6)) refuse();
    const [, , remainingMs, status, notices] = row;
    if (!isFiniteNumber(remainingMs) || remainingMs < 0 || remainingMs > def.timeLimitSeconds * 1000) refuse();
    if (typeof status !== 'string' || !TIMER_STATUSES.has(status)) refuse();
    if (!Number.isInteger(notices) || notices < 0 || notices > 7) refuse();
    if (status === 'expired' && remainingMs !== 0) refuse();
    if (kind === 'quiz') {
      const quizAttempt = row[5];
      if (!isCount(quizAttempt)) refuse();
      const quizRow = quizzes.find((k) => k[0] === id);
      if (!quizRow) refuse();
      const [, attemptCount, complete] = quizRow;
      if (status === 'running' && (complete || attemptCount !== quizAttempt)) refuse();
      if (status !== 'running' && (!complete || attemptCount !== quizAttempt + 1)) refuse();
      out.push(['quiz', id, remainingMs, status, notices, quizAttempt]);
    } else {
      out.push(['question', id, remainingMs, status, notices]);
    }
  }
  return out;
}

function somethingPlayable(doc: Doc, quizzes: QuizRow[], fallback: Map<string, string[]>): boolean {
  const quizList: any[] = Array.isArray(doc?.quizzes) ? doc.quizzes : [];
  const named = new Set<string>();
  const viaPool = new Set<string>();
  const pools = byId<any>(doc?.questionPools);
  for (const quiz of quizList) {
    for (const id of Array.isArray(quiz?.questionIds) ? quiz.questionIds : []) named.add(id);
    for (const poolId of Array.isArray(quiz?.poolIds) ? quiz.poolIds : []) {
      for (const id of pools.get(poolId)?.questionIds ?? []) viaPool.add(id);
    }
  }
  const presented = new Set<string>();
  const inRecord = new Set<string>();
  for (const row of quizzes) {
    inRecord.add(row[0]);
    for (const id of row[3]) presented.add(id);
  }
  for (const quiz of quizList) {
    if (typeof quiz?.id !== 'string' || inRecord.has(quiz.id)) continue;
    for (const id of fallback.get(quiz.id) ?? []) presented.add(id);
  }
  const slides: any[] = Array.isArray(doc?.slides) ? doc.slides : [];
  return slides.some((slide) => {
    const q = slide?.questionId;
    const poolOnly = typeof q === 'string' && viaPool.has(q) && !named.has(q);
    return !(poolOnly && !presented.has(q));
  });
}

function fallbackPresented(fallback: unknown): Map<string, string[]> {
  const map = new Map<string, string[]>();
  const put = (id: unknown, state: any) => {
    if (typeof id === 'string' && isStringArray(state?.presentedQuestionIds)) map.set(id, state.presentedQuestionIds);
  };
  if (fallback instanceof Map) for (const [id, s] of fallback) put(id, s);
  else if (Array.isArray(fallback)) {
    for (const entry of fallback) {
      if (Array.isArray(entry)) put(entry[0], entry.length > 2 ? { presentedQuestionIds: entry[3] } : entry[1]);
      else put(entry?.id ?? entry?.quizId, entry);
    }
  } else if (fallback && typeof fallback === 'object') for (const [id, s] of Object.entries(fallback)) put(id, s);
  return map;
}

/**
 * Validates a parsed record against the course and returns a clean copy, or
 * null when the record is refused. Never throws.
 */
export function prepare(value: unknown, doc: Doc, fallbackQuizzes?: unknown): ResumeState | null {
  try {
    return prepareOrThrow(value, doc, fallbackQuizzes);
  } catch (err) {
    if (err instanceof Refused) return null;
    return null;
  }
}

function prepareOrThrow(value: unknown, doc: Doc, fallbackQuizzes: unknown): ResumeState {
  if (!isPlainObject(value)) refuse();
  const v = value;
  if (v.v !== 1 || typeof doc?.id !== 'string' || v.c !== doc.id || v.d !== doc.schemaVersion) refuse();
  if (v.s !== null && typeof v.s !== 'string') refuse();
  if (!isStringArray(v.h)) refuse();
  if (!Array.isArray(v.u) || !Array.isArray(v.r) || !Array.isArray(v.q) || !Array.isArray(v.k)) refuse();
  if (v.l !== undefined && !isStringArray(v.l)) refuse();

  const slides = byId<any>(doc.slides);
  const s = typeof v.s === 'string' && slides.has(v.s) ? v.s : null;
  const h = unique(v.h.filter((id) => slides.has(id)));
  const u = variableRows(v.u, doc);
  const r = responseRows(v.r, doc);
  const q = submissionRows(v.q, doc);
  const k = quizRows(v.k, doc);
  const t = timerRows(v.t, doc, k);
  if (!somethingPlayable(doc, k, fallbackPresented(fallbackQuizzes))) refuse();

  const state: ResumeState = { v: 1, c: doc.id, d: doc.schemaVersion, s, h, u, r, q, k };
  if (t !== undefined) state.t = t;
  if (v.l !== undefined && s !== null) {
    const layers = new Set<string>(
      (Array.isArray(slides.get(s)?.layers) ? slides.get(s).layers : [])
        .map((layer: any) => layer?.id)
        .filter((id: unknown) => typeof id === 'string'),
    );
    state.l = unique(v.l.filter((id) => layers.has(id)));
  }
  return state;
}
