// The question and results editors' rules, and their patches through the real question builder.
import { describe, expect, it } from 'vitest';
import { set_question_content, type JsonObject } from '@dunmarrow/ops';

import * as Q from '../../src/inspector/question/question-patches';
import * as R from '../../src/inspector/question/results-rules';

const text = (plain: string) => ({ plain });
const choices = (...ids: string[]) => ids.map((id) => ({ id, content: text(id.toUpperCase()) }));

const QUESTIONS: Record<string, JsonObject> = {
  mc: {
    id: 'mc',
    type: 'multiple_choice',
    prompt: text('Pick'),
    choices: choices('a', 'b', 'c'),
    correctChoiceId: 'b',
  },
  mc2: { id: 'mc2', type: 'multiple_choice', prompt: text('Pick'), choices: choices('a', 'b'), correctChoiceId: 'a' },
  mr: {
    id: 'mr',
    type: 'multiple_response',
    prompt: text('Pick'),
    choices: choices('a', 'b', 'c'),
    correctChoiceIds: ['a', 'c'],
  },
  hs: {
    id: 'hs',
    type: 'hotspot',
    prompt: text('Where'),
    regions: [
      {
        id: 'r1',
        shape: 'rectangle',
        points: [
          { x: 10, y: 10 },
          { x: 50, y: 30 },
        ],
      },
      {
        id: 'r2',
        shape: 'polygon',
        points: [
          { x: 0, y: 0 },
          { x: 9, y: 0 },
          { x: 4, y: 8 },
        ],
      },
    ],
    correctRegionIds: ['r1'],
  },
  lk: {
    id: 'lk',
    type: 'likert',
    prompt: text('Rate'),
    statements: [{ id: 's1', content: text('Fun') }],
    scale: [1, 2, 3, 4, 5].map((value) => ({ value, label: `L${value}` })),
  },
  seq: {
    id: 'seq',
    type: 'sequence',
    prompt: text('Order'),
    items: choices('x', 'y', 'z'),
    correctOrder: ['z', 'x'],
  },
  num: { id: 'num', type: 'numeric', prompt: text('How many'), answer: { min: 1, max: 5 } },
  dnd: {
    id: 'dnd',
    type: 'drag_and_drop',
    prompt: text('Drag'),
    draggables: choices('d1', 'd2'),
    dropTargets: choices('t1'),
    correctPlacements: [{ draggableId: 'd1', dropTargetId: 't1' }],
  },
  essay: { id: 'essay', type: 'essay', prompt: text('Write'), maxLength: 200 },
};

const course = (...qs: JsonObject[]): JsonObject => ({
  schemaVersion: '0.1.0',
  id: 'c',
  title: 'C',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 960, height: 540 },
  slides: [{ id: 's1', kind: 'question', layout: 'fixed', title: 'Q', objects: [] }],
  questions: qs,
});
const patched = (question: JsonObject, patch: Q.Patch) =>
  set_question_content(course(structuredClone(question)), { questionId: question.id, ...patch });

describe('hotspot regions', () => {
  it.each([
    [
      'rectangle → polygon',
      'rectangle',
      'polygon',
      [
        [10, 10],
        [50, 30],
      ],
      [
        [10, 10],
        [50, 10],
        [30, 30],
      ],
    ],
    [
      'polygon → ellipse keeps two',
      'polygon',
      'ellipse',
      [
        [0, 0],
        [9, 0],
        [4, 8],
      ],
      [
        [0, 0],
        [9, 0],
      ],
    ],
    [
      'polygon of one point → rectangle takes the defaults',
      'polygon',
      'rectangle',
      [[5, 5]],
      [
        [5, 5],
        [140, 100],
      ],
    ],
    [
      'rectangle of no points → polygon from defaults',
      'rectangle',
      'polygon',
      [],
      [
        [20, 20],
        [140, 20],
        [80, 100],
      ],
    ],
  ])('%s', (_n, from, to, given, expected) => {
    const pts = (given as number[][]).map(([x, y]) => ({ x: x!, y: y! }));
    expect(Q.reshapePoints(pts, from, to).map((p) => [p.x, p.y])).toEqual(expected);
  });

  it.each([
    ['10,10 50', 'r1', 'Region "r1" (rectangle) requires exactly 2 x,y points.'],
    ['a,b c,d', 'r1', 'Region "r1" (rectangle) requires exactly 2 x,y points.'],
    ['1,1 2,2', 'r2', 'Region "r2" (polygon) requires at least 3 x,y points.'],
  ])('points %j on %s are refused', (points, id, message) => {
    expect(Q.regionPointsPatch(QUESTIONS.hs!, id, points)).toEqual({ error: message });
  });

  it('a rectangle keeps its first two pairs, and the builder takes the patch', () => {
    const out = Q.regionPointsPatch(QUESTIONS.hs!, 'r1', '1,2 3,4 5,6');
    expect(out).toEqual({
      patch: {
        regions: [
          {
            id: 'r1',
            shape: 'rectangle',
            points: [
              { x: 1, y: 2 },
              { x: 3, y: 4 },
            ],
          },
          Q.regionsOf(QUESTIONS.hs!)[1],
        ],
      },
    });
    expect(patched(QUESTIONS.hs!, (out as { patch: Q.Patch }).patch).ops).toHaveLength(1);
  });

  it('unticking the last correct region is refused; removing it makes the first remaining one correct', () => {
    expect(Q.regionCorrectPatch(QUESTIONS.hs!, 'r1', false)).toEqual({ error: Q.HOTSPOT_NEEDS_ONE });
    expect(Q.removeRegion(QUESTIONS.hs!, 'r1')).toMatchObject({ patch: { correctRegionIds: ['r2'] } });
  });

  it('a new region is offset by the number of regions', () => {
    expect(Q.addRegion(QUESTIONS.hs!)).toMatchObject({
      regions: [
        {},
        {},
        {
          shape: 'rectangle',
          points: [
            { x: 100, y: 100 },
            { x: 220, y: 180 },
          ],
        },
      ],
    });
  });
});

describe('choices', () => {
  it.each([
    ['mc', 'b', true, false],
    ['mc', 'a', true, true],
    ['mc2', 'b', false, false],
    ['mr', 'a', true, false],
    ['mr', 'b', true, true],
  ])('%s choice %s: Remove shown %s, usable %s', (q, id, shown, usable) => {
    expect(Q.showsRemove(QUESTIONS[q]!, 'choices')).toBe(shown);
    expect(Q.showsRemove(QUESTIONS[q]!, 'choices') && Q.canRemoveEntry(QUESTIONS[q]!, 'choices', id)).toBe(usable);
  });

  it('multiple response: the last correct choice cannot be unticked; others go out in choice order', () => {
    const one = { ...QUESTIONS.mr!, correctChoiceIds: ['c'] };
    expect(Q.toggleResponse(one, 'c', false)).toEqual({ error: Q.MR_NEEDS_ONE });
    expect(Q.toggleResponse(QUESTIONS.mr!, 'b', true)).toEqual({ patch: { correctChoiceIds: ['a', 'b', 'c'] } });
  });

  it('choice text: unchanged or blank sends nothing, mixed formatting asks first, markup goes out as text', () => {
    const entry = { id: 'a', content: text('A') };
    expect(Q.choiceText(entry, 'A')).toBeNull();
    expect(Q.choiceText(entry, '  ')).toBeNull();
    const mixed = {
      id: 'a',
      content: {
        plain: 'Bold plain',
        paragraphs: [{ runs: [{ text: 'Bold', style: { bold: true } }, { text: ' plain' }] }],
      },
    };
    expect(Q.choiceText(mixed, 'x')).toBe('flatten');
    const markup = Q.choiceText(entry, '<b>x</b>') as { patch: Q.Patch };
    const plan = patched(QUESTIONS.mc!, markup.patch);
    expect(JSON.stringify(plan.ops)).toContain('"plain":"<b>x</b>"');
  });

  it('new entries are named by their word and the new length', () => {
    expect(Q.addEntry(QUESTIONS.mc!, 'choices', 'Choice')).toEqual({
      addChoice: { list: 'choices', text: 'Choice 4' },
    });
    expect(Q.addEntry(QUESTIONS.dnd!, 'dropTargets', 'Zone')).toEqual({
      addChoice: { list: 'dropTargets', text: 'Zone 2' },
    });
  });
});

describe('answer keys by type', () => {
  it.each<[string, Q.NumericFields, Q.Outcome]>([
    [
      'exact',
      { mode: 'exact', equals: '4', tolerance: '', min: '', max: '' },
      { patch: { numericAnswer: { equals: 4 } } },
    ],
    [
      'exact ± 0.5',
      { mode: 'exact', equals: '4', tolerance: '0.5', min: '', max: '' },
      { patch: { numericAnswer: { equals: 4, tolerance: 0.5 } } },
    ],
    ['bad equals', { mode: 'exact', equals: 'x', tolerance: '', min: '', max: '' }, null],
    ['negative tolerance', { mode: 'exact', equals: '4', tolerance: '-1', min: '', max: '' }, null],
    [
      'range',
      { mode: 'range', equals: '', tolerance: '', min: '1', max: '9' },
      { patch: { numericAnswer: { min: 1, max: 9 } } },
    ],
    ['min above max', { mode: 'range', equals: '', tolerance: '', min: '9', max: '1' }, { error: Q.RANGE_RULE }],
    ['range of words', { mode: 'range', equals: '', tolerance: '', min: 'a', max: '1' }, { error: Q.RANGE_RULE }],
  ])('numeric %s', (_n, fields, outcome) => {
    expect(Q.numericPatch(fields)).toEqual(outcome);
  });

  it('numeric fields start from the stored answer', () => {
    expect(Q.numericFields(QUESTIONS.num!)).toMatchObject({ mode: 'range', min: '1', max: '5' });
  });

  it('sequence: shown in stored order with missing items after; moves and additions keep every item', () => {
    expect(Q.orderedItems(QUESTIONS.seq!).map((i) => i.id)).toEqual(['z', 'x', 'y']);
    expect(Q.moveItem(QUESTIONS.seq!, 'y', -1)).toEqual({ patch: { correctOrder: ['z', 'y', 'x'] } });
    expect(Q.moveItem(QUESTIONS.seq!, 'z', -1)).toBeNull();
    const added = Q.addItem(QUESTIONS.seq!);
    expect(added.correctOrder).toEqual(['z', 'x', 'y', 'seq-item-4']);
    expect(patched(QUESTIONS.seq!, added).ops.length).toBeGreaterThan(0);
  });

  it('drag and drop: leaving no placement is refused', () => {
    expect(Q.placementPatch(QUESTIONS.dnd!, 'd1', '')).toEqual({ error: Q.DND_NEEDS_ONE });
    expect(Q.placementPatch(QUESTIONS.dnd!, 'd2', 't1')).toEqual({
      patch: {
        correctPlacements: [
          { draggableId: 'd1', dropTargetId: 't1' },
          { draggableId: 'd2', dropTargetId: 't1' },
        ],
      },
    });
  });

  it('likert: 1 to 5 gains 6 "Option 6"; a word as value or a blank label puts the old one back', () => {
    expect(Q.addScalePoint(QUESTIONS.lk!).scale).toContainEqual({ value: 6, label: 'Option 6' });
    expect(Q.scalePointPatch(QUESTIONS.lk!, 0, { value: 'abc' })).toEqual({ revert: true });
    expect(Q.scalePointPatch(QUESTIONS.lk!, 0, { label: ' ' })).toEqual({ revert: true });
  });
});

describe('common fields', () => {
  it.each([
    ['', { patch: { correctPoints: null } }],
    ['120', { patch: { correctPoints: 120 } }],
    ['0', { patch: { correctPoints: 0 } }],
    ['-1', { revert: true }],
    ['abc', { revert: true }],
  ])('points %j', (typed, outcome) => expect(Q.pointsPatch(typed)).toEqual(outcome));

  it.each([
    ['', { patch: { maxLength: null } }],
    ['40', { patch: { maxLength: 40 } }],
    ['0', { revert: true }],
    ['2.5', { revert: true }],
  ])('essay length %j', (typed, outcome) => expect(Q.maxLengthPatch(typed)).toEqual(outcome));

  it('attempts offer the stored odd number; survey questions have no points', () => {
    expect(Q.attemptChoices({ attempts: 7 })).toEqual(['', '1', '2', '3', '7', 'unlimited']);
    expect([QUESTIONS.lk, QUESTIONS.essay, QUESTIONS.mc].map((q) => Q.isSurvey(q!))).toEqual([true, true, false]);
  });
});

describe('results editor', () => {
  const percent = { id: 'quiz', title: 'Quiz', passingScore: { percent: 80 }, questionIds: ['mc'] };
  const points = { ...percent, passingScore: { points: 10 } };
  it.each<[string, JsonObject, string, R.QuizChange]>([
    ['120 %', percent, '120', 'revert'],
    ['-1 %', percent, '-1', 'revert'],
    ['blank', percent, '', 'revert'],
    ['70 %', percent, '70', { builder: 'score', input: { score: 70 } }],
    ['120 points', points, '120', { builder: 'score', input: { score: 120 } }],
    ['same', percent, '80', null],
  ])('passing score %s', (_n, quiz, typed, change) => expect(R.scoreChange(quiz, typed)).toEqual(change));

  it.each<[string, R.QuizChange]>([
    ['', { builder: 'options', input: { attempts: null } }],
    ['3', { builder: 'options', input: { attempts: 3 } }],
    ['1.5', 'revert'],
    ['0', 'revert'],
  ])('attempt count %j', (typed, change) => expect(R.attemptCountChange(typed)).toEqual(change));

  it('switching the score mode carries the number over, clamped to a percent', () => {
    expect(R.modeChange(points, 'percent')).toEqual({ builder: 'options', input: { passingScore: { percent: 10 } } });
    expect(R.modeChange({ ...points, passingScore: { points: 150 } }, 'percent')).toEqual({
      builder: 'options',
      input: { passingScore: { percent: 100 } },
    });
  });

  it('unticking every bank sends null; questions go out in course order without likert and essay', () => {
    const doc = course(QUESTIONS.essay!, QUESTIONS.mr!, QUESTIONS.mc!);
    doc.questionPools = [{ id: 'p1', questionIds: ['mc'] }];
    expect(R.includedBanksChange(doc, { ...percent, poolIds: ['p1'] }, 'p1', false)).toEqual({
      builder: 'options',
      input: { questionPoolIds: null },
    });
    expect(R.includedQuestionsChange(doc, percent, 'mr', true)).toEqual({
      builder: 'options',
      input: { questionIds: ['mr', 'mc'] },
    });
  });
});
