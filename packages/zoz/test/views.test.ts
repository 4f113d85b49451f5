import { describe, expect, it } from 'vitest';
import { boundsOf, objectOfKind, slideObject } from '../src/index';

describe('typed views', () => {
  const text = { id: 't1', type: 'text', text: { plain: 'Hi' } };
  it.each([
    ['an object of a wanted kind', text, ['text', 'image'], text],
    ['an object of another kind', { id: 's1', type: 'shape' }, ['text'], undefined],
    ['an object without an id', { type: 'text' }, ['text'], undefined],
    ['a type the format does not have', { id: 'x', type: 'sprite' }, ['text'], undefined],
    ['a list', [text], ['text'], undefined],
    ['nothing', null, ['text'], undefined],
  ] as const)('objectOfKind: %s', (_, value, kinds, expected) => {
    expect(objectOfKind(value, kinds)).toBe(expected);
  });

  it('slideObject takes any kind of the format and nothing else', () => {
    expect(slideObject({ id: 'w', type: 'widget' })?.type).toBe('widget');
    expect(slideObject({ id: 'w', type: 'Widget' })).toBeUndefined();
  });

  it.each([
    ['four finite numbers', { x: 1, y: 2, width: 3, height: 4 }, true],
    ['a missing height', { x: 1, y: 2, width: 3 }, false],
    ['a number as text', { x: '1', y: 2, width: 3, height: 4 }, false],
    ['an infinite width', { x: 1, y: 2, width: Infinity, height: 4 }, false],
    ['a NaN', { x: NaN, y: 2, width: 3, height: 4 }, false],
  ])('boundsOf: %s', (_, value, ok) => {
    expect(boundsOf(value) !== undefined).toBe(ok);
  });
});
