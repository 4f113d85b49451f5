// Dead ends: only a course that really offers no way on gets a finding, and it says which player
// defaults it leans on.
import { describe, expect, it } from 'vitest';
import { findDeadEnds } from '../../src/queries/dead-ends';

type Obj = Record<string, any>;
const go = (slideId = 's2') => ({ type: 'goToSlide', slideId });
const click = (id: string, actions: object[]) => ({ id, event: { type: 'click', objectId: 'b' }, actions });
const slide = (id: string, extra: Obj = {}): Obj => ({ id, kind: 'content', layout: 'fixed', objects: [], ...extra });

// Menu off and Next off everywhere, so only what the slides hold can lead on.
function course(first: Obj, player: Obj = { menu: { enabled: false }, controls: { next: false } }): Obj {
  return { id: 'c', player, slides: [slide('s1', { advance: 'user', ...first }), slide('s2')] };
}

describe('dead ends', () => {
  it.each<[string, Obj, Obj | undefined, string | null]>([
    ['nothing leads on', {}, undefined, 'never'],
    ['a button jumps on', { triggers: [click('t', [go()])] }, undefined, null],
    ['a disabled trigger jumps on', { triggers: [{ ...click('t', [go()]), enabled: false }] }, undefined, 'never'],
    ['a jump to a slide that is gone', { triggers: [click('t', [go('zz')])] }, undefined, 'never'],
    [
      'the only jump checks a condition',
      { triggers: [click('t', [{ type: 'if', condition: {}, then: [go()] }])] },
      undefined,
      'sometimes',
    ],
    ['an unmapped action may lead on', { triggers: [click('t', [{ type: 'unmapped' }])] }, undefined, null],
    ['the slide advances by itself', { advance: 'auto' }, undefined, null],
    ['the slide shows Next itself', { playerControls: { next: true } }, undefined, null],
    ['a free menu', {}, { menu: { enabled: true }, navigation: 'free', controls: { next: false } }, null],
    [
      'a restricted menu',
      {},
      { menu: { enabled: true }, navigation: 'restricted', controls: { next: false } },
      'never',
    ],
    ['the whole player bar is off', {}, { menu: { enabled: false }, controls: { playbar: false } }, 'never'],
    [
      'a shown layer holds the way on',
      {
        triggers: [click('t', [{ type: 'showLayer', layerId: 'L' }])],
        layers: [{ id: 'L', kind: 'layer', triggers: [click('u', [{ type: 'nextSlide' }])] }],
      },
      undefined,
      null,
    ],
    [
      'a layer that is never shown holds the way on',
      { layers: [{ id: 'L', kind: 'layer', triggers: [click('u', [{ type: 'nextSlide' }])] }] },
      undefined,
      'never',
    ],
  ])('%s', (_name, first, player, when) => {
    const found = findDeadEnds(course(first, player)).filter((f) => f.kind === 'slide');
    expect(found.map((f) => f.when)).toEqual(when ? [when] : []);
  });

  it('follows action groups, also when they call each other', () => {
    const doc = course({ triggers: [click('t', [{ type: 'runActionGroup', actionGroupId: 'g1' }])] });
    doc.actionGroups = [
      { id: 'g1', name: 'One', actions: [{ type: 'runActionGroup', actionGroupId: 'g2' }] },
      { id: 'g2', name: 'Two', actions: [{ type: 'runActionGroup', actionGroupId: 'g1' }] },
    ];
    expect(findDeadEnds(doc).map((f) => f.when)).toEqual(['never']);
    doc.actionGroups[1].actions.push(go());
    expect(findDeadEnds(doc)).toEqual([]);
  });

  it('never flags the last slide, quiz slides or block slides', () => {
    const doc = course({ kind: 'question', questionId: 'q' });
    doc.slides.splice(1, 0, slide('s1b', { layout: 'blocks', blocks: [] }));
    expect(findDeadEnds(doc)).toEqual([]);
    doc.slides.splice(1, 0, slide('s1c'));
    expect(findDeadEnds(doc).map((f) => f.slideId)).toEqual(['s1c']);
  });

  it('names the defaults it rests on, and none that the course sets', () => {
    const leans = findDeadEnds({
      id: 'c',
      player: { navigation: 'locked', controls: { next: false } },
      slides: [slide('s1'), slide('s2')],
    });
    expect(leans).toEqual([
      expect.objectContaining({ slideId: 's1', defaults: ['player.menu.enabled', 'slide.advance'] }),
    ]);
    expect(findDeadEnds(course({}))[0]!.defaults).toEqual(['player.navigation']);
  });

  it('flags a blocking layer that nothing closes, and not one that closes itself', () => {
    const layer = (id: string, extra: Obj) => ({ id, kind: 'layer', modal: true, initiallyVisible: true, ...extra });
    const doc = course({
      triggers: [click('t', [go()])],
      layers: [
        layer('stuck', {}),
        layer('closes', { triggers: [click('c', [{ type: 'hideLayer' }])] }),
        layer('ends', { hideOnTimelineEnd: true }),
        layer('other', { triggers: [click('o', [{ type: 'hideLayer', layerId: 'stuck' }])] }),
        { id: 'open', kind: 'layer', initiallyVisible: true },
        { id: 'fb', kind: 'feedback', feedbackRole: 'correct', modal: true, initiallyVisible: true },
      ],
    });
    expect(findDeadEnds(doc).map((f) => [f.kind, f.layerId, f.when])).toEqual([
      ['layer', 'stuck', 'never'],
      ['layer', 'other', 'never'],
    ]);
  });
});
