import { OperationLog } from '@dunmarrow/ops';
import { describe, expect, it } from 'vitest';

import {
  buildTextEdit,
  flattenMessage,
  lostEditMessage,
  typedLosses,
  checkLinkAddress,
} from '../../src/stage/text/text-edit';
import {
  addVariablesAndEdit,
  courseVariables,
  danglingReferenceSentence,
  percentQuery,
  planPendingVariable,
  searchVariables,
  spliceText,
  valueLabel,
  variableToken,
  type CourseVariable,
} from '../../src/stage/text/variables';
import { textCourse } from './fixture';

const vars: CourseVariable[] = [
  { id: 'a', name: 'Breaks', type: 'number', kind: 'user', defaultValue: 2 },
  { id: 'b', name: 'BreakTime', type: 'number', kind: 'user' },
  { id: 'c', name: 'TookBreak', type: 'boolean', kind: 'user', defaultValue: true },
  { id: 'd', name: 'Score', type: 'text', kind: 'user', defaultValue: '' },
  { id: 'e', name: 'Score', type: 'number', kind: 'random' },
];

describe('variable tokens', () => {
  it('writes a unique name between "%" and a shared or "%"-bearing name as the id in braces', () => {
    expect(variableToken(vars[0]!, vars)).toBe('%Breaks%');
    expect(variableToken(vars[3]!, vars)).toBe('{{d}}');
    expect(variableToken(vars[4]!, vars)).toBe('{{e}}');
    const odd = { id: 'p', name: '50%off' };
    expect(variableToken(odd, [odd])).toBe('{{p}}');
  });

  it.each([
    [{ id: 'x', name: 'X', kind: 'user' }, 'No starting value recorded'],
    [{ id: 'x', name: 'X', kind: 'user', defaultValue: false }, 'Starts false'],
    [{ id: 'x', name: 'X', kind: 'user', defaultValue: true }, 'Starts true'],
    [{ id: 'x', name: 'X', kind: 'user', defaultValue: '' }, 'Starts empty'],
    [{ id: 'x', name: 'X', kind: 'user', defaultValue: 7.5 }, 'Starts 7.5'],
    [{ id: 'x', name: 'X', kind: 'user', defaultValue: 'a'.repeat(40) }, `Starts “${'a'.repeat(40)}”`],
    [{ id: 'x', name: 'X', kind: 'user', defaultValue: 'a'.repeat(41) }, `Starts “${'a'.repeat(39)}…”`],
    [{ id: 'x', name: 'X', kind: 'elapsedTime' }, 'Set by the player'],
  ])('labels the starting value of %j as %s', (variable, label) => {
    expect(valueLabel(variable as CourseVariable)).toBe(label);
  });
});

describe('the "%" query', () => {
  it.each([
    ['%', 1, { start: 0, query: '' }],
    ['Take %Br', 8, { start: 5, query: 'Br' }],
    ['(%Score.x', 9, { start: 1, query: 'Score.x' }],
    ['word%', 5, undefined],
    ['5%%', 3, undefined],
    ['a_%x', 4, undefined],
    ['no percent', 10, undefined],
    [`%${'q'.repeat(64)}`, 65, { start: 0, query: 'q'.repeat(64) }],
    [`%${'q'.repeat(65)}`, 66, undefined],
  ])('in %j at %d gives %j', (text, caret, expected) => {
    expect(percentQuery(text, caret)).toEqual(expected);
  });

  it('searches names that begin with the query first, then names that contain it', () => {
    expect(searchVariables(vars, 'break').map((v) => v.id)).toEqual(['a', 'b', 'c']);
    expect(searchVariables(vars, '').map((v) => v.name)).toEqual([
      'Breaks',
      'BreakTime',
      'Score',
      'Score',
      'TookBreak',
    ]);
    expect(searchVariables(vars, 'zzz')).toEqual([]);
  });

  it('splices text and reports the caret after the insert', () => {
    expect(spliceText('Take %Br now', 5, 8, '%Breaks%')).toEqual({ text: 'Take %Breaks% now', caret: 13 });
  });

  it('words the dangling reference with and without a suggestion', () => {
    expect(danglingReferenceSentence('Scor', '%Score%')).toBe(
      "References a variable that doesn't exist: Scor. Did you mean %Score%?",
    );
    expect(danglingReferenceSentence('Q')).toBe("References a variable that doesn't exist: Q.");
  });
});

describe('new variables in the edit batch', () => {
  it('creates the variable first and labels the batch after both changes', () => {
    const doc = textCourse();
    const log = new OperationLog(doc);
    const pending = planPendingVariable(doc, log, [], { name: 'BreaksPlanned', type: 'number', initialValue: 3 });
    expect(doc.variables).toHaveLength(3);
    const rich = {
      plain: `Hello {{${pending.variable.id}}}`,
      paragraphs: [{ runs: [{ text: 'Hello ' }, { variableId: pending.variable.id }] }],
    };
    const built = buildTextEdit(
      doc,
      log,
      { objectId: 't1', slideId: 's1' },
      { text: 'Hello %BreaksPlanned%', richText: rich, flatten: false, newVariables: [pending.input] },
    );
    expect(built.label).toBe('Add variable BreaksPlanned and edit and format text');
    expect(built.ops[0]).toMatchObject({
      kind: 'insert',
      prop: ['variables'],
      value: { id: pending.variable.id, name: 'BreaksPlanned', defaultValue: 3 },
    });
    const entry = log.applyBatch({ author: 'user', label: built.label, ops: built.ops }, doc);
    expect(entry.ops.length).toBe(built.ops.length);
    expect(doc.slides[0].objects[0].text.paragraphs[0].runs[1]).toEqual({ variableId: pending.variable.id });
  });

  it('passes the edit through unchanged without new variables', () => {
    const doc = textCourse();
    const edit = addVariablesAndEdit(doc, new OperationLog(doc), [], () => ({ label: 'Edit text (t1)', ops: [] }));
    expect(edit).toEqual({ label: 'Edit text (t1)', ops: [] });
  });

  it('refuses a name the variable rule rejects, changing nothing', () => {
    const doc = textCourse();
    expect(() =>
      planPendingVariable(doc, new OperationLog(doc), [], { name: '9lives', type: 'number', initialValue: 0 }),
    ).toThrow(/not allowed/);
    expect(courseVariables(doc)).toHaveLength(3);
  });
});

describe('what an edit tells the author', () => {
  it('asks before typing drops bold, not for a typo fix or formatting alone', () => {
    const bold = {
      plain: 'Keep bold here',
      paragraphs: [{ runs: [{ text: 'Keep ' }, { text: 'bold', style: { bold: true } }, { text: ' here' }] }],
    };
    const gone = { plain: 'Keep  here', paragraphs: [{ runs: [{ text: 'Keep  here' }] }] };
    expect(typedLosses(bold, gone, new Set(['bold styling from some text']))).toEqual(['bold styling from some text']);
    // Un-bolding with Ctrl+B while typing: typing itself took nothing away.
    expect(typedLosses(bold, gone, new Set())).toEqual([]);
    expect(
      typedLosses(
        bold,
        { ...bold, paragraphs: [{ runs: [{ text: 'Keep bold here' }] }] },
        new Set(['bold styling from some text']),
      ),
    ).toEqual([]);
    expect(flattenMessage(['bold styling from some text', 'a link from some text'])).toBe(
      'This edit removes bold styling from some text and a link from some text. Apply it or keep editing.',
    );
  });

  it.each([
    [
      { removed: true, name: 'Intro', typed: null, onClipboard: false },
      'The object you were editing was removed. You had not changed its text.',
    ],
    [
      { removed: false, name: 'Intro', typed: null, onClipboard: false },
      'The course changed while you were editing. You had not changed the text.',
    ],
    [
      { removed: true, name: 'Intro', typed: 'Hi', onClipboard: false },
      '"Intro" was removed while you were editing it, so your text was not applied. Your unsaved text: "Hi"',
    ],
    [
      { removed: false, name: 'Intro', typed: 'Hi', onClipboard: true },
      'The course changed while you were editing "Intro", so your text was not applied. Your unsaved text is on the clipboard: "Hi"',
    ],
  ])('words a lost edit %j', (lost, message) => {
    expect(lostEditMessage(lost)).toBe(message);
  });

  it('cuts a long lost text on the clipboard notice to 200 characters', () => {
    const message = lostEditMessage({ removed: false, name: 'X', typed: 'y'.repeat(250), onClipboard: true });
    expect(message.endsWith(`"${'y'.repeat(200)}…"`)).toBe(true);
  });

  it.each([
    ['', 'Type a web address to link to.'],
    ['javascript:alert(1)', 'Use a web page (https or http) or an email (mailto) address.'],
    ['ftp://files', 'Use a web page (https or http) or an email (mailto) address.'],
    ['example.com', 'Use a web page (https or http) or an email (mailto) address.'],
  ])('refuses the link address %j', (address, problem) => {
    expect(checkLinkAddress(address)).toEqual({ problem });
  });

  it('accepts web and mail addresses', () => {
    expect(checkLinkAddress(' https://example.org/a ')).toEqual({ url: 'https://example.org/a' });
    expect(checkLinkAddress('mailto:me@example.org')).toEqual({ url: 'mailto:me@example.org' });
  });
});
