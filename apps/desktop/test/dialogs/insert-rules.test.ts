// The insert dialogs' checks, and every question type's request through the real add_question tool.
import { describe, expect, it } from 'vitest';
import { OperationLog, courseTools, type JsonObject } from '@dunmarrow/ops';

import * as R from '../../src/dialogs/insert/insert-rules';
import { defaultItems, itemsProblem, previewCaption, widgetItem } from '../../src/dialogs/insert/widget-patterns';

function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'C',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [{ id: 's1', kind: 'content', layout: 'fixed', title: 'Start', objects: [] }],
    assets: [{ id: 'pic', type: 'image', uri: 'assets/pic.png', mimeType: 'image/png', width: 400, height: 300 }],
    sections: [{ id: 'sec', title: 'Part', slideIds: ['s1'] }],
  };
}

describe('tables', () => {
  it('shrinking 3 × 3 to 2 × 2 keeps the top-left cells; growing pads with blanks', () => {
    const cells = [
      ['a', 'b', 'c'],
      ['d', 'e', 'f'],
      ['g', 'h', 'i'],
    ];
    expect(R.resizeCells(cells, 2, 2)).toEqual([
      ['a', 'b'],
      ['d', 'e'],
    ]);
    expect(R.resizeCells([['a']], 2, 3)).toEqual([
      ['a', '', ''],
      ['', '', ''],
    ]);
  });
  it.each([
    [1, 1, true],
    [20, 12, true],
    [21, 2, false],
    [2, 13, false],
    [0, 2, false],
    [2.5, 2, false],
  ])('%s rows × %s columns allowed: %s', (rows, columns, ok) => expect(R.tableSizeOk(rows, columns)).toBe(ok));
});

describe('numbers typed into the forms', () => {
  it.each([
    ['100', 100],
    ['0', 0],
    ['55.5', 55.5],
    ['100.5', undefined],
    ['-1', undefined],
    ['abc', undefined],
    ['', undefined],
    ['1e400', undefined],
  ])('opacity %j', (text, value) => expect(R.opacityPercent(text)).toBe(value));

  it.each([
    ['percent', '80', 80],
    ['percent', '120', undefined],
    ['points', '120', 120],
    ['points', '-1', undefined],
    ['percent', 'x', undefined],
  ] as const)('pass mark %s %j', (mode, text, value) => expect(R.passMark(mode, text)).toBe(value));
});

describe('images', () => {
  const image = (altText = 'A map', decorative = false) => ({ name: 'a.png', altText, decorative });
  it.each([
    ['none chosen', [], 'grid', 'Choose at least one image.'],
    ['seven in a grid', Array.from({ length: 7 }, () => image()), 'grid', 'A grid holds 1 to 6 images.'],
    ['six in a grid', Array.from({ length: 6 }, () => image()), 'grid', undefined],
    ['one without alt text', [image('')], 'center', R.ALT_REQUIRED],
    ['one decorative', [image('', true)], 'center', undefined],
    ['two not in a grid', [image(), image()], 'center', 'Several images go in a grid: choose Grid (1 to 6 images).'],
  ])('%s', (_n, images, placement, problem) => expect(R.imagesProblem(images, placement)).toBe(problem));

  it('the submit label counts several images', () => {
    expect([1, 3].map(R.imagesSubmitLabel)).toEqual(['Insert image', 'Insert 3 images']);
  });
});

describe('question answer keys', () => {
  const draft = (type: R.QuestionTypeName, patch: Partial<R.QuestionDraft> = {}) => ({
    ...R.emptyQuestion(type),
    prompt: 'Which?',
    ...patch,
  });
  const valid: Array<[R.QuestionTypeName, Partial<R.QuestionDraft>]> = [
    [
      'multiple_choice',
      {
        choices: [
          { text: 'A', correct: false },
          { text: 'B', correct: true },
        ],
      },
    ],
    [
      'multiple_response',
      {
        choices: [
          { text: 'A', correct: true },
          { text: 'B', correct: true },
        ],
      },
    ],
    ['true_false', { trueFalse: 'false' }],
    ['fill_in_blank', { answers: [{ text: 'Paris', caseSensitive: true }] }],
    ['numeric', { numericMode: 'range', low: '1', high: '3' }],
    ['matching', { pairs: [{ left: 'Cat', right: 'Meow' }] }],
    ['sequence', { items: ['One', 'Two'] }],
    ['hotspot', { imageAssetId: 'pic' }],
    ['drag_and_drop', { pairs: [{ left: 'Box', right: 'Shelf' }] }],
    ['word_bank', { tokens: ['blue', 'red'] }],
    ['categorize', { categoryItems: [{ text: 'Apple', category: 1 }] }],
    ['likert', { statements: ['It was clear'] }],
    ['essay', {}],
  ];
  it.each(valid)('a filled %s question is added by the add_question tool', async (type, patch) => {
    const built = R.questionRequest(draft(type, patch));
    expect(built).toHaveProperty('request');
    const doc = course();
    const session = { doc, log: new OperationLog(doc), author: 'user' };
    const request = (built as { request: Record<string, unknown> }).request;
    const outcome = await courseTools().runTool('add_question', session, {
      ...request,
      quizId: null,
      afterSlideId: 's1',
    });
    expect(outcome).toMatchObject({ ok: true });
    expect((doc.questions as JsonObject[])[0]!.type).toBe(type);
  });

  it.each<[string, R.QuestionDraft, string]>([
    ['no prompt', { ...R.emptyQuestion(), prompt: ' ' }, 'Write the question prompt.'],
    [
      'one choice',
      draft('multiple_choice', {
        choices: [
          { text: 'A', correct: true },
          { text: ' ', correct: false },
        ],
      }),
      'Give at least two choices.',
    ],
    [
      'no correct choice',
      draft('multiple_response', {
        choices: [
          { text: 'A', correct: false },
          { text: 'B', correct: false },
        ],
      }),
      'Mark at least one choice correct.',
    ],
    ['blank answers', draft('fill_in_blank'), 'Give at least one accepted answer.'],
    [
      'low above high',
      draft('numeric', { numericMode: 'range', low: '5', high: '1' }),
      'Enter a range whose low end is at most its high end.',
    ],
    ['half a pair', draft('matching', { pairs: [{ left: 'Cat', right: '' }] }), 'Fill in both sides of every pair.'],
    ['one item', draft('sequence', { items: ['One', ''] }), 'Give at least two items in their correct order.'],
    ['no picture', draft('hotspot'), 'Choose the picture learners click on (an image in the course).'],
    [
      'bad points',
      draft('hotspot', { imageAssetId: 'pic', regions: [{ shape: 'polygon', points: '1,1 2,2', correct: true }] }),
      'Region 1 (polygon) needs at least 3 x,y points.',
    ],
    [
      'no correct region',
      draft('hotspot', { imageAssetId: 'pic', regions: [{ shape: 'rectangle', points: '1,1 2,2', correct: false }] }),
      'Mark at least one region correct.',
    ],
    ['no token', draft('word_bank'), 'Give at least one token.'],
    [
      'one category',
      draft('categorize', { categories: ['Only', ''], categoryItems: [{ text: 'x', category: 0 }] }),
      'Give at least two categories.',
    ],
    [
      'a scale label missing',
      draft('likert', {
        statements: ['s'],
        scale: [
          { value: '1', label: 'a' },
          { value: '2', label: '' },
        ],
      }),
      'Give at least two scale points, each with a number and a label.',
    ],
  ])('%s is refused', (_n, d, problem) => expect(R.questionRequest(d)).toEqual({ problem }));

  it('likert and essay never join a quiz', () => {
    expect(['likert', 'essay', 'multiple_choice'].map(R.joinsQuiz)).toEqual([false, false, true]);
  });
});

describe('widgets', () => {
  it('defaults follow the pattern words; the certificate has one item', () => {
    expect(defaultItems('cards')[0]).toEqual({ label: 'Card 1', body: 'Back of Card 1' });
    expect(defaultItems('accordion')[2]).toEqual({ label: 'Section 3', body: 'Section 3 content goes here.' });
    expect(widgetItem('clickToReveal', 4)).toEqual({ label: 'Topic 4', body: 'Topic 4 content goes here.' });
    expect(defaultItems('certificate')).toHaveLength(1);
    expect(previewCaption('tabs', 1)).toBe('Preview of tabs with 1 item');
  });
  it.each([
    ['cards', defaultItems('cards'), undefined],
    [
      'cards',
      [...defaultItems('cards'), ...defaultItems('cards'), widgetItem('cards', 7)],
      'Flip cards takes 2 to 6 items.',
    ],
    [
      'cards',
      [
        { label: 'x', body: ' ' },
        { label: 'y', body: 'z' },
      ],
      'Fill in both fields of every item.',
    ],
    [
      'certificate',
      [...defaultItems('certificate'), widgetItem('certificate', 2)],
      'Certificate takes exactly 1 item.',
    ],
  ])('%s with %# items', (family, items, problem) => expect(itemsProblem(family, items)).toBe(problem));
});

describe('block dialog and status', () => {
  it.each([
    [['a', 'b', 'c'], 'a', 'b'],
    [['a', 'b', 'c'], 'c', 'a'],
    [['a'], 'a', 'a'],
  ])('button target from %j at %s is %s', (ids, current, target) =>
    expect(R.defaultButtonTarget(ids, current)).toBe(target),
  );
  it('the place and the sentence', () => {
    expect(R.blockPlace({ selectedBlock: true })).toBe('below the selected block');
    expect(R.blockPlace({ selectedBlock: false, layerName: 'Help' })).toBe('to layer “Help”');
    expect(R.blockStatus('widget', 'Tips', R.blockPlace({ selectedBlock: false }), 'Flip cards')).toBe(
      'Added a flip cards block (“Tips”) at the end of the slide. Undo removes it.',
    );
  });
  it('status sentences drop "user:" and name course items', () => {
    expect(R.statusSentence('user: Insert table new-object-1 on s1', course())).toBe(
      'Insert table new-object-1 on “Start”',
    );
  });
  it('titles and close labels', () => {
    expect(R.closeLabel(R.INSERT_TITLES.image)).toBe('Close insert image');
    expect(R.placedLabel(R.SLIDE_CONTENT_TITLES.table)).toBe('Table added');
  });
});
