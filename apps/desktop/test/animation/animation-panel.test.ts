import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import AnimationPanel from '../../src/animation/AnimationPanel.vue';
import { useAnimationGalleryStore } from '../../src/animation/gallery-request';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

let wrapper: VueWrapper | undefined;

function open() {
  const shape = (id: string) => ({
    id,
    type: 'shape',
    name: id,
    shape: { kind: 'rectangle' },
    bounds: { x: 0, y: 0, width: 100, height: 50 },
    animations: {
      entrance: { effect: 'fly', direction: 'left', durationSeconds: 0.5 },
      emphasis: [
        { id: `${id}-e1`, effect: 'pulse' },
        { id: `${id}-e2`, effect: 'spin', intensity: 'low' },
      ],
    },
  });
  const documents = useDocumentStore();
  documents.open(
    {
      schemaVersion: '0.1.0',
      id: 'c',
      title: 'C',
      source: { format: 'synthetic', artifact: 'synthetic' },
      canvas: { layout: 'fixed', width: 960, height: 540 },
      slides: [{ id: 's1', kind: 'content', layout: 'fixed', objects: [shape('a'), shape('b'), shape('c')] }],
    } as never,
    undefined,
    { persistent: true },
  );
  const selection = useSelectionStore();
  selection.selectSlide('s1');
  selection.setSelectedObjects(['a', 'b', 'c'], 'b');
  const objects = () => (documents.doc!.slides as any)[0].objects;
  wrapper = mount(AnimationPanel, { props: { object: objects()[1] } });
  return { documents, objects };
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

describe('AnimationPanel', () => {
  it('lists the effects of the object in four groups with their summaries', () => {
    open();
    const text = wrapper!.text();
    expect(text).toContain('Fly · from left · 0.5 s');
    expect(text).toContain('Spin · subtle');
    expect(text).toContain('Add exit animation…');
    expect(wrapper!.findAll('[data-setting]').map((s) => s.attributes('data-setting'))).toEqual([
      'animation.entrance',
      'animation.exit',
      'animation.emphasis',
      'animation.motion',
    ]);
  });

  it('removes the entrance of the object it shows only, while three are selected', async () => {
    const { documents, objects } = open();
    await wrapper!.get('[aria-label="Remove entrance animation"]').trigger('click');
    expect(objects().map((o: any) => o.animations.entrance?.effect ?? null)).toEqual(['fly', null, 'fly']);
    expect(documents.log.entries).toHaveLength(1);
    expect(wrapper!.get('[role="status"]').text()).toBe('Remove entrance animation (b). Undo with Ctrl+Z.');
  });

  it('removes the first emphasis and clears the gallery when it was editing that one', async () => {
    const { objects } = open();
    const gallery = useAnimationGalleryStore();
    await wrapper!.get('[aria-label="Change emphasis 1"]').trigger('click');
    expect([gallery.open, gallery.kind, gallery.editId]).toEqual([true, 'emphasis', 'b-e1']);
    await wrapper!.get('[aria-label="Remove emphasis 1"]').trigger('click');
    await nextTick();
    expect(objects()[1].animations.emphasis.map((e: any) => e.id)).toEqual(['b-e2']);
    expect(gallery.editId).toBeNull();
  });
});
