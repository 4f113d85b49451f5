import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { BatchRejectedError } from '../src/errors';
import type { EditPlan, EditSession } from '../src/builders/frame';
import { alignObjects, deleteObject, groupObjects, moveObject, ungroupObject } from '../src/builders/geometry';
import { addSection, addSlide, deleteSlide, moveSlide, setSlideTransition } from '../src/builders/slides';
import { configureSlide } from '../src/builders/slide-config';
import { duplicateObject, duplicateSlide, pasteObjects } from '../src/builders/copy';
import { formatText, setHyperlink, setTextTool } from '../src/builders/text';
import { replaceText } from '../src/builders/replace';
import { validCourse } from './fixtures';

// These run against the course-document validation itself, not a stand-in.
const session = (): EditSession & { doc: any } => {
  const d = validCourse();
  return { doc: d, log: new OperationLog(d), author: 'user' };
};
const plan = (s: EditSession, p: EditPlan) => s.log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
const problems = (d: unknown) => {
  const r = validateDocument(d);
  return [...r.schemaErrors, ...r.semanticErrors];
};

describe('builders against the real validation', () => {
  it.each<[string, (s: EditSession & { doc: any }) => unknown]>([
    ['move a group', (s) => moveObject(s, { objectId: 'g', x: 20, y: 30 })],
    ['align two objects', (s) => plan(s, alignObjects(s.doc, { objectIds: ['a', 'b'], mode: 'bottom' }))],
    [
      'group and ungroup',
      (s) => {
        const grouped = groupObjects(s.doc, { slideId: 's1', objectIds: ['a', 'b'], history: s.log });
        plan(s, grouped);
        plan(s, ungroupObject(s.doc, { slideId: 's1', groupId: grouped.groupId }));
      },
    ],
    ['delete a hidden object', (s) => deleteObject(s, { objectId: 'b' })],
    [
      'add section and slides',
      (s) => {
        const { sectionId } = addSection(s, { title: 'Part' });
        addSlide(s, { title: 'Intro', layout: 'title', sectionId });
        addSlide(s, { title: 'Cols', layout: 'two-columns', afterSlideId: 's1' });
        addSlide(s, { title: 'Pic', layout: 'picture-and-caption' });
      },
    ],
    [
      'move slide and transition',
      (s) => {
        moveSlide(s, { slideId: 's2', toIndex: 0 });
        plan(s, setSlideTransition(s.doc, { slideId: 's1', effect: 'push', direction: 'left', applyToAll: true }));
      },
    ],
    [
      'configure layouts',
      (s) => {
        configureSlide(s, { slideId: 's2', action: 'layout', layout: 'picture-and-caption' });
        configureSlide(s, { slideId: 's2', action: 'size', width: 640, height: 360 });
      },
    ],
    [
      'duplicate slide and object, paste',
      (s) => {
        duplicateSlide(s, { slideId: 's1' });
        duplicateObject(s, { objectId: 'wdg', offset: { x: 10, y: 10 } });
        pasteObjects(s, { source: { slideId: 's1', objectIds: ['a', 'g'] }, target: { slideId: 's2' } });
      },
    ],
    [
      'text edits',
      (s) => {
        setTextTool(s, { objectId: 'l-obj', text: 'Hello world' });
        plan(s, formatText(s.doc, { objectId: 'l-obj', find: 'world', bold: true }));
        plan(
          s,
          setHyperlink(s.doc, { objectId: 'l-obj', url: 'https://example.com', selection: { start: 0, end: 5 } }),
        );
        replaceText(s, { find: 'hello', replace: 'Goodbye' });
      },
    ],
    ['delete slide', (s) => deleteSlide(s, { slideId: 's2' })],
  ])('%s validates and undoes to the exact text', (_name, run) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const start = s.log.entries.length;
    run(s);
    expect(problems(s.doc)).toEqual([]);
    expect(s.log.entries.length).toBeGreaterThan(start);
    while (s.log.canUndo()) s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('refuses a batch that adds a real problem and accepts one on a course that already has one', () => {
    const s = session();
    expect(() =>
      s.log.applyBatch({
        author: 'user',
        label: 'x',
        ops: [
          { kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['bounds', 'width'], after: -5 },
        ],
      }),
    ).toThrow(BatchRejectedError);
    s.doc.slides[0].objects[0].opacity = 7;
    s.log.bindDocument(s.doc);
    expect(problems(s.doc)).not.toEqual([]);
    s.log.applyBatch({
      author: 'user',
      label: 'Reorder',
      ops: [{ kind: 'move', target: { type: 'document' }, prop: ['slides'], fromIndex: 0, toIndex: 1 }],
    });
    expect(s.doc.slides[1].id).toBe('s1');
  });
});
