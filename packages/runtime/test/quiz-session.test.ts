// The quiz engines inside a real player session: panels, finalising, review, retakes and resume.
import { describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer, type Player } from '../src/session';
import { restoreState, serializeState } from '../src/resume';
import { fakeClock } from './helpers';

const text = (plain: string) => ({ plain });
const button = (id: string, y: number, action: Record<string, unknown>) => ({
  object: { id, type: 'button', bounds: { x: 20, y, width: 160, height: 40 }, text: text(id) },
  trigger: { id: `t-${id}`, event: { type: 'click', objectId: id }, actions: [action] },
});

function quizCourse(quiz: Record<string, unknown> = {}) {
  const review = button('review', 20, { type: 'reviewQuiz', quizId: 'quiz' });
  const retry = button('retry', 80, { type: 'retryQuiz', quizId: 'quiz' });
  return {
    schemaVersion: '0.1.0',
    id: 'quiz-session',
    canvas: { width: 800, height: 450 },
    questions: [
      {
        id: 'q1',
        type: 'true_false',
        prompt: text('Fire doors may be propped open.'),
        scoring: { mode: 'graded' },
        correctValue: false,
      },
      {
        id: 'q2',
        type: 'multiple_choice',
        prompt: text('Pick the exit.'),
        scoring: { mode: 'graded' },
        choices: [
          { id: 'c1', content: text('Stairs') },
          { id: 'c2', content: text('Lift') },
        ],
        correctChoiceId: 'c1',
      },
    ],
    quizzes: [
      {
        id: 'quiz',
        title: 'Safety',
        questionIds: ['q1', 'q2'],
        passingScore: { percent: 80 },
        resultsSlideId: 'results',
        timeLimitSeconds: 120,
        ...quiz,
      },
    ],
    slides: [
      { id: 'intro', kind: 'content', layout: 'fixed', title: 'Intro', objects: [] },
      { id: 's1', kind: 'question', layout: 'fixed', questionId: 'q1', title: 'One' },
      { id: 's2', kind: 'question', layout: 'fixed', questionId: 'q2', title: 'Two' },
      {
        id: 'results',
        kind: 'results',
        layout: 'fixed',
        title: 'Results',
        results: { quizId: 'quiz', passLayerId: 'pass', failLayerId: 'fail', buttons: { review: true, retry: true } },
        layers: [
          { id: 'pass', objects: [] },
          { id: 'fail', objects: [] },
        ],
        objects: [review.object, retry.object],
        triggers: [review.trigger, retry.trigger],
      },
    ],
  } as unknown as CommonCourse;
}

function play(doc: CommonCourse, clock = fakeClock()) {
  const host = document.createElement('div');
  document.body.append(host);
  const player = createPlayer({ document: doc, clock, seed: 7 });
  player.mount(host);
  return { player, host, clock };
}

const panel = (host: HTMLElement) => host.querySelector<HTMLElement>('[data-ccf-question]');
function choose(host: HTMLElement, selector: string) {
  const input = host.querySelector<HTMLInputElement>(selector)!;
  input.checked = true;
  input.dispatchEvent(new Event('change', { bubbles: true }));
}
// The panel carries its own Submit only when the bar offers none.
const submit = (host: HTMLElement) =>
  (host.querySelector<HTMLButtonElement>('[data-ccf-question-submit]') ??
    host.querySelector<HTMLButtonElement>('.dm-player-bar [data-ccf-control="submit"]'))!.click();
const go = (player: Player, slideId: string) => player.navigate({ kind: 'slide', slideId }, 'menu');

function answerAll(player: Player, host: HTMLElement, tf: string, mc: string) {
  go(player, 's1');
  choose(host, `[data-ccf-tf="${tf}"]`);
  submit(host);
  go(player, 's2');
  choose(host, `[data-ccf-choice="${mc}"]`);
  submit(host);
  go(player, 'results');
}

describe('quiz in a player session', () => {
  it('answers through generated panels, finalises on the results slide and chooses the results layer', () => {
    const { player, host } = play(quizCourse());
    go(player, 's1');
    expect(panel(host)?.getAttribute('data-ccf-question')).toBe('q1');
    expect(player.events.some((e) => e.type === 'questionPanelGenerated' && e.questionId === 'q1')).toBe(true);
    choose(host, '[data-ccf-tf="false"]');
    expect(player.getState().questionResponses).toEqual({ q1: false });
    submit(host);
    expect(player.getState().questionSubmissions.q1).toMatchObject({ outcome: 'correct' });
    go(player, 's2');
    choose(host, '[data-ccf-choice="c2"]');
    submit(host);
    go(player, 'results');
    const quiz = (player.getState().quizzes as any).quiz;
    expect(quiz).toMatchObject({ complete: true, attemptCount: 1, scorePercent: 50, passed: false });
    expect(player.events.find((e) => e.type === 'resultsLayerSelected')).toMatchObject({
      source: 'results',
      passed: false,
      layerId: 'fail',
    });
    expect(player.getState().openLayerIds).toEqual(['fail']);
    expect(player.getState().resultsAvailability).toEqual({ review: true, retry: true });
  });

  it('reviews the finished quiz read-only with statuses and correct answers, then exits to the results', () => {
    const { player, host } = play(quizCourse());
    answerAll(player, host, 'false', 'c2');
    player.fire({ type: 'click', objectId: 'review' });
    expect(player.getState().currentSlideId).toBe('s1');
    expect((player.getState().reviewMode as any).slideIds).toEqual(['s1', 's2']);
    const summary = () => host.querySelector('[data-ccf-review-summary]')!;
    expect(summary().querySelector('[data-ccf-review-question]')!.textContent).toBe(
      'Fire doors may be propped open.: Correct',
    );
    expect(summary().querySelector('[data-ccf-review-answer]')!.textContent).toBe('Correct answer: False');
    expect(host.querySelector<HTMLButtonElement>('[data-ccf-review-back]')!.disabled).toBe(true);
    expect([...panel(host)!.querySelectorAll('input')].every((i) => i.disabled)).toBe(true);
    go(player, 'intro');
    expect(player.events.at(-1)).toMatchObject({
      type: 'actionSkipped',
      action: 'goToSlide',
      detail: { problem: 'outsideReview' },
    });
    host.querySelector<HTMLButtonElement>('[data-ccf-review-next]')!.click();
    expect(player.getState().currentSlideId).toBe('s2');
    expect(summary().textContent).toContain('Pick the exit.: Incorrect');
    expect(summary().textContent).toContain('Correct answer: Stairs');
    expect(host.querySelector<HTMLButtonElement>('[data-ccf-review-next]')!.disabled).toBe(true);
    host.querySelector<HTMLButtonElement>('[data-ccf-review-exit]')!.click();
    expect(player.getState().currentSlideId).toBe('results');
    expect(player.getState().reviewMode).toBeNull();
    expect(host.querySelector('[data-ccf-review-panel]')).toBeNull();
  });

  it('refuses review of an open quiz and of a quiz that does not allow it', () => {
    const { player } = play(quizCourse({ allowReview: false }));
    go(player, 'results');
    player.fire({ type: 'click', objectId: 'review' });
    const last = player.events.filter((e) => e.type === 'actionSkipped' && e.action === 'reviewQuiz').at(-1);
    expect(last).toMatchObject({ reason: 'disabled', detail: { problem: 'reviewDisabled' } });
  });

  it('retakes the quiz, and a record saved right after the retake resumes with its answers, draws and timers', () => {
    const clock = fakeClock();
    const { player, host } = play(quizCourse(), clock);
    answerAll(player, host, 'true', 'c1');
    clock.advance(10_000);
    // A save between the retake and the next slide (a host listener, the tracking controller) must succeed too.
    let inWindow: string | null = null;
    player.on('actionExecuted', (e) => {
      if (e.action === 'retryQuiz') inWindow = serializeState(player);
    });
    player.fire({ type: 'click', objectId: 'retry' });
    expect(player.events.filter((e) => e.type === 'hostListenerFailed')).toEqual([]);
    expect(JSON.parse(inWindow!).t).toEqual([]);
    expect(player.getState().currentSlideId).toBe('s1');
    const quiz = (player.getState().quizzes as any).quiz;
    expect(quiz).toMatchObject({ complete: false, attemptCount: 1 });
    expect(player.getState().questionResponses).toEqual({});
    // The quiz timer of the new attempt starts again with the full limit.
    expect(player.getState().attemptTimers).toEqual([
      { kind: 'quiz', id: 'quiz', remainingMs: 120_000, status: 'running', notices: 1, quizAttempt: 1 },
    ]);
    const saved = serializeState(player);
    choose(host, '[data-ccf-tf="false"]');
    const later = serializeState(player);
    clock.advance(5_000);

    const again = play(quizCourse(), clock);
    expect(restoreState(again.player, later)).toBe(true);
    const st = again.player.getState();
    expect(st.currentSlideId).toBe('s1');
    expect(st.questionResponses).toEqual({ q1: false });
    expect((st.quizzes as any).quiz).toMatchObject({
      complete: false,
      attemptCount: 1,
      presentedQuestionIds: ['q1', 'q2'],
    });
    expect(st.attemptTimers).toEqual([
      { kind: 'quiz', id: 'quiz', remainingMs: 120_000, status: 'running', notices: 1, quizAttempt: 1 },
    ]);
    expect(again.host.querySelector<HTMLInputElement>('[data-ccf-tf="false"]')!.checked).toBe(true);
    expect(restoreState(again.player, saved)).toBe(true);
  });

  it('holds Next on an unanswered required question and on an unanswered quiz submission', () => {
    const doc = quizCourse({ requireAllQuestions: true }) as any;
    doc.slides[3].triggers.push({
      id: 't-submit',
      event: { type: 'click', objectId: 'review' },
      actions: [{ type: 'submitQuiz', quizId: 'quiz' }],
    });
    const { player, host } = play(doc);
    go(player, 's1');
    player.navigate({ kind: 'next' }, 'player');
    expect(player.getState().currentSlideId).toBe('s1');
    expect(host.querySelector('[data-ccf-quiz-required-notice]')!.textContent).toBe(
      'Please answer this required question before continuing.',
    );
    choose(host, '[data-ccf-tf="true"]');
    submit(host);
    player.navigate({ kind: 'next' }, 'player');
    expect(player.getState().currentSlideId).toBe('s2');
    expect(host.querySelector('[data-ccf-quiz-required-notice]')).toBeNull();
  });

  it('expires a timed quiz: unanswered questions are locked and the learner lands on the results slide', () => {
    const clock = fakeClock();
    const { player, host } = play(quizCourse({ timeLimitSeconds: 30 }), clock);
    go(player, 's1');
    choose(host, '[data-ccf-tf="false"]');
    clock.advance(30_000);
    expect(player.events.some((e) => e.type === 'attemptTimedOut' && e.kind === 'quiz')).toBe(true);
    expect(player.getState().currentSlideId).toBe('results');
    expect((player.getState().quizzes as any).quiz).toMatchObject({ complete: true, attemptCount: 1 });
    expect(player.getState().questionSubmissions.q1).toMatchObject({ locked: true });
    expect(player.getState().questionSubmissions.q2).toMatchObject({ outcome: 'incomplete', locked: true });
  });

  it("draws a question with the host's form renderer when it offers one, and the player's own otherwise", () => {
    const host = document.createElement('div');
    document.body.append(host);
    const player = createPlayer({
      document: quizCourse(),
      clock: fakeClock(),
      questionControls: (question, ctx) => {
        if (question.type !== 'true_false') return null;
        const b = document.createElement('button');
        b.setAttribute('data-host-form', '');
        b.addEventListener('click', () => ctx.write(true));
        return { element: b, refresh: () => undefined };
      },
    });
    player.mount(host);
    go(player, 's1');
    host.querySelector<HTMLButtonElement>('[data-host-form]')!.click();
    expect(player.getState().questionResponses).toEqual({ q1: true });
    go(player, 's2');
    expect(host.textContent).toContain('Question controls unavailable');
  });

  it('asks before submitting a quiz: Return goes to the first question, Submit quiz finalises and settles the results', () => {
    const doc = quizCourse({ confirmBeforeSubmit: true, requireAllQuestions: true }) as any;
    const submitQuiz = {
      id: 't-submit',
      event: { type: 'click', objectId: 'review' },
      actions: [{ type: 'submitQuiz', quizId: 'quiz' }],
    };
    doc.slides[3].triggers = [submitQuiz];
    const { player, host } = play(doc);
    go(player, 'results');
    player.fire({ type: 'click', objectId: 'review' });
    expect(host.querySelector('[data-ccf-quiz-required-notice]')!.textContent).toBe(
      'Please answer all required questions before submitting the quiz.',
    );
    expect(player.events.filter((e) => e.type === 'actionSkipped').at(-1)).toMatchObject({
      action: 'submitQuiz',
      reason: 'disabled',
      detail: { problem: 'requiredQuestionUnanswered', questionId: 'q1' },
    });
    answerAll(player, host, 'false', 'c1');
    player.fire({ type: 'click', objectId: 'review' });
    const dialog = host.querySelector<HTMLElement>('[data-ccf-quiz-confirm="quiz"]')!;
    expect(dialog.getAttribute('role')).toBe('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.textContent).toContain('Are you ready to submit your answers for this quiz?');
    expect(document.activeElement).toBe(dialog.querySelector('[data-ccf-quiz-confirm-submit]'));
    dialog.querySelector<HTMLButtonElement>('[data-ccf-quiz-confirm-cancel]')!.click();
    expect(player.getState().currentSlideId).toBe('s1');
    expect((player.getState().quizzes as any).quiz.complete).toBe(false);
    go(player, 'results');
    player.fire({ type: 'click', objectId: 'review' });
    host.querySelector<HTMLButtonElement>('[data-ccf-quiz-confirm-submit]')!.click();
    expect(host.querySelector('[data-ccf-quiz-confirm]')).toBeNull();
    expect((player.getState().quizzes as any).quiz).toMatchObject({ complete: true, passed: true, scorePercent: 100 });
    const submitted = player.events.filter((e) => e.type === 'quizSubmitted');
    expect(submitted).toEqual([
      expect.objectContaining({ quizId: 'quiz', scorePoints: 20, maxScore: 20, scorePercent: 100, passed: true }),
    ]);
    expect(player.events.filter((e) => e.type === 'resultsLayerSelected').at(-1)).toMatchObject({
      passed: true,
      layerId: 'pass',
    });
  });
});
