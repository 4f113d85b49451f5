// Results slides: which quiz they score, score variables, layout scaling, buttons, placement and tracking.
import { describe, expect, it } from 'vitest';
import { BatchRejectedError } from '../src/errors';
import { OperationLog } from '../src/log';
import { addResultsSlide } from '../src/builders/results-slide';
import { validCourse } from './fixtures';

const graded = (id: string) => ({
  id,
  type: 'true_false',
  prompt: { plain: id },
  scoring: { mode: 'graded' },
  answerKeyStatus: 'declared',
  correctValue: true,
});
const session = (extra: (doc: any) => void = () => {}) => {
  const doc = validCourse();
  doc.questions = [graded('q1'), graded('q2')];
  doc.slides.splice(
    1,
    0,
    { id: 'sq1', kind: 'question', layout: 'fixed', questionId: 'q1', objects: [] },
    { id: 'sq2', kind: 'question', layout: 'fixed', questionId: 'q2', objects: [] },
  );
  extra(doc);
  return { doc, log: new OperationLog(doc), author: 'user' } as any;
};
const refusal = (fn: () => unknown): BatchRejectedError => {
  try {
    fn();
  } catch (e) {
    expect(e).toBeInstanceOf(BatchRejectedError);
    return e as BatchRejectedError;
  }
  throw new Error('expected a refusal');
};

describe('results slides', () => {
  it('makes a quiz of the unassigned graded questions and lays the slide out after them', () => {
    const s = session();
    const r = addResultsSlide(s, { buttons: { retry: true }, trackInLms: true });
    expect(r.batch.label).toBe('user: Add results slide "Quiz Results" (new-quiz-1)');
    expect(s.doc.quizzes).toEqual([
      {
        id: 'new-quiz-1',
        title: 'Quiz Results',
        questionIds: ['q1', 'q2'],
        passingScore: { percent: 80 },
        onLeaveUnsubmitted: 'remind',
        resultsSlideId: r.slideId,
      },
    ]);
    expect(s.doc.slides.map((x: any) => x.id)).toEqual(['s1', 'sq1', 'sq2', r.slideId, 's2']);
    expect(s.doc.variables.map((v: any) => v.name)).toEqual([
      'new-quiz-1.ScorePercent',
      'new-quiz-1.ScorePoints',
      'new-quiz-1.MaxScore',
      'new-quiz-1.PassPercent',
      'new-quiz-1.PassPoints',
    ]);
    const slide = s.doc.slides[3];
    expect(slide.layers.map((l: any) => [l.name, l.feedbackRole, l.objects.map((o: any) => o.name)])).toEqual([
      ['Success', 'pass', ['Pass Banner', 'Review Quiz', 'Retry Quiz']],
      ['Failure', 'fail', ['Fail Banner', 'Retry Quiz', 'Review Quiz']],
    ]);
    expect(slide.triggers).toEqual([
      expect.objectContaining({
        event: { type: 'timelineStart' },
        actions: [{ type: 'submitQuiz', quizId: 'new-quiz-1' }],
      }),
    ]);
    expect(slide.layers[0].triggers[0].actions).toEqual([{ type: 'reviewQuiz', quizId: 'new-quiz-1' }]);
    expect(s.doc.tracking).toEqual({
      reportedQuizId: 'new-quiz-1',
      completion: { criterion: 'quizPassed', quizId: 'new-quiz-1' },
      success: { quizId: 'new-quiz-1', requirePass: true },
    });
    const summary = slide.objects[1].text.paragraphs[0].runs;
    expect(summary.filter((run: any) => run.variableId).map((run: any) => run.variableId)).toEqual([
      s.doc.variables[0].id,
      s.doc.variables[1].id,
      s.doc.variables[2].id,
    ]);
  });

  it('scales the column by min(W/600, H/540) on the course canvas', () => {
    const s = session((d) => (d.canvas = { layout: 'fixed', width: 1280, height: 720 }));
    addResultsSlide(s, {});
    const slide = s.doc.slides.find((x: any) => x.kind === 'results');
    const scale = Math.min(1280 / 600, 720 / 540);
    expect(scale).toBeCloseTo(1.333, 3);
    // Column 540·s = 720 wide, centred: x = (1280 − 720) / 2; y = round((720 − 533) / 2) = 94.
    expect(slide.objects[0].bounds).toEqual({ x: 280, y: 94, width: 720, height: 85 });
    expect(slide.objects[0].text.paragraphs[0].runs[0].style).toEqual({ fontSizePt: 40, bold: true });
    expect(slide.layers[1].objects[2].bounds).toEqual({ x: 280 + 387, y: 94 + 440, width: 333, height: 77 });
  });

  it('reuses an existing quiz and its score variables, and numbers names that are taken', () => {
    const s = session((d) => {
      d.quizzes = [{ id: 'quiz', title: 'Q', questionIds: ['q1'], passingScore: { percent: 50 } }];
      d.variables = [
        {
          id: 'vp',
          name: 'quiz.ScorePercent',
          type: 'number',
          kind: 'quizProperty',
          quizId: 'quiz',
          quizProperty: 'scorePercent',
        },
        { id: 'vx', name: 'quiz.MaxScore', type: 'number', kind: 'user', defaultValue: 0 },
      ];
    });
    const r = addResultsSlide(s, { quizId: 'quiz', passingScore: 70 });
    expect(r.quizId).toBe('quiz');
    expect(s.doc.quizzes[0]).toMatchObject({ passingScore: { percent: 70 }, resultsSlideId: r.slideId });
    expect(s.doc.variables.map((v: any) => v.name)).toEqual([
      'quiz.ScorePercent',
      'quiz.MaxScore',
      'quiz.ScorePoints',
      'quiz_2.MaxScore',
      'quiz.PassPercent',
      'quiz.PassPoints',
    ]);
  });

  it('refuses questions of another quiz and a course with nothing to score', () => {
    const s = session(
      (d) => (d.quizzes = [{ id: 'quiz', title: 'Q', questionIds: ['q1'], passingScore: { percent: 50 } }]),
    );
    expect(refusal(() => addResultsSlide(s, { questionIds: ['q1'] })).problems[0]).toMatchObject({
      path: '/questionIds/0',
      message: 'Question "q1" already belongs to quiz "quiz".',
    });
    const empty = session((d) => (d.questions = []));
    expect(refusal(() => addResultsSlide(empty, {})).problems[0]!.message).toBe(
      'Cannot create a results slide when there are no unassigned graded questions or question pools to score.',
    );
  });
});
