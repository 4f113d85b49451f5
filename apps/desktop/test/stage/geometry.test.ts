import { describe, expect, it } from 'vitest';

import {
  boundsOperations,
  clampScale,
  fitBox,
  nextZoomStep,
  resizeBounds,
  screenToSlideDelta,
  snapMove,
  topLevelObjects,
  unionBounds,
  zoomView,
  NO_TRANSFORM,
} from '../../src/stage/geometry';

const canvas = { width: 960, height: 540 };

describe('zoom', () => {
  it.each([
    [3.999, 'in', 4],
    [0.26, 'out', 0.25],
    [1, 'in', 1.25],
    [1.003, 'in', 1.25],
    [1.003, 'out', 0.75],
    [0.25, 'out', 0.25],
    [4, 'in', 4],
    [2.5, 'out', 2],
  ] as const)('from %s %s goes to %s', (scale, dir, next) => {
    expect(nextZoomStep(scale, dir)).toBe(next);
  });

  it.each([
    [7, 4],
    [0.1, 0.25],
    [1.234, 1.23],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])('a manual scale of %s shows at %s', (scale, shown) => {
    expect(clampScale(scale)).toBe(shown);
    expect(zoomView(canvas, { width: 100, height: 100 }, { mode: 'manual', scale }).scale).toBe(shown);
  });

  it('fits the canvas into a box capped at 880 by 500 and never below one pixel high', () => {
    expect(fitBox(1400, 900)).toEqual({ width: 880, height: 500 });
    expect(fitBox(600, 300)).toEqual({ width: 600, height: 252 });
    expect(fitBox(600, 10)).toEqual({ width: 600, height: 1 });
    const fit = zoomView(canvas, fitBox(1400, 900), { mode: 'fit' });
    expect(fit.scale).toBeCloseTo(880 / 960);
    expect(fit.width).toBe(880);
    expect(zoomView({ width: 0, height: 540 }, { width: 10, height: 10 }, { mode: 'fit' }).scale).toBe(1);
  });
});

describe('screen to slide', () => {
  it('inverts the view transform and rounds to whole pixels', () => {
    expect(screenToSlideDelta(10, 5, { a: 2, b: 0, c: 0, d: 2 })).toEqual({ x: 5, y: 3 });
    expect(screenToSlideDelta(-1, 0, { a: 4, b: 0, c: 0, d: 4 })).toEqual({ x: 0, y: 0 });
    expect(() => screenToSlideDelta(1, 1, { a: 0, b: 0, c: 0, d: 0 })).toThrow(NO_TRANSFORM);
    expect(() => screenToSlideDelta(1, 1, { a: Number.NaN, b: 0, c: 0, d: 1 })).toThrow(NO_TRANSFORM);
  });
});

describe('move snapping', () => {
  const start = { x: 100, y: 100, width: 100, height: 50 };
  it('snaps an edge within 6 pixels of the slide centre and shows one guide', () => {
    // Right edge at 200 + 277 = 477 is 3 short of the centre 480.
    const r = snapMove({
      startBounds: start,
      rawDelta: { x: 277, y: 0 },
      canvasSize: canvas,
      otherBounds: [],
      snapEnabled: true,
    });
    expect(r.delta).toEqual({ x: 280, y: 0 });
    expect(r.guides).toEqual([{ axis: 'x', position: 480, kind: 'center' }]);
  });
  it('keeps the raw delta with snapping off, past the threshold, or without a delta', () => {
    expect(
      snapMove({
        startBounds: start,
        rawDelta: { x: 277, y: 0 },
        canvasSize: canvas,
        otherBounds: [],
        snapEnabled: false,
      }),
    ).toEqual({ delta: { x: 277, y: 0 }, guides: [] });
    expect(
      snapMove({
        startBounds: start,
        rawDelta: { x: 150, y: 0 },
        canvasSize: canvas,
        otherBounds: [],
        snapEnabled: true,
      }).guides,
    ).toEqual([]);
    expect(
      snapMove({ startBounds: start, rawDelta: { x: 0, y: 0 }, canvasSize: canvas, otherBounds: [], snapEnabled: true })
        .guides,
    ).toEqual([]);
  });
  it('snaps to other objects and marks the guide as coming from an object', () => {
    const r = snapMove({
      startBounds: start,
      rawDelta: { x: 0, y: 48 },
      otherBounds: [{ x: 500, y: 200, width: 10, height: 10 }],
      snapEnabled: true,
    });
    // The moved box's bottom edge at 198 meets the other object's top at 200.
    expect(r.delta.y).toBe(50);
    expect(r.guides).toEqual([{ axis: 'y', position: 200, kind: 'edge-start', source: 'object' }]);
  });
});

describe('resize', () => {
  const start = { x: 100, y: 100, width: 100, height: 50 };
  const base = { startBounds: start, preserveAspect: false, snapEnabled: false, otherBounds: [] as never[] };
  it('stops at the minimum size with the opposite edge in place', () => {
    const r = resizeBounds({ ...base, handle: 'w', rawDelta: { x: 300, y: 0 } });
    expect(r.bounds).toEqual({ x: 196, y: 100, width: 4, height: 50 });
    expect(r.bounds.x + r.bounds.width).toBe(200);
  });
  it('keeps the aspect ratio at a corner, led by the larger relative change', () => {
    const r = resizeBounds({ ...base, handle: 'se', rawDelta: { x: 100, y: 10 }, preserveAspect: true });
    expect(r.bounds).toEqual({ x: 100, y: 100, width: 200, height: 100 });
    const nw = resizeBounds({ ...base, handle: 'nw', rawDelta: { x: -100, y: 0 }, preserveAspect: true });
    expect(nw.bounds).toEqual({ x: 0, y: 50, width: 200, height: 100 });
  });
  it('side handles make the other dimension follow with aspect kept', () => {
    expect(resizeBounds({ ...base, handle: 's', rawDelta: { x: 0, y: 50 }, preserveAspect: true }).bounds).toEqual({
      x: 100,
      y: 100,
      width: 200,
      height: 100,
    });
  });
  it('returns untouched coordinates exactly and snaps only the dragged edge', () => {
    const r = resizeBounds({
      ...base,
      startBounds: { x: 0.333, y: 0.777, width: 100, height: 50 },
      handle: 'e',
      rawDelta: { x: 10, y: 0 },
    });
    expect(r.bounds.x).toBe(0.333);
    expect(r.bounds.y).toBe(0.777);
    // A right edge at 956 snaps to the slide end 960, never to the slide start.
    const s = resizeBounds({ ...base, handle: 'e', rawDelta: { x: 756, y: 0 }, snapEnabled: true, canvasSize: canvas });
    expect(s.bounds.width).toBe(860);
    expect(s.guides).toEqual([{ axis: 'x', position: 960, kind: 'edge-end' }]);
  });
  it('refuses an unknown handle', () => {
    expect(() => resizeBounds({ ...base, handle: 'q', rawDelta: { x: 1, y: 1 } })).toThrow(
      'Unknown resize handle "q".',
    );
  });
});

describe('bounds operations', () => {
  const container = { slideId: 's1' };
  const a = { id: 'a', type: 'shape', bounds: { x: 0, y: 0, width: 100, height: 100 } };
  const b = { id: 'b', type: 'shape', bounds: { x: 100, y: 100, width: 100, height: 100 } };
  it('gives one object the new bounds exactly, setting only changed fields', () => {
    const ops = boundsOperations({
      container,
      objects: [a],
      startBounds: a.bounds,
      newBounds: { x: 10, y: 0, width: 100, height: 100 },
    });
    expect(ops).toEqual([
      { kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['bounds', 'x'], before: 0, after: 10 },
    ]);
  });
  it('maps several objects from the union box to the new box', () => {
    const union = unionBounds([a.bounds, b.bounds])!;
    expect(union).toEqual({ x: 0, y: 0, width: 200, height: 200 });
    const ops = boundsOperations({
      container,
      objects: [a, b],
      startBounds: union,
      newBounds: { x: 0, y: 0, width: 400, height: 200 },
    });
    const after = Object.fromEntries(ops.map((o: any) => [`${o.target.id}.${o.prop[1]}`, o.after]));
    expect(after).toEqual({ 'a.width': 200, 'b.x': 200, 'b.width': 200 });
  });
  it('scales a group and its children, never below one pixel', () => {
    const group = {
      id: 'g',
      type: 'group',
      bounds: { x: 0, y: 0, width: 100, height: 100 },
      children: [
        { id: 'c1', type: 'shape', bounds: { x: 0, y: 0, width: 50, height: 2 } },
        { id: 'c2', type: 'shape', bounds: { x: 50, y: 50, width: 50, height: 50 } },
      ],
    };
    const ops = boundsOperations({
      container,
      objects: [group],
      startBounds: group.bounds,
      newBounds: { x: 0, y: 0, width: 50, height: 10 },
    });
    const after = Object.fromEntries(ops.map((o: any) => [`${o.target.id}.${o.prop[1]}`, o.after]));
    expect(after).toMatchObject({
      'g.width': 50,
      'g.height': 10,
      'c1.width': 25,
      'c1.height': 1,
      'c2.x': 25,
      'c2.y': 5,
    });
  });
  it('writes breakpoint overrides instead of base bounds while a breakpoint is shown', () => {
    const ops = boundsOperations({
      container,
      objects: [a],
      startBounds: a.bounds,
      newBounds: { x: 5, y: 5, width: 100, height: 100 },
      breakpointId: 'bp1',
    });
    expect(ops).toEqual([
      {
        kind: 'set',
        target: { type: 'object', id: 'a', slideId: 's1' },
        prop: ['breakpointOverrides'],
        after: [{ breakpointId: 'bp1', bounds: { x: 5, y: 5, width: 100, height: 100 } }],
      },
    ]);
  });
  it('refuses results that are not finite', () => {
    expect(() =>
      boundsOperations({
        container,
        objects: [a],
        startBounds: a.bounds,
        newBounds: { x: Number.NaN, y: 0, width: 1, height: 1 },
      }),
    ).toThrow('Invalid resulting bounds. x.');
  });
  it('drops objects inside a selected group', () => {
    const group = { id: 'g', type: 'group', children: [{ id: 'c' }] };
    expect(topLevelObjects([group, { id: 'c' }, { id: 'd' }]).map((o) => o.id)).toEqual(['g', 'd']);
  });
});
