import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JsonObject } from '@dunmarrow/ops';

import ObjectProperties from '../../src/inspector/object/ObjectProperties.vue';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

const cells = (rows: number, columns: number) =>
  Array.from({ length: rows }, (_, r) => ({
    cells: Array.from({ length: columns }, (_, c) => ({ text: { plain: `r${r}c${c}` } })),
  }));

function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    variables: [
      { id: 'v-level', name: 'level', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'v-name', name: 'who', type: 'text', kind: 'user', defaultValue: '' },
    ],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'One',
        objects: [
          { id: 'box', type: 'shape', name: 'Box', bounds: { x: 0, y: 0, width: 100, height: 50 } },
          {
            id: 'sl',
            type: 'slider',
            name: 'Level',
            bounds: { x: 0, y: 60, width: 300, height: 40 },
            input: { variableId: 'v-level', min: 0, max: 10, step: 1 },
          },
          {
            id: 'tb',
            type: 'table',
            name: 'Grid',
            bounds: { x: 0, y: 120, width: 300, height: 200 },
            table: { rows: cells(19, 1) },
          },
        ],
      },
      {
        id: 's2',
        kind: 'content',
        layout: 'fixed',
        title: 'Two',
        objects: [
          {
            id: 'entry',
            type: 'textEntry',
            name: 'Name',
            bounds: { x: 0, y: 0, width: 300, height: 40 },
            input: { variableId: 'v-name' },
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

function show(objectId: string, slideId = 's1', doc = course()) {
  const documents = useDocumentStore();
  documents.open(doc, undefined, { persistent: false });
  const selection = useSelectionStore();
  selection.selectSlide(slideId);
  selection.selectObject(objectId);
  wrapper = mount(ObjectProperties, { props: { view: 'design' }, attachTo: document.body });
  return { documents, selection };
}
const object = (documents: ReturnType<typeof useDocumentStore>, slide: number, id: string) =>
  ((documents.doc!.slides as JsonObject[])[slide]!.objects as JsonObject[]).find((o) => o.id === id)!;

describe('the object panel', () => {
  it('W 200 on a 100 × 50 object with the aspect lock sets H 100 in the same batch; without it only W', async () => {
    const { documents, selection } = show('box');
    selection.setLockAspectRatio(true);
    const before = documents.log.entries.length;
    await wrapper!.find('[data-geometry="width"]').setValue('200');
    expect(object(documents, 0, 'box').bounds).toEqual({ x: 0, y: 0, width: 200, height: 100 });
    expect(documents.log.entries.length).toBe(before + 1);
    expect(documents.log.entries.at(-1)!.label).toBe('Edit object geometry (box)');
    selection.setLockAspectRatio(false);
    await wrapper!.find('[data-geometry="height"]').setValue('40');
    expect(object(documents, 0, 'box').bounds).toEqual({ x: 0, y: 0, width: 200, height: 40 });
    expect(documents.log.entries.at(-1)!.label).toBe('Edit object bounds.height (box)');
    // Blank and negative sizes do nothing.
    await wrapper!.find('[data-geometry="width"]').setValue('-3');
    await wrapper!.find('[data-geometry="width"]').setValue('');
    expect(documents.log.entries.length).toBe(before + 2);
  });

  it('a slider Min above its Max shows the builder sentence, changes nothing and the field shows the course again', async () => {
    const { documents } = show('sl');
    const before = documents.log.entries.length;
    await wrapper!.find('[data-input-setting="min"]').setValue('50');
    expect(wrapper!.find('[data-control-error]').text()).toBe(
      'min (50) cannot be greater than max (10). Try: pass a min that is at most max.',
    );
    expect(documents.log.entries.length).toBe(before);
    expect((wrapper!.find('[data-input-setting="min"]').element as HTMLInputElement).value).toBe('0');
    // The next good change clears it.
    await wrapper!.find('[data-input-setting="max"]').setValue('20');
    expect(wrapper!.find('[data-control-error]').exists()).toBe(false);
    expect((object(documents, 0, 'sl').input as JsonObject).max).toBe(20);
  });

  it.each(['javascript:alert(1)', '//evil.example', '\\\\host\\share', 'data:text/html,<b>x</b>'])(
    'the link %j is refused under the fields and nothing is stored',
    async (url) => {
      const { documents } = show('box');
      await wrapper!.find('[data-link-destination]').setValue('url');
      expect((object(documents, 0, 'box').link as JsonObject).url).toBe('https://example.com/');
      const entries = documents.log.entries.length;
      await wrapper!.find('[data-link-url]').setValue(url);
      expect(wrapper!.find('[data-link-error]').text()).toBe(
        `Unsafe or invalid hyperlink URL "${url}". Try: use an http, https, mailto, or relative URL.`,
      );
      expect(documents.log.entries.length).toBe(entries);
    },
  );

  it('adds a table row up to 20 and removes down to 1; cell markup is kept as plain text', async () => {
    const { documents } = show('tb');
    const button = (a: string) => wrapper!.find(`[data-table-action="${a}"]`);
    expect(button('remove-column').attributes('disabled')).toBeDefined();
    await button('add-row').trigger('click');
    expect(wrapper!.find('[data-table-size]').text()).toBe('20 × 1');
    expect(button('add-row').attributes('disabled')).toBeDefined();
    expect(documents.log.entries.at(-1)!.label).toBe('Edit table (tb)');
    const last = wrapper!.find('[aria-label="Table row 20, column 1"]');
    expect((last.element as HTMLInputElement).value).toBe('Row 20, Col 1');
    await last.setValue('<b onmouseover=alert(1)>x</b>');
    const rows = (object(documents, 0, 'tb').table as JsonObject).rows as Array<{ cells: JsonObject[] }>;
    expect(rows[19]!.cells[0]!.text).toEqual({ plain: '<b onmouseover=alert(1)>x</b>' });
    expect((wrapper!.find('[aria-label="Table row 20, column 1"]').element as HTMLInputElement).value).toBe(
      '<b onmouseover=alert(1)>x</b>',
    );
    expect(wrapper!.find('[data-object-panel] b').exists()).toBe(false);
    for (let k = 0; k < 19; k++) await button('remove-row').trigger('click');
    expect(wrapper!.find('[data-table-size]').text()).toBe('1 × 1');
    expect(button('remove-row').attributes('disabled')).toBeDefined();
  });

  it('the Animation view shows the timing facts read-only', async () => {
    const doc = course();
    const box = ((doc.slides as JsonObject[])[0]!.objects as JsonObject[])[0]!;
    box.timing = { startSeconds: 1.5, untilEnd: true };
    box.animations = { entrance: { effect: 'fade', durationSeconds: 0.5 } };
    show('box', 's1', doc);
    await wrapper!.setProps({ view: 'animation' });
    const facts = wrapper!.find('[data-setting="animation.timing"] dl');
    expect(facts.findAll('dd').map((d) => d.text())).toEqual(['1.5 s', 'not set', 'yes', 'fade (0.5 s)']);
    expect(wrapper!.find('[data-inspector-section="object:size"]').exists()).toBe(false);
  });

  it('on a block slide a text entry keeps its placeholder and length editable, not its variable', async () => {
    const doc = course();
    (doc.slides as JsonObject[])[1]!.layout = 'blocks';
    (doc.slides as JsonObject[])[1]!.blocks = [{ id: 'b1', type: 'text', text: { plain: 'Hi' } }];
    show('entry', 's2', doc);
    await flushPromises();
    expect(wrapper!.find('[data-setting="object.placeholder"]').attributes('disabled')).toBeUndefined();
    expect(wrapper!.find('[data-setting="object.max-length"]').attributes('disabled')).toBeUndefined();
    expect(wrapper!.find('[data-setting="object.bound-variable"]').attributes('disabled')).toBeDefined();
  });
});
