import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';

import { useOnSlideTextStore, NOT_ON_STAGE } from '../../src/stores/on-slide-text';
import { useSelectionStore } from '../../src/stores/selection';
import { sharedPropertyRefusal, stateEditMode } from '../../src/stores/state-edit';

beforeEach(() => setActivePinia(createPinia()));

describe('selection store', () => {
  it('selecting a slide clears everything that belongs to the previous one', () => {
    const s = useSelectionStore();
    s.selectSlide('s1');
    s.selectLayer('L1');
    s.setSelectedObjects(['a', 'b']);
    s.setPlayhead(3);
    s.setPreviewState('playing');
    s.revealTrigger('t1');
    s.selectBlock('b1');
    s.selectSlide('s2');
    expect(s.$state).toMatchObject({
      currentSlideId: 's2',
      selectedSlideIds: ['s2'],
      editingLayerId: null,
      selectedObjectId: null,
      selectedObjectIds: [],
      playheadSeconds: 0,
      previewState: 'stopped',
      revealedTriggerId: null,
      selectedBlockId: null,
    });
    s.selectSlide(null);
    expect(s.selectedSlideIds).toEqual([]);
  });

  it.each([
    ['the only selected slide stays selected', ['s1'], 's1', 's1', ['s1'], 's1'],
    ['a new slide is appended and made current', ['s1'], 's1', 's2', ['s1', 's2'], 's2'],
    [
      'removing the current slide moves current to the last remaining',
      ['s1', 's2', 's3'],
      's3',
      's3',
      ['s1', 's2'],
      's2',
    ],
    ['an empty list starts from the current slide', [], 's1', 's2', ['s1', 's2'], 's2'],
  ])('toggling slides: %s', (_name, selected, current, toggled, list, primary) => {
    const s = useSelectionStore();
    s.setSelectedSlides(selected, current);
    if (selected.length === 0) {
      s.selectedSlideIds = [];
      s.currentSlideId = current;
    }
    s.toggleSlideSelection(toggled);
    expect(s.selectedSlideIds).toEqual(list);
    expect(s.currentSlideId).toBe(primary);
  });

  it('selects a contiguous run of slides, or only the clicked slide when the anchor is unknown', () => {
    const s = useSelectionStore();
    const order = ['a', 'b', 'c', 'd', 'e'];
    s.selectSlide('d');
    s.selectSlideRange('b', order);
    expect(s.selectedSlideIds).toEqual(['b', 'c', 'd']);
    expect(s.currentSlideId).toBe('b');
    s.selectSlide('zz');
    s.selectSlideRange('c', order);
    expect(s.selectedSlideIds).toEqual(['c']);
  });

  it('keeps object lists free of duplicates with the primary the last one added', () => {
    const s = useSelectionStore();
    s.setSelectedObjects(['a', 'b', 'a', '', 'c'], 'zz');
    expect(s.selectedObjectIds).toEqual(['a', 'b', 'c']);
    expect(s.selectedObjectId).toBe('c');
    s.toggleObjectSelection('b');
    expect(s.selectedObjectIds).toEqual(['a', 'c']);
    expect(s.selectedObjectId).toBe('c');
    s.toggleObjectSelection('c');
    expect(s.selectedObjectId).toBe('a');
    s.toggleObjectSelection('d');
    expect(s.selectedObjectId).toBe('d');
    s.setObjectLocked('a', true);
    s.setObjectLocked('a', true);
    expect(s.lockedObjectIds).toEqual(['a']);
    expect(s.toggleObjectHidden('a')).toBe(true);
    expect(s.toggleObjectHidden('a')).toBe(false);
    s.setTriggerReferenceFilter(['t', 't', 'u']);
    expect(s.triggerReferenceFilter).toEqual(['t', 'u']);
    s.setPlayhead(-4);
    expect(s.playheadSeconds).toBe(0);
  });

  it('leaves the course and variables tabs for properties when an object is selected, not when deselected', () => {
    const s = useSelectionStore();
    s.setInspectorTab('variables');
    s.selectObject(null);
    expect(s.activeInspectorTab).toBe('variables');
    s.selectObject('a');
    expect(s.activeInspectorTab).toBe('properties');
    s.setInspectorTab('triggers');
    s.selectObject('b');
    expect(s.activeInspectorTab).toBe('triggers');
  });

  it('ties the editing state to the previewed state', () => {
    const s = useSelectionStore();
    s.setEditingStateName('Hover');
    expect(stateEditMode(s)).toEqual({ kind: 'editing', stateName: 'Hover' });
    expect(sharedPropertyRefusal(stateEditMode(s), 'Position and size')).toBe(
      'Position and size: shared by every state, so it cannot be set for Hover alone. Choose Back to Normal to change it.',
    );
    s.previewedStateName = 'Down';
    expect(s.editingStateName).toBeNull();
    expect(stateEditMode(s)).toEqual({ kind: 'previewing', stateName: 'Down' });
    expect(sharedPropertyRefusal(stateEditMode(s), 'x')).toBe(
      'Previewing the Down state. Click Edit look to change it.',
    );
    s.selectObject('a');
    expect(stateEditMode(s)).toEqual({ kind: 'none' });
  });

  it('remembers the course settings section and resets to the course tab', () => {
    const s = useSelectionStore();
    s.openCourseSettings();
    expect(s.courseSettingsSection).toBe('general');
    s.openCourseSettings('player');
    s.closeCourseSettings();
    s.openCourseSettings();
    expect(s.courseSettingsSection).toBe('player');
    s.requestNewBlockInteraction('b1');
    const first = s.newBlockInteractionRequest;
    s.requestNewBlockInteraction('b1');
    expect(s.newBlockInteractionRequest).not.toEqual(first);
    expect(s.activeInspectorTab).toBe('triggers');
    s.setObjectLocked('a', true);
    s.reset();
    expect(s.activeInspectorTab).toBe('course');
    expect(s.lockedObjectIds).toEqual([]);
    expect(s.courseSettingsSection).toBeNull();
  });
});

describe('on-slide text bridge', () => {
  it('answers for the registered stage and refuses without one', () => {
    const bridge = useOnSlideTextStore();
    expect(bridge.refusal({ objectId: 'a' })).toBe(NOT_ON_STAGE);
    const unregister = bridge.register({ refusal: () => undefined, start: () => 'No.' });
    expect(bridge.refusal({ objectId: 'a' })).toBeUndefined();
    expect(bridge.start({ objectId: 'a' })).toBe('No.');
    expect(bridge.startBlock({ objectId: 'a', blockId: 'b' })).toBe(NOT_ON_STAGE);
    const before = bridge.version;
    unregister();
    expect(bridge.version).toBe(before + 1);
    expect(bridge.start({ objectId: 'a' })).toBe(NOT_ON_STAGE);
  });
});
