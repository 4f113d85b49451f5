// Read-only review of a finished quiz: confined navigation, locked controls, a summary per slide.
import type { CourseDocument, SlideDoc } from '../doc';
import type { NavigationTarget, Navigator } from '../engine/navigator';
import type { ProfileResolver } from '../profiles/profiles';
import type { SubmissionController } from '../engine/submission';
import { correctAnswerText } from './answer-text';
import { placedQuestionIds } from './bounded-document';
import type { QuizController } from './controller';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface ReviewMode {
  quizId: string;
  presentedQuestionIds: string[];
  slideIds: string[];
  index: number;
  returnSlideId: string;
}

export interface ReviewHost {
  doc: CourseDocument;
  resolver: ProfileResolver;
  emit: Emit;
  quizzes: QuizController;
  submissions: SubmissionController;
  navigator(): Navigator | null;
  /** Runs a navigation outside the confinement (entering and leaving review). */
  pass(run: () => void): void;
}

export interface ReviewController {
  active(): boolean;
  start(quizId: string, slideId: string, triggerId: string | null): void;
  retry(quizId: string, slideId: string, triggerId: string | null): void;
  action(action: any, slideId: string, triggerId: string | null): void;
  navigate(target: NavigationTarget): void;
  canEnter(slideId: string): boolean;
  lock(stage: HTMLElement): void;
  sync(stage: HTMLElement | null, root: HTMLElement | null): void;
  snapshot(): ReviewMode | null;
  dispose(): void;
}

const SURVEY_KINDS = new Set(['likert', 'essay']);

export function createReviewController(host: ReviewHost): ReviewController {
  const { doc, resolver, emit, quizzes, submissions } = host;
  const questions = new Map((doc.questions ?? []).map((q) => [q.id, q]));
  // Each slide's whole tree is walked for its questions only when a review first asks.
  let placedBySlide: Map<string, string[]> | null = null;
  const placed = {
    get: (slideId: string) =>
      (placedBySlide ??= new Map(doc.slides.map((s) => [s.id, [...placedQuestionIds(s)]]))).get(slideId),
  };
  let mode: ReviewMode | null = null;
  let panel: HTMLElement | null = null;
  const label = (key: string) => String(resolver.resolve(key).value);
  const skip = (action: string, reason: string, slideId: string | null, triggerId: string | null, detail: object) =>
    emit({ type: 'actionSkipped', action, reason, triggerId, slideId, detail });
  const go = (slideId: string) => host.pass(() => host.navigator()?.navigate({ kind: 'slide', slideId }, 'action'));

  const statusLabel = (qid: string): string => {
    const q = questions.get(qid);
    const rec = submissions.get(qid);
    if ((q?.answerKeyStatus ?? 'declared') === 'unresolved' || rec?.outcome === 'incomplete-unscorable')
      return label('quiz.review.labels.unresolved');
    if (q && (q.scoring?.mode === 'survey' || SURVEY_KINDS.has(q.type))) return label('quiz.review.labels.survey');
    if (rec?.outcome === 'correct') return label('quiz.review.labels.correct');
    if (rec?.outcome === 'incorrect') return label('quiz.review.labels.incorrect');
    return label('quiz.review.labels.unanswered');
  };

  const removePanel = () => {
    panel?.remove();
    panel = null;
  };

  const end = () => {
    mode = null;
    removePanel();
  };

  const api: ReviewController = {
    active: () => mode !== null,
    start(quizId, slideId, triggerId) {
      const st = quizzes.snapshot()[quizId];
      if (!st) return skip('reviewQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'unknownQuiz' });
      if (!st.complete) return skip('reviewQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'notComplete' });
      if (!st.allowReview)
        return skip('reviewQuiz', 'disabled', slideId, triggerId, { quizId, problem: 'reviewDisabled' });
      const presented = [...st.presentedQuestionIds];
      const slideIds = doc.slides
        .filter(
          (s: SlideDoc) =>
            (placed.get(s.id) ?? []).some((q) => presented.includes(q)) &&
            resolver.resolve('slide.menu.showInReview', s.menu?.showInReview).value === true,
        )
        .map((s) => s.id);
      if (!slideIds.length)
        return skip('reviewQuiz', 'invalid', slideId, triggerId, { quizId, problem: 'noReviewSlides' });
      emit({ type: 'actionExecuted', action: 'reviewQuiz', triggerId, slideId, detail: { quizId, slideIds } });
      mode = { quizId, presentedQuestionIds: presented, slideIds, index: 0, returnSlideId: slideId };
      go(slideIds[0]!);
    },
    retry(quizId, slideId, triggerId) {
      const reset = quizzes.retake(quizId, slideId, triggerId);
      if (!reset) return;
      end();
      const slides: string[] = [];
      for (const qid of reset) {
        const s = quizzes.slideOfQuestion(qid);
        if (s && !slides.includes(s)) slides.push(s);
      }
      const nav = host.navigator();
      if (!nav || !slides.length) return;
      nav.forget(slides);
      const first = slides[0]!;
      host.pass(() => {
        if (nav.currentSlideId === first) nav.replay();
        else nav.navigate({ kind: 'slide', slideId: first }, 'action');
      });
    },
    action(a, slideId, triggerId) {
      if (a?.type === 'reviewQuiz') api.start(a.quizId, slideId, triggerId);
      else if (a?.type === 'retryQuiz') api.retry(a.quizId, slideId, triggerId);
    },
    navigate(target) {
      if (!mode) return;
      const current = host.navigator()?.currentSlideId ?? null;
      const here = current === null ? mode.index : Math.max(0, mode.slideIds.indexOf(current));
      let to: string | undefined;
      if (target.kind === 'next') to = mode.slideIds[here + 1];
      else if (target.kind === 'previous') to = mode.slideIds[here - 1];
      else if (target.kind === 'slide' && mode.slideIds.includes(target.slideId)) to = target.slideId;
      else {
        skip('goToSlide', 'disabled', current, null, { problem: 'outsideReview', target });
        return;
      }
      if (to === undefined) {
        skip(target.kind === 'next' ? 'nextSlide' : 'previousSlide', 'boundary', current, null, {
          problem: 'reviewEnd',
        });
        return;
      }
      mode.index = mode.slideIds.indexOf(to);
      go(to);
    },
    canEnter: (slideId) => mode === null || mode.slideIds.includes(slideId),
    lock(stage) {
      for (const el of stage.querySelectorAll<HTMLInputElement>('input, select, textarea, button')) el.disabled = true;
    },
    sync(stage, root) {
      removePanel();
      if (!mode || !stage || !root) return;
      const current = host.navigator()?.currentSlideId ?? null;
      if (current === null || !mode.slideIds.includes(current)) return;
      mode.index = mode.slideIds.indexOf(current);
      api.lock(stage);
      // A panel generated below the slide belongs to the slide too.
      for (const p of root.querySelectorAll<HTMLElement>('[data-ccf-generated-question]')) api.lock(p);
      const d = root.ownerDocument;
      const region = label('quiz.review.labels.region');
      panel = d.createElement('div');
      panel.className = 'dm-review-panel';
      panel.setAttribute('data-ccf-review-panel', '');
      const summary = d.createElement('div');
      summary.className = 'dm-review-summary';
      summary.setAttribute('role', 'region');
      summary.setAttribute('aria-label', region);
      summary.setAttribute('data-ccf-review-summary', '');
      Object.assign(summary.style, { maxHeight: '30vh', overflowY: 'auto', padding: '0.5rem 1rem' });
      for (const qid of placed.get(current) ?? []) {
        if (!mode.presentedQuestionIds.includes(qid)) continue;
        const q = questions.get(qid);
        if (!q) continue;
        const line = d.createElement('div');
        line.setAttribute('role', 'status');
        line.setAttribute('aria-live', 'polite');
        line.setAttribute('data-ccf-review-question', qid);
        const prompt = typeof q.prompt?.plain === 'string' ? q.prompt.plain : '';
        line.textContent = `${prompt}: ${statusLabel(qid)}`;
        summary.append(line);
        const answer = correctAnswerText(q, resolver);
        if (answer !== null) {
          const a = d.createElement('div');
          a.setAttribute('data-ccf-review-answer', qid);
          a.setAttribute('data-ccf-review-key-status', q.answerKeyStatus ?? 'declared');
          a.textContent = `${label('quiz.review.labels.answer')}: ${answer}`;
          summary.append(a);
        }
      }
      const nav = d.createElement('nav');
      nav.className = 'dm-review-controls';
      nav.setAttribute('aria-label', region);
      nav.setAttribute('data-ccf-review-controls', '');
      Object.assign(nav.style, { display: 'flex', gap: '0.5rem', padding: '0.5rem 1rem' });
      const mk = (text: string, attr: string, disabled: boolean, run: () => void) => {
        const b = d.createElement('button');
        b.type = 'button';
        b.textContent = text;
        b.setAttribute(attr, '');
        b.disabled = disabled;
        b.addEventListener('click', run);
        nav.append(b);
      };
      const last = mode.slideIds.length - 1;
      mk(label('quiz.review.labels.previous'), 'data-ccf-review-back', mode.index === 0, () =>
        api.navigate({ kind: 'previous' }),
      );
      mk(label('quiz.review.labels.next'), 'data-ccf-review-next', mode.index === last, () =>
        api.navigate({ kind: 'next' }),
      );
      mk(label('quiz.review.labels.exit'), 'data-ccf-review-exit', false, () => {
        if (!mode) return;
        const back = quizzes.resultsSlideOf(mode.quizId) ?? mode.returnSlideId;
        end();
        go(back);
      });
      panel.append(summary, nav);
      Object.assign(panel.style, { flexShrink: '0', background: 'var(--dm-chrome-surface, #ffffff)' });
      root.append(panel);
    },
    snapshot: () =>
      mode ? { ...mode, presentedQuestionIds: [...mode.presentedQuestionIds], slideIds: [...mode.slideIds] } : null,
    dispose: end,
  };
  return api;
}
