import { describe, expect, it } from 'vitest';

import {
  MOVE_REFUSALS,
  dropPlace,
  durationText,
  filterGroups,
  panelGroups,
  planMove,
  stepPlace,
  visibleOrder,
} from '../../src/slides-panel/panel-model';
import { sectionedCourse } from './fixture';

const titles = (groups: ReturnType<typeof panelGroups>) => groups.map((g) => [g.title, g.entries.map((e) => e.id)]);

describe('panel groups', () => {
  it('lists sections in order, names untitled ones, and shows the loose group when it has slides', () => {
    const doc = sectionedCourse();
    expect(titles(panelGroups(doc))).toEqual([
      ['Basics', ['s1', 's2']],
      ['Practice', ['s3']],
      ['Section 3', []],
      ['Not in a section', ['s4']],
    ]);
    doc.sections[1].slideIds.push('s4');
    expect(panelGroups(doc).map((g) => g.title)).not.toContain('Not in a section');
    expect(panelGroups(doc, { dragging: true }).at(-1)!.title).toBe('Not in a section');
    expect(titles(panelGroups({ ...doc, sections: [] }))).toEqual([['Not in a section', ['s1', 's2', 's3', 's4']]]);
  });

  it('numbers slides in course order and tags question, results and block slides', () => {
    const doc = sectionedCourse();
    doc.slides[1].kind = 'question';
    doc.slides[2].layout = 'blocks';
    doc.quizzes = [{ id: 'q', resultsSlideId: 's4' }];
    const entries = panelGroups(doc).flatMap((g) => g.entries);
    expect(entries.map((e) => [e.number, e.tags])).toEqual([
      [1, []],
      [2, ['Q']],
      [3, ['Blocks']],
      [4, ['Results']],
    ]);
  });

  it.each([
    [{ durationSeconds: 4 }, '4.0s'],
    [{ objects: [{ timing: { startSeconds: 1, durationSeconds: 2.25 } }] }, '3.3s'],
    [{ objects: [], cuePoints: [{ timeSeconds: 7 }] }, '7.0s'],
    [{ objects: [{ id: 'x' }] }, '—'],
  ])('duration of %j is %s', (slide, text) => {
    expect(durationText(slide as never)).toBe(text);
  });

  it('filters by section or slide title and leaves collapsed groups out of the key order', () => {
    const groups = panelGroups(sectionedCourse());
    expect(titles(filterGroups(groups, 'PRACT'))).toEqual([['Practice', ['s3']]]);
    expect(titles(filterGroups(groups, 'rules'))).toEqual([['Basics', ['s2']]]);
    expect(filterGroups(groups, 'nothing like it')).toEqual([]);
    expect(visibleOrder(groups, new Set(['section:sec-a']))).toEqual(['s3', 's4']);
  });
});

describe('where a moved slide goes', () => {
  it.each([
    [
      'before a slide of another section',
      's4',
      { sectionId: 'sec-a', beforeSlideId: 's2' },
      { toIndex: 1, sectionId: 'sec-a', sectionIndex: 1 },
      'Basics',
      2,
    ],
    [
      'to the end of a section',
      's1',
      { sectionId: 'sec-b' },
      { toIndex: 2, sectionId: 'sec-b', sectionIndex: 1 },
      'Practice',
      2,
    ],
    [
      'into an empty section: before the first slide after it',
      's1',
      { sectionId: 'sec-c' },
      { toIndex: 3, sectionId: 'sec-c', sectionIndex: 0 },
      'Section 3',
      1,
    ],
    ['out of every section', 's2', { sectionId: null }, { toIndex: 3, sectionId: null }, 'Not in a section', 2],
  ])('%s', (_name, slideId, place, input, destination, position) => {
    const plan = planMove(sectionedCourse(), slideId, place);
    expect(plan).toMatchObject({ kind: 'move', input: { slideId, ...input }, destination, position });
    if (plan.kind === 'move' && input.sectionId === null) expect(plan.input).not.toHaveProperty('sectionIndex');
  });

  it('does nothing for a drop before itself or a drop that changes nothing', () => {
    const doc = sectionedCourse();
    expect(planMove(doc, 's1', { sectionId: 'sec-a', beforeSlideId: 's1' })).toEqual({ kind: 'none' });
    expect(planMove(doc, 's1', { sectionId: 'sec-a', beforeSlideId: 's2' })).toEqual({ kind: 'none' });
    expect(planMove(doc, 's2', { sectionId: 'sec-a' })).toEqual({ kind: 'none' });
    expect(planMove(doc, 's4', { sectionId: null })).toEqual({ kind: 'none' });
  });

  it('refuses stale or ambiguous moves with the sentences the author sees', () => {
    const doc = sectionedCourse();
    expect(planMove(doc, 'gone', { sectionId: null })).toEqual({ kind: 'refused', message: MOVE_REFUSALS.slideGone });
    expect(planMove(doc, 's1', { sectionId: 'sec-x' })).toEqual({
      kind: 'refused',
      message: MOVE_REFUSALS.sectionGone,
    });
    expect(planMove(doc, 's1', { sectionId: 'sec-b', beforeSlideId: 's2' })).toEqual({
      kind: 'refused',
      message: MOVE_REFUSALS.beforeGone,
    });
    doc.sections[1].slideIds.push('s1');
    expect(planMove(doc, 's1', { sectionId: 'sec-b' })).toEqual({
      kind: 'refused',
      message: MOVE_REFUSALS.manySections,
    });
    expect(MOVE_REFUSALS.manySections).toBe('This slide belongs to more than one section, so it cannot be moved here.');
  });

  it('steps across section edges: the first slide of a section goes up to the end of the previous one', () => {
    const doc = sectionedCourse();
    expect(stepPlace(doc, 's3', -1)).toEqual({ sectionId: 'sec-a' });
    expect(planMove(doc, 's3', { sectionId: 'sec-a' })).toMatchObject({
      input: { toIndex: 2, sectionId: 'sec-a', sectionIndex: 2 },
    });
    expect(stepPlace(doc, 's1', 1)).toEqual({ sectionId: 'sec-a' });
    expect(stepPlace(doc, 's2', 1)).toEqual({ sectionId: 'sec-b', beforeSlideId: 's3' });
    expect(stepPlace(doc, 's4', -1)).toEqual({ sectionId: 'sec-b' });
    expect(stepPlace(doc, 's1', -1)).toBeUndefined();
    expect(stepPlace(doc, 's4', 1)).toBeUndefined();
  });

  it('drops before an entry on its upper half, before the next one on its lower half, and at the end on a heading', () => {
    const groups = panelGroups(sectionedCourse());
    expect(dropPlace(groups, { kind: 'entry', slideId: 's2', upperHalf: true })).toEqual({
      sectionId: 'sec-a',
      beforeSlideId: 's2',
    });
    expect(dropPlace(groups, { kind: 'entry', slideId: 's1', upperHalf: false })).toEqual({
      sectionId: 'sec-a',
      beforeSlideId: 's2',
    });
    // The lower half of a section's last entry appends to that section.
    expect(dropPlace(groups, { kind: 'entry', slideId: 's2', upperHalf: false })).toEqual({ sectionId: 'sec-a' });
    expect(dropPlace(groups, { kind: 'section', sectionId: 'sec-c' })).toEqual({ sectionId: 'sec-c' });
  });
});
