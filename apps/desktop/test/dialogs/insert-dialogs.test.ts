// The insert dialogs mounted on a course: what each mode lets through, what it refuses and the one
// batch a submission makes.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { MemoryProjectStore, type JsonObject } from '@dunmarrow/ops';

import BlockInsertDialog from '../../src/dialogs/insert/BlockInsertDialog.vue';
import InsertContentDialog from '../../src/dialogs/insert/InsertContentDialog.vue';
import SlideContentDialog from '../../src/dialogs/insert/SlideContentDialog.vue';
import { SNAPSHOT_CHANGED } from '../../src/dialogs/insert/insert-rules';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      { id: 's1', kind: 'content', layout: 'fixed', title: 'Start', objects: [] },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Next', objects: [] },
      {
        id: 'b1',
        kind: 'content',
        layout: 'blocks',
        title: 'Flow',
        blocks: [{ id: 'blk-1', type: 'text', text: { plain: 'Hello' } }],
      },
    ],
    sections: [{ id: 'sec', title: 'Part', slideIds: ['s1', 's2', 'b1'] }],
    questions: [
      {
        id: 'q1',
        type: 'true_false',
        prompt: { plain: 'Sky is blue?' },
        correctValue: true,
      },
      { id: 'q2', type: 'true_false', prompt: { plain: 'Grass is red?' }, correctValue: false },
    ],
    quizzes: [{ id: 'quiz', title: 'Quiz', questionIds: ['q1'] }],
  };
}

let wrapper: VueWrapper | undefined;
let documents: ReturnType<typeof useDocumentStore>;
beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  documents = useDocumentStore();
  documents.open(course(), undefined, { persistent: false });
  useSelectionStore().selectSlide('s1');
});
afterEach(() => wrapper?.unmount());

const labels = () => documents.log.entries.map((e) => e.label);
const submit = () => wrapper!.find('[data-dialog-submit]');
async function open<T>(component: T, props: Record<string, unknown>) {
  wrapper = mount(component as never, {
    props: { readOnly: false, openings: 1, mode: null, ...props } as never,
    attachTo: document.body,
  });
  await flushPromises();
  await wrapper.setProps({ mode: props.mode });
  await flushPromises();
}

describe('slide content dialog', () => {
  it('a 3 × 3 table shrunk to 2 × 2 keeps its cells and is one batch', async () => {
    await open(SlideContentDialog, { mode: 'table', placeOnSlide: false });
    await wrapper!.find('[data-table-rows]').setValue('3');
    await wrapper!.find('[data-table-columns]').setValue('3');
    await wrapper!.find('[data-table-columns]').trigger('change');
    for (const [cell, text] of [
      ['0-0', 'a'],
      ['0-1', 'b'],
      ['1-0', 'c'],
      ['1-1', 'd'],
      ['2-2', 'gone'],
    ])
      await wrapper!.find(`[data-cell="${cell}"]`).setValue(text);
    await wrapper!.find('[data-table-rows]').setValue('2');
    await wrapper!.find('[data-table-columns]').setValue('2');
    await wrapper!.find('[data-table-columns]').trigger('change');
    expect(wrapper!.findAll('[data-cell]')).toHaveLength(4);
    await wrapper!.find('form').trigger('submit');
    const table = (documents.doc!.slides as JsonObject[])[0]!.objects as JsonObject[];
    expect(JSON.stringify(table[0]!.table)).toContain('"plain":"d"');
    expect(JSON.stringify(table[0]!.table)).not.toContain('gone');
    expect(labels()).toHaveLength(1);
    expect(wrapper!.emitted('status')?.[0]?.[0]).not.toMatch(/^user:/);
  });

  it('21 rows disable Apply', async () => {
    await open(SlideContentDialog, { mode: 'table', placeOnSlide: false });
    await wrapper!.find('[data-table-rows]').setValue('21');
    expect(submit().attributes('disabled')).toBeDefined();
  });

  it.each(['100.5', '-1', 'abc'])('a background opacity of %j disables Apply', async (text) => {
    await open(SlideContentDialog, { mode: 'background', placeOnSlide: false });
    expect(submit().attributes('disabled')).toBeUndefined();
    await wrapper!.find('[data-background-opacity]').setValue(text);
    expect(submit().attributes('disabled')).toBeDefined();
  });

  it.each(['javascript:alert(1)', 'ftp://host/x', 'http://user:pw@host/'])(
    'the web address %j is refused in the dialog and nothing is inserted',
    async (url) => {
      await open(SlideContentDialog, { mode: 'web-object', placeOnSlide: false });
      await wrapper!.find('[data-link-url]').setValue(url);
      await wrapper!.find('form').trigger('submit');
      expect(wrapper!.find('[data-dialog-error]').text()).not.toBe('');
      expect(labels()).toEqual([]);
      expect(wrapper!.emitted('close')).toBeUndefined();
    },
  );

  it('a change of the course after opening refuses the change', async () => {
    await open(SlideContentDialog, { mode: 'symbol', placeOnSlide: false });
    await wrapper!.find('input[type="text"]').setValue('★');
    documents.edit('Rename', [
      { kind: 'set', target: { type: 'slide', id: 's2' }, prop: ['title'], before: 'Next', after: 'Later' },
    ]);
    await wrapper!.find('form').trigger('submit');
    expect(wrapper!.find('[data-dialog-error]').text()).toBe(SNAPSHOT_CHANGED);
    expect(labels()).toEqual(['Rename']);
  });

  it('direct placement arms the slide and emits placing without a batch', async () => {
    await open(SlideContentDialog, { mode: 'slide-number', placeOnSlide: true });
    await wrapper!.find('form').trigger('submit');
    expect(wrapper!.emitted('placing')).toHaveLength(1);
    expect(labels()).toEqual([]);
  });
});

describe('insert content dialog', () => {
  const store = () => new MemoryProjectStore({ 'course.zoz.json': '{}' });

  it('a pass mark of 120 % cannot be submitted, 120 points can', async () => {
    await open(InsertContentDialog, { mode: 'results-slide', placeOnSlide: false, activeStore: store() });
    await wrapper!.find('[data-pass-mark]').setValue('120');
    expect(submit().attributes('disabled')).toBeDefined();
    await wrapper!.find('[data-score-mode]').setValue('points');
    expect(submit().attributes('disabled')).toBeUndefined();
    await wrapper!.find('form').trigger('submit');
    await flushPromises();
    expect(wrapper!.find('[data-dialog-error]').exists() ? wrapper!.find('[data-dialog-error]').text() : '').toBe('');
    const results = (documents.doc!.slides as JsonObject[]).find((s) => s.kind === 'results');
    expect(results).toBeDefined();
    expect((documents.doc!.slides as JsonObject[]).map((s) => s.id).indexOf(String(results!.id))).toBe(1);
    const made = (documents.doc!.quizzes as JsonObject[])[1]!;
    expect([made.questionIds, made.passingScore]).toEqual([['q2'], { points: 120 }]);
  });

  it('a likert question chosen with a quiz is added outside the quiz', async () => {
    await open(InsertContentDialog, { mode: 'question', placeOnSlide: false, activeStore: store() });
    await wrapper!.find('[data-question-type]').setValue('likert');
    await wrapper!.find('[data-question-prompt]').setValue('How was it?');
    await wrapper!.find('[aria-label="Statement 1"]').setValue('Clear');
    await wrapper!.find('input[type="radio"][value="quiz"]').setValue(true);
    await nextTick();
    expect(submit().attributes('disabled')).toBeUndefined();
    await wrapper!.find('form').trigger('submit');
    await flushPromises();
    const quiz = (documents.doc!.quizzes as JsonObject[])[0]!;
    expect(quiz.questionIds).toEqual(['q1']);
    expect((documents.doc!.questions as JsonObject[]).map((q) => q.type)).toEqual([
      'true_false',
      'true_false',
      'likert',
    ]);
  });

  it('a multiple-choice question goes on a new slide after the current one', async () => {
    await open(InsertContentDialog, { mode: 'question', placeOnSlide: false, activeStore: store() });
    await wrapper!.find('[data-question-prompt]').setValue('Pick one');
    await wrapper!.find('[data-choice="0"]').setValue('Left');
    expect(submit().attributes('disabled')).toBeDefined();
    await wrapper!.find('[data-choice="1"]').setValue('Right');
    await wrapper!.find('form').trigger('submit');
    await flushPromises();
    const ids = (documents.doc!.slides as JsonObject[]).map((s) => String(s.id));
    expect(ids[0]).toBe('s1');
    expect(ids[2]).toBe('s2');
    expect(labels()).toHaveLength(1);
  });

  it('a video with its description is one batch; captions and transcript are offered on free-layout slides only', async () => {
    const mp4 = new Uint8Array([
      0, 0, 0, 24, 102, 116, 121, 112, 105, 115, 111, 109, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    ]);
    const s = store();
    await open(InsertContentDialog, { mode: 'video', placeOnSlide: false, activeStore: s });
    expect(wrapper!.text()).toContain('Transcript (optional)');
    const input = wrapper!.find('input[type="file"]');
    Object.defineProperty(input.element, 'files', { value: [new File([mp4], 'tour.mp4', { type: 'video/mp4' })] });
    await input.trigger('change');
    await flushPromises();
    expect(submit().attributes('disabled')).toBeDefined();
    await wrapper!.find('[data-media-alt]').setValue('A tour of the office');
    await nextTick();
    await wrapper!.find('form').trigger('submit');
    await flushPromises();
    await expect.poll(() => labels().length).toBe(1);
    const objects = (documents.doc!.slides as JsonObject[])[0]!.objects as JsonObject[];
    expect(objects.map((o) => o.type)).toEqual(['video']);
    expect(await s.list('assets')).toHaveLength(1);
    wrapper!.unmount();
    useSelectionStore().selectSlide('b1');
    await open(InsertContentDialog, { mode: 'video', placeOnSlide: false, activeStore: s });
    expect(wrapper!.text()).not.toContain('Transcript (optional)');
  });

  it('a widget with an empty item field cannot be inserted', async () => {
    await open(InsertContentDialog, { mode: 'widget', placeOnSlide: false, activeStore: store() });
    expect(submit().attributes('disabled')).toBeUndefined();
    await wrapper!.find('[data-widget-item="1"] textarea').setValue(' ');
    expect(submit().attributes('disabled')).toBeDefined();
  });

  it('a clipboard holding only text tells how to paste a picture', async () => {
    await open(InsertContentDialog, { mode: 'image', placeOnSlide: false, activeStore: store() });
    const paste = new Event('paste', { bubbles: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { items: [{ kind: 'string', type: 'text/plain', getAsFile: () => null }] };
    wrapper!.find('dialog').element.dispatchEvent(paste);
    await flushPromises();
    expect(wrapper!.find('[data-dialog-error]').text()).toMatch(/^No screenshot or supported image/);
    expect(submit().attributes('disabled')).toBeDefined();
  });
});

describe('block insert dialog', () => {
  it('a button block goes to the next slide by default and says where it went', async () => {
    useSelectionStore().selectSlide('b1');
    useSelectionStore().selectBlock('blk-1');
    await open(BlockInsertDialog, { mode: 'button', activeStore: undefined });
    expect(submit().attributes('disabled')).toBeDefined();
    await wrapper!.find('[data-block-label]').setValue('Go on');
    expect((wrapper!.find('[data-block-target]').element as HTMLSelectElement).value).toBe('s1');
    await wrapper!.find('form').trigger('submit');
    await flushPromises();
    expect(wrapper!.emitted('status')?.[0]?.[0]).toBe(
      'Added a button block (“Go on”) below the selected block. Undo removes it.',
    );
    const blocks = (documents.doc!.slides as JsonObject[])[2]!.blocks as JsonObject[];
    expect(blocks.map((b) => b.type)).toEqual(['text', 'button']);
    expect(useSelectionStore().selectedBlockId).toBe(String(blocks[1]!.id));
  });
});

describe('the insert commands', () => {
  it.each([
    ['insert-button', 's1', { block: null, content: null, placed: 1 }],
    ['insert-button', 'b1', { block: 'button', content: null, placed: 0 }],
    ['insert-widget', 's1', { block: null, content: 'widget', placed: 0 }],
    ['insert-widget', 'b1', { block: 'widget', content: null, placed: 0 }],
    ['insert-image', 'b1', { block: null, content: 'image', placed: 0 }],
  ])('%s on %s', async (command, slideId, expected) => {
    const { insertDialogActions, insertDialogs, closeInsertDialogs } =
      await import('../../src/dialogs/insert/insert-dialogs');
    closeInsertDialogs();
    useSelectionStore().selectSlide(slideId);
    let placed = 0;
    const actions = insertDialogActions({ 'insert-button': () => void (placed += 1) });
    await actions[command]!();
    expect({ block: insertDialogs.block, content: insertDialogs.content, placed }).toEqual(expected);
    expect(insertDialogs.slideContent).toBeNull();
  });

  it('the slide commands open the slide content dialog in their mode', async () => {
    const { insertDialogActions, insertDialogs } = await import('../../src/dialogs/insert/insert-dialogs');
    const actions = insertDialogActions({});
    for (const [command, mode] of [
      ['insert-table', 'table'],
      ['slide-layout', 'layout'],
      ['background-properties', 'background'],
      ['slide-master', 'master'],
    ] as const) {
      await actions[command]!();
      expect(insertDialogs.slideContent).toBe(mode);
    }
  });
});
