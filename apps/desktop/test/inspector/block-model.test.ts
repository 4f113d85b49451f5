import { describe, expect, it } from 'vitest';
import type { JsonObject } from '@dunmarrow/ops';

import {
  blockLabel,
  blockRows,
  blockSummary,
  clickChoice,
  interactionLine,
  numberOrNull,
  presetFor,
  sizeEffect,
  widthText,
} from '../../src/inspector/blocks/block-model';

describe('block rows and their words', () => {
  it.each([
    [{ id: 'b1', type: 'text', text: { plain: '  Many   words\nover lines ' } }, 'text — Many words over lines'],
    [{ id: 'b2', type: 'text', text: { plain: 'x'.repeat(40) } }, `text — ${'x'.repeat(36)}…`],
    [{ id: 'b3', type: 'divider' }, 'divider'],
    [{ id: 'b4', type: 'container', blocks: [{ id: 'n1' }, { id: 'n2' }] }, 'container (2 nested)'],
    [{ id: 'b5', type: 'image' }, 'image (b5)'],
  ] as const)('summary of %j', (block, expected) => {
    expect(blockSummary(block as unknown as JsonObject)).toBe(expected);
  });

  it('labels a block by position and cuts its text to 60 characters', () => {
    expect(blockLabel({ id: 'b', type: 'heading', text: { plain: 'Welcome' } }, 2, 5)).toBe(
      'heading block 2 of 5: Welcome',
    );
    expect(blockLabel({ id: 'b', type: 'quote', text: { plain: 'y'.repeat(61) } }, 1, 1)).toBe(
      `quote block 1 of 1: ${'y'.repeat(60)}…`,
    );
    expect(blockLabel({ id: 'b', type: 'divider' }, 3, 3)).toBe('divider block 3 of 3');
  });

  it('reads blocks in reading order with nested blocks after their container', () => {
    const slide: JsonObject = {
      blocks: [
        { id: 'a', type: 'text' },
        {
          id: 'c',
          type: 'container',
          blocks: [
            { id: 'c1', type: 'text' },
            { id: 'c2', type: 'text' },
          ],
        },
        { id: 'z', type: 'text' },
      ],
    };
    expect(blockRows(slide).map((r) => [r.id, r.depth, r.index, r.siblings])).toEqual([
      ['a', 0, 0, 3],
      ['c', 0, 1, 3],
      ['c1', 1, 0, 2],
      ['c2', 1, 1, 2],
      ['z', 0, 2, 3],
    ]);
  });
});

describe('media sizes', () => {
  it.each([
    [undefined, undefined, 'Full width (default)', 'Full width (default): as wide as the column allows.'],
    [33, 'small', 'Small · 33%', 'Small · 33% of the column, proportions kept.'],
    [60, 'medium', 'Medium · 60%', 'Medium · 60% of the column, proportions kept.'],
    [100, 'full', 'Full width · 100%', 'Full width · 100% of the column, proportions kept.'],
    [65, undefined, 'Custom · 65%', 'Custom · 65% of the column, proportions kept.'],
    [42.25, undefined, 'Custom · 42.3%', 'Custom · 42.3% of the column, proportions kept.'],
  ] as const)('width %s', (width, preset, text, effect) => {
    expect(presetFor(width)).toBe(preset);
    expect(widthText(width)).toBe(text);
    expect(sizeEffect(width)).toBe(effect);
  });

  it.each([
    ['', null],
    ['  ', null],
    ['abc', null],
    ['1e400', null],
    [' 12.5 ', 12.5],
    ['-4', -4],
  ] as const)('number field %j sends %j', (text, expected) => {
    expect(numberOrNull(text)).toBe(expected);
  });
});

describe('button blocks', () => {
  it.each([
    [{ link: { slideId: 's2' } }, false, 'slide'],
    [{ link: { url: 'https://a.example/' } }, false, 'url'],
    [{}, false, 'interaction'],
    [{}, true, 'url'],
    [{ link: { slideId: 's2' } }, true, 'url'],
  ] as const)('%j with url picked %s is %s', (block, picked, expected) => {
    expect(clickChoice({ id: 'b', type: 'button', ...block } as JsonObject, picked)).toBe(expected);
  });

  it.each([
    [0, 'interaction', 'No interaction yet.'],
    [1, 'interaction', 'Runs 1 interaction.'],
    [3, 'interaction', 'Runs 3 interactions.'],
    [1, 'slide', 'Runs 1 interaction first, then follows the link.'],
    [2, 'url', 'Runs 2 interactions first, then follows the link.'],
  ] as const)('%i interactions while %s', (n, choice, expected) => {
    expect(interactionLine(n, choice)).toBe(expected);
  });
});
