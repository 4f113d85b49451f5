import { describe, expect, it } from 'vitest';

import { timelineRows } from '../../src/timeline/model';
import { OVERSCAN_ROWS, band, reuseRows, windowItems, type WindowItem } from '../../src/timeline/row-window';

/** The items as text: "5" a drawn row, "[3]" a spacer of three rows. */
const shape = (items: WindowItem[]) => items.map((i) => (i.gap ? `[${i.rows}]` : String(i.index))).join(' ');
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => String(from + i)).join(' ');

describe('drawn rows', () => {
  const R = OVERSCAN_ROWS;
  it.each([
    ['a short list is drawn whole', { count: 5, rowPx: 20, viewTop: 0, viewPx: 200 }, [0, 5]],
    ['the band runs past the view by the overscan', { count: 500, rowPx: 20, viewTop: 0, viewPx: 200 }, [0, 10 + R]],
    ['scrolled down', { count: 500, rowPx: 20, viewTop: 1000, viewPx: 200 }, [50 - R, 60 + R]],
    ['a part row at either edge counts', { count: 500, rowPx: 20, viewTop: 1010, viewPx: 200 }, [50 - R, 61 + R]],
    ['past the end it stops at the last row', { count: 100, rowPx: 20, viewTop: 5000, viewPx: 200 }, [100, 100]],
    ['a list starting below the view top', { count: 500, rowPx: 20, viewTop: -40, viewPx: 200 }, [0, 8 + R]],
    ['an unmeasured view and row use the defaults', { count: 500, rowPx: 0, viewTop: 0, viewPx: 0 }, [0, 8 + R]],
  ])('%s', (_, input, expected) => {
    expect(band(input)).toEqual(expected);
  });

  it('stands in for the rows left out with spacers that add up to the whole list', () => {
    const items = windowItems({ count: 600, rowPx: 27, viewTop: 2700, viewPx: 200, pinned: [] });
    const [from, to] = band({ count: 600, rowPx: 27, viewTop: 2700, viewPx: 200 });
    expect(shape(items)).toBe(`[${from}] ${range(from, to)} [${600 - to}]`);
  });

  it('draws pinned rows where they are, each between spacers, once', () => {
    const items = windowItems({ count: 600, rowPx: 20, viewTop: 0, viewPx: 200, pinned: [590, 300, 300, 3, -1, 600] });
    expect(shape(items)).toBe(`${range(0, 10 + R)} [${300 - 10 - R}] 300 [289] 590 [9]`);
    const keys = items.filter((i) => i.gap).map((i) => (i as { key: string }).key);
    expect(new Set(keys).size).toBe(keys.length);
  });

  it('a pinned last row leaves no spacer after it', () => {
    expect(shape(windowItems({ count: 50, rowPx: 20, viewTop: 0, viewPx: 100, pinned: [49] }))).toBe(
      `${range(0, 5 + R)} [${49 - 5 - R}] 49`,
    );
  });
});

describe('kept rows', () => {
  const rowsOf = (objects: Array<Record<string, unknown>>, length = 10) => timelineRows(objects as never, length);
  const objects = () => [
    { id: 'a', type: 'shape', name: 'A', timing: { startSeconds: 1, durationSeconds: 2 } },
    { id: 'b', type: 'shape', name: 'B', timing: { startSeconds: 0, untilEnd: true } },
    { id: 'c', type: 'shape', name: 'C' },
  ];

  it.each<[string, (o: ReturnType<typeof objects>) => void, string[]]>([
    ['nothing shown changed (a move on the stage)', (o) => Object.assign(o[0]!, { bounds: { x: 1 } }), []],
    ['a start', (o) => (o[0]!.timing!.startSeconds = 3), ['a']],
    ['a name', (o) => (o[2]!.name = 'Renamed'), ['c']],
    // The bar reads the same, but the timing fields show the stored duration.
    ['a duration under "until end"', (o) => ((o[1]!.timing as Record<string, unknown>).durationSeconds = 4), ['b']],
    [
      '"always show", which no bar shows',
      (o) => ((o[2] as Record<string, unknown>).timing = { alwaysShow: true }),
      ['c'],
    ],
    [
      'an entrance animation',
      (o) => ((o[0] as Record<string, unknown>).animations = { entrance: { effect: 'fade', durationSeconds: 0.5 } }),
      ['a'],
    ],
  ])('after %s only the rows it changed are new', (_, change, renewed) => {
    const list = objects();
    const first = reuseRows(new Map(), rowsOf(list));
    change(list);
    const second = reuseRows(first.kept, rowsOf(list));
    const fresh = second.rows.filter((r, i) => r !== first.rows[i]).map((r) => r.id);
    expect(fresh).toEqual(renewed);
    expect(second.rows.map((r) => r.bar.label)).toEqual(rowsOf(list).map((r) => r.bar.label));
  });

  it('a new length renews every bar, and a reorder every row whose place changed', () => {
    const list = objects();
    const first = reuseRows(new Map(), rowsOf(list));
    const longer = reuseRows(first.kept, rowsOf(list, 20));
    expect(longer.rows.filter((r, i) => r === first.rows[i])).toEqual([]);

    const swapped = [list[1]!, list[0]!, list[2]!];
    const moved = reuseRows(longer.kept, rowsOf(swapped, 20));
    expect(moved.rows.map((r) => r.id)).toEqual(['c', 'a', 'b']);
    expect(moved.rows.map((r) => r === longer.rows.find((o) => o.id === r.id))).toEqual([true, false, false]);
  });
});
