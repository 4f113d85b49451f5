import { describe, expect, it } from 'vitest';
import { hasQuestionResponse, scoreQuestion } from '../src/engine/scoring';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';

const resolver = createResolver(BUILT_IN_PROFILES.generic!);
const score = (q: any, r: unknown) => scoreQuestion({ id: 'q', ...q }, r, { resolver });
const partial = (extra: Record<string, unknown> = {}) => ({
  scoring: { partialCredit: true, correctPoints: 10, incorrectPoints: 0, ...extra },
});

describe('question scoring', () => {
  it.each([
    ['multiple_choice', { correctChoiceId: 'a' }, 'a', true],
    ['multiple_choice', { correctChoiceId: 'a' }, { choiceId: 'b' }, false],
    ['true_false', { correctValue: false }, { value: false }, true],
    ['fill_in_blank', { acceptedAnswers: [{ text: 'Paris' }] }, 'paris', true],
    ['fill_in_blank', { acceptedAnswers: [{ text: 'Paris', caseSensitive: true }] }, 'paris', false],
    ['fill_in_blank', { acceptedAnswers: [{ text: 'Paris' }] }, 'Paris ', false],
    ['fill_in_blank', { acceptedAnswers: [{ text: 'Paris' }], trimWhitespace: true }, 'Paris ', true],
    ['numeric', { answer: { equals: 0.3 } }, 0.1 + 0.2, false],
    ['numeric', { answer: { equals: 0.3, tolerance: 1e-9 } }, 0.1 + 0.2, true],
    ['numeric', { answer: { min: 1, max: 2 } }, { value: 2 }, true],
    ['numeric', { answer: { equals: 1 } }, Infinity, false],
    ['sequence', { correctOrder: ['a', 'b'] }, { order: ['a', 'b'] }, true],
    ['sequence', { correctOrder: ['a', 'b'] }, ['b', 'a'], false],
    [
      'hotspot',
      {
        regions: [
          {
            id: 'r',
            shape: 'polygon',
            points: [
              { x: 0, y: 0 },
              { x: 10, y: 0 },
              { x: 0, y: 10 },
            ],
          },
        ],
        correctRegionIds: ['r'],
      },
      { point: { x: 5, y: 5 } },
      true,
    ],
    [
      'hotspot',
      {
        regions: [
          {
            id: 'r',
            shape: 'rectangle',
            points: [
              { x: 0, y: 0 },
              { x: 10, y: 10 },
            ],
          },
        ],
        correctRegionIds: ['r'],
      },
      { x: 10, y: 0 },
      true,
    ],
    [
      'hotspot',
      {
        regions: [
          {
            id: 'r',
            shape: 'ellipse',
            points: [
              { x: 0, y: 0 },
              { x: 0, y: 10 },
            ],
          },
        ],
        correctRegionIds: ['r'],
      },
      { x: 0, y: 5 },
      false,
    ],
    [
      'hotspot',
      {
        regions: [
          {
            id: 'r',
            shape: 'ellipse',
            points: [
              { x: 0, y: 0 },
              { x: 10, y: 10 },
            ],
          },
        ],
        correctRegionIds: ['r'],
      },
      { x: 9.9, y: 9.9 },
      false,
    ],
    ['drag_and_drop', { correctPlacements: [{ draggableId: 'd', dropTargetId: 't' }] }, { d: 't' }, true],
    [
      'word_bank',
      { correctTokens: [{ blankId: 'b', tokenId: 'k' }] },
      { tokens: [{ blankId: 'b', tokenId: 'k' }] },
      true,
    ],
    [
      'categorize',
      { correctAssignments: [{ itemId: 'i', categoryId: 'c' }] },
      [{ itemId: 'i', categoryId: 'x' }],
      false,
    ],
  ])('%s %j answered %j is correct: %s', (type, key, response, correct) => {
    const r = score({ type, ...key }, response);
    expect(r.correct).toBe(correct);
    expect(r.points).toBe(correct ? 10 : 0);
    expect(r.maxPoints).toBe(10);
  });

  it('gives partial credit with penalties for multiple response', () => {
    const q = { type: 'multiple_response', correctChoiceIds: ['a', 'b'], ...partial() };
    expect(score(q, ['a', 'b', 'c'])).toMatchObject({ correct: false, points: 5, partial: 0.5 });
    expect(score({ ...q, scoring: {} }, ['a', 'b', 'c'])).toMatchObject({ correct: false, points: 0 });
    expect(score(q, { choiceIds: ['a', 'b'] })).toMatchObject({ correct: true, points: 10, partial: 1 });
    expect(score(q, { choiceIds: ['a', 'a'], extra: 1 })).toMatchObject({ correct: false, points: 0, partial: 0 });
  });

  it('uses the midpoint with negative incorrect points and never goes below them', () => {
    const q = {
      type: 'matching',
      correctPairs: [
        { sourceId: 's1', targetId: 't1' },
        { sourceId: 's2', targetId: 't2' },
      ],
      ...partial({ incorrectPoints: -4 }),
    };
    expect(
      score(q, {
        pairs: [
          { sourceId: 's1', targetId: 't1' },
          { sourceId: 's2', targetId: 'tx' },
        ],
      }).points,
    ).toBe(3);
    expect(score(q, { s1: 'tx', s2: 'ty', s9: 't1' }).points).toBe(-4);
  });

  it('charges a penalty for an unknown source but not for a wrong target', () => {
    const q = {
      type: 'matching',
      correctPairs: [
        { sourceId: 's1', targetId: 't1' },
        { sourceId: 's2', targetId: 't2' },
      ],
      ...partial(),
    };
    expect(score(q, { s1: 't1', s2: 'wrong' }).partial).toBe(0.5);
    expect(score(q, { s1: 't1', s2: 't2', s3: 't1' })).toMatchObject({ correct: false, partial: 0.5 });
  });

  it('leaves surveys and unresolved keys unscored', () => {
    expect(score({ type: 'likert' }, { ratings: { a: 1 } })).toEqual({
      correct: null,
      points: 0,
      maxPoints: 0,
      reason: 'survey',
      answerKeyStatus: 'declared',
    });
    expect(score({ type: 'multiple_choice', correctChoiceId: 'a', scoring: { mode: 'survey' } }, 'a').reason).toBe(
      'survey',
    );
    expect(score({ type: 'multiple_choice', correctChoiceId: 'a', answerKeyStatus: 'unresolved' }, 'a')).toMatchObject({
      correct: null,
      reason: 'unresolved',
      maxPoints: 10,
    });
    expect(score({ type: 'multiple_choice' }, 'a').reason).toBe('unresolved');
    expect(
      score(
        {
          type: 'matching',
          correctPairs: [
            { sourceId: 's', targetId: 'a' },
            { sourceId: 's', targetId: 'b' },
          ],
        },
        { s: 'a' },
      ).reason,
    ).toBe('unresolved');
    expect(score({ type: 'hotspot', regions: [], correctRegionIds: ['r'] }, { x: 1, y: 1 }).reason).toBe('unresolved');
  });

  it('notes partial credit asked for on an all-or-nothing kind', () => {
    const notes: unknown[] = [];
    const r = scoreQuestion(
      { id: 'tf', type: 'true_false', correctValue: true, scoring: { partialCredit: true } },
      true,
      { resolver, onNote: (n) => notes.push(n) },
    );
    expect(r.notes).toEqual([{ type: 'partialCreditSkipped', questionId: 'tf', questionType: 'true_false' }]);
    expect(notes).toEqual(r.notes);
    expect(r.points).toBe(10);
  });

  it.each([
    ['multiple_choice', ' ', false],
    ['multiple_choice', { choiceId: 'a' }, true],
    ['multiple_response', [], false],
    ['true_false', { value: false }, true],
    ['numeric', NaN, false],
    ['hotspot', { point: { x: 1, y: 2 } }, true],
    ['likert', { ratings: {} }, false],
    ['likert', { s1: 3 }, true],
    ['essay', '  ', false],
    ['matching', {}, false],
    ['matching', { pairs: [] }, false],
    ['categorize', [{ itemId: 'i', categoryId: 'c' }], true],
    ['sequence', null, false],
  ])('%s response %j counts as given: %s', (type, response, given) => {
    expect(hasQuestionResponse({ id: 'q', type }, response)).toBe(given);
  });
});
