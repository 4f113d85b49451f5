import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import ThemeApplyToast from '../../src/stage/placement/ThemeApplyToast.vue';
import { CHOOSE_SLIDE, restyleToTheme, useThemeToastStore } from '../../src/stage/placement/theme-toast-store';
import { useDocumentStore } from '../../src/stores/document';

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          { id: 'o1', type: 'text', name: 'Note', bounds: { x: 0, y: 0, width: 10, height: 10 }, text: { plain: 'x' } },
        ],
      },
    ],
  };
}

let documents: ReturnType<typeof useDocumentStore>;
beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  documents = useDocumentStore();
  documents.open(course());
  document.body.innerHTML = '';
});

const move = (x: number) =>
  documents.edit('Move Note', [
    { kind: 'set', target: { type: 'object', id: 'o1', slideId: 's1' }, prop: ['bounds', 'x'], after: x },
  ]);

describe('theme toast', () => {
  it('offers undo only while its change is the last one, and undo takes that change back', async () => {
    const store = useThemeToastStore();
    const toast = mount(ThemeApplyToast, { attachTo: document.body });
    const entry = move(5);
    store.show({ message: 'Applied the Harbour theme.', entry });
    await nextTick();
    expect(toast.find('.dm-toast-action').attributes('aria-label')).toBe('Undo: Applied the Harbour theme.');
    move(6);
    await nextTick();
    expect(toast.find('.dm-toast-action').exists()).toBe(false);
    expect(store.undo()).toBe(false);
    documents.undo();
    await nextTick();
    expect(store.undo()).toBe(true);
    expect((documents.doc!.slides as any[])[0].objects[0].bounds.x).toBe(0);
    expect(store.toast).toBeNull();
  });

  it('restyles plain objects as one batch, counting the ones left with their own look', () => {
    expect(restyleToTheme('slide', null)).toEqual({ message: CHOOSE_SLIDE });
    expect(restyleToTheme('course', null)).toEqual({ message: 'No plain objects to restyle in the course.' });
    documents.edit('Add Box', [
      {
        kind: 'insert',
        target: { type: 'slide', id: 's1' },
        prop: ['objects'],
        index: 1,
        value: {
          id: 'o2',
          type: 'shape',
          name: 'Box',
          bounds: { x: 0, y: 0, width: 50, height: 50 },
          shape: { kind: 'rectangle' },
        },
      },
    ]);
    const done = restyleToTheme('slide', 's1');
    expect(done.message).toBe(
      'Restyled 1 object(s) on 1 slide(s). 1 object with their own look was left as it was. Undo reverses it.',
    );
    expect(documents.log.entries).toHaveLength(2);
    expect(done.entry).toBe(documents.log.entries[1]);
  });
});
