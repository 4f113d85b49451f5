import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importRise, lzwDecode, RiseCourseDataError } from '../../src/rise/index.js';
import { importCourseFile } from '../../src/course/import.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { buildZip } from '../helpers/zip.js';
import { base64Of, buildRise, course, lesson, riseFiles, type Form, type RiseOptions } from './package.js';

type Doc = Record<string, any>;
const PNG = Uint8Array.from(
  atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='),
  (c) => c.charCodeAt(0),
);

async function run(data: unknown, options: RiseOptions = {}) {
  const result = await importRise(buildRise(data, options));
  const check = validateDocument(result.document);
  expect(check.schemaErrors.concat(check.semanticErrors)).toEqual([]);
  return result as typeof result & { document: Doc };
}

function messages(doc: Doc): string[] {
  return (doc.omissions ?? []).map((o: { message: string }) => o.message);
}

const text = (id: string, heading: string, paragraph: string, variant = 'heading paragraph') => ({
  id,
  type: 'text',
  variant,
  items: [{ id: `${id}-i`, heading, paragraph }],
});
const mc = (id: string, answers: Array<[string, string, boolean]>, extra: Record<string, unknown> = {}) => ({
  id,
  type: 'MULTIPLE_CHOICE',
  title: '<p>Which exit?</p>',
  answers: answers.map(([aid, title, correct]) => ({ id: aid, title, correct })),
  ...extra,
});

describe('importRise: finding and decoding the course data', () => {
  const data = course([lesson('l1', [text('b1', 'Hello', '<p>World</p>')])]);
  const forms: Array<[Form, boolean, string]> = [
    ['deserialize', false, 'inline deserialize() in index.html'],
    ['courseData', false, 'inline window.courseData in index.html'],
    ['jsonp', false, 'runtime-data.js __jsonp()'],
    ['resolveJsonp', false, 'locales/en.js __resolveJsonp()'],
    ['deserialize', true, 'inline deserialize() in index.html'],
  ];
  it.each(forms)('reads the %s form (LZW %s)', async (form, lzw, recorded) => {
    const { document, stats } = await run(data, { form, lzw });
    expect(document.vendorExtensions.rise).toMatchObject({ courseDataForm: recorded, lzw });
    expect(stats).toMatchObject({ blobForm: form, lzw });
    expect(document.slides[0].blocks[0].blocks.map((b: Doc) => b.text.plain)).toEqual(['Hello', 'World']);
  });

  it('reads the default locale file first, then the others in name order', async () => {
    const other = base64Of(JSON.stringify(course([lesson('fr', [])], { title: 'Sécurité' })));
    const mine = base64Of(JSON.stringify(course([lesson('de', [])], { title: 'Sicherheit' })));
    const files = riseFiles({}, { files: {} });
    delete files['scormcontent/index.html'];
    files['scormcontent/index.html'] =
      '<html><script>window.__CONFIG__={}; window.i18n = { locales: ["de","fr"], default: "de" };</script></html>';
    files['scormcontent/locales/a.js'] = `__resolveJsonp("course:a", "${other}");`;
    files['scormcontent/locales/de.js'] = `__resolveJsonp("course:de", "${mine}");`;
    const bytes = buildZip(Object.entries(files).map(([name, d]) => ({ name, data: d })));
    const first = await importRise(bytes);
    expect(first.document.title).toBe('Sicherheit');
    // A default locale that is not a locale name is ignored: the files go in name order.
    files['scormcontent/index.html'] =
      '<html><script>window.__CONFIG__={}; window.i18n = { default: "../x" };</script></html>';
    const second = await importRise(buildZip(Object.entries(files).map(([name, d]) => ({ name, data: d }))));
    expect(second.document.title).toBe('Sécurité');
  });

  it('decodes LZW codes equal to the dictionary size and refuses larger ones', () => {
    // "ABABABA": 65 66 256 258 — 258 is the entry being defined.
    expect(lzwDecode([65, 66, 256, 258])).toBe('ABABABA');
    expect(() => lzwDecode([65, 66, 300])).toThrow('LZW code 300 is out of range');
    expect(() => lzwDecode([65, 256, 257, 258, 259, 260, 261, 262], 20)).toThrow(RangeError);
  });

  const failures: Array<[string, RiseOptions, string]> = [
    [
      '99 Base64 characters',
      { blob: 'A'.repeat(99) },
      'No Rise course data was found (looked in scormcontent/index.html).',
    ],
    [
      'invalid Base64',
      { blob: `${'A'.repeat(101)}=A` },
      'The Rise course data in scormcontent/index.html could not be decoded.',
    ],
    [
      'Base64 of invalid UTF-8',
      { blob: btoa('\xff\xfe'.repeat(60)) },
      'The Rise course data in scormcontent/index.html could not be decoded.',
    ],
    [
      'JSON nested 100,000 deep',
      { blob: base64Of('['.repeat(100000) + ']'.repeat(100000)) },
      'The Rise course data in scormcontent/index.html could not be decoded.',
    ],
    [
      'a result without course',
      { blob: base64Of(JSON.stringify({ title: 'x'.repeat(100) })) },
      'The Rise course data in scormcontent/index.html has no course object.',
    ],
    [
      'an LZW code past the dictionary',
      { blob: base64Of(JSON.stringify([123, 999, ...Array(80).fill(65)])) },
      'LZW code 999 is out of range',
    ],
  ];
  it.each(failures)('refuses %s', async (_name, options, message) => {
    const error = await importRise(buildRise({}, options)).then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(RiseCourseDataError);
    expect((error as Error).message).toBe(message);
  });

  it('refuses a package the detector does not name as Rise, and a truncated one', async () => {
    const notRise = buildZip([{ name: 'index.html', data: '<html></html>' }]);
    await expect(importRise(notRise)).rejects.toThrow(
      /^Refusing to import non-Rise package: detected tool "[^"]+" \(.*\); expected "articulate_rise"\.$/,
    );
    await expect(importRise(buildRise(data).slice(0, 100))).rejects.toThrow(
      'We could not read this course file because the archive is missing or damaged.',
    );
  });
});

describe('importRise: lessons and blocks', () => {
  it('turns each row of the block table into its course block', async () => {
    const img = (key: string) => ({
      media: { image: { key, crushedKey: key, alt: 'Exit sign', width: 10, height: 20 } },
    });
    const items = [
      {
        id: 'kc',
        type: 'knowledgeCheck',
        items: [
          mc('q1', [
            ['a1', 'Front', true],
            ['a2', 'Back', false],
          ]),
        ],
      },
      { id: 'impact', type: 'text', family: 'impact', items: [{ heading: 'Note', paragraph: '<p>Careful</p>' }] },
      { id: 'h', type: 'text', variant: 'heading', items: [{ heading: 'Big' }] },
      text('hp', 'Head', '<p>Body</p>'),
      {
        id: 'two',
        type: 'text',
        variant: 'two column',
        items: [
          { id: 'c1', paragraph: 'Left' },
          { id: 'c2', paragraph: 'Right' },
        ],
      },
      { id: 'plain', type: 'text', variant: 'paragraph', items: [{ paragraph: '<p>Just <b>text</b></p>' }] },
      {
        id: 'qc',
        type: 'quote',
        variant: 'carousel',
        items: [
          { id: 'q-a', description: 'One', name: 'Ann' },
          { id: 'q-b', description: 'Two', name: 'Bo', background: img('bg.png') },
        ],
      },
      { id: 'quote', type: 'quote', items: [{ description: 'Be safe', name: 'Chief' }] },
      { id: 'list', type: 'list', variant: 'checkboxes', items: [{ paragraph: 'One' }, { paragraph: 'Two' }] },
      { id: 'nlist', type: 'list', variant: 'numbered', items: [{ paragraph: 'First' }] },
      {
        id: 'gal',
        type: 'image',
        family: 'gallery',
        variant: 'grid',
        items: [{ id: 'g1', ...img('assets/pic.png'), caption: 'Cap' }],
      },
      { id: 'galc', type: 'image', family: 'gallery', variant: 'centered', items: [{ id: 'g2', ...img('pic.png') }] },
      { id: 'full', type: 'image', variant: 'full', items: [{ ...img('pic.png'), caption: 'Wide' }] },
      {
        id: 'aside',
        type: 'image',
        variant: 'text aside',
        settings: { imageSize: 'small', imagePosition: 'right' },
        items: [{ ...img('pic.png'), paragraph: 'Beside' }],
      },
      { id: 'noimg', type: 'image', items: [{ paragraph: 'Lonely text' }] },
      {
        id: 'vid',
        type: 'multimedia',
        variant: 'video',
        settings: { mediaWidth: 'full' },
        items: [{ media: { video: { key: 'movie.mp4', duration: 12 } } }],
      },
      { id: 'aud', type: 'multimedia', variant: 'audio', items: [{ media: { audio: { key: 'sound.mp3' } } }] },
      { id: 'cont', type: 'divider', family: 'continue', items: [{ title: 'Next' }] },
      { id: 'div', type: 'divider', variant: 'numbered divider', items: [] },
      {
        id: 'acc',
        type: 'interactive',
        variant: 'accordion',
        items: [{ id: 'ac1', title: 'Open me', description: 'Inside' }],
      },
      { id: 'tabs', type: 'interactive', variant: 'tabs', items: [{ id: 't1', title: 'Tab', description: 'Panel' }] },
      {
        id: 'flash',
        type: 'interactive',
        variant: 'flashcard',
        family: 'stack',
        items: [
          {
            id: 'f1',
            front: { type: 'description', description: 'Q', ...img('pic.png') },
            back: { type: 'fullimage', ...img('pic.png') },
          },
        ],
      },
      {
        id: 'time',
        type: 'interactive',
        variant: 'timeline',
        items: [{ id: 'tl1', title: 'Then', date: '1990', description: 'Old' }],
      },
      {
        id: 'proc',
        type: 'interactive',
        variant: 'process',
        items: [
          { id: 'p1', title: 'Start', type: 'intro' },
          { id: 'p2', title: 'Hidden', isHidden: true },
        ],
      },
      {
        id: 'lg',
        type: 'interactive',
        variant: 'labeledgraphic',
        items: [
          {
            ...img('pic.png'),
            markers: [
              { id: 'm1', x: 10, y: 20, title: 'Here', icon: 'plus' },
              { id: 'm2', x: 'left' },
            ],
          },
        ],
      },
      {
        id: 'scen',
        type: 'interactive',
        variant: 'scenario',
        items: [
          { id: 's1', title: 'Scene', description: 'Smoke!', responses: [{ description: 'Run', feedback: 'Good' }] },
        ],
      },
      {
        id: 'btns',
        type: 'interactive',
        variant: 'buttons',
        items: [
          { id: 'bt1', title: 'Go back', destination: 'l2' },
          { id: 'bt2', title: 'Site', destination: 'https://example.com' },
          { id: 'bt3', title: 'Evil', destination: 'javascript:alert(1)' },
        ],
      },
      {
        id: 'sort',
        type: 'interactive',
        family: 'sorting',
        items: [
          {
            id: 'so',
            title: 'Sort',
            piles: [
              { id: 'pa', title: 'Hot' },
              { id: 'pb', title: 'Cold' },
            ],
            items: [
              { id: 'x1', title: 'Fire', pileId: 'pa' },
              { id: 'x2', title: 'Ice' },
            ],
          },
        ],
      },
      { id: 'weird', type: 'hologram', items: [] },
      { id: 'pf', type: 'image', items: [{ media: { image: { key: 'lib/player.js' } } }] },
      { id: 'trav', type: 'image', items: [{ media: { image: { key: '../../etc/passwd' } } }] },
    ];
    const { document } = await run(course([lesson('l1', items), lesson('l2', [])]), {
      files: {
        'scormcontent/assets/pic.png': PNG,
        'scormcontent/assets/movie.mp4': 'v',
        'scormcontent/assets/sound.mp3': 'a',
      },
    });
    const blocks: Doc[] = document.slides[0].blocks;
    const byId = Object.fromEntries(blocks.map((b) => [b.sourceRef.id, b]));
    const types = Object.fromEntries(blocks.map((b) => [b.sourceRef.id, b.type]));
    expect(types).toEqual({
      kc: 'question',
      impact: 'statement',
      h: 'heading',
      hp: 'container',
      two: 'container',
      plain: 'text',
      qc: 'widget',
      quote: 'quote',
      list: 'list',
      nlist: 'list',
      gal: 'gallery',
      galc: 'widget',
      full: 'image',
      aside: 'container',
      noimg: 'text',
      vid: 'video',
      aud: 'media',
      cont: 'continue',
      div: 'divider',
      acc: 'widget',
      tabs: 'widget',
      flash: 'widget',
      time: 'widget',
      proc: 'widget',
      lg: 'widget',
      scen: 'widget',
      btns: 'container',
      sort: 'question',
      weird: 'other',
      pf: 'other',
      trav: 'image',
    });
    expect(byId.kc.nativeKind).toBe('knowledgecheck/-/-');
    expect(byId.two.blocks.map((b: Doc) => b.column)).toEqual(['left', 'right']);
    expect(byId.quote.attribution.plain).toBe('Chief');
    expect(byId.nlist.text.paragraphs[0].list.type).toBe('numbered');
    expect(byId.full.mediaSize).toEqual({ widthPercent: 100 });
    expect(byId.aside.blocks[0].mediaSize).toEqual({ widthPercent: 41.67, align: 'right' });
    expect(byId.vid.mediaSize).toEqual({ widthPercent: 100 });
    expect(byId.lg.widget.spots).toEqual([expect.objectContaining({ xPercent: 10, yPercent: 20 })]);
    expect(byId.proc.widget.steps).toHaveLength(1);
    expect(byId.btns.blocks.map((b: Doc) => b.link)).toEqual([
      { slideId: document.slides[1].id },
      { url: 'https://example.com' },
    ]);
    expect(byId.weird.vendorExtensions.rise.item.type).toBe('hologram');
    // Path tricks stay under the content folder's assets.
    const uris = document.assets.map((a: Doc) => a.uri);
    expect(uris).toContain('scormcontent/assets/etc/passwd');
    expect(uris.every((u: string) => u.startsWith('scormcontent/assets/'))).toBe(true);
    expect(document.assets.find((a: Doc) => a.uri === 'scormcontent/assets/pic.png')).toMatchObject({
      type: 'image',
      mimeType: 'image/png',
      availability: 'present',
      altText: 'Exit sign',
      width: 10,
      height: 20,
    });
    expect(document.assets.find((a: Doc) => a.uri.endsWith('movie.mp4'))).toMatchObject({
      type: 'video',
      durationSeconds: 12,
    });
    const m = messages(document);
    for (const code of [
      'note-heading',
      'quote-background',
      'checkbox-list',
      'gallery-captions',
      'image-full-bleed',
      'image-text-layout',
      'image-missing',
      'video-width',
      'numbered-divider',
      'flashcard-stack',
      'flashcard-hidden-content',
      'process-hidden',
      'marker-position',
      'marker-icon',
      'scenario',
      'button-destination',
      'sorting-unassigned',
      'block-unsupported',
      'player-file',
      'missing-media',
    ]) {
      expect(
        m.some((x) => x.endsWith(`[rise.${code}]`)),
        code,
      ).toBe(true);
    }
    expect(m).toContain(
      'A button ("Evil") goes somewhere Pelmar cannot follow (javascript:); it was left out. [rise.button-destination]',
    );
    const native = items.map((i) => i.id);
    expect(unaccountedNativeIds(document, native)).toEqual([]);
  });

  it('gives clashing lesson ids the scope prefix, then a counter', async () => {
    const { document } = await run(course([lesson('same', []), lesson('same', []), lesson('same', [])]));
    expect(document.slides.map((s: Doc) => s.sourceRef.id)).toEqual(['same', 'lesson.same', 'lesson.same.2']);
  });

  it('adds an empty page when no lesson can be read, and keeps unknown lessons as Rise data', async () => {
    const { document } = await run(course([{ id: 'x', type: 'storyline', title: 'Embedded' }], { title: '' }));
    expect(document.slides).toHaveLength(1);
    expect(document.title).toBe('Untitled course');
    expect(document.vendorExtensions.rise.lessonsNotImported[0].id).toBe('x');
    expect(messages(document)).toEqual(
      expect.arrayContaining([
        'A Rise lesson of type "storyline" is not one Pelmar reads; it is kept as Rise data. [rise.lesson-unsupported]',
        'This Rise course has no lesson Pelmar could read; an empty page was added so the course can open. [rise.no-lessons]',
        'The course has no title; "Untitled course" was used. [rise.no-title]',
      ]),
    );
  });

  it('lists the pages of the lessons after each section', async () => {
    const { document } = await run(
      course([
        { id: 's1', type: 'section', title: 'Part one' },
        lesson('a', []),
        lesson('b', []),
        { id: 's2', type: 'section', title: 'Part two' },
        lesson('c', []),
      ]),
    );
    const native = (id: string) => document.slides.find((s: Doc) => s.id === id).sourceRef.id;
    expect(document.sections.map((s: Doc) => [s.title, s.slideIds.map(native)])).toEqual([
      ['Part one', ['a', 'b']],
      ['Part two', ['c']],
    ]);
  });
});

describe('importRise: questions and quizzes', () => {
  const quizLesson = (
    extra: Record<string, unknown>,
    items: unknown[] = [
      mc('q1', [
        ['a1', 'Yes', true],
        ['a2', 'No', false],
      ]),
    ],
  ) => ({ id: 'quiz1', type: 'quiz', title: 'Final check', items, ...extra });

  it('reads answer keys: declared, disagreeing lists, unresolved, unpaired matches', async () => {
    const items = [
      mc('ok', [
        ['a1', 'Yes', true],
        ['a2', 'No', false],
      ]),
      mc(
        'conflict',
        [
          ['b1', 'Yes', true],
          ['b2', 'No', false],
        ],
        { corrects: ['b2'] },
      ),
      mc('none', [
        ['c1', 'Yes', false],
        ['c2', 'No', false],
      ]),
      {
        id: 'match',
        type: 'MATCHING',
        title: 'Pair',
        answers: [
          { id: 'm1', title: 'Hot', matchTitle: 'Fire' },
          { id: 'm2', title: 'Lonely' },
        ],
      },
      {
        id: 'fill',
        type: 'FILL_IN_THE_BLANK',
        title: 'Type',
        answers: [
          { id: 'f1', title: 'exit' },
          { id: 'f2', title: 'Exit' },
        ],
        acceptedAnswers: ['exit'],
      },
      { id: 'bad', type: 'ESSAY', title: 'Write' },
    ];
    const { document } = await run(course([quizLesson({ passingScore: 80 }, items)]));
    const q = Object.fromEntries(document.questions.map((x: Doc) => [x.sourceRef.id, x]));
    expect(q.ok).toMatchObject({ type: 'multiple_choice', answerKeyStatus: 'declared', scoring: { mode: 'graded' } });
    expect(q.ok.correctChoiceId).toBe(q.ok.choices[0].id);
    expect(q.conflict).toMatchObject({ answerKeyStatus: 'inferred', correctChoiceId: q.conflict.choices[1].id });
    expect(q.none).toMatchObject({ answerKeyStatus: 'unresolved' });
    expect(q.none.correctChoiceId).toBeUndefined();
    expect(q.match.correctPairs).toHaveLength(1);
    expect(q.fill.acceptedAnswers).toEqual([{ text: 'exit' }, { text: 'Exit' }]);
    const other = document.slides[0].blocks.find((b: Doc) => b.type === 'other');
    expect(other.vendorExtensions.rise.item.id).toBe('bad');
    const m = messages(document);
    expect(m).toContain(
      'The question lists its correct answers in two places that disagree; the question-level list was used. Check the answer before publishing. [rise.answer-key-conflict]',
    );
    expect(m).toContain(
      'The correct answer for this question could not be read (no choice is marked correct), so it is not scored until someone sets it. [rise.answer-key-unresolved]',
    );
    expect(m).toContain('1 matching item(s) had no match and were left out. [rise.matching-unpaired]');
    expect(m).toContain(
      'A quiz question could not be read: question type "ESSAY" is not one Pelmar reads. It is kept as Rise data and is not scored. [rise.question-unsupported]',
    );
    expect(document.quizzes[0]).toMatchObject({
      title: 'Final check',
      passingScore: { percent: 80 },
      resultsSlideId: document.slides[1].id,
    });
    expect(document.slides[1]).toMatchObject({
      kind: 'results',
      layout: 'blocks',
      results: { quizId: document.quizzes[0].id, buttons: { review: true, retry: true } },
    });
  });

  const settings: Array<[string, Record<string, unknown>, Doc, string?]> = [
    [
      'retryCount 0',
      { passingScore: 50, retryCount: 0 },
      { attempts: 1, allowRetake: false },
      'Rise allows 0 retries; Pelmar reads that as 1 attempt(s) in all. [rise.quiz-attempts]',
    ],
    [
      'retryCount 1',
      { passingScore: 50, retryCount: 1 },
      { attempts: 2, allowRetake: true },
      'Rise allows 1 retry; Pelmar reads that as 2 attempt(s) in all. [rise.quiz-attempts]',
    ],
    ['retryCount -1', { passingScore: 50, retryCount: -1 }, { attempts: 'unlimited', allowRetake: true }],
    [
      'no passingScore',
      {},
      { passingScore: { percent: 0 } },
      'The quiz states no passing score; 0% was recorded. Set the passing score before publishing. [rise.quiz-pass]',
    ],
    ['revealAnswers all', { passingScore: 1, revealAnswers: 'all' }, { allowReview: true }],
    ['revealAnswers false', { passingScore: 1, revealAnswers: false }, { allowReview: false }],
    [
      'revealAnswers odd',
      { passingScore: 1, revealAnswers: 'some' },
      {},
      'The quiz\'s "show answers" setting (some) is not one Pelmar reads. [rise.quiz-reveal]',
    ],
  ];
  it.each(settings)('quiz settings: %s', async (_name, extra, expected, finding) => {
    const { document } = await run(course([quizLesson(extra)]));
    expect(document.quizzes[0]).toMatchObject(expected);
    if (finding) expect(messages(document)).toContain(finding);
  });

  it('makes no quiz from a quiz lesson without readable questions', async () => {
    const { document } = await run(course([quizLesson({}, [{ id: 'e', type: 'ESSAY' }])]));
    expect(document.quizzes).toBeUndefined();
    expect(messages(document)).toContain(
      'This quiz lesson has no question Pelmar could read, so no quiz was made from it. [rise.quiz-empty]',
    );
  });
});

describe('importRise: course settings', () => {
  it('reads tracking bound to the quiz, theme, player and languages', async () => {
    const data = course(
      [
        lesson('l1', [text('b1', { l10nId: 'h1' } as never, '<p>x</p>')]),
        {
          id: 'quiz1',
          type: 'quiz',
          title: 'Q',
          passingScore: 70,
          items: [
            mc('q1', [
              ['a', 'A', true],
              ['b', 'B', false],
            ]),
          ],
        },
      ],
      {
        title: { l10nId: 'title' },
        theme: { colorAccent: '#ff0000', navigationRestricted: true, sidebarStartsOpen: false },
        headingTypeface: 'Lato',
        l10n: {
          defaultLocale: 'en',
          locales: ['en', 'fr'],
          translations: { en: { title: 'Hello', h1: 'Heading' }, fr: { title: 'Bonjour' } },
        },
      },
      {
        exportSettings: { completeWith: 'quiz', quizId: 'quiz1', target: 'scorm12' },
        labelSet: { name: 'English', iso639Code: 'en', labels: { next: 'Next' } },
      },
    );
    const { document } = await run(data);
    expect(document.title).toBe('Hello');
    expect(document.language).toBe('en');
    expect(document.locales).toEqual({ available: ['en', 'fr'], default: 'en' });
    expect(document.slides[0].blocks[0].blocks[0].text.plain).toBe('Heading');
    expect(document.theme).toMatchObject({ colors: { accent1: '#FF0000' }, fonts: { major: 'Lato' } });
    expect(document.player).toMatchObject({ navigation: 'restricted', sidebar: { initiallyOpen: false } });
    const quizId = document.quizzes[0].id;
    expect(document.tracking).toMatchObject({
      packaging: 'scorm12',
      reporting: ['scorm12'],
      completion: { criterion: 'quizPassed', quizId },
      success: { quizId, requirePass: true },
      reportedQuizId: quizId,
    });
    expect(document.source).toMatchObject({ format: 'rise', exportVariant: 'SCORM 1.2' });
    expect(document.vendorExtensions.rise.translations.fr.title).toBe('Bonjour');
    expect(messages(document)).toEqual(
      expect.arrayContaining([
        'This course is in 2 languages. The default (en) was imported for editing; the other translations (fr) are kept as Rise data but are not shown or published yet, and their language-specific media files were not copied. [rise.languages]',
        'The Rise player labels this course uses (button and menu wording) are kept as Rise data; the Pelmar player shows its own labels. [rise.labels]',
      ]),
    );
  });

  it('reports completion by share of lessons and unknown completion settings', async () => {
    const share = await run(
      course([lesson('l1', [])], {}, { exportSettings: { completeWith: 'percentage', completionPercentage: 80 } }),
      { web: true },
    );
    expect(share.document.tracking).toMatchObject({
      packaging: 'web',
      completion: { criterion: 'slidesViewed', slidesViewedPercent: 80 },
    });
    const odd = await run(course([lesson('l1', [])], {}, { exportSettings: { completeWith: 'storyline' } }));
    expect(odd.document.tracking.completion).toEqual({ criterion: 'other', nativeCriterion: 'storyline' });
    expect(messages(odd.document)).toContain(
      'The Rise completion setting "storyline" is not one Pelmar reads. [rise.tracking-other]',
    );
  });

  it('imports through the course pipeline', async () => {
    const result = await importCourseFile(buildRise(course([lesson('l1', [text('b1', 'A', 'B')])])), {
      fileName: 'course.zip',
    });
    expect(result.kind).toBe('rise-published');
    expect(validateDocument(result.document).valid).toBe(true);
  });
});

describe('importRise: custom blocks', () => {
  const state = (x: number, y: number, width: number, height: number, extra: Record<string, unknown> = {}) => ({
    states: { default: { x, y, width, height, ...extra } },
  });
  const mondrian = {
    blockuments: {
      doc1: { children: ['shape1', 'grp', 'odd', 'gone'] },
      doc2: { children: ['pic'] },
      doc3: { children: ['loop'] },
    },
    items: {
      shape1: {
        id: 'shape1',
        type: 'shape',
        preset: 'ellipse',
        fills: [{ type: 'color', color: '#00ff00' }],
        richText: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Hello  there' }] }] },
        ...state(100, 50, 40, 20, { opacity: 0.5, rotation: 90 }),
      },
      grp: { id: 'grp', type: 'group', children: ['grp', 'pic2'], initialVisible: false, ...state(150, 50, 100, 100) },
      pic2: { id: 'pic2', type: 'image', assets: [{ key: 'pic.png' }], alt: 'Door', ...state(160, 60, 10, 10) },
      odd: { id: 'odd', type: 'video', ...state(0, 0, 1, 1) },
      gone: { id: 'gone', type: 'shape', removed: true, ...state(0, 0, 5000, 5000) },
      pic: { id: 'pic', type: 'image', assets: [{ key: 'pic.png' }], ...state(0, 0, 10, 10) },
      loop: { id: 'loop', type: 'group', children: ['loop', 'inner'], ...state(0, 0, 300, 200) },
      inner: { id: 'inner', type: 'shape', ...state(5, 5, 10, 10) },
    },
  };
  it('places the items of a layout document, each once', async () => {
    const items = [
      { id: 'cb1', type: 'custom', family: 'mondrian', blockumentId: 'doc1' },
      { id: 'cb2', type: 'custom', family: 'mondrian', blockumentId: 'doc2' },
      { id: 'cb3', type: 'custom', blockumentId: 'doc3' },
    ];
    const { document } = await run(course([lesson('l1', items)], { mondrian }), {
      files: { 'scormcontent/assets/pic.png': PNG },
    });
    const [cb1, cb2, cb3] = document.slides[0].blocks;
    expect(cb1.type).toBe('objects');
    // The frame is the bounding box of the listed items; the removed one does not count.
    expect(cb1.canvas).toEqual({ width: 250, height: 150 });
    expect(cb1.objects[0]).toMatchObject({
      type: 'shape',
      bounds: { x: 100, y: 50, width: 40, height: 20 },
      opacity: 0.5,
      rotationDeg: 90,
      shape: { kind: 'ellipse', fill: { type: 'solid', color: '#00FF00' } },
      text: { plain: 'Hello there' },
    });
    expect(cb1.objects[1]).toMatchObject({ type: 'group', initiallyHidden: true });
    expect(cb1.objects[1].children).toHaveLength(1);
    expect(cb2).toMatchObject({ type: 'image', nativeKind: 'custom/mondrian' });
    // A lone group is the frame; a group listing itself yields its other member once.
    expect(cb3.canvas).toEqual({ width: 300, height: 200 });
    expect(cb3.objects).toEqual([expect.objectContaining({ bounds: { x: 5, y: 5, width: 10, height: 10 } })]);
    expect(messages(document)).toContain(
      '1 item(s) in this custom block are of a kind Pelmar does not read, or name a picture that is not in the package, and were left out. [rise.custom-block-item]',
    );
  });
});
