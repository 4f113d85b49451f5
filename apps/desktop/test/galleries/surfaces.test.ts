// The story view and both galleries mounted on a small course.
import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import { useAnimationGalleryStore } from '../../src/animation/gallery-request';
import AnimationGallery from '../../src/galleries/AnimationGallery.vue';
import ShapeGallery from '../../src/galleries/ShapeGallery.vue';
import { useShapeInsertStore } from '../../src/galleries/shape-insert';
import StoryView from '../../src/story/StoryView.vue';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

let wrapper: VueWrapper | undefined;

const shape = (id: string) => ({
  id,
  type: 'shape',
  name: id,
  shape: { kind: 'rectangle' },
  bounds: { x: 0, y: 0, width: 100, height: 50 },
});
function course(slides: unknown[]): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides,
  };
}
const slide = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  kind: 'content',
  layout: 'fixed',
  title: `Title ${id}`,
  objects: [],
  ...extra,
});

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  vi.restoreAllMocks();
});

describe('story view', () => {
  it('shows the empty state for a course without slides', () => {
    const documents = useDocumentStore();
    documents.open(course([]), undefined, { persistent: true });
    wrapper = mount(StoryView, { props: { document: documents.doc, canEdit: true } });
    expect(wrapper.get('[data-story-empty]').text()).toContain('This course has no slides yet');
    expect(wrapper.get('[data-story-counts]').text()).toBe('1 section · 0 slides');
  });

  it('draws "next slide" on the last slide as unresolved and says why', () => {
    const documents = useDocumentStore();
    const trigger = { id: 't1', event: { type: 'click', objectId: 'o' }, actions: [{ type: 'nextSlide' }] };
    documents.open(course([slide('s1'), slide('s2', { objects: [shape('o')], triggers: [trigger] })]), undefined, {
      persistent: true,
    });
    wrapper = mount(StoryView, { props: { document: documents.doc, canEdit: true }, attachTo: document.body });
    const label = wrapper.findAll('.dm-story-link text').find((t) => t.text().includes('⚠ Unresolved'));
    expect(label?.find('title').text()).toBe('There is no next slide in course order.');
    expect(wrapper.get('[data-story-card="s2"]').attributes('aria-label')).toBe(
      'Slide 2, Title s2. Other slides. 1 objects, 0 layers. Has an unresolved link.',
    );
    expect(wrapper.text()).toContain('1 unresolved link');
  });

  it('draws markers instead of lines when 30 of 100 slides link to one slide', () => {
    const documents = useDocumentStore();
    const slides = Array.from({ length: 100 }, (_, i) =>
      slide(
        `s${i}`,
        i > 0 && i <= 30
          ? {
              triggers: [
                { id: `t${i}`, event: { type: 'timelineEnd' }, actions: [{ type: 'goToSlide', slideId: 's0' }] },
              ],
            }
          : {},
      ),
    );
    documents.open(course(slides), undefined, { persistent: true });
    wrapper = mount(StoryView, { props: { document: documents.doc, canEdit: true } });
    expect(wrapper.findAll('[data-story-marker]')).toHaveLength(1);
    expect(wrapper.get('[data-story-marker]').text()).toContain('30 incoming');
    expect(wrapper.findAll('.dm-story-link')).toHaveLength(0);
  });

  it("searches by number and lists a slide's links in list mode", async () => {
    const documents = useDocumentStore();
    documents.open(course([slide('s1'), slide('s2')]), undefined, { persistent: true });
    wrapper = mount(StoryView, { props: { document: documents.doc, canEdit: false } });
    await wrapper.get('[data-story-search]').setValue('zzz');
    expect(wrapper.text()).toContain('No slides match “zzz”');
    await wrapper.get('[data-story-search]').setValue('02');
    expect(wrapper.text()).toContain('1 of 2');
    expect(wrapper.get('[data-action="story-add-section"]').attributes('title')).toBe(
      'The course is read-only or busy.',
    );
  });
});

describe('animation gallery', () => {
  function open(kind: 'entrance' | 'exit' = 'entrance') {
    const documents = useDocumentStore();
    documents.open(course([slide('s1', { objects: [shape('a'), shape('b'), shape('c')] })]), undefined, {
      persistent: true,
    });
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    selection.setSelectedObjects(['a', 'b', 'c']);
    useAnimationGalleryStore().openFor(kind);
    wrapper = mount(AnimationGallery, { attachTo: document.body });
    return documents;
  }

  it('chooses Fade for three objects in one batch', async () => {
    const documents = open();
    await nextTick();
    expect(wrapper!.get('[data-animation-target]').text()).toBe('Applies to 3 selected objects.');
    await wrapper!.get('[data-effect-tile="fade"]').trigger('click');
    expect(documents.log.entries).toHaveLength(1);
    expect(documents.log.entries[0]!.label).toBe('Add entrance animation Fade (3 objects)');
  });

  it.each(['-1', 'abc', '1e400'])('refuses a duration of %s', async (text) => {
    const documents = open();
    await nextTick();
    await wrapper!.get('[data-animation-field="duration"]').setValue(text);
    await wrapper!.get('[data-effect-tile="fly"]').trigger('click');
    expect(wrapper!.get('[data-animation-note]').text()).toBe('Duration must be a number of seconds, 0 or more.');
    expect(documents.log.entries).toHaveLength(0);
  });

  it('reads "To" for exit directions', async () => {
    open('exit');
    await nextTick();
    await wrapper!.get('[data-effect-tile="fly"]').trigger('click');
    await nextTick();
    expect(wrapper!.findAll('[data-animation-field="direction"] option').map((o) => o.text())).toEqual([
      'To left',
      'To right',
      'To top',
      'To bottom',
    ]);
  });
});

describe('shape gallery', () => {
  it('words a search without matches and arms a tile', async () => {
    const documents = useDocumentStore();
    documents.open(course([slide('s1')]), undefined, { persistent: true });
    useSelectionStore().selectSlide('s1');
    const shapes = useShapeInsertStore();
    shapes.openGallery();
    wrapper = mount(ShapeGallery, { attachTo: document.body });
    await nextTick();
    await wrapper.get('[data-shape-search]').setValue('(((');
    expect(wrapper.text()).toContain('No shapes match “(((”.');
    await wrapper.get('[data-shape-search]').setValue('circle');
    expect(wrapper.findAll('[data-shape-tile]').map((t) => t.attributes('data-shape-tile'))).toEqual([
      'ellipse',
      'badge',
    ]);
    await wrapper.get('[data-shape-tile="badge"]').trigger('click');
    expect(shapes.armedId).toBe('badge');
    expect(shapes.galleryOpen).toBe(false);
  });
});
