import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ref } from 'vue';

import { createSlideStructure, DRAG_STALE, NAME_REQUIRED, TRIGGER_HINT } from '../../src/slides-panel/slide-structure';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';
import { sectionedCourse } from './fixture';

function setup(doc = sectionedCourse(), current: string | undefined = 's1') {
  const store = useDocumentStore();
  store.open(doc, undefined, { persistent: true });
  const currentSlideId = ref<string | undefined>(current);
  const said: string[] = [];
  const structure = createSlideStructure({ documents: store, currentSlideId, announce: (t) => said.push(t) });
  const order = () => (store.doc!.slides as Array<{ id: string }>).map((s) => s.id);
  const members = (id: string) =>
    (store.doc!.sections as Array<{ id: string; slideIds: string[] }>).find((s) => s.id === id)!.slideIds;
  return { store, currentSlideId, structure, said, order, members };
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('adding', () => {
  it('adds a slide after the current one in its section, selects it and announces it', () => {
    const { structure, store, currentSlideId, said, order, members } = setup();
    structure.addSlideAfterSelected('two-columns');
    expect(structure.state.pendingAdd).toMatchObject({
      kind: 'slide',
      afterSlideId: 's1',
      anchorTitle: 'Welcome',
      layout: 'two-columns',
    });
    expect(structure.confirmPendingAdd('   ')).toBe(false);
    expect(structure.state.addRefusal).toBe(NAME_REQUIRED.slide);
    expect(structure.confirmPendingAdd(' Goals ')).toBe(true);
    const added = currentSlideId.value!;
    expect(order()).toEqual(['s1', added, 's2', 's3', 's4']);
    expect(members('sec-a')).toEqual(['s1', added, 's2']);
    expect(said.at(-1)).toBe('Added two-column slide "Goals" after "Welcome" and selected it.');
    expect(structure.state.newSlideLayout).toBe('two-columns');
    expect(store.log.entries).toHaveLength(1);
    // Undoing the add returns to the slide it was made after, and says so.
    store.undo();
    expect(currentSlideId.value).toBe('s1');
    expect(said.at(-1)).toBe('Undid: Add slide Goals.');
    store.redo();
    expect(said.at(-1)).toBe('Redid: Add slide Goals.');
  });

  it('opens one add dialog at a time and adds sections after the active one', () => {
    const { structure, said, store } = setup(sectionedCourse(), 's3');
    structure.addSectionAfterCurrent();
    structure.addSlideAfterSelected();
    expect(structure.state.pendingAdd?.kind).toBe('section');
    expect(structure.confirmPendingAdd('')).toBe(false);
    expect(structure.state.addRefusal).toBe('Enter a section name.');
    expect(structure.confirmPendingAdd('Extra')).toBe(true);
    const sections = (store.doc!.sections as Array<{ id: string; title: string }>).map((s) => s.title);
    expect(sections).toEqual(['Basics', 'Practice', 'Extra', '']);
    expect(said.at(-1)).toBe('Added section "Extra".');
  });

  it('adds a layer to a slide, makes that slide current and names the layer', () => {
    const layers: string[] = [];
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const currentSlideId = ref<string | undefined>('s1');
    const structure = createSlideStructure({
      documents: store,
      currentSlideId,
      selectLayer: (_s, id) => layers.push(id),
    });
    structure.requestAddLayer('s3', 'Feedback');
    expect(structure.confirmPendingAdd('  ')).toBe(false);
    expect(structure.state.addRefusal).toBe('Enter a layer name.');
    expect(structure.confirmPendingAdd('Feedback')).toBe(true);
    expect(currentSlideId.value).toBe('s3');
    const slide = (store.doc!.slides as Array<{ id: string; layers?: Array<{ id: string; name: string }> }>)[2]!;
    expect(slide.layers?.map((l) => [l.id, l.name])).toEqual([[layers[0], 'Feedback']]);
    expect(structure.state.layerStatusMessage).toBe('Added layer "Feedback" and selected it.');
  });
});

describe('duplicating and moving', () => {
  it('duplicates the current slide and selects the copy', () => {
    const { structure, currentSlideId, said, order } = setup(sectionedCourse(), 's2');
    structure.duplicateSelectedSlide();
    expect(order()).toEqual(['s1', 's2', currentSlideId.value, 's3', 's4']);
    expect(said.at(-1)).toBe('Duplicated slide "Rules" and selected the copy.');
  });

  it('moves up and down in course order, crossing into the neighbouring section', () => {
    const { structure, currentSlideId, said, order, members } = setup(sectionedCourse(), 's3');
    structure.moveSelectedSlide(-1);
    expect(order()).toEqual(['s1', 's2', 's3', 's4']);
    expect(members('sec-a')).toEqual(['s1', 's2', 's3']);
    expect(members('sec-b')).toEqual([]);
    expect(said.at(-1)).toBe('Moved slide "Quiz time" up to position 3.');
    structure.moveSelectedSlide(-1);
    expect(order()).toEqual(['s1', 's3', 's2', 's4']);
    expect(said.at(-1)).toBe('Moved slide "Quiz time" up to position 2.');
    expect(currentSlideId.value).toBe('s3');
  });

  it('drags a slide into another section and refuses a drag the course changed under', () => {
    const { structure, store, said, order, members } = setup();
    expect(structure.beginSlideDrag('s4')).toBe(true);
    expect(structure.dropSlide({ sectionId: 'sec-b', beforeSlideId: 's3' })).toBe(true);
    expect(order()).toEqual(['s1', 's2', 's4', 's3']);
    expect(members('sec-b')).toEqual(['s4', 's3']);
    expect(said.at(-1)).toBe('Moved slide "Wrap up" to Practice, position 1.');
    expect(store.log.entries).toHaveLength(1);

    structure.beginSlideDrag('s1');
    store.undo();
    expect(structure.dropSlide({ sectionId: 'sec-b' })).toBe(false);
    expect(structure.state.refusalAlert?.summary).toBe(DRAG_STALE);
    expect(order()).toEqual(['s1', 's2', 's3', 's4']);
  });

  it('refuses to move a slide that two sections list', () => {
    const doc = sectionedCourse();
    doc.sections[1].slideIds.push('s1');
    const { structure, store } = setup(doc);
    structure.moveSelectedSlideToSection(null);
    expect(structure.state.refusalAlert?.summary).toBe(
      'This slide belongs to more than one section, so it cannot be moved here.',
    );
    expect(store.log.entries).toHaveLength(0);
  });
});

describe('deleting', () => {
  it('previews a slide an interaction jumps to and shows the interaction sentence instead of deleting', () => {
    const { structure, store } = setup(sectionedCourse(), 's4');
    structure.requestDeleteSelectedSlide();
    const pending = structure.state.pendingDelete!;
    expect(pending).toMatchObject({ kind: 'slide', id: 's4', title: 'Wrap up', preview: { ok: false } });
    expect(pending.triggers.map((t) => [t.trigger.id, t.slideId])).toEqual([['tr1', 's3']]);
    expect(pending.triggerSentence).toBe(
      'Cannot delete “Wrap up” while an interaction uses it: “When the learner clicks Go on, jump to slide Wrap up”. Edit or remove the interaction first.',
    );
    expect(structure.confirmPendingDelete()).toBe(false);
    expect(structure.state.dialogRefusal?.problems[0]?.hint).toBe(TRIGGER_HINT);
    expect(store.log.entries).toHaveLength(0);
  });

  it('deletes the current slide and selects the slide that took its place, or the new last one', () => {
    const { structure, currentSlideId, said, order } = setup(sectionedCourse(), 's2');
    structure.requestDeleteSelectedSlide();
    expect(structure.state.pendingDelete?.preview).toEqual({ ok: true });
    expect(structure.confirmPendingDelete()).toBe(true);
    expect(order()).toEqual(['s1', 's3', 's4']);
    expect(currentSlideId.value).toBe('s3');
    expect(said.at(-1)).toBe('Deleted slide "Rules".');

    const doc = sectionedCourse();
    doc.slides[2].triggers = [];
    const last = setup(doc, 's4');
    last.structure.requestDeleteSelectedSlide();
    expect(last.structure.confirmPendingDelete()).toBe(true);
    expect(last.currentSlideId.value).toBe('s3');
  });

  it('deletes a section and keeps its slides', () => {
    const { structure, said, order, store } = setup(sectionedCourse(), 's3');
    structure.requestDeleteSection('sec-b');
    expect(structure.state.pendingDelete).toMatchObject({ kind: 'section', title: 'Practice', preview: { ok: true } });
    expect(structure.confirmPendingDelete()).toBe(true);
    expect(order()).toEqual(['s1', 's2', 's3', 's4']);
    expect((store.doc!.sections as unknown[]).length).toBe(2);
    expect(said.at(-1)).toBe('Deleted section "Practice".');
  });
});

describe('selection in the panel', () => {
  it('selects ranges in visible order, toggles with the modifier and keeps a lone toggled slide selected', () => {
    const { structure, currentSlideId } = setup();
    structure.selectSlideRange('s3', ['s1', 's2', 's3', 's4']);
    expect(structure.selectedSlideIds.value).toEqual(['s1', 's2', 's3']);
    expect(currentSlideId.value).toBe('s3');
    structure.toggleSlideSelection('s3');
    expect(structure.selectedSlideIds.value).toEqual(['s1', 's2']);
    expect(currentSlideId.value).toBe('s2');
    structure.selectSlide('s4');
    structure.toggleSlideSelection('s4');
    expect(structure.selectedSlideIds.value).toEqual(['s4']);
  });

  it('keeps the current slide of the shell and the selection store in step', () => {
    const store = useDocumentStore();
    store.open(sectionedCourse(), undefined, { persistent: true });
    const selection = useSelectionStore();
    const currentSlideId = ref<string | undefined>('s2');
    const structure = createSlideStructure({ documents: store, currentSlideId, selection });
    expect(selection.currentSlideId).toBe('s2');
    structure.selectSlideRange('s4', ['s1', 's2', 's3', 's4']);
    expect(selection.selectedSlideIds).toEqual(['s2', 's3', 's4']);
    expect(currentSlideId.value).toBe('s4');
    selection.selectSlide('s1');
    expect(currentSlideId.value).toBe('s1');
    currentSlideId.value = 's3';
    expect(selection.currentSlideId).toBe('s3');
    expect(structure.isSlideSelected('s3')).toBe(true);
  });

  it('clears its state when another course opens', () => {
    const { structure, store } = setup();
    structure.addSlideAfterSelected();
    structure.beginSlideDrag('s1');
    store.open(sectionedCourse(), undefined, { persistent: true });
    expect(structure.state.pendingAdd).toBeUndefined();
    expect(structure.draggedSlide.value).toBeUndefined();
  });
});
