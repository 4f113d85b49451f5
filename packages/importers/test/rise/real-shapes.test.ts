// Shapes that published Rise courses hold and the block table does not spell out.
import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importRise } from '../../src/rise/index.js';
import { identifyCourseFile, importCourseFile, importErrorMessage, visibleCourseText } from '../../src/index.js';
import { buildZip } from '../helpers/zip.js';
import { base64Of, buildRise, course, lesson } from './package.js';

type Doc = Record<string, any>;

async function imported(items: unknown[]) {
  const result = await importRise(buildRise(course([lesson('l1', items)])));
  const check = validateDocument(result.document);
  expect(check.schemaErrors.concat(check.semanticErrors)).toEqual([]);
  return { doc: result.document as Doc, textRuns: result.textRuns };
}

const visible = (doc: Doc) => visibleCourseText(doc).join('\n');
const messages = (doc: Doc): string[] => (doc.omissions ?? []).map((o: { message: string }) => o.message);

describe('Rise blocks in the shapes real courses publish', () => {
  it.each([
    {
      label: 'labelled graphic whose markers are the block items, positions as text',
      item: {
        id: 'lg',
        type: 'interactive',
        family: 'interactive-fullscreen',
        variant: 'labeledgraphic',
        media: { image: { key: 'breakfast.jpg', useCrushedKey: false } },
        items: [
          { id: '1', x: '23.08', y: '56.42', icon: '01', title: 'Avocado', description: '<p>On everything</p>' },
          { id: '2', x: '25.3', y: '14.9', title: 'Fresh juice', description: '<p>A small glass</p>' },
          { id: '3', x: '', y: '40', title: 'Nowhere', description: '<p>No position</p>' },
        ],
      },
      check: (doc: Doc) => {
        const widget = doc.slides[0].blocks[0].widget;
        expect(widget.family).toBe('hotspots');
        expect(widget.spots.map((s: Doc) => [s.xPercent, s.yPercent])).toEqual([
          [23.08, 56.42],
          [25.3, 14.9],
        ]);
        expect(visible(doc)).toContain('A small glass');
        expect(messages(doc)).toContain(
          '1 marker(s) on this labelled picture had no readable position and were left out. [rise.marker-position]',
        );
      },
      named: 2,
    },
    {
      label: 'sorting activity with flat items naming their pile and piles on the block',
      item: {
        id: 'sort',
        type: 'interactive',
        family: 'interactive-fullscreen',
        variant: 'sorting',
        items: [
          { id: 'c1', title: 'Theory of change', pileId: 1 },
          { id: 'c2', title: 'Work planning', pileId: 2 },
          { id: 'c3', title: 'Logframe', pileId: 1 },
        ],
        piles: [
          { id: 1, title: 'Design stage' },
          { id: 2, title: 'Being implemented' },
        ],
      },
      check: (doc: Doc) => {
        const q = doc.questions[0];
        expect(q.type).toBe('categorize');
        expect(q.answerKeyStatus).toBe('declared');
        const category = (itemId: string) =>
          q.categories.find((c: Doc) => c.id === q.correctAssignments.find((a: Doc) => a.itemId === itemId).categoryId)
            .content.plain;
        expect(q.items.map((i: Doc) => [i.content.plain, category(i.id)])).toEqual([
          ['Theory of change', 'Design stage'],
          ['Work planning', 'Being implemented'],
          ['Logframe', 'Design stage'],
        ]);
      },
      named: 0,
    },
    {
      label: 'branching scenario with its dialogue in slides',
      item: {
        id: 'scen',
        type: 'interactive',
        family: 'interactive-fullscreen',
        variant: 'scenario',
        items: [
          {
            id: '101',
            title: 'Assessing your wellbeing',
            slides: [
              {
                id: '102',
                type: 'text',
                title: 'Meet your coach',
                description: '<p>Joseph will ask you questions.</p>',
                responses: [],
              },
              {
                id: '103',
                type: 'dialogue',
                title: null,
                description: '<p>How would you describe your state of mind?</p>',
                responses: [
                  {
                    id: '104',
                    description: '<p>I feel pretty good.</p>',
                    feedback: '<p>That&#39;s great!</p>',
                    nextSlide: null,
                  },
                  {
                    id: '105',
                    description: "<p>I'm stressed out.</p>",
                    feedback: '<p>Many of us can relate.</p>',
                    nextSlide: { scene: '114', slide: '119' },
                  },
                ],
              },
            ],
          },
        ],
      },
      check: (doc: Doc) => {
        const text = visible(doc);
        for (const line of [
          'Meet your coach',
          'Joseph will ask you questions.',
          'How would you describe your state of mind?',
          'I feel pretty good.',
          "That's great!",
          "I'm stressed out.",
          'Many of us can relate.',
        ]) {
          expect(text).toContain(line);
        }
      },
      named: 0,
    },
    {
      label: 'list item written over several lines',
      item: {
        id: 'list',
        type: 'list',
        variant: 'numbered',
        items: [
          { id: 'i1', paragraph: '<p><strong>Register.</strong> It should hold:<br>- the date<br>- the format</p>' },
        ],
      },
      check: (doc: Doc) => {
        expect(doc.slides[0].blocks[0].text.plain).toBe('Register. It should hold:\n- the date\n- the format');
      },
      named: 0,
    },
    {
      label: 'quote whose text is its paragraph',
      item: {
        id: 'q',
        type: 'quote',
        variant: 'd',
        items: [
          { id: '1', name: '<p>Marilu Henner</p>', paragraph: '<p>Being in control of your life is the key.</p>' },
        ],
      },
      check: (doc: Doc) => {
        const quote = doc.slides[0].blocks[0];
        expect(quote.type).toBe('quote');
        expect(quote.text.plain).toBe('Being in control of your life is the key.');
      },
      named: 0,
    },
    {
      label: 'heading block that still stores the paragraph Rise hides',
      item: {
        id: 'h',
        type: 'text',
        family: 'text',
        variant: 'heading',
        items: [{ id: '1', heading: '<p>Be present</p>', paragraph: '<p>When we show up to the present moment</p>' }],
      },
      check: (doc: Doc) => {
        expect(doc.slides[0].blocks[0].type).toBe('heading');
        expect(messages(doc)).toContain(
          'This heading block also stores paragraph text that Rise does not show; the paragraph was not imported. [rise.hidden-text]',
        );
      },
      named: 1,
    },
  ])('$label', async ({ item, check, named }) => {
    const { doc, textRuns } = await imported([item]);
    check(doc);
    expect(textRuns.lost, textRuns.lostSamples.join(' | ')).toBe(0);
    expect(textRuns.named).toBe(named);
  });
});

describe('older Rise exports', () => {
  const data = course([
    lesson('l1', [
      { id: 'b1', type: 'text', variant: 'paragraph', items: [{ id: 'i', paragraph: '<p>Know your strengths</p>' }] },
    ]),
  ]);
  it.each([
    [
      'a web export with the page variable in single quotes',
      {
        'index.html': `<html><script>var data = '${base64Of(JSON.stringify(data))}';</script></html>`,
        'lib/player-0.0.11.min.js': 'void 0;',
        'lib/main.bundle.js': 'void 0;',
      },
    ],
    [
      'a web export whose data is the course itself',
      {
        'index.html': `<html><script>var data = '${base64Of(JSON.stringify(data.course))}';</script></html>`,
        'lib/player-0.0.11.min.js': 'void 0;',
      },
    ],
    [
      'a web export with window.courseData',
      {
        'index.html': `<html><script>window.courseData = "${base64Of(JSON.stringify(data))}";</script></html>`,
        'lib/player-0.0.11.min.js': 'void 0;',
      },
    ],
    [
      'a SCORM 2004 package',
      {
        'imsmanifest.xml':
          '<?xml version="1.0"?><manifest identifier="m" xmlns="http://www.imsglobal.org/xsd/imscp_v1p1"><metadata><schema>ADL SCORM</schema><schemaversion>2004 3rd Edition</schemaversion></metadata><organizations default="o"><organization identifier="o"><title>Course</title></organization></organizations><resources><resource identifier="r1" type="webcontent" href="scormcontent/index.html"/></resources></manifest>',
        'scormcontent/index.html': `<html><script>var data = '${base64Of(JSON.stringify(data))}';</script></html>`,
        'scormcontent/lib/player-0.0.11.min.js': 'void 0;',
        'scormdriver/scormdriver.js': 'void 0;',
      },
    ],
  ])('%s is read as Rise', async (_label, files) => {
    const zip = buildZip(Object.entries(files).map(([name, d]) => ({ name, data: d })));
    expect((await identifyCourseFile(zip)).kind).toBe('rise-published');
    const result = await importCourseFile(zip, { fileName: 'course.zip' });
    expect(visibleCourseText(result.document).join('\n')).toContain('Know your strengths');
    expect(result.textRuns).toMatchObject({ kept: 2, lost: 0 });
  });

  it.each([
    [
      'timeline',
      { items: [{ id: 1, date: 'Week 1', title: 'Plan meals', description: '<p>Plan ahead.</p>' }] },
      (b: Doc) => expect(b.widget.family).toBe('timeline'),
    ],
    [
      'process',
      { items: [{ id: 1, title: 'Understand yourself', description: '<p>Body and mind.</p>' }] },
      (b: Doc) => expect(b.widget.family).toBe('process'),
    ],
    [
      'map',
      {
        media: { image: { key: 'breakfast.jpg' } },
        items: [{ id: 2, x: '25.9', y: '51.4', title: 'Avocado', description: '<p>Fibre.</p>' }],
      },
      (b: Doc) => expect(b.widget.spots[0].xPercent).toBe(25.9),
    ],
    ['video', { media: { video: { key: 'yoga.mp4' } }, items: [] }, (b: Doc) => expect(b.type).toBe('video')],
  ])('reads a lesson of the older type %s as a page holding that interaction', async (type, fields, check) => {
    const result = await importRise(
      buildRise(
        course([{ id: 'l1', type, title: 'Old lesson', description: '<p>What this lesson is about.</p>', ...fields }]),
      ),
    );
    const page = (result.document as Doc).slides[0];
    expect(page.title).toBe('Old lesson');
    expect(page.blocks[0].text.plain ?? page.blocks[0].text).toBe('What this lesson is about.');
    check(page.blocks[1]);
    expect(result.textRuns.lost).toBe(0);
  });

  it('reads an untyped quiz question whose key is one question-level id as multiple choice', async () => {
    const quiz = {
      id: 'qz',
      type: 'quiz',
      title: 'Quiz',
      passingScore: 80,
      items: [
        {
          id: 1,
          title: 'Myth or fact: skipping meals helps.',
          answers: [
            { id: 1, title: 'Myth' },
            { id: 2, title: 'Fact' },
          ],
          correct: 1,
          feedback: 'Eat small meals.',
        },
      ],
    };
    const result = await importRise(buildRise(course([quiz])));
    const q = (result.document as Doc).questions[0];
    expect(q.type).toBe('multiple_choice');
    expect(q.answerKeyStatus).toBe('declared');
    expect(q.choices.find((c: Doc) => c.id === q.correctChoiceId).content.plain).toBe('Myth');
    expect(result.textRuns.lost).toBe(0);
  });

  it('asks every question of a question-bank draw and says how many Rise would draw', async () => {
    const mcq = (id: string, title: string) => ({
      id,
      type: 'MULTIPLE_CHOICE',
      title: `<p>${title}</p>`,
      answers: [
        { id: `${id}a`, title: 'Yes', correct: true },
        { id: `${id}b`, title: 'No', correct: false },
      ],
      correct: `${id}a`,
    });
    const quiz = {
      id: 'qz',
      type: 'quiz',
      title: 'Check',
      passingScore: 80,
      items: [
        {
          id: 'draw',
          type: 'DRAW_FROM_QUESTION_BANK',
          title: 'Draw 2 question from<br/><i>{{title}}</i>',
          drawCount: 2,
          questions: [mcq('q1', 'First?'), mcq('q2', 'Second?'), mcq('q3', 'Third?')],
        },
      ],
    };
    const result = await importRise(buildRise(course([quiz])));
    const doc = result.document as Doc;
    expect(doc.quizzes[0].questionIds).toHaveLength(3);
    expect(doc.questions.map((q: Doc) => q.prompt.plain ?? q.prompt)).toEqual(['First?', 'Second?', 'Third?']);
    expect((doc.omissions as Doc[]).map((o) => o.message)).toContain(
      'This quiz draws 2 of the 3 questions of a question bank at random on each attempt; Pelmar asks all 3. [rise.question-bank]',
    );
    expect(result.textRuns.lost).toBe(0);
  });

  it.each([
    ['numbers', 80, 2, { percent: 80 }, 3],
    ['numbers written as text', '80', '2', { percent: 80 }, 3],
    ['empty texts', '', '', { percent: 0 }, undefined],
  ])('reads quiz settings given as %s', async (_label, passingScore, retryCount, pass, attempts) => {
    const quiz = {
      id: 'qz',
      type: 'quiz',
      title: 'Quiz',
      passingScore,
      retryCount,
      items: [
        {
          id: 'q',
          type: 'MULTIPLE_CHOICE',
          title: 'Q',
          answers: [
            { id: 'a', title: 'A', correct: true },
            { id: 'b', title: 'B' },
          ],
        },
      ],
    };
    const result = await importRise(buildRise(course([quiz])));
    const q = (result.document as Doc).quizzes[0];
    expect(q.passingScore).toEqual(pass);
    expect(q.attempts).toBe(attempts);
  });

  it('refuses a Rise package whose content page is gone with one sentence naming what is missing', async () => {
    const zip = buildZip([
      { name: 'index.html.html', data: '<html></html>' },
      { name: 'scormcontent/lib/rise/player.js', data: 'void 0;' },
      { name: 'scormcontent/lib/player-0.0.11.min.js', data: 'void 0;' },
    ]);
    const error = await importCourseFile(zip, { fileName: 'course.zip' }).catch((e: unknown) => e);
    expect((error as { code?: string }).code).toBe('INVALID_COURSE_ARCHIVE');
    expect(importErrorMessage(error, { fileName: 'course.zip' })).toBe(
      'This looks like an Articulate Rise package, but its course content could not be read: this Rise package has no content page (looked for scormcontent/index.html and any index.html with Rise course data).',
    );
  });
});
