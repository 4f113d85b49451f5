// A batch that only moved objects is drawn by the stage alone: the answers the stage gives the
// ribbon and the menus are not asked for again; a new size or a new text is followed as before. A change
// of slide or of selection asks for them once, however many of the things the stage follows it moved.
import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import type { DocumentOperation, JsonObject } from '@dunmarrow/ops';

import Stage from '../../src/stage/Stage.vue';
import { stageCommandVersion } from '../../src/stage/stage-commands';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

function course(): JsonObject {
  const text = (id: string, y: number) => ({
    id,
    type: 'text',
    name: id,
    bounds: { x: 10, y, width: 300, height: 40 },
    text: { plain: `Text ${id}` },
  });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [{ id: 's1', kind: 'content', title: 'One', layout: 'fixed', objects: [text('a', 10), text('b', 80)] }],
  } as JsonObject;
}

const target = { type: 'object', slideId: 's1', id: 'a' };
const set = (prop: string[], before: unknown, after: unknown) =>
  ({ kind: 'set', target, prop, before, after }) as unknown as DocumentOperation;
const frame = (id: string) => document.querySelector<HTMLElement>(`[data-edit-object="${id}"]`)!;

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

describe('the stage after a batch', () => {
  it.each([
    ['a move', [set(['bounds', 'x'], 10, 11)], false],
    ['a move in both directions', [set(['bounds', 'x'], 10, 12), set(['bounds', 'y'], 10, 13)], false],
    ['a new size', [set(['bounds', 'width'], 300, 320)], true],
    ['a new text', [set(['text'], { plain: 'Text a' }, { plain: 'Other' })], true],
  ])('%s: its command answers are asked for again only when more than places changed', async (_, ops, asked) => {
    const documents = useDocumentStore();
    const selection = useSelectionStore();
    documents.open(course(), undefined, { persistent: true });
    selection.selectSlide('s1');
    selection.selectObject('a');
    wrapper = mount(Stage, { attachTo: document.body });
    await nextTick();
    const untouched = frame('b');
    const version = stageCommandVersion.value;
    documents.edit('Change', ops);
    await nextTick();
    expect(stageCommandVersion.value !== version).toBe(asked);
    expect(frame('b')).toBe(untouched);
    const op = ops[0] as unknown as { prop: string[]; after: unknown };
    if (op.prop[1] === 'x') expect(frame('a').style.left).toBe(`${op.after}px`);
    const after = stageCommandVersion.value;
    documents.undo();
    await nextTick();
    expect(stageCommandVersion.value !== after).toBe(asked);
    expect(frame('a').style.left).toBe('10px');
  });
});

describe('the stage after a change of view or selection', () => {
  const twoSlides = () => {
    const c = course();
    const slides = c.slides as JsonObject[];
    slides.push({ ...slides[0]!, id: 's2', title: 'Two' });
    return c;
  };
  it.each([
    ['a slide switch that clears the selection', (s: ReturnType<typeof useSelectionStore>) => s.selectSlide('s2')],
    ['a new object selection', (s: ReturnType<typeof useSelectionStore>) => s.selectObject('b')],
    ['an object hidden while editing', (s: ReturnType<typeof useSelectionStore>) => s.toggleObjectHidden('b')],
  ])('%s tells the command views once', async (_, change) => {
    const documents = useDocumentStore();
    const selection = useSelectionStore();
    documents.open(twoSlides(), undefined, { persistent: true });
    selection.selectSlide('s1');
    selection.selectObject('a');
    wrapper = mount(Stage, { attachTo: document.body });
    await nextTick();
    const version = stageCommandVersion.value;
    change(selection);
    await nextTick();
    expect(stageCommandVersion.value - version).toBe(1);
  });
});
