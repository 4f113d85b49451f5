import { describe, expect, it } from 'vitest';
import { createSpatialEvents } from '../src/engine/spatial';

const rectEl = (r: { x: number; y: number; w: number; h: number }) => {
  const el = document.createElement('div');
  el.getBoundingClientRect = () => new DOMRect(r.x, r.y, r.w, r.h);
  return el;
};

describe('spatial events', () => {
  it('reports entering and leaving overlap only on changes after the first sample', () => {
    const stage = rectEl({ x: 0, y: 0, w: 100, h: 100 });
    const pos = { a: { x: 0, y: 0, w: 10, h: 10 }, b: { x: 50, y: 50, w: 10, h: 10 } };
    const frames: Record<string, HTMLElement> = {};
    const frame = (id: string) => {
      const r = pos[id as 'a' | 'b'];
      frames[id] = rectEl(r);
      return frames[id]!;
    };
    let active = true;
    const s = createSpatialEvents({ stage: () => stage, frame, visible: () => true, ownerActive: () => active });
    s.enter({
      id: 's',
      triggers: [
        { id: 't1', event: { type: 'objectsIntersect', objectId: 'a', targetObjectId: 'b' }, actions: [] },
        { id: 't2', event: { type: 'intersectionEnds', objectId: 'a', targetObjectId: 'b' }, actions: [] },
        { id: 't3', event: { type: 'objectLeavesSlide', objectId: 'a' }, actions: [] },
        { id: 't4', event: { type: 'objectsIntersect', objectId: 'a', targetObjectId: 'b' }, actions: [] },
      ],
    });
    expect(s.sample()).toEqual([]);
    pos.a = { x: 55, y: 55, w: 10, h: 10 };
    expect(s.sample()).toEqual([{ type: 'objectsIntersect', objectId: 'a', targetObjectId: 'b' }]);
    expect(s.sample()).toEqual([]);
    pos.a = { x: 60, y: 0, w: 10, h: 10 };
    expect(s.sample()).toEqual([{ type: 'intersectionEnds', objectId: 'a', targetObjectId: 'b' }]);
    pos.a = { x: 200, y: 0, w: 10, h: 10 };
    expect(s.sample()).toEqual([{ type: 'objectLeavesSlide', objectId: 'a' }]);
    active = false;
    s.sample();
    active = true;
    pos.a = { x: 55, y: 55, w: 10, h: 10 };
    expect(s.sample()).toEqual([]);
  });
});
