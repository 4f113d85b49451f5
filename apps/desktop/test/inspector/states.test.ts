import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JsonObject } from '@dunmarrow/ops';

import {
  addOptions,
  BUILT_IN_STATES,
  deleteQuestion,
  fillDescription,
  isPlain,
  usedSentence,
} from '../../src/inspector/states/state-model';
import StatesTab from '../../src/inspector/states/StatesTab.vue';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

describe('state vocabulary', () => {
  it('offers the built-ins an object lacks, and only "Custom…" once it has all eight', () => {
    expect(addOptions([{ name: 'Normal', builtIn: 'normal' }, { name: 'Mine' }]).map((o) => o.label)).toEqual([
      'Hover',
      'Down',
      'Selected',
      'Visited',
      'Focus',
      'Disabled',
      'Hidden',
      'Custom…',
    ]);
    const all = BUILT_IN_STATES.map((b) => ({ name: b.name, builtIn: b.key }));
    expect(addOptions(all)).toEqual([
      { value: '__custom__', label: 'Custom…', description: 'A state of your own that interactions can switch to.' },
    ]);
  });

  it.each([
    [{ fill: { type: 'solid', color: '#FF0000' } }, '#FF0000'],
    [{ fill: { type: 'solid', color: { themeColor: 'accent2' } } }, 'Accent 2'],
    [{ fill: { type: 'none' } }, 'No fill'],
    [{ fill: { type: 'image', assetId: 'a' } }, 'Image fill'],
    [{ fill: { type: 'gradient', stops: [] } }, 'Gradient fill'],
    [{}, 'Fill not set'],
  ])('fill %j reads %s', (state, expected) => {
    expect(fillDescription({ name: 'S', ...state } as JsonObject)).toBe(expected);
  });

  it('a Normal state without a look is plain; any look key makes it its own', () => {
    expect(isPlain({ name: 'Normal', builtIn: 'normal' })).toBe(true);
    expect(isPlain({ name: 'Normal', builtIn: 'normal', opacity: 0.5 })).toBe(false);
    expect(isPlain({ name: 'Hover', builtIn: 'hover' })).toBe(false);
  });

  it('words the delete confirmation', () => {
    expect(usedSentence('Lit', 1)).toBe('"Lit" is used by an interaction. Change or delete it first.');
    expect(usedSentence('Lit', 3)).toBe('"Lit" is used by 3 interactions. Change or delete them first.');
    expect(deleteQuestion('Lit', true)).toBe(
      'Delete "Lit"? It is the initial state, so the object will start in its Normal state. You can undo this.',
    );
    expect(deleteQuestion('Lit', false)).toBe('Delete "Lit"? You can undo this.');
  });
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
        title: 'One',
        objects: [
          {
            id: 'card',
            type: 'shape',
            name: 'Card',
            bounds: { x: 0, y: 0, width: 100, height: 50 },
            shape: { fill: { type: 'solid', color: '#112233' } },
            states: [
              { name: 'Normal', builtIn: 'normal' },
              { name: 'Lit', fill: { type: 'solid', color: '#FFCC00' } },
              { name: 'Dim' },
            ],
            initialState: 'Dim',
          },
          {
            id: 'go',
            type: 'button',
            name: 'Go',
            bounds: { x: 0, y: 60, width: 80, height: 30 },
            text: { plain: 'Go' },
          },
        ],
        triggers: [
          {
            id: 'tr1',
            event: { type: 'click', objectId: 'go' },
            actions: [{ type: 'setState', objectId: 'card', state: 'Lit' }],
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

function show() {
  const documents = useDocumentStore();
  documents.open(course(), undefined, { persistent: false });
  const selection = useSelectionStore();
  selection.selectSlide('s1');
  selection.selectObject('card');
  wrapper = mount(StatesTab, { attachTo: document.body });
  return { documents, selection };
}
const states = (documents: ReturnType<typeof useDocumentStore>) =>
  (((documents.doc!.slides as JsonObject[])[0]!.objects as JsonObject[])[0]!.states as JsonObject[]).map((s) => s.name);
const row = (name: string) => wrapper!.find(`[data-state="${name}"]`);
const button = (name: string, text: string) =>
  row(name)
    .findAll('button')
    .find((b) => b.text() === text)!;

describe('the States tab', () => {
  it('a state an interaction uses is not deleted: its sentence and "Show in Interactions" filter the tab to it', async () => {
    const { selection, documents } = show();
    await button('Lit', 'Delete').trigger('click');
    const dialog = row('Lit').find('[role="alertdialog"]');
    expect(dialog.attributes('aria-label')).toBe('Delete state Lit');
    expect(dialog.text()).toContain('"Lit" is used by an interaction. Change or delete it first.');
    expect(dialog.findAll('li').map((l) => l.text())).toHaveLength(1);
    expect(dialog.text()).not.toContain('Delete state');
    await dialog
      .findAll('button')
      .find((b) => b.text() === 'Show in Interactions')!
      .trigger('click');
    expect(selection.triggerReferenceFilter).toEqual(['tr1']);
    expect(selection.activeInspectorTab).toBe('triggers');
    expect(states(documents)).toEqual(['Normal', 'Lit', 'Dim']);
  });

  it('deleting the initial state warns first, then removes it as one batch', async () => {
    const { documents } = show();
    await button('Dim', 'Delete').trigger('click');
    const dialog = row('Dim').find('[role="alertdialog"]');
    expect(dialog.text()).toContain('It is the initial state, so the object will start in its Normal state.');
    await dialog
      .findAll('button')
      .find((b) => b.text() === 'Delete state')!
      .trigger('click');
    expect(states(documents)).toEqual(['Normal', 'Lit']);
    expect(wrapper!.find('[data-state-status]').text()).toContain('it now starts in its Normal state');
  });

  it('renaming to an existing name is refused in the error line and the form stays open', async () => {
    const { documents } = show();
    await button('Lit', 'Rename').trigger('click');
    await wrapper!.find('[data-state-new-name]').setValue('Dim');
    await row('Lit').find('form').trigger('submit');
    expect(wrapper!.find('[data-state-error]').text()).toBe(
      'Object "card" already has a state called "Dim". Try: choose a different name',
    );
    expect(row('Lit').find('form').exists()).toBe(true);
    expect(states(documents)).toEqual(['Normal', 'Lit', 'Dim']);
  });

  it('renaming the edited state keeps edit mode under the new name, and the trigger follows', async () => {
    const { selection, documents } = show();
    await button('Lit', 'Edit look').trigger('click');
    expect(selection.editingStateName).toBe('Lit');
    expect(selection.activeInspectorTab).toBe('properties');
    await button('Lit', 'Rename').trigger('click');
    const field = wrapper!.find('[data-state-new-name]');
    expect((field.element as HTMLInputElement).value).toBe('Lit');
    await field.setValue('  Glow ');
    await row('Lit').find('form').trigger('submit');
    expect(states(documents)).toEqual(['Normal', 'Glow', 'Dim']);
    expect(selection.editingStateName).toBe('Glow');
    expect(selection.previewedStateName).toBe('Glow');
    const trigger = ((documents.doc!.slides as JsonObject[])[0]!.triggers as JsonObject[])[0]!;
    expect((trigger.actions as JsonObject[])[0]!.state).toBe('Glow');
  });

  it.each([
    ['', 'Type a name for the new state.'],
    ['Lit', 'Object "card" already has a state called "Lit". Try: choose a different name'],
    ['x'.repeat(81), 'A state name must be 1 to 80 characters. Try: choose a shorter name'],
  ])('adding the custom name %j is refused in the error line', async (name, message) => {
    const { documents } = show();
    const entries = documents.log.entries.length;
    await wrapper!.find('[data-state-add]').setValue('__custom__');
    // The field caps typing at 80; a longer name still reaches the builder when set by script.
    const input = wrapper!.find('[data-state-add-name]');
    (input.element as HTMLInputElement).removeAttribute('maxlength');
    await input.setValue(name);
    await wrapper!.find('form.dm-states__add').trigger('submit');
    expect(wrapper!.find('[data-state-error]').text()).toBe(message);
    expect(documents.log.entries.length).toBe(entries);
  });

  it.each(['__proto__', 'constructor'])('"%s" is a custom state name like any other', async (name) => {
    const { documents } = show();
    await wrapper!.find('[data-state-add]').setValue('__custom__');
    await wrapper!.find('[data-state-add-name]').setValue(name);
    await wrapper!.find('form.dm-states__add').trigger('submit');
    expect(wrapper!.find('[data-state-error]').exists()).toBe(false);
    expect(states(documents)).toEqual(['Normal', 'Lit', 'Dim', name]);
  });

  it('leaving the tab clears a preview but keeps an edited state', async () => {
    const { selection } = show();
    await row('Lit').find('[aria-label="Preview Lit"]').trigger('click');
    expect(selection.previewedStateName).toBe('Lit');
    expect(wrapper!.find('[data-state-mode]').text()).toBe('Preview: Lit');
    wrapper!.unmount();
    expect(selection.previewedStateName).toBeNull();

    wrapper = mount(StatesTab, { attachTo: document.body });
    selection.setEditingStateName('Lit');
    wrapper.unmount();
    expect(selection.editingStateName).toBe('Lit');
    wrapper = undefined;
  });
});
