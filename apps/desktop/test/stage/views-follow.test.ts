// The stage bar and the course counts follow every batch, undo and redo; retyping a slide's
// title box renames the slide while the two agree.
import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { OperationLog, type JsonObject } from '@dunmarrow/ops';

import Stage from '../../src/stage/Stage.vue';
import { createPictureUrls } from '../../src/stage/picture-urls';
import { buildTextEdit } from '../../src/stage/text/text-edit';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

function course(): JsonObject {
  const title = (id: string, text: string, role = true) => ({
    id,
    type: 'text',
    name: 'Title',
    ...(role ? { placeholderRole: 'title' } : {}),
    bounds: { x: 10, y: 10, width: 400, height: 60 },
    text: { plain: text },
  });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      { id: 's1', kind: 'content', title: 'Welcome', layout: 'fixed', objects: [title('t1', 'Welcome')] },
      { id: 's2', kind: 'content', title: 'Set up', layout: 'fixed', objects: [title('t2', 'Set up')] },
      { id: 's3', kind: 'content', title: 'Habits', layout: 'fixed', objects: [title('t3', 'Four habits')] },
      { id: 's4', kind: 'content', title: 'Quiz', layout: 'fixed', objects: [] },
    ],
  } as JsonObject;
}

let wrapper: VueWrapper | undefined;
beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

const bar = () => `${wrapper!.get('.dm-stage-slide-label').text()} | ${wrapper!.get('.dm-stage-slide-count').text()}`;

describe('the stage bar follows the course', () => {
  it.each([
    ['the current slide is deleted and the next one taken up', 's2', 's3'],
    ['a slide before the current one is deleted', 's3', 's3'],
  ])('when %s, then undone and redone', async (_, first, after) => {
    const documents = useDocumentStore();
    const selection = useSelectionStore();
    documents.open(course(), undefined, { persistent: true });
    selection.selectSlide(first);
    wrapper = mount(Stage, { attachTo: document.body });
    await nextTick();
    documents.deleteSlide({ slideId: 's2' });
    selection.selectSlide(after);
    await nextTick();
    expect(bar()).toBe('2 · Habits | Slide 2 of 3');
    documents.undo();
    await nextTick();
    expect(bar()).toBe('3 · Habits | Slide 3 of 4');
    documents.redo();
    await nextTick();
    expect(bar()).toBe('2 · Habits | Slide 2 of 3');
  });

  it('after a slide is added before the current one', async () => {
    const documents = useDocumentStore();
    documents.open(course(), undefined, { persistent: true });
    useSelectionStore().selectSlide('s2');
    wrapper = mount(Stage, { attachTo: document.body });
    await nextTick();
    documents.addSlide({ title: 'Intro', layout: 'blank', afterSlideId: 's1' });
    await nextTick();
    expect(bar()).toBe('3 · Set up | Slide 3 of 5');
  });
});

describe('retyping the title box of a slide', () => {
  const edit = (doc: JsonObject, slideId: string, objectId: string, text: string) =>
    buildTextEdit(
      doc,
      new OperationLog(doc),
      { slideId, objectId },
      { text, richText: { plain: text }, flatten: true, newVariables: [] },
    );
  const titleOps = (ops: Array<{ kind: string; target: { type: string }; prop: unknown[] }>) =>
    ops.filter((op) => op.target.type === 'slide' && JSON.stringify(op.prop) === '["title"]');

  it.each([
    [
      'renames a slide whose title matches the box',
      's1',
      't1',
      'Hello  there\n',
      [{ before: 'Welcome', after: 'Hello there' }],
    ],
    ['leaves a slide whose title was set apart from the box', 's3', 't3', 'Five habits', []],
    ['leaves the slide when the box is emptied', 's2', 't2', '   ', []],
  ])('%s', (_, slideId, objectId, text, expected) => {
    const built = edit(course(), slideId, objectId, text);
    expect(
      titleOps(built.ops as never).map((op) => ({
        before: (op as { before?: unknown }).before,
        after: (op as { after?: unknown }).after,
      })),
    ).toEqual(expected);
  });

  it('applied through the store, the slide title follows and undo puts both back', () => {
    const documents = useDocumentStore();
    documents.open(course(), undefined, { persistent: true });
    const built = edit(documents.doc!, 's2', 't2', 'Your desk');
    documents.edit(built.label, built.ops);
    const s2 = () => (documents.doc!.slides as JsonObject[])[1]!;
    expect(s2().title).toBe('Your desk');
    documents.undo();
    expect(s2().title).toBe('Set up');
    expect(((s2().objects as JsonObject[])[0]!.text as JsonObject).plain).toBe('Set up');
  });
});

describe('the stage after a batch', () => {
  it('redraws only the objects a move or its undo touched, and the whole slide for a slide change', async () => {
    const documents = useDocumentStore();
    const doc = course();
    const s1 = (doc.slides as JsonObject[])[0]!;
    (s1.objects as JsonObject[]).push({
      id: 'note',
      type: 'text',
      bounds: { x: 10, y: 100, width: 300, height: 40 },
      text: { plain: 'Note' },
    });
    documents.open(doc, undefined, { persistent: true });
    useSelectionStore().selectSlide('s1');
    wrapper = mount(Stage, { attachTo: document.body });
    await nextTick();
    const el = (id: string) => document.querySelector<HTMLElement>(`[data-edit-stage] [data-edit-object="${id}"]`)!;
    const note = el('note');
    const move = (x: number) => [
      { kind: 'set' as const, target: { type: 'object', id: 't1', slideId: 's1' }, prop: ['bounds', 'x'], after: x },
    ];
    documents.edit('Move Title', move(30) as never);
    await nextTick();
    expect(el('t1').style.left).toBe('30px');
    documents.undo();
    await nextTick();
    expect(el('t1').style.left).toBe('10px');
    documents.redo();
    await nextTick();
    expect(el('t1').style.left).toBe('30px');
    expect(el('note')).toBe(note);
    documents.edit('Rename', [
      { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['title'], after: 'Hello' },
    ] as never);
    await nextTick();
    expect(el('note')).not.toBe(note);
    expect(el('t1').style.left).toBe('30px');
  });
});

describe('pictures on the stage', () => {
  it('draws a picture once its file is read, redrawing only the object that shows it', async () => {
    const documents = useDocumentStore();
    const doc = course();
    doc.assets = [{ id: 'img', type: 'image', uri: 'assets/logo.png', availability: 'present', mimeType: 'image/png' }];
    ((doc.slides as JsonObject[])[0]!.objects as JsonObject[]).push({
      id: 'logo',
      type: 'image',
      bounds: { x: 500, y: 10, width: 100, height: 100 },
      image: { assetId: 'img' },
      accessibility: { altText: 'Logo' },
    });
    documents.open(doc, undefined, { persistent: true });
    useSelectionStore().selectSlide('s1');
    let read = 0;
    const pictures = createPictureUrls(async () => (read++, new Uint8Array([137, 80, 78, 71])), {
      createUrl: () => 'blob:logo',
      nextFrame: (run) => queueMicrotask(run),
    });
    wrapper = mount(Stage, { attachTo: document.body, props: { pictures } });
    await nextTick();
    const el = (id: string) => document.querySelector<HTMLElement>(`[data-edit-stage] [data-edit-object="${id}"]`)!;
    const title = el('t1');
    expect(el('logo').querySelector('img')).toBeNull();
    await new Promise((r) => setTimeout(r, 0));
    await nextTick();
    expect(el('logo').querySelector('img')?.getAttribute('src')).toBe('blob:logo');
    expect(el('t1')).toBe(title);
    expect(read).toBe(1);
    pictures.destroy();
  });

  it('reads the pictures of the slides around the shown one after its own', async () => {
    const documents = useDocumentStore();
    const doc = course();
    const slides = doc.slides as JsonObject[];
    doc.assets = slides.map((s) => ({ id: `a-${String(s.id)}`, type: 'image', uri: `assets/${String(s.id)}.png` }));
    for (const s of slides)
      (s.objects as JsonObject[]).push({
        id: `p-${String(s.id)}`,
        type: 'image',
        bounds: { x: 500, y: 10, width: 100, height: 100 },
        image: { assetId: `a-${String(s.id)}` },
      });
    documents.open(doc, undefined, { persistent: true });
    useSelectionStore().selectSlide('s2');
    const reads: string[] = [];
    const pictures = createPictureUrls(async (uri) => (reads.push(uri), new Uint8Array([137, 80, 78, 71])), {
      createUrl: (b) => `blob:${b.size}`,
      nextFrame: (run) => queueMicrotask(run),
    });
    wrapper = mount(Stage, { attachTo: document.body, props: { pictures } });
    await nextTick();
    await new Promise((r) => setTimeout(r, 0));
    expect(reads).toEqual(['assets/s2.png', 'assets/s3.png', 'assets/s4.png', 'assets/s1.png']);
    // The next slide's picture is there when it is shown: drawn in the first pass, nothing read again.
    useSelectionStore().selectSlide('s3');
    await nextTick();
    const shown = document.querySelector('[data-edit-stage] [data-edit-object="p-s3"] img');
    expect(shown?.getAttribute('src')).toMatch(/^blob:/);
    expect(reads).toHaveLength(4);
    pictures.destroy();
  });
});
