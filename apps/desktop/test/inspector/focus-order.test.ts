import { describe, expect, it } from 'vitest';
import type { JsonObject } from '@dunmarrow/ops';

import {
  canMoveDown,
  canMoveUp,
  focusOrder,
  focusRowDetail,
  missingAltFor,
  missingAltPlace,
  missingAltScanCount,
  moveMarked,
} from '../../src/inspector/object/focus-order';

const ids = (objects: JsonObject[]) => objects.map((o) => o.id);
const five = ['a', 'b', 'c', 'd', 'e'];

describe('focus order', () => {
  it('puts objects with a tab order first by that order, then the rest in list order', () => {
    const objects: JsonObject[] = [
      { id: 'a' },
      { id: 'b', accessibility: { tabOrder: 2 } },
      { id: 'c' },
      { id: 'd', accessibility: { tabOrder: 1 } },
      { id: 'e', accessibility: { tabOrder: 2 } },
    ];
    expect(ids(focusOrder(objects))).toEqual(['d', 'b', 'e', 'a', 'c']);
  });

  it.each([
    ['second and third up', five, ['b', 'c'], 'up', ['b', 'c', 'a', 'd', 'e']],
    ['second and third down', five, ['b', 'c'], 'down', ['a', 'd', 'b', 'c', 'e']],
    ['first and last apart up', five, ['a', 'e'], 'up', ['a', 'b', 'c', 'e', 'd']],
    ['split marks keep their inner order', five, ['b', 'd'], 'up', ['b', 'a', 'd', 'c', 'e']],
    ['a block at the top does not move', five, ['a', 'b'], 'up', undefined],
    ['the last one down does not move', five, ['e'], 'down', undefined],
    ['nothing marked', five, [], 'down', undefined],
  ] as const)('%s', (_name, order, marked, direction, expected) => {
    expect(moveMarked(order, new Set(marked), direction)).toEqual(expected);
  });

  it('Move up is disabled once the marked block reaches the top; Move down stays possible', () => {
    const marked = new Set(['b', 'c']);
    expect(canMoveUp(five, marked)).toBe(true);
    const moved = moveMarked(five, marked, 'up')!;
    expect(moved).toEqual(['b', 'c', 'a', 'd', 'e']);
    expect(canMoveUp(moved, marked)).toBe(false);
    expect(canMoveDown(moved, marked)).toBe(true);
    expect(canMoveDown(five, new Set(['d', 'e']))).toBe(false);
  });

  it.each([
    [{ id: 'x', type: 'text' }, 'Text'],
    [{ id: 'x', accessibility: { role: 'heading' } }, 'Text · H1'],
    [{ id: 'x', accessibility: { role: 'heading', headingLevel: 3, tabOrder: 4 } }, 'Text · H3 · #4'],
    [{ id: 'x', accessibility: { hidden: true } }, 'Text · decorative'],
  ] as const)('row detail of %j', (object, expected) => {
    expect(focusRowDetail(object as JsonObject, 'Text')).toBe(expected);
  });
});

describe('missing alt text', () => {
  const course = (): JsonObject => ({
    assets: [{ id: 'described', altText: 'A bridge' }, { id: 'bare' }],
    slides: [
      {
        id: 's1',
        title: 'Intro',
        objects: [
          { id: 'p1', type: 'image', name: ' Hero ', image: { assetId: 'bare' } },
          { id: 'p2', type: 'image', image: { assetId: 'described' } },
          { id: 'p3', type: 'image', accessibility: { hidden: true } },
          { id: 'sh1', type: 'shape', text: { plain: 'Label' } },
          { id: 'sh2', type: 'shape' },
          { id: 'sh3', type: 'shape', accessibility: { role: 'none' } },
          {
            id: 'g',
            type: 'group',
            accessibility: { hidden: true },
            children: [{ id: 'inner', type: 'vector' }],
          },
        ],
        layers: [{ id: 'l1', objects: [{ id: 'lp', type: 'vector', accessibility: { altText: '  ' } }] }],
      },
      { id: 's2', objects: [{ id: 'late', type: 'image' }] },
    ],
  });

  it('lists undescribed pictures and text-less shapes, below decorative groups too, and skips the rest', () => {
    const found = missingAltFor(course(), 1);
    expect(found.map((m) => m.objectId)).toEqual(['p1', 'sh2', 'inner', 'lp', 'late']);
    expect(found.map((m, k) => missingAltPlace(m, m.objectType, k < 4))).toEqual([
      'image · Slide 1 (Intro)',
      'shape · Slide 1 (Intro)',
      'vector · Slide 1 (Intro)',
      'vector · Slide 1 (Intro) · l1',
      'image · Slide 2',
    ]);
    expect(found[0]!.objectName).toBe('Hero');
  });

  it('scans once per course revision however often it is asked', () => {
    const doc = course();
    const before = missingAltScanCount();
    for (let k = 0; k < 5; k++) missingAltFor(doc, 7);
    expect(missingAltScanCount() - before).toBe(1);
    missingAltFor(doc, 8);
    expect(missingAltScanCount() - before).toBe(2);
  });
});
