import { describe, expect, it } from 'vitest';
import { exampleCourse } from './example-course';
import { expectOneUndoableBatch, run, session } from './tool-harness';

/** One imported question with an unresolved key, shown on a slide and scored by a quiz; one bank. */
function quizCourse(): any {
  const doc = exampleCourse();
  doc.questions = [
    {
      id: 'q1',
      type: 'multiple_choice',
      prompt: { plain: 'Where?' },
      scoring: { mode: 'graded' },
      choices: [
        { id: 'c1', content: { plain: 'Left' } },
        { id: 'c2', content: { plain: 'Right' } },
      ],
      answerKeyStatus: 'unresolved',
    },
  ];
  doc.omissions = [{ path: '/questions/0', reason: 'unverified', aspect: 'assessment', message: 'Key not read' }];
  doc.slides.push({ id: 'slide-q', kind: 'question', layout: 'fixed', title: 'Where', questionId: 'q1' });
  doc.quizzes = [{ id: 'quiz-1', title: 'Final', questionIds: ['q1'], passingScore: { percent: 80 } }];
  doc.questionPools = [{ id: 'pool-1', title: 'Exits', questionIds: ['q1'] }];
  return doc;
}
const choices = [{ text: 'Left', correct: true }, { text: 'Right' }];
const csv = (rows: string[]) => ['type,prompt,choice1,choice2,correct', ...rows].join('\n') + '\n';

describe('question and quiz writes', () => {
  it.each([
    ['add_question', { type: 'multiple_choice', prompt: 'Which exit?', quizId: 'quiz-1', choices }],
    ['add_question', { type: 'numeric', prompt: 'How many exits?', quizId: null, answer: { equals: 4, tolerance: 1 } }],
    ['import_questions', { format: 'lines', quizId: null, text: 'Is the door shut?\n* True\nFalse' }],
    ['set_question_content', { questionId: 'q1', correctChoiceId: 'c2' }],
    ['set_quiz_passing_score', { quizId: 'quiz-1', score: 70 }],
    ['set_quiz_options', { quizId: 'quiz-1', allowRetake: true, timeLimitSeconds: 600 }],
    ['add_results_slide', {}],
    ['move_question_to_bank', { questionId: 'q1', targetPoolId: null }],
    ['add_random_draw_slide', { poolId: 'pool-1', drawCount: 1 }],
  ])('%s applies one batch that undo gives back exactly', (name, input) =>
    expectOneUndoableBatch(session(quizCourse()), name, input),
  );

  it.each([
    [
      'add_question',
      {
        type: 'multiple_choice',
        prompt: 'Which exit?',
        quizId: null,
        choices: choices.map((c) => ({ ...c, correct: true })),
      },
      'A multiple_choice question allows only 1 correct choice.',
    ],
    [
      'add_question',
      { type: 'essay', prompt: 'Why?', quizId: null, points: 5 },
      'A essay question uses survey scoring and cannot have graded points.',
    ],
    [
      'add_question',
      { type: 'true_false', prompt: ' ', quizId: null, correctValue: true },
      'Question prompt cannot be empty.',
    ],
    [
      'add_question',
      {
        type: 'sequence',
        prompt: 'Order',
        quizId: null,
        items: [
          { id: 'i1', text: 'a' },
          { id: 'i1', text: 'b' },
        ],
        correctOrder: ['i1'],
      },
      'Duplicate id "i1" in question.',
    ],
    [
      'add_question',
      { type: 'multiple_choice', prompt: 'Which?', quizId: 'quiz-9', choices },
      'Quiz "quiz-9" does not exist (existing quizIds: quiz-1).',
    ],
    [
      'set_question_content',
      { questionId: 'q1', correctValue: true },
      'Question "q1" is "multiple_choice" and does not use correctValue.',
    ],
    [
      'set_quiz_passing_score',
      { quizId: 'quiz-1', score: 120 },
      'Invalid passing score percent: must be between 0 and 100.',
    ],
    [
      'set_quiz_options',
      { quizId: 'quiz-1', questionIds: [] },
      'Quiz "quiz-1" must reference at least one question in questionIds or one pool in questionPoolIds.',
    ],
    [
      'set_quiz_options',
      { quizId: 'quiz-1', buttons: { retry: false } },
      'Quiz "quiz-1" has no results slide to update results.buttons on.',
    ],
    [
      'create_question_bank',
      { title: 'Bank', questionIds: ['q1'], drawCount: 3 },
      'drawCount (3) cannot exceed the number of questions in the bank (1).',
    ],
    [
      'add_random_draw_slide',
      { poolId: 'pool-1', drawCount: 3 },
      'drawCount (3) cannot exceed the number of questions in bank "Exits" (1).',
    ],
  ])('%s refuses %j and changes nothing', async (name, input, error) => {
    const s = session(quizCourse());
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r).toMatchObject({ ok: false });
    expect(r.error).toContain(error);
    expect(r.hint).toMatch(/^Try: /);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('names the question types that use a field in the hint', async () => {
    const r = await run(session(quizCourse()), 'set_question_content', { questionId: 'q1', correctValue: true });
    expect(r.hint).toBe('Try: use correctValue only on true_false questions.');
  });

  it('asks for quizId when the course has a quiz, and adds a standalone question with null', async () => {
    const s = session(quizCourse());
    const refused = await run(s, 'add_question', { type: 'multiple_choice', prompt: 'Which exit?', choices });
    expect(refused).toMatchObject({
      ok: false,
      error: expect.stringContaining('Course has a quiz (quiz-1), and adding a question to a quiz changes scoring.'),
      hint: 'Try: pass quizId (quiz-1) to join a quiz, or pass quizId: null for a standalone question.',
    });
    const r = await run(s, 'add_question', { type: 'multiple_choice', prompt: 'Which exit?', quizId: null, choices });
    expect(r).toMatchObject({ ok: true, data: { questionId: 'new-question-1' } });
    expect((s.doc as any).quizzes[0].questionIds).toEqual(['q1']);
  });

  it('resolves an imported answer key with the first key edit, dropping its loss record in the same batch', async () => {
    const s = session(quizCourse());
    expect(await run(s, 'set_question_content', { questionId: 'q1', correctChoiceId: 'c2' })).toMatchObject({
      summary: 'Resolve question answer key (q1)',
    });
    const q = (s.doc as any).questions[0];
    expect(q.answerKeyStatus).toBeUndefined();
    expect(q.correctChoiceId).toBe('c2');
    expect((s.doc as any).omissions ?? []).toEqual([]);
  });
});

describe('import_questions', () => {
  it.each([
    [csv(['mc,Which?,Left,Right,3']), 'Row 2: invalid correct answer "3" for multiple_choice question with 2 choices.'],
    [csv(['mc,"Which?,Left,Right,1']), 'Row 2: unclosed quoted field at end of CSV input.'],
    [csv(['mc,"Which"x,Left,Right,1']), 'Row 2: unexpected character after closing quote.'],
    [
      'type,prompt,correct\n' + Array.from({ length: 501 }, () => 'tf,Q,true').join('\n'),
      'exceeding maximum of 500 rows per batch.',
    ],
    [
      Array.from({ length: 33 }, (_, i) => `c${i}`).join(',') + ',type,prompt,correct\n',
      'exceeding maximum of 32 columns.',
    ],
  ])('refuses the CSV %# with the row problem and adds nothing', async (text, message) => {
    const s = session();
    const r = await run(s, 'import_questions', { format: 'csv', text });
    expect(r.ok).toBe(false);
    expect(r.problems.map((p: any) => p.message)).toEqual([expect.stringContaining(message)]);
    expect(r.hint).toMatch(/^Try: /);
    expect(s.log.entries).toHaveLength(0);
  });

  it('lists every row problem at once', async () => {
    const r = await run(session(), 'import_questions', {
      format: 'csv',
      text: csv(['mc,Which?,Left,Right,3', 'tf,Shut?,,,maybe']),
    });
    expect(r.ok).toBe(false);
    expect(r.problems.map((p: any) => p.path)).toEqual(['/text/row/2', '/text/row/3']);
  });

  it('ignores a byte-order mark and keeps a formula-looking cell as plain text', async () => {
    const s = session();
    const r = await run(s, 'import_questions', {
      format: 'csv',
      text: '\ufeff' + csv(['mc,=cmd(),Left,Right,2', 'tf,Doors shut?,,,yes']),
    });
    expect(r).toMatchObject({ ok: true, data: { totalCount: 2 } });
    const [mc, tf] = (s.doc as any).questions;
    expect(mc.prompt.plain).toBe('=cmd()');
    expect(mc.correctChoiceId).toBe(mc.choices[1].id);
    expect(tf).toMatchObject({ type: 'true_false', correctValue: true });
  });

  it('reads a lines block whose True and False choices carry one star as true/false', async () => {
    const s = session();
    expect(
      await run(s, 'import_questions', {
        format: 'lines',
        text: 'Is the door shut?\n* True\nFalse\n\nQ2: Which exit?\n- Left\n* Right',
      }),
    ).toMatchObject({
      ok: true,
      data: { questions: [{ type: 'true_false', correctValue: true }, { type: 'multiple_choice' }] },
    });
    expect(
      await run(session(), 'import_questions', { format: 'lines', text: 'Which exit?\nLeft\nRight' }),
    ).toMatchObject({
      ok: false,
      error: expect.stringContaining('Row 1: missing or ambiguous correct answer for multiple_choice question.'),
    });
  });
});
