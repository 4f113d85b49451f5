import { describe, expect, it } from 'vitest';

import { fitRibbon, itemSize, layoutGroup, type RibbonGroup } from '../../src/shell/ribbon-fit';

/** A group of n small commands whose labels are `chars` long, so its width is easy to count. */
function group(name: string, n: number, chars = 10): RibbonGroup {
  return { name, items: Array.from({ length: n }, (_, i) => ({ id: `${name}-${i}`, label: 'x'.repeat(chars) })) };
}

describe('measuring ribbon items and groups', () => {
  it.each([
    ['a field', { id: 'font-family', label: 'Font name' }, 'Font', false, { width: 114, large: false }],
    ['an icon-only command', { id: 'text-bold', label: 'Bold' }, 'Font', false, { width: 28, large: false }],
    ['a large command', { id: 'paste', label: 'Paste' }, 'Clipboard', false, { width: 60, large: true }],
    ['a large command when compact', { id: 'paste', label: 'Paste' }, 'Clipboard', true, { width: 58, large: false }],
    [
      'a question in the Interaction group',
      { id: 'insert-question', label: 'Question' },
      'Interaction',
      false,
      { width: 74.8, large: false },
    ],
    ['a long large label', { id: 'theme-preset', label: 'x'.repeat(30) }, 'Themes', false, { width: 108, large: true }],
  ])('%s', (_, item, name, compact, size) => {
    const got = itemSize(item, name, compact);
    expect(got.large).toBe(size.large);
    expect(got.width).toBeCloseTo(size.width, 5);
  });

  it('stacks small items three to a column and gives large ones a column of their own', () => {
    const laid = layoutGroup(
      {
        name: 'G',
        items: [
          { id: 'a', label: 'aaaa' },
          { id: 'paste', label: 'Paste' },
          { id: 'b', label: 'b' },
          { id: 'c', label: 'c' },
          { id: 'd', label: 'd' },
          { id: 'e', label: 'e' },
        ],
      },
      false,
    );
    expect(laid.columns.map((c) => c.items.map((i) => i.id))).toEqual([['a'], ['paste'], ['b', 'c', 'd'], ['e']]);
    // 52.4 + 60 + 35.6 + 35.6 and three gaps of 2, plus 21.
    expect(laid.width).toBeCloseTo(52.4 + 60 + 35.6 + 35.6 + 6 + 21, 5);
  });
});

describe('fitting a tab into the window', () => {
  it('shows every group when they fit', () => {
    const fit = fitRibbon([group('A', 3), group('B', 3)], 1600);
    expect(fit.shown.map((g) => g.name)).toEqual(['A', 'B']);
    expect(fit.more).toEqual([]);
    expect(fit.compact).toBe(false);
  });

  it('at 1,024 px or less every large item becomes small', () => {
    const tab: RibbonGroup[] = [{ name: 'Clipboard', items: [{ id: 'paste', label: 'Paste' }] }];
    expect(fitRibbon(tab, 1024).shown[0]!.columns[0]!.items[0]!.large).toBe(false);
    expect(fitRibbon(tab, 1025).shown[0]!.columns[0]!.items[0]!.large).toBe(true);
  });

  it('at 1,200 px a tab that needs 1,300 px moves its last groups into More until the rest fit in 1,060 px', () => {
    // Each group: one column of 86 px (label of 10) + 21 = 107 px; thirteen need 1,391 px.
    const tab = Array.from({ length: 13 }, (_, i) => group(`G${i}`, 3));
    const fit = fitRibbon(tab, 1200);
    const used = fit.shown.reduce((sum, g) => sum + g.width, 0);
    expect(used).toBeLessThanOrEqual(1060);
    expect(used + 107).toBeGreaterThan(1060);
    expect(fit.more.map((g) => g.name)).toEqual(tab.slice(fit.shown.length).map((g) => g.name));
  });
});
