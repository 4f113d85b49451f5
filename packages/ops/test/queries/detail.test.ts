import { describe, expect, it } from 'vitest';
import { objectById, slideDetail, slideSummary, unlinkedButtonBlocks } from '../../src/queries/detail';

function course(): any {
  return {
    id: 'c',
    title: 'Detail',
    sections: [{ id: 'sec', title: 'S', slideIds: ['s1'] }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'One',
        durationSeconds: 5,
        objects: [
          {
            id: 'btn',
            type: 'button',
            name: 'Go',
            bounds: { x: 1, y: 2, width: 3, height: 4 },
            text: { plain: 'Go on' },
            accessibility: { altText: 'Go on', role: 'button', hidden: false },
            states: [{ name: 'Pressed', builtIn: 'down', text: { plain: 'Going' } }],
          },
          { id: 'vid', type: 'video', media: { assetId: 'a', bookmarks: [{ id: 'bm', timeSeconds: 1 }] }, states: [] },
        ],
        blocks: [
          { id: 'qb', type: 'question', questionId: 'q1' },
          { id: 'tb', type: 'text', text: { plain: 'Hi' } },
        ],
        layers: [
          {
            id: 'L',
            kind: 'feedback',
            name: 'Well done',
            modal: true,
            objects: [{ id: 'lo', type: 'text', text: { plain: 'Yes' } }],
            blocks: [
              { id: 'lb', type: 'button', text: { plain: 'Close' } },
              { id: 'lb2', type: 'button', text: { plain: 'Linked' }, link: { slideId: 's1' } },
            ],
            triggers: [{ id: 'lt', event: { type: 'click', objectId: 'lo' }, actions: [{ type: 'hideLayer' }] }],
          },
        ],
        triggers: [
          { id: 't', event: { type: 'click', objectId: 'btn' }, actions: [{ type: 'showLayer', layerId: 'L' }] },
        ],
      },
      {
        id: 's2',
        kind: 'content',
        layout: 'blocks',
        blocks: [
          { id: 'b-clicked', type: 'button', text: { plain: 'Clicked' } },
          { id: 'box', type: 'container', blocks: [{ id: 'b-deep', type: 'button' }] },
        ],
        triggers: [{ id: 't2', event: { type: 'click', blockId: 'b-clicked' }, actions: [{ type: 'nextSlide' }] }],
      },
    ],
  };
}

describe('slide and object detail', () => {
  it('shows objects, blocks with their editability, layers and worded triggers', () => {
    const d = slideDetail(course(), 's1');
    expect(d).toMatchObject({
      id: 's1',
      kind: 'content',
      layout: 'fixed',
      title: 'One',
      sectionId: 'sec',
      durationSeconds: 5,
    });
    expect((d.objects as any[])[0]).toEqual({
      id: 'btn',
      type: 'button',
      slideId: 's1',
      name: 'Go',
      bounds: { x: 1, y: 2, width: 3, height: 4 },
      text: 'Go on',
      altText: 'Go on',
      role: 'button',
      hiddenFromA11y: false,
      states: [{ name: 'Pressed', builtIn: 'down', text: 'Going' }],
    });
    expect((d.objects as any[])[1]).toMatchObject({ assetId: 'a', mediaBookmarks: [{ id: 'bm', timeSeconds: 1 }] });
    expect(d.blocks).toEqual([
      {
        id: 'qb',
        type: 'question',
        slideId: 's1',
        editable: false,
        editHint: 'Try: call set_question_content with questionId "q1" to edit the question prompt and choices.',
        questionId: 'q1',
      },
      { id: 'tb', type: 'text', slideId: 's1', editable: true, text: 'Hi' },
    ]);
    expect((d.layers as any[])[0]).toMatchObject({
      id: 'L',
      kind: 'feedback',
      name: 'Well done',
      modal: true,
      objects: [{ id: 'lo', layerId: 'L' }],
      triggers: [{ id: 'lt', sentence: 'When the learner clicks Yes → Hide this layer' }],
    });
    expect((d.triggers as any[])[0].sentence).toBe('When the learner clicks Go → Show layer Well done');
    expect(slideSummary(d)).toBe('Slide "s1" (One): 2 object(s), 2 block(s), 1 layer(s), 1 trigger(s).');
  });

  it('finds an object on a layer, a block, and a block nested in a container', () => {
    expect(objectById(course(), 'lo')).toEqual({
      data: expect.objectContaining({ id: 'lo', slideId: 's1', layerId: 'L' }),
      summary: 'Object "lo" (text) on slide "s1".',
    });
    expect(objectById(course(), 'lb').data).toMatchObject({ id: 'lb', type: 'button', editable: true, layerId: 'L' });
    expect(objectById(course(), 'b-deep').summary).toBe('Object "b-deep" (button) on slide "s2".');
    expect(() => objectById(course(), 'nope')).toThrow(/Unknown ZOZ entity/);
  });

  it('lists button blocks without a link or click trigger', () => {
    expect(unlinkedButtonBlocks(course())).toEqual([
      { slideId: 's1', blockId: 'lb', label: 'the "Close" button' },
      { slideId: 's2', blockId: 'b-deep', label: 'the button' },
    ]);
  });
});
