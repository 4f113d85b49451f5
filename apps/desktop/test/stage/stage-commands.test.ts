import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import Stage from '../../src/stage/Stage.vue';
import { objectClipboard } from '../../src/stage/clipboard';
import { planArrange, planDelete } from '../../src/stage/edits';
import { registeredStage } from '../../src/stage/stage-commands';
import { useDocumentStore } from '../../src/stores/document';
import { useOnSlideTextStore } from '../../src/stores/on-slide-text';
import { useSelectionStore } from '../../src/stores/selection';

function course(): any {
  const box = (x: number, y: number) => ({ x, y, width: 100, height: 50 });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    questions: [
      {
        id: 'q1',
        type: 'multiple_choice',
        prompt: { plain: 'Pick' },
        scoring: { mode: 'graded' },
        choices: [
          { id: 'c1', content: { plain: 'One' } },
          { id: 'c2', content: { plain: 'Two' } },
        ],
        correctChoiceId: 'c2',
      },
    ],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          { id: 'start', type: 'button', name: 'Start', bounds: box(10, 10), text: { plain: 'Start' } },
          { id: 'a', type: 'shape', name: 'A', bounds: box(200, 10), shape: { kind: 'rectangle' } },
          { id: 'b', type: 'shape', name: 'B', bounds: box(400, 10), shape: { kind: 'rectangle' } },
          { id: 'c', type: 'shape', name: 'C', bounds: box(600, 10), shape: { kind: 'rectangle' } },
        ],
        triggers: [{ id: 'go', event: { type: 'click', objectId: 'start' }, actions: [{ type: 'nextSlide' }] }],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Next', objects: [] },
      { id: 'sq', kind: 'question', layout: 'fixed', title: 'Quiz', questionId: 'q1', objects: [] },
      {
        id: 's3',
        kind: 'content',
        layout: 'blocks',
        title: 'Blocks',
        blocks: [
          { id: 'k1', type: 'heading', text: { plain: 'Welcome' } },
          { id: 'k2', type: 'text', text: { plain: 'Body' } },
          { id: 'k3', type: 'image' },
        ],
      },
    ],
  };
}

let wrapper: VueWrapper | undefined;
function setup() {
  const documents = useDocumentStore();
  documents.open(course(), undefined, { persistent: false });
  const selection = useSelectionStore();
  selection.selectSlide('s1');
  wrapper = mount(Stage, { attachTo: document.body });
  const stage = registeredStage()!;
  return { documents, selection, stage };
}
const press = (key: string, extra: KeyboardEventInit = {}) =>
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra }));
const labels = (d: ReturnType<typeof useDocumentStore>) => d.log.entries.slice(0, d.log.cursor).map((e) => e.label);
const x = (d: ReturnType<typeof useDocumentStore>, id: string) =>
  (d.doc!.slides as any[])[0].objects.find((o: any) => o.id === id)?.bounds.x;

beforeEach(() => {
  setActivePinia(createPinia());
  objectClipboard().value = undefined;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  vi.restoreAllMocks();
});

describe('stage commands', () => {
  it('keeps both delete refusals, each where it is used', async () => {
    const { documents, selection, stage } = setup();
    selection.selectObject('start');
    // The command's availability names the trigger ids.
    expect(stage.commandReason('delete-objects')).toBe(
      'This object is referenced by interactions: go. Update or remove those interactions first.',
    );
    expect(stage.commandReason('cut')).toBe(
      'This object is referenced by interactions: go. Update or remove those interactions first.',
    );
    // The Delete key runs the delete itself, which explains the interaction and links to it.
    press('Delete');
    await wrapper!.vm.$nextTick();
    const status = wrapper!.find('[data-stage-status]');
    expect(status.text()).toContain(
      'Cannot delete “Start” while an interaction uses it: “When the learner clicks Start, jump to next slide”. Edit or remove the interaction first.',
    );
    const link = status.find('button');
    expect(link.text()).toBe('Show interaction');
    await link.trigger('click');
    expect(wrapper!.emitted('showTrigger')).toEqual([['go']]);
    expect(documents.log.entries).toHaveLength(0);
  });

  it('pastes at 20 then 40 on the same slide, again at 20 on another, and from the copies once the source is gone', () => {
    const { documents, selection, stage } = setup();
    selection.selectObject('a');
    expect(stage.runCommand('copy')).toBe(true);
    expect(stage.runCommand('paste'), (wrapper!.vm as any).status).toBe(true);
    stage.runCommand('paste');
    const objects = () => (documents.doc!.slides as any[])[0].objects as any[];
    expect(
      objects()
        .slice(4)
        .map((o) => o.bounds.x),
    ).toEqual([220, 240]);
    expect(labels(documents)).toEqual(['Paste A', 'Paste A']);
    selection.selectSlide('s2');
    stage.runCommand('paste');
    expect((documents.doc!.slides as any[])[1].objects.map((o: any) => o.bounds.x)).toEqual([220]);
    // Delete the source, then paste from the stored copies.
    selection.selectSlide('s1');
    selection.selectObject('a');
    stage.runCommand('delete-objects');
    expect(objects().some((o) => o.id === 'a')).toBe(false);
    stage.runCommand('paste');
    expect(objects().at(-1).bounds.x).toBe(220);
    expect((documents.doc!.slides as any[]).some((s) => String(s.id).startsWith('__clipboard_donor'))).toBe(false);
  });

  it('nudges a multiple selection as one batch per key press, 10 pixels with Shift', () => {
    const { documents, selection } = setup();
    selection.setSelectedObjects(['a', 'b']);
    press('ArrowRight');
    press('ArrowDown', { shiftKey: true });
    expect(labels(documents)).toEqual(['Move 2 objects', 'Move 2 objects']);
    expect([x(documents, 'a'), x(documents, 'b')]).toEqual([201, 401]);
    expect((documents.doc!.slides as any[])[0].objects[1].bounds.y).toBe(20);
    documents.undo();
    expect((documents.doc!.slides as any[])[0].objects[1].bounds.y).toBe(10);
  });

  it('moves the trigger badge with its object after a batch', async () => {
    const { selection } = setup();
    await wrapper!.vm.$nextTick();
    const badge = () => (wrapper!.find('.dm-stage-badges').element as HTMLElement).style.left;
    const before = badge();
    selection.selectObject('start');
    press('ArrowRight', { shiftKey: true });
    await wrapper!.vm.$nextTick();
    expect(badge()).not.toBe(before);
  });

  it("shows the next slide's badges in the nodes the last slide's used", async () => {
    const documents = useDocumentStore();
    const doc = course();
    const box = (x: number) => ({ x, y: 30, width: 100, height: 50 });
    doc.slides[1].objects = [
      { id: 'n1', type: 'button', name: 'Back', bounds: box(100), text: { plain: 'Back' } },
      { id: 'n2', type: 'shape', name: 'Star', bounds: box(300), animations: { entrance: { effect: 'fade' } } },
    ];
    doc.slides[1].triggers = [
      { id: 't1', event: { type: 'click', objectId: 'n1' }, actions: [{ type: 'previousSlide' }] },
      { id: 't2', event: { type: 'click', objectId: 'n1' }, actions: [{ type: 'nextSlide' }] },
    ];
    documents.open(doc, undefined, { persistent: false });
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    wrapper = mount(Stage, { attachTo: document.body });
    await wrapper.vm.$nextTick();
    const shown = () =>
      wrapper!.findAll('.dm-stage-badges').map((b) => ({
        left: (b.element as HTMLElement).style.left,
        triggers: b.find('.dm-stage-badge--triggers').exists()
          ? b.find('.dm-stage-badge--triggers').attributes('aria-label')
          : undefined,
        animated: b.find('.dm-stage-badge--animated').exists()
          ? b.find('.dm-stage-badge--animated').attributes('title')
          : undefined,
      }));
    expect(shown()).toEqual([{ left: '94px', triggers: 'Start: 1 trigger', animated: undefined }]);
    const first = wrapper.find('.dm-stage-badges').element;

    selection.selectSlide('s2');
    await wrapper.vm.$nextTick();
    expect(shown()).toEqual([
      { left: '184px', triggers: 'Back: 2 triggers', animated: undefined },
      { left: '384px', triggers: undefined, animated: 'Animated: entrance' },
    ]);
    expect(wrapper.find('.dm-stage-badges').element).toBe(first);
  });

  it('picks a choice row of a drawn question for the inspector and clears the object selection', async () => {
    const { selection } = setup();
    selection.selectSlide('sq');
    await wrapper!.vm.$nextTick();
    selection.setInspectorTab('course');
    const row = wrapper!.find('[data-edit-choice="c2"]');
    row.element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
    expect((wrapper!.vm as any).questionPart).toEqual({ questionId: 'q1', part: 'choice', choiceId: 'c2' });
    expect(row.element.hasAttribute('data-edit-part-selected')).toBe(true);
    expect(selection.activeInspectorTab).toBe('properties');
    expect(selection.selectedObjectIds).toEqual([]);
    selection.selectSlide('s1');
    await wrapper!.vm.$nextTick();
    expect((wrapper!.vm as any).questionPart).toBeUndefined();
  });

  it('locked objects can be copied but not cut, duplicated or deleted', () => {
    const { selection, stage } = setup();
    selection.selectObject('a');
    selection.setObjectLocked('a', true);
    expect(stage.commandReason('copy')).toBeNull();
    for (const id of ['cut', 'duplicate-object', 'delete-objects'])
      expect(stage.commandReason(id)).toBe('Locked objects cannot be changed in this view.');
  });

  it('groups with Ctrl+G, ungroups a group with Ctrl+Shift+G, and ignores Ctrl+Shift+G on several objects', () => {
    const { documents, selection } = setup();
    selection.setSelectedObjects(['a', 'b']);
    press('G', { ctrlKey: true, shiftKey: true });
    expect(documents.log.entries).toHaveLength(0);
    press('g', { ctrlKey: true });
    expect(labels(documents)).toHaveLength(1);
    const group = (documents.doc!.slides as any[])[0].objects.find((o: any) => o.type === 'group');
    expect(selection.selectedObjectIds).toEqual([group.id]);
    press('G', { ctrlKey: true, shiftKey: true });
    expect(labels(documents)[1]).toMatch(/^Ungroup /);
    expect(selection.selectedObjectIds).toEqual(['a', 'b']);
  });

  it('answers "Finish editing text first." for everything but snapping while text is edited', () => {
    const { selection, stage } = setup();
    selection.setSelectedObjects(['a', 'b']);
    (wrapper!.vm as any).textEditing = { objectId: 'start', element: document.body, document: {}, revision: 0 };
    expect(stage.commandReason('group-objects')).toBe('Finish editing text first.');
    expect(stage.commandReason('toggle-snap')).toBeNull();
    expect(stage.runCommand('toggle-snap')).toBe(true);
    expect(stage.commandPressed('toggle-snap')).toBe(false);
    expect(stage.commandReason('no-such-command')).toBe('Finish editing text first.');
  });

  it('zooms by steps on fixed slides, fits with Ctrl+0, and ignores zoom keys on block slides', async () => {
    const { selection, stage } = setup();
    press('=', { ctrlKey: true, code: 'Equal' });
    expect((wrapper!.vm as any).zoom.mode).toBe('manual');
    press('0', { ctrlKey: true, code: 'Digit0' });
    expect((wrapper!.vm as any).zoom).toEqual({ mode: 'fit' });
    await wrapper!.vm.$nextTick();
    expect(wrapper!.find('[data-stage-zoom]').text()).toMatch(/^Fit \(\d+%\)/);
    selection.selectSlide('s3');
    await wrapper!.vm.$nextTick();
    press('=', { ctrlKey: true, code: 'Equal' });
    expect((wrapper!.vm as any).zoom).toEqual({ mode: 'fit' });
    expect(stage.commandReason('zoom-100')).toBe('Zoom is only available on fixed-canvas slides.');
    expect(stage.commandReason('select-all-objects')).toBe('Select a fixed-canvas slide first.');
  });

  it('drags a block past 5 pixels to a new place, and not at all under that', async () => {
    const { documents, selection } = setup();
    selection.selectSlide('s3');
    await wrapper!.vm.$nextTick();
    const block = wrapper!.find('[data-edit-block="k1"]').element;
    const viewport = wrapper!.find('[data-stage-viewport]').element;
    const fire = (type: string, y: number) =>
      (type === 'pointerdown' ? block : viewport).dispatchEvent(
        new PointerEvent(type, { bubbles: true, button: 0, clientY: y, pointerId: 3 }),
      );
    fire('pointerdown', 0);
    fire('pointermove', 4);
    fire('pointerup', 4);
    expect(documents.log.entries).toHaveLength(0);
    fire('pointerdown', 0);
    fire('pointermove', 200);
    fire('pointerup', 200);
    // happy-dom lays nothing out, so every block sits above the pointer: the block goes last.
    expect(labels(documents)).toEqual(['Move Heading block “Welcome”']);
    expect((documents.doc!.slides as any[]).find((s) => s.id === 's3').blocks.map((b: any) => b.id)).toEqual([
      'k2',
      'k3',
      'k1',
    ]);
  });

  it('selects and moves blocks on a block slide with the arrow keys', async () => {
    const { documents, selection } = setup();
    selection.selectSlide('s3');
    await wrapper!.vm.$nextTick();
    press('ArrowDown');
    expect(selection.selectedBlockId).toBe('k1');
    press('ArrowUp', { altKey: true });
    expect((wrapper!.vm as any).status).toBe('This block is already first in its list.');
    press('ArrowDown', { altKey: true });
    expect(labels(documents)).toEqual(['Move Heading block “Welcome”']);
    expect((documents.doc!.slides as any[]).find((s) => s.id === 's3').blocks.map((b: any) => b.id)).toEqual([
      'k2',
      'k1',
      'k3',
    ]);
    press('ArrowDown');
    press('F2');
    expect((wrapper!.vm as any).status).toBe(
      "A image block is not typed on the canvas. Its settings are in the Slide tab's Blocks section.",
    );
    press('Escape');
    expect(selection.selectedBlockId).toBeNull();
  });
});

describe('block text on a block slide', () => {
  const blocksOf = (d: ReturnType<typeof useDocumentStore>) =>
    (d.doc!.slides as any[]).find((s) => s.id === 's3').blocks;
  const type = (el: Element, text: string) => {
    // The draft is drawn by the edit renderer: one box holding the block's words.
    (el.firstElementChild?.firstElementChild ?? el.firstElementChild ?? el).textContent = text;
    el.dispatchEvent(new Event('input'));
  };

  it('F2 on a heading opens it in place; Enter saves one batch and the block shows the new words', async () => {
    const { documents, selection } = setup();
    selection.selectSlide('s3');
    await flushPromises();
    press('ArrowDown');
    press('F2');
    await flushPromises();
    const el = wrapper!.find('[data-edit-block="k1"]').element as HTMLElement;
    expect(el.getAttribute('contenteditable')).not.toBeNull();
    expect(el.hasAttribute('data-edit-text-editing')).toBe(true);
    expect((wrapper!.vm as any).status).toBe(
      'Editing heading block text. Format it from the Text tab. Enter or Escape applies.',
    );
    // While the block is typed into, the stage's own keys stay out of the way.
    expect(useOnSlideTextStore().startBlock({ objectId: 'k2', blockId: 'k2' })).toBe('Finish editing text first.');
    type(el, 'Welcome back');
    el.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertParagraph', bubbles: true, cancelable: true }));
    await flushPromises();
    expect(labels(documents)).toEqual(['Set text on k1']);
    expect(blocksOf(documents)[0].text.plain).toBe('Welcome back');
    expect((wrapper!.vm as any).status).toBe('Saved the heading block text.');
    expect(wrapper!.find('[contenteditable]').exists()).toBe(false);
    expect(wrapper!.find('[data-edit-block="k1"]').text()).toBe('Welcome back');
  });

  it('the on-slide text bridge opens a text block, and refuses a block that is not there or not typed', async () => {
    const { documents, selection } = setup();
    selection.selectSlide('s3');
    await flushPromises();
    const bridge = useOnSlideTextStore();
    expect(bridge.startBlock({ objectId: 'gone', blockId: 'gone' })).toBe(
      'The block text could not be opened for editing.',
    );
    expect(bridge.startBlock({ objectId: 'k3', blockId: 'k3' })).toBe(
      "A image block is not typed on the canvas. Its settings are in the Slide tab's Blocks section.",
    );
    expect(bridge.startBlock({ objectId: 'k2', blockId: 'k2' })).toBeUndefined();
    await flushPromises();
    expect(selection.selectedBlockId).toBe('k2');
    const el = wrapper!.find('[data-edit-block="k2"]').element as HTMLElement;
    expect((wrapper!.vm as any).status).toBe('Editing text block text. Format it from the Text tab. Escape applies.');
    type(el, 'Body text');
    el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await flushPromises();
    expect(blocksOf(documents)[1].text.plain).toBe('Body text');
    expect(labels(documents)).toEqual(['Set text on k2']);
  });

  it('a double click on a block opens it; Escape on unchanged words makes no batch', async () => {
    const { documents, selection } = setup();
    selection.selectSlide('s3');
    await flushPromises();
    const el = wrapper!.find('[data-edit-block="k1"]').element as HTMLElement;
    el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    await flushPromises();
    expect(el.getAttribute('contenteditable')).not.toBeNull();
    el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await flushPromises();
    expect((wrapper!.vm as any).status).toBe('The block text is unchanged.');
    expect(documents.log.entries).toHaveLength(0);
  });
});

describe('edit wrappers', () => {
  it('brings two adjacent selected objects forward together, one place', () => {
    const doc = course();
    const plan = planArrange(doc, { slideId: 's1' }, doc.slides[0].objects.slice(1, 3), 'forward');
    expect(plan.label).toBe('Bring 2 objects forward');
    const documents = (setActivePinia(createPinia()), useDocumentStore());
    documents.open(doc, undefined, { persistent: false });
    documents.edit(plan.label, plan.ops);
    expect((documents.doc!.slides as any[])[0].objects.map((o: any) => o.id)).toEqual(['start', 'c', 'a', 'b']);
  });

  it('deletes several objects in one batch with labels by count', () => {
    const doc = course();
    const one = planDelete(doc, { slideId: 's1' }, [doc.slides[0].objects[1]]);
    expect(one.label).toBe('Delete A');
    const two = planDelete(doc, { slideId: 's1' }, doc.slides[0].objects.slice(1, 3));
    expect(two.label).toBe('Delete 2 objects');
    expect(two.triggers).toEqual([]);
    expect(planDelete(doc, { slideId: 's1' }, []).label).toBe('Delete objects');
    const documents = (setActivePinia(createPinia()), useDocumentStore());
    documents.open(doc, undefined, { persistent: false });
    documents.edit(two.label, two.ops);
    expect((documents.doc!.slides as any[])[0].objects.map((o: any) => o.id)).toEqual(['start', 'c']);
  });
});
