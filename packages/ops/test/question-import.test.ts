// Question import from comma-separated rows, plain-text blocks and QTI files.
import { describe, expect, it } from 'vitest';
import { zipSync } from 'fflate';
import { readQtiQuestions } from '@dunmarrow/importers';
import { BatchRejectedError } from '../src/errors';
import { OperationLog } from '../src/log';
import { readCsvRows } from '../src/builders/question-csv';
import {
  importQtiQuestions,
  importQuestions,
  planTextImport,
  readCsvQuestions,
  readLineQuestions,
} from '../src/builders/question-import';
import { validCourse } from './fixtures';

const enc = new TextEncoder();
const session = (extra: (doc: any) => void = () => {}) => {
  const doc = validCourse();
  extra(doc);
  return { doc, log: new OperationLog(doc), author: 'user', readQuestionFile: readQtiQuestions } as any;
};
const refusal = async (fn: () => unknown): Promise<BatchRejectedError> => {
  try {
    await fn();
  } catch (e) {
    expect(e).toBeInstanceOf(BatchRejectedError);
    return e as BatchRejectedError;
  }
  throw new Error('expected a refusal');
};

describe('CSV reading', () => {
  it('keeps quoted commas, quotes and line breaks in one cell and counts physical lines', () => {
    expect(readCsvRows('a, "Paris, France" ,"say ""hi"""\r\n"two\nlines",x\n\n  \nlast')).toEqual([
      { rowNumber: 1, cells: ['a', 'Paris, France', 'say "hi"'] },
      { rowNumber: 2, cells: ['two\nlines', 'x'] },
      { rowNumber: 6, cells: ['last'] },
    ]);
  });

  it.each([
    ['a,"b"c\n', '/text/row/1', 'Row 1: unexpected character after closing quote.'],
    ['a\nb,"open', '/text/row/2', 'Row 2: unclosed quoted field at end of CSV input.'],
    [`${Array(33).fill('x').join(',')}`, '/text/row/1', 'Row 1 has 33 columns, exceeding maximum of 32 columns.'],
  ])('refuses %j', async (text, path, message) => {
    expect((await refusal(() => readCsvRows(text))).problems[0]).toMatchObject({ path, message });
  });

  it('reads multiple-choice and true/false rows, including a short true/false row', () => {
    const specs = readCsvQuestions(
      '\uFEFFType,Prompt,Choice1,Choice2,Choice3,Correct\nmc,Capital?,Berlin,"Paris, France",Rome,2\nmultiple-choice,Colour?,Red,Blue,,blue\ntrue_false,Water is wet,,,true\ntf,Sky green?,Yes,No,,choice2\ntf,Short,false\n',
    );
    expect(specs).toEqual([
      {
        rowNumber: 2,
        type: 'multiple_choice',
        prompt: 'Capital?',
        choices: ['Berlin', 'Paris, France', 'Rome'],
        correctChoiceIndex: 1,
      },
      { rowNumber: 3, type: 'multiple_choice', prompt: 'Colour?', choices: ['Red', 'Blue'], correctChoiceIndex: 1 },
      { rowNumber: 4, type: 'true_false', prompt: 'Water is wet', choices: [], correctValue: true },
      { rowNumber: 5, type: 'true_false', prompt: 'Sky green?', choices: ['Yes', 'No'], correctValue: false },
      { rowNumber: 6, type: 'true_false', prompt: 'Short', choices: [], correctValue: false },
    ]);
  });

  it('collects every row problem, and names the 501st row', async () => {
    const e = await refusal(() =>
      readCsvQuestions(
        'type,prompt,choice1,choice2,correct\nessay,x,,,\nmc,Q,A,a,1\nmc,Q,A,B,3\nmc,,A,B,1\ntf,Q,one,,true\nmc,Q,A,B,\n',
      ),
    );
    expect(e.problems.map((p) => p.message)).toEqual([
      'Row 2: invalid question type "essay".',
      'Row 3: duplicate choice text "a".',
      'Row 4: invalid correct answer "3" for multiple_choice question with 2 choices.',
      'Row 5: question prompt is empty.',
      'Row 6: true_false question specifies 1 custom choice label(s); must be 0 or 2.',
      'Row 7: missing declared correct answer in "correct" column.',
    ]);
    const many = 'type,prompt,correct\n' + Array.from({ length: 501 }, (_, i) => `tf,Q${i},true`).join('\n');
    const big = await refusal(() => readCsvQuestions(many));
    expect(big.problems[0]).toMatchObject({
      path: '/text/row/502',
      message: 'CSV input has 501 question rows, exceeding maximum of 500 rows per batch.',
    });
    expect((await refusal(() => readCsvQuestions('prompt,choice1\nQ,A\n'))).problems[0]!.message).toBe(
      'Row 1 (header): missing required CSV column(s): type, correct.',
    );
    expect((await refusal(() => readCsvQuestions('x'.repeat(262_145)))).problems[0]!.message).toBe(
      'Input length (262145 characters) exceeds maximum of 262144 characters.',
    );
  });
});

describe('plain-text blocks', () => {
  it('reads numbered prompts, starred choices, letter answers and true/false blocks', () => {
    const specs = readLineQuestions(
      'Q1. Capital of France?\n- Berlin\n- *Paris\n\nQuestion 2) Largest ocean?\nA. Atlantic\nB. Pacific\nanswer: B\n\n[tf] The sun is a star\nanswer: yes\n\ntype: true_false\nIs it raining?\n* False\nTrue\n',
    );
    expect(specs).toEqual([
      {
        rowNumber: 1,
        type: 'multiple_choice',
        prompt: 'Capital of France?',
        choices: ['Berlin', 'Paris'],
        correctChoiceIndex: 1,
      },
      {
        rowNumber: 5,
        type: 'multiple_choice',
        prompt: 'Largest ocean?',
        choices: ['Atlantic', 'Pacific'],
        correctChoiceIndex: 1,
      },
      { rowNumber: 10, type: 'true_false', prompt: 'The sun is a star', choices: [], correctValue: true },
      { rowNumber: 13, type: 'true_false', prompt: 'Is it raining?', choices: ['False', 'True'], correctValue: false },
    ]);
  });

  it('refuses ambiguous answers and empty input', async () => {
    const e = await refusal(() => readLineQuestions('Pick\n*A\n*B\n\nQ:\nA\nB'));
    expect(e.problems.map((p) => p.message)).toEqual([
      'Row 1: missing or ambiguous correct answer for multiple_choice question.',
      'Row 5: question prompt is empty.',
    ]);
    expect((await refusal(() => readLineQuestions(' \n\n'))).problems[0]!.message).toBe(
      'Plain-text question input is empty.',
    );
  });
});

describe('text import', () => {
  it('previews without applying, then applies questions, slides and quiz membership as one batch', () => {
    const s = session((d) => {
      d.sections = [{ id: 'sec', title: 'All', slideIds: ['s1', 's2'] }];
      d.quizzes = [{ id: 'quiz', title: 'Quiz', questionIds: [], passingScore: { percent: 50 } }];
    });
    const text = 'type,prompt,choice1,choice2,correct\nmc,Capital?,Berlin,Paris,Paris\ntf,Water is wet,,,true\n';
    const preview = importQuestions(s, { format: 'csv', text, quizId: 'quiz', preview: true });
    expect(preview).toMatchObject({
      preview: true,
      label: 'Import 2 question(s) from csv',
      questionIds: ['new-question-1', 'new-question-2'],
      totalCount: 2,
      changed: [],
    });
    expect(s.log.entries).toHaveLength(0);
    const r: any = importQuestions(s, {
      format: 'csv',
      text,
      quizId: 'quiz',
      afterSlideId: 's1',
      choiceFontSizePt: 18,
    });
    expect(r.batch.label).toBe('user: Import 2 question(s) from csv');
    expect(s.doc.slides.map((x: any) => x.id)).toEqual(['s1', ...r.slideIds, 's2']);
    expect(s.doc.sections[0].slideIds).toEqual(['s1', ...r.slideIds, 's2']);
    expect(s.doc.quizzes[0].questionIds).toEqual(r.questionIds);
    expect(r.questions[0]).toMatchObject({
      rowNumber: 2,
      type: 'multiple_choice',
      choiceCount: 2,
      correctChoiceId: s.doc.questions[0].choices[1].id,
    });
    expect(s.doc.questions[1]).toMatchObject({
      type: 'true_false',
      correctValue: true,
      scoring: { mode: 'graded' },
      answerKeyStatus: 'declared',
    });
    expect(JSON.stringify(s.doc.questions[0].choices[0].content)).toContain('18');
  });

  it('uses the caller label and refuses a bad format or a missing quiz choice', async () => {
    const s = session();
    const r: any = importQuestions(s, { format: 'lines', text: 'Q?\n*A\nB', label: 'Bring in quiz' });
    expect(r.batch.label).toBe('Bring in quiz');
    expect((await refusal(() => planTextImport(s.doc, { format: 'xml', text: '' }))).problems[0]!.message).toBe(
      'Invalid format "xml".',
    );
    s.doc.quizzes = [{ id: 'qz', title: 'Q', questionIds: [], passingScore: { percent: 50 } }];
    expect((await refusal(() => planTextImport(s.doc, { format: 'lines', text: 'Q?\n*A\nB' }))).problems[0]!.path).toBe(
      '/quizId',
    );
  });
});

const v21Item = (id: string, title: string) => `<?xml version="1.0" encoding="UTF-8"?>
<assessmentItem xmlns="http://www.imsglobal.org/xsd/imsqti_v2p1" identifier="${id}" title="${title}" adaptive="false" timeDependent="false">
  <responseDeclaration identifier="RESPONSE" cardinality="single" baseType="identifier"><correctResponse><value>B</value></correctResponse></responseDeclaration>
  <itemBody><choiceInteraction responseIdentifier="RESPONSE" maxChoices="1"><prompt>Which planet is red?</prompt>
    <simpleChoice identifier="A">Venus</simpleChoice><simpleChoice identifier="B">Mars</simpleChoice></choiceInteraction></itemBody>
</assessmentItem>`;

const v12Bank = `<?xml version="1.0"?>
<questestinterop><assessment ident="bank" title="Bank"><section ident="s">
  <item ident="tf1" title="Round earth">
    <presentation><material><mattext>The earth is round.</mattext></material>
      <response_lid ident="r1"><render_choice>
        <response_label ident="t"><material><mattext>True</mattext></material></response_label>
        <response_label ident="f"><material><mattext>False</mattext></material></response_label>
      </render_choice></response_lid></presentation>
    <resprocessing><respcondition><conditionvar><varequal respident="r1">t</varequal></conditionvar><setvar action="Set">1</setvar></respcondition></resprocessing>
  </item>
  <item ident="open1" title="Why"><presentation><material><mattext>Why is the sky blue?</mattext></material>
    <response_str ident="r2"><render_fib rows="5"/></response_str></presentation></item>
</section></assessment></questestinterop>`;

const v30Order = `<?xml version="1.0" encoding="UTF-8"?>
<qti-assessment-item xmlns="http://www.imsglobal.org/spec/qti/v3p0/imsqti_asiv3p0_v1p0" identifier="order1" title="Order" adaptive="false" time-dependent="false">
  <qti-response-declaration identifier="RESPONSE" cardinality="ordered" base-type="identifier">
    <qti-correct-response><qti-value>one</qti-value><qti-value>two</qti-value></qti-correct-response></qti-response-declaration>
  <qti-item-body><qti-order-interaction response-identifier="RESPONSE"><qti-prompt>Count up.</qti-prompt>
    <qti-simple-choice identifier="two">Two</qti-simple-choice><qti-simple-choice identifier="one">One</qti-simple-choice></qti-order-interaction></qti-item-body>
</qti-assessment-item>`;

const manifest = (hrefs: string[]) =>
  `<?xml version="1.0"?><manifest xmlns="http://www.imsglobal.org/xsd/imscp_v1p1" identifier="m"><resources>${hrefs.map((h, i) => `<resource identifier="r${i}" type="imsqti_item_xmlv2p1" href="${h}"/>`).join('')}</resources></manifest>`;

describe('QTI import', () => {
  it.each([
    ['2.1 item', enc.encode(v21Item('mars', 'Red planet')), 'Import 1 question(s) from QTI 2.1', ['multiple_choice']],
    ['3.0 item', enc.encode(v30Order), 'Import 1 question(s) from QTI 3.0', ['sequence']],
    ['1.2 bank', enc.encode(v12Bank), 'Import 2 question(s) from QTI 1.2', ['true_false', 'essay']],
    [
      'zipped package',
      zipSync({
        'imsmanifest.xml': enc.encode(manifest(['a.xml', 'b.xml'])),
        'a.xml': enc.encode(v21Item('a1', 'First')),
        'b.xml': enc.encode(v21Item('b1', 'Second')),
      }),
      'Import 2 question(s) from QTI 2.1',
      ['multiple_choice', 'multiple_choice'],
    ],
  ])('imports a %s with slides and a valid document', async (_name, bytes, label, types) => {
    const s = session();
    const r: any = await importQtiQuestions(s, { bytes, fileName: 'q.xml' });
    expect(r.label).toBe(label);
    expect(r.batch.label).toBe(`user: ${label}`);
    expect(s.doc.questions.map((q: any) => q.type)).toEqual(types);
    expect(s.doc.slides.slice(-types.length).map((x: any) => x.questionId)).toEqual(r.questionIds);
    expect(r.questions.every((q: any) => q.slideId !== undefined)).toBe(true);
  });

  it('previews, then skips everything on a second import and refuses with "already in the course"', async () => {
    const s = session();
    const bytes = enc.encode(v21Item('mars', 'Red planet'));
    const preview: any = await importQtiQuestions(s, { bytes, preview: true });
    expect(preview.preview).toBe(true);
    expect(s.log.entries).toHaveLength(0);
    await importQtiQuestions(s, { base64: Buffer.from(bytes).toString('base64') });
    const e = await refusal(() => importQtiQuestions(s, { bytes }));
    expect(e.problems).toEqual([
      expect.objectContaining({
        message: '"Red planet" is already in the course.',
        hint: 'Try: nothing to do; delete the question first to import it again.',
      }),
    ]);
    expect(s.doc.questions).toHaveLength(1);
  });

  it('puts questions into a bank without slides and records the reader losses as omissions', async () => {
    const s = session((d) => {
      d.questionPools = [{ id: 'p1', title: 'Bank', questionIds: [] }];
    });
    const slides = s.doc.slides.length;
    const r: any = await importQtiQuestions(s, { bytes: enc.encode(v12Bank), poolId: 'p1' });
    expect(s.doc.slides).toHaveLength(slides);
    expect(s.doc.questionPools[0].questionIds).toEqual(r.questionIds);
    expect(r.slideIds).toEqual([]);
    const lossCount = r.questions.reduce((n: number, q: any) => n + q.notes.length, 0);
    expect(s.doc.omissions.length).toBe(2 + lossCount);
    for (const o of s.doc.omissions.slice(2)) expect(o.path).toMatch(/^\/questions\/\d+/);
    expect(
      (await refusal(() => importQtiQuestions(s, { bytes: enc.encode(v12Bank), poolId: 'p1', quizId: 'x' })))
        .problems[0]!.message,
    ).toBe(
      'Questions put in a question bank get no slides of their own, so quizId, sectionId and afterSlideId do not apply.',
    );
  });

  it.each([
    [
      'no reader',
      { bytes: enc.encode('x') },
      false,
      'Reading question files needs the Pelmar app, command line or MCP server.',
    ],
    ['empty bytes', { bytes: new Uint8Array(0) }, true, 'The question file is empty.'],
    ['bad base64', { base64: 'abc$' }, true, 'The base64 text is not valid.'],
    [
      'an unknown bank',
      { bytes: enc.encode('x'), poolId: 'zz' },
      true,
      'Question bank "zz" does not exist (the course has no question banks).',
    ],
    [
      'an entity bomb',
      {
        bytes: enc.encode(
          '<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]><questestinterop>&b;</questestinterop>',
        ),
      },
      true,
      /entit/,
    ],
    ['a file of no items', { bytes: enc.encode('<questestinterop></questestinterop>') }, true, /no QTI items/],
    [
      'an external entity',
      {
        bytes: enc.encode(
          '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><questestinterop>&e;</questestinterop>',
        ),
      },
      true,
      /entit/,
    ],
    [
      'a bare DOCTYPE',
      {
        bytes: enc.encode(
          '<?xml version="1.0"?><!DOCTYPE questestinterop SYSTEM "http://example.com/x.dtd"><questestinterop></questestinterop>',
        ),
      },
      true,
      /no QTI items/,
    ],
    [
      'a zip bomb inside a package',
      {
        bytes: zipSync({
          'imsmanifest.xml': enc.encode(manifest(['a.xml'])),
          'a.xml': new Uint8Array(10 * 1024 * 1024),
        }),
      },
      true,
      /larger than 8388608 bytes/,
    ],
    [
      'broken UTF-8',
      {
        bytes: new Uint8Array([
          ...enc.encode(
            '<?xml version="1.0" encoding="UTF-8"?><questestinterop><item ident="x"><presentation><material><mattext>',
          ),
          0xff,
          0xfe,
          ...enc.encode('</mattext></material></presentation></item></questestinterop>'),
        ]),
      },
      true,
      /^The item "x" in questions: The item has/,
    ],
    [
      'an unknown interaction',
      {
        bytes: enc.encode(
          v21Item('d1', 'Drawing').replace(
            /<choiceInteraction[\s\S]*<\/choiceInteraction>/,
            '<drawingInteraction responseIdentifier="RESPONSE"><prompt>Draw</prompt></drawingInteraction>',
          ),
        ),
      },
      true,
      /^"Drawing" in questions: The item uses a drawing interaction/,
    ],
  ])('refuses %s', async (_name, input, withReader, message) => {
    const s = session();
    if (!withReader) delete s.readQuestionFile;
    const e = await refusal(() => importQtiQuestions(s, input as any));
    expect(e.problems[0]!.message).toMatch(message);
    expect(s.log.entries).toHaveLength(0);
  });
});

describe('real exports', () => {
  const sameName = (prompt: string) => v21Item('choice', 'Pick').replace('Which planet is red?', prompt);

  it('keeps items that share an identifier apart across files and imports, and still knows a true repeat', async () => {
    const s = session();
    const pkg = zipSync({
      'imsmanifest.xml': enc.encode(manifest(['one/item.xml', 'two/item.xml'])),
      'one/item.xml': enc.encode(sameName('First question?')),
      'two/item.xml': enc.encode(sameName('Second question?')),
    });
    const first: any = await importQtiQuestions(s, { bytes: pkg, fileName: 'set-a.zip' });
    expect(first.refusals).toEqual([]);
    // Another sample set whose lone file also says identifier="choice".
    const second: any = await importQtiQuestions(s, {
      bytes: enc.encode(sameName('Third question?')),
      fileName: 'choice.xml',
    });
    const third: any = await importQtiQuestions(s, {
      bytes: enc.encode(sameName('Fourth question?')),
      fileName: 'choice.xml',
    });
    expect(s.doc.questions.slice(-4).map((q: any) => q.prompt.plain)).toEqual([
      'First question?',
      'Second question?',
      'Third question?',
      'Fourth question?',
    ]);
    expect(new Set([...first.questionIds, ...second.questionIds, ...third.questionIds]).size).toBe(4);
    expect(new Set(s.doc.slides.map((x: any) => x.id)).size).toBe(s.doc.slides.length);
    const again = await refusal(() =>
      importQtiQuestions(s, { bytes: enc.encode(sameName('Fourth question?')), fileName: 'choice.xml' }),
    );
    expect(again.problems.map((p) => p.message)).toEqual(['"Pick" is already in the course.']);
    const validate = (await import('@dunmarrow/zoz')).validateDocument(s.doc);
    expect([...validate.schemaErrors, ...validate.semanticErrors]).toEqual([]);
  });

  it('words a refusal for the author: the title and file, no pointers or internal ids, a full stop before the hint', async () => {
    const s = session();
    const e = await refusal(() =>
      importQtiQuestions(s, {
        bytes: enc.encode(
          v21Item('d1', 'Drawing').replace(
            /<choiceInteraction[\s\S]*<\/choiceInteraction>/,
            '<drawingInteraction responseIdentifier="RESPONSE"><prompt>Draw</prompt></drawingInteraction>',
          ),
        ),
        fileName: 'items/draw.xml',
      }),
    );
    expect(e.message).toBe(
      '"Drawing" in draw.xml: The item uses a drawing interaction, which Pelmar does not import yet. Try: fix or remove this item in the source file, or add it by hand.',
    );
    expect(e.problems[0]!.path).toBe('/items/0');
    const empty = await refusal(() => importQtiQuestions(s, { bytes: new Uint8Array(0) }));
    expect(empty.message).toBe('The question file is empty. Try: pass the bytes of a QTI item file or package.');
    const rows = await refusal(() =>
      importQuestions(s, { format: 'csv', text: 'type,prompt,correct\nessay,Why?,x\n' }),
    );
    expect(rows.message).toBe(
      'Row 2: invalid question type "essay". Try: use multiple_choice (mc) or true_false (tf).',
    );
  });

  it.each([
    [
      'a header-less file',
      'mc,Capital?,Berlin,Paris,Paris\ntf,Water is wet,true\nmultiple_choice,Colour?,Red,Blue,,1,,\n',
      [
        {
          rowNumber: 1,
          type: 'multiple_choice',
          prompt: 'Capital?',
          choices: ['Berlin', 'Paris'],
          correctChoiceIndex: 1,
        },
        { rowNumber: 2, type: 'true_false', prompt: 'Water is wet', choices: [], correctValue: true },
        { rowNumber: 3, type: 'multiple_choice', prompt: 'Colour?', choices: ['Red', 'Blue'], correctChoiceIndex: 0 },
      ],
    ],
  ])('reads %s when its columns are unambiguous', (_label, text, specs) => {
    expect(readCsvQuestions(text)).toEqual(specs);
  });

  it('refuses a file whose first row is neither a header nor a question, showing the header it expects', async () => {
    const e = await refusal(() =>
      importQuestions(session(), { format: 'csv', text: 'Question,Answer\nCapital?,Paris\n' }),
    );
    expect(e.message).toBe(
      'Row 1 (header): missing required CSV column(s): type, prompt, correct. Try: start with a header row such as type,prompt,choice1,choice2,correct.',
    );
  });

  it.each([
    [
      'csv',
      'type,prompt,choice1,choice2,correct\nmc,One?,A,B,1\nessay,Two?,,,x\nmc,Three?,A,B,2\ntf,Four?,,,maybe\n',
      [
        ['/text/row/3', 'Row 3: invalid question type "essay".'],
        ['/text/row/5', 'Row 5: invalid correct answer "maybe" for true_false question.'],
      ],
    ],
    [
      'lines',
      '1. Capital of France?\n- Berlin\n- *Paris\n\n2) Pick\n*A\n*B\n\nQ3. Largest ocean?\nA. Atlantic\nB. Pacific\nanswer: B\n',
      [['/text/row/5', 'Row 5: missing or ambiguous correct answer for multiple_choice question.']],
    ],
  ])('refuses the whole %s import when any row is bad, naming every bad row', async (format, text, problems) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const e = await refusal(() => importQuestions(s, { format, text }));
    expect(e.problems.map((p) => [p.path, p.message])).toEqual(problems);
    expect(JSON.stringify(s.doc)).toBe(before);
    expect(s.log.entries).toHaveLength(0);
  });

  it('strips the numbering of numbered prompts', () => {
    const s = session();
    const r: any = importQuestions(s, {
      format: 'lines',
      text: '1. Capital of France?\n- Berlin\n- *Paris\n\nQ3. Largest ocean?\nA. Atlantic\nB. Pacific\nanswer: B\n\n3.5 is more than 3\nanswer: true\n',
    });
    expect(s.doc.questions.map((q: any) => q.prompt.plain)).toEqual([
      'Capital of France?',
      'Largest ocean?',
      '3.5 is more than 3',
    ]);
    expect(r.warnings).toEqual([]);
  });
});
