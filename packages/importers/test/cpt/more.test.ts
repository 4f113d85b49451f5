import { describe, expect, it } from 'vitest';
import { importCourseFile } from '../../src/index.js';
import { CptProject, rich, T } from './project.js';
import { basic, codes, messages, run, type Doc } from './helpers.js';

const Q = {
  MANAGER: 197,
  COLLECTION: 10042,
  QUIZ: 10003,
  LIST: 10043,
  MC: 10008,
  TF: 10055,
  SHORT: 10041,
  ANSWERS: 10044,
  ANSWER: 10020,
  INPUT_ANSWER: 10056,
  VISUAL: 10090,
  INPUT: 10094,
};

function quizProject() {
  const p = new CptProject([
    [
      900701,
      1,
      JSON.stringify({
        preferences: {
          pass_fail: { scoring: { type: 0, per_value: 50 } },
          unlimited_attempts: true,
          retake_button: true,
          quiz_general: { settings: { allow_users_review_quiz: false } },
        },
      }),
    ],
  ]);
  const slides = p.manager();
  const manager = p.add(Q.MANAGER, [], 1);
  const collection = p.add(Q.COLLECTION, [], manager);
  const quiz = p.add(Q.QUIZ, [], collection);
  const questions = p.add(Q.LIST, [], quiz);
  return { p, slides, quiz, questions };
}

function trueFalse(q: ReturnType<typeof quizProject>) {
  const { p, slides, questions } = q;
  const { slide, list } = p.slide(slides, 'TF', T.QUESTION_SLIDE, [[10159, 3, 0]]);
  const settings = p.add(
    Q.TF,
    [
      [10071, 1, 'The sky is blue.'],
      [1974, 9, [slide]],
      [10159, 3, 0],
    ],
    questions,
  );
  p.prop(slide, [518, 2, settings]);
  const answers = p.add(Q.ANSWERS, [], settings);
  for (const [label, correct] of [
    ['False', false],
    ['True', true],
  ] as const) {
    const answer = p.add(Q.ANSWER, [[10074, 6, correct]], answers);
    const visual = p.add(
      Q.VISUAL,
      [
        [1038, 1, label],
        [900303, 2, answer],
        [11075, 1, JSON.stringify({ text: JSON.parse(rich(label)) })],
      ],
      list,
    );
    p.prop(answer, [900302, 2, visual]);
  }
  return { slide, settings };
}

function resultsSlide(q: ReturnType<typeof quizProject>, options: { captionLinks?: boolean } = {}) {
  const { p, slides, quiz } = q;
  const { slide, list } = p.slide(slides, 'Results', T.RESULT_SLIDE, [[1916, 2, quiz]]);
  p.text(list, 'Your results', [[11074, 1, 'slide-item-result-heading']]);
  const score = p.variable('Quiz.Score', 1, '0');
  p.text(list, 'Score', [[11074, 1, 'user-score-label']]);
  p.text(list, '$$Quiz.Score$$', [
    [11074, 1, 'user-score-variable'],
    [900012, 9, [score]],
  ]);
  p.add(
    T.BUTTON,
    [
      [1038, 1, 'Retake'],
      [11074, 1, 'slide-item-retake-button'],
      [900102, 3, 9],
    ],
    list,
  );
  const caption = p.add(612, [[11074, 1, 'slide-item-result-caption']], list);
  const group = p.add(T.STATE_GROUP, [], caption);
  for (const kind of [101, 102]) {
    const state = p.add(
      T.STATE,
      [
        [1038, 1, kind === 101 ? 'Pass' : 'Fail'],
        [2618, 3, kind],
      ],
      group,
    );
    const visual = p.add(
      T.TEXT,
      [
        [60001, 1, rich(kind === 101 ? 'Passed' : 'Failed')],
        [2617, 2, options.captionLinks === false ? 1 : caption],
      ],
      group,
      { listed: false },
    );
    p.prop(state, [2615, 9, [visual]]);
  }
  return { slide, score, caption };
}

describe('results, true/false, short answer and progress', () => {
  it('builds the results view and its quiz-property variables, with question progress', async () => {
    const q = quizProject();
    trueFalse(q);
    const { score } = resultsSlide(q);
    const doc = await run(q.p);
    const [question, results] = doc.slides;
    expect(doc.questions[0]).toMatchObject({
      type: 'true_false',
      correctValue: true,
      trueLabel: { plain: 'True' },
      falseLabel: { plain: 'False' },
    });
    expect(question.kind).toBe('question');
    expect(results).toMatchObject({
      kind: 'results',
      results: { quizId: doc.quizzes[0].id, buttons: { review: false, retry: true, continue: false } },
    });
    expect(doc.quizzes[0]).toMatchObject({
      resultsSlideId: results.id,
      allowReview: false,
      allowRetake: true,
      passingScore: { percent: 50 },
    });
    expect(doc.variables).toContainEqual(
      expect.objectContaining({
        id: `var-${score}`,
        name: 'Quiz.Score',
        kind: 'quizProperty',
        quizProperty: 'scorePoints',
        quizId: doc.quizzes[0].id,
      }),
    );
    expect(doc.vendorExtensions.captivateModern.questionProgress).toEqual({
      slides: [{ slideId: question.id, counted: true }],
    });
  });

  it('keeps a results slide whose caption states do not link back as content', async () => {
    const q = quizProject();
    trueFalse(q);
    const { caption } = resultsSlide(q, { captionLinks: false });
    // The unverified caption is a class the block reader passes over.
    const doc = await run(q.p, { skip: [caption, caption + 2, caption + 3, caption + 4, caption + 5] });
    expect(doc.slides[1].kind).toBe('content');
    expect(messages(doc)).toContain('Results slide has no verified course quiz definition in quizzes[].');
  });

  it('reads a short answer with its accepted answers and response variable', async () => {
    const q = quizProject();
    const { p, slides, questions } = q;
    const { slide, list } = p.slide(slides, 'Short', T.QUESTION_SLIDE);
    const settings = p.add(
      Q.SHORT,
      [
        [10071, 1, 'Capital of France?'],
        [1974, 9, [slide]],
      ],
      questions,
    );
    p.prop(slide, [518, 2, settings]);
    const answers = p.add(Q.ANSWERS, [], settings);
    const answer = p.add(Q.INPUT_ANSWER, [], answers);
    const control = p.add(
      Q.INPUT,
      [
        [900303, 2, answer],
        [
          11075,
          1,
          JSON.stringify({
            inputFieldProps: { answersList: ['Paris', 'paris'], enableCaseSensitive: false, selectedInputFieldType: 1 },
          }),
        ],
      ],
      list,
    );
    p.prop(answer, [900302, 2, control]);
    const a = p.variable('typed', 2, '', [[1974, 9, [control]]]);
    const b = p.variable('typedOther', 2, '', [[1974, 9, [control]]]);
    p.prop(control, [900012, 9, [a, b]]);
    const doc = await run(p);
    expect(doc.questions[0]).toMatchObject({
      type: 'fill_in_blank',
      answerKeyStatus: 'declared',
      acceptedAnswers: [
        { text: 'Paris', caseSensitive: false },
        { text: 'paris', caseSensitive: false },
      ],
      responseVariableId: doc.variables.find((v: Doc) => v.name === 'typedOther').id,
    });
  });
});

describe('items', () => {
  it.each([
    [
      'an address with characters outside the URI set',
      'see https://example.org/é?q=a|b for more',
      'https://example.org/%C3%A9?q=a%7Cb',
    ],
    ['no address', 'nothing here', undefined],
  ])('reads a web object with %s', async (_, text, url) => {
    const { p, list } = basic();
    p.add(
      T.WEB_OBJECT,
      [
        [1038, 1, 'Site'],
        [11075, 1, JSON.stringify({ settings: { source: text } })],
      ],
      list,
    );
    const doc = await run(p);
    if (url)
      expect(doc.slides[0].blocks[0]).toMatchObject({
        type: 'embed',
        link: { url },
        objects: [{ type: 'webObject', web: { url } }],
      });
    else expect(messages(doc)).toContain('Web object "Site" has no resolvable URL.');
  });

  it('binds an input to its slot variable and reports an unbound one', async () => {
    const { p, list } = basic();
    const v = p.variable('Answer', 1, '0');
    p.add(
      T.INPUT,
      [
        [1038, 1, 'Bound'],
        [900012, 9, [v, v]],
        [11075, 1, JSON.stringify({ inputFieldProps: { selectedInputFieldType: 0 } })],
      ],
      list,
    );
    p.add(
      T.INPUT,
      [
        [1038, 1, 'Loose'],
        [11075, 1, JSON.stringify({})],
      ],
      list,
    );
    const doc = await run(p);
    expect(doc.slides[0].blocks[0].objects[0]).toMatchObject({
      type: 'textEntry',
      input: { variableId: doc.variables[0].id, numeric: true },
    });
    expect(messages(doc)).toContain('Input field "Loose" has no resolvable answer variable; recreate it manually.');
  });

  it('flags a radio-group built from objects and triggers on a content slide', async () => {
    const { p, list } = basic();
    const group = p.container(list, 'radio-group');
    const radio = p.add(
      1001,
      [
        [1038, 1, 'Yes'],
        [11074, 1, 'slide-item-radio'],
        [11075, 1, JSON.stringify({ text: JSON.parse(rich('Yes')) })],
      ],
      group.list,
    );
    p.trigger(radio, 1, [[[4, 3, 2]]]);
    const doc = await run(p);
    expect(messages(doc)).toContain(
      'This radio-group interaction is built from ordinary objects and triggers and remains slide content, not a question. If used as a quiz, question scoring, answer keys and quiz results are not available and need reconstruction.',
    );
  });
});

describe('dispatch', () => {
  it('imports a .cpt through the course-file entry', async () => {
    const { p, list } = basic();
    p.text(list, 'Through the pipeline');
    const result = await importCourseFile(p.bytes(), { fileName: 'Lesson.cpt' });
    expect(result.kind).toBe('cpt');
    expect((result.document as Doc).slides[0].blocks[0].text.plain).toBe('Through the pipeline');
    expect(codes(result.document as Doc)).toEqual([]);
  });
});

describe('image states', () => {
  it('keeps an image state with one linked image visual and reports the others', async () => {
    const { p, list } = basic();
    const pic = p.imageAsset(
      'base.png',
      new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 4, 0, 0, 0, 4]),
    );
    const alt = p.imageAsset(
      'alt.png',
      new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 8, 0, 0, 0, 8]),
    );
    const image = p.add(
      T.IMAGE,
      [
        [1038, 1, 'Photo'],
        [168, 2, pic],
      ],
      list,
    );
    const group = p.add(T.STATE_GROUP, [], image);
    p.add(
      T.STATE,
      [
        [1038, 1, 'Normal'],
        [2618, 3, 0],
        [2615, 9, [image]],
      ],
      group,
    );
    const good = p.add(
      T.STATE,
      [
        [1038, 1, 'Zoomed'],
        [2618, 3, 9],
      ],
      group,
    );
    const visual = p.add(
      T.IMAGE,
      [
        [168, 2, alt],
        [2617, 2, image],
      ],
      good,
      { listed: false },
    );
    p.prop(good, [2615, 9, [visual]]);
    p.add(
      T.STATE,
      [
        [1038, 1, 'Other kind'],
        [2618, 3, 3],
        [2615, 9, [visual]],
      ],
      group,
    );
    const doc = await run(p);
    const object = doc.slides[0].blocks[0].objects[0];
    expect(object.states).toEqual([
      expect.objectContaining({
        name: 'Zoomed',
        image: { assetId: `asset-${alt}` },
        objects: [expect.objectContaining({ type: 'image', image: { assetId: `asset-${alt}` } })],
      }),
    ]);
    expect(messages(doc)).toContain('Image state "Other kind" could not be read safely.');
  });
});

describe('question feedback', () => {
  function withCaption(feedback: Record<number, string>, flags: Array<[number, number, unknown]>) {
    const q = quizProject();
    const { slide } = trueFalse(q);
    const { p } = q;
    const settings = [...p.records.values()].find((r) => r.type === Q.TF)!.id;
    for (const f of flags) p.prop(settings, f);
    const list = [...p.records.values()].find(
      (r) => r.type === T.SLOT_LIST && r.props.some((x) => x[0] === 2 && x[2] === slide),
    )!.id;
    const caption = p.add(612, [[11074, 1, 'slide-item-question-caption']], list);
    const group = p.add(T.STATE_GROUP, [], caption);
    for (const [kind, text] of Object.entries(feedback)) {
      const state = p.add(
        T.STATE,
        [
          [1038, 1, `Kind ${kind}`],
          [2618, 3, Number(kind)],
        ],
        group,
      );
      const visual = p.add(
        T.TEXT,
        [
          [2418, 1, rich(text)],
          [2617, 2, caption],
        ],
        state,
        { listed: false },
      );
      p.prop(state, [2615, 9, [visual]]);
    }
    p.variable('learner', 2, 'Sam');
    return { p, caption };
  }

  it('reads enabled feedback from the caption states and reports the gaps', async () => {
    const { p, caption } = withCaption({ 101: 'Well done, $$learner$$', 104: 'Score $$Quiz.Score$$' }, [
      [10108, 6, true],
      [10182, 6, true],
      [10110, 6, true],
      [10200, 3, 2],
    ]);
    const ids = [...p.records.values()].filter((r) => r.id > caption).map((r) => r.id);
    const doc = await run(p, { skip: ids });
    const learner = doc.variables.find((v: Doc) => v.name === 'learner');
    expect(doc.questions[0].feedback).toEqual({
      correct: {
        text: {
          plain: `Well done, {{${learner.id}}}`,
          paragraphs: [{ runs: [{ text: 'Well done, ' }, { variableId: learner.id }] }],
        },
      },
    });
    expect(messages(doc)).toEqual(
      expect.arrayContaining([
        "Feedback 'incomplete' contains an unresolved variable and was omitted.",
        "Captivate question setting 'feedback.retry' could not be verified (missing-or-unverified-native-caption).",
        "Captivate question setting 'feedback.incorrect' could not be verified (multiple-failure-levels-unverified).",
      ]),
    );
  });
});
