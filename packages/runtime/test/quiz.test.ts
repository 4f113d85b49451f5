import { describe, expect, it } from 'vitest';
import { attemptSeed, createDrawSource, mulberry32 } from '../src/quiz/random';
import { meetsThreshold, passDecision, truncatedPercent } from '../src/quiz/score';
import { boundedDocument } from '../src/quiz/bounded-document';
import { quizCourse, quizStack, tf } from './quiz-fixture';

// Computed with an independent Python transcription of the generator and the seed mix.
const MULBERRY_1 = [
  0.6270739405881613, 0.002735721180215478, 0.5274470399599522, 0.9810509674716741, 0.9683778982143849,
];
const MULBERRY_0 = [
  0.26642920868471265, 0.0003297457005828619, 0.2232720274478197, 0.1462021479383111, 0.46732782293111086,
];

describe('seeded generator and attempt seeds', () => {
  it.for([
    [1, MULBERRY_1],
    [0, MULBERRY_0],
  ] as const)('Mulberry32 from seed %i follows the golden sequence', ([seed, expected]) => {
    const next = mulberry32(seed);
    expect(expected.map(() => next())).toEqual(expected);
  });

  it.for([
    [42, 'quiz-1', 0, 389120721],
    [42, 'quiz-1', 1, 1847798246],
    [0, 'pool-a', 0, 396093140],
    [7, 'é€', 2, 1111482052],
  ] as const)('mixes base %i, owner %s and attempt %i into %i', ([base, owner, attempt, expected]) => {
    expect(attemptSeed(base, owner, attempt)).toBe(expected);
  });

  it.for([1, -0.1, Number.NaN, '0.5'])('refuses a custom source returning %s', (bad) => {
    const source = createDrawSource({ random: () => bad as number });
    expect(() => source.generator('quiz', 0)).toThrow(new RangeError('Quiz random must be in [0, 1)'));
  });

  it('varies a constant source across attempts by mixing in the attempt', () => {
    const source = createDrawSource({ random: () => 0.25 });
    const first = source.generator('quiz', 0);
    expect(first.next()).toBe(0.25);
    const second = source.generator('quiz', 1);
    expect(second.seed).toBe(attemptSeed(Math.floor(0.25 * 2 ** 32), 'quiz', 1));
    expect(second.next()).not.toBe(0.25);
  });
});

describe('pass decision and percentage', () => {
  it.for([
    [79.99, 80, false],
    [80, 80, true],
    [80 - 1e-14, 80, true],
    [0.1 + 0.2, 0.3, true],
    [79.9999, 80, false],
  ] as const)('%d against %d passes: %s', ([value, threshold, expected]) => {
    expect(meetsThreshold(value, threshold)).toBe(expected);
  });

  it.for([
    [200 / 3, 66.66],
    [100, 100],
    [0, 0],
    [29.000000000000004, 29],
    [28.999999999999996, 29],
  ] as const)('the raw percentage %d reads %d', ([raw, expected]) => {
    expect(truncatedPercent(raw)).toBe(expected);
  });

  it('gives a points rule over a maximum of 0 a pass percentage of 0', () => {
    const r = passDecision({ score: 0, max: 0, rule: { points: 5 }, decidable: true, counted: 1 });
    expect(r.passPercent).toBe(0);
    expect(r.passed).toBe(false);
    expect(passDecision({ score: 0, max: 0, rule: { percent: 80 }, decidable: true, counted: 1 }).passed).toBeNull();
  });
});

describe('quiz controller', () => {
  it('counts only graded questions: four of 10 points with a survey and a pretest question make 40', () => {
    const doc = quizCourse([
      tf('a'),
      tf('b'),
      tf('c'),
      tf('d'),
      tf('survey', { scoring: { mode: 'survey' } }),
      tf('pre', { scoring: { mode: 'pretest', correctPoints: 10 } }),
    ]);
    const { quizzes, answer } = quizStack(doc);
    expect(quizzes.snapshot().quiz!.maxScore).toBe(40);
    answer('a', true);
    answer('b', true);
    answer('c', false);
    const st = quizzes.snapshot().quiz!;
    expect([st.scorePoints, st.correctCount, st.questionCount, st.scorePercent]).toEqual([20, 2, 4, 50]);
  });

  it('reads two of three as 66.66 percent and fails it against 80', () => {
    const { quizzes, answer } = quizStack(quizCourse([tf('a'), tf('b'), tf('c')]));
    answer('a', true);
    answer('b', true);
    answer('c', false);
    quizzes.submit('quiz', 'results', null);
    const st = quizzes.snapshot().quiz!;
    expect(st.scorePercent).toBe(66.66);
    expect(st.passed).toBe(false);
    expect(st.complete).toBe(true);
  });

  const poolCourse = (pool: Record<string, unknown>) =>
    quizCourse([tf('p1'), tf('p2'), tf('p3'), tf('p4'), tf('p5')], { questionIds: [], poolIds: ['pool'] }, {
      questionPools: [{ id: 'pool', title: 'Pool', questionIds: ['p1', 'p2', 'p3', 'p4', 'p5'], ...pool }],
    } as any);

  it('draws the same questions for the same seed and a differently seeded second attempt', () => {
    const a = quizStack(poolCourse({ drawCount: 3 }), { seed: 42 });
    const b = quizStack(poolCourse({ drawCount: 3 }), { seed: 42 });
    const first = a.quizzes.snapshot().quiz!;
    expect(first.presentedQuestionIds).toHaveLength(3);
    expect(b.quizzes.snapshot().quiz!.presentedQuestionIds).toEqual(first.presentedQuestionIds);
    expect(first.drawSeed).toBe(attemptSeed(42, 'quiz', 0));
    a.quizzes.submit('quiz', 'results', null);
    b.quizzes.submit('quiz', 'results', null);
    expect(a.quizzes.retake('quiz', 'results', null)).not.toBeNull();
    b.quizzes.retake('quiz', 'results', null);
    const second = a.quizzes.snapshot().quiz!;
    expect(second.drawSeed).toBe(attemptSeed(42, 'quiz', 1));
    expect(b.quizzes.snapshot().quiz!.presentedQuestionIds).toEqual(second.presentedQuestionIds);
    // The second draw starts from its own seed, not from where the first left off.
    const c = quizStack(poolCourse({ drawCount: 3 }), { seed: 42 });
    c.quizzes.submit('quiz', 'results', null);
    c.quizzes.retake('quiz', 'results', null);
    expect(c.quizzes.snapshot().quiz!.presentedQuestionIds).toEqual(second.presentedQuestionIds);
  });

  it.for([
    [{ drawCount: 5 }, ['p1', 'p2', 'p3', 'p4', 'p5']],
    [{ drawCount: 2, randomize: false }, ['p1', 'p2']],
    [{}, ['p1', 'p2', 'p3', 'p4', 'p5']],
  ] as const)('a pool %j presents %j without shuffling', ([pool, expected]) => {
    const { quizzes } = quizStack(poolCourse(pool), { random: () => 0 });
    expect(quizzes.snapshot().quiz!.presentedQuestionIds).toEqual(expected);
    expect(quizzes.snapshot().quiz!.drawSeed).toBeUndefined();
  });

  it('reports pool questions placed on no slide and presents only drawn pool questions', () => {
    const doc = poolCourse({ drawCount: 2 }) as any;
    doc.slides = doc.slides.filter((s: any) => s.questionId !== 'p5');
    const { quizzes, events } = quizStack(doc, { seed: 1 });
    expect(events.filter((e) => e.type === 'poolQuestionUnplaced')).toEqual([
      { type: 'poolQuestionUnplaced', quizId: 'quiz', poolId: 'pool', questionId: 'p5' },
    ]);
    const presented = quizzes.snapshot().quiz!.presentedQuestionIds;
    for (const id of ['p1', 'p2', 'p3', 'p4']) expect(quizzes.isPresented(id)).toBe(presented.includes(id));
  });

  it('retakes only the incorrect questions, and after a perfect attempt draws afresh', () => {
    const doc = quizCourse([tf('a'), tf('b')], { retryOnlyIncorrect: true });
    const s = quizStack(doc);
    s.answer('a', true);
    s.answer('b', false);
    s.quizzes.submit('quiz', 'results', null);
    expect(s.quizzes.retake('quiz', 'results', null)).toEqual(['b']);
    expect(s.quizzes.isPresented('a')).toBe(false);
    expect(s.submissions.get('a')?.outcome).toBe('correct');
    s.answer('b', true);
    s.quizzes.submit('quiz', 'results', null);
    expect(s.quizzes.snapshot().quiz!.passed).toBe(true);
    expect(s.quizzes.retake('quiz', 'results', null)).toEqual(['a', 'b']);
    expect(s.submissions.get('a')).toBeUndefined();
    expect(s.responses.get('a')).toBeUndefined();
    expect(s.quizzes.isPresented('a')).toBe(true);
  });

  it.for([
    ['a complete quiz cannot be submitted again', {}, 'submit-twice', 'submitQuiz', 'alreadyComplete', 'invalid'],
    ['an open quiz cannot be retaken', {}, 'retake-open', 'retryQuiz', 'notComplete', 'invalid'],
    ['retakes can be switched off', { allowRetake: false }, 'retake', 'retryQuiz', 'retakeDisabled', 'disabled'],
    ['the attempt limit holds', { attempts: 1 }, 'retake', 'retryQuiz', 'attemptsExhausted', 'invalid'],
    ['an unknown quiz is refused', {}, 'unknown', 'submitQuiz', 'unknownQuiz', 'invalid'],
  ] as const)('%s', ([, quiz, step, action, problem, reason]) => {
    const s = quizStack(quizCourse([tf('a')], quiz));
    if (step === 'submit-twice' || step === 'retake') s.quizzes.submit('quiz', 'results', null);
    if (step === 'submit-twice') s.quizzes.submit('quiz', 'results', null);
    if (step === 'retake' || step === 'retake-open') expect(s.quizzes.retake('quiz', 'results', null)).toBeNull();
    if (step === 'unknown') s.quizzes.submit('nope', 'results', null);
    expect(s.events.filter((e) => e.type === 'actionSkipped').at(-1)).toMatchObject({
      action,
      reason,
      detail: { problem },
    });
  });

  it('writes quiz properties into their variables after every refresh', () => {
    const doc = quizCourse([tf('a')], {}, {
      variables: [
        {
          id: 'v-score',
          name: 'score',
          type: 'number',
          kind: 'quizProperty',
          quizId: 'quiz',
          quizProperty: 'scorePercent',
        },
        {
          id: 'v-passed',
          name: 'passed',
          type: 'boolean',
          kind: 'quizProperty',
          quizId: 'quiz',
          quizProperty: 'passed',
        },
      ],
    } as any);
    const s = quizStack(doc);
    s.answer('a', true);
    s.quizzes.submit('quiz', 'results', null);
    expect([s.variables.get('v-score'), s.variables.get('v-passed')]).toEqual([100, true]);
  });

  it('chooses the pass layer of the results slide and says where the choice came from', () => {
    const doc = quizCourse([tf('a')]) as any;
    doc.slides[1].results = {
      quizId: 'quiz',
      passLayerId: 'pass',
      failLayerId: 'fail',
      buttons: { retry: true, review: true },
    };
    doc.slides[1].layers = [{ id: 'pass' }, { id: 'fail' }];
    const shown: string[] = [];
    const s = quizStack(doc, { showLayer: (_s, id) => (shown.push(id), true) });
    s.answer('a', true);
    s.visit('results');
    s.quizzes.finalizeAtEnd(doc.slides[1]);
    s.quizzes.enter(doc.slides[1]);
    expect(s.events.find((e) => e.type === 'resultsLayerSelected')).toEqual({
      type: 'resultsLayerSelected',
      slideId: 'results',
      quizId: 'quiz',
      source: 'results',
      passed: true,
      layerId: 'pass',
    });
    expect(shown).toEqual(['pass']);
    expect(s.events.find((e) => e.type === 'actionExecuted' && e.action === 'submitQuiz').detail.finalizedBy).toBe(
      'quiz.finalizeAtEnd',
    );
    expect(s.quizzes.results('results')).toEqual({ review: true, retry: true });
  });
});

describe('bounded document', () => {
  it('expands a pool slide into one slide per pool question with its own submit trigger', () => {
    const doc: any = quizCourse([tf('q1'), tf('q2'), tf('q3')], { questionIds: [], poolIds: [] }, {
      questionPools: [{ id: 'pool', title: 'Pool', questionIds: ['q1', 'q2', 'q3'] }],
      sections: [{ id: 'sec', slideIds: ['intro', 'draw', 'results'] }],
      startSlideId: 'draw',
    } as any);
    doc.slides = [
      { id: 'intro', kind: 'content', layout: 'fixed' },
      { id: 'draw', kind: 'question', layout: 'fixed', poolId: 'pool', drawCount: 2, title: 'Drawn' },
      doc.slides.at(-1),
    ];
    const { document: out } = boundedDocument(doc);
    const ids = ['draw__q1', 'draw__q2', 'draw__q3'];
    expect(out.slides.map((s) => s.id)).toEqual(['intro', ...ids, 'results']);
    expect(out.sections![0]!.slideIds).toEqual(['intro', ...ids, 'results']);
    expect(out.startSlideId).toBe('draw__q1');
    expect(out.slides[1]).toMatchObject({
      kind: 'question',
      questionId: 'q1',
      triggers: [
        {
          id: 'draw__q1__submit',
          event: { type: 'playerSubmit' },
          actions: [{ type: 'submitQuestion', questionId: 'q1' }, { type: 'nextSlide' }],
        },
      ],
    });
    expect(out.questionPools[0].drawCount).toBe(2);
    expect(out.quizzes[0].poolIds).toEqual(['pool']);
    // The input document is left as it was.
    expect(doc.slides).toHaveLength(3);
  });

  it('keeps a pool slide whose pool is unknown as it is', () => {
    const doc: any = quizCourse([tf('q1')]);
    doc.slides.push({ id: 'lost', kind: 'question', layout: 'fixed', poolId: 'missing' });
    expect(boundedDocument(doc).document.slides.map((s) => s.id)).toContain('lost');
  });

  it('cuts object trees below 64 levels and writes the cut path as a JSON pointer', () => {
    const leaf = { id: 'leaf', type: 'group', children: [] as any[] };
    let node: any = leaf;
    for (let i = 0; i < 70; i += 1) node = { id: `n${i}`, type: 'group', name: 'a/b~c', children: [node] };
    const doc: any = { id: 'd', slides: [{ id: 'deep', objects: [node], 'we/ird~': { objects: [node] } }] };
    const { document: out, omitted } = boundedDocument(doc);
    expect(omitted.map((o) => o.slideId)).toEqual(['deep', 'deep']);
    expect(omitted[0]!.path).toBe(`/slides/0/objects/0${'/children/0'.repeat(63)}/children`);
    expect(omitted[1]!.path).toBe(`/slides/0/we~1ird~0/objects/0${'/children/0'.repeat(63)}/children`);
    let depth = 0;
    for (let n: any = out.slides[0]!.objects![0]; n; n = n.children?.[0]) depth += 1;
    expect(depth).toBe(64);
    expect(boundedDocument({ id: 'x', slides: [{ id: 's', 'a/b~': { objects: [] } }] } as any).omitted).toEqual([]);
  });
});
