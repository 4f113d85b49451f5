// Questions of every type, quiz joining and slide placement, passing scores, results layers and banks.
import { describe, expect, it } from 'vitest';
import { BatchRejectedError, InvalidOperationError } from '../src/errors';
import { OperationLog } from '../src/log';
import {
  addQuestion,
  addRandomDrawSlide,
  createQuestionBank,
  deleteQuestionBank,
  moveQuestionToBank,
  renameQuestionBank,
  setQuizPassingScore,
  setResultsLayer,
} from '../src/builders/questions';
import { validCourse } from './fixtures';

const mc = (extra: Record<string, unknown> = {}) => ({
  type: 'multiple_choice',
  prompt: 'Capital of France?',
  choices: [{ text: 'Berlin' }, { text: 'Paris', correct: true }],
  ...extra,
});

const session = (extra: (doc: any) => void = () => {}) => {
  const doc = validCourse();
  extra(doc);
  return { doc, log: new OperationLog(doc), author: 'user' } as any;
};

/** A course with a quiz of one question slide and a results slide, in one section. */
const quizCourse = () =>
  session((d) => {
    d.questions = [
      { id: 'q1', type: 'essay', prompt: { plain: 'Old' }, scoring: { mode: 'survey' }, answerKeyStatus: 'declared' },
    ];
    d.slides.push({ id: 'sq1', kind: 'question', layout: 'fixed', title: 'Q1', questionId: 'q1', objects: [] });
    d.slides.push({
      id: 'sr',
      kind: 'results',
      layout: 'fixed',
      title: 'Results',
      objects: [],
      results: { quizId: 'quiz1' },
    });
    d.slides.push({ id: 's9', kind: 'content', layout: 'fixed', title: 'After', objects: [] });
    d.sections = [{ id: 'sec1', title: 'All', slideIds: ['s1', 's2', 'sq1', 'sr', 's9'] }];
    d.quizzes = [
      { id: 'quiz1', title: 'Quiz', questionIds: ['q1'], passingScore: { percent: 80 }, resultsSlideId: 'sr' },
    ];
  });

const refusal = (fn: () => unknown) => {
  try {
    fn();
  } catch (e) {
    return e as any;
  }
  throw new Error('expected a refusal');
};

describe('adding questions', () => {
  it('adds a multiple-choice question with a slide at the end of a course without quizzes', () => {
    const s = session();
    const r = addQuestion(s, mc({ points: 5, promptFontSizePt: 24 }));
    expect(r.batch.label).toBe('user: Add multiple_choice question new-question-1');
    const q = s.doc.questions[0];
    expect(q).toMatchObject({
      id: 'new-question-1',
      type: 'multiple_choice',
      correctChoiceId: 'new-choice-2',
      scoring: { mode: 'graded', correctPoints: 5 },
      answerKeyStatus: 'declared',
    });
    expect(q.prompt.plain).toBe('Capital of France?');
    expect(JSON.stringify(q.prompt)).toContain('24');
    expect(s.doc.slides.at(-1)).toEqual({
      id: 'new-slide-1',
      title: 'Capital of France?',
      kind: 'question',
      layout: 'fixed',
      questionId: 'new-question-1',
      objects: [],
    });
  });

  it('refuses to guess a quiz and adds a standalone question with quizId null', () => {
    const s = quizCourse();
    const e = refusal(() => addQuestion(s, mc()));
    expect(e.problems[0]).toMatchObject({
      path: '/quizId',
      message: 'Course has a quiz (quiz1), and adding a question to a quiz changes scoring.',
    });
    expect(refusal(() => addQuestion(s, mc({ quizId: 'zz' }))).problems[0].message).toBe(
      'Quiz "zz" does not exist (existing quizIds: quiz1).',
    );
    addQuestion(s, mc({ quizId: null }));
    expect(s.doc.quizzes[0].questionIds).toEqual(['q1']);
  });

  it('puts a quiz question before the results slide, in the section, and joins the quiz', () => {
    const s = quizCourse();
    const r = addQuestion(s, mc({ quizId: 'quiz1' }));
    expect(s.doc.slides.map((x: any) => x.id)).toEqual(['s1', 's2', 'sq1', r.slideId, 'sr', 's9']);
    expect(s.doc.sections[0].slideIds).toEqual(['s1', 's2', 'sq1', r.slideId, 'sr', 's9']);
    expect(s.doc.quizzes[0].questionIds).toEqual(['q1', r.questionId]);
    expect(r.changed).toEqual([r.questionId, r.slideId, 'sec1', 'quiz1']);
  });

  it('turns a given content slide into the question slide and refuses one that already hosts', () => {
    const s = quizCourse();
    addQuestion(s, mc({ quizId: null, slideId: 's2' }));
    expect(s.doc.slides[1]).toMatchObject({ kind: 'question', questionId: 'new-question-1' });
    expect(refusal(() => addQuestion(s, mc({ quizId: null, slideId: 'sr' }))).problems[0].message).toBe(
      'Slide "sr" already hosts a question or results view.',
    );
  });

  it.each([
    [{ type: 'poll', prompt: 'x' }, '/type', 'Unsupported question type "poll".'],
    [{ type: 'essay', prompt: '  ' }, '/prompt', 'Question prompt cannot be empty.'],
    [
      { type: 'likert', prompt: 'x', points: 1 },
      '/points',
      'A likert question uses survey scoring and cannot have graded points.',
    ],
    [
      mc({
        choices: [
          { text: 'A', correct: true },
          { text: 'B', correct: true },
        ],
      }),
      '/choices',
      'A multiple_choice question allows only 1 correct choice.',
    ],
    [
      mc({ choices: [{ text: 'A' }, { text: 'B' }] }),
      '/correctChoiceId',
      'A multiple_choice question requires a declared correctChoiceId matching one of its choices.',
    ],
    [
      mc({
        choices: [
          { id: 'a', text: 'A' },
          { id: 'a', text: 'B', correct: true },
        ],
      }),
      '/choices/1/id',
      'Duplicate id "a" in question.',
    ],
    [
      {
        type: 'true_false',
        prompt: 'x',
        choices: [
          { id: 'false', text: 'True' },
          { id: 'true', text: 'No' },
        ],
        correctValue: true,
      },
      '/choices/0',
      'Choice "false" has conflicting true/false roles in its id and text.',
    ],
    [
      { type: 'true_false', prompt: 'x', choices: [{ text: 'Yes' }, { text: 'No' }], correctValue: true },
      '/choices/0',
      'Choice "Yes" does not identify its true/false role.',
    ],
    [
      { type: 'true_false', prompt: 'x', choices: [{ id: 'true', text: 'Yes' }, { text: 'True' }], correctValue: true },
      '/choices/1',
      'More than one choice identifies the true role.',
    ],
    [
      { type: 'true_false', prompt: 'x', correctValue: true, correctChoiceId: 'false' },
      '/correctValue',
      'Conflicting correctValue and correctChoiceId for true_false question.',
    ],
    [{ type: 'true_false', prompt: 'x' }, '/correctValue', 'A true_false question requires a declared correct answer.'],
    [
      {
        type: 'matching',
        prompt: 'x',
        sources: [{ id: 's', text: 'S' }],
        targets: [{ id: 't', text: 'T' }],
        correctPairs: [{ sourceId: 'z', targetId: 't' }],
      },
      '/correctPairs/0/sourceId',
      'correctPairs[0].sourceId "z" does not match any source.',
    ],
    [{ type: 'sequence', prompt: 'x', items: [{ text: 'one' }] }, '/items', 'items needs at least 2 item(s).'],
    [
      {
        type: 'hotspot',
        prompt: 'x',
        regions: [
          {
            shape: 'polygon',
            points: [
              { x: 0, y: 0 },
              { x: 1, y: 1 },
            ],
          },
        ],
        correctRegionIds: [],
      },
      '/regions/0/points',
      'regions[0] (polygon) needs at least 3 finite points.',
    ],
    [
      { type: 'numeric', prompt: 'x', answer: { equals: 1, min: 0, max: 2 } },
      '/answer',
      'A numeric answer is either {equals, tolerance?} or {min, max}, not both.',
    ],
    [
      { type: 'word_bank', prompt: 'x', segments: [{ text: 'a' }], tokens: [{ text: 'A' }], correctTokens: [] },
      '/segments',
      'A word_bank question needs at least one blank.',
    ],
    [
      {
        type: 'likert',
        prompt: 'x',
        statements: [{ text: 'S' }],
        scale: [
          { value: 1, label: 'a' },
          { value: 1, label: 'b' },
        ],
      },
      '/scale/1/value',
      'scale[1].value must be a finite number used once.',
    ],
  ])('refuses %j', (input, path, message) => {
    const e = refusal(() => addQuestion(session(), input as any));
    expect(e).toBeInstanceOf(BatchRejectedError);
    expect(e.problems[0]).toMatchObject({ path, message });
  });

  it('keeps true/false labels given as choices with role ids', () => {
    const s = session();
    addQuestion(s, {
      type: 'true_false',
      prompt: 'Water is wet',
      choices: [
        { id: 'true', text: 'Yes', correct: true },
        { id: 'false', text: 'No' },
      ],
    });
    expect(s.doc.questions[0]).toMatchObject({
      correctValue: true,
      trueLabel: { plain: 'Yes' },
      falseLabel: { plain: 'No' },
    });
  });

  it('builds valid documents for each of the other types', () => {
    const s = session(
      (d) =>
        (d.assets = [
          {
            id: 'img',
            type: 'image',
            uri: 'assets/a.png',
            availability: 'present',
            mimeType: 'image/png',
            width: 10,
            height: 10,
          },
        ]),
    );
    const inputs = [
      {
        type: 'multiple_response',
        prompt: 'Pick',
        choices: [{ text: 'A', correct: true }, { text: 'B', correct: true }, { text: 'C' }],
      },
      {
        type: 'fill_in_blank',
        prompt: 'Capital?',
        acceptedAnswers: ['Paris', { text: 'PARIS', caseSensitive: true }],
        trimWhitespace: true,
      },
      { type: 'numeric', prompt: 'Pi?', answer: { equals: 3.14, tolerance: 0.01 } },
      {
        type: 'matching',
        prompt: 'Match',
        sources: [{ id: 's1', text: 'S' }],
        targets: [{ id: 't1', text: 'T' }],
        correctPairs: [{ sourceId: 's1', targetId: 't1' }],
        answeringMethod: 'dropdown',
      },
      { type: 'sequence', prompt: 'Order', items: [{ text: 'one' }, { text: 'two' }] },
      {
        type: 'hotspot',
        prompt: 'Click',
        imageAssetId: 'img',
        regions: [
          {
            id: 'r1',
            shape: 'rectangle',
            points: [
              { x: 0, y: 0 },
              { x: 5, y: 5 },
            ],
          },
        ],
        correctRegionIds: ['r1'],
      },
      {
        type: 'drag_and_drop',
        prompt: 'Drag',
        draggables: [{ id: 'd1', text: 'D' }],
        dropTargets: [{ id: 'z1', text: 'Z' }],
        correctPlacements: [{ draggableId: 'd1', dropTargetId: 'z1' }],
        snapToTarget: true,
      },
      {
        type: 'word_bank',
        prompt: 'Fill',
        segments: [{ text: 'The sky is ' }, {}],
        tokens: [{ id: 'tk', text: 'blue' }],
        correctTokens: [{ blankId: 'new-blank-1', tokenId: 'tk' }],
      },
      {
        type: 'categorize',
        prompt: 'Sort',
        items: [{ id: 'i1', text: 'Cat' }],
        categories: [
          { id: 'c1', text: 'Animal' },
          { id: 'c2', text: 'Plant' },
        ],
        correctAssignments: [{ itemId: 'i1', categoryId: 'c1' }],
      },
      {
        type: 'likert',
        prompt: 'Rate',
        statements: [{ text: 'Good' }],
        scale: [
          { value: 1, label: 'No' },
          { value: 2, label: 'Yes' },
        ],
      },
      { type: 'essay', prompt: 'Why?', maxLength: 500 },
    ];
    for (const input of inputs) addQuestion(s, { ...input, quizId: null });
    expect(s.doc.questions.map((q: any) => q.type)).toEqual(inputs.map((i) => i.type));
    expect(s.doc.questions[4].correctOrder).toHaveLength(2);
    expect(s.doc.questions[7].segments[1]).toEqual({ blankId: 'new-blank-1' });
    expect(s.doc.questions[9].scoring).toEqual({ mode: 'survey' });
  });
});

describe('quiz passing score and results layers', () => {
  it('sets the score in the quiz unit, refuses out-of-range percents, and plans nothing for the same value', () => {
    const doc = quizCourse().doc;
    expect(setQuizPassingScore(doc, { quizId: 'quiz1', score: 70 }).ops[0]).toMatchObject({
      prop: ['passingScore'],
      after: { percent: 70 },
    });
    expect(setQuizPassingScore(doc, { quizId: 'quiz1', score: 80 })).toEqual({
      label: 'Edit quiz passing score (quiz1)',
      ops: [],
      changed: [],
      warnings: [],
    });
    expect(() => setQuizPassingScore(doc, { quizId: 'quiz1', score: 120 })).toThrow(
      'Invalid passing score percent: must be between 0 and 100.',
    );
    doc.quizzes[0].passingScore = { points: 10 };
    expect(setQuizPassingScore(doc, { quizId: 'quiz1', score: 120, title: 'Final' })).toMatchObject({
      label: 'Edit quiz (quiz1)',
      ops: [{ prop: ['title'] }, { after: { points: 120 } }],
    });
    expect(() => setQuizPassingScore(doc, { quizId: 'quiz1', title: ' ' })).toThrow(InvalidOperationError);
  });

  it('links results layers and creates a results record on a plain slide', () => {
    const doc = quizCourse().doc;
    expect(setResultsLayer(doc, { slideId: 's1', key: 'passLayerId', layerId: 'L1' }).ops[0]).toMatchObject({
      prop: ['results'],
      after: { quizId: 'quiz1', passLayerId: 'L1' },
    });
    expect(() => setResultsLayer(doc, { slideId: 's1', key: 'passLayerId', layerId: 'nope' })).toThrow(
      /Layer "nope" does not exist/,
    );
    delete doc.quizzes;
    expect(() => setResultsLayer(doc, { slideId: 's1', key: 'failLayerId', layerId: 'L1' })).toThrow(
      'Cannot set results failLayerId on slide "s1" when the course has no quizzes.',
    );
  });
});

describe('question banks', () => {
  const banked = () => {
    const s = quizCourse();
    s.doc.questions.push({ id: 'q2', type: 'essay', prompt: { plain: 'Two' }, scoring: { mode: 'survey' } });
    return s;
  };

  it('creates a bank and checks its draw count', () => {
    const s = banked();
    expect(
      refusal(() => createQuestionBank(s, { title: 'B', questionIds: ['q1'], drawCount: 2 })).problems[0].message,
    ).toBe('drawCount (2) cannot exceed the number of questions in the bank (1).');
    const r = createQuestionBank({ ...s, author: '' }, { title: '  Bank A ', questionIds: ['q1', 'q2'], drawCount: 2 });
    expect(r.poolId).toBe('new-pool-1');
    expect(r.batch.label).toBe('user: Create question bank Bank A');
    expect(s.doc.questionPools).toEqual([
      { id: 'new-pool-1', title: 'Bank A', questionIds: ['q1', 'q2'], drawCount: 2 },
    ]);
  });

  it('moves a question out of a full-draw bank and lowers the bank and slide draw counts', () => {
    const s = banked();
    s.doc.questionPools = [
      { id: 'p1', title: 'P', questionIds: ['q1', 'q2'], drawCount: 2 },
      { id: 'p2', title: 'Other', questionIds: [] },
    ];
    s.doc.slides.push({ id: 'rd', kind: 'question', layout: 'fixed', poolId: 'p1', drawCount: 2, objects: [] });
    moveQuestionToBank(s, { questionId: 'q1', targetPoolId: 'p2' });
    expect(s.doc.questionPools).toEqual([
      { id: 'p1', title: 'P', questionIds: ['q2'], drawCount: 1 },
      { id: 'p2', title: 'Other', questionIds: ['q1'] },
    ]);
    expect(s.doc.slides.at(-1).drawCount).toBe(1);
    // Already there, and out of no bank: both say so and record nothing.
    const entries = s.log.entries.length;
    expect(refusal(() => moveQuestionToBank(s, { questionId: 'q1', targetPoolId: 'p2' })).problems[0]).toEqual({
      path: '/targetPoolId',
      message: 'Question "q1" is already in bank "Other" and in no other bank.',
      hint: 'Try: choose another bank, or leave out targetPoolId to take the question out of every bank.',
    });
    expect(moveQuestionToBank(s, { questionId: 'q1' }).batch.label).toBe('user: Remove question q1 from question bank');
    expect(s.doc.questionPools[1].questionIds).toEqual([]);
    const still = JSON.stringify(s.doc);
    expect(refusal(() => moveQuestionToBank(s, { questionId: 'q1' })).problems[0]!.message).toBe(
      'Question "q1" is already in no question bank.',
    );
    expect(JSON.stringify(s.doc)).toBe(still);
    expect(s.log.entries).toHaveLength(entries + 1);
  });

  it('updates a bank, refusing an empty request, and deletes only unreferenced banks', () => {
    const s = banked();
    s.doc.questionPools = [{ id: 'p1', title: 'P', questionIds: ['q1'] }];
    expect(refusal(() => renameQuestionBank(s, { poolId: 'p1' })).problems[0].message).toBe(
      'At least one of title, drawCount, or randomize must be provided.',
    );
    renameQuestionBank(s, { poolId: 'p1', title: 'New', randomize: true });
    expect(s.doc.questionPools[0]).toEqual({ id: 'p1', title: 'New', questionIds: ['q1'], randomize: true });
    const r = addRandomDrawSlide(s, { poolId: 'p1', quizId: 'quiz1' });
    expect(s.doc.slides.at(-1)).toMatchObject({ id: r.slideId, title: 'Random Draw: New', poolId: 'p1' });
    expect(s.doc.sections[0].slideIds.at(-1)).toBe(r.slideId);
    expect(s.doc.quizzes[0].poolIds).toEqual(['p1']);
    const e = refusal(() => deleteQuestionBank(s, { poolId: 'p1' }));
    expect(e.problems[0]).toMatchObject({
      path: '/questionPools/0',
      message:
        'Cannot delete question bank "New" (p1) because it is referenced by quiz "Quiz" and random-draw slide "Random Draw: New".',
    });
    expect(refusal(() => deleteQuestionBank(s, { poolId: 'zz' })).problems[0].message).toBe(
      'Question bank "zz" does not exist (existing banks: p1).',
    );
  });
});
