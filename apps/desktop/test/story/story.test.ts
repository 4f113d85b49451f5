import { describe, expect, it } from 'vitest';

import {
  CARD,
  chainColumns,
  clampZoom,
  fitScale,
  fitZoom,
  labelled,
  laneGrid,
  laneOrder,
  layoutStory,
  markerTargets,
  neighbour,
  openingZoom,
  wheelFactor,
  zoomFloor,
} from '../../src/story/story-layout';
import { linkPath } from '../../src/story/link-paths';
import { REASONS, buildStoryModel, cardLabel, eventName, searchCards, storyCounts } from '../../src/story/story-model';

const slide = (id: string, title: string, extra: Record<string, unknown> = {}) => ({
  id,
  kind: 'content',
  layout: 'fixed',
  title,
  objects: [],
  ...extra,
});
const trigger = (event: string, ...actions: unknown[]) => ({
  id: `t-${Math.random()}`,
  event: { type: event },
  actions,
});

function course(): any {
  return {
    id: 'c',
    title: 'C',
    sections: [
      { id: 'a', title: 'Start', slideIds: ['s1', 's2', 's1'] },
      { id: 'b', title: '', slideIds: ['s2', 's3'] },
      { id: 'empty', title: 'Nothing', slideIds: [] },
    ],
    actionGroups: [
      { id: 'g1', actions: [{ type: 'goToSlide', slideId: 's3' }] },
      { id: 'loop', actions: [{ type: 'runActionGroup', actionGroupId: 'loop' }] },
    ],
    slides: [
      slide('s1', 'Welcome <b>here</b>', {
        layers: [{ id: 'l1', name: 'Popup', objects: [{ id: 'o9', type: 'shape' }] }],
        objects: [
          {
            id: 'g',
            type: 'group',
            children: [
              { id: 'c1', type: 'shape' },
              { id: 'c2', type: 'shape' },
            ],
          },
        ],
        triggers: [
          trigger('timelineEnd', { type: 'nextSlide' }),
          { ...trigger('click', { type: 'goToSlide', slideId: 'gone' }), enabled: false },
          trigger('click', { type: 'if', condition: {}, then: [{ type: 'lightboxSlide', slideId: 's3' }] }),
          trigger('timelineStart', { type: 'showLayer', layerId: 'l1' }, { type: 'showLayer', layerId: 'nope' }),
        ],
      }),
      slide('s2', 'Middle', {
        triggers: [
          trigger('click', { type: 'goToSection', sectionId: 'b' }, { type: 'goToSection', sectionId: 'empty' }),
          trigger(
            'mediaEnded',
            { type: 'goToSection', sectionId: 'missing' },
            { type: 'runActionGroup', actionGroupId: 'g1' },
          ),
          trigger(
            'click',
            { type: 'runActionGroup', actionGroupId: 'loop' },
            { type: 'runActionGroup', actionGroupId: 'none' },
          ),
        ],
      }),
      slide('s3', 'End', { triggers: [trigger('click', { type: 'nextSlide' }, { type: 'previousSlide' })] }),
      slide('s4', 'Loose'),
    ],
  };
}

describe('story model', () => {
  const model = buildStoryModel(course());

  it('puts each slide in the first section that lists it, and the rest under "Other slides"', () => {
    expect(model.lanes.map((l) => [l.label, l.slideIds])).toEqual([
      ['Start', ['s1', 's2']],
      ['Section 2', ['s3']],
      ['Nothing', []],
      ['Other slides', ['s4']],
    ]);
  });

  it('counts objects with group children and layer objects, and lists layers', () => {
    expect(model.byId.get('s1')).toMatchObject({ objectCount: 4, layerCount: 1, layers: ['Base layer', 'Popup'] });
  });

  it('reads every link with its label, kind, flags and reasons', () => {
    const links = model.links.map((l) => [l.from, l.to, l.label, l.kind, l.conditional, l.disabled, l.broken ?? null]);
    expect(links).toEqual([
      ['s1', 's2', 'Next slide: Middle', 'next', false, false, null],
      ['s1', null, 'Slide: gone', 'click', false, true, REASONS.slideMissing],
      ['s1', 's3', 'Lightbox: End', 'click', true, false, null],
      ['s1', 's1', 'Layer: Popup', 'jump', false, false, null],
      ['s1', null, 'Layer link', 'jump', false, false, REASONS.layerMissing],
      ['s2', 's2', 'Links to Section 2', 'click', false, false, null],
      ['s2', null, 'Section link', 'click', false, false, REASONS.sectionEmpty],
      ['s2', null, 'Section link', 'jump', false, false, REASONS.sectionMissing],
      ['s2', 's3', 'Slide: End', 'jump', false, false, null],
      ['s2', null, 'Action group link', 'click', false, false, REASONS.groupSelf],
      ['s2', null, 'Action group link', 'click', false, false, REASONS.groupMissing],
      ['s3', 's4', 'Next slide: Loose', 'next', false, false, null],
      ['s3', 's2', 'Previous slide: Middle', 'click', false, false, null],
    ]);
    expect(model.links.find((l) => l.event === 'Media ended')).toBeDefined();
  });

  it('breaks "next slide" on the last slide and a section whose first slide is gone', () => {
    const doc = course();
    doc.slides[3].triggers = [trigger('click', { type: 'nextSlide' }, { type: 'goToSection', sectionId: 'x' })];
    doc.sections.push({ id: 'x', title: 'X', slideIds: ['ghost'] });
    const last = buildStoryModel(doc).byId.get('s4')!.links;
    expect(last.map((l) => l.broken)).toEqual([REASONS.noNext, REASONS.sectionFirstMissing]);
  });

  it('keeps markup in titles as text and handles a course without slides or sections', () => {
    expect(model.byId.get('s1')!.label).toBe('Welcome <b>here</b>');
    const empty = buildStoryModel({ id: 'c', slides: [] });
    expect(empty.lanes).toEqual([{ id: null, label: 'Other slides', slideIds: [] }]);
    expect(storyCounts(empty)).toBe('1 section · 0 slides');
    expect(storyCounts(model)).toBe('3 sections · 4 slides · 13 links');
  });

  it('searches by title and by number without leading zeros', () => {
    expect(searchCards(model, 'mid').map((c) => c.id)).toEqual(['s2']);
    expect(searchCards(model, '03').map((c) => c.id)).toEqual(['s3']);
    expect(cardLabel(model.byId.get('s2')!, 'Start')).toBe(
      'Slide 2, Middle. Start. 0 objects, 0 layers. Has an unresolved link.',
    );
  });

  it.each([
    ['timelineEnd', 'Timeline end'],
    ['click', 'Click'],
    ['questionSubmitted', 'Question submitted'],
  ])('event %s reads %s', (type, name) => expect(eventName(type)).toBe(name));
});

describe('lane layout', () => {
  const chain = (n: number) => Array.from({ length: n }, (_, i) => `s${i}`);
  const next = (ids: string[]) => (id: string) => {
    const i = ids.indexOf(id);
    return i >= 0 && i + 1 < ids.length ? [ids[i + 1]!] : [];
  };

  it('walks in-lane links breadth first from the current slide, then the others in order', () => {
    const links: Record<string, string[]> = { a: ['c'], c: ['b'], d: [] };
    expect(laneOrder(['a', 'b', 'c', 'd'], (id) => links[id] ?? [], 'c')).toEqual(['c', 'b', 'a', 'd']);
    expect(laneOrder(['a', 'b', 'c', 'd'], (id) => links[id] ?? [])).toEqual(['a', 'c', 'b', 'd']);
  });

  it.each([
    [1, 1],
    [8, 8],
    [9, 4],
    [20, 6],
    [100, 10],
  ])('a chain of %i slides has %i columns', (n, cols) => expect(chainColumns(n)).toBe(cols));

  it('lays out a chain row by row', () => {
    const ids = chain(9);
    const grid = laneGrid(ids, next(ids));
    expect(grid.get('s3')).toEqual({ col: 3, row: 0 });
    expect(grid.get('s4')).toEqual({ col: 0, row: 1 });
  });

  it('lays out branches as columns with leaves stacked and unlinked slides below', () => {
    const links: Record<string, string[]> = { root: ['l1', 'l2', 'mid'], mid: ['deep'] };
    const grid = laneGrid(['root', 'l1', 'l2', 'mid', 'deep', 'alone'], (id) => links[id] ?? []);
    expect(Object.fromEntries(grid)).toEqual({
      root: { col: 0, row: 0 },
      l1: { col: 0, row: 1 },
      l2: { col: 0, row: 2 },
      mid: { col: 1, row: 1 },
      deep: { col: 1, row: 2 },
      alone: { col: 0, row: 3 },
    });
  });

  // root forks into a leaf, a branch of n cards and a short branch "other"; "loose" links nowhere.
  function forked(n: number, tail: Record<string, string[]> = {}) {
    const branch = chain(n).map((id) => id.replace('s', 'b'));
    const links: Record<string, string[]> = { root: ['leaf', 'b0', 'other'], other: ['o1'], ...tail };
    branch.slice(0, -1).forEach((id, i) => (links[id] = [branch[i + 1]!]));
    const ids = ['root', 'leaf', ...branch, 'other', 'o1', 'loose', ...Object.values(tail).flat()];
    return { ids, branch, targets: (id: string) => links[id] ?? [] };
  }

  it.each([
    [7, { col: 1, row: 7 }, 2, 8],
    [8, { col: 1, row: 8 }, 2, 9],
    [9, { col: 2, row: 1 }, 3, 9],
    [17, { col: 3, row: 1 }, 4, 9],
  ])('a branch of %i cards wraps into columns of 8', (n, last, otherCol, looseRow) => {
    const { ids, branch, targets } = forked(n);
    const grid = laneGrid(ids, targets);
    expect(grid.get('root')).toEqual({ col: 0, row: 0 });
    expect(grid.get('leaf')).toEqual({ col: 0, row: 1 });
    branch.forEach((id, k) => expect(grid.get(id)).toEqual({ col: 1 + Math.floor(k / 8), row: 1 + (k % 8) }));
    expect(grid.get(branch[n - 1]!)).toEqual(last);
    expect(grid.get('other')).toEqual({ col: otherCol, row: 1 });
    expect(grid.get('o1')).toEqual({ col: otherCol, row: 2 });
    expect(grid.get('loose')).toEqual({ col: 0, row: looseRow });
    const cells = [...grid.values()].map((p) => `${p.col},${p.row}`);
    expect(new Set(cells).size).toBe(ids.length);
    for (let c = 1; c <= otherCol; c++)
      expect(branch.filter((id) => grid.get(id)!.col === c).length).toBeLessThanOrEqual(8);
  });

  it('forks a wrapped branch below its columns: leaves stacked first, sub-branches beside them', () => {
    const { ids, targets } = forked(10, { b9: ['f1', 'f2', 'g'], g: ['g1', 'g2'], g2: ['g3'] });
    const grid = laneGrid(ids, targets);
    expect(grid.get('b9')).toEqual({ col: 2, row: 2 });
    expect(Object.fromEntries(['f1', 'f2', 'g', 'g1', 'g2', 'g3', 'other'].map((id) => [id, grid.get(id)]))).toEqual({
      f1: { col: 1, row: 9 },
      f2: { col: 1, row: 10 },
      g: { col: 2, row: 9 },
      g1: { col: 2, row: 10 },
      g2: { col: 3, row: 10 },
      g3: { col: 3, row: 11 },
      other: { col: 4, row: 1 },
    });
    expect(grid.get('loose')).toEqual({ col: 0, row: 12 });
    expect(new Set([...grid.values()].map((p) => `${p.col},${p.row}`)).size).toBe(ids.length);
  });

  it('draws the links along a wrapped branch between the cards, through the gaps between columns', () => {
    const { ids, branch, targets } = forked(17);
    const slides = ids.map((id) =>
      slide(id, id, {
        triggers: targets(id).map((to) => trigger('click', { type: 'goToSlide', slideId: to })),
      }),
    );
    const layout = layoutStory(buildStoryModel({ id: 'c', slides }));
    const cards = [...layout.cards.values()];
    const inside = (p: { x: number; y: number }, c: { x: number; y: number }) =>
      p.x > c.x + 0.5 && p.x < c.x + CARD.width - 0.5 && p.y > c.y + 0.5 && p.y < c.y + CARD.height - 0.5;
    const onEdge = (p: { x: number; y: number }, c: { x: number; y: number }) =>
      p.x >= c.x - 0.01 &&
      p.x <= c.x + CARD.width + 0.01 &&
      p.y >= c.y - 0.01 &&
      p.y <= c.y + CARD.height + 0.01 &&
      !inside(p, c);
    for (let k = 0; k + 1 < branch.length; k++) {
      const from = layout.cards.get(branch[k]!)!;
      const to = layout.cards.get(branch[k + 1]!)!;
      const points = samplePath(linkPath(from, to, false).d);
      expect(onEdge(points[0]!, from), `${from.id} start`).toBe(true);
      expect(onEdge(points[points.length - 1]!, to), `${to.id} end`).toBe(true);
      for (const c of cards)
        for (const p of points) expect(inside(p, c), `${from.id} → ${to.id} crosses ${c.id}`).toBe(false);
    }
  });

  it('places cards at the card pitch inside lanes of at least 860 pixels', () => {
    const layout = layoutStory(buildStoryModel(course()));
    expect(layout.cards.get('s1')).toMatchObject({ x: 48, y: 46 });
    expect(layout.cards.get('s2')).toMatchObject({ x: 264, y: 46 });
    expect(layout.lanes[0]).toEqual({ index: 0, x: 16, y: 12, width: 860, height: 199 });
    expect(layout.lanes[1]!.y).toBe(231);
    expect(layout.width).toBe(892);
  });
});

describe('markers, labels and zoom', () => {
  function hub(linking: number, total: number) {
    const slides = Array.from({ length: total }, (_, i) =>
      slide(
        `s${i}`,
        `S${i}`,
        i > 0 && i <= linking ? { triggers: [trigger('click', { type: 'goToSlide', slideId: 's0' })] } : {},
      ),
    );
    return buildStoryModel({ id: 'c', slides });
  }

  it.each([
    [30, 100, true],
    [19, 100, false],
    [20, 100, true],
    [8, 10, true],
    [7, 10, false],
  ])('%i of %i slides linking to one slide draw markers: %s', (linking, total, markers) => {
    expect(markerTargets(hub(linking, total)).has('s0')).toBe(markers);
  });

  it('labels every link up to 120, and beyond only broken ones and those touching the selection', () => {
    const ok = {
      id: 'x',
      from: 'a',
      to: 'b',
      label: '',
      kind: 'jump' as const,
      event: 'Click',
      conditional: false,
      disabled: false,
    };
    const none = new Set<string>();
    expect(labelled(ok, 120, null, none)).toBe(true);
    expect(labelled(ok, 121, null, none)).toBe(false);
    expect(labelled({ ...ok, broken: 'x' }, 121, null, none)).toBe(true);
    expect(labelled(ok, 121, 'a', none)).toBe(true);
    expect(labelled(ok, 121, 'a', new Set(['b']))).toBe(false);
  });

  it.each([
    [{ width: 1040, height: 564 }, { width: 1000, height: 500 }, 1, 0.35, 1, 1],
    [{ width: 240, height: 164 }, { width: 4000, height: 4000 }, 0.025, 0.08, 0.35, 0.08],
    [{ width: 4040, height: 4064 }, { width: 1000, height: 1000 }, 4, 0.35, 2, 2],
    [{ width: 440, height: 264 }, { width: 2000, height: 1000 }, 0.2, 0.2, 0.35, 0.2],
  ])('view %j and world %j', (view, world, fit, floor, opening, fitted) => {
    const f = fitScale(view, world);
    expect(f).toBeCloseTo(fit);
    expect(zoomFloor(f)).toBeCloseTo(floor);
    expect(openingZoom(f)).toBeCloseTo(opening);
    expect(fitZoom(f)).toBeCloseTo(fitted);
  });

  it('clamps every other zoom to the floor and 2, and zooms the wheel by exp(-dy × 0.0015)', () => {
    expect(clampZoom(5, 0.5)).toBe(2);
    expect(clampZoom(0.01, 0.5)).toBe(0.35);
    expect(clampZoom(0.01, 0.01)).toBe(0.08);
    expect(wheelFactor(100)).toBeCloseTo(Math.exp(-0.15));
  });

  it('moves between cards with the map keys', () => {
    const places = [
      { id: 'a', x: 0, y: 0, col: 0, row: 0, lane: 0 },
      { id: 'b', x: 216, y: 0, col: 1, row: 0, lane: 0 },
      { id: 'c', x: 480, y: 197, col: 2, row: 1, lane: 0 },
      { id: 'd', x: 0, y: 197, col: 0, row: 1, lane: 0 },
    ];
    expect(neighbour(places, places[0]!, 'ArrowRight')?.id).toBe('b');
    expect(neighbour(places, places[1]!, 'ArrowDown')?.id).toBe('d');
    expect(neighbour(places, places[3]!, 'ArrowLeft')).toBeUndefined();
    expect(neighbour(places, places[2]!, 'ArrowUp')?.id).toBe('b');
  });
});

/** Points along an SVG path of M, L, Q and C commands with absolute coordinates. */
function samplePath(d: string): { x: number; y: number }[] {
  const tokens = d.match(/[MLQC]|-?\d+(?:\.\d+)?/g) ?? [];
  const out: { x: number; y: number }[] = [];
  let at = { x: 0, y: 0 };
  for (let i = 0; i < tokens.length;) {
    const cmd = tokens[i++]!;
    const n = { M: 1, L: 1, Q: 2, C: 3 }[cmd as 'M' | 'L' | 'Q' | 'C'];
    const pts = Array.from({ length: n }, () => ({ x: Number(tokens[i++]), y: Number(tokens[i++]) }));
    const ctrl = [at, ...pts];
    if (cmd === 'M') out.push(pts[0]!);
    else
      for (let s = 1; s <= 20; s++) {
        const t = s / 20;
        // de Casteljau on the segment's control points
        let level = ctrl;
        while (level.length > 1)
          level = level
            .slice(1)
            .map((p, j) => ({ x: level[j]!.x + (p.x - level[j]!.x) * t, y: level[j]!.y + (p.y - level[j]!.y) * t }));
        out.push(level[0]!);
      }
    at = pts[n - 1]!;
  }
  return out;
}
