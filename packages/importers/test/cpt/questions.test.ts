import { describe, expect, it } from 'vitest';
import type { PropSpec } from '../../../cpt-engine/test/builder.js';
import { CptProject, rich, T } from './project.js';
import { codes, messages, run, type Doc } from './helpers.js';

const Q = {
  MANAGER: 197,
  COLLECTION: 10042,
  QUIZ: 10003,
  LIST: 10043,
  MC: 10008,
  SEQUENCE: 10012,
  ANSWERS: 10044,
  ANSWER: 10020,
  VISUAL: 10090,
};

function quizProject(
  prefs: unknown = {
    preferences: { pass_fail: { scoring: { type: 0, per_value: 80 } }, unlimited_attempts: true, retake_button: true },
  },
) {
  const p = new CptProject([[900701, 1, JSON.stringify(prefs)]]);
  const slides = p.manager();
  const manager = p.add(Q.MANAGER, [], 1);
  const collection = p.add(Q.COLLECTION, [], manager);
  const quiz = p.add(Q.QUIZ, [], collection);
  const questions = p.add(Q.LIST, [], quiz);
  return { p, slides, quiz, questions };
}

function choiceQuestion(
  q: ReturnType<typeof quizProject>,
  correct: boolean[],
  options: { visuals?: boolean; type?: number } = {},
) {
  const { p, slides, questions } = q;
  const { slide, list } = p.slide(slides, 'Question', T.QUESTION_SLIDE);
  const settings = p.add(
    options.type ?? Q.MC,
    [
      [10071, 1, 'Pick one'],
      [1974, 9, [slide]],
      [10223, 6, true],
    ],
    questions,
  );
  p.prop(slide, [518, 2, settings]);
  const answers = p.add(Q.ANSWERS, [], settings);
  correct.forEach((isCorrect, n) => {
    const answer = p.add(Q.ANSWER, [[10074, 6, isCorrect]], answers);
    if (options.visuals === false) return;
    const visual = p.add(
      Q.VISUAL,
      [
        [1038, 1, `Choice ${n}`],
        [900303, 2, answer],
        [11075, 1, JSON.stringify({ text: JSON.parse(rich(`Answer ${n}`)) })],
      ],
      list,
    );
    p.prop(answer, [900302, 2, visual]);
  });
  return { slide, settings };
}

describe('questions and quiz', () => {
  it('reads a multiple-choice question and the quiz from its preferences', async () => {
    const q = quizProject();
    choiceQuestion(q, [false, true]);
    const doc = await run(q.p);
    const [question] = doc.questions;
    expect(question).toMatchObject({
      type: 'multiple_choice',
      answerKeyStatus: 'declared',
      shuffle: true,
      prompt: { plain: 'Pick one' },
    });
    expect(question.correctChoiceId).toBe(question.choices[1].id);
    expect(doc.slides[0]).toMatchObject({ kind: 'question', questionId: question.id });
    expect(doc.quizzes).toEqual([
      expect.objectContaining({
        title: 'Quiz',
        questionIds: [question.id],
        passingScore: { percent: 80 },
        attempts: 'unlimited',
        allowRetake: true,
      }),
    ]);
    expect(messages(doc)).toContain(
      "Captivate question setting 'points' could not be verified (unverified-or-partial-negative-scoring).",
    );
  });

  it('makes two correct answers a multiple-response question', async () => {
    const q = quizProject();
    choiceQuestion(q, [true, true, false]);
    const doc = await run(q.p);
    expect(doc.questions[0]).toMatchObject({
      type: 'multiple_response',
      correctChoiceIds: [doc.questions[0].choices[0].id, doc.questions[0].choices[1].id],
    });
  });

  it('keeps a question whose answers have no visual as slide content', async () => {
    const q = quizProject();
    const { settings } = choiceQuestion(q, [true, false], { visuals: false });
    const doc = await run(q.p, {
      skip: [q.quiz - 2, q.quiz - 1, q.quiz, q.questions, settings, settings + 1, settings + 2, settings + 3],
    });
    expect(doc.questions).toBeUndefined();
    expect(doc.slides[0].kind).toBe('content');
    expect(codes(doc)).toContain('quiz.native-semantics');
  });

  it('refuses a question whose chain does not reach the root', async () => {
    const q = quizProject();
    const { settings } = choiceQuestion(q, [true, false]);
    // The question list no longer lists the settings record.
    q.p.records.get(q.questions)!.children.length = 0;
    const doc = await run(q.p, {
      skip: [q.quiz - 2, q.quiz - 1, q.quiz, q.questions, settings, settings + 1, settings + 2, settings + 4],
    });
    expect(doc.questions).toBeUndefined();
    expect(codes(doc)).toContain('quiz.native-semantics');
  });

  it.each([
    ['unlimited attempts', { unlimited_attempts: true }, 'unlimited'],
    ['attempts_quiz 0', { unlimited_attempts: false, attempts_quiz: 0 }, undefined],
    ['attempts_quiz 3', { unlimited_attempts: false, attempts_quiz: 3 }, 3],
  ])('reads quiz attempts from %s', async (_, prefs, attempts) => {
    const q = quizProject({ preferences: { pass_fail: { scoring: { type: 1, num_value: 5 } }, ...prefs } });
    choiceQuestion(q, [true, false]);
    const doc = await run(q.p);
    expect(doc.quizzes[0].attempts).toEqual(attempts);
    expect(doc.quizzes[0].passingScore).toEqual({ points: 5 });
    if (attempts === undefined)
      expect(messages(doc)).toContain(
        "Captivate course quiz preference 'attempts' could not be verified (unverified-native-quiz-attempts).",
      );
  });

  it('never declares the order of a nine-row sequence', async () => {
    const q = quizProject();
    const { p, slides, questions } = q;
    const { slide, list } = p.slide(slides, 'Order', T.QUESTION_SLIDE);
    const settings = p.add(
      Q.SEQUENCE,
      [
        [10071, 1, 'Put in order'],
        [1974, 9, [slide]],
        [900301, 3, 1],
        [10159, 3, 0],
      ],
      questions,
    );
    p.prop(slide, [518, 2, settings]);
    const answers = p.add(Q.ANSWERS, [], settings);
    for (let n = 0; n < 9; n++) {
      const answer = p.add(Q.ANSWER, [], answers);
      const dropdown = p.add(
        T.BUTTON,
        [
          [1038, 1, `Drop ${n}`],
          [11074, 1, `slide-item-answer-dropdown${n}`],
          [900303, 2, answer],
          [900104, 3, n],
          [11075, 1, JSON.stringify({ selected: { container: { options: ['1', '2', '3'] } } })],
        ],
        list,
      );
      p.prop(answer, [10189, 2, dropdown]);
      p.text(list, `Step ${n}`, [[11074, 1, `slide-item-answer-text${n}`]]);
    }
    const doc = await run(p);
    expect(doc.questions[0]).toMatchObject({ type: 'sequence', answerKeyStatus: 'unresolved' });
    expect(doc.questions[0].items).toHaveLength(9);
    expect(doc.questions[0].correctOrder).toBeUndefined();
    expect(messages(doc)).toContain(
      'Modern Captivate sequence answer key could not be verified from the reciprocal drag-order object tree.',
    );
  });
});

function tabsWidget(p: CptProject, list: number, buttons: number, panels: number, count = Math.min(buttons, panels)) {
  const widget = p.container(
    list,
    'tabs-widget',
    { numberOfTabs: { value: count }, activeTab: { value: 0 } },
    [[11074, 1, 'container-tabs-widget']],
    'Tabs',
  );
  const row = p.container(widget.list, 'tabs-button-container', {}, [[11074, 1, 'container-tabs-buttons']]);
  for (let n = 0; n < buttons; n++)
    p.add(
      T.BUTTON,
      [
        [1038, 1, `Tab ${n}`],
        [11074, 1, `tab-button${n}`],
        [11075, 1, JSON.stringify({ text: JSON.parse(rich(`Tab ${n}`)) })],
      ],
      row.list,
    );
  const content = p.container(widget.list, 'content-global-container', {}, [[11074, 1, 'container-content-global']]);
  for (let n = 0; n < panels; n++) {
    const panel = p.container(
      content.list,
      'content-container-tabs-widget',
      {},
      [[11074, 1, 'container-content']],
      `Panel ${n}`,
    );
    p.text(panel.list, `Panel text ${n}`);
  }
  return widget;
}

describe('widgets', () => {
  it('rebuilds a verified tabs widget', async () => {
    const p = new CptProject();
    const { list } = p.slide(p.manager(), 'Tabs');
    tabsWidget(p, list, 2, 2);
    const doc = await run(p);
    const block = doc.slides[0].blocks[0];
    expect(block.widget.family).toBe('tabs');
    expect(block.widget.tabs.map((t: Doc) => [t.label.plain, t.content.blocks[0].text.plain])).toEqual([
      ['Tab 0', 'Panel text 0'],
      ['Tab 1', 'Panel text 1'],
    ]);
  });

  it('keeps three tab buttons and two panels as a column with the pair-count reason', async () => {
    const p = new CptProject();
    const { list } = p.slide(p.manager(), 'Tabs');
    tabsWidget(p, list, 3, 2, 2);
    const doc = await run(p);
    const block = doc.slides[0].blocks[0];
    expect(block.type).toBe('container');
    expect(block.vendorExtensions.captivateModern.widgetReason).toBe('widget-pair-count-mismatch');
    expect(codes(doc)).toContain('interaction.widget-omitted');
  });
});

void (null as unknown as PropSpec);

describe('more widget families', () => {
  it('rebuilds flip cards with their fronts and backs', async () => {
    const p = new CptProject();
    const { list } = p.slide(p.manager(), 'Cards');
    const widget = p.container(list, 'cards-widget', { numberOfCards: { value: 2 }, isFlipped: { value: false } }, [
      [11074, 1, 'container-cards-widget'],
    ]);
    const group = p.container(widget.list, 'cards-group', {}, [[11074, 1, 'container-cards-group']]);
    for (const n of [1, 2]) {
      const card = p.container(group.list, 'flip-card', {}, [[11074, 1, 'container-flip-card']]);
      const front = p.container(card.list, 'flip-card-front', {}, [[11074, 1, 'container-flip-card-front']]);
      p.text(front.list, `Front ${n}`);
      const back = p.container(card.list, 'flip-card-back', {}, [[11074, 1, 'container-flip-card-back']]);
      p.text(back.list, `Back ${n}`);
    }
    const doc = await run(p);
    const cards = doc.slides[0].blocks[0].widget.cards;
    expect(cards.map((c: Doc) => [c.front.blocks[0].text.plain, c.back.blocks[0].text.plain])).toEqual([
      ['Front 1', 'Back 1'],
      ['Front 2', 'Back 2'],
    ]);
  });

  it.each([
    ['labels for every card', true, undefined],
    ['overlays out of order', false, 'widget-control-ordinal-mismatch'],
  ])('reads click-to-reveal cards with %s', async (_, ordered, reason) => {
    const p = new CptProject();
    const { list } = p.slide(p.manager(), 'Reveal');
    const widget = p.container(
      list,
      'click-to-reveal-widget',
      {
        numberOfCards: { value: 2 },
        activeOverlay: { value: -1 },
        revealFirstCardByDefault: { value: true },
        isForcedNavigationEnabled: { value: true },
      },
      [[11074, 1, 'click-to-reveal-widget-container']],
    );
    const content = p.container(widget.list, 'click-to-reveal-content-container');
    const overlays = p.container(widget.list, 'click-to-reveal-overlay-collection-container');
    for (const n of [1, 2]) {
      const card = p.container(content.list, 'click-to-reveal-card-container');
      p.text(card.list, `Label ${n}`, [[11074, 1, `click-to-reveal-content-label-${n}`]]);
      p.text(card.list, `Body ${n}`);
      const overlay = p.container(overlays.list, 'click-to-reveal-overlay-item-container', {}, [
        [11074, 1, `click-to-reveal-overlay-${ordered ? n : 3 - n}`],
      ]);
      p.text(overlay.list, `Cover ${n}`);
    }
    const doc = await run(p);
    const block = doc.slides[0].blocks[0];
    if (!reason) {
      expect(block.widget).toMatchObject({
        family: 'clickToReveal',
        initiallyActiveIndex: 0,
        completionRequired: true,
      });
      expect(block.widget.cards.map((c: Doc) => c.label.plain)).toEqual(['Label 1', 'Label 2']);
    } else {
      expect(block.type).toBe('container');
      expect(block.vendorExtensions.captivateModern.widgetReason).toBe(reason);
    }
  });
});
