// One state record per quiz: draws, totals, submission, results layers and retakes.
import type { CourseDocument, QuestionDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { ResponseStore } from '../engine/responses';
import { hasQuestionResponse } from '../engine/scoring';
import type { SubmissionController } from '../engine/submission';
import type { VariableStore } from '../engine/variables';
import { placedQuestionIds } from './bounded-document';
import { createDrawSource, shuffleInPlace, type DrawGenerator } from './random';
import { countsTowardQuiz, passDecision } from './score';

export const REQUIRED_QUIZ_NOTICE = 'Please answer all required questions before submitting the quiz.';
export const REQUIRED_QUESTION_NOTICE = 'Please answer this required question before continuing.';
export const CONFIRM_LABEL = 'Confirm quiz submission';
export const CONFIRM_TEXT = 'Are you ready to submit your answers for this quiz?';
export const CONFIRM_SUBMIT = 'Submit quiz';
export const CONFIRM_CANCEL = 'Return to questions';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface QuizState {
  presentedQuestionIds: string[];
  drawSeed?: number;
  scorePoints: number;
  maxScore: number;
  scorePercent: number;
  passPoints: number;
  passPercent: number;
  correctCount: number;
  questionCount: number;
  attemptCount: number;
  attemptLimit: number | 'unlimited';
  complete: boolean;
  allowReview: boolean;
  allowRetake: boolean;
  passed: boolean | null;
}

/** id, attemptCount, complete, presentedQuestionIds, drawSeed? */
export type QuizRecordRow = [string, number, boolean, string[]] | [string, number, boolean, string[], number];

export interface QuizHost {
  doc: CourseDocument;
  resolver: ProfileResolver;
  variables: VariableStore;
  submissions: SubmissionController;
  responses: ResponseStore;
  emit: Emit;
  random?: () => number;
  seed?: number;
  currentSlideId(): string | null;
  visitedSlideIds(): readonly string[];
  root(): HTMLElement | null;
  navigate(slideId: string): void;
  /** Forgets the attempt timers of these questions, and of the quiz itself when given. */
  resetTimers?(questionIds: string[], quizId: string | null): void;
  /** The unsubmitted-answers guard's step before a quiz is finalized. */
  beforeFinalize?(quizId: string): void;
  showLayer?(slideId: string, layerId: string, cause: string): boolean;
  layerOpen?(slideId: string, layerId: string): boolean;
}

export interface ResultsButtons {
  review?: boolean;
  retry?: boolean;
  continue?: boolean;
  print?: boolean;
}

export interface QuizController {
  refresh(): void;
  snapshot(): Record<string, QuizState>;
  restore(rows: QuizRecordRow[]): void;
  merge(rows: QuizRecordRow[]): void;
  submit(quizId: string, slideId: string, triggerId: string | null): void;
  finalize(quizId: string, slideId: string, options?: { finalizedBy?: string }): boolean;
  retake(quizId: string, slideId: string, triggerId: string | null): string[] | null;
  isPresented(questionId: string): boolean;
  canAdvanceFromSlide(slideId: string): boolean;
  enter(slide: SlideDoc): void;
  finalizeAtEnd(slide: SlideDoc): void;
  settleResults(): void;
  discardPendingResults(): void;
  results(slideId: string): ResultsButtons | null;
  quizzesOf(questionId: string): string[];
  resultsSlideOf(quizId: string): string | null;
  slideOfQuestion(questionId: string): string | null;
  confirmOpen(): boolean;
  dispose(): void;
}

interface Entry {
  quiz: any;
  presented: string[];
  drawSeed?: number;
  attemptCount: number;
  complete: boolean;
  confirmed: boolean;
  subset: string[] | null;
  state: QuizState;
}

export function createQuizController(host: QuizHost): QuizController {
  const { doc, resolver, emit, submissions, responses } = host;
  const questions = new Map((doc.questions ?? []).map((q) => [q.id, q]));
  const pools = new Map<string, any>(
    (Array.isArray(doc.questionPools) ? doc.questionPools : []).map((p: any) => [p.id, p]),
  );
  const quizList: any[] = (Array.isArray(doc.quizzes) ? doc.quizzes : []).filter((q: any) => typeof q?.id === 'string');
  const slideOf = new Map<string, string>();
  for (const s of doc.slides) for (const id of placedQuestionIds(s)) if (!slideOf.has(id)) slideOf.set(id, s.id);
  const slideIndex = new Map(doc.slides.map((s, i) => [s.id, i]));
  const draws = createDrawSource({
    ...(typeof host.seed === 'number' ? { seed: host.seed } : {}),
    ...(host.random ? { random: host.random } : {}),
  });
  const entries = new Map<string, Entry>();
  const poolDrawn = new Set<string>();
  let pendingResults: string | null = null;
  let confirm: HTMLElement | null = null;
  let requiredNotice: HTMLElement | null = null;

  const directIds = new Set<string>();
  for (const z of quizList) for (const id of z.questionIds ?? []) directIds.add(id);
  const poolOnly = (qid: string) =>
    !directIds.has(qid) && [...pools.values()].some((p) => (p.questionIds ?? []).includes(qid));
  const members = (quiz: any): Set<string> => {
    const out = new Set<string>(quiz.questionIds ?? []);
    for (const pid of quiz.poolIds ?? []) for (const id of pools.get(pid)?.questionIds ?? []) out.add(id);
    return out;
  };

  const drawPool = (pool: any, quizId: string | null, take: () => DrawGenerator, out: string[]) => {
    const ids: string[] = [];
    for (const id of pool.questionIds ?? []) {
      if (!questions.has(id)) continue;
      if (!slideOf.has(id)) {
        emit({ type: 'poolQuestionUnplaced', quizId, poolId: pool.id, questionId: id });
        continue;
      }
      ids.push(id);
    }
    const count =
      typeof pool.drawCount === 'number' && pool.drawCount >= 0
        ? Math.min(Math.floor(pool.drawCount), ids.length)
        : ids.length;
    if (count < ids.length && pool.randomize !== false) shuffleInPlace(ids, take().next);
    for (const id of ids.slice(0, count)) if (!out.includes(id)) out.push(id);
  };

  const draw = (quiz: any, attempt: number): { ids: string[]; seed?: number } => {
    const ids: string[] = [];
    for (const id of quiz.questionIds ?? [])
      if (questions.has(id) && slideOf.has(id) && !ids.includes(id)) ids.push(id);
    let gen: DrawGenerator | null = null;
    const take = () => (gen ??= draws.generator(quiz.id, attempt));
    for (const pid of quiz.poolIds ?? []) {
      const pool = pools.get(pid);
      if (pool) drawPool(pool, quiz.id, take, ids);
    }
    const g = gen as DrawGenerator | null;
    return g ? { ids, seed: g.seed } : { ids };
  };

  const fresh = (quiz: any, attemptCount = 0): Entry => ({
    quiz,
    presented: [],
    attemptCount,
    complete: false,
    confirmed: false,
    subset: null,
    state: undefined as unknown as QuizState,
  });

  // Pools no quiz names are drawn once, with their own id as the owner.
  const named = new Set(quizList.flatMap((z) => z.poolIds ?? []));
  for (const pool of pools.values()) {
    if (named.has(pool.id)) continue;
    const out: string[] = [];
    let gen: DrawGenerator | null = null;
    drawPool(pool, null, () => (gen ??= draws.generator(pool.id, 0)), out);
    for (const id of out) poolDrawn.add(id);
  }
  for (const quiz of quizList) {
    const e = fresh(quiz);
    const d = draw(quiz, 0);
    e.presented = d.ids;
    if (d.seed !== undefined) e.drawSeed = d.seed;
    entries.set(quiz.id, e);
  }

  const visited = (qid: string) => {
    const s = slideOf.get(qid);
    return s !== undefined && host.visitedSlideIds().includes(s);
  };
  const active = (e: Entry) => (e.subset ? e.presented.filter((id) => e.subset!.includes(id)) : e.presented);

  const compute = (e: Entry): QuizState => {
    const quiz = e.quiz;
    let score = 0;
    let derivedMax = 0;
    let correctCount = 0;
    let questionCount = 0;
    let decidable = true;
    for (const qid of e.presented) {
      const q = questions.get(qid);
      if (!countsTowardQuiz(q)) continue;
      const rec = submissions.get(qid);
      if (quiz.scoreOnlyViewed === true && !rec && !visited(qid)) continue;
      questionCount += 1;
      derivedMax += Number(resolver.resolve('question.scoring.correctPoints', q!.scoring?.correctPoints).value);
      if ((q!.answerKeyStatus ?? 'declared') === 'unresolved') decidable = false;
      if (rec) {
        score += rec.points;
        if (rec.outcome === 'correct') correctCount += 1;
        if (rec.outcome === 'incomplete-unscorable') decidable = false;
      }
    }
    const max = typeof quiz.maxPoints === 'number' ? quiz.maxPoints : derivedMax;
    const rule =
      typeof quiz.passingScore?.points === 'number'
        ? { points: quiz.passingScore.points as number }
        : {
            percent: Number(resolver.resolve('quiz.passingScore.percent', quiz.passingScore?.percent).value),
          };
    const pass = passDecision({ score, max, rule, decidable, counted: questionCount });
    const limit = resolver.resolve('quiz.attempts', quiz.attempts).value;
    const state: QuizState = {
      presentedQuestionIds: [...e.presented],
      scorePoints: score,
      maxScore: max,
      scorePercent: pass.scorePercent,
      passPoints: pass.passPoints,
      passPercent: pass.passPercent,
      correctCount,
      questionCount,
      attemptCount: e.attemptCount,
      attemptLimit: typeof limit === 'number' ? limit : 'unlimited',
      complete: e.complete,
      allowReview: resolver.resolve('quiz.allowReview', quiz.allowReview).value === true,
      allowRetake: resolver.resolve('quiz.allowRetake', quiz.allowRetake).value === true,
      passed: pass.passed,
    };
    if (e.drawSeed !== undefined) state.drawSeed = e.drawSeed;
    return state;
  };

  const refresh = () => {
    for (const e of entries.values()) e.state = compute(e);
    for (const v of doc.variables ?? []) {
      if (v.kind !== 'quizProperty' || typeof v.quizId !== 'string' || typeof v.quizProperty !== 'string') continue;
      const st = entries.get(v.quizId)?.state as unknown as Record<string, unknown> | undefined;
      if (st && v.quizProperty in st) host.variables.setComputed(v.id, st[v.quizProperty]);
    }
  };

  const skip = (action: string, reason: string, slideId: string | null, triggerId: string | null, detail: object) =>
    emit({ type: 'actionSkipped', action, reason, triggerId, slideId, detail });

  const notice = (text: string, attr: string): HTMLElement | null => {
    const root = host.root();
    if (!root) return null;
    requiredNotice?.remove();
    const el = root.ownerDocument.createElement('div');
    el.setAttribute('role', 'alert');
    el.setAttribute(attr, '');
    el.className = 'dm-quiz-notice';
    el.textContent = text;
    root.append(el);
    requiredNotice = el;
    return el;
  };
  const clearNotice = () => {
    requiredNotice?.remove();
    requiredNotice = null;
  };

  const resultsSlideOf = (quizId: string): string | null => {
    const quiz = entries.get(quizId)?.quiz;
    if (quiz && typeof quiz.resultsSlideId === 'string' && slideIndex.has(quiz.resultsSlideId))
      return quiz.resultsSlideId;
    return doc.slides.find((s) => s.results?.quizId === quizId)?.id ?? null;
  };

  const answered = (e: Entry, qid: string) => {
    const rec = submissions.get(qid);
    if (rec && rec.outcome !== 'incomplete') return true;
    const q = questions.get(qid);
    return e.quiz.submitAllAtOnce === true && !!q && hasQuestionResponse(q, responses.get(qid));
  };

  const finalize = (quizId: string, slideId: string, options: { finalizedBy?: string; evaluate?: boolean } = {}) => {
    const e = entries.get(quizId);
    if (!e || e.complete) return false;
    host.beforeFinalize?.(quizId);
    const quiz = e.quiz;
    for (const qid of active(e)) {
      const q = questions.get(qid);
      if (!q || submissions.isLocked(qid)) continue;
      const target = slideOf.get(qid) ?? slideId;
      if (quiz.submitAllAtOnce === true) {
        if (quiz.scoreOnlyViewed === true && !visited(qid) && !hasQuestionResponse(q, responses.get(qid))) continue;
        submissions.submit(qid, target, null, true);
      } else if (options.evaluate && !submissions.get(qid) && hasQuestionResponse(q, responses.get(qid))) {
        submissions.submit(qid, target, null, true);
      }
    }
    e.subset = null;
    e.confirmed = false;
    e.complete = true;
    e.attemptCount += 1;
    refresh();
    const st = e.state;
    emit({
      type: 'actionExecuted',
      action: 'submitQuiz',
      triggerId: null,
      slideId,
      detail: {
        quizId,
        score: st.scorePoints,
        max: st.maxScore,
        percent: st.scorePercent,
        passed: st.passed,
        attempt: st.attemptCount,
        ...(options.finalizedBy ? { finalizedBy: options.finalizedBy } : {}),
      },
    });
    emit({
      type: 'quizSubmitted',
      quizId,
      scorePoints: st.scorePoints,
      maxScore: st.maxScore,
      scorePercent: st.scorePercent,
      passed: st.passed,
    });
    return true;
  };

  const closeConfirm = () => {
    confirm?.remove();
    confirm = null;
  };

  const openConfirm = (e: Entry, slideId: string, triggerId: string | null) => {
    const root = host.root();
    if (!root) return;
    closeConfirm();
    const d = root.ownerDocument;
    const dialog = d.createElement('div');
    dialog.className = 'dm-quiz-confirm';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-label', CONFIRM_LABEL);
    dialog.setAttribute('data-ccf-quiz-confirm', e.quiz.id);
    const text = d.createElement('p');
    text.textContent = CONFIRM_TEXT;
    const ok = d.createElement('button');
    ok.type = 'button';
    ok.textContent = CONFIRM_SUBMIT;
    ok.setAttribute('data-ccf-quiz-confirm-submit', '');
    const cancel = d.createElement('button');
    cancel.type = 'button';
    cancel.textContent = CONFIRM_CANCEL;
    cancel.setAttribute('data-ccf-quiz-confirm-cancel', '');
    ok.addEventListener('click', () => {
      closeConfirm();
      e.confirmed = true;
      const current = host.currentSlideId();
      if (current !== null && current === resultsSlideOf(e.quiz.id)) pendingResults = current;
      api.submit(e.quiz.id, current ?? slideId, triggerId);
      api.settleResults();
    });
    cancel.addEventListener('click', () => {
      closeConfirm();
      const first = active(e)
        .map((id) => slideOf.get(id))
        .find((s): s is string => !!s);
      if (first) host.navigate(first);
    });
    Object.assign(dialog.style, {
      position: 'absolute',
      left: '50%',
      top: '50%',
      transform: 'translate(-50%, -50%)',
      zIndex: '2147483100',
      background: 'var(--dm-chrome-surface, #ffffff)',
      color: 'var(--dm-chrome-text, #111827)',
      border: '1px solid currentColor',
      borderRadius: '8px',
      padding: '16px 20px',
      display: 'flex',
      flexDirection: 'column',
      gap: '12px',
    });
    const row = d.createElement('div');
    Object.assign(row.style, { display: 'flex', gap: '8px', justifyContent: 'flex-end' });
    row.append(cancel, ok);
    dialog.append(text, row);
    root.append(dialog);
    confirm = dialog;
    ok.focus();
  };

  const layerShownByTrigger = (slide: SlideDoc, layerIds: string[]): boolean => {
    const groups = new Map((doc.actionGroups ?? []).map((g) => [g.id, g]));
    const seen = new Set<string>();
    const walk = (actions: any[] | undefined): boolean =>
      (actions ?? []).some((a) => {
        if (a?.type === 'showLayer' && layerIds.includes(a.layerId)) return true;
        if (a?.type === 'if') return walk(a.then) || walk(a.else);
        if (a?.type === 'runActionGroup' && !seen.has(a.actionGroupId)) {
          seen.add(a.actionGroupId);
          const g = groups.get(a.actionGroupId);
          if (g && (g.slideId === undefined || g.slideId === slide.id)) return walk(g.actions);
        }
        return false;
      });
    const triggers = [...(slide.triggers ?? []), ...(slide.layers ?? []).flatMap((l: any) => l.triggers ?? [])];
    return triggers.some((t) => resolver.resolve('trigger.enabled', t.enabled).value === true && walk(t.actions));
  };

  const submitsQuiz = (slide: SlideDoc, quizId: string): boolean => {
    const groups = new Map((doc.actionGroups ?? []).map((g) => [g.id, g]));
    const seen = new Set<string>();
    const walk = (actions: any[] | undefined): boolean =>
      (actions ?? []).some((a) => {
        if (a?.type === 'submitQuiz' && a.quizId === quizId) return true;
        if (a?.type === 'if') return walk(a.then) || walk(a.else);
        if (a?.type === 'runActionGroup' && !seen.has(a.actionGroupId)) {
          seen.add(a.actionGroupId);
          return walk(groups.get(a.actionGroupId)?.actions);
        }
        return false;
      });
    const triggers = [...(slide.triggers ?? []), ...(slide.layers ?? []).flatMap((l: any) => l.triggers ?? [])];
    return triggers.some((t) => walk(t.actions));
  };

  const api: QuizController = {
    refresh,
    snapshot() {
      const out: Record<string, QuizState> = {};
      for (const [id, e] of entries) {
        const st = e.state ?? compute(e);
        out[id] = { ...st, presentedQuestionIds: [...st.presentedQuestionIds] };
      }
      return out;
    },
    restore(rows) {
      api.merge(rows);
    },
    merge(rows) {
      for (const row of rows ?? []) {
        const e = entries.get(row[0]);
        if (!e) continue;
        const allowed = members(e.quiz);
        e.attemptCount = row[1];
        e.complete = row[2];
        e.presented = [...new Set(row[3])].filter((id) => allowed.has(id) && questions.has(id));
        if (row.length === 5) e.drawSeed = row[4];
        else delete e.drawSeed;
        e.subset = null;
        e.confirmed = false;
      }
      refresh();
    },
    submit(quizId, slideId, triggerId) {
      const e = entries.get(quizId);
      if (!e) return skip('submitQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'unknownQuiz' });
      if (e.complete) return skip('submitQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'alreadyComplete' });
      const quiz = e.quiz;
      if (quiz.requireAllQuestions === true) {
        const missing = active(e).find((qid) => {
          if (!countsTowardQuiz(questions.get(qid))) return false;
          if (quiz.scoreOnlyViewed === true && !visited(qid)) return false;
          return !answered(e, qid);
        });
        if (missing !== undefined) {
          notice(REQUIRED_QUIZ_NOTICE, 'data-ccf-quiz-required-notice');
          return skip('submitQuiz', 'disabled', slideId, triggerId, {
            quizId,
            problem: 'requiredQuestionUnanswered',
            questionId: missing,
          });
        }
      }
      if (quiz.confirmBeforeSubmit === true && !e.confirmed) {
        openConfirm(e, slideId, triggerId);
        return;
      }
      clearNotice();
      finalize(quizId, slideId);
      const current = host.currentSlideId();
      if (current !== null && current === resultsSlideOf(quizId)) pendingResults = current;
      api.settleResults();
    },
    finalize: (quizId, slideId, options) => finalize(quizId, slideId, options ?? {}),
    retake(quizId, slideId, triggerId) {
      const e = entries.get(quizId);
      if (!e) {
        skip('retryQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'unknownQuiz' });
        return null;
      }
      const st = e.state ?? compute(e);
      if (!st.allowRetake) {
        skip('retryQuiz', 'disabled', slideId, triggerId, { quizId, problem: 'retakeDisabled' });
        return null;
      }
      if (!e.complete) {
        skip('retryQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'notComplete' });
        return null;
      }
      if (typeof st.attemptLimit === 'number' && e.attemptCount >= st.attemptLimit) {
        skip('retryQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'attemptsExhausted' });
        return null;
      }
      let reset: string[];
      const wrong = e.presented.filter(
        (qid) => countsTowardQuiz(questions.get(qid)) && submissions.get(qid)?.outcome !== 'correct',
      );
      if (e.quiz.retryOnlyIncorrect === true && wrong.length > 0) {
        reset = wrong;
        e.subset = [...wrong];
      } else {
        const d = draw(e.quiz, e.attemptCount);
        if (d.ids.length === 0) {
          skip('retryQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'noPresentedQuestions' });
          return null;
        }
        reset = [...new Set([...e.presented, ...d.ids])];
        e.presented = d.ids;
        if (d.seed !== undefined) e.drawSeed = d.seed;
        else delete e.drawSeed;
        e.subset = null;
      }
      for (const qid of reset) {
        responses.set(qid, undefined);
        submissions.reset(qid);
      }
      // The quiz's own timer goes too: a finished timer row beside an open attempt is a record the player refuses.
      host.resetTimers?.(reset, quizId);
      e.complete = false;
      e.confirmed = false;
      refresh();
      emit({
        type: 'actionExecuted',
        action: 'retryQuiz',
        triggerId,
        slideId,
        detail: { quizId, completedAttempts: e.attemptCount },
      });
      return reset;
    },
    isPresented(qid) {
      for (const e of entries.values()) {
        if (e.subset && e.presented.includes(qid) && !e.subset.includes(qid)) return false;
      }
      if (!poolOnly(qid)) return true;
      if (poolDrawn.has(qid)) return true;
      for (const e of entries.values()) if (e.presented.includes(qid)) return true;
      return false;
    },
    canAdvanceFromSlide(slideId) {
      const slide = doc.slides.find((s) => s.id === slideId);
      const qid = slide?.questionId;
      if (typeof qid === 'string') {
        for (const e of entries.values()) {
          if (e.complete || e.quiz.requireAllQuestions !== true || !active(e).includes(qid)) continue;
          if (!countsTowardQuiz(questions.get(qid)) || answered(e, qid)) continue;
          notice(REQUIRED_QUESTION_NOTICE, 'data-ccf-quiz-required-notice');
          skip('playerNext', 'disabled', slideId, null, {
            quizId: e.quiz.id,
            questionId: qid,
            problem: 'requiredQuestionUnanswered',
          });
          return false;
        }
      }
      clearNotice();
      return true;
    },
    enter(slide) {
      clearNotice();
      pendingResults = slide.kind === 'results' ? slide.id : null;
      api.settleResults();
    },
    finalizeAtEnd(slide) {
      if (resolver.resolve('quiz.finalizeAtEnd').value !== true) return;
      const evaluate = resolver.resolve('quiz.finalize.unsubmittedResponses').value === 'evaluate';
      const here = slideIndex.get(slide.id) ?? -1;
      for (const [quizId, e] of entries) {
        if (e.complete) continue;
        const results = resultsSlideOf(quizId);
        let ends: boolean;
        if (results !== null) ends = results === slide.id;
        else {
          const slides = active(e)
            .map((id) => slideOf.get(id))
            .filter((s): s is string => !!s);
          const last = Math.max(-1, ...slides.map((s) => slideIndex.get(s) ?? -1));
          ends = last >= 0 && here > last && slides.some((s) => host.visitedSlideIds().includes(s));
        }
        if (!ends || submitsQuiz(slide, quizId)) continue;
        finalize(quizId, slide.id, { finalizedBy: 'quiz.finalizeAtEnd', evaluate });
      }
    },
    settleResults() {
      const slideId = pendingResults;
      if (slideId === null || confirm || host.currentSlideId() !== slideId) return;
      const slide = doc.slides.find((s) => s.id === slideId);
      const quizId = slide?.results?.quizId;
      const e = typeof quizId === 'string' ? entries.get(quizId) : undefined;
      if (!slide || !e) return;
      pendingResults = null;
      const st = e.state ?? compute(e);
      const pass = slide.results.passLayerId;
      const fail = slide.results.failLayerId;
      const ids = [pass, fail].filter((x): x is string => typeof x === 'string');
      let source: 'authored' | 'results';
      let layerId: string | null;
      if (ids.length && layerShownByTrigger(slide, ids)) {
        source = 'authored';
        layerId = ids.find((id) => host.layerOpen?.(slideId, id)) ?? null;
      } else {
        source = 'results';
        layerId = st.passed === true ? (pass ?? null) : st.passed === false ? (fail ?? null) : null;
        if (layerId) host.showLayer?.(slideId, layerId, 'results');
      }
      emit({ type: 'resultsLayerSelected', slideId, quizId, source, passed: st.passed, layerId });
    },
    discardPendingResults() {
      pendingResults = null;
    },
    results(slideId) {
      const slide = doc.slides.find((s) => s.id === slideId);
      const quizId = slide?.results?.quizId;
      const e = typeof quizId === 'string' ? entries.get(quizId) : undefined;
      if (!slide || !e) return null;
      const st = e.state ?? compute(e);
      const b = slide.results.buttons ?? {};
      const out: ResultsButtons = {};
      if (b.review !== undefined) out.review = b.review === true && st.allowReview;
      if (b.retry !== undefined)
        out.retry =
          b.retry === true &&
          st.allowRetake &&
          (typeof st.attemptLimit !== 'number' || st.attemptCount < st.attemptLimit);
      if (b.continue !== undefined) out.continue = b.continue === true;
      if (b.print !== undefined) out.print = b.print === true;
      return out;
    },
    quizzesOf(qid) {
      return [...entries.values()].filter((e) => members(e.quiz).has(qid)).map((e) => e.quiz.id);
    },
    resultsSlideOf,
    slideOfQuestion: (qid) => slideOf.get(qid) ?? null,
    confirmOpen: () => confirm !== null,
    dispose() {
      closeConfirm();
      clearNotice();
    },
  };
  refresh();
  return api;
}

export type { QuestionDoc };
