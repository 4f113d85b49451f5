import { describe, expect, it } from 'vitest';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import { createAttemptTimerController, formatRemaining } from '../src/timers/attempt-timers';
import { fakeClock } from './helpers';

function timerStack(doc: any) {
  const clock = fakeClock();
  const root = document.createElement('div');
  document.body.append(root);
  const events: any[] = [];
  const calls: string[] = [];
  const locked = new Set<string>();
  const quizzes: Record<string, any> = {};
  let visible: string[] = [];
  let blocked = false;
  const timers = createAttemptTimerController({
    doc,
    clock,
    resolver: createResolver(BUILT_IN_PROFILES.generic!),
    emit: (e) => events.push(e),
    root: () => root,
    visibleQuestionIds: () => visible,
    blocked: () => blocked,
    locked: (id) => locked.has(id),
    quizzes: () => quizzes,
    quizzesOf: (id) => Object.keys(quizzes).filter((z) => quizzes[z].presentedQuestionIds.includes(id)),
    expireQuestion: (id) => {
      calls.push(`question:${id}`);
      locked.add(id);
    },
    expireQuiz: (id) => {
      calls.push(`quiz:${id}`);
      for (const q of quizzes[id].presentedQuestionIds) locked.add(q);
      quizzes[id].complete = true;
      quizzes[id].attemptCount += 1;
    },
  });
  const live = () => root.querySelector('[data-ccf-attempt-announcement]')?.textContent ?? '';
  const view = (kind: string) => root.querySelector(`[data-ccf-attempt-timer="${kind}"]`);
  return {
    clock,
    timers,
    events,
    calls,
    locked,
    quizzes,
    live,
    view,
    show: (ids: string[]) => (visible = ids),
    block: (on: boolean) => (blocked = on),
  };
}

const question = (id: string, seconds: number, prompt = `Pick ${id}`) => ({
  id,
  type: 'true_false',
  prompt: { plain: prompt },
  scoring: { mode: 'graded' },
  timeLimitSeconds: seconds,
});

describe('attempt timers', () => {
  it.for([
    [65_001, '1:06'],
    [5_000, '0:05'],
    [1, '0:01'],
    [0, '0:00'],
  ] as const)('shows %i ms as %s', ([ms, text]) => {
    expect(formatRemaining(ms)).toBe(text);
  });

  it('announces the start and half time of a 5 second limit, never the last ten seconds, then expires', () => {
    const s = timerStack({ slides: [], questions: [question('a', 5)] });
    s.show(['a']);
    s.timers.sync();
    expect(s.live()).toBe('Question time remaining — Pick a: Timer started (0:05)');
    const view = s.view('question')!;
    expect(view.getAttribute('role')).toBe('timer');
    expect(view.getAttribute('aria-live')).toBe('off');
    expect(view.textContent).toBe('Question time remaining — Pick a: 0:05');
    s.clock.advance(2_499);
    expect(s.live()).not.toContain('Half');
    s.clock.advance(1);
    expect(s.live()).toBe('Question time remaining — Pick a: Half the time remains (0:03)');
    s.clock.advance(2_500);
    expect(s.calls).toEqual(['question:a']);
    expect(s.events).toEqual([{ type: 'attemptTimedOut', kind: 'question', id: 'a' }]);
    expect(s.live()).not.toContain('ten seconds');
    expect(s.timers.snapshot()).toEqual([{ kind: 'question', id: 'a', remainingMs: 0, status: 'expired', notices: 7 }]);
  });

  it('announces the last ten seconds of a longer limit and cuts a long title at 80 characters', () => {
    const long = 'word '.repeat(30);
    const s = timerStack({ slides: [], questions: [question('a', 30, long)] });
    s.show(['a']);
    s.timers.sync();
    s.clock.advance(20_000);
    expect(s.live()).toBe(`Question time remaining — ${'word '.repeat(16)}…: Last ten seconds (0:10)`);
  });

  it('expires the quiz before a question due at the same moment, so the question counts as submitted', () => {
    const s = timerStack({
      slides: [],
      questions: [question('a', 5)],
      quizzes: [{ id: 'z', title: 'Quiz', timeLimitSeconds: 5 }],
    });
    s.quizzes.z = { complete: false, attemptCount: 0, presentedQuestionIds: ['a'] };
    s.show(['a']);
    s.timers.sync();
    s.clock.advance(5_000);
    expect(s.calls).toEqual(['quiz:z']);
    expect(s.timers.snapshot()).toEqual([
      { kind: 'quiz', id: 'z', remainingMs: 0, status: 'expired', notices: 7, quizAttempt: 0 },
      { kind: 'question', id: 'a', remainingMs: 0, status: 'submitted', notices: 7 },
    ]);
  });

  it('stands still while held and continues from the same value once released', () => {
    const s = timerStack({ slides: [], questions: [question('a', 60)] });
    s.show(['a']);
    s.timers.sync();
    s.clock.advance(10_000);
    const release = s.timers.suspend();
    s.clock.advance(30_000);
    s.timers.settle();
    expect(s.view('question')!.textContent).toContain('0:50');
    release();
    release();
    expect(s.view('question')!.textContent).toContain('0:50');
    s.clock.advance(50_000);
    expect(s.calls).toEqual(['question:a']);
  });

  it('keeps counting while blocked by review and expires once unblocked, unless the attempt finished', () => {
    const s = timerStack({ slides: [], questions: [question('a', 5), question('b', 5)] });
    s.show(['a', 'b']);
    s.timers.sync();
    s.block(true);
    s.clock.advance(6_000);
    expect(s.calls).toEqual([]);
    s.locked.add('b');
    s.block(false);
    s.timers.settle();
    expect(s.calls).toEqual(['question:a']);
    expect(s.timers.snapshot().map((r) => r.status)).toEqual(['expired', 'submitted']);
  });

  it('restarts a quiz timer for a new attempt and forgets reset questions', () => {
    const s = timerStack({
      slides: [],
      questions: [question('a', 20)],
      quizzes: [{ id: 'z', title: '', timeLimitSeconds: 60 }],
    });
    s.quizzes.z = { complete: false, attemptCount: 0, presentedQuestionIds: ['a'] };
    s.show(['a']);
    s.timers.sync();
    s.clock.advance(5_000);
    s.quizzes.z = { complete: false, attemptCount: 1, presentedQuestionIds: ['a'] };
    s.timers.resetQuestions(['a']);
    s.timers.sync();
    expect(s.timers.snapshot()).toEqual([
      { kind: 'quiz', id: 'z', remainingMs: 60_000, status: 'running', notices: 1, quizAttempt: 1 },
      { kind: 'question', id: 'a', remainingMs: 20_000, status: 'running', notices: 1 },
    ]);
  });

  it('restores rows running from now and skips rows whose limit is gone', () => {
    const s = timerStack({
      slides: [],
      questions: [question('a', 20), { id: 'b', type: 'essay', prompt: { plain: '' } }],
    });
    s.timers.restore([
      { kind: 'question', id: 'a', remainingMs: 4_000, status: 'running', notices: 1 },
      { kind: 'question', id: 'b', remainingMs: 4_000, status: 'running', notices: 1 },
    ]);
    s.show(['a']);
    s.timers.sync();
    // Half time and the last ten seconds have both passed: announced together, once.
    expect(s.timers.snapshot()).toEqual([
      { kind: 'question', id: 'a', remainingMs: 4_000, status: 'running', notices: 7 },
    ]);
    expect(s.live()).toBe('Question time remaining — Pick a: Half the time remains. Last ten seconds (0:04)');
    s.clock.advance(4_000);
    expect(s.calls).toEqual(['question:a']);
  });

  it('does nothing for a document without limits', () => {
    const s = timerStack({ slides: [], questions: [{ id: 'a', type: 'essay', prompt: { plain: 'x' } }] });
    s.show(['a']);
    s.timers.sync();
    expect(s.timers.hasAttemptLimits).toBe(false);
    expect(s.timers.snapshot()).toEqual([]);
  });
});
