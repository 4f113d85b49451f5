import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import {
  addSection,
  addSlide,
  deleteSection,
  deleteSlide,
  editSlideProperties,
  moveSlide,
  moveSlideTool,
  placeholderGeometry,
  sectionRuns,
  setSlideTransition,
  setSlidesDuration,
} from '../src/builders/slides';
import type { EditPlan } from '../src/builders/frame';
import { smallCourse, testValidator } from './fixtures';

/** Four slides in two sections, with a question on s3 that a quiz and a bank use. */
function course(): any {
  const d = smallCourse();
  d.slides.push(
    { id: 's3', kind: 'question', layout: 'fixed', title: 'Three', questionId: 'q1', objects: [] },
    { id: 's4', kind: 'content', layout: 'fixed', title: 'Four', objects: [] },
  );
  d.sections = [
    { id: 'secA', title: 'A', slideIds: ['s1', 's2'] },
    { id: 'secB', title: 'B', slideIds: ['s3'] },
  ];
  d.questions = [{ id: 'q1', type: 'multipleChoice', prompt: { plain: 'Q?' }, choices: [{ id: 'c1' }] }];
  d.quizzes = [{ id: 'quiz1', title: 'Quiz', passingScore: { percent: 80 }, questionIds: ['q1', 'q-other'] }];
  d.questionPools = [{ id: 'bank1', title: 'Bank', questionIds: ['q1'] }];
  return d;
}
const session = (d: any = course()) => ({
  doc: d,
  log: new OperationLog(d, { validator: testValidator }),
  author: 'user',
});
const ids = (d: any) => d.slides.map((s: any) => s.id);
const errorOf = (fn: () => unknown): Error => {
  try {
    fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};
function undoRestores(s: ReturnType<typeof session>, run: () => unknown) {
  const before = JSON.stringify(s.doc);
  run();
  s.log.undo();
  expect(JSON.stringify(s.doc)).toBe(before);
  s.log.redo();
}
const applyPlan = (s: ReturnType<typeof session>, p: EditPlan) =>
  s.log.applyBatch({ author: 'user', label: p.label, ops: p.ops });

describe('sections', () => {
  it('adds after a section or creates the list, and deletes keeping its slides', () => {
    const s = session();
    undoRestores(s, () =>
      expect(addSection(s, { title: 'Middle', afterSectionId: 'secA' })).toMatchObject({
        sectionId: 'new-section-1',
        changed: ['new-section-1'],
      }),
    );
    expect(s.doc.sections.map((x: any) => x.id)).toEqual(['secA', 'new-section-1', 'secB']);
    expect(s.log.entries.at(-1)!.label).toBe('user: Add section Middle');
    const bare = session(smallCourse());
    addSection(bare, { title: 'Only' });
    expect(bare.doc.sections).toEqual([{ id: 'new-section-1', title: 'Only', slideIds: [] }]);
    undoRestores(s, () => deleteSection(s, { sectionId: 'secB' }));
    expect(s.doc.sections.map((x: any) => x.id)).toEqual(['secA', 'new-section-1']);
    expect(ids(s.doc)).toContain('s3');
  });

  it.each([
    [
      () => addSection(session(), { title: 3 }),
      'That change was not applied: /title: Section title must be text Try: supply a text title.',
    ],
    [
      () => addSection(session(), { title: 'x', afterSectionId: 'zz' }),
      'That change was not applied: /afterSectionId: Section zz does not exist Try: choose a section id from get_outline.',
    ],
    [
      () => deleteSection(session(), { sectionId: 'zz' }),
      'That change was not applied: /sectionId: Section zz does not exist Try: choose a section id from get_outline.',
    ],
  ])('refusal %#', (fn, message) => expect(errorOf(fn).message).toBe(message));
});

describe('add_slide', () => {
  it('title-and-text without master placeholders makes Title and Text boxes and no layoutName', () => {
    const s = session();
    const result = addSlide(s, { title: 'New', layout: 'title-and-text', afterSlideId: 's1' });
    const slide = s.doc.slides[1];
    expect(result.slideId).toBe('new-slide-1');
    expect(slide.layoutName).toBeUndefined();
    expect(slide.objects).toEqual([
      {
        id: 'new-object-1',
        name: 'Title',
        type: 'text',
        bounds: { x: 50, y: 30, width: 900, height: 90 },
        text: { plain: 'New' },
      },
      {
        id: 'new-object-2',
        name: 'Text',
        type: 'text',
        bounds: { x: 50, y: 150, width: 900, height: 420 },
        text: { plain: '' },
      },
    ]);
    expect(s.doc.sections[0].slideIds).toEqual(['s1', 'new-slide-1', 's2']);
    expect(result.changed).toEqual(['new-slide-1', 'new-object-1', 'new-object-2', 'secA']);
  });

  it('uses master placeholder bounds and sets layoutName when the master has them', () => {
    const d = course();
    d.master = {
      placeholders: [
        { id: 'ph-t', role: 'title', bounds: { x: 1, y: 2, width: 3, height: 4 } },
        { id: 'ph-c', role: 'content', bounds: { x: 100, y: 200, width: 900, height: 300 } },
      ],
    };
    const s = session(d);
    addSlide(s, { title: 'M', layout: 'title-and-text', placeholderFontSizes: { title: 30 } });
    const slide = s.doc.slides.at(-1);
    expect(slide.layoutName).toBe('title-and-text');
    expect(slide.objects.map((o: any) => [o.name, o.placeholderRole, o.bounds])).toEqual([
      ['Title', 'title', { x: 1, y: 2, width: 3, height: 4 }],
      ['Text', 'content', { x: 100, y: 200, width: 900, height: 300 }],
    ]);
    expect(slide.objects[0].text).toEqual({
      plain: 'M',
      paragraphs: [{ runs: [{ text: 'M', style: { fontSizePt: 30 } }] }],
    });
  });

  it('computes the placeholder geometry of each named layout', () => {
    const d = course();
    expect(placeholderGeometry(d, 'two-columns', 1000, 600).map((p) => p.bounds)).toEqual([
      { x: 50, y: 30, width: 900, height: 90 },
      { x: 50, y: 150, width: 425, height: 420 },
      { x: 525, y: 150, width: 425, height: 420 },
    ]);
    expect(placeholderGeometry(d, 'picture-and-caption', 1000, 600).slice(1)).toEqual([
      {
        role: 'picture',
        name: 'Picture placeholder',
        bounds: { x: 50, y: 150, width: 504, height: 420 },
        shapeKind: 'roundedRectangle',
      },
      { role: 'caption', name: 'Caption', bounds: { x: 590, y: 150, width: 360, height: 420 } },
    ]);
    expect(placeholderGeometry(d, 'title', 333, 333).map((p) => p.bounds)).toEqual([
      { x: 33.3, y: 93.24, width: 266.4, height: 66.6 },
      { x: 49.95, y: 173.16, width: 233.1, height: 46.62 },
    ]);
    d.layouts = [
      {
        id: 'lay',
        kind: 'two-columns',
        placeholders: [
          { id: 'p', role: 'content', prompt: 'Left', bounds: { x: 1, y: 1, width: 1, height: 1 } },
          { id: 'p2', role: 'content', bounds: { x: 2, y: 2, width: 2, height: 2 } },
        ],
      },
    ];
    expect(placeholderGeometry(d, 'two-columns', 10, 10).map((p) => p.name)).toEqual(['Left', 'Column 2']);
    expect(errorOf(() => placeholderGeometry(d, 'title', 0, 10)).message).toMatch(
      '/canvas: The requested fixed layout needs a stated positive canvas size',
    );
  });

  it('adds to an empty section before the first slide of the next section', () => {
    const d = course();
    d.sections.splice(1, 0, { id: 'empty', title: 'E', slideIds: [] });
    const s = session(d);
    addSlide(s, { title: 'E1', layout: 'blank', sectionId: 'empty' });
    expect(ids(s.doc)).toEqual(['s1', 's2', 'new-slide-1', 's3', 's4']);
    expect(s.doc.sections[1].slideIds).toEqual(['new-slide-1']);
    expect(s.doc.slides[2]).toEqual({ id: 'new-slide-1', title: 'E1', kind: 'content', layout: 'fixed', objects: [] });
  });

  it('makes block slides in flow courses', () => {
    const d = course();
    d.canvas = { layout: 'flow' };
    const s = session(d);
    addSlide(s, { title: 'B', layout: 'title' });
    expect(s.doc.slides.at(-1)).toMatchObject({
      layout: 'blocks',
      blocks: [
        { type: 'heading', text: { plain: 'B' } },
        { type: 'text', text: { plain: '' } },
      ],
    });
  });

  it.each([
    [{ title: 1, layout: 'blank' }, '/title: Slide title must be text'],
    [
      { title: 'x', layout: 'grid' },
      '/layout: Unknown layout grid Try: choose title, title-and-text, two-columns, picture-and-caption, or blank.',
    ],
    [
      { title: 'x', layout: 'blank', afterSlideId: 'zz' },
      '/afterSlideId: Slide zz does not exist Try: choose a slide id from get_outline.',
    ],
    [
      { title: 'x', layout: 'blank', afterSlideId: 's3', sectionId: 'secA' },
      '/sectionId: Slide s3 does not belong to section secA',
    ],
    [
      { title: 'x', layout: 'blank', slideLayout: 'blocks' },
      '/slideLayout: Block slides need a responsive or flow course',
    ],
    [{ title: 'x', layout: 'blank', slideLayout: 'grid' }, '/slideLayout: Unknown slide layout grid'],
    [
      { title: 'x', layout: 'blank', placeholderFontSizes: { footer: 3 } },
      '/placeholderFontSizes/footer: Unknown placeholder role footer',
    ],
    [
      { title: 'x', layout: 'blank', placeholderFontSizes: { title: 401 } },
      '/placeholderFontSizes/title: Font size 401 is not a size in points',
    ],
  ])('refuses %j', (input, start) => {
    expect(
      errorOf(() => addSlide(session(), input as never)).message.startsWith(`That change was not applied: ${start}`),
    ).toBe(true);
  });

  it('refuses an anchor held by several sections without a sectionId', () => {
    const d = course();
    d.sections[1].slideIds.push('s1');
    expect(errorOf(() => addSlide(session(d), { title: 'x', layout: 'blank', afterSlideId: 's1' })).message).toBe(
      'That change was not applied: /afterSlideId: The anchor slide belongs to several sections Try: supply sectionId explicitly to choose its owner.',
    );
  });
});

describe('move_slide', () => {
  it('keeps section order in step with play order', () => {
    const s = session();
    undoRestores(s, () => moveSlide(s, { slideId: 's1', toIndex: 1 }));
    expect(ids(s.doc)).toEqual(['s2', 's1', 's3', 's4']);
    expect(s.doc.sections[0].slideIds).toEqual(['s2', 's1']);
  });

  it('with sectionId null removes the slide from every section', () => {
    const s = session();
    const r = moveSlide(s, { slideId: 's3', toIndex: 3, sectionId: null });
    expect(s.doc.sections[1].slideIds).toEqual([]);
    expect(r.changed).toEqual(['s3', 'secB']);
  });

  it("into a section through the tool places it among that section's slides", () => {
    const s = session();
    undoRestores(s, () => moveSlideTool(s, { slideId: 's4', sectionId: 'secA', sectionIndex: 1 } as never));
    expect(ids(s.doc)).toEqual(['s1', 's4', 's2', 's3']);
    expect(s.doc.sections[0].slideIds).toEqual(['s1', 's4', 's2']);
  });

  it.each([
    [{ slideId: 's1', toIndex: 4 }, '/toIndex: Index 4 is outside this collection Try: use an integer from 0 to 3.'],
    [{ slideId: 's1' }, '/toIndex: toIndex is required without a sectionId.'],
    [{ slideId: 's1', toIndex: 0, sectionIndex: 0 }, '/sectionIndex: sectionIndex needs a sectionId.'],
    [
      { slideId: 's1', toIndex: 0, sectionId: 'secB', sectionIndex: 1 },
      '/sectionIndex: toIndex 0 and sectionIndex 1 disagree.',
    ],
    [{ slideId: 'zz', toIndex: 0 }, '/slideId: Slide zz does not exist'],
  ])('refuses %j', (input, start) => {
    expect(
      errorOf(() => moveSlideTool(session(), input as never)).message.startsWith(
        `That change was not applied: ${start}`,
      ),
    ).toBe(true);
  });
});

describe('delete_slide', () => {
  it('removes the slide, its question, and its question from quizzes, banks and sections', () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = deleteSlide(s, { slideId: 's3' });
    expect(s.doc.questions).toEqual([]);
    expect(s.doc.quizzes[0].questionIds).toEqual(['q-other']);
    expect(s.doc.questionPools[0].questionIds).toEqual([]);
    expect(s.doc.sections[1].slideIds).toEqual([]);
    expect(r.changed).toEqual(['s3', 'q1', 'quiz1', 'bank1', 'secB']);
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('removes omissions at or under the slide', () => {
    const s = session();
    deleteSlide(s, { slideId: 's2' });
    expect(s.doc.omissions.map((o: any) => o.path)).toEqual(['/slides/0/objects/1']);
  });
});

describe('slide properties and durations', () => {
  it('emits one set per changed field with its label', () => {
    const d = course();
    expect(editSlideProperties(d, { slideId: 's1', title: '  One ' })).toMatchObject({
      label: 'Edit slide title (s1)',
      ops: [],
    });
    expect(editSlideProperties(d, { slideId: 's1', title: ' ' }).ops).toEqual([
      { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['title'], before: 'One' },
    ]);
    const p = editSlideProperties(d, { slideId: 's1', durationSeconds: 5, advance: 'auto', revisit: null });
    expect(p.label).toBe('Edit slide (s1)');
    expect(p.ops.map((o: any) => [o.prop[0], o.after])).toEqual([
      ['durationSeconds', 5],
      ['advance', 'auto'],
    ]);
    const s = session(d);
    undoRestores(s, () => applyPlan(s, p));
  });

  it.each([
    [{ slideId: 's1', durationSeconds: -1 }, 'Invalid slide durationSeconds: must be a non-negative finite number.'],
    [{ slideId: 's1', advance: 'never' }, 'Invalid slide advance "never": must be "user", "auto", or null.'],
    [{ slideId: 's1', revisit: 'x' }, 'Invalid slide revisit "x": must be "reset", "resume", "auto", or null.'],
  ])('refuses %j', (input, message) =>
    expect(errorOf(() => editSlideProperties(course(), input)).message).toBe(message),
  );

  it('sets durations on several slides', () => {
    const d = course();
    d.slides[1].durationSeconds = 4;
    expect(setSlidesDuration(d, { slideIds: ['s1', 's2'], durationSeconds: 4 })).toMatchObject({
      label: 'Set duration on 2 slides',
      changed: ['s1'],
    });
    expect(setSlidesDuration(d, { slideIds: ['s2'], durationSeconds: null }).label).toBe('Clear slide duration (s2)');
    expect(errorOf(() => setSlidesDuration(d, { slideIds: ['s1', 's1'], durationSeconds: 1 })).message).toBe(
      'Duplicate slide ID "s1" in slideIds. Try: list each slide ID at most once.',
    );
    expect(errorOf(() => setSlidesDuration(d, { slideIds: [], durationSeconds: 1 })).message).toMatch(
      /^setSlidesDuration requires a non-empty array/,
    );
    expect(errorOf(() => setSlidesDuration(d, { slideIds: [''], durationSeconds: 1 })).message).toBe(
      'Every entry in slideIds must be a non-empty slide ID string.',
    );
  });
});

describe('set_slide_transition', () => {
  const withTransition = (t: any) => {
    const d = course();
    d.slides[0].transition = t;
    return d;
  };
  it.each([
    [
      'direction on a fade keeps the fade',
      { effect: 'fade' },
      { direction: 'left' },
      { effect: 'fade', direction: 'left' },
      'Set slide transition direction to left (s1)',
    ],
    [
      'push to fade drops the direction',
      { effect: 'push', direction: 'up', nativeEffect: 'slide' },
      { effect: 'fade' },
      { effect: 'fade' },
      'Set slide transition to fade (s1)',
    ],
    [
      'push to wipe keeps the direction',
      { effect: 'push', direction: 'up' },
      { effect: 'wipe' },
      { effect: 'wipe', direction: 'up' },
      'Set slide transition to wipe (s1)',
    ],
    ['null clears', { effect: 'push' }, { effect: null }, undefined, 'Clear slide transition (s1)'],
    [
      'duration only',
      { effect: 'zoom' },
      { durationSeconds: 1.5 },
      { effect: 'zoom', durationSeconds: 1.5 },
      'Edit slide transition duration (s1)',
    ],
  ])('%s', (_n, current, input, expected, label) => {
    const p = setSlideTransition(withTransition(current), { slideId: 's1', ...input });
    expect(p.label).toBe(label);
    expect((p.ops[0] as any).after).toEqual(expected);
  });

  it('applies to all slides that differ', () => {
    const d = withTransition({ effect: 'fade' });
    d.slides[2].transition = { effect: 'fade' };
    const p = setSlideTransition(d, { slideId: 's1', applyToAll: true });
    expect(p.label).toBe('Apply slide transition to all slides');
    expect(p.changed).toEqual(['s2', 's4']);
  });

  it.each([
    [{}, 'No slide transition change was supplied. Try: set effect, direction, durationSeconds, or applyToAll: true.'],
    [
      { effect: 'spin' },
      'Invalid transition effect "spin". Try: choose one of none, fade, push, wipe, cover, uncover, zoom, or null to clear.',
    ],
    [
      { effect: null, direction: 'up' },
      'Cannot set direction or durationSeconds while clearing effect with null. Try: omit direction and durationSeconds when clearing the transition, or choose a transition effect.',
    ],
    [
      { direction: 'up' },
      'Slide "s1" has no transition effect set yet. Try: choose a transition effect (Fade, Push, Wipe, or Cover) first.',
    ],
  ])('refuses %j', (input, message) =>
    expect(errorOf(() => setSlideTransition(course(), { slideId: 's1', ...input })).message).toBe(message),
  );
});

describe('section runs', () => {
  it('groups consecutive slides and shows empty sections where they belong', () => {
    const d = course();
    d.sections.splice(1, 0, { id: 'empty', title: 'E', slideIds: ['gone'] });
    d.sections[0].slideIds = ['s1'];
    d.sections.push({ id: 'secC', title: 'C', slideIds: ['s2'] });
    expect(sectionRuns(d).map((r) => [r.key, r.slideIds])).toEqual([
      ['secA', ['s1']],
      ['secC', ['s2']],
      ['empty', []],
      ['secB', ['s3']],
      ['__ungrouped__', ['s4']],
    ]);
  });
});
