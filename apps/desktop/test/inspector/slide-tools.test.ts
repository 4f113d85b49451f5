import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import BlocksSection from '../../src/inspector/blocks/BlocksSection.vue';
import InspectorSection from '../../src/inspector/InspectorSection.vue';
import { revealSetting } from '../../src/inspector/reveal';
import AccessibilitySection from '../../src/inspector/object/AccessibilitySection.vue';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

const box = (id: string, y: number, extra: JsonObject = {}): JsonObject => ({
  id,
  type: 'text',
  name: id.toUpperCase(),
  bounds: { x: 0, y, width: 100, height: 20 },
  text: { plain: `Text ${id}` },
  ...extra,
});

function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: ['a', 'b', 'c', 'd', 'e'].map((id, k) => box(id, k * 30)),
      },
      {
        id: 's2',
        kind: 'content',
        layout: 'fixed',
        title: 'Pictures',
        objects: [
          { id: 'pic', type: 'image', name: 'Chart', bounds: { x: 0, y: 0, width: 50, height: 50 } },
          {
            id: 'deco',
            type: 'image',
            bounds: { x: 0, y: 0, width: 50, height: 50 },
            accessibility: { hidden: true },
          },
        ],
      },
    ],
  };
}

let wrapper: VueWrapper | undefined;
beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  vi.restoreAllMocks();
});

function open() {
  const documents = useDocumentStore();
  documents.open(course(), undefined, { persistent: false });
  useSelectionStore().selectSlide('s1');
  return documents;
}
const order = () => wrapper!.findAll('[data-focus-row]').map((r) => r.attributes('data-focus-row'));
const lastLabel = (documents: ReturnType<typeof useDocumentStore>) => documents.log.entries.at(-1)?.label;

describe('the focus order tool', () => {
  it('moves the ticked second and third up as one batch, then Move up is disabled; Reset clears the order', async () => {
    const documents = open();
    wrapper = mount(AccessibilitySection, { attachTo: document.body });
    expect(wrapper.find('[data-focus-order-badge]').text()).toBe('Slide order');
    const boxes = wrapper.findAll('[data-focus-row] input[type="checkbox"]');
    await boxes[1]!.setValue(true);
    await boxes[2]!.setValue(true);
    const before = documents.log.entries.length;
    await wrapper.find('[data-focus-move="up"]').trigger('click');
    expect(order()).toEqual(['b', 'c', 'a', 'd', 'e']);
    expect(documents.log.entries.length).toBe(before + 1);
    expect(lastLabel(documents)).toBe('Set focus order (s1)');
    expect(wrapper.find('[data-focus-move="up"]').attributes('disabled')).toBeDefined();
    expect(wrapper.find('[data-focus-order-badge]').text()).toBe('Custom order');
    expect(wrapper.find('[data-focus-row="b"] button').text()).toContain('#1');

    await wrapper.find('[data-focus-reset]').trigger('click');
    expect(lastLabel(documents)).toBe('Reset focus order (s1)');
    expect(order()).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('Alt+ArrowDown on an unticked row moves only that row and gives its button the focus back', async () => {
    open();
    wrapper = mount(AccessibilitySection, { attachTo: document.body });
    const boxes = wrapper.findAll('[data-focus-row] input[type="checkbox"]');
    await boxes[0]!.setValue(true);
    await boxes[3]!.setValue(true);
    const button = wrapper.find('[data-focus-row="b"] button');
    (button.element as HTMLElement).focus();
    await button.trigger('keydown', { key: 'ArrowDown', altKey: true });
    await flushPromises();
    expect(order()).toEqual(['a', 'c', 'b', 'd', 'e']);
    expect(document.activeElement?.closest('[data-focus-row]')?.getAttribute('data-focus-row')).toBe('b');
    // Only b is ticked now.
    expect(
      wrapper.findAll('[data-focus-row] input[type="checkbox"]').map((b) => (b.element as HTMLInputElement).checked),
    ).toEqual([false, false, true, false, false]);
  });

  it('a plain click selects the object, Shift+click ticks it, and the ticks clear with the slide', async () => {
    open();
    const selection = useSelectionStore();
    wrapper = mount(AccessibilitySection, { attachTo: document.body });
    await wrapper.find('[data-focus-row="c"] button').trigger('click');
    expect(selection.selectedObjectIds).toEqual(['c']);
    selection.clearObjectSelection();
    await wrapper.find('[data-focus-row="d"] button').trigger('click', { shiftKey: true });
    expect(selection.selectedObjectIds).toEqual([]);
    expect((wrapper.find('[data-focus-row="d"] input').element as HTMLInputElement).checked).toBe(true);
    selection.selectSlide('s2');
    await nextTick();
    selection.selectSlide('s1');
    await nextTick();
    expect((wrapper.find('[data-focus-row="d"] input').element as HTMLInputElement).checked).toBe(false);
  });

  it('lists the picture without alt text but not the decorative one, and jumps to it', async () => {
    open();
    const selection = useSelectionStore();
    wrapper = mount(AccessibilitySection, { attachTo: document.body });
    expect(wrapper.find('[data-missing-alt-badge]').text()).toBe('1 missing');
    const row = wrapper.find('[data-missing-alt="pic"]');
    expect(row.text()).toContain('Chart');
    expect(row.text()).toContain('Image · Slide 2 (Pictures)');
    await row.find('button[aria-label="Jump to Chart on Slide 2"]').trigger('click');
    expect(selection.currentSlideId).toBe('s2');
    expect(selection.selectedObjectId).toBe('pic');
    expect(selection.activeInspectorTab).toBe('properties');
  });
});

describe('the focus order tool in its closed inspector section', () => {
  const inSection = defineComponent({
    setup: () => () =>
      h(InspectorSection, { sectionKey: 'slide:accessibility', title: 'Accessibility' }, () => h(AccessibilitySection)),
  });
  const rows = () => wrapper!.findAll('[data-focus-row], [data-missing-alt]').length;

  it('builds no rows while closed and all of them once opened by its heading or by finding the setting', async () => {
    open();
    wrapper = mount(inSection, { attachTo: document.body });
    // The setting stays findable while its lists are not built.
    expect(wrapper.find('[data-setting="slide.accessibility"]').exists()).toBe(true);
    expect(rows()).toBe(0);
    await wrapper.find('.dm-inspector-section__toggle').trigger('click');
    expect(order()).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(wrapper.find('[data-missing-alt="pic"]').exists()).toBe(true);

    await wrapper.find('.dm-inspector-section__toggle').trigger('click');
    expect(rows()).toBe(0);
    revealSetting(wrapper.find<HTMLElement>('[data-setting="slide.accessibility"]').element, false);
    await nextTick();
    expect(order()).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('opened after a change of slide while closed, lists the slide now shown', async () => {
    open();
    const selection = useSelectionStore();
    wrapper = mount(inSection, { attachTo: document.body });
    selection.selectSlide('s2');
    await nextTick();
    await wrapper.find('.dm-inspector-section__toggle').trigger('click');
    expect(order()).toEqual(['pic', 'deco']);
  });
});

describe('the blocks section', () => {
  function mountBlocks() {
    const documents = open();
    const slide = () => (documents.doc!.slides as JsonObject[])[0]!;
    wrapper = mount(BlocksSection, { props: { slide: slide() }, attachTo: document.body });
    return { documents, slide };
  }

  it('switches to blocks, adds a heading with its default text and selects it; Alt+Up on the first block does nothing', async () => {
    const { documents, slide } = mountBlocks();
    const selection = useSelectionStore();
    expect(wrapper!.attributes('data-slide-layout')).toBe('fixed');
    await wrapper!.find('button[data-setting="slide.blocks"]').trigger('click');
    await wrapper!.setProps({ slide: slide() });
    expect(wrapper!.attributes('data-slide-layout')).toBe('blocks');
    expect(selection.selectedBlockId).toBe((slide().blocks as JsonObject[])[0]!.id);

    await wrapper!.find('[data-blocks-add]').trigger('click');
    const blocks = slide().blocks as JsonObject[];
    const added = blocks.at(-1)!;
    expect(added).toMatchObject({ type: 'heading', text: { plain: 'Section heading' } });
    expect(selection.selectedBlockId).toBe(added.id);
    expect(wrapper!.find('[data-selected-block] h5').text()).toBe(`Selected block · heading (${String(added.id)})`);

    const first = String(blocks[0]!.id);
    const entries = documents.log.entries.length;
    await wrapper!.find(`[data-block-row="${first}"] .dm-blocks__select`).trigger('keydown', {
      key: 'ArrowUp',
      altKey: true,
    });
    expect(documents.log.entries.length).toBe(entries);
    expect(wrapper!.find('[data-blocks-error]').exists()).toBe(false);
  });

  it('"Run an interaction" on a linked button removes the link and asks for a new click interaction', async () => {
    const { documents, slide } = mountBlocks();
    const selection = useSelectionStore();
    await wrapper!.find('button[data-setting="slide.blocks"]').trigger('click');
    await wrapper!.find('select[data-setting="slide.blocks"]').setValue('button');
    await wrapper!.find('[data-blocks-add]').trigger('click');
    const id = String(selection.selectedBlockId);
    await wrapper!.findAll('.dm-blocks__click input[type="radio"]')[0]!.trigger('change');
    const button = () => (slide().blocks as JsonObject[]).find((b) => b.id === id)!;
    expect(button().link).toEqual({ slideId: 's2' });
    await wrapper!.findAll('.dm-blocks__click input[type="radio"]')[2]!.trigger('change');
    expect(button().link).toBeUndefined();
    expect(lastLabel(documents)).toBe(`user: Edit block ${id} content`);
    expect(selection.newBlockInteractionRequest?.blockId).toBe(id);
    expect(selection.activeInspectorTab).toBe('triggers');
  });

  it('shows a refusal in the banner and sends nothing: an unsafe web address and an oversized padding', async () => {
    const { documents } = mountBlocks();
    await wrapper!.find('button[data-setting="slide.blocks"]').trigger('click');
    await wrapper!.find('select[data-setting="slide.blocks"]').setValue('button');
    await wrapper!.find('[data-blocks-add]').trigger('click');
    await wrapper!.findAll('.dm-blocks__click input[type="radio"]')[1]!.trigger('change');
    await flushPromises();
    const entries = documents.log.entries.length;
    await wrapper!.find('.dm-blocks__click input[type="url"]').setValue('javascript:alert(1)');
    expect(wrapper!.find('[data-blocks-error]').text()).toBe(
      'Only HTTP and HTTPS links without credentials are allowed on blocks.',
    );
    await wrapper!.find('.dm-blocks__click input[type="url"]').setValue('not an address');
    expect(wrapper!.find('[data-blocks-error]').text()).toBe('Block link URL must be a valid HTTP or HTTPS address.');
    const padding = wrapper!.findAll('.dm-blocks__layout input[type="number"]')[0]!;
    await padding.setValue('501');
    expect(wrapper!.find('[data-blocks-error]').text()).toBe(
      'Block padding must be a number from 0 to 500 pixels (received 501).',
    );
    expect(documents.log.entries.length).toBe(entries);
  });

  it('refuses 100,001 characters of block text in the banner; the next command clears it', async () => {
    const { documents } = mountBlocks();
    await wrapper!.find('button[data-setting="slide.blocks"]').trigger('click');
    const entries = documents.log.entries.length;
    await wrapper!.find('[data-setting="blocks.text"]').setValue('x'.repeat(100_001));
    expect(wrapper!.find('[data-blocks-error]').text()).toBe('Block text exceeds 100,000 characters.');
    expect(documents.log.entries.length).toBe(entries);
    await wrapper!.find('[data-setting="blocks.text"]').setValue('Fine words');
    expect(wrapper!.find('[data-blocks-error]').exists()).toBe(false);
    expect(documents.log.entries.length).toBe(entries + 1);
  });
});
