// Where the map draws lanes and cards, which links become markers or lose their labels, and the
// zoom rules of the map.
import type { StoryLink, StoryModel } from './story-model';

export const CARD = { width: 152, height: 137 } as const;
export const PITCH = { column: 216, row: 197 } as const;
export const LANE = { padLeft: 32, padTop: 34, padBottom: 28, gap: 20, minWidth: 860, x: 16, y: 12 } as const;
export const WORLD_MIN = { width: 892, height: 223 } as const;
const CHAIN_COLUMNS = 8;
const MAX_CHAIN_COLUMNS = 10;
const BRANCH_COLUMN = 8;
export const MAX_LABELLED_LINKS = 120;

export interface CardPlace {
  id: string;
  x: number;
  y: number;
  col: number;
  row: number;
  lane: number;
}
export interface LanePlace {
  index: number;
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface StoryLayout {
  cards: Map<string, CardPlace>;
  lanes: LanePlace[];
  width: number;
  height: number;
}

/** In-lane order: a breadth-first walk of in-lane links from the current slide, then from each other slide in order. */
export function laneOrder(ids: readonly string[], targets: (id: string) => string[], current?: string): string[] {
  const inLane = new Set(ids);
  const seen = new Set<string>();
  const out: string[] = [];
  const walk = (start: string) => {
    if (seen.has(start)) return;
    const queue = [start];
    seen.add(start);
    while (queue.length) {
      const id = queue.shift()!;
      out.push(id);
      for (const t of targets(id)) {
        if (inLane.has(t) && !seen.has(t)) {
          seen.add(t);
          queue.push(t);
        }
      }
    }
  };
  if (current && inLane.has(current)) walk(current);
  for (const id of ids) walk(id);
  return out;
}

export function chainColumns(n: number): number {
  return n <= CHAIN_COLUMNS ? Math.max(1, n) : Math.min(MAX_CHAIN_COLUMNS, Math.ceil(Math.sqrt(n * 1.6)));
}

type Grid = Map<string, { col: number; row: number }>;

/** Branches as columns, sub-branches beside each other, leaves stacked in columns of 8, unlinked slides below. */
function branchGrid(order: readonly string[], targets: (id: string) => string[]): Grid {
  const inLane = new Set(order);
  const linked = new Set<string>();
  for (const id of order)
    for (const t of targets(id))
      if (inLane.has(t) && t !== id) {
        linked.add(id);
        linked.add(t);
      }
  const children = new Map<string, string[]>();
  const placed = new Set<string>();
  const roots: string[] = [];
  for (const id of order) {
    if (!linked.has(id) || placed.has(id)) continue;
    roots.push(id);
    placed.add(id);
    const queue = [id];
    while (queue.length) {
      const p = queue.shift()!;
      const kids: string[] = [];
      for (const t of targets(p))
        if (inLane.has(t) && linked.has(t) && !placed.has(t)) {
          placed.add(t);
          kids.push(t);
          queue.push(t);
        }
      children.set(p, kids);
    }
  }
  const kids = (id: string) => children.get(id) ?? [];
  const grid: Grid = new Map();
  const stack = (ids: readonly string[], col: number, row: number) =>
    ids.forEach((id, k) => grid.set(id, { col: col + Math.floor(k / BRANCH_COLUMN), row: row + (k % BRANCH_COLUMN) }));
  // A branch runs down from `id` while each card leads to exactly one more, wrapping into columns of 8;
  // where it forks, the leaves stack below it and each sub-branch takes the columns beside them.
  // Returns the columns the branch and everything under it use.
  const place = (id: string, col: number, row: number): number => {
    const run = [id];
    for (let last = id; kids(last).length === 1;) run.push((last = kids(last)[0]!));
    stack(run, col, row);
    const below = row + Math.min(run.length, BRANCH_COLUMN);
    const fork = kids(run[run.length - 1]!);
    const leaves = fork.filter((k) => kids(k).length === 0);
    stack(leaves, col, below);
    let next = col + Math.ceil(leaves.length / BRANCH_COLUMN);
    for (const k of fork) if (kids(k).length > 0) next += place(k, next, below);
    return Math.max(1, Math.ceil(run.length / BRANCH_COLUMN), next - col);
  };
  let col = 0;
  for (const r of roots) col += place(r, col, 0);
  const treeWidth = Math.max(col, BRANCH_COLUMN);
  let bottom = -1;
  for (const p of grid.values()) bottom = Math.max(bottom, p.row);
  order
    .filter((id) => !grid.has(id))
    .forEach((id, i) => grid.set(id, { col: i % treeWidth, row: bottom + 1 + Math.floor(i / treeWidth) }));
  return grid;
}

export function laneGrid(ids: readonly string[], targets: (id: string) => string[], current?: string): Grid {
  const order = laneOrder(ids, targets, current);
  const inLane = new Set(ids);
  const branching = order.some((id) => new Set(targets(id).filter((t) => inLane.has(t) && t !== id)).size > 1);
  if (branching) return branchGrid(order, targets);
  const cols = chainColumns(order.length);
  return new Map(order.map((id, i) => [id, { col: i % cols, row: Math.floor(i / cols) }]));
}

export function layoutStory(model: StoryModel, current?: string): StoryLayout {
  const targets = (id: string) =>
    (model.byId.get(id)?.links ?? []).map((l) => l.to).filter((t): t is string => typeof t === 'string');
  const cards = new Map<string, CardPlace>();
  const lanes: LanePlace[] = [];
  let y = LANE.y;
  let widest = 0;
  model.lanes.forEach((lane, index) => {
    const grid = laneGrid(lane.slideIds, targets, current);
    let cols = 0;
    let rows = 0;
    for (const p of grid.values()) {
      cols = Math.max(cols, p.col + 1);
      rows = Math.max(rows, p.row + 1);
    }
    const width = Math.max(LANE.minWidth, LANE.padLeft * 2 + Math.max(0, cols - 1) * PITCH.column + CARD.width);
    const height = LANE.padTop + LANE.padBottom + Math.max(1, rows) * PITCH.row - (PITCH.row - CARD.height);
    for (const [id, p] of grid)
      cards.set(id, {
        id,
        ...p,
        lane: index,
        x: LANE.x + LANE.padLeft + p.col * PITCH.column,
        y: y + LANE.padTop + p.row * PITCH.row,
      });
    lanes.push({ index, x: LANE.x, y, width, height });
    widest = Math.max(widest, width);
    y += height + LANE.gap;
  });
  return {
    cards,
    lanes,
    width: Math.max(WORLD_MIN.width, LANE.x * 2 + widest),
    height: Math.max(WORLD_MIN.height, y - LANE.gap + LANE.y),
  };
}

/** Slides with at least max(8, 20 % of the slides) incoming links from other slides. */
export function markerTargets(model: StoryModel): Set<string> {
  const threshold = Math.max(8, model.cards.length * 0.2);
  const incoming = new Map<string, number>();
  for (const l of model.links) if (l.to && l.to !== l.from) incoming.set(l.to, (incoming.get(l.to) ?? 0) + 1);
  return new Set([...incoming].filter(([, n]) => n >= threshold).map(([id]) => id));
}

export const drawnAsMarker = (link: StoryLink, markers: ReadonlySet<string>) =>
  link.to !== null && link.to !== link.from && markers.has(link.to);

/** All labels up to 120 links; beyond, only broken links and those touching the selected slide that are not markers. */
export function labelled(
  link: StoryLink,
  total: number,
  selected: string | null,
  markers: ReadonlySet<string>,
): boolean {
  if (total <= MAX_LABELLED_LINKS) return true;
  if (link.broken) return true;
  return selected !== null && (link.from === selected || link.to === selected) && !drawnAsMarker(link, markers);
}

export const linkWord = (link: StoryLink) =>
  link.broken ? '⚠ Unresolved' : link.kind === 'next' ? 'Next' : link.kind === 'click' ? 'On click' : 'Jump';

// ---- zoom ----
export const ZOOM_CEILING = 2;
const OPEN_MIN = 0.35;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function fitScale(view: { width: number; height: number }, world: { width: number; height: number }): number {
  return Math.min((view.width - 40) / world.width, (view.height - 64) / world.height);
}
export const zoomFloor = (fit: number) => clamp(fit, 0.08, 0.35);
export const openingZoom = (fit: number) => clamp(fit, OPEN_MIN, ZOOM_CEILING);
export const fitZoom = (fit: number) => clamp(fit, zoomFloor(fit), ZOOM_CEILING);
export const clampZoom = (zoom: number, fit: number) => clamp(zoom, zoomFloor(fit), ZOOM_CEILING);
export const wheelFactor = (deltaY: number) => Math.exp(-deltaY * 0.0015);

/** The card a map arrow key goes to from `from`, or undefined. */
export function neighbour(
  places: readonly CardPlace[],
  from: CardPlace,
  key: 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown',
): CardPlace | undefined {
  let best: CardPlace | undefined;
  let bestScore = Infinity;
  for (const p of places) {
    if (p.id === from.id) continue;
    const dx = p.x - from.x;
    const dy = p.y - from.y;
    let score: number;
    if (key === 'ArrowLeft' || key === 'ArrowRight') {
      if (dy !== 0 || (key === 'ArrowLeft' ? dx >= 0 : dx <= 0)) continue;
      score = Math.abs(dx);
    } else {
      if (key === 'ArrowUp' ? dy >= 0 : dy <= 0) continue;
      score = Math.abs(dy) * 1_000_000 + Math.abs(dx);
    }
    if (score < bestScore) {
      bestScore = score;
      best = p;
    }
  }
  return best;
}
