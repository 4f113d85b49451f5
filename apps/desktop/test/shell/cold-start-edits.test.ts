// The editing builders arrive after the first frame, with the window's other deferred parts. A
// course opened once they are in takes the author's first edits at once: store commands, the
// ribbon's formatting and the slides panel's structure preview.
import { createPinia, setActivePinia } from 'pinia';
import { expect, it, vi } from 'vitest';

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    sections: [{ id: 'sec', title: 'Part one', slideIds: ['s1', 's2'] }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          { id: 'r1', type: 'shape', shape: { kind: 'rectangle' }, bounds: { x: 1, y: 2, width: 100, height: 40 } },
        ],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'End' },
    ],
  };
}

it('applies the first edits after a cold start once the deferred parts are in', async () => {
  // A fresh module graph: nothing the test set-up loaded is in yet.
  vi.resetModules();
  const { builders } = await import('../../src/stores/builders');
  expect(() => builders()).toThrow();
  const { loadDeferredParts } = await import('../../src/editor/deferred-parts');
  const { useDocumentStore } = await import('../../src/stores/document');
  const { fillBatch } = await import('../../src/editor/ribbon/shape-colours');
  const { loadSchemaValidators } = await import('@dunmarrow/zoz');
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});

  // What the project flows wait for before they open a course.
  await Promise.all([loadSchemaValidators(), loadDeferredParts()]);
  const store = useDocumentStore();
  store.open(course());

  const added = store.addSlide({ title: 'Middle', layout: 'blank', afterSlideId: 's1' });
  expect((store.doc!.slides as any[]).map((s) => s.id)).toEqual(['s1', added.slideId, 's2']);

  const shape = (store.doc!.slides as any[])[0].objects[0];
  const batch = fillBatch(store.doc!, [{ id: 'r1', slideId: 's1', object: shape }], '#FF0000');
  store.edit(batch.label, batch.ops);
  expect((store.doc!.slides as any[])[0].objects[0].shape.fill).toEqual({ type: 'solid', color: '#FF0000' });

  expect(store.previewStructureDelete({ kind: 'slide', slideId: 's2' })).toEqual({ ok: true });
  expect(store.undo()).toBe(true);
  expect((store.doc!.slides as any[])[0].objects[0].shape.fill).toBeUndefined();
});
