import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { findMatches, planReplaceText, replaceText } from '../src/builders/replace';
import { smallCourse, testValidator } from './fixtures';

function course(): any {
  const d = smallCourse();
  d.slides[0].title = 'The cat slide';
  d.slides[0].objects.push(
    { id: 't1', type: 'text', bounds: { x: 0, y: 0, width: 1, height: 1 }, text: { plain: 'A cat and a category' } },
    {
      id: 't2',
      type: 'text',
      bounds: { x: 0, y: 0, width: 1, height: 1 },
      text: {
        plain: 'big ca{{v1}}t cat',
        paragraphs: [
          {
            runs: [
              { text: 'big ' },
              { text: 'ca', style: { bold: true } },
              { variableId: 'v1' },
              { text: 't c' },
              { text: 'at', style: { italic: true } },
            ],
          },
        ],
      },
      states: [{ name: 'Normal', builtIn: 'normal', text: { plain: 'A cat and a category' } }],
    },
    {
      id: 'img',
      type: 'image',
      bounds: { x: 0, y: 0, width: 1, height: 1 },
      image: { assetId: 'x' },
      text: { plain: 'cat' },
    },
  );
  d.questions = [
    {
      id: 'q1',
      type: 'multiple_choice',
      prompt: { plain: 'Which cat?' },
      choices: [
        { id: 'c1', content: { plain: 'cat' } },
        { id: 'c2', content: { plain: 'dog' } },
      ],
    },
  ];
  d.variables = [{ id: 'v1', name: 'V', type: 'text', kind: 'user' }];
  return d;
}
const errorOf = (fn: () => unknown): Error => {
  try {
    fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};

describe('findMatches', () => {
  it.each([
    [
      'cat category Cat',
      { find: 'cat', wholeWord: true, matchCase: false },
      [
        [0, 3],
        [13, 16],
      ],
    ],
    [
      'cat category Cat',
      { find: 'cat', wholeWord: false, matchCase: true },
      [
        [0, 3],
        [4, 7],
      ],
    ],
    [
      'aaaa',
      { find: 'aa', wholeWord: false, matchCase: true },
      [
        [0, 2],
        [2, 4],
      ],
    ],
    ['x_cat cat1 (cat)', { find: 'cat', wholeWord: true, matchCase: true }, [[12, 15]]],
  ])('%s with %j', (text, m, expected) => {
    expect(findMatches(text, { replace: '', ...m })).toEqual(expected);
  });
});

describe('replace_text', () => {
  it('replaces everywhere in one batch, keeping formatting and variable runs', () => {
    const d = course();
    const s = { doc: d, log: new OperationLog(d, { validator: testValidator }), author: 'user' };
    const before = JSON.stringify(d);
    const result = replaceText(s, { find: 'cat', replace: 'dog', wholeWord: true }) as any;
    expect(result.label).toBe("Replace 'cat' with 'dog' (5 places)");
    expect(result.changes.map((c: any) => [c.kind, c.id, c.count])).toEqual([
      ['slide', 's1', 1],
      ['object', 't1', 1],
      ['object', 't2', 1],
      ['question', 'q1', 1],
      ['choice', 'c1', 1],
    ]);
    expect(d.slides[0].title).toBe('The dog slide');
    expect(d.slides[0].objects[3].text.plain).toBe('A dog and a category');
    // The match spanning the variable run is skipped; "c" + italic "at" become "dog" in the first run.
    expect(d.slides[0].objects[4].text.paragraphs[0].runs).toEqual([
      { text: 'big ' },
      { text: 'ca', style: { bold: true } },
      { variableId: 'v1' },
      { text: 't dog' },
    ]);
    expect(d.slides[0].objects[4].states[0].text.plain).toBe('A dog and a category');
    expect(result.skippedCount).toBe(2);
    expect(result.warnings).toContain('Skipped 1 match(es) on object "img" (type "image" is not text-editable).');
    expect(result.warnings).toContain(
      'Skipped a match on object "t2" that spanned variable run(s) ({{v1}}); variable runs are kept intact.',
    );
    expect(result.batch.label).toBe("user: Replace 'cat' with 'dog' (5 places)");
    s.log.undo();
    expect(JSON.stringify(d)).toBe(before);
  });

  // Runs keep their formatting: each match goes into the run where it starts, the rest of it is cut
  // from the runs it covers, and a run emptied by a replacement is dropped.
  it.each([
    [
      'many matches in one run',
      [{ text: 'widget, widget and widget' }],
      'gadget',
      [{ text: 'gadget, gadget and gadget' }],
    ],
    [
      'matches across runs',
      [{ text: 'The wid' }, { text: 'get and wid', style: { bold: true } }, { text: 'get' }],
      'X',
      [{ text: 'The X' }, { text: ' and X', style: { bold: true } }],
    ],
    [
      'deletions that empty a run',
      [{ text: 'widget' }, { text: 'a widget b widget' }, { text: '' }],
      '',
      [{ text: 'a  b ' }, { text: '' }],
    ],
    [
      'matches at both ends of runs',
      [{ text: 'widget' }, { text: 'widgetwidget', style: { italic: true } }, { text: 'widget!' }],
      'w',
      [{ text: 'w' }, { text: 'ww', style: { italic: true } }, { text: 'w!' }],
    ],
  ])('replaces %s', (_name, runs, replacement, expected) => {
    const object = { id: 'r1', type: 'text', bounds: { x: 0, y: 0, width: 1, height: 1 } } as any;
    object.text = { plain: runs.map((r) => r.text).join(''), paragraphs: [{ runs }] };
    const d = { slides: [{ id: 's1', objects: [object] }] } as any;
    const plan = planReplaceText(d, { find: 'widget', replace: replacement });
    const after = plan.ops[0] as any;
    expect(after.after.paragraphs[0].runs).toEqual(expected);
    expect(after.after.plain).toBe(expected.map((r) => r.text).join(''));
    // The document itself is left as it was.
    expect(d.slides[0].objects[0].text.paragraphs[0].runs).toEqual(runs);
  });

  it('previews without writing and honours the scope', () => {
    const d = course();
    const s = { doc: d, log: new OperationLog(d, { validator: testValidator }), author: 'user' };
    const r = replaceText(s, { find: 'CAT', replace: 'cow', scope: 'slide_titles', preview: true }) as any;
    expect(r.changes.map((c: any) => c.id)).toEqual(['s1']);
    expect(r.batch).toBeUndefined();
    expect(s.log.entries).toHaveLength(0);
    expect(planReplaceText(d, { find: 'cat', replace: 'x', scope: 'questions', matchCase: true }).changed).toEqual([
      'q1',
    ]);
  });

  it.each([
    [
      { find: '', replace: 'x' },
      '/find: find must be a non-empty string. Try: supply a non-empty search string in "find".',
    ],
    [{ find: 'x', replace: 3 }, '/replace: replace must be a string.'],
    [{ find: 'x', replace: 'y', scope: 'everything' }, '/scope: Invalid scope "everything".'],
    [
      { find: 'dog', replace: ' ' },
      '/replace: Replacing "dog" with " " would leave choice "c2" on question "q1" with empty text.',
    ],
  ])('refuses %j', (input, start) => {
    expect(
      errorOf(() => planReplaceText(course(), input)).message.startsWith(`That change was not applied: ${start}`),
    ).toBe(true);
  });
});
