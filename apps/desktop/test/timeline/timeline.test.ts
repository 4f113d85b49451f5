import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';
import Timeline from '../../src/timeline/Timeline.vue';

let wrapper: VueWrapper | undefined;

function course(): any {
  const shape = (id: string, name: string, timing?: Record<string, unknown>) => ({
    id,
    type: 'shape',
    name,
    shape: { kind: 'rectangle' },
    bounds: { x: 10, y: 10, width: 100, height: 50 },
    ...(timing ? { timing } : {}),
  });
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
          shape('back', 'Backdrop'),
          shape('mid', 'Card', { startSeconds: 2, durationSeconds: 3 }),
          shape('top', 'Title'),
        ],
        cuePoints: [{ id: 'cue1', name: 'Intro', timeSeconds: 1 }],
        triggers: [
          {
            id: 'tr1',
            name: 'Show card',
            event: { type: 'cuePoint', cuePointId: 'cue1' },
            actions: [{ type: 'showObject', objectId: 'mid' }],
          },
        ],
      },
    ],
  };
}

function mountTimeline() {
  const documents = useDocumentStore();
  documents.open(course(), undefined, { persistent: true });
  const selection = useSelectionStore();
  selection.selectSlide('s1');
  wrapper = mount(Timeline, { attachTo: document.body });
  return { documents, selection, w: wrapper };
}

const status = () => wrapper!.get('[data-timeline-status]').text();

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  vi.restoreAllMocks();
});

describe('Timeline', () => {
  it('lists the objects front first with their bars', async () => {
    const { w } = mountTimeline();
    await nextTick();
    expect(w.findAll('[data-row-id]').map((r) => r.attributes('data-row-id'))).toEqual(['top', 'mid', 'back']);
    expect(w.get('[data-bar="mid"]').attributes('aria-valuetext')).toBe('2s → 5s');
    expect(w.get('[data-bar="top"]').attributes('aria-valuetext')).toBe('0s → end');
  });

  it('sets timing from the fields as one batch each, and refuses bad seconds without a batch', async () => {
    const { documents, selection, w } = mountTimeline();
    selection.selectObject('mid');
    await nextTick();
    const start = w.get('[data-timing-field="start"]');
    await start.setValue('1e1');
    await start.trigger('change');
    const timing = () => (documents.doc!.slides as any)[0].objects[1].timing;
    expect(timing()).toEqual({ startSeconds: 10, durationSeconds: 3 });
    expect(documents.log.entries).toHaveLength(1);
    expect(status()).toBe('Card: 10s → 13s.');

    for (const bad of ['-1', '1e400', 'Infinity', '0x10', '1,5', '2s']) {
      await start.setValue(bad);
      await start.trigger('change');
      expect(status()).toBe('Enter finite, non-negative seconds, or leave blank to clear.');
    }
    expect(documents.log.entries).toHaveLength(1);

    const duration = w.get('[data-timing-field="duration"]');
    await duration.setValue('');
    await duration.trigger('change');
    expect(timing()).toEqual({ startSeconds: 10 });
  });

  it('moves a row in front with Alt+Shift+Up and announces its place', async () => {
    const { documents, w } = mountTimeline();
    await nextTick();
    await w.get('[data-row-select="mid"]').trigger('keydown', { key: 'ArrowUp', altKey: true, shiftKey: true });
    expect((documents.doc!.slides as any)[0].objects.map((o: any) => o.id)).toEqual(['back', 'top', 'mid']);
    expect(documents.log.entries.at(-1)!.label).toBe('Moved Card in front of Title');
    expect(status()).toBe('Card. Now at the front of the base layer.');
    await w.get('[data-row-select="mid"]').trigger('keydown', { key: 'ArrowUp', altKey: true, shiftKey: true });
    expect(status()).toBe('Card is already at the front of the base layer.');
  });

  it('refuses to reorder a row locked for this session', async () => {
    const { documents, selection, w } = mountTimeline();
    selection.setObjectLocked('back', true);
    await nextTick();
    expect(w.get('[data-row-id="back"]').text()).toContain('Locked');
    await w.get('[data-row-select="back"]').trigger('keydown', { key: 'ArrowUp', altKey: true, shiftKey: true });
    expect(status()).toBe(
      "Backdrop is locked in this editor session. Unlock it from the row's ⋯ menu to change its stacking order.",
    );
    expect(documents.log.entries).toHaveLength(0);
  });

  it('changes the start with the arrow keys on a bar', async () => {
    const { documents, w } = mountTimeline();
    await nextTick();
    await w.get('[data-bar="mid"]').trigger('keydown', { key: 'ArrowRight', shiftKey: true });
    expect((documents.doc!.slides as any)[0].objects[1].timing).toEqual({ startSeconds: 3, durationSeconds: 3 });
    await w.get('[data-bar="mid"]').trigger('keydown', { key: 'ArrowRight', altKey: true });
    expect((documents.doc!.slides as any)[0].objects[1].timing).toEqual({ startSeconds: 3, durationSeconds: 3.1 });
  });

  it('adds a cue point with the next free name and refuses to delete one a trigger uses', async () => {
    const { documents, selection, w } = mountTimeline();
    selection.setPlayhead(2.34);
    await nextTick();
    await w.get('[data-action="add-cue-point"]').trigger('click');
    await nextTick();
    const cues = (documents.doc!.slides as any)[0].cuePoints;
    expect(cues.at(-1)).toMatchObject({ name: 'Cue point 2', timeSeconds: 2.3 });
    expect(status()).toBe('Added cue point "Cue point 2" at 2.3s.');

    await w.get('[data-cue-point="cue1"]').trigger('click');
    expect(selection.playheadSeconds).toBe(1);
    await w.get('[data-action="delete-cue-point"]').trigger('click');
    const alert = w.get('[data-timeline-alert]').text();
    expect(alert).toContain('Show card: When timeline reaches cue point Intro — show Card');
    expect(alert).toContain('Try: remove or update references to this cue point first.');
    expect((documents.doc!.slides as any)[0].cuePoints).toHaveLength(2);
  });

  it('refuses a drag on a track of no width, and Escape cancels a drag under way', async () => {
    const { documents, w } = mountTimeline();
    await nextTick();
    const bar = w.get('[data-bar="mid"]');
    await bar.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 10 });
    await w.get('.dm-timeline__scroll').trigger('pointermove', { pointerId: 1, clientX: 60 });
    expect(status()).toBe('The timing track has no finite scale.');
    expect(documents.log.entries).toHaveLength(0);

    const track = w.get('[data-row-id="mid"] [data-timeline-track]').element as HTMLElement;
    track.getBoundingClientRect = () =>
      ({ left: 0, right: 500, width: 500, top: 0, bottom: 20, height: 20 }) as DOMRect;
    await bar.trigger('pointerdown', { button: 0, pointerId: 2, clientX: 10 });
    await w.get('.dm-timeline__scroll').trigger('pointermove', { pointerId: 2, clientX: 60 });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await nextTick();
    expect(status()).toBe('Timing drag cancelled.');
    await w.get('.dm-timeline__scroll').trigger('pointerup', { pointerId: 2, clientX: 60 });
    expect(documents.log.entries).toHaveLength(0);
  });

  it('shows the breakpoint note and disables the bars while a breakpoint is shown', async () => {
    const { selection, w } = mountTimeline();
    selection.setBreakpoint('bp1');
    await nextTick();
    expect(w.text()).toContain("Select Base to edit the object's base timing.");
    expect(w.get('[data-bar="mid"]').attributes('aria-disabled')).toBe('true');
  });
});
