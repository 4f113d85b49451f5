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

  it('draws only the cards near the view, and a key that goes to a far card brings it into view', async () => {
    const documents = useDocumentStore();
    const slides = Array.from({ length: 300 }, (_, i) => slide(`s${i}`));
    const sections = Array.from({ length: 30 }, (_, k) => ({
      id: `sec${k}`,
      title: `Part ${k + 1}`,
      slideIds: slides.slice(k * 10, k * 10 + 10).map((x) => x.id),
    }));
    documents.open({ ...course(slides), sections }, undefined, { persistent: true });
    wrapper = mount(StoryView, { props: { document: documents.doc, canEdit: true }, attachTo: document.body });
    await nextTick();
    const cards = () =>
      wrapper!.findAll('[data-story-map] [data-story-card]').map((c) => c.attributes('data-story-card'));
    expect(cards()).toContain('s0');
    expect(cards().length).toBeLessThan(300);
    expect(cards()).not.toContain('s299');
    await wrapper.get('[data-story-card="s0"]').trigger('keydown', { key: 'End' });
    await nextTick();
    await nextTick();
    expect(cards()).toContain('s299');
    expect(cards()).not.toContain('s0');
    expect(document.activeElement?.getAttribute('data-story-card')).toBe('s299');
    expect(wrapper.get('[data-story-card="s299"]').attributes('tabindex')).toBe('0');
  });

  it('zooms about the pointer with the wheel and pans by dragging, moving only the world', async () => {
    const documents = useDocumentStore();
    documents.open(course([slide('s1'), slide('s2')]), undefined, { persistent: true });
    wrapper = mount(StoryView, { props: { document: documents.doc, canEdit: true }, attachTo: document.body });
    await nextTick();
    const map = wrapper.get('[data-story-map]');
    const world = () => (wrapper!.get('.dm-story__world').element as HTMLElement).style.transform;
    const label = () => wrapper!.get('.dm-story__zoom span').text();
    const read = () =>
      world()
        .match(/translate\((-?[\d.]+)px, (-?[\d.]+)px\) scale\(([\d.]+)\)/)!
        .slice(1)
        .map(Number);
    const [x0, y0, z0] = read() as [number, number, number];
    expect(label()).toBe(`${Math.round(z0 * 100)}%`);

    await map.trigger('wheel', { deltaY: -100, clientX: 300, clientY: 200 });
    await nextTick();
    const [x1, y1, z1] = read() as [number, number, number];
    expect(z1).toBeCloseTo(z0 * Math.exp(0.15));
    // The world point under the pointer stays under it.
    expect((300 - x1) / z1).toBeCloseTo((300 - x0) / z0);
    expect((200 - y1) / z1).toBeCloseTo((200 - y0) / z0);
    expect(label()).toBe(`${Math.round(z1 * 100)}%`);

    await map.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 100, clientY: 100 });
    await map.trigger('pointermove', { pointerId: 1, clientX: 102, clientY: 101 });
    expect(read()[0]).toBeCloseTo(x1);
    await map.trigger('pointermove', { pointerId: 1, clientX: 150, clientY: 90 });
    await map.trigger('pointerup', { pointerId: 1, clientX: 150, clientY: 90 });
    expect(read().slice(0, 2)).toEqual([x1 + 50, y1 - 10]);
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
