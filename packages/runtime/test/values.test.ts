import { describe, expect, it } from 'vitest';
import { classicQuizBinding, coerceValue, formatValue, initialUserValue, stageMatchingResponse } from '../src/values';

describe('value conversion', () => {
  it.each([
    ['number', ' 42 ', 42],
    ['number', 'word', undefined],
    ['number', true, 1],
    ['number', false, 0],
    ['number', '', 0],
    ['number', '0x10', 16],
    ['number', '1e3', 1000],
    ['number', '12px', undefined],
    ['number', NaN, undefined],
    ['boolean', 'No', true],
    ['boolean', 'FALSE', false],
    ['boolean', 0, false],
    ['boolean', ' 1 ', true],
    ['boolean', '', false],
    ['boolean', 2, true],
    ['boolean', null, false],
    ['text', 3.5, '3.5'],
    ['text', undefined, ''],
    ['text', true, 'true'],
    ['text', 'a', 'a'],
    ['date', 'x', undefined],
  ])('to %s: %j becomes %j', (type, value, expected) => {
    expect(coerceValue(type, value)).toBe(expected);
  });

  it('prints numbers in shortest round-trip form', () => {
    expect(formatValue(0.1 + 0.2)).toBe('0.30000000000000004');
    expect(formatValue(undefined)).toBe('');
    expect(formatValue(false)).toBe('false');
  });

  it('draws start values of random variables', () => {
    const base = { id: 'v', name: 'v', type: 'number', kind: 'random' };
    const dice = { ...base, random: { min: 1, max: 6 } };
    const seen = new Set<unknown>();
    for (let i = 0; i < 60; i += 1) seen.add(initialUserValue(dice, () => i / 60));
    expect([...seen].sort()).toEqual([1, 2, 3, 4, 5, 6]);
    expect(initialUserValue(dice, () => 0.9999999)).toBe(6);
    const frac = { ...base, random: { min: 0, max: 0.5 } };
    for (const u of [0, 0.3, 0.999]) expect(initialUserValue(frac, () => u)).toBeLessThan(0.5);
    expect(initialUserValue({ ...base, defaultValue: 7 }, () => 0.5)).toBe(7);
  });

  it('reads quiz bindings and pairs stage matching answers, first object winning', () => {
    expect(classicQuizBinding({ id: 'o', type: 'shape', vendorExtensions: { captivateClassic: [] } })).toBeUndefined();
    expect(
      classicQuizBinding({
        id: 'o',
        type: 'shape',
        vendorExtensions: { captivateClassic: { quizBinding: { questionId: 'q', sourceId: 3 } } },
      }),
    ).toEqual({ questionId: 'q' });
    const q = {
      id: 'q',
      type: 'matching',
      sources: [{ id: 's1' }, { id: 's2' }],
      targets: [{ id: 't1' }, { id: 't2' }],
    };
    const obj = (id: string, sourceId: string, variableId: string) => ({
      object: {
        id,
        type: 'dropdown',
        input: { variableId },
        vendorExtensions: { captivateClassic: { quizBinding: { questionId: 'q', sourceId } } },
      },
    });
    const values: Record<string, unknown> = { a: 't2', b: 't1', c: 'nonsense', d: 't1' };
    const res = stageMatchingResponse(
      q,
      [obj('o1', 's2', 'a'), obj('o2', 's2', 'b'), obj('o3', 's1', 'c'), obj('o4', 's1', 'd')],
      (id) => values[id],
    );
    expect(res).toEqual({
      pairs: [
        { sourceId: 's1', targetId: 't1' },
        { sourceId: 's2', targetId: 't2' },
      ],
    });
    expect(stageMatchingResponse({ id: 'q', type: 'sequence' }, [], () => undefined)).toBeUndefined();
    expect(stageMatchingResponse(q, [obj('o3', 's1', 'c')], (id) => values[id])).toEqual({ pairs: [] });
  });
});
