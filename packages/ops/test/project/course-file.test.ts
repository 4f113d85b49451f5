// The course file made from kept slide parts is the file a whole serialisation makes.
import fc from 'fast-check';
import { describe, expect, it, vi } from 'vitest';
import { OperationLog } from '../../src/log';
import { courseFileBytes, courseText, loadProject, prepareCourseFileParts, saveProject } from '../../src/project/save';
import type { DocumentOperation } from '../../src/types';
import { memoryProject, opts, smallCourse, testValidator, text } from './helpers';

const decode = (bytes: Uint8Array) => new TextDecoder('utf-8', { fatal: true }).decode(bytes);
const docT = { type: 'document' as const };

/** Turns a drawn step into one batch (or undo/redo) on the course as it stands. */
function step(doc: any, log: OperationLog, s: { kind: string; i: number; j: number; n: number }): void {
  const slides: any[] = doc.slides;
  const slide = slides[s.i % slides.length];
  const objects: any[] = slide?.objects ?? [];
  const object = objects[s.j % Math.max(1, objects.length)];
  const batch = (ops: DocumentOperation[]) => log.applyBatch({ author: 'user', label: s.kind, ops });
  const fresh = `n${s.n}-${log.revision}`;
  switch (s.kind) {
    case 'nudge':
      if (object)
        batch([
          {
            kind: 'set',
            target: { type: 'object', id: object.id, slideId: slide.id },
            prop: ['bounds', 'x'],
            after: s.n,
          },
        ]);
      return;
    case 'retitle':
      batch([
        { kind: 'set', target: docT, prop: ['slides', s.i % slides.length, 'title'], after: `Título ${s.n} ✓ 🙂` },
      ]);
      return;
    case 'untitle':
      batch([{ kind: 'set', target: { type: 'slide', id: slide.id }, prop: ['title'] }]);
      return;
    case 'layer':
      if (slide.layers?.[0])
        batch([
          {
            kind: 'set',
            target: { type: 'layer', id: slide.layers[0].id, slideId: slide.id },
            prop: ['name'],
            after: `L${s.n}`,
          },
        ]);
      return;
    case 'addObject':
      batch([
        {
          kind: 'insert',
          target: { type: 'slide', id: slide.id },
          prop: ['objects'],
          index: s.j % (objects.length + 1),
          value: { id: fresh, type: 'text', text: { plain: 'line\nbreak "quoted"' } },
        },
      ]);
      return;
    case 'moveObject':
      if (objects.length > 1)
        batch([
          {
            kind: 'move',
            target: { type: 'slide', id: slide.id },
            prop: ['objects'],
            fromIndex: s.j % objects.length,
            toIndex: s.n % objects.length,
          },
        ]);
      return;
    case 'addSlide':
      batch([
        {
          kind: 'insert',
          target: docT,
          prop: ['slides'],
          index: s.j % (slides.length + 1),
          value: { id: fresh, kind: 'content', objects: [] },
        },
      ]);
      return;
    case 'removeSlide':
      // Removing the slide an omission points into is refused and rolled back.
      if (slides.length > 1) batch([{ kind: 'remove', target: docT, prop: ['slides'], index: s.i % slides.length }]);
      return;
    case 'moveSlide':
      batch([
        { kind: 'move', target: docT, prop: ['slides'], fromIndex: s.i % slides.length, toIndex: s.j % slides.length },
      ]);
      return;
    case 'replaceSlide':
      batch([
        {
          kind: 'set',
          target: docT,
          prop: ['slides', s.i % slides.length],
          after: { ...JSON.parse(JSON.stringify(slide)), note: s.n },
        },
      ]);
      return;
    case 'course':
      batch([{ kind: 'set', target: docT, prop: ['title'], after: `Course ${s.n}` }]);
      return;
    case 'failing':
      // The first operation changes a slide; the second fails, so the batch is rolled back.
      batch([
        { kind: 'set', target: docT, prop: ['slides', s.i % slides.length, 'title'], after: 'never kept' },
        { kind: 'set', target: { type: 'object', id: 'missing', slideId: slide.id }, prop: ['name'], after: 'x' },
      ]);
      return;
    case 'undo':
      log.undo();
      return;
    case 'redo':
      log.redo();
      return;
  }
}

const KINDS = [
  'nudge',
  'retitle',
  'untitle',
  'layer',
  'addObject',
  'moveObject',
  'addSlide',
  'removeSlide',
  'moveSlide',
  'replaceSlide',
  'course',
  'failing',
  'undo',
  'redo',
];

describe('course file bytes', () => {
  it('equal a whole serialisation after any edits, undos, redos and refused batches', () => {
    const stepArb = fc.record({ kind: fc.constantFrom(...KINDS), i: fc.nat(9), j: fc.nat(9), n: fc.nat(999) });
    fc.assert(
      fc.property(fc.array(stepArb, { minLength: 1, maxLength: 40 }), (steps) => {
        const doc = smallCourse();
        const log = new OperationLog(doc, { validator: testValidator });
        // Made once before the edits, so every later file is made from kept parts where it can.
        expect(decode(courseFileBytes(doc, log))).toBe(courseText(doc));
        for (const s of steps) {
          try {
            step(doc, log, s);
          } catch {
            // A refused batch leaves the course as it was, which the comparison still checks.
          }
          expect(decode(courseFileBytes(doc, log))).toBe(courseText(doc));
        }
      }),
      { numRuns: 150 },
    );
  });

  it.each([
    ['no slides', { id: 'c', title: 'T', slides: [] }],
    ['slides last', { id: 'c', title: 'T', slides: [{ id: 's', objects: [] }] }],
    ['slides first', { slides: [{ id: 's' }, {}], title: 'T', nested: { slides: [] } }],
    ['no slide list', { id: 'c', title: 'T' }],
    ['a slide list that is not a list', { id: 'c', title: 'T', slides: 'none' }],
    ['holes and nulls among the slides', { id: 'c', title: 'T', slides: [null, { id: 's' }, 3] }],
  ])('match a whole serialisation for %s', (_name, doc) => {
    const log = new OperationLog(doc, { validator: testValidator });
    courseFileBytes(doc, log);
    expect(decode(courseFileBytes(doc, log))).toBe(courseText(doc));
  });

  it('are made whole for a document the log is not bound to', () => {
    const doc = smallCourse();
    const log = new OperationLog(doc, { validator: testValidator });
    courseFileBytes(doc, log);
    // Changed behind the log: a copy the log never saw, so nothing kept for it may be used.
    const other = JSON.parse(JSON.stringify(doc));
    other.slides[0].title = 'Changed elsewhere';
    expect(decode(courseFileBytes(other, log))).toBe(courseText(other));
  });

  it('are what each save writes as the course file', async () => {
    const store = memoryProject();
    const { doc, log } = await loadProject(store, opts);
    let saved = 0;
    for (const [i, title] of ['A', 'B', 'C'].entries()) {
      log.applyBatch({
        author: 'user',
        label: 't',
        ops: [{ kind: 'set', target: docT, prop: ['slides', i % 2, 'title'], after: title }],
      });
      if (i === 1) log.undo();
      saved = (await saveProject(store, doc, log, saved, opts)).savedCursor;
      expect(await text(store, 'course.zoz.json')).toBe(courseText(doc));
    }
    expect((doc as any).slides.map((s: any) => s.title)).toEqual(['C', 'Two']);
  });
});

describe('slide parts made ahead of the course file', () => {
  it('are made a slice at a time, then taken by the course file instead of writing the slides out again', () => {
    const doc = smallCourse();
    for (let i = 0; i < 4; i++)
      doc.slides.push({ id: `x${i}`, kind: 'content', layout: 'fixed', title: `X${i}`, objects: [] });
    const log = new OperationLog(doc, { validator: testValidator });
    const slides = new Set<unknown>(doc.slides);
    const stringify = JSON.stringify;
    const written: unknown[] = [];
    const spy = vi.spyOn(JSON, 'stringify').mockImplementation((value: unknown, ...rest: unknown[]) => {
      if (slides.has(value)) written.push(value);
      return (stringify as (...a: unknown[]) => string)(value, ...rest);
    });
    try {
      // A budget of nothing still makes one slide per slice, so the slices always get through.
      const rounds: boolean[] = [];
      while (rounds.length < 20 && !rounds.includes(true)) rounds.push(prepareCourseFileParts(doc, log, 0));
      expect(rounds).toEqual([...new Array(doc.slides.length - 1).fill(false), true]);
      expect(written.length).toBe(doc.slides.length);
      written.length = 0;
      expect(decode(courseFileBytes(doc, log))).toBe(courseText(doc));
      expect(written).toEqual([]);
      // A slide the log changed since is made again, by the next slice or by the course file.
      log.applyBatch({
        author: 'user',
        label: 't',
        ops: [{ kind: 'set', target: docT, prop: ['slides', 2, 'title'], after: 'New' }],
      });
      expect(prepareCourseFileParts(doc, log, 1000)).toBe(true);
      expect(written).toEqual([doc.slides[2]]);
      expect(decode(courseFileBytes(doc, log))).toBe(courseText(doc));
      expect(written).toEqual([doc.slides[2]]);
    } finally {
      spy.mockRestore();
    }
  });
});
