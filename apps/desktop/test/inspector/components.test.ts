import { mount, flushPromises, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import InspectorDraftDialog from '../../src/inspector/InspectorDraftDialog.vue';
import InspectorDraftField from '../../src/inspector/InspectorDraftField.vue';
import InspectorSection from '../../src/inspector/InspectorSection.vue';
import SegmentedControl from '../../src/inspector/SegmentedControl.vue';
import CodeView from '../../src/inspector/script/CodeView.vue';
import ScriptInsertTools from '../../src/inspector/script/ScriptInsertTools.vue';
import StateEditBanner from '../../src/inspector/StateEditBanner.vue';
import { revealSetting } from '../../src/inspector/reveal';
import ScriptNameField from '../../src/inspector/script/ScriptNameField.vue';
import { slideFindings } from '../../src/inspector/triggers/findings';
import TriggersTab from '../../src/inspector/triggers/TriggersTab.vue';
import { EditRefusedError, useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

// Counted, to see when the tab looks at the slide's trigger order again.
vi.mock('../../src/inspector/triggers/findings', async (actual) => {
  const real = await actual<typeof import('../../src/inspector/triggers/findings')>();
  return { ...real, slideFindings: vi.fn(real.slideFindings) };
});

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

function open(triggers: JsonObject[], props: { shown?: boolean } = {}) {
  const documents = useDocumentStore();
  documents.open(course(triggers), undefined, { persistent: false });
  useSelectionStore().selectSlide('s1');
  wrapper = mount(TriggersTab, { attachTo: document.body, props });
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

  it('looks at the trigger order again for a change of triggers, not for a move, and catches up once shown', async () => {
    const b1 = { type: 'object' as const, id: 'b1', slideId: 's1' };
    const documents = open([{ id: 't1', event: { type: 'click', objectId: 'b1' }, actions: [toggle] }], {
      shown: false,
    });
    const copy = (id: string) => ({
      kind: 'insert' as const,
      target: { type: 'slide' as const, id: 's1' },
      prop: ['triggers'],
      index: 1,
      value: { id, event: { type: 'click', objectId: 'b1' }, actions: [toggle] },
    });
    const looks = vi.mocked(slideFindings);
    // Hidden: a new trigger waits until the tab is shown, and is there with its finding then.
    documents.edit('Add copy', [copy('t1-copy')]);
    await nextTick();
    await wrapper!.setProps({ shown: true });
    expect(wrapper!.find('.dm-trigger-group').text()).toMatch(/warnings? about the order of these interactions\./);
    const seen = looks.mock.calls.length;
    // Shown: moving the button changes no trigger; undoing the copy does.
    documents.edit('Move', [{ kind: 'set', target: b1, prop: ['bounds', 'x'], after: 30 }]);
    documents.undo();
    await nextTick();
    expect(looks.mock.calls.length).toBe(seen);
    documents.undo();
    await nextTick();
    expect(looks.mock.calls.length).toBe(seen + 1);
    expect(wrapper!.find('.dm-trigger-group').exists()).toBe(false);
    expect(wrapper!.find('[data-trigger-card="t1-copy"]').exists()).toBe(false);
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

describe('the Interactions tab, groups and filters', () => {
  const click = (objectId: string) => ({ type: 'click', objectId });

  it('deletes a group after its confirmation, and filters to the selected object', async () => {
    const documents = open([
      { id: 'a', event: click('b1'), actions: [{ type: 'nextSlide' }] },
      { id: 'b', event: click('b1'), actions: [{ type: 'previousSlide' }] },
      { id: 'c', event: click('t2'), actions: [{ type: 'exitCourse' }] },
    ]);
    useSelectionStore().selectObject('b1');
    await nextTick();
    const filter = wrapper!.find('[role="radiogroup"][aria-label="Show interactions for"]');
    expect(filter.findAll('[role="radio"]').map((b) => b.text())).toEqual(['Go\u00a0(2)', 'Whole slide\u00a0(3)']);
    await filter.findAll('[role="radio"]')[0]!.trigger('click');
    expect(wrapper!.findAll('[data-trigger-owner]').map((s) => s.attributes('data-trigger-owner'))).toEqual(['obj:b1']);

    const group = wrapper!.find('.dm-trigger-group');
    await group
      .findAll('button')
      .find((b) => b.text() === 'Delete (2)…')!
      .trigger('click');
    expect(group.text()).toContain('Delete 2 interactions (When the learner clicks Go)?');
    await group
      .findAll('button')
      .find((b) => b.text() === 'Delete 2 interactions')!
      .trigger('click');
    await nextTick();
    expect(announced()).toBe('Deleted 2 interactions: When the learner clicks Go.');
    expect(((documents.doc!.slides as JsonObject[])[0]!.triggers as JsonObject[]).map((t) => t.id)).toEqual(['c']);
    expect(documents.log.entries.at(-1)!.label).toBe('user: Delete 2 interactions (When the learner clicks Go)');

    useSelectionStore().clearObjectSelection();
    await nextTick();
    expect(wrapper!.findAll('[data-trigger-owner]').map((s) => s.attributes('data-trigger-owner'))).toEqual(['obj:t2']);
  });

  it('lists the triggers a reference filter names and shows one on request', async () => {
    open([{ id: 'a', name: 'Go on', event: click('b1'), actions: [{ type: 'goToSlide', slideId: 's2' }] }]);
    const selection = useSelectionStore();
    selection.setTriggerReferenceFilter(['a', 'gone']);
    await nextTick();
    const view = wrapper!.find('[data-trigger-references]');
    expect(view.text()).toContain('Used by 1 interaction');
    expect(view.text()).toContain('Welcome · Base layer');
    await view
      .find('button[aria-label="Show interaction: 1. When the learner clicks Go, Jump to slide Next"]')
      .trigger('click');
    expect(selection.revealedTriggerId).toBe('a');
    selection.setTriggerReferenceFilter(['gone']);
    await nextTick();
    expect(wrapper!.find('[data-trigger-references]').text()).toContain('No matching interactions remain.');
  });

  it('refuses to remove the only action, and a replaced imported action can go back to being kept', async () => {
    const documents = open([imported]);
    await wrapper!.find('[aria-label="Edit interaction Kept things"]').trigger('click');
    const editor = () => wrapper!.find('[data-trigger-editor]');
    const row2 = () => editor().find('[data-action-row="Then-2"]');
    expect(row2().text()).toContain('Imported action, kept as it is');
    // Choosing another action replaces the kept one; it can be brought back.
    await row2().find('.dm-option-picker__button').trigger('keydown', { key: 'n' });
    await flushPromises();
    const input = document.querySelector<HTMLInputElement>('.dm-option-picker__popover input')!;
    input.value = 'next slide';
    input.dispatchEvent(new Event('input'));
    await nextTick();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await flushPromises();
    expect(row2().text()).toContain('This replaces an imported action.');
    await row2()
      .findAll('button')
      .find((b) => b.text() === 'Keep the imported action instead')!
      .trigger('click');
    expect(row2().text()).toContain('Imported action, kept as it is');
    await editor().find('[aria-label^="Remove Then action 2"]').trigger('click');
    await editor().find('[aria-label^="Remove Then action 1"]').trigger('click');
    expect(editor().find('[data-trigger-refusal]').text()).toBe(
      'An interaction needs at least one action.Try: keep at least one action or cancel editing.',
    );
    await editor().trigger('keydown', { key: 'Escape' });
    expect(wrapper!.find('[data-trigger-editor]').exists()).toBe(false);
    expect(documents.log.entries.length).toBe(0);
  });
});

describe('variable autocomplete in draft fields', () => {
  it('opens on "%sco", inserts the id form for a shared name, and the commit carries it', async () => {
    const documents = useDocumentStore();
    const doc = course([]);
    doc.variables = [
      { id: 'v-a', name: 'score', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'v-b', name: 'score', type: 'number', kind: 'user', defaultValue: 0 },
    ];
    ((doc.slides as JsonObject[])[0]!.objects as JsonObject[]).push({
      id: 't3',
      type: 'text',
      name: 'Plain',
      bounds: { x: 0, y: 100, width: 100, height: 40 },
      text: { plain: 'Hi' },
    });
    documents.open(doc, undefined, { persistent: false });
    const variables = [
      { id: 'v-a', name: 'score' },
      { id: 'v-b', name: 'score' },
    ];
    const f = mount(InspectorDraftField, {
      props: { target: { kind: 'text', slideId: 's1', objectId: 't3' }, variables },
      attachTo: document.body,
    });
    const input = f.find('input').element as HTMLInputElement;
    input.value = 'Hi a%sco';
    input.setSelectionRange(8, 8);
    await f.find('input').trigger('input');
    expect(input.getAttribute('aria-controls')).toBeNull();
    input.value = 'Hi %sco';
    input.setSelectionRange(7, 7);
    await f.find('input').trigger('input');
    await nextTick();
    expect(input.getAttribute('aria-controls')).toMatch(/^dm-variable-list-\d+$/);
    await f.find('input').trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(input.value).toBe('Hi {{v-a}}');
    await f.find('input').trigger('blur');
    const t3 = ((documents.doc!.slides as JsonObject[])[0]!.objects as JsonObject[])[2]!;
    expect(JSON.stringify(t3.text)).toContain('v-a');
    f.unmount();
  });
});

describe('course scripts stay text', () => {
  const hostile =
    '</textarea><img src=x onerror="window.__pwned = 1"><script>window.__pwned = 2</script>`${window.__pwned = 3}`\r\nwindow.__pwned = 4;';

  it('highlights hostile code as text nodes and never runs it while the trigger is listed, edited and saved', async () => {
    const view = mount(CodeView, { props: { code: hostile, marked: [2] } });
    expect(view.find('img').exists()).toBe(false);
    expect(view.find('script').exists()).toBe(false);
    expect(view.find('pre').text()).toContain('</textarea><img src=x');
    expect(view.findAll('.dm-code-view__gutter li').map((l) => l.classes('is-marked'))).toEqual([false, true]);
    view.unmount();

    const documents = open([
      { id: 'js', event: { type: 'click', objectId: 'b1' }, actions: [{ type: 'executeJavaScript', code: hostile }] },
    ]);
    await wrapper!.find('[aria-label^="Edit interaction"]').trigger('click');
    const area = wrapper!.find('[data-trigger-editor] textarea');
    expect((area.element as HTMLTextAreaElement).value).toBe(hostile);
    expect(document.querySelector('[data-trigger-editor] img')).toBeNull();
    await wrapper!.find('[data-trigger-save]').trigger('click');
    await flushPromises();
    expect(announced()).toBe('No changes to save: When the learner clicks Go.');
    expect(documents.log.entries.length).toBe(0);
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });
});

describe('revealing a setting', () => {
  it('opens the closed section around it, focuses its control and flashes it for 1,600 ms', async () => {
    vi.useFakeTimers();
    const host = mount(
      {
        components: { InspectorSection },
        template: `<InspectorSection section-key="object:style" title="Style"><label>Fill <input data-setting="object.fill" /></label></InspectorSection>`,
      },
      { attachTo: document.body },
    );
    const input = host.find('input').element as HTMLInputElement;
    expect(host.find('[data-inspector-section-body]').attributes('hidden')).toBeDefined();
    revealSetting(host.find('label').element as HTMLElement, true);
    await nextTick();
    expect(document.activeElement).toBe(input);
    expect(input.classList.contains('dm-setting-found')).toBe(true);
    expect(host.attributes('data-inspector-section-open')).toBe('true');
    expect(JSON.parse(localStorage.getItem('dunmarrow.inspector-sections')!).open).toEqual({ 'object:style': true });
    vi.advanceTimersByTime(1599);
    expect(input.classList.contains('dm-setting-found')).toBe(true);
    vi.advanceTimersByTime(1);
    expect(input.classList.contains('dm-setting-found')).toBe(false);
    vi.useRealTimers();
    host.unmount();
  });
});

describe('creating a variable from a draft field', () => {
  it('adds the variable and the edited text in one batch and puts the caret after the reference', async () => {
    const documents = useDocumentStore();
    const doc = course([]);
    ((doc.slides as JsonObject[])[0]!.objects as JsonObject[]).push({
      id: 't3',
      type: 'text',
      name: 'Plain',
      bounds: { x: 0, y: 100, width: 100, height: 40 },
      text: { plain: 'Hi' },
    });
    documents.open(doc, undefined, { persistent: false });
    const f = mount(InspectorDraftField, {
      props: { target: { kind: 'text', slideId: 's1', objectId: 't3' }, variables: [{ id: 'v-done', name: 'done' }] },
      attachTo: document.body,
    });
    const input = f.find('input').element as HTMLInputElement;
    input.value = 'Hi %Streak';
    input.setSelectionRange(10, 10);
    await f.find('input').trigger('input');
    await nextTick();
    document.querySelector<HTMLElement>('[data-variable-new]')!.click();
    await flushPromises();
    const name = document.querySelector<HTMLInputElement>('[data-new-variable-name]')!;
    expect(name.value).toBe('Streak');
    document.querySelector<HTMLFormElement>('.dm-variable-picker__form')!.requestSubmit();
    await flushPromises();
    expect(documents.log.entries).toHaveLength(1);
    expect(documents.log.entries[0]!.label).toMatch(/^Add variable Streak and /);
    expect((documents.doc!.variables as JsonObject[]).map((v) => v.name)).toEqual(['done', 'Streak']);
    expect(document.querySelector('[data-variable-picker]')).toBeNull();
    f.unmount();
  });
});

describe('dragging cards', () => {
  it('reorders within an owner section only', async () => {
    const documents = open([
      { id: 'a', event: { type: 'click', objectId: 'b1' }, actions: [{ type: 'nextSlide' }] },
      { id: 'b', event: { type: 'doubleClick', objectId: 'b1' }, actions: [{ type: 'previousSlide' }] },
      { id: 'c', event: { type: 'click', objectId: 't2' }, actions: [{ type: 'exitCourse' }] },
    ]);
    const ids = () => ((documents.doc!.slides as JsonObject[])[0]!.triggers as JsonObject[]).map((t) => t.id);
    const card = (id: string) => wrapper!.find(`[data-trigger-card="${id}"]`);
    // Onto a card of another owner: nothing happens.
    await card('c').find('.dm-trigger-card__handle').trigger('dragstart');
    await card('a').trigger('dragover');
    await card('a').trigger('drop');
    expect(ids()).toEqual(['a', 'b', 'c']);
    await card('b').find('.dm-trigger-card__handle').trigger('dragstart');
    await card('a').trigger('dragover');
    expect(card('a').classes()).toContain('is-drop-target');
    await card('a').trigger('drop');
    await nextTick();
    expect(ids()).toEqual(['b', 'a', 'c']);
    expect(announced()).toBe('Reordered interaction b.');
  });
});

describe('state edit banner', () => {
  it('names the state being edited and goes back to Normal', async () => {
    const selection = useSelectionStore();
    const b = mount(StateEditBanner);
    expect(b.find('[role="status"]').exists()).toBe(false);
    selection.setEditingStateName('Hover');
    await nextTick();
    expect(b.text()).toContain('Editing Hover');
    expect(b.text()).toContain(
      'Changes on the ribbon and here apply only to this state. Position and size are shared.',
    );
    await b.find('button').trigger('click');
    expect(selection.editingStateName).toBeNull();
    b.unmount();
  });
});

describe('script insert tools', () => {
  it('names an unnamed object in one batch, inserts its reference and announces both', async () => {
    const documents = useDocumentStore();
    const doc = course([]);
    ((doc.slides as JsonObject[])[0]!.objects as JsonObject[]).push({
      id: 'u1',
      type: 'text',
      bounds: { x: 0, y: 100, width: 100, height: 40 },
      text: { plain: 'Next step' },
    });
    documents.open(doc, undefined, { persistent: false });
    const host = mount(
      {
        components: { ScriptInsertTools },
        template: `<div><textarea id="code-area">x</textarea><ScriptInsertTools slide-id="s1" target-id="code-area" id-prefix="t" /></div>`,
      },
      { attachTo: document.body },
    );
    await host.find('.dm-option-picker__button').trigger('keydown', { key: 'N' });
    await flushPromises();
    const search = document.querySelector<HTMLInputElement>('.dm-option-picker__popover input')!;
    search.value = 'next step';
    search.dispatchEvent(new Event('input'));
    await nextTick();
    search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await flushPromises();
    const field = host.find('#t-script-name');
    expect((field.element as HTMLInputElement).value).toBe('NextStep');
    expect(host.text()).toContain('Script name for “Next step”');
    await field.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    const u1 = ((documents.doc!.slides as JsonObject[])[0]!.objects as JsonObject[]).find((o) => o.id === 'u1')!;
    expect(u1.scriptName).toBe('NextStep');
    expect(documents.log.entries).toHaveLength(1);
    expect((host.find('textarea').element as HTMLTextAreaElement).value).toBe("xcourse.object('NextStep')");
    await nextTick();
    expect(host.find('[role="status"]').text()).toBe(
      'Named Next step NextStep and inserted a reference. Undo takes the name back.',
    );
    host.unmount();
  });
});

describe('deleting from the editor', () => {
  it('deletes the trigger being edited and closes the editor', async () => {
    const documents = open([
      { id: 'a', name: 'Only', event: { type: 'click', objectId: 'b1' }, actions: [{ type: 'nextSlide' }] },
    ]);
    await wrapper!.find('[aria-label="Edit interaction Only"]').trigger('click');
    const del = wrapper!.findAll('[data-trigger-editor] footer button').find((b) => b.text() === 'Delete')!;
    await del.trigger('click');
    await nextTick();
    expect(wrapper!.find('[data-trigger-editor]').exists()).toBe(false);
    expect((documents.doc!.slides as JsonObject[])[0]!.triggers).toEqual([]);
    expect(announced()).toBe('Deleted interaction: Only.');
  });
});
