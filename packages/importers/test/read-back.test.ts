import { describe, expect, it } from 'vitest';
import { readBack } from '../src/support/read-back.js';

// Whatever the depth, the copy must be the one the whole text would give.
const whole = (value: unknown) => {
  const text = JSON.stringify(value);
  return text === undefined ? undefined : (JSON.parse(text) as unknown);
};

class Point {
  x = 1;
  y = 2;
  get sum() {
    return this.x + this.y;
  }
}

const withToJSON = Object.assign([1, 2], { toJSON: () => 'list' });

describe('readBack', () => {
  it.each<[string, unknown]>([
    ['members that are not written', { a: 1, b: undefined, c: () => 1, d: Symbol('s') }],
    ['list entries written as null', { list: [undefined, () => 1, Symbol('s'), 4] }],
    ['holes in a list', { list: Object.assign(new Array<number>(3), { 0: 1, 2: 3 }) }],
    ['numbers JSON has no form for', { n: [NaN, Infinity, -Infinity, -0], top: NaN }],
    ['dates and toJSON at every level', { when: new Date(0), list: withToJSON, deep: { d: [new Date(1)] } }],
    ['boxed primitives', { n: new Number(5), s: new String('x'), b: new Boolean(false) }],
    ['class instances, maps and sets', { p: new Point(), m: new Map([[1, 2]]), s: new Set([1]) }],
    ['null-prototype objects', Object.assign(Object.create(null) as object, { a: { b: [1] } })],
    ['a list at the top', [{ a: undefined }, [undefined], 'x']],
    ['nesting below the depth', { slides: [{ blocks: [{ objects: [{ text: 'é "q" \\ \u2028' }] }] }] }],
    ['scalars', 'text'],
    ['a date at the top', new Date(0)],
  ])('%s', (_name, value) => {
    for (const depth of [0, 1, 2, 3]) {
      const copy = readBack(value, depth);
      expect(copy).toStrictEqual(whole(value));
      expect(JSON.stringify(copy)).toBe(JSON.stringify(value));
    }
  });

  it('gives nothing for a value that is not written', () => {
    for (const value of [undefined, () => 1, Symbol('s')]) expect(readBack(value, 2)).toBeUndefined();
  });

  it('keeps "__proto__" as a data member, as reading the text does', () => {
    const value = JSON.parse('{"a":{"__proto__":{"polluted":true}},"__proto__":[1]}') as object;
    const copy = readBack(value, 2) as Record<string, unknown>;
    expect(Object.getPrototypeOf(copy)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(copy.a)).toBe(Object.prototype);
    expect(Object.keys(copy)).toEqual(['a', '__proto__']);
    expect(JSON.stringify(copy)).toBe(JSON.stringify(value));
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('refuses what the writer refuses', () => {
    const loop: Record<string, unknown> = { slides: [{}] };
    (loop.slides as object[])[0] = { back: loop };
    expect(() => readBack(loop, 2)).toThrow(TypeError);
    expect(() => readBack({ n: [1n] }, 2)).toThrow(TypeError);
  });

  it('gives a copy that shares nothing with the value', () => {
    const value = { slides: [{ id: 's1', objects: [{ id: 'o1' }] }] };
    const copy = readBack(value, 2) as typeof value;
    expect(copy.slides[0]).not.toBe(value.slides[0]);
    expect(copy.slides[0]!.objects).not.toBe(value.slides[0]!.objects);
  });
});
