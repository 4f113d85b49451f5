import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import { set_text } from '@dunmarrow/ops';

import { contextMenuState } from '../../src/components/context-menu-host';
import SlidesPanel from '../../src/slides-panel/SlidesPanel.vue';
import { loadSlideRenderer } from '../../src/slides-panel/slide-renderer';
import { createSlideStructure, DRAG_TYPE } from '../../src/slides-panel/slide-structure';
import { createThumbnailSet } from '../../src/slides-panel/thumbnails';
import { useDocumentStore } from '../../src/stores/document';
import { sectionedCourse } from './fixture';

let wrapper: VueWrapper | undefined;

function mountPanel(open = true) {
  const store = useDocumentStore();
  if (open) store.open(sectionedCourse(), undefined, { persistent: true });
  const currentSlideId = ref<string | undefined>(open ? 's1' : undefined);
  const structure = createSlideStructure({ documents: store, currentSlideId });
  const thumbnails = createThumbnailSet();
  wrapper = mount(SlidesPanel, { props: { structure, thumbnails }, attachTo: document.body });
  const entry = (id: string) => wrapper!.get(`[data-slide-id="${id}"]`);
  const order = () => (store.doc!.slides as Array<{ id: string }>).map((s) => s.id);
  return { store, structure, currentSlideId, thumbnails, entry, order };
}

function drag(type: string, target: Element, clientY = 0) {
  const data = new DataTransfer();
  data.setData(DRAG_TYPE, 'local-slide');
  const event = new DragEvent(type, { bubbles: true, cancelable: true, clientY });
  Object.defineProperty(event, 'dataTransfer', { value: data });
  target.dispatchEvent(event);
  return event;
}

// A course opens only once the renderer is in.
beforeAll(() => loadSlideRenderer());

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('SlidesPanel', () => {
  it('draws the pictures of a course it opens with in a task after the frame that shows the course', async () => {
    // Every entry is in view as soon as it is watched.
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(private readonly callback: IntersectionObserverCallback) {}
        observe(target: Element) {
          this.callback([{ target, isIntersecting: true } as unknown as IntersectionObserverEntry], this as never);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const structure = createSlideStructure({ documents: store, currentSlideId: ref<string | undefined>('s1') });
    wrapper = mount(SlidesPanel, { props: { structure }, attachTo: document.body });
    const drawn = () => wrapper!.findAll('[data-thumbnail-slide] [data-edit-stage]').length;
    await nextTick();
    expect(wrapper!.findAll('[data-thumbnail-slide]')).toHaveLength(4);
    expect(drawn()).toBe(0);
    await new Promise((r) => requestAnimationFrame(r));
    expect(drawn()).toBe(0);
    await new Promise((r) => setTimeout(r, 0));
    expect(drawn()).toBe(4);
  });

  it('says so without a course', () => {
    mountPanel(false);
    expect(wrapper!.text()).toContain('No course open.');
  });

  it('shows sections with numbered, tagged entries and thumbnails, and filters by title', async () => {
    mountPanel();
    expect(wrapper!.findAll('.dm-slides-panel__section-title').map((h) => h.text())).toEqual([
      'Basics',
      'Practice',
      'Section 3',
      'Not in a section',
    ]);
    expect(wrapper!.findAll('.dm-slides-panel__entry')).toHaveLength(4);
    expect(wrapper!.find('[data-slide-id="s2"] [data-thumbnail-slide="s2"] [data-edit-stage]').exists()).toBe(true);
    expect(wrapper!.get('[data-slide-id="s2"] .dm-slides-panel__duration').text()).toBe('3.5s');
    expect(wrapper!.text()).toContain(
      'Drag a slide between thumbnails or onto a section heading. Use Alt+Up / Alt+Down or Move to section with the keyboard.',
    );
    await wrapper!.get('input[type="search"]').setValue('wrap');
    expect(wrapper!.findAll('.dm-slides-panel__entry').map((e) => e.attributes('data-slide-id'))).toEqual(['s4']);
    await wrapper!.get('input[type="search"]').setValue('zzz');
    expect(wrapper!.text()).toContain('No slides match your search.');
  });

  it('moves with Alt+Down, selects with the arrows and collapses the current section with Left', async () => {
    const { entry, order, currentSlideId, structure } = mountPanel();
    await entry('s1').trigger('keydown', { key: 'ArrowDown', altKey: true });
    expect(order()).toEqual(['s2', 's1', 's3', 's4']);
    expect(structure.state.statusMessage).toBe('Moved slide "Welcome" down to position 2.');
    await entry('s1').trigger('keydown', { key: 'ArrowDown' });
    expect(currentSlideId.value).toBe('s3');
    await entry('s3').trigger('keydown', { key: 'ArrowLeft' });
    expect(wrapper!.find('[data-slide-id="s3"]').exists()).toBe(false);
    expect(structure.state.statusMessage).toBe('Collapsed section "Practice".');
  });

  it('drags a slide onto a section heading and into the lower half of an entry', async () => {
    const { entry, order, store } = mountPanel();
    drag('dragstart', entry('s4').element);
    await nextTick();
    const heading = wrapper!.get('[data-group-key="section:sec-c"]').element;
    expect(drag('dragover', heading).defaultPrevented).toBe(true);
    drag('drop', heading);
    await nextTick();
    expect((store.doc!.sections as Array<{ slideIds: string[] }>)[2]!.slideIds).toEqual(['s4']);

    drag('dragstart', entry('s1').element);
    await nextTick();
    // happy-dom lays nothing out, so every point counts as the lower half of the entry.
    vi.spyOn(entry('s3').element, 'getBoundingClientRect').mockReturnValue({
      top: 0,
      height: 40,
      bottom: 40,
      left: 0,
      right: 100,
      width: 100,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
    drag('drop', entry('s3').element, 30);
    await nextTick();
    expect(order()).toEqual(['s2', 's3', 's1', 's4']);
    expect((store.doc!.sections as Array<{ slideIds: string[] }>)[1]!.slideIds).toEqual(['s3', 's1']);
  });

  it('opens the delete preview with the interaction sentence and a button that shows the interaction', async () => {
    const { structure } = mountPanel();
    structure.selectSlide('s4');
    structure.requestDeleteSelectedSlide();
    await nextTick();
    await nextTick();
    const dialog = wrapper!.get('dialog.dm-structure-delete-dialog');
    expect(dialog.get('h2').text()).toBe('Confirm delete');
    expect(dialog.text()).toContain('Delete slide "Wrap up"?');
    expect(dialog.get('[data-delete-interactions]').text()).toContain(
      'Cannot delete “Wrap up” while an interaction uses it',
    );
    expect(dialog.get('[data-answer="delete"]').attributes('disabled')).toBeDefined();
    await dialog.get('[data-trigger-id="tr1"]').trigger('click');
    expect(wrapper!.emitted('showTrigger')![0]![0]).toMatchObject({ slideId: 's3', trigger: { id: 'tr1' } });
    expect(structure.state.pendingDelete).toBeUndefined();
  });

  it('opens the slide options menu for the entry it was opened on', async () => {
    const { entry, currentSlideId } = mountPanel();
    await entry('s3').trigger('contextmenu', { clientX: 10, clientY: 20 });
    expect(currentSlideId.value).toBe('s3');
    const request = contextMenuState.request.value!;
    expect(request.label).toBe('Slide options');
    expect(request.sections[0]!.items.map((i) => i.label)).toEqual([
      'New slide after',
      'Duplicate slide',
      'Rename…',
      'Move slide up',
      'Move slide down',
      'Move to section…',
      'Delete slide…',
    ]);
    contextMenuState.request.value = undefined;
  });

  it('refreshes only the edited text object after a text-only batch', () => {
    const { store, thumbnails } = mountPanel();
    const before = thumbnails.counts();
    expect(before.draws).toBe(4);
    store.runStructureCommand(set_text as never, { objectId: 't2', slideId: 's2', text: 'Hello again' });
    expect(thumbnails.counts()).toMatchObject({ draws: 4, textRefreshes: 1 });
    expect(wrapper!.get('[data-thumbnail-slide="s2"]').text()).toContain('Hello again');
  });
});
