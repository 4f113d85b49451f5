import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { duplicateObject, duplicateSection, duplicateSlide, pasteObjects } from '../src/builders/copy';
import { smallCourse, testValidator } from './fixtures';

/** s1 shows its own layer, jumps to itself and lightboxes itself; s3 presents question q1. */
function course(): any {
  const d = smallCourse();
  d.slides[0].triggers.push({
    id: 'tr-show',
    event: { type: 'click', objectId: 'b' },
    actions: [
      { type: 'showLayer', layerId: 'L1' },
      { type: 'goToSlide', slideId: 's1' },
      { type: 'lightboxSlide', slideId: 's1' },
    ],
  });
  d.slides[0].objects[0].scriptName = 'boxA';
  d.slides[0].objects[0].sourceRef = { tool: 'x', kind: 'shape' };
  d.slides.push({ id: 's3', kind: 'question', layout: 'fixed', questionId: 'q1', objects: [] });
  d.questions = [
    {
      id: 'q1',
      type: 'multiple_choice',
      prompt: { plain: 'Pick' },
      choices: [
        { id: 'c1', content: { plain: 'A' } },
        { id: 'c2', content: { plain: 'B' } },
      ],
      correctChoiceId: 'c2',
    },
  ];
  d.sections = [{ id: 'sec', title: 'S', slideIds: ['s1', 's2'] }];
  d.omissions = [{ path: '/slides/0/objects/1', reason: 'b' }];
  return d;
}
const session = (d: any = course()) => ({
  doc: d,
  log: new OperationLog(d, { validator: testValidator }),
  author: 'user',
});
const errorOf = (fn: () => unknown): Error => {
  try {
    fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};

describe('duplicate_slide', () => {
  it('remaps ids, keeps references inside the copy and leaves a self-lightbox alone', () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = duplicateSlide(s, { slideId: 's1' });
    const copy = s.doc.slides[1];
    expect(copy.id).toBe(r.slideId);
    expect(copy.layers[0].id).not.toBe('L1');
    const trigger = copy.triggers.find((t: any) => t.actions.length === 3);
    expect(trigger.event.objectId).toBe(copy.objects[1].id);
    expect(trigger.actions).toEqual([
      { type: 'showLayer', layerId: copy.layers[0].id },
      { type: 'goToSlide', slideId: copy.id },
      { type: 'lightboxSlide', slideId: 's1' },
    ]);
    // The layer hides the copied object, and the tab panel inside the copied layer got fresh ids.
    expect(copy.layers[0].hideBaseObjectIds).toEqual([copy.objects[0].id]);
    expect(copy.layers[0].blocks[0].widget.tabs[0].id).toMatch(/^new-widget-item-/);
    expect(copy.layers[0].blocks[0].widget.tabs[0].content.id).toMatch(/^new-panel-/);
    expect(copy.objects[0].scriptName).toBe('boxA');
    expect(copy.objects[0].sourceRef).toBeUndefined();
    expect(s.doc.sections[0].slideIds).toEqual(['s1', copy.id, 's2']);
    // The omission on b is copied at the copy's place; the original keeps pointing at s1.
    expect(s.doc.omissions.map((o: any) => o.path)).toEqual(['/slides/0/objects/1', '/slides/1/objects/1']);
    expect(r.changed).toContain('sec');
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('copies a question slide with new choice ids and a remapped answer key', () => {
    const s = session();
    duplicateSlide(s, { slideId: 's3' });
    const copy = s.doc.slides[3];
    const q = s.doc.questions[1];
    expect(copy.questionId).toBe(q.id);
    expect(q.choices.map((c: any) => c.id)).toEqual(['new-choice-1', 'new-choice-2']);
    expect(q.correctChoiceId).toBe('new-choice-2');
  });

  it('refuses results slides and unknown anchors', () => {
    const d = course();
    d.slides[1].kind = 'results';
    expect(errorOf(() => duplicateSlide(session(d), { slideId: 's2' })).message).toBe(
      'That change was not applied: /slideId: Cannot duplicate results slide "s2": a quiz has only one results slide. Try: choose a content or question slide from get_outline instead of a results slide.',
    );
    expect(errorOf(() => duplicateSlide(session(), { slideId: 's1', afterSlideId: 'zz' })).message).toMatch(
      '/afterSlideId: Slide zz does not exist',
    );
  });
});

describe('duplicate_object and paste_objects', () => {
  it('duplicates in place with an offset, dropping the script name', () => {
    const s = session();
    const r = duplicateObject(s, { objectId: 'g', offset: { x: 5 } });
    const copy = s.doc.slides[0].objects[3];
    expect(copy.id).toBe(r.newId);
    expect(copy.bounds.x).toBe(305);
    expect(copy.children.map((c: any) => c.bounds.x)).toEqual([305, 455]);
    expect(r.batch.label).toBe('user: Duplicate object g');
    duplicateObject(s, { objectId: 'a' });
    expect(s.doc.slides[0].objects[1].scriptName).toBeUndefined();
  });

  it.each([
    [{ objectId: '' }, '/objectId: Object id must be non-empty text'],
    [{ objectId: 'zz' }, '/objectId: Object zz does not exist'],
    [{ objectId: 'zz', slideId: 's1' }, '/objectId: Object zz does not exist on slide s1'],
    [{ objectId: 'a', slideId: 's1', layerId: 'nope' }, '/layerId: Layer nope does not exist on slide s1'],
    [{ objectId: 'a', offset: { x: 'far' } }, '/offset/x: Offset x must be a finite number'],
    [{ objectId: 'blk', offset: { x: 3 } }, '/offset: Content blocks use flow layout and do not have x/y bounds'],
  ])('refuses %j', (input, start) => {
    expect(
      errorOf(() => duplicateObject(session(), input)).message.startsWith(`That change was not applied: ${start}`),
    ).toBe(true);
  });

  it('accepts a zero offset on a block and refuses state objects and results objects', () => {
    const d = course();
    d.slides[0].objects[0].states = [
      {
        name: 'Hover',
        objects: [{ id: 'st', type: 'text', bounds: { x: 0, y: 0, width: 1, height: 1 }, text: { plain: '' } }],
      },
    ];
    expect(errorOf(() => duplicateObject(session(d), { objectId: 'st' })).message).toMatch(
      'Cannot copy state appearance object "st": state appearance objects belong to a single object state.',
    );
    expect(() => duplicateObject(session(d), { objectId: 'blk', offset: { x: 0, y: 0 } })).not.toThrow();
    const e = course();
    e.slides[0].triggers.push({
      id: 'tr-q',
      event: { type: 'click', objectId: 'a' },
      actions: [{ type: 'if', condition: {}, then: [{ type: 'submitQuiz' }] }],
    });
    expect(errorOf(() => duplicateObject(session(e), { objectId: 'a' })).message).toMatch(
      'Cannot copy slide results object "a": quiz results objects are bound to a single results slide.',
    );
  });

  it('pastes onto another slide, keeping references within the pasted set', () => {
    const s = session();
    s.doc.slides[0].objects[1].link = { slideId: 's1' };
    const r = pasteObjects(s, {
      source: { slideId: 's1', objectIds: ['a', 'b'] },
      target: { slideId: 's2' },
      offset: { y: 1 },
    });
    const pasted = s.doc.slides[1].objects.slice(1);
    expect(pasted.map((o: any) => o.bounds.y)).toEqual([21, 101]);
    expect(r.batch.label).toBe('user: Paste 2 objects onto s2');
    expect(r.changed).toEqual(pasted.map((o: any) => o.id));
    expect(s.doc.omissions.at(-1).path).toBe('/slides/1/objects/2');
  });

  it.each([
    [{ source: 'x', target: { slideId: 's2' } }, '/source: Source must be an object with slideId and objectIds'],
    [
      { source: { slideId: 's1', objectIds: [] }, target: { slideId: 's2' } },
      '/source/objectIds: At least one source object id is required',
    ],
    [
      { source: { slideId: 's1', objectIds: ['a', 'a'] }, target: { slideId: 's2' } },
      '/source/objectIds/1: Duplicate object id "a" in source.objectIds',
    ],
    [
      { source: { slideId: 's1', objectIds: ['g', 'g1'] }, target: { slideId: 's2' } },
      '/source/objectIds: Object "g1" is already nested inside "g" in source.objectIds',
    ],
    [
      { source: { slideId: 's1', objectIds: ['a', 'blk'] }, target: { slideId: 's2' } },
      '/source/objectIds: Cannot mix content blocks and fixed-canvas slide objects',
    ],
    [
      { source: { slideId: 's1', objectIds: ['blk'] }, target: { slideId: 's2' } },
      '/target/slideId: Cannot paste content blocks onto fixed-layout slide "s2"',
    ],
    [
      { source: { slideId: 's1', objectIds: ['a'] }, target: { slideId: 's2', layerId: ' ' } },
      '/target/layerId: Layer   does not exist on slide s2',
    ],
  ])('refuses %j', (input, start) => {
    expect(
      errorOf(() => pasteObjects(session(), input)).message.startsWith(`That change was not applied: ${start}`),
    ).toBe(true);
  });
});

describe('duplicate_section', () => {
  it('copies the slides after the section and points jumps between them at the copies', () => {
    const s = session();
    s.doc.slides[1].objects[0].link = { slideId: 's1' };
    const before = JSON.stringify(s.doc);
    const r = duplicateSection(s, { sectionId: 'sec' });
    const ids = s.doc.slides.map((x: any) => x.id);
    expect(ids.slice(0, 2)).toEqual(['s1', 's2']);
    const [c1, c2] = [s.doc.slides[2], s.doc.slides[3]];
    expect(s.doc.sections[1]).toEqual({ id: r.sectionId, title: 'S', slideIds: [c1.id, c2.id] });
    expect(c2.objects[0].link.slideId).toBe(c1.id);
    expect(ids[4]).toBe('s3');
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });
});
