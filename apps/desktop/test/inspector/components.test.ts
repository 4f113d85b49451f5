import { mount, flushPromises, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import InspectorDraftDialog from '../../src/inspector/InspectorDraftDialog.vue';
import InspectorDraftField from '../../src/inspector/InspectorDraftField.vue';
import InspectorSection from '../../src/inspector/InspectorSection.vue';
import SegmentedControl from '../../src/inspector/SegmentedControl.vue';
import ScriptNameField from '../../src/inspector/script/ScriptNameField.vue';
import TriggersTab from '../../src/inspector/triggers/TriggersTab.vue';
import { EditRefusedError, useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

const toggle = { type: 'setVariable', variableId: 'v-done', operator: 'toggle' };

function course(triggers: JsonObject[]): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    theme: { colors: { accent1: '#2563EB' } },
    variables: [{ id: 'v-done', name: 'done', type: 'boolean', kind: 'user', defaultValue: false }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          {
            id: 'b1',
            type: 'button',
            name: 'Go',
            bounds: { x: 0, y: 0, width: 100, height: 40 },
            text: { plain: 'Go' },
          },
          {
            id: 't2',
            type: 'text',
            name: 'Mixed',
            bounds: { x: 0, y: 50, width: 100, height: 40 },
            text: {
              plain: 'Bold plain',
              paragraphs: [{ runs: [{ text: 'Bold', style: { bold: true } }, { text: ' plain' }] }],
            },
          },
        ],
        triggers,
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Next', objects: [] },
    ],
  };
}

const imported: JsonObject = {
  id: 'imp',
  name: 'Kept things',
  event: { type: 'click', objectId: 'b1', nativeEvent: 'release' },
  actions: [
    { type: 'goToSlide', slideId: 'gone-slide' },
    { type: 'setVariable', variableId: 'v-done', operator: 'assign', value: { variableId: 'v-done' } },
  ],
};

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

function open(triggers: JsonObject[]) {
  const documents = useDocumentStore();
  documents.open(course(triggers), undefined, { persistent: false });
  useSelectionStore().selectSlide('s1');
  wrapper = mount(TriggersTab, { attachTo: document.body });
  return documents;
}

const announced = () => wrapper!.find('[data-trigger-announce]').text();

describe('the Interactions tab', () => {
  it('opens an imported trigger and saves it back unchanged without a batch, its kept action shown verbatim', async () => {
    const documents = open([imported]);
    const before = documents.log.entries.length;
    await wrapper!.find('[aria-label="Edit interaction Kept things"]').trigger('click');
    const editor = wrapper!.find('[data-trigger-editor]');
    expect(editor.text()).toContain('Imported action, kept as it is');
    expect(editor.find('details pre').text()).toContain('"variableId": "v-done"');
    await editor.find('[data-trigger-save]').trigger('click');
    await flushPromises();
    expect(announced()).toBe('No changes to save: Kept things.');
    expect(documents.log.entries.length).toBe(before);
    expect((documents.doc!.slides as JsonObject[])[0]!.triggers).toEqual([imported]);
  });

  it('shows the finding of a duplicated trigger with its previewed fix, applies it as one batch, and shows a failed fix', async () => {
    const documents = open([
      { id: 't1', event: { type: 'click', objectId: 'b1' }, actions: [toggle] },
      { id: 't2', event: { type: 'click', objectId: 'b1' }, actions: [toggle] },
    ]);
    // The two cards form one collapsed group that warns about its order.
    const group = wrapper!.find('.dm-trigger-group');
    expect(group.text()).toMatch(/warnings? about the order of these interactions\./);
    await group.find('.dm-trigger-group__warnings button').trigger('click');
    const note = wrapper!.find('[data-trigger-card="t1"] [data-trigger-findings]');
    expect(note.find('.dm-trigger-finding__headline').text()).toMatch(/^(Mistake|Check this|Tidy): /);
    const fix = note.find('[data-trigger-fix]');
    const after = wrapper!.find(`#${fix.attributes('aria-describedby')}`).text();
    expect(after).toMatch(/^After: /);

    // A fix that cannot go through says why and keeps the finding.
    const spy = vi.spyOn(documents, 'applyTriggerFix').mockImplementationOnce(() => {
      throw new EditRefusedError('That change was not applied.', 'boom', [
        { path: '/x', message: 'No.', hint: 'Try: fix the triggers by hand.' },
      ]);
    });
    await fix.trigger('click');
    expect(wrapper!.find('[data-trigger-refusal]').text()).toContain('Try: fix the triggers by hand.');
    expect(wrapper!.find('[data-trigger-card="t1"] [data-trigger-findings]').exists()).toBe(true);
    spy.mockRestore();

    const before = documents.log.entries.length;
    await wrapper!.find('[data-trigger-card="t1"] [data-trigger-fix]').trigger('click');
    await flushPromises();
    expect(documents.log.entries.length).toBe(before + 1);
    expect(wrapper!.find('[data-trigger-refusal]').exists()).toBe(false);
  });

  it('enables, disables, moves and deletes with their announcements, and says when the list is empty', async () => {
    const documents = open([
      { id: 'a', name: 'First', event: { type: 'click', objectId: 'b1' }, actions: [{ type: 'nextSlide' }] },
      { id: 'b', name: 'Second', event: { type: 'doubleClick', objectId: 'b1' }, actions: [{ type: 'previousSlide' }] },
    ]);
    await wrapper!.find('[aria-label="Disable interaction First"]').trigger('click');
    await nextTick();
    expect(announced()).toBe('Disabled interaction: First.');
    expect((documents.doc!.slides as JsonObject[])[0]!.triggers).toMatchObject([
      { id: 'a', enabled: false },
      { id: 'b' },
    ]);
    expect(wrapper!.find('[aria-label="Move down interaction Second"]').exists()).toBe(false);
    expect(wrapper!.find('[aria-label="Move up interaction First"]').exists()).toBe(false);
    await wrapper!.find('[aria-label="Move up interaction Second"]').trigger('click');
    await nextTick();
    expect(announced()).toBe('Moved interaction up: Second.');
    expect(((documents.doc!.slides as JsonObject[])[0]!.triggers as JsonObject[]).map((t) => t.id)).toEqual(['b', 'a']);
    await wrapper!.find('[aria-label="Delete interaction Second"]').trigger('click');
    await wrapper!.find('[aria-label="Delete interaction First"]').trigger('click');
    expect(wrapper!.text()).toContain('No interactions on this slide yet.');
  });
});

describe('draft fields', () => {
  it('asks before flattening mixed formatting; Cancel keeps the text and adds no batch', async () => {
    const documents = useDocumentStore();
    documents.open(course([]), undefined, { persistent: false });
    const before = documents.log.entries.length;
    const host = mount(
      {
        components: { InspectorDraftField, InspectorDraftDialog },
        template: `<div><InspectorDraftField :target="{ kind: 'text', slideId: 's1', objectId: 't2' }" /><InspectorDraftDialog /></div>`,
      },
      { attachTo: document.body },
    );
    const input = host.find('input');
    (input.element as HTMLInputElement).value = 'Flat now';
    await input.trigger('input');
    await input.trigger('blur');
    await flushPromises();
    expect(host.find('#inspector-draft-title').text()).toBe('Apply text edit?');
    const cancel = host.findAll('dialog button').find((b) => b.text() === 'Cancel')!;
    await cancel.trigger('click');
    await flushPromises();
    expect(documents.log.entries.length).toBe(before);
    expect((input.element as HTMLInputElement).value).toBe('Bold plain');
    host.unmount();
  });

  it('commits a slide title when the field is pointed at another slide', async () => {
    const documents = useDocumentStore();
    documents.open(course([]), undefined, { persistent: false });
    const host = mount(InspectorDraftField, {
      props: { target: { kind: 'slideTitle', slideId: 's1' } },
      attachTo: document.body,
    });
    const input = host.find('input');
    (input.element as HTMLInputElement).value = 'Hello';
    await input.trigger('input');
    await host.setProps({ target: { kind: 'slideTitle', slideId: 's2' } });
    const slides = documents.doc!.slides as JsonObject[];
    expect([slides[0]!.title, slides[1]!.title]).toEqual(['Hello', 'Next']);
    expect(documents.log.entries.length).toBe(1);
    host.unmount();
  });
});

describe('small controls', () => {
  it('a section toggles, stores its state and opens on the section event', async () => {
    const s = mount(InspectorSection, { props: { sectionKey: 'object:text', title: 'Text', summary: 'Hello' } });
    const button = s.find('#inspector-section-object-text-toggle');
    expect(button.text()).toContain('· Hello');
    expect(s.find('[data-inspector-section-body]').attributes('hidden')).toBeDefined();
    await button.trigger('click');
    expect(JSON.parse(localStorage.getItem('dunmarrow.inspector-sections')!)).toEqual({
      version: 1,
      open: { 'object:text': true },
    });
    expect(button.text()).not.toContain('· Hello');
    await button.trigger('click');
    s.element.dispatchEvent(new CustomEvent('dm-inspector-section-open'));
    await nextTick();
    expect(s.attributes('data-inspector-section-open')).toBe('true');
    s.unmount();
  });

  it('a segmented control keeps one button in the tab order and wraps with the arrow keys', async () => {
    const options = [
      { value: 'a', label: 'Button', count: 2 },
      { value: 'b', label: 'Whole slide', count: 5 },
    ];
    const c = mount(SegmentedControl, { props: { modelValue: 'a', options, label: 'Show interactions for' } });
    const buttons = c.findAll('[role="radio"]');
    expect(buttons.map((b) => b.attributes('tabindex'))).toEqual(['0', '-1']);
    expect(buttons[0]!.text()).toBe('Button\u00a0(2)');
    expect(buttons[0]!.attributes('title')).toBe('Button (2)');
    await buttons[1]!.trigger('keydown', { key: 'ArrowRight' });
    expect(c.emitted('update:modelValue')).toEqual([['a']]);
    c.unmount();
  });
});

describe('script name field', () => {
  it('checks live, suggests a free name, and sets or clears the name as one batch', async () => {
    const documents = useDocumentStore();
    const doc = course([]);
    ((doc.slides as JsonObject[])[0]!.objects as JsonObject[])[1]!.scriptName = 'Taken';
    documents.open(doc, undefined, { persistent: false });
    const f = mount(ScriptNameField, { props: { slideId: 's1', objectId: 'b1' }, attachTo: document.body });
    const input = f.find('input');
    await input.setValue('Taken');
    expect(f.find('[role="alert"]').text()).toBe(
      'Another object on this slide already has the script name "Taken". Try: use "Taken2" instead.',
    );
    await input.trigger('blur');
    expect(documents.log.entries.length).toBe(0);
    await input.setValue('Next_2');
    expect(f.find('[role="alert"]').exists()).toBe(false);
    expect(f.text()).toContain('course.object("Next_2")');
    await input.trigger('keydown', { key: 'Enter' });
    expect(((documents.doc!.slides as JsonObject[])[0]!.objects as JsonObject[])[0]!.scriptName).toBe('Next_2');
    expect(documents.log.entries.length).toBe(1);
    await f.setProps({ current: 'Next_2' });
    await input.setValue('x y');
    await input.trigger('keydown', { key: 'Escape' });
    expect((input.element as HTMLInputElement).value).toBe('Next_2');
    f.unmount();
  });
});
