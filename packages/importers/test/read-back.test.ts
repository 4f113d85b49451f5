import { describe, expect, it } from 'vitest';
import { readBack, readsBackAsItself } from '../src/support/read-back.js';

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

describe('readsBackAsItself', () => {
  const shared = { id: 'o1' };
  const loop: Record<string, unknown> = {};
  loop.self = [loop];
  it.each<[string, unknown, boolean]>([
    ['plain values', { a: [1, 'x', true, null, { b: [] }], c: { '': '\ud800' }, d: -1.5e-7 }, true],
    ['an object without the usual prototype', { c: Object.create(null) }, false],
    ['scalars', 'text', true],
    ['negative zero, written as 0', { x: -0 }, false],
    ['numbers JSON has no form for', { n: [NaN] }, false],
    ['an infinite number', [Infinity], false],
    ['a hole in a list', { list: Object.assign(new Array<number>(3), { 0: 1, 2: 3 }) }, false],
    ['an undefined member', { a: undefined }, false],
    ['an undefined list entry', [undefined], false],
    ['a function', { f: () => 1 }, false],
    ['a date', { when: new Date(0) }, false],
    ['a toJSON member', { a: { toJSON: () => 1 } }, false],
    ['a boxed number', { n: new Number(1) }, false],
    ['a map', { m: new Map() }, false],
    ['a list of a subclass', { l: new (class extends Array {})() }, false],
    ['one object in two places', { a: shared, b: [shared] }, false],
    ['a loop', loop, false],
    ['a big integer', { n: 1n }, false],
  ])('%s', (_name, value, expected) => {
    expect(readsBackAsItself(value)).toBe(expected);
    // What it accepts is exactly what reading the whole text gives back.
    if (expected) expect(whole(value)).toStrictEqual(value);
  });
});
