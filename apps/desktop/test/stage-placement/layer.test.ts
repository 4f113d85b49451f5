import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import PlacementLayer from '../../src/stage/placement/PlacementLayer.vue';
import PlaceObjectToast from '../../src/stage/placement/PlaceObjectToast.vue';
import { usePlaceObjectStore } from '../../src/stage/placement/place-object-store';
import { placementRequest } from '../../src/stage/placement/requests';
import { restyleMessage } from '../../src/stage/placement/theme-toast-store';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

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
        title: 'One',
        objects: [
          {
            id: 'o1',
            type: 'text',
            name: 'Text box 4',
            bounds: { x: 0, y: 0, width: 10, height: 10 },
            text: { plain: 'x' },
          },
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

const pointer = (el: Element, type: string, x: number, y: number, extra: Record<string, unknown> = {}) =>
  el.dispatchEvent(
    new PointerEvent(type, {
      bubbles: true,
      cancelable: true,
      clientX: x,
      clientY: y,
      button: 0,
      pointerId: 1,
      ...extra,
    }),
  );
const objects = () => (documents.doc!.slides as any[])[0].objects;

function layer() {
  return mount(PlacementLayer, { props: { canvas: { width: 1280, height: 720 }, scale: 1 }, attachTo: document.body });
}

describe('placing an armed object', () => {
  it('places the default text box at a click as one batch, selects it and asks for text editing', async () => {
    const store = usePlaceObjectStore();
    store.arm(placementRequest('text')!);
    const w = layer();
    await nextTick();
    const el = w.get('[data-placement-layer]').element;
    expect(el.getAttribute('aria-label')).toBe('Place text box on the slide');
    pointer(el, 'pointerdown', 640, 360);
    pointer(el, 'pointerup', 642, 361);
    await flushPromises();
    expect(documents.log.entries).toHaveLength(1);
    const placed = objects()[1];
    expect(placed).toMatchObject({
      type: 'text',
      name: 'Text box 5',
      bounds: { x: 460, y: 324, width: 360, height: 72 },
    });
    expect(w.emitted('placed')).toEqual([[placed.id]]);
    expect(useSelectionStore().selectedObjectId).toBe(placed.id);
    expect(store.armed).toBeNull();
    expect(store.editTextRequest).toEqual({ objectId: placed.id });
    expect(store.consumeEditTextRequest(placed.id)).toBe(true);
  });

  it('sizes the object by a drag and shows the size while dragging', async () => {
    const store = usePlaceObjectStore();
    store.arm(placementRequest('button')!);
    const w = layer();
    await nextTick();
    const el = w.get('[data-placement-layer]').element;
    pointer(el, 'pointerdown', 100, 100);
    pointer(el, 'pointermove', 300, 180);
    await nextTick();
    expect(w.get('[data-placement-size]').text()).toBe('200 × 80');
    pointer(el, 'pointerup', 300, 180);
    await flushPromises();
    expect(objects()[1]).toMatchObject({ type: 'button', bounds: { x: 100, y: 100, width: 200, height: 80 } });
  });

  it('disarms on Escape and reports a refused placement with its sentence', async () => {
    const store = usePlaceObjectStore();
    store.arm(placementRequest('text')!);
    const w = layer();
    await nextTick();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await nextTick();
    expect(store.armed).toBeNull();
    expect(w.emitted('cancelled')).toHaveLength(1);

    store.arm({
      spec: placementRequest('text')!.spec,
      commit: () => {
        throw new Error('Slide s9 does not exist.');
      },
    });
    await nextTick();
    w.get('[data-placement-layer]').element.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }),
    );
    await flushPromises();
    expect(w.emitted('problem')).toEqual([['Slide s9 does not exist.']]);
    expect(store.armed).toBeNull();
    expect(documents.log.entries).toHaveLength(0);
  });

  it('offers undo only while the placement is the last change', async () => {
    const store = usePlaceObjectStore();
    const toast = mount(PlaceObjectToast, { attachTo: document.body });
    store.arm(placementRequest('hotspot')!);
    await store.place({ x: 10, y: 10, width: 200, height: 140 });
    await nextTick();
    expect(toast.find('.dm-toast-action').attributes('aria-label')).toBe('Undo: Added Hotspot 1.');
    documents.edit('Move Text box 4', [
      { kind: 'set', target: { type: 'object', id: 'o1', slideId: 's1' }, prop: ['bounds', 'x'], after: 5 },
    ]);
    await nextTick();
    expect(toast.find('.dm-toast-action').exists()).toBe(false);
    expect(store.undoToast()).toBe(false);
    documents.undo();
    await nextTick();
    await toast.find('.dm-toast-action').trigger('click');
    expect(objects()).toHaveLength(1);
    expect(useSelectionStore().selectedObjectId).toBeNull();
    expect(store.toast).toBeNull();
  });

  it('clears what is armed and offered when another course opens', async () => {
    const store = usePlaceObjectStore();
    store.arm(placementRequest('text')!);
    await store.place({ x: 0, y: 0, width: 100, height: 40 });
    store.arm(placementRequest('text')!);
    documents.open(course());
    await nextTick();
    expect([store.armed, store.toast, store.editTextRequest]).toEqual([null, null, null]);
  });
});

describe('restyle sentences', () => {
  it.each([
    ['slide', false, 0, 'No plain objects to restyle on this slide.'],
    ['course', false, 0, 'No plain objects to restyle in the course.'],
    ['course', true, 0, 'Apply course look.  Undo reverses it.'.replace('  ', ' ')],
    ['slide', true, 1, 'Apply course look. 1 object with their own look was left as it was. Undo reverses it.'],
    ['course', true, 3, 'Apply course look. 3 objects with their own look were left as they were. Undo reverses it.'],
  ] as const)('%s, changed %s, %d skipped', (scope, changed, skipped, message) => {
    expect(restyleMessage(scope, 'Apply course look', changed, skipped)).toBe(message);
  });
});
