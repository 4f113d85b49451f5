import { describe, expect, it } from 'vitest';
import { createResponseStore } from '../src/engine/responses';
import { createQuestionSubmissionController } from '../src/engine/submission';
import { createVariableStore } from '../src/engine/variables';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import type { CourseDocument } from '../src/doc';

function setup(question: any, variables: any[] = []) {
  const doc = {
    slides: [{ id: 's', kind: 'question', questionId: question.id }],
    questions: [question],
    variables,
  } as CourseDocument;
  const events: any[] = [];
  const emit = (e: any) => events.push(e);
  const resolver = createResolver(BUILT_IN_PROFILES.generic!);
  const vars = createVariableStore(
    doc,
    resolver,
    emit,
    {
      currentSlideId: () => 's',
      visitedSlideIds: () => [],
      now: () => 0,
      sessionStart: () => 0,
      sectionEnteredAt: () => 0,
      slideEnteredAt: () => 0,
    },
    () => 0,
  );
  const responses = createResponseStore();
  const stage = document.createElement('div');
  const ctrl = createQuestionSubmissionController({
    doc,
    resolver,
    emit,
    responses,
    variables: vars,
    currentSlideId: () => 's',
    stage: () => stage,
  });
  return { ctrl, responses, vars, events, stage };
}

const mc = { id: 'q', type: 'multiple_choice', correctChoiceId: 'a', choices: [{ id: 'a' }, { id: 'b' }] };

describe('question submission', () => {
  it('keeps a correct answer open with unlimited attempts and lets a later one replace it', () => {
    const { ctrl, responses } = setup(mc);
    responses.set('q', 'a');
    expect(ctrl.submit('q', 's', null)).toMatchObject({ outcome: 'correct', locked: false, attempt: 1 });
    responses.set('q', 'b');
    expect(ctrl.submit('q', 's', null)).toMatchObject({
      outcome: 'incorrect',
      locked: false,
      attempt: 2,
      incorrectAttempts: 1,
    });
  });

  it('locks after one wrong attempt and shows incorrect, not try again', () => {
    const { ctrl, responses, events, stage } = setup({ ...mc, attempts: 1 });
    responses.set('q', 'b');
    expect(ctrl.submit(undefined, 's', 't1')).toMatchObject({ outcome: 'incorrect', locked: true });
    const region = stage.querySelector('[data-ccf-question-feedback="q"]')!;
    expect(region.getAttribute('data-ccf-feedback-outcome')).toBe('incorrect');
    expect(region.textContent).toBe('Incorrect');
    expect(events.filter((e) => e.type === 'questionSubmitted')).toEqual([
      { type: 'questionSubmitted', questionId: 'q', outcome: 'incorrect', correct: false, points: 0, attempt: 1 },
    ]);
    expect(ctrl.submit('q', 's', 't1')).toMatchObject({ locked: true, attempt: 1 });
    expect(events.at(-1)).toMatchObject({
      type: 'actionSkipped',
      reason: 'disabled',
      detail: { problem: 'attemptsExhausted', attempt: 1 },
    });
  });

  it('uses try-again feedback on an unlocked wrong answer only when the question has some', () => {
    const withText = setup({ ...mc, attempts: 2, feedback: { tryAgain: { text: { plain: 'Have another go' } } } });
    withText.responses.set('q', 'b');
    withText.ctrl.submit('q', 's', null);
    const entry = withText.stage.querySelector('[data-ccf-outcome-feedback]')!;
    expect([entry.getAttribute('data-ccf-outcome-feedback'), entry.textContent]).toEqual([
      'tryAgain',
      'Have another go',
    ]);
    const without = setup({ ...mc, attempts: 2 });
    without.responses.set('q', 'b');
    without.ctrl.submit('q', 's', null);
    expect(without.stage.querySelector('[data-ccf-outcome-feedback]')!.getAttribute('data-ccf-outcome-feedback')).toBe(
      'incorrect',
    );
  });

  it('records incomplete without using an attempt', () => {
    const { ctrl, stage, events } = setup(mc);
    expect(ctrl.submit('q', 's', null)).toMatchObject({ outcome: 'incomplete', attempt: 0, points: 0 });
    expect(stage.textContent).toBe('Answer the question before you submit.');
    expect(events.find((e) => e.type === 'actionExecuted').detail).toEqual({
      questionId: 'q',
      outcome: 'incomplete',
      points: 0,
      attempt: 0,
    });
  });

  it('refuses unknown questions and scores unresolved keys as unscorable', () => {
    const { ctrl, events } = setup(mc);
    expect(ctrl.submit('nope', 's', null)).toBeNull();
    expect(events[0]).toMatchObject({
      reason: 'invalid',
      detail: { questionId: 'nope', problem: 'unknownQuestionOrSlide' },
    });
    const u = setup({ ...mc, answerKeyStatus: 'unresolved' });
    u.responses.set('q', 'a');
    expect(u.ctrl.submit('q', 's', null)).toMatchObject({
      outcome: 'incomplete-unscorable',
      maxPoints: 10,
      attempt: 0,
    });
  });

  it('answers from a response variable written during the session', () => {
    const q = { id: 'q', type: 'fill_in_blank', acceptedAnswers: [{ text: 'Paris' }], responseVariableId: 'ans' };
    const { ctrl, vars, responses } = setup(q, [
      { id: 'ans', name: 'ans', type: 'text', kind: 'user', defaultValue: '' },
    ]);
    vars.set('ans', 'paris');
    expect(ctrl.submit('q', 's', null)).toMatchObject({ outcome: 'correct' });
    expect(responses.get('q')).toBe('paris');
  });

  it('finalizes by locking whatever the outcome and resets on retry', () => {
    const { ctrl, responses, stage } = setup(mc);
    const panel = document.createElement('div');
    panel.setAttribute('data-ccf-question', 'q');
    const button = document.createElement('button');
    panel.append(button);
    stage.append(panel);
    responses.set('q', 'a');
    expect(ctrl.submit('q', 's', null, true)).toMatchObject({ locked: true });
    expect(panel.getAttribute('data-ccf-question-locked')).toBe('true');
    expect(button.disabled).toBe(true);
    ctrl.reset('q');
    expect(ctrl.get('q')).toBeUndefined();
    expect(panel.hasAttribute('data-ccf-question-locked')).toBe(false);
    expect(button.disabled).toBe(false);
  });
});

describe('response store', () => {
  it('copies plain JSON and refuses anything else without changing', () => {
    const store = createResponseStore();
    const value = { a: [1, 'x'], b: undefined };
    store.set('q', value);
    value.a.push(2);
    expect(store.get('q')).toEqual({ a: [1, 'x'] });
    const cyclic: any = {};
    cyclic.self = cyclic;
    expect(() => store.set('q', cyclic)).toThrow('Response must be bounded JSON data');
    expect(() => store.set('q', { f: () => 1 })).toThrow('Response must be bounded JSON data');
    expect(() => store.set('q', new Map())).toThrow('Response must be plain JSON data');
    // eslint-disable-next-line no-sparse-arrays -- the hole is the case
    expect(() => store.set('q', [1, , 2])).toThrow('Response arrays must contain JSON data');
    expect(() => store.set('q', Object.defineProperty({}, 'g', { get: () => 1, enumerable: true }))).toThrow(
      'Response accessors are not JSON data',
    );
    expect(store.get('q')).toEqual({ a: [1, 'x'] });
    expect(() => store.restore([])).toThrow('Response snapshot must be a JSON object');
  });

  it('marks shown responses as seeded until a learner writes', () => {
    const store = createResponseStore();
    store.set('q', ['a', 'b'], 'shown');
    expect(store.isSeeded('q')).toBe(true);
    store.set('q', ['b', 'a'], 'learner');
    expect(store.isSeeded('q')).toBe(false);
    expect(store.isSeeded('none')).toBe(false);
  });
});

describe('focus after submission', () => {
  it('moves focus to shown feedback only when the focused control went away', async () => {
    const { createSubmitFocus } = await import('../src/engine/submit-focus');
    const root = document.createElement('div');
    const stage = document.createElement('div');
    stage.tabIndex = -1;
    const button = document.createElement('button');
    const region = document.createElement('div');
    region.setAttribute('data-ccf-question-feedback', 'q');
    region.textContent = 'Correct';
    stage.append(button, region);
    root.append(stage);
    document.body.append(root);
    const focus = createSubmitFocus(root);
    button.focus();
    expect(focus.afterSubmit('q', stage)).toBeNull();
    button.disabled = true;
    expect(focus.afterSubmit('q', stage)).toBe(region);
    expect(document.activeElement).toBe(region);
    expect(region.getAttribute('tabindex')).toBe('-1');
    expect(region.hasAttribute('data-ccf-submit-focus')).toBe(true);
    focus.dispose();
    root.remove();
  });
});
