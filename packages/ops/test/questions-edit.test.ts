// Editing questions and quiz options, applied through the log so the document stays valid.
import { describe, expect, it } from 'vitest';
import { InvalidOperationError, UnknownEntityError } from '../src/errors';
import { OperationLog } from '../src/log';
import { commitPlan, type EditPlan } from '../src/builders/frame';
import { setQuestionContent, setQuizOptions } from '../src/builders/questions-edit';
import { validCourse } from './fixtures';

const text = (plain: string) => ({ plain });
const course = () => {
  const doc = validCourse();
  doc.questions = [
    {
      id: 'q1',
      type: 'multiple_choice',
      prompt: text('Capital?'),
      scoring: { mode: 'graded' },
      answerKeyStatus: 'declared',
      choices: [
        { id: 'a', content: text('Berlin') },
        {
          id: 'b',
          content: { plain: 'Paris', paragraphs: [{ runs: [{ text: 'Par', style: { bold: true } }, { text: 'is' }] }] },
          feedback: { text: text('Yes') },
        },
        { id: 'c', content: text('Rome') },
      ],
      correctChoiceId: 'b',
    },
    {
      id: 'q2',
      type: 'sequence',
      prompt: text('Order'),
      scoring: { mode: 'graded' },
      items: [
        { id: 'i1', content: text('one') },
        { id: 'i2', content: text('two') },
      ],
      correctOrder: ['i1', 'i2'],
    },
    {
      id: 'q3',
      type: 'true_false',
      prompt: text('Imported'),
      scoring: { mode: 'graded' },
      answerKeyStatus: 'unresolved',
    },
  ];
  doc.omissions.push(
    { path: '/questions/2', reason: 'unverified', message: 'no key' },
    { path: '/questions/2/prompt', reason: 'lossy', message: 'markup' },
  );
  doc.slides.push({ id: 'sr', kind: 'results', layout: 'fixed', objects: [], results: { quizId: 'quiz' } });
  doc.quizzes = [
    { id: 'quiz', title: 'Quiz', questionIds: ['q1'], passingScore: { percent: 80 }, resultsSlideId: 'sr' },
  ];
  return doc;
};
const apply = (doc: any, edit: EditPlan) => {
  commitPlan({ doc, log: new OperationLog(doc), author: 'user' }, edit);
  return doc;
};
const message = (fn: () => unknown) => {
  try {
    fn();
  } catch (e) {
    expect(e).toBeInstanceOf(InvalidOperationError);
    return (e as Error).message;
  }
  throw new Error('expected a refusal');
};

describe('editing questions', () => {
  it('refuses to remove the declared answer and removes another choice', () => {
    const doc = course();
    expect(message(() => setQuestionContent(doc, { questionId: 'q1', removeChoice: { choiceId: 'b' } }))).toBe(
      'Cannot remove choice "b" while it is the declared correct answer on question "q1". Try: select a different correct choice first.',
    );
    const edit = setQuestionContent(doc, { questionId: 'q1', removeChoice: { choiceId: 'a' } });
    expect(edit.label).toBe('Remove choice (q1 · a)');
    apply(doc, edit);
    expect(doc.questions[0].choices.map((c: any) => c.id)).toEqual(['b', 'c']);
    expect(message(() => setQuestionContent(doc, { questionId: 'q1', removeChoice: { choiceId: 'c' } }))).toMatch(
      /needs at least 2 entries/,
    );
  });

  it('keeps formatting by id when the choice list is replaced, and asks before flattening', () => {
    const doc = course();
    const edit = setQuestionContent(doc, {
      questionId: 'q1',
      choices: [{ id: 'c', text: 'Rome' }, { id: 'b', text: 'Paris' }, { text: 'Oslo' }],
      correctChoiceId: 'b',
    });
    expect(edit.label).toBe('Edit question (q1)');
    apply(doc, edit);
    expect(doc.questions[0].choices.map((c: any) => c.id)).toEqual(['c', 'b', 'new-choice-1']);
    expect(doc.questions[0].choices[1]).toMatchObject({ feedback: { text: { plain: 'Yes' } } });
    expect(doc.questions[0].choices[1].content.paragraphs[0].runs[0].style).toEqual({ bold: true });
    expect(
      message(() => setQuestionContent(doc, { questionId: 'q1', choiceText: { choiceId: 'b', text: 'Lyon city' } })),
    ).toMatch(/would be flattened/);
    apply(
      doc,
      setQuestionContent(doc, {
        questionId: 'q1',
        choiceText: { choiceId: 'b', text: 'Lyon city', flatten: true },
        choiceFeedbackText: { choiceId: 'b', text: null },
      }),
    );
    expect(doc.questions[0].choices[1].content.plain).toBe('Lyon city');
    expect(doc.questions[0].choices[1].feedback).toBeUndefined();
  });

  it('appends a new sequence item to the order and refuses fields of other types', () => {
    const doc = course();
    apply(doc, setQuestionContent(doc, { questionId: 'q2', addChoice: { text: 'three' } }));
    expect(doc.questions[1].correctOrder).toEqual(['i1', 'i2', 'new-choice-1']);
    expect(message(() => setQuestionContent(doc, { questionId: 'q2', correctChoiceId: 'i1' }))).toBe(
      'Question "q2" is "sequence" and does not use correctChoiceId. Try: use correctChoiceId only on multiple_choice questions.',
    );
    expect(message(() => setQuestionContent(doc, { questionId: 'q2', correctOrder: ['i1'] }))).toMatch(
      /^correctOrder must list every item id once\. Try: /,
    );
  });

  it('resolves an unresolved imported question, removing its omissions in the same batch', () => {
    const doc = course();
    const edit = setQuestionContent(doc, { questionId: 'q3', correctValue: false });
    expect(edit.label).toBe('Resolve question answer key (q3)');
    apply(doc, edit);
    expect(doc.questions[2].correctValue).toBe(false);
    expect(doc.questions[2].answerKeyStatus).toBeUndefined();
    expect(doc.omissions.map((o: any) => o.path)).toEqual(['/slides/0/objects/1', '/slides/1']);
  });

  it('settles the omissions of the question where it stands in the list, past a stray entry', () => {
    const doc = course();
    doc.questions.unshift(null);
    doc.omissions = doc.omissions.map((o: any) => ({ ...o, path: o.path.replace('/questions/2', '/questions/3') }));
    doc.omissions.push({ path: '/questions/2', reason: 'lossy', message: 'of q2' });
    const edit = setQuestionContent(doc, { questionId: 'q3', correctValue: false });
    const removed = edit.ops.filter((o: any) => o.kind === 'remove' && o.prop[0] === 'omissions');
    expect(removed.map((o: any) => doc.omissions[o.index].path).sort()).toEqual([
      '/questions/3',
      '/questions/3/prompt',
    ]);
  });

  it('writes scoring and single feedback roles narrowly, and nothing for equal values', () => {
    const doc = course();
    const edit = setQuestionContent(doc, {
      questionId: 'q1',
      correctPoints: 3,
      feedbackText: { role: 'correct', text: 'Well done' },
    });
    apply(doc, edit);
    expect(doc.questions[0].scoring).toEqual({ mode: 'graded', correctPoints: 3 });
    expect(doc.questions[0].feedback).toEqual({ correct: { text: { plain: 'Well done' } } });
    const layer = setQuestionContent(doc, { questionId: 'q1', feedbackLayer: { role: 'correct', layerId: 'L1' } });
    expect(layer.ops).toEqual([expect.objectContaining({ prop: ['feedback', 'correct'] })]);
    expect(setQuestionContent(doc, { questionId: 'q1', correctPoints: 3 }).ops).toEqual([]);
    expect(
      message(() => setQuestionContent(doc, { questionId: 'q1', feedbackText: { role: 'maybe', text: 'x' } })),
    ).toBe('Invalid feedback role "maybe": must be "correct", "incorrect", or "tryAgain".');
    expect(() => setQuestionContent(doc, { questionId: 'zz', prompt: 'x' })).toThrow(UnknownEntityError);
  });
});

describe('quiz options', () => {
  it('changes several options at once and updates the results buttons', () => {
    const doc = course();
    const edit = setQuizOptions(doc, {
      quizId: 'quiz',
      attempts: 'unlimited',
      allowReview: true,
      timeLimitSeconds: 600,
      buttons: { retry: false },
    });
    expect(edit.label).toBe('Edit quiz options (quiz)');
    expect(edit.changed).toEqual(['quiz', 'sr']);
    apply(doc, edit);
    expect(doc.quizzes[0]).toMatchObject({ attempts: 'unlimited', allowReview: true, timeLimitSeconds: 600 });
    expect(doc.slides.at(-1).results.buttons).toEqual({ retry: false });
    expect(setQuizOptions(doc, { quizId: 'quiz', allowReview: null }).label).toBe('Edit quiz allowReview (quiz)');
  });

  it.each([
    [{ passingScore: { percent: 101 } }, /^passingScore must be exactly one of/],
    [{ passingScore: { percent: 50, points: 2 } }, /^passingScore must be exactly one of/],
    [{ questionIds: [] }, /^Quiz "quiz" must reference at least one question/],
    [{ questionIds: ['q1', 'q1'] }, /^questionIds must list existing ids once each/],
    [{ onLeaveUnsubmitted: 'never' }, /^onLeaveUnsubmitted must be/],
    [{ timeLimitSeconds: 0 }, /^timeLimitSeconds must be a number above 0/],
    [{ buttons: { retry: true }, slideId: 's1' }, /^Slide "s1" is not configured as a results slide\.$/],
  ])('refuses %j', (input, text) => {
    expect(message(() => setQuizOptions(course(), { quizId: 'quiz', ...input }))).toMatch(text);
  });
});
