import { mount, type VueWrapper } from '@vue/test-utils';
import type { JsonValue } from '@dunmarrow/ops';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';
import Timeline from '../../src/timeline/Timeline.vue';
import TimelineRow from '../../src/timeline/TimelineRow.vue';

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

  describe('on a slide of 600 objects', () => {
    const dense = () => {
      const c = course();
      c.slides[0].objects = Array.from({ length: 600 }, (_, i) => ({
        id: `o${i}`,
        type: 'shape',
        name: `Box ${i}`,
        shape: { kind: 'rectangle' },
        bounds: { x: i, y: 10, width: 20, height: 20 },
      }));
      c.slides[0].triggers = [];
      return c;
    };
    const mountDense = () => {
      const documents = useDocumentStore();
      documents.open(dense(), undefined, { persistent: true });
      const selection = useSelectionStore();
      selection.selectSlide('s1');
      wrapper = mount(Timeline, { attachTo: document.body });
      return { documents, selection, w: wrapper };
    };
    const drawn = () => wrapper!.findAll('.dm-timeline__rows > [data-row-id]');
    const spacerRows = () =>
      wrapper!
        .findAll('.dm-timeline__spacer')
        .reduce((n, s) => n + parseFloat((s.element as HTMLElement).style.height) / 27, 0);

    it('draws a bounded number of rows, with spacers for the rest and each row placed in the whole list', async () => {
      const { w } = mountDense();
      await nextTick();
      const rows = drawn();
      expect(rows.length).toBeGreaterThan(5);
      expect(rows.length).toBeLessThan(60);
      expect(rows.length + spacerRows()).toBeCloseTo(600);
      // Front first: the last object is the top row.
      expect(rows[0]!.attributes('data-row-id')).toBe('o599');
      expect(rows[0]!.attributes('aria-posinset')).toBe('1');
      expect(rows.every((r) => r.attributes('aria-setsize') === '600')).toBe(true);
      expect(w.findAll('.dm-timeline__rows .dm-timeline__playhead')).toHaveLength(0);
      expect(w.findAll('.dm-timeline__body > .dm-timeline__playhead')).toHaveLength(1);
    });

    it('redraws only the row whose object a change touched', async () => {
      const { documents, w } = mountDense();
      await nextTick();
      // A row's rendered tree is replaced exactly when the row renders again.
      const trees = () =>
        new Map(w.findAllComponents(TimelineRow).map((c) => [c.props('row').id as string, c.vm.$.subTree]));
      const before = trees();
      const slideObjects = () => (documents.doc!.slides as any)[0].objects as any[];
      const at = (id: string) => slideObjects().findIndex((o) => o.id === id);
      const set = (id: string, prop: string[], after: JsonValue) => ({
        kind: 'set' as const,
        target: { type: 'object' as const, id, slideId: 's1' },
        prop,
        after,
      });
      documents.edit('Nudge', [set('o598', ['bounds', 'x'], 700)]);
      await nextTick();
      const nudged = trees();
      expect([...nudged].filter(([id, t]) => before.get(id) !== t).map(([id]) => id)).toEqual([]);

      documents.edit('Rename', [set('o597', ['name'], 'Renamed')]);
      await nextTick();
      expect([...trees()].filter(([id, t]) => nudged.get(id) !== t).map(([id]) => id)).toEqual(['o597']);
      expect(w.get('[data-row-id="o597"]').text()).toContain('Renamed');
      expect(at('o597')).toBe(597);
    });

    it('draws a far row once it is selected, and keeps it while focused as keys move it', async () => {
      const { documents, selection, w } = mountDense();
      await nextTick();
      expect(w.find('[data-row-id="o5"]').exists()).toBe(false);
      selection.selectObject('o5');
      await nextTick();
      const row = w.get('[data-row-id="o5"]');
      expect(row.attributes('aria-posinset')).toBe('595');
      expect(drawn().length).toBeLessThan(60);

      const button = w.get('[data-row-select="o5"]');
      (button.element as HTMLElement).focus();
      selection.selectObject('o300');
      await nextTick();
      for (let i = 0; i < 3; i += 1) {
        await w.get('[data-row-select="o5"]').trigger('keydown', { key: 'ArrowDown', altKey: true, shiftKey: true });
        await nextTick();
      }
      expect((documents.doc!.slides as any)[0].objects.slice(0, 6).map((o: any) => o.id)).toEqual([
        'o0',
        'o1',
        'o5',
        'o2',
        'o3',
        'o4',
      ]);
      expect(w.get('[data-row-id="o5"]').attributes('aria-posinset')).toBe('598');
      expect(document.activeElement).toBe(w.get('[data-row-select="o5"]').element);
      expect(w.find('[data-row-id="o300"]').exists()).toBe(true);
      expect(status()).toBe('Box 5. Now 598 of 600 from the front of the base layer.');
    });
  });
});
