import { describe, expect, it } from 'vitest';

import { layerChips, rulerTicks, splitChips } from '../../src/timeline/layers';
import {
  barOf,
  cueMarkers,
  nextCuePointName,
  nextLayerName,
  timelineLength,
  timelineRows,
  typeBadge,
} from '../../src/timeline/model';
import { advance, playFrom } from '../../src/timeline/playback';
import {
  containerPhrase,
  gapToIndex,
  positionPhrase,
  reorderWording,
  stackingRefusal,
  stepIndex,
  type Sibling,
} from '../../src/timeline/stacking';
import { NO_SCALE, dragOutcome, keyPatch, parseSeconds } from '../../src/timeline/timing-edit';

const obj = (id: string, timing?: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  id,
  type: 'shape',
  name: id.toUpperCase(),
  ...(timing ? { timing } : {}),
  ...extra,
});

describe('timeline length', () => {
  it.each([
    ['an empty slide', { id: 's', objects: [] }, true, 1],
    [
      'an object from 2 s lasting 3 s',
      { id: 's', objects: [obj('a', { startSeconds: 2, durationSeconds: 3 })] },
      true,
      5,
    ],
    ['an object without a duration ends at its start', { id: 's', objects: [obj('a', { startSeconds: 7 })] }, true, 7],
    ['a stated length wins', { id: 's', durationSeconds: 12, objects: [obj('a', { durationSeconds: 30 })] }, true, 12],
    ['a stated length below 1 s', { id: 's', durationSeconds: 0.2 }, true, 1],
    [
      'group children count',
      {
        id: 's',
        objects: [
          obj('g', undefined, { type: 'group', children: [obj('c', { startSeconds: 4, durationSeconds: 4 })] }),
        ],
      },
      true,
      8,
    ],
    ['a cue point on the base layer', { id: 's', objects: [], cuePoints: [{ id: 'c', timeSeconds: 9 }] }, true, 9],
    ['cue points do not stretch a layer', { id: 'l', objects: [], cuePoints: [{ id: 'c', timeSeconds: 9 }] }, false, 1],
  ])('%s', (_name, container, base, expected) => {
    expect(timelineLength(container as never, base)).toBe(expected);
  });
});

describe('timing bars', () => {
  it.each([
    [
      'no timing runs until the end',
      undefined,
      10,
      { start: 0, end: 10, untilEnd: true, label: '0s → end', left: 0, width: 100 },
    ],
    [
      'a duration',
      { startSeconds: 2, durationSeconds: 3 },
      10,
      { end: 5, hasDuration: true, label: '2s → 5s', left: 20, width: 30 },
    ],
    ['untilEnd false without a duration', { startSeconds: 1.26 }, 10, { untilEnd: true, label: '1.3s → end' }],
    ['an unknown end', { startSeconds: 4, untilEnd: false }, 10, { endUnknown: true, label: '4s → unknown', width: 4 }],
    ['a very short bar keeps 4 %', { startSeconds: 1, durationSeconds: 0.1 }, 10, { width: 4 }],
    [
      'a start past the length is clamped',
      { startSeconds: 20, durationSeconds: 5 },
      10,
      { left: 100, width: 4, label: '20s → 25s' },
    ],
  ])('%s', (_name, timing, length, expected) => {
    expect(barOf(timing as never, length)).toMatchObject(expected);
  });
});

describe('timeline rows', () => {
  const slide = {
    id: 's',
    objects: [
      obj('back'),
      obj('g', undefined, { type: 'group', name: 'Group', children: [obj('c1'), obj('c2')] }),
      obj(
        'front',
        { startSeconds: 0, durationSeconds: 4 },
        {
          type: 'image',
          animations: { entrance: { effect: 'fade', durationSeconds: 1 }, exit: { effect: 'fly', durationSeconds: 3 } },
        },
      ),
    ],
  };
  const rows = timelineRows(slide.objects as never, 10);

  it('lists the front first, depth-first, with sibling places', () => {
    expect(rows.map((r) => [r.id, r.depth, r.parentId, r.siblingIndex, r.siblingCount])).toEqual([
      ['front', 0, null, 2, 3],
      ['g', 0, null, 1, 3],
      ['c2', 1, 'g', 1, 2],
      ['c1', 1, 'g', 0, 2],
      ['back', 0, null, 0, 3],
    ]);
  });

  it('carries badges, labels and the animation parts capped at half the bar', () => {
    const front = rows[0]!;
    expect(front.badge).toBe('IMG');
    expect(front.label).toBe('FRONT');
    expect(front.animations).toEqual([
      { kind: 'entrance', effect: 'fade', share: 0.25 },
      { kind: 'exit', effect: 'fly', share: 0.5 },
    ]);
    expect(front.animationTitle).toBe('Entrance: fade · Exit: fly');
  });

  it.each([
    ['image', 'IMG'],
    ['vector', 'VEC'],
    ['button', 'BTN'],
    ['video', 'VID'],
    ['audio', 'AUD'],
    ['group', 'GRP'],
    ['shape', 'SHAPE'],
    ['text', 'TEXT'],
    ['hotspot', 'HOTSP'],
    ['web', 'WEB'],
  ])('badge of %s is %s', (type, badge) => expect(typeBadge(type)).toBe(badge));
});

describe('timing drags', () => {
  const drag = { trackWidth: 500, start: 2, end: 5, length: 10 };
  it.each([
    ['under 2 px changes nothing', 'move', 1.5, false, null],
    ['moving by 50 px is 1 s', 'move', 50, false, { startSeconds: 3 }],
    ['moving never goes below 0', 'move', -400, false, { startSeconds: 0 }],
    ['moving rounds to 0.1 s', 'move', 13, false, { startSeconds: 2.3 }],
    ['resizing lengthens the duration', 'resize', 60, false, { durationSeconds: 4.2 }],
    ['resizing never goes below the start', 'resize', -400, false, { durationSeconds: 0 }],
    ['the end within 0.05 s of the length is until end', 'resize', 249, false, { untilEnd: true }],
    ['the end just outside the zone keeps a duration', 'resize', 245, false, { durationSeconds: 7.9 }],
    ['the pointer at the right edge is until end', 'resize', 10, true, { untilEnd: true }],
  ])('%s', (_name, mode, delta, edge, patch) => {
    expect(dragOutcome({ ...drag, mode: mode as 'move' | 'resize' }, delta as number, edge as boolean)).toEqual({
      ok: true,
      patch,
    });
  });

  it.each([0, Number.NaN, Number.POSITIVE_INFINITY])('a track of width %s has no finite scale', (width) => {
    expect(dragOutcome({ ...drag, mode: 'move', trackWidth: width }, 50)).toEqual({ ok: false, message: NO_SCALE });
  });
});

describe('timing keys', () => {
  const bar = barOf({ startSeconds: 2, durationSeconds: 3 }, 10);
  it.each([
    ['Right moves the start by 0.1 s', { key: 'ArrowRight' }, false, { startSeconds: 2.1 }],
    ['Shift+Right moves the start by 1 s', { key: 'ArrowRight', shiftKey: true }, false, { startSeconds: 3 }],
    ['Left never goes below 0', { key: 'ArrowLeft', shiftKey: true }, false, { startSeconds: 1 }],
    ['Alt+Right lengthens by 0.1 s', { key: 'ArrowRight', altKey: true }, false, { durationSeconds: 3.1 }],
    ['the end handle changes the duration', { key: 'ArrowLeft' }, true, { durationSeconds: 2.9 }],
    ['other keys do nothing', { key: 'ArrowUp' }, false, null],
  ])('%s', (_name, key, endHandle, patch) => {
    expect(keyPatch(key, bar, 10, endHandle as boolean)).toEqual(patch);
  });

  it('an until-end bar lengthens from the time left, an unknown end from 0', () => {
    expect(keyPatch({ key: 'ArrowRight', altKey: true }, barOf({ startSeconds: 4 }, 10), 10)).toEqual({
      durationSeconds: 6.1,
    });
    expect(keyPatch({ key: 'ArrowRight', altKey: true }, barOf({ startSeconds: 4, untilEnd: false }, 10), 10)).toEqual({
      durationSeconds: 0.1,
    });
  });
});

describe('seconds fields', () => {
  it.each([
    ['1e1', 10],
    ['+2', 2],
    ['  3.14 ', 3.1],
    ['.5', 0.5],
    ['7.', 7],
    ['', null],
    ['   ', null],
    ['-1', undefined],
    ['1e400', undefined],
    ['Infinity', undefined],
    ['0x10', undefined],
    ['1,5', undefined],
    ['2s', undefined],
    ['NaN', undefined],
  ])('%j gives %s', (text, expected) => expect(parseSeconds(text)).toBe(expected));
});

describe('stacking order', () => {
  const row = (over: Partial<Sibling> = {}): Sibling => ({
    label: 'Logo',
    locked: false,
    index: 1,
    count: 3,
    container: 'the base layer',
    ...over,
  });
  const view = { slideOpen: true, breakpoint: false, statePreview: false };

  it.each([
    ['no slide', { ...view, slideOpen: false }, row(), 'Open a slide first.'],
    ['a block slide', { ...view, blockHint: 'Blocks.' }, row(), 'Blocks.'],
    [
      'a breakpoint',
      { ...view, breakpoint: true },
      row(),
      'Breakpoint positions are read-only. Select Base to change the stacking order.',
    ],
    ['a state preview', { ...view, statePreview: true }, row(), 'State previews are read-only.'],
    [
      'a locked row',
      view,
      row({ locked: true }),
      "Logo is locked in this editor session. Unlock it from the row's ⋯ menu to change its stacking order.",
    ],
    [
      'the only sibling',
      view,
      row({ index: 0, count: 1, container: 'group Card' }),
      'Logo is the only object in group Card.',
    ],
    ['a movable row', view, row(), undefined],
  ])('%s', (_name, v, r, expected) => expect(stackingRefusal(v, r)).toBe(expected));

  it('names the container', () => {
    expect(containerPhrase('Card', 'Popup')).toBe('group Card');
    expect(containerPhrase(null, 'Popup')).toBe('layer Popup');
    expect(containerPhrase(null, null)).toBe('the base layer');
  });

  it('steps one place and refuses at the ends', () => {
    expect(stepIndex(row(), 'front')).toEqual({ toIndex: 2 });
    expect(stepIndex(row({ index: 2 }), 'front')).toEqual({
      message: 'Logo is already at the front of the base layer.',
    });
    expect(stepIndex(row({ index: 0 }), 'back')).toEqual({ message: 'Logo is already at the back of the base layer.' });
  });

  it.each([
    // Rows front first: index 3 is row 0. Gaps above each row, 4 below the last.
    [3, 4, 0, undefined],
    [3, 4, 1, undefined],
    [3, 4, 2, 2],
    [3, 4, 4, 0],
    [0, 4, 0, 3],
    [0, 4, 3, undefined],
    [1, 4, 1, 2],
  ])('from index %i of %i into gap %i gives %s', (from, count, gap, to) => {
    expect(gapToIndex(from, count, gap)).toBe(to);
  });

  it.each([
    [2, 3, 'at the front'],
    [0, 3, 'at the back'],
    [1, 4, '3 of 4 from the front'],
    [2, 4, '2 of 4 from the front'],
  ])('index %i of %i reads %s', (i, n, phrase) => expect(positionPhrase(i, n)).toBe(phrase));

  it('labels and announces a move', () => {
    expect(reorderWording(row(), 2, 'Title')).toEqual({
      label: 'Moved Logo in front of Title',
      announcement: 'Logo. Now at the front of the base layer.',
    });
    expect(reorderWording(row({ count: 4, index: 2 }), 1, undefined)).toEqual({
      label: 'Moved Logo behind the next object',
      announcement: 'Logo. Now 3 of 4 from the front of the base layer.',
    });
  });
});

describe('cue points', () => {
  it.each([
    [[], 'Cue point 1'],
    [[{ id: 'a', timeSeconds: 1 }], 'Cue point 2'],
    [
      [
        { id: 'a', timeSeconds: 1 },
        { id: 'b', name: 'cue point 3', timeSeconds: 2 },
      ],
      'Cue point 4',
    ],
    [[{ id: 'a', name: 'CUE POINT 2', timeSeconds: 1 }], 'Cue point 3'],
  ])('after %j the new one is %s', (cues, name) => expect(nextCuePointName(cues)).toBe(name));

  it('layers are named the same way', () => {
    expect(nextLayerName([{ id: 'l1', name: 'layer 2' }])).toBe('Layer 3');
  });

  it('sorts markers by time then id, caps them at 86 % and stacks equal places', () => {
    const markers = cueMarkers(
      [
        { id: 'z', timeSeconds: 2 },
        { id: 'b', name: 'Intro', timeSeconds: 1 },
        { id: 'a', timeSeconds: 2 },
        { id: 'late', timeSeconds: 10 },
      ],
      10,
    );
    expect(markers.map((m) => [m.id, m.display, m.left, m.offsetPx])).toEqual([
      ['b', 'Intro (1s)', 10, 0],
      ['a', 'Cue point 3 (2s)', 20, 0],
      ['z', 'Cue point 1 (2s)', 20, 18],
      ['late', 'Cue point 4 (10s)', 86, 0],
    ]);
  });
});

describe('layer chips and the ruler', () => {
  const slide = {
    id: 's',
    objects: [obj('a', { durationSeconds: 3 })],
    layers: [
      { id: 'l1', kind: 'feedback', feedbackRole: 'correct', name: 'Right', objects: [] },
      { id: 'l2', kind: 'panel', initiallyVisible: true, objects: [obj('b'), obj('c')] },
      { id: 'l3', kind: 'feedback', objects: [] },
    ],
  };

  it('describes each layer', () => {
    expect(layerChips(slide as never, null)).toEqual([
      { id: null, name: 'Base layer', meta: '1 obj · 3 s', tags: [] },
      { id: 'l1', name: 'Right', meta: '0 obj · 1 s', tags: ['feedback · correct'] },
      { id: 'l2', name: 'Layer 2', meta: '2 obj · 1 s', tags: ['panel', 'starts visible'] },
      { id: 'l3', name: 'Layer 3', meta: '0 obj · 1 s', tags: ['feedback'] },
    ]);
  });

  it('keeps the editing layer among the chips that fit', () => {
    const chips = layerChips(slide as never, 'l3');
    const split = splitChips(chips, 3, 'l3');
    expect(split.visible.map((c) => c.id)).toEqual([null, 'l3']);
    expect(split.more.map((c) => c.id)).toEqual(['l1', 'l2']);
    expect(splitChips(chips, 4, null).more).toEqual([]);
  });

  it.each([
    [100, 5],
    [150, 7],
    [400, 17],
  ])('zoom %i %% has %i ticks', (zoom, ticks) => expect(rulerTicks(8, zoom)).toHaveLength(ticks));
});

describe('playback', () => {
  it('stops at the length and restarts from 0 when played at the end', () => {
    expect(advance(1, 0.5, 10)).toEqual({ playhead: 1.5, ended: false });
    expect(advance(9.9, 0.5, 10)).toEqual({ playhead: 10, ended: true });
    expect(playFrom(10, 10)).toBe(0);
    expect(playFrom(12, 10)).toBe(0);
    expect(playFrom(3, 10)).toBe(3);
  });
});
