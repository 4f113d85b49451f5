import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import BlockMediaHandles from '../../src/stage/placement/BlockMediaHandles.vue';
import { useDocumentStore } from '../../src/stores/document';

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    assets: [{ id: 'img1', type: 'image', uri: 'assets/a.png' }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'blocks',
        blocks: [
          { id: 'b1', type: 'image', assetId: 'img1', mediaSize: { widthPercent: 60, align: 'left' } },
          { id: 'b2', type: 'heading', text: { plain: 'Title' } },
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

const block = (i = 0) => (documents.doc!.slides as any[])[0].blocks[i];

function handles(index = 0, disabledReason: string | null = null) {
  const column = document.createElement('div');
  const media = document.createElement('img');
  column.append(media);
  document.body.append(column);
  column.getBoundingClientRect = () =>
    ({
      left: 100,
      width: 1000,
      top: 0,
      height: 300,
      right: 1100,
      bottom: 300,
      x: 100,
      y: 0,
      toJSON: () => ({}),
    }) as DOMRect;
  return mount(BlockMediaHandles, {
    props: { slideId: 's1', block: block(index), media, column, disabledReason },
    attachTo: document.body,
  });
}

const drag = (el: Element, x: number, altKey: boolean) => {
  el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerId: 1, clientX: 700 }));
  el.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, pointerId: 1, clientX: x, altKey }));
  el.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerId: 1, clientX: x, altKey }));
};

describe('block media handles', () => {
  it('sets 47 % with Alt held and snaps to 60 % without, one batch each', async () => {
    const w = handles();
    const right = w.get('[data-media-handle="right"]').element;
    expect(right.getAttribute('aria-label')).toBe('Right edge: image size');
    expect(right.getAttribute('title')).toBe('Drag to resize; arrow keys step through the sizes. Now Medium · 60%.');
    drag(right, 570, true);
    expect(block().mediaSize.widthPercent).toBe(47);
    await w.setProps({ block: block() });
    drag(right, 570, false);
    expect(block().mediaSize.widthPercent).toBe(60);
    expect(w.emitted('status')).toEqual([
      ['Image size: Custom · 47%. Undo puts it back.'],
      ['Image size: Medium · 60%. Undo puts it back.'],
    ]);
    expect(documents.log.entries).toHaveLength(2);
  });

  it('steps through the presets with keys and says when the size is already reached', async () => {
    const w = handles();
    const left = w.get('[data-media-handle="left"]');
    await left.trigger('keydown', { key: 'ArrowRight' });
    expect(block().mediaSize.widthPercent).toBe(80);
    await w.setProps({ block: block() });
    await left.trigger('keydown', { key: 'End' });
    await w.setProps({ block: block() });
    await left.trigger('keydown', { key: 'End' });
    expect(w.emitted('status')!.at(-1)).toEqual(['The image is already Full width · 100%.']);
    expect(documents.log.entries).toHaveLength(2);
  });

  it('refuses blocks without media and reports why the handles are disabled', async () => {
    const heading = handles(1);
    await heading.get('[data-media-handle="left"]').trigger('keydown', { key: 'Home' });
    expect(heading.emitted('status')).toEqual([['Block b2 has no picture or player to size.']]);
    const disabled = handles(0, 'This course view is read-only.');
    await disabled.get('[data-media-handle="left"]').trigger('keydown', { key: 'Home' });
    expect(disabled.emitted('status')).toEqual([['This course view is read-only.']]);
    expect(documents.log.entries).toHaveLength(0);
  });
});
