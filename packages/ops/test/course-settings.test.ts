// Player settings, the menu, resources and glossary, tracking, the course title and new course documents.
import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { InvalidOperationError } from '../src/errors';
import { OperationLog } from '../src/log';
import { commitPlan, type EditPlan } from '../src/builders/frame';
import {
  addGlossaryTerm,
  addResource,
  createCourse,
  createMenuFromSlideOrder,
  deleteResource,
  editGlossaryTerm,
  editMenuEntry,
  editResource,
  menuView,
  resourcesAndGlossary,
  setCourseTitle,
  setPlayerOptions,
  setTracking,
} from '../src/builders/course-settings';
import { validCourse } from './fixtures';

const course = (extra: (doc: any) => void = () => {}) => {
  const doc = validCourse();
  doc.assets = [
    { id: 'img', type: 'image', uri: 'assets/a.png', availability: 'present', mimeType: 'image/png' },
    { id: 'pdf', type: 'document', uri: 'assets/a.pdf', availability: 'present', mimeType: 'application/pdf' },
  ];
  extra(doc);
  return doc;
};
/** Applies a plan through the log, so the real validation sees the result. */
const apply = (doc: any, edit: EditPlan) => {
  const log = new OperationLog(doc);
  if (edit.ops.length > 0) commitPlan({ doc, log, author: 'user' }, edit);
  return doc;
};
const message = (fn: () => unknown) => {
  try {
    fn();
  } catch (e) {
    expect(e).toBeInstanceOf(InvalidOperationError);
    return (e as Error).message;
  }
  throw new Error('expected a refusal');
};

describe('player settings', () => {
  it('merges nested records, removes a cleared flag and then the emptied record', () => {
    const doc = course((d) => (d.player = { controls: { next: true, previous: false } }));
    apply(doc, setPlayerOptions(doc, { controls: { next: null }, navigation: 'restricted', fontFamily: '  Inter ' }));
    expect(doc.player).toEqual({ controls: { previous: false }, navigation: 'restricted', fontFamily: 'Inter' });
    apply(doc, setPlayerOptions(doc, { controls: { previous: null }, navigation: null, fontFamily: null }));
    expect('player' in doc).toBe(false);
    expect(setPlayerOptions(doc, { controls: { next: null } }).ops).toEqual([]);
  });

  it.each([
    [{ zoom: 1 }, 'Unknown player setting: zoom.'],
    [{ controls: { warp: true } }, 'Unknown player setting: controls.warp.'],
    [{ navigation: 'open' }, 'Choose a valid navigation option.'],
    [{ menu: { style: 'grid' } }, 'Choose a valid menu style.'],
    [{ controls: { next: 'yes' } }, 'Choose On, Off, or Not set for the player control.'],
    [{ logo: { altText: 'Logo' } }, 'Choose a logo image before setting its text or link.'],
    [{ logo: { assetId: 'pdf' } }, 'Choose an existing image asset for the logo.'],
    [
      { logo: { assetId: 'img', linkUrl: 'javascript:alert(1)' } },
      'Use an http or https logo link, or clear the link.',
    ],
    [{ logo: { assetId: 'img', linkUrl: 'example.com' } }, 'Use a full http or https logo link, or clear the link.'],
    [
      { colors: { accent: 'blue' } },
      'Player accent colour must be a #RRGGBB or #RRGGBBAA hex colour or a theme colour such as { "themeColor": "accent1" }.',
    ],
    [
      { sidebar: { tabOrder: ['outline', 'outline'] } },
      'List the sidebar tabs once each: outline, resources, glossary.',
    ],
    [{ captionStyle: { backgroundOpacity: 2 } }, 'Caption background opacity must be a number from 0 to 1.'],
    [{ labels: { next: ' ' } }, 'Enter player label text, or clear the label.'],
    [{ coverImageAssetId: 'nope' }, 'Choose an existing image asset for the cover photo.'],
    [[], 'Player settings must be an object.'],
  ])('refuses %j', (input, text) => {
    expect(message(() => setPlayerOptions(course(), input))).toBe(text);
  });

  it('accepts a complete valid player record', () => {
    const doc = course();
    apply(
      doc,
      setPlayerOptions(doc, {
        logo: { assetId: 'img', altText: 'Us', linkUrl: 'https://example.com/' },
        colors: { accent: '#445566', text: '#112233' },
        sidebar: { tabOrder: ['glossary', 'outline'] },
        captionStyle: { fontSize: 'large', backgroundOpacity: 0.5 },
        labels: { next: 'Onward' },
      }),
    );
    expect(doc.player.logo).toEqual({ assetId: 'img', altText: 'Us', linkUrl: 'https://example.com/' });
  });
});

describe('table of contents', () => {
  it('creates the menu from slide order, renames, moves and hides entries', () => {
    const doc = course((d) => (d.slides[1].title = '  '));
    apply(doc, createMenuFromSlideOrder(doc));
    expect(doc.player.menu.entries).toEqual([
      { slideId: 's1', label: 'One' },
      { slideId: 's2', label: 'Slide 2' },
    ]);
    expect(message(() => createMenuFromSlideOrder(doc))).toBe(
      'A custom menu already exists. Rename or reorder its entries instead.',
    );
    apply(doc, editMenuEntry(doc, { path: [1], label: 'Second', move: 'up', hidden: true }));
    expect(doc.player.menu.entries.map((e: any) => e.label)).toEqual(['Second', 'One']);
    expect(doc.slides[1].menu).toEqual({ hidden: true });
    expect(menuView(doc).map((r) => [r.label, r.hidden])).toEqual([
      ['Second', 'on'],
      ['One', 'unset'],
    ]);
    expect(message(() => editMenuEntry(doc, { path: [5] }))).toBe('This table-of-contents entry no longer exists.');
    expect(message(() => editMenuEntry(doc, { path: [0], label: '' }))).toBe(
      'Enter a nonempty table-of-contents label.',
    );
  });
});

describe('resources and glossary', () => {
  it('adds, edits, moves and deletes resources', () => {
    const doc = course();
    const first = addResource(doc, { title: 'Guide', url: ' https://example.com/guide ' });
    expect(first.label).toBe('Add resource "Guide"');
    apply(doc, first);
    apply(doc, addResource(doc, { title: 'Sheet', assetId: 'pdf', position: 0 }));
    expect(doc.player.resources.map((r: any) => r.title)).toEqual(['Sheet', 'Guide']);
    expect(doc.player.resources[1].url).toBe('https://example.com/guide');
    const moved = editResource(doc, { id: first.resourceId, position: 0 });
    expect(moved.label).toBe('Move resource "Guide"');
    apply(doc, moved);
    expect(message(() => editResource(doc, { id: first.resourceId, index: 1 }))).toBe(
      `The resource "${first.resourceId}" is at position 0, not 1.`,
    );
    const del = deleteResource(doc, { index: 1 });
    expect(del.warnings).toEqual(['Its file (pdf) stays in the course assets.']);
    apply(doc, del);
    apply(doc, deleteResource(doc, { index: 0 }));
    expect('player' in doc).toBe(false);
  });

  it.each([
    [
      { title: 'x', url: 'https://a.example', assetId: 'pdf' },
      'Give the resource either a web address (url) or a course file (assetId), not both.',
    ],
    [
      { title: 'x', url: 'javascript:alert(1)' },
      'Use a web address (http or https), a mailto address, or a file attached to the course.',
    ],
    [
      { title: 'x', url: '//evil.example' },
      'Use a web address (http or https), a mailto address, or a file attached to the course.',
    ],
    [{ title: 'x', assetId: 'nope' }, 'Choose a file that is already in the course assets.'],
    [{ title: ' ', url: 'https://a.example' }, 'Enter a title for the resource.'],
    [{ title: 'x', url: 'https://a.example', colour: 'red' }, 'Unknown resource field: colour.'],
  ])('refuses the resource %j', (input, text) => {
    expect(message(() => addResource(course(), input as any))).toBe(text);
  });

  it('keeps glossary terms unique ignoring case and warns when a formatted definition is replaced', () => {
    const doc = course(
      (d) =>
        (d.player = {
          glossary: [
            {
              id: 'g1',
              term: 'API',
              definition: {
                plain: 'An interface',
                paragraphs: [{ runs: [{ text: 'An interface', style: { bold: true } }] }],
              },
            },
          ],
        }),
    );
    expect(message(() => addGlossaryTerm(doc, { term: 'api', definition: 'x' }))).toBe(
      'The glossary already has "api". Edit that term instead.',
    );
    expect(resourcesAndGlossary(doc).glossary).toEqual([
      { index: 0, id: 'g1', term: 'API', definition: 'An interface', formatted: true },
    ]);
    const edit = editGlossaryTerm(doc, { id: 'g1', definition: 'A contract' });
    expect(edit.warnings).toEqual([
      'The definition of "API" had formatting or links; the new plain definition replaces them.',
    ]);
    apply(doc, edit);
    expect(doc.player.glossary[0].definition).toEqual({ plain: 'A contract' });
    apply(doc, addGlossaryTerm(doc, { term: 'SCORM', definition: 'A standard' }));
    expect(doc.player.glossary[1]).toEqual({
      id: 'new-glossary-1',
      term: 'SCORM',
      definition: { plain: 'A standard' },
    });
  });
});

describe('tracking and course title', () => {
  const withQuiz = () =>
    course(
      (d) => (d.quizzes = [{ id: 'quiz', title: 'Q', questionIds: [], poolIds: [], passingScore: { percent: 80 } }]),
    );

  it('takes the only quiz for a quiz criterion and labels single-field changes', () => {
    const doc = withQuiz();
    const edit = setTracking(doc, { criterion: 'quizPassed' });
    expect(edit.label).toBe('Set completion criterion to quizPassed');
    apply(doc, edit);
    expect(doc.tracking).toEqual({ completion: { criterion: 'quizPassed', quizId: 'quiz' } });
    const pass = setTracking(doc, { successRequirePass: true });
    expect(pass.ops).toEqual([
      {
        kind: 'set',
        target: { type: 'document' },
        prop: ['tracking', 'success'],
        before: undefined,
        after: { quizId: 'quiz', requirePass: true },
      },
    ]);
    apply(doc, pass);
    apply(doc, setTracking(doc, { criterion: null, completionQuizId: null, successRequirePass: null }));
    expect(doc.tracking).toEqual({ success: { quizId: 'quiz' } });
  });

  it('gives "other" a native criterion and removes an emptied tracking record', () => {
    const doc = course();
    apply(doc, setTracking(doc, { criterion: 'other', resumeMode: 'prompt' }));
    expect(doc.tracking).toEqual({
      completion: { criterion: 'other', nativeCriterion: 'custom' },
      resume: { mode: 'prompt' },
    });
    const clear = setTracking(doc, { criterion: null, nativeCriterion: null, resumeMode: null });
    expect(clear.label).toBe('Update tracking');
    apply(doc, clear);
    expect('tracking' in doc).toBe(false);
  });

  it.each([
    [{ criterion: 'done' }, 'Invalid completion criterion "done".'],
    [{ slidesViewedPercent: 101 }, 'Invalid slides viewed percent: must be between 0 and 100.'],
    [{ slidesViewedCount: 1.5 }, 'Invalid slides viewed count: must be an integer greater than or equal to 1.'],
    [{ resumeMode: 'later' }, 'Invalid resume mode "later".'],
    [{ reportedQuizId: '' }, 'Invalid tracking reportedQuizId: string must not be empty.'],
    [{ successRequirePass: true }, 'Cannot set success.requirePass when the course has no quizzes.'],
  ])('refuses tracking %j', (input, text) => {
    expect(message(() => setTracking(course(), input))).toContain(text);
  });

  it('sets the course title only when it differs', () => {
    const doc = course();
    expect(setCourseTitle(doc, { title: doc.title }).ops).toEqual([]);
    expect(setCourseTitle(doc, { title: 'New' }).ops).toHaveLength(1);
    expect(message(() => setCourseTitle(doc, { title: ' ' }))).toMatch(/^Course title must be a non-empty string\./);
  });
});

describe('new course documents', () => {
  it.each([
    [
      { layoutModel: 'fixed', slideSize: '9:16' },
      { layout: 'fixed', width: 720, height: 1280 },
    ],
    [{ layoutModel: 'blocks' }, { layout: 'flow', width: 1280, height: 720 }],
    [
      { layoutModel: 'flow', slideSize: 'custom', width: 800.4, height: 600 },
      { layout: 'flow', width: 800, height: 600 },
    ],
    [
      { layoutModel: 'fixed', slideSize: '4:3', height: 700 },
      { layout: 'fixed', width: 1024, height: 700 },
    ],
  ])('builds a valid course for %j', (input, canvas) => {
    const doc = createCourse({ ...input, title: '  Safety ', placeholderFontSizes: { title: 40 } });
    expect(doc.canvas).toEqual(canvas);
    expect(doc.title).toBe('Safety');
    const result = validateDocument(doc);
    expect([...result.schemaErrors, ...result.semanticErrors]).toEqual([]);
  });

  it('places the fixed title and body boxes by the slide size', () => {
    const doc: any = createCourse({ layoutModel: 'fixed' });
    expect(doc.id).toBe('new-course-1');
    expect(doc.title).toBe('Untitled Course');
    expect(doc.slides[0].objects.map((o: any) => [o.id, o.name, o.bounds])).toEqual([
      ['new-object-1', 'Title', { x: 64, y: 36, width: 1152, height: 108 }],
      ['new-object-2', 'Text', { x: 64, y: 180, width: 1152, height: 504 }],
    ]);
  });

  it.each([
    [undefined, /^createCourse requires an input object with layoutModel/],
    [{ layoutModel: 'grid' }, /^Invalid layoutModel "grid"\. Try: choose one of "fixed", "flow", "blocks"\.$/],
    [
      { layoutModel: 'fixed', slideSize: 'custom', width: 99, height: 500 },
      /^Custom slide size requires a finite width between 100 and 10000 pixels\./,
    ],
    [{ layoutModel: 'fixed', slideSize: '21:9' }, /^Invalid slideSize "21:9"\./],
    [{ layoutModel: 'fixed', placeholderFontSizes: { caption: 10 } }, /placeholder role "caption"/],
  ])('refuses %j', (input, text) => {
    expect(message(() => createCourse(input as any))).toMatch(text);
  });
});
