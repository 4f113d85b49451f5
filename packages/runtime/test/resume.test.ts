import { describe, expect, it } from 'vitest';
import {
  captureState,
  estimateSize,
  registerResumeHost,
  restoreState,
  serializeState,
  truncatedTo,
  type ResumeSnapshot,
  type ResumeState,
  type TruncationResult,
} from '../src/resume';

function course(extra: Record<string, unknown> = {}) {
  return {
    id: 'course-1',
    schemaVersion: '1.0.0',
    title: 'Course',
    slides: [
      { id: 's1', layers: [{ id: 'L1' }, { id: 'L2' }] },
      { id: 's2' },
      { id: 'qs1', kind: 'question', questionId: 'q1' },
      { id: 'qs3', kind: 'question', questionId: 'q3' },
    ],
    variables: [
      { id: 'name', name: 'Name', type: 'text', kind: 'user', defaultValue: '' },
      { id: 'count', name: 'Count', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'dice', name: 'Dice', type: 'number', kind: 'random', random: { min: 1, max: 6 } },
      { id: 'sys', name: 'Sys', type: 'number', kind: 'system' },
    ],
    questions: [
      { id: 'q1', type: 'multipleChoice' },
      { id: 'q2', type: 'multipleChoice', answerKeyStatus: 'unresolved' },
      { id: 'q3', type: 'multipleChoice' },
    ],
    questionPools: [{ id: 'pool1', questionIds: ['q3'], drawCount: 1 }],
    quizzes: [{ id: 'quiz1', questionIds: ['q1', 'q2'], poolIds: ['pool1'] }],
    ...extra,
  };
}

function snapshot(over: Partial<ResumeSnapshot> = {}): ResumeSnapshot {
  return {
    currentSlideId: 's1',
    visitedSlideIds: ['s1'],
    variables: { name: 'Zoë', count: 3, sys: 9 },
    questionResponses: [['q1', { choiceId: 'a' }]],
    questionSubmissions: {
      q1: {
        outcome: 'correct',
        correct: true,
        points: 10,
        maxPoints: 10,
        attempt: 1,
        incorrectAttempts: 0,
        locked: true,
      },
    },
    quizzes: { quiz1: { attemptCount: 0, complete: false, presentedQuestionIds: ['q1', 'q2', 'q3'], drawSeed: 42 } },
    attemptTimers: [],
    revisit: { mode: 'resume', source: 'document' },
    openLayerIds: ['L1'],
    ...over,
  };
}

function setup(doc: any = course(), snap: ResumeSnapshot = snapshot()) {
  const player = {};
  const applied: ResumeState[] = [];
  const reports: TruncationResult[] = [];
  const host = {
    document: doc,
    snap,
    restorable: true,
    snapshot: () => host.snap,
    canRestore: () => host.restorable,
    apply: (s: ResumeState) => applied.push(s),
    report: (r: TruncationResult) => reports.push(r),
  };
  const unregister = registerResumeHost(player, host);
  return { player, host, applied, reports, unregister };
}

function record(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    v: 1,
    c: 'course-1',
    d: '1.0.0',
    s: 's2',
    h: ['s1', 's2'],
    u: [
      ['name', 'Ann'],
      ['dice', 4],
    ],
    r: [['q1', ['a']]],
    q: [['q1', 'correct', true, 10, 10, 1, 0, true, 'declared']],
    k: [['quiz1', 1, true, ['q1', 'q3']]],
    ...over,
  };
}

function nested(depth: number): unknown {
  let v: unknown = [];
  for (let i = 1; i < depth; i++) v = [v];
  return v;
}

describe('resume record writing', () => {
  it('captures the record in key order with escaped text', () => {
    const { player } = setup();
    const text = serializeState(player);
    expect(text).toMatch(/^[\x20-\x7e]+$/);
    expect(text).toContain('"Zo\\u00eb"');
    const parsed = JSON.parse(text);
    expect(Object.keys(parsed)).toEqual(['v', 'c', 'd', 's', 'h', 'u', 'r', 'q', 'k', 'l']);
    expect(parsed.u).toEqual([
      ['name', 'Zoë'],
      ['count', 3],
    ]);
    expect(parsed.q).toEqual([['q1', 'correct', true, 10, 10, 1, 0, true, 'declared']]);
    expect(parsed.k).toEqual([['quiz1', 0, false, ['q1', 'q2', 'q3'], 42]]);
    expect(parsed.l).toEqual(['L1']);
    expect(estimateSize(parsed)).toBe(text.length);
  });

  it('writes the question’s own answer key status', () => {
    const doc = course({ questions: [{ id: 'q1', type: 'multipleChoice', answerKeyStatus: 'inferred' }] });
    const { player } = setup(doc);
    expect(captureState(player).q[0]![8]).toBe('inferred');
  });

  it('writes characters outside the basic plane as two escapes', () => {
    const { player } = setup(course(), snapshot({ variables: { name: 'a😀' } }));
    expect(serializeState(player)).toContain('"a\\ud83d\\ude00"');
  });

  it('adds timers only for courses with time limits and layers only for resumed slides', () => {
    const doc = course({ quizzes: [{ id: 'quiz1', questionIds: ['q1'], timeLimitSeconds: 60 }] });
    const { player } = setup(
      doc,
      snapshot({
        revisit: { mode: 'reset' },
        attemptTimers: [
          { kind: 'quiz', id: 'quiz1', remainingMs: 5000, status: 'running', notices: 1, quizAttempt: 0 },
        ],
        quizzes: { quiz1: { attemptCount: 0, complete: false, presentedQuestionIds: ['q1'] } },
      }),
    );
    const state = captureState(player);
    expect(state.t).toEqual([['quiz', 'quiz1', 5000, 'running', 1, 0]]);
    expect(state.l).toBeUndefined();
  });

  it('refuses unknown and unmounted players', () => {
    expect(() => captureState({})).toThrow('Cannot serialize an unknown or disposed player.');
    const { player, unregister } = setup(course(), snapshot({ currentSlideId: null }));
    expect(() => captureState(player)).toThrow('Cannot serialize an unmounted player.');
    unregister();
    expect(() => serializeState(player)).toThrow('Cannot serialize an unknown or disposed player.');
  });

  it('refuses a record that its own reading would refuse', () => {
    const { player } = setup(course(), snapshot({ questionResponses: { q1: Number.NaN } }));
    expect(() => serializeState(player)).toThrow(new TypeError('Player resume state is not finite bounded JSON data.'));
  });

  it('checks the limit', () => {
    const { player } = setup();
    for (const maxChars of [-1, 64001, 1.5]) {
      expect(() => serializeState(player, { maxChars })).toThrow(
        new RangeError('Suspend data limit must be an integer between 0 and 64000 characters.'),
      );
    }
    expect(() => truncatedTo(captureState(player), -1)).toThrow(
      'Suspend data limit must be a nonnegative safe integer.',
    );
  });
});

describe('resume record shortening', () => {
  const many = Array.from({ length: 40 }, (_, i) => `slide-with-a-long-id-${i}`);
  const doc = course({ slides: [{ id: 's1', layers: [{ id: 'L1' }] }, ...many.map((id) => ({ id }))] });

  it('drops open layers first, then the visited slides, and reports it', () => {
    const { player, reports } = setup(doc, snapshot({ visitedSlideIds: ['s1', ...many] }));
    const full = captureState(player);
    const withoutLayers = estimateSize({ ...full, l: undefined } as ResumeState);
    const withoutHistory = estimateSize({ ...full, l: undefined, h: [] } as ResumeState);

    expect(JSON.parse(serializeState(player, { maxChars: withoutLayers })).h).toHaveLength(41);
    expect(reports.at(-1)!.dropped).toEqual(['openLayers']);

    const text = serializeState(player, { maxChars: withoutHistory });
    expect(JSON.parse(text).h).toEqual([]);
    expect(reports.at(-1)).toMatchObject({
      dropped: ['openLayers', 'visitedSlides'],
      fits: true,
      originalSize: estimateSize(full),
    });

    expect(() => serializeState(player, { maxChars: withoutHistory - 1 })).toThrow(
      new RangeError(`Essential suspend data exceeds the limit (${withoutHistory} characters).`),
    );
    expect(reports.at(-1)!.fits).toBe(false);
  });

  it('reports nothing when the record fits', () => {
    const { player, reports } = setup();
    serializeState(player);
    expect(reports).toEqual([]);
  });

  it('accepts nothing at a limit of 0', () => {
    const { player, applied } = setup();
    expect(() => serializeState(player, { maxChars: 0 })).toThrow('Essential suspend data exceeds the limit (');
    expect(restoreState(player, JSON.stringify(record()), { maxChars: 0 })).toBe(false);
    expect(applied).toEqual([]);
  });
});

describe('resume record reading', () => {
  it('round-trips a written record', () => {
    const { player, applied } = setup();
    const text = serializeState(player);
    expect(restoreState(player, text)).toBe(true);
    expect(applied[0]).toEqual(JSON.parse(text));
  });

  const refused: Array<[string, unknown, Record<string, unknown>?]> = [
    ['not a string', 42],
    ['empty', ''],
    ['truncated', JSON.stringify(record()).slice(0, -5)],
    ['over the limit', JSON.stringify(record({ pad: 'x'.repeat(5000) }))],
    ['holding a character above 0x7E', JSON.stringify(record({ u: [['name', 'é']] }))],
    ['holding a control character', JSON.stringify(record()).replace('Ann', 'A\tn')],
    ['not an object', '[1,2,3]'],
    ['from another course', JSON.stringify(record({ c: 'other' }))],
    ['of another schema version', JSON.stringify(record({ d: '2.0.0' }))],
    ['of record version 2', JSON.stringify(record({ v: 2 }))],
    ['with h not a list of strings', JSON.stringify(record({ h: ['s1', 3] }))],
    ['with l not a list of strings', JSON.stringify(record({ l: 'L1' }))],
    ['with a row that is not a list', JSON.stringify(record({ u: [{ name: 'x' }] }))],
    ['with a row id that is not text', JSON.stringify(record({ r: [[1, 'x']] }))],
    [
      'with duplicate variable rows',
      JSON.stringify(
        record({
          u: [
            ['name', 'a'],
            ['name', 'b'],
          ],
        }),
      ),
    ],
    [
      'with duplicate response rows',
      JSON.stringify(
        record({
          r: [
            ['q1', 1],
            ['q1', 2],
          ],
        }),
      ),
    ],
    [
      'with duplicate submission rows',
      JSON.stringify(record({ q: [record().q as unknown[]][0]!.concat(record().q as unknown[]) })),
    ],
    [
      'with duplicate quiz rows',
      JSON.stringify(
        record({
          k: [
            ['quiz1', 0, false, []],
            ['quiz1', 0, false, []],
          ],
        }),
      ),
    ],
    ['with a variable of the wrong type', JSON.stringify(record({ u: [['count', '3']] }))],
    ['with a random value out of range', JSON.stringify(record({ u: [['dice', 7]] }))],
    ['with a three-member variable row', JSON.stringify(record({ u: [['name', 'a', 'b']] }))],
    ['with a response nested 33 levels deep', JSON.stringify(record({ r: [['q1', nested(33)]] }))],
    ['with a response of 513 values', JSON.stringify(record({ r: [['q1', Array.from({ length: 512 }, () => 0)]] }))],
    ['with a bad outcome', JSON.stringify(record({ q: [['q1', 'great', true, 10, 10, 1, 0, true, 'declared']] }))],
    [
      'with more incorrect attempts than attempts',
      JSON.stringify(record({ q: [['q1', 'incorrect', false, 0, 10, 1, 2, false, 'declared']] })),
    ],
    [
      'with another answer key status',
      JSON.stringify(record({ q: [['q1', 'correct', true, 10, 10, 1, 0, true, 'inferred']] })),
    ],
    [
      'with an unresolved key that scored',
      JSON.stringify(record({ q: [['q2', 'correct', null, 5, 10, 1, 0, true, 'unresolved']] })),
    ],
    ['with an eight-member submission', JSON.stringify(record({ q: [['q1', 'correct', true, 10, 10, 1, 0, true]] }))],
    ['with a bad draw seed', JSON.stringify(record({ k: [['quiz1', 0, false, [], -1]] }))],
    [
      'with timers for a course without time limits',
      JSON.stringify(record({ t: [['question', 'q1', 0, 'expired', 0]] })),
    ],
    ['with timers that are not a list', JSON.stringify(record({ t: {} }))],
  ];

  it.each(refused)('refuses a record %s, leaving the player untouched', (_name, data) => {
    const { player, applied } = setup();
    expect(restoreState(player, data)).toBe(false);
    expect(applied).toEqual([]);
  });

  it('accepts a response at the nesting and size bounds', () => {
    const { player, applied } = setup();
    const bounds = record({
      r: [
        ['q1', nested(32)],
        ['q3', Array.from({ length: 511 }, () => 0)],
      ],
    });
    expect(restoreState(player, JSON.stringify(bounds))).toBe(true);
    expect(applied).toHaveLength(1);
  });

  it('refuses when the player cannot restore or is unknown', () => {
    const { player, host, applied } = setup();
    host.restorable = false;
    expect(restoreState(player, JSON.stringify(record()))).toBe(false);
    expect(restoreState({}, JSON.stringify(record()))).toBe(false);
    expect(applied).toEqual([]);
  });

  it('cleans what it can keep', () => {
    const { player, applied } = setup();
    const data = record({
      s: 'deleted',
      h: ['s1', 'deleted', 's2', 's1'],
      u: [
        ['gone', 1],
        ['sys', 3],
        ['name', 'Ann'],
      ],
      r: [
        ['gone', 1],
        ['q1', ['a']],
      ],
      k: [['quiz1', 1, true, ['q3', 'q1', 'q3', 'zzz']]],
      l: ['L1'],
    });
    expect(restoreState(player, JSON.stringify(data))).toBe(true);
    expect(applied[0]).toEqual({
      v: 1,
      c: 'course-1',
      d: '1.0.0',
      s: null,
      h: ['s1', 's2'],
      u: [['name', 'Ann']],
      r: [['q1', ['a']]],
      q: [['q1', 'correct', true, 10, 10, 1, 0, true, 'declared']],
      k: [['quiz1', 1, true, ['q3', 'q1']]],
    });
  });

  it('keeps only layers of the saved slide', () => {
    const { player, applied } = setup();
    expect(restoreState(player, JSON.stringify(record({ s: 's1', l: ['L2', 'nope', 'L2'] })))).toBe(true);
    expect(applied[0]!.l).toEqual(['L2']);
  });

  it('keeps a __proto__ key of a response as plain data', () => {
    const { player, applied } = setup();
    const data =
      '{"v":1,"c":"course-1","d":"1.0.0","s":"s1","h":[],"u":[],"r":[["q1",{"__proto__":{"polluted":1}}]],"q":[],"k":[]}';
    expect(restoreState(player, data)).toBe(true);
    const response = applied[0]!.r[0]![1] as Record<string, unknown>;
    expect(Object.getPrototypeOf(response)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  describe('timers', () => {
    const timed = course({
      questions: [
        { id: 'q1', type: 'multipleChoice', timeLimitSeconds: 30 },
        { id: 'q3', type: 'multipleChoice' },
      ],
      quizzes: [{ id: 'quiz1', questionIds: ['q1', 'q3'], timeLimitSeconds: 60 }],
    });
    const base = { r: [], q: [], u: [] };
    const cases: Array<[string, unknown, unknown, boolean]> = [
      ['absent although the course has limits', undefined, [['quiz1', 0, false, []]], false],
      [
        'a running quiz timer of the current attempt',
        [['quiz', 'quiz1', 1000, 'running', 3, 0]],
        [['quiz1', 0, false, []]],
        true,
      ],
      [
        'a running timer for a finished quiz',
        [['quiz', 'quiz1', 1000, 'running', 3, 0]],
        [['quiz1', 1, true, []]],
        false,
      ],
      [
        'a submitted timer of the finished attempt',
        [['quiz', 'quiz1', 1000, 'submitted', 0, 0]],
        [['quiz1', 1, true, []]],
        true,
      ],
      [
        'a submitted timer of another attempt',
        [['quiz', 'quiz1', 1000, 'submitted', 0, 1]],
        [['quiz1', 1, true, []]],
        false,
      ],
      ['a quiz timer without its quiz row', [['quiz', 'quiz1', 1000, 'running', 0, 0]], [], false],
      ['an expired timer with time left', [['question', 'q1', 5, 'expired', 0]], [], false],
      ['more time left than the limit', [['question', 'q1', 30001, 'running', 0]], [], false],
      ['notices above 7', [['question', 'q1', 10, 'running', 8]], [], false],
      ['a timer for a question without a limit', [['question', 'q3', 10, 'running', 0]], [], false],
      ['a question row of six members', [['question', 'q1', 10, 'running', 0, 0]], [], false],
      [
        'duplicate timer rows',
        [
          ['question', 'q1', 10, 'running', 0],
          ['question', 'q1', 10, 'running', 0],
        ],
        [],
        false,
      ],
      [
        'rows for deleted questions',
        [
          ['question', 'gone', 10, 'running', 0],
          ['question', 'q1', 0, 'expired', 7],
        ],
        [],
        true,
      ],
      ['a row of an unknown kind', [['slide', 's1', 0, 'running', 0]], [], false],
    ];
    it.each(cases)('%s', (_name, t, k, accepted) => {
      const { player, applied } = setup(timed);
      const data: Record<string, unknown> = record({ ...base, k });
      if (t !== undefined) data.t = t;
      expect(restoreState(player, JSON.stringify(data))).toBe(accepted);
      expect(applied.length).toBe(accepted ? 1 : 0);
    });
  });

  describe('reachability of pool questions', () => {
    const poolOnly = course({ slides: [{ id: 'qs3', kind: 'question', questionId: 'q3' }] });
    it('refuses a record that leaves no slide playable', () => {
      const { player } = setup(poolOnly, snapshot({ quizzes: {} }));
      expect(restoreState(player, JSON.stringify(record({ s: 'qs3', h: [], k: [['quiz1', 0, false, ['q1']]] })))).toBe(
        false,
      );
      expect(restoreState(player, JSON.stringify(record({ s: 'qs3', h: [], k: [['quiz1', 0, false, ['q3']]] })))).toBe(
        true,
      );
    });
    it('counts the player’s own draws for quizzes the record does not carry', () => {
      const { player } = setup(
        poolOnly,
        snapshot({ quizzes: { quiz1: { attemptCount: 0, complete: false, presentedQuestionIds: ['q3'] } } }),
      );
      expect(restoreState(player, JSON.stringify(record({ s: 'qs3', h: [], k: [] })))).toBe(true);
    });
  });
});
