import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import StageTextEditing from '../../src/stage/text/StageTextEditing.vue';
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
        layout: 'blocks',
        title: 'Blocks',
        blocks: [{ id: 'b1', type: 'heading', text: { plain: 'Welcome' } }],
      },
    ],
  };
}

let store: ReturnType<typeof useDocumentStore>;
beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  store = useDocumentStore();
  store.open(course());
  document.body.innerHTML = '';
});

function start() {
  const block = (store.doc!.slides as any[])[0].blocks[0];
  const element = document.createElement('h2');
  element.textContent = 'Welcome';
  document.body.append(element);
  return {
    element,
    wrapper: mount(StageTextEditing, {
      props: { session: { object: block, element, slideId: 's1', blockType: 'heading', singleLine: true } },
      attachTo: document.body,
    }),
  };
}

const key = (el: HTMLElement, init: KeyboardEventInit) =>
  el.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

describe('block text on block slides', () => {
  it('announces the edit, and Enter on a heading saves it as one batch', async () => {
    const { element, wrapper } = start();
    await nextTick();
    expect(wrapper.emitted('status')![0]).toEqual([
      'Editing heading block text. Format it from the Text tab. Enter or Escape applies.',
    ]);
    element.firstElementChild!.firstElementChild!.textContent = 'Welcome back';
    element.dispatchEvent(new Event('input'));
    element.dispatchEvent(
      new InputEvent('beforeinput', { inputType: 'insertParagraph', bubbles: true, cancelable: true }),
    );
    await flushPromises();
    expect(store.log.entries).toHaveLength(1);
    expect((store.doc!.slides as any[])[0].blocks[0].text.plain).toBe('Welcome back');
    expect(wrapper.emitted('status')!.at(-1)).toEqual(['Saved the heading block text.']);
  });

  it('says an unchanged block is unchanged', async () => {
    const { element, wrapper } = start();
    await nextTick();
    key(element, { key: 'Escape' });
    await flushPromises();
    expect(wrapper.emitted('status')!.at(-1)).toEqual(['The block text is unchanged.']);
    expect(wrapper.emitted('ended')).toEqual([['cancelled']]);
  });

  it('drops the edit with the block sentence when the course changes while typing', async () => {
    const { element, wrapper } = start();
    await nextTick();
    element.firstElementChild!.firstElementChild!.textContent = 'Welcome!';
    element.dispatchEvent(new Event('input'));
    store.edit('Rename slide', [
      { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['title'], before: 'Blocks', after: 'Other' },
    ]);
    await flushPromises();
    expect(wrapper.emitted('status')!.at(-1)).toEqual([
      'The course changed while you were typing. Your edit was not applied. Your unsaved text: "Welcome!"',
    ]);
    expect(wrapper.emitted('ended')).toEqual([['lost']]);
  });
});
