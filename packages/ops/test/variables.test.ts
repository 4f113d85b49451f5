// Variables: names, kinds, initial values, exposure, interface settings, handles and the CSV exchange.
import { describe, expect, it } from 'vitest';
import { BatchRejectedError } from '../src/errors';
import { OperationLog } from '../src/log';
import {
  addVariable,
  checkVariableNameOps,
  exportVariablesCsv,
  exposeActionGroup,
  importVariablesCsv,
  renameVariable,
  setInterfaceSettings,
  setVariableExposure,
  setVariableInitialValue,
} from '../src/builders/variables';
import { validCourse } from './fixtures';

const session = (extra: (doc: any) => void = () => {}) => {
  const doc = validCourse();
  doc.variables = [
    { id: 'v-score', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 },
    { id: 'v-name', name: 'LearnerName', type: 'text', kind: 'user', defaultValue: 'Ann, "the" first' },
    { id: 'v-sys', name: 'SlideNumber', type: 'number', kind: 'system' },
  ];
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

describe('adding variables', () => {
  it('adds a user variable with its initial value and an authored id', () => {
    const s = session();
    const r = addVariable(s, { name: 'Attempts', type: 'number', initialValue: 3 });
    expect(r.variableId).toBe('new-variable-1');
    expect(s.doc.variables.at(-1)).toEqual({
      id: 'new-variable-1',
      name: 'Attempts',
      type: 'number',
      kind: 'user',
      defaultValue: 3,
    });
    expect(r.batch.label).toBe('user: Add variable Attempts');
  });

  it('refuses a name with a space and suggests the joined name', () => {
    const e = refusal(() => addVariable(session(), { name: 'Score 2', type: 'number', initialValue: 0 }));
    expect(e.problems[0]!.path).toBe('/name');
    expect(e.problems[0]!.message).toMatch(/^Variable name "Score 2" is not allowed\./);
    expect(e.problems[0]!.hint).toBe('Try: use "Score2" instead.');
  });

  it('numbers the suggestion past taken names and prefixes names that do not start with a letter', () => {
    const e = refusal(() => addVariable(session(), { name: '1 score', type: 'number', initialValue: 0 }));
    expect(e.problems[0]!.hint).toBe('Try: use "Var1Score" instead.');
    const s = session((d) =>
      d.variables.push({ id: 'v2', name: 'Score2', type: 'number', kind: 'user', defaultValue: 1 }),
    );
    expect(refusal(() => addVariable(s, { name: 'Score-2', type: 'number', initialValue: 0 })).problems[0]!.hint).toBe(
      'Try: use "Score22" instead.',
    );
  });

  it.each([
    [{ name: 'Score', type: 'number', initialValue: 1 }, '/name', 'Variable named "Score" already exists (v-score)'],
    [{ name: 'X', type: 'date', initialValue: 1 }, '/type', 'Invalid variable type'],
    [{ name: 'X', type: 'number', kind: 'system' }, '/kind', 'Invalid authored variable kind'],
    [{ name: 'X', type: 'number' }, '/initialValue', 'User variables require an explicit initialValue'],
    [
      { name: 'X', type: 'number', initialValue: Infinity },
      '/initialValue',
      'Initial value for number variable must be a finite number (got null)',
    ],
    [
      { name: 'X', type: 'text', initialValue: 3 },
      '/initialValue',
      'Initial value for text variable must be a string (got number)',
    ],
    [
      { name: 'X', type: 'number', kind: 'random', initialValue: 1, random: { min: 0, max: 1 } },
      '/initialValue',
      'Runtime-initialized variables cannot have an initialValue',
    ],
    [
      { name: 'X', type: 'number', kind: 'random' },
      '/random',
      'Variable random range requires finite min and max with min <= max',
    ],
    [
      { name: 'X', type: 'number', initialValue: 0, random: { min: 0.5, max: 2 } },
      '/random',
      'Variable random range requires integer min and max with min <= max',
    ],
    [
      { name: 'X', type: 'text', kind: 'elapsedTime', elapsedTimeScope: 'slide' },
      '/elapsedTimeScope',
      'Elapsed time requires number type and an explicit scope',
    ],
    [
      { name: 'X', type: 'boolean', kind: 'questionResult', questionId: 'nope', questionProperty: 'correct' },
      '/questionId',
      'Question result needs an existing question',
    ],
  ])('refuses %j', (input, path, message) => {
    const e = refusal(() => addVariable(session(), input as any));
    expect(e.problems[0]).toMatchObject({ path, message });
  });

  it('accepts decimal bounds on a random variable and a question-result variable of the matching type', () => {
    const s = session((d) => {
      d.questions = [{ id: 'q1', type: 'essay', prompt: { plain: 'Why?' }, scoring: { mode: 'survey' } }];
    });
    addVariable(s, { name: 'Roll', type: 'number', kind: 'random', random: { min: 0.5, max: 2.5 } });
    expect(
      refusal(() =>
        addVariable(s, {
          name: 'Q1',
          type: 'number',
          kind: 'questionResult',
          questionId: 'q1',
          questionProperty: 'correct',
        }),
      ).problems[0]!.message,
    ).toBe('Question result type does not match its property');
    addVariable(s, {
      name: 'Q1',
      type: 'boolean',
      kind: 'questionResult',
      questionId: 'q1',
      questionProperty: 'correct',
    });
    expect(s.doc.variables.map((v: any) => v.name)).toEqual(['Score', 'LearnerName', 'SlideNumber', 'Roll', 'Q1']);
  });
});

describe('renaming, initial values and exposure', () => {
  it('renames to its own name without the name rule, as nothing to change, and refuses system variables', () => {
    const s = session((d) =>
      d.variables.push({ id: 'v-legacy', name: 'old name', type: 'text', kind: 'user', defaultValue: '' }),
    );
    expect(() => renameVariable(s, { variableId: 'v-legacy', name: 'old name' })).toThrow(
      'Nothing to change: the course already matches this request (Rename variable v-legacy to old name).',
    );
    expect(s.log.entries).toEqual([]);
    expect(refusal(() => renameVariable(s, { variableId: 'v-legacy', name: 'new name' })).problems[0]!.hint).toBe(
      'Try: use "NewName" instead.',
    );
    expect(refusal(() => renameVariable(s, { variableId: 'v-sys', name: 'Other' })).problems[0]!.message).toBe(
      'Cannot rename system variable "v-sys" (SlideNumber)',
    );
    expect(refusal(() => renameVariable(s, { variableId: 'v-legacy', name: 'Score' })).problems[0]!.message).toBe(
      'Variable named "Score" already exists (v-score)',
    );
  });

  it('sets initial values on user variables only, typed', () => {
    const s = session();
    setVariableInitialValue(s, { variableId: 'v-score', value: 7 });
    expect(s.doc.variables[0].defaultValue).toBe(7);
    expect(
      refusal(() => setVariableInitialValue(s, { variableId: 'v-score', initialValue: '7' })).problems[0]!.path,
    ).toBe('/initialValue');
    expect(
      refusal(() => setVariableInitialValue(s, { variableId: 'v-sys', initialValue: 1 })).problems[0]!.message,
    ).toBe('Cannot set initial value on system variable "v-sys" (SlideNumber)');
  });

  it('exposes a system variable for read but not for write, and clears an emptied exposure', () => {
    const s = session();
    expect(refusal(() => setVariableExposure(s, { variableId: 'v-sys', write: true })).problems[0]!.message).toBe(
      'Cannot expose system variable "v-sys" (SlideNumber) for write',
    );
    const r = setVariableExposure(s, { variableId: 'v-sys', read: true });
    expect(r.batch.label).toBe('user: Set exposure of variable v-sys');
    expect(s.doc.variables[2].exposure).toEqual({ read: true });
    const cleared = setVariableExposure(s, { variableId: 'v-sys', read: null });
    expect(cleared.batch.label).toBe('user: Clear exposure of variable v-sys');
    expect('exposure' in s.doc.variables[2]).toBe(false);
  });

  it('checks exposure descriptions and name clashes among exposed variables', () => {
    const s = session((d) =>
      d.variables.push({ id: 'v-dup', name: 'Score', type: 'number', kind: 'system', exposure: { read: true } }),
    );
    expect(refusal(() => setVariableExposure(s, { variableId: 'v-score', read: true })).problems[0]!.message).toBe(
      'Cannot expose variable "v-score" (Score) because exposed variable "v-dup" already has the same name',
    );
    expect(
      refusal(() => setVariableExposure(s, { variableId: 'v-name', description: 'two\nlines' })).problems[0]!.message,
    ).toBe('Variable exposure description must be single-line plain text');
    expect(
      refusal(() => setVariableExposure(s, { variableId: 'v-name', description: 'x'.repeat(281) })).problems[0]!
        .message,
    ).toBe('Variable exposure description exceeds 280 characters (got 281)');
    expect(refusal(() => setVariableExposure(s, { variableId: 'v-name' })).problems[0]!.message).toBe(
      'No variable exposure fields were supplied',
    );
    expect(refusal(() => setInterfaceSettings(s, { exposeAllUserVariables: true })).problems[0]!.message).toBe(
      'Cannot enable exposeAllUserVariables because variables "v-score" and "v-dup" share the name "Score"',
    );
  });

  it('switches interface settings and removes the emptied record', () => {
    const s = session();
    expect(setInterfaceSettings(s, { developerModePreview: true }).changed).toEqual(['course-1']);
    expect(s.doc.interfaceSettings).toEqual({ developerModePreview: true });
    expect(setInterfaceSettings(s, { developerModePreview: null }).batch.label).toBe(
      'user: Clear course interface settings',
    );
    expect('interfaceSettings' in s.doc).toBe(false);
  });

  it('exposes action groups under unique, well-formed handles', () => {
    const s = session((d) => {
      d.actionGroups = [
        { id: 'ag1', actions: [] },
        { id: 'ag2', actions: [], exposedAs: 'start' },
      ];
    });
    expect(refusal(() => exposeActionGroup(s, { actionGroupId: 'ag1', exposedAs: 'start' })).problems[0]!.message).toBe(
      'Action group handle "start" is already used by action group "ag2"',
    );
    expect(refusal(() => exposeActionGroup(s, { actionGroupId: 'ag1', exposedAs: '-x' })).problems[0]!.message).toBe(
      'Invalid exposedAs handle "-x"',
    );
    expect(refusal(() => exposeActionGroup(s, { actionGroupId: 'ag1' })).problems[0]!.path).toBe('/exposedAs');
    expect(exposeActionGroup(s, { actionGroupId: 'ag1', exposedAs: 'go.next' }).batch.label).toBe(
      'user: Expose action group ag1 as go.next',
    );
    expect(exposeActionGroup(s, { actionGroupId: 'ag2', exposedAs: null }).batch.label).toBe(
      'user: Unexpose action group ag2',
    );
    expect(s.doc.actionGroups[1]).toEqual({ id: 'ag2', actions: [] });
  });
});

describe('variables CSV', () => {
  it('exports user variables with quoting, and a missing number as 0', () => {
    const s = session((d) =>
      d.variables.push(
        { id: 'v-n', name: 'Count', type: 'number', kind: 'user' },
        { id: 'v-b', name: 'Done', type: 'boolean', kind: 'user', defaultValue: true },
      ),
    );
    const out = exportVariablesCsv(s.doc);
    expect(out.csv).toBe(
      'name,type,initialValue\nScore,number,0\nLearnerName,text,"Ann, ""the"" first"\nCount,number,0\nDone,boolean,true\n',
    );
    expect(out.count).toBe(4);
    expect(exportVariablesCsv(s.doc, { includeReadOnly: true }).count).toBe(5);
  });

  it('imports its own export back to the same variables in a fresh course', () => {
    const source = session((d) =>
      d.variables.push(
        { id: 'v-b', name: 'Done', type: 'boolean', kind: 'user', defaultValue: false },
        { id: 'v-t', name: 'Pad', type: 'text', kind: 'user', defaultValue: '  lead' },
      ),
    );
    const { csv } = exportVariablesCsv(source.doc);
    const target = session((d) => delete d.variables);
    const r = importVariablesCsv(target, { text: csv });
    expect(r.label).toBe('Import 4 variable(s) from CSV (4 added, 0 updated)');
    const strip = (vs: any[]) =>
      vs
        .filter((v) => v.kind === 'user')
        .map(({ name, type, kind, defaultValue }) => ({ name, type, kind, defaultValue }));
    expect(strip(target.doc.variables)).toEqual(strip(source.doc.variables));
    // A second import of the same text changes nothing and writes no batch.
    const again = importVariablesCsv(target, { text: csv });
    expect(again.label).toBe('Import variables from CSV (0 changes across 4 row(s))');
    expect(again.batch).toBeUndefined();
    expect(again.unchangedCount).toBe(4);
  });

  it('updates changed values, previews without applying, and accepts header spellings', () => {
    const s = session();
    const text = 'Name,TYPE,default_value\nScore,numeric,5\nLearnerName,string,"Ann, ""the"" first"\nFresh,bool,TRUE\n';
    const preview = importVariablesCsv(s, { text, preview: true });
    expect(preview.variables.map((v) => v.action)).toEqual(['updated', 'unchanged', 'added']);
    expect(s.log.entries).toHaveLength(0);
    const r = importVariablesCsv(s, { text });
    expect(r.label).toBe('Import 2 variable(s) from CSV (1 added, 1 updated)');
    expect(s.doc.variables[0].defaultValue).toBe(5);
    expect(s.doc.variables.at(-1)).toMatchObject({ name: 'Fresh', type: 'boolean', kind: 'user', defaultValue: true });
  });

  it('reports every row problem at once', () => {
    const s = session();
    const text = [
      'name,type,value',
      'A,number,',
      'B,boolean,maybe',
      'A,text,x',
      'SlideNumber,number,1',
      'LearnerName,number,1',
      'bad name,text,x',
      'C,date,1',
      'D,text,x,extra',
    ].join('\r\n');
    const e = refusal(() => importVariablesCsv(s, { text }));
    expect(e.problems.map((p) => [p.path, p.message])).toEqual([
      ['/text/row/2', 'Row 2: number variable requires a finite numeric initialValue (got empty cell).'],
      ['/text/row/3', 'Row 3: invalid boolean initialValue "maybe".'],
      ['/text/row/4', 'Row 4: duplicate variable name "A" (already listed on row 2).'],
      ['/text/row/5', 'Row 5: cannot import over system variable "SlideNumber" (v-sys).'],
      [
        '/text/row/6',
        'Row 6: existing variable "LearnerName" (v-name) has type "text", which does not match CSV type "number".',
      ],
      ['/text/row/7', expect.stringMatching(/^Row 7: Variable name "bad name" is not allowed/)],
      ['/text/row/8', 'Row 8: invalid variable type "date" for "C".'],
      ['/text/row/9', 'Row 9 has 4 columns, but the header row only declares 3 columns.'],
    ]);
    expect(s.log.entries).toHaveLength(0);
  });

  it('refuses a missing text and a header without its columns', () => {
    expect(refusal(() => importVariablesCsv(session(), { text: '' })).problems[0]!.message).toBe(
      'CSV text is required.',
    );
    expect(refusal(() => importVariablesCsv(session(), { text: 'name,kind\nA,x' })).problems[0]!.message).toBe(
      'Row 1 (header): missing required CSV column(s): type, initialValue.',
    );
  });
});

describe('raw operation name check', () => {
  it('checks names that operations introduce and skips unchanged ones', () => {
    const doc = session().doc;
    expect(() =>
      checkVariableNameOps(doc, [
        {
          kind: 'insert',
          target: { type: 'document' },
          prop: ['variables'],
          index: 3,
          value: { id: 'x', name: 'Bad Name' },
        },
      ]),
    ).toThrow(/Bad Name/);
    const e = refusal(() =>
      checkVariableNameOps(doc, [
        { kind: 'set', target: { type: 'variable', id: 'v-score' }, prop: ['name'], after: 'my score' },
      ]),
    );
    expect(e.problems[0]).toMatchObject({ path: '/ops/0/after', hint: 'Try: use "MyScore" instead.' });
    const listSet = refusal(() =>
      checkVariableNameOps(doc, [
        {},
        {
          kind: 'set',
          target: { type: 'document' },
          prop: ['variables'],
          after: [doc.variables[0], { id: 'n', name: '9lives' }],
        },
      ]),
    );
    expect(listSet.problems[0]!.path).toBe('/ops/1/after/1/name');
    const legacy = session((d) =>
      d.variables.push({ id: 'v-old', name: 'old name', type: 'text', kind: 'user', defaultValue: '' }),
    ).doc;
    expect(() =>
      checkVariableNameOps(legacy, [
        {
          kind: 'set',
          target: { type: 'variable', id: 'v-old' },
          prop: [],
          after: { ...legacy.variables[3], defaultValue: 'x' },
        },
      ]),
    ).not.toThrow();
  });

  it('reads a list position in the course list itself, past a stray entry', () => {
    const doc = session((d) => {
      d.variables.unshift(null);
      d.variables.push({ id: 'v-old', name: 'old name', type: 'text', kind: 'user', defaultValue: '' });
    }).doc;
    const { id: _id, ...rest } = doc.variables[4];
    const op = {
      kind: 'set',
      target: { type: 'document' },
      prop: ['variables', 4],
      after: { ...rest, defaultValue: 'x' },
    };
    expect(() => checkVariableNameOps(doc, [op])).not.toThrow();
  });
});
