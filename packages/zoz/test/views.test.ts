import { describe, expect, it } from 'vitest';
import {
  ACTION_TYPES,
  QUESTION_TYPES,
  actionOf,
  boundsOf,
  layerOf,
  objectOfKind,
  questionOf,
  slideObject,
  slideOf,
  stateOf,
  triggerOf,
  cuePointOf,
  variableOf,
  viewsOf,
  findView,
  zozSchema,
} from '../src/index';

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

describe('part views', () => {
  const slide = { id: 's1', kind: 'content', objects: [] };
  const state = { name: 'Hover', builtIn: 'hover' };
  const action = { type: 'showLayer', layerId: 'l1' };
  const variable = { id: 'v1', name: 'Score', type: 'number', kind: 'user' };
  const question = { id: 'q1', type: 'multiple_choice', choices: [] };
  // Each view hands back the very part it was given, or undefined.
  it.each([
    ['slideOf: a slide', slideOf, slide, true],
    ['slideOf: a slide without an id', slideOf, { kind: 'content' }, false],
    ['slideOf: a numeric id', slideOf, { id: 1 }, false],
    ['slideOf: a list', slideOf, [slide], false],
    ['layerOf: a layer', layerOf, { id: 'l1', kind: 'layer' }, true],
    ['layerOf: nothing', layerOf, undefined, false],
    ['triggerOf: a trigger', triggerOf, { id: 't1', event: { type: 'click' }, actions: [] }, true],
    ['triggerOf: a trigger without an id', triggerOf, { event: { type: 'click' } }, false],
    ['cuePointOf: a cue point', cuePointOf, { id: 'c1', timeSeconds: 2 }, true],
    ['cuePointOf: a cue point without an id', cuePointOf, { timeSeconds: 2 }, false],
    ['stateOf: a state', stateOf, state, true],
    ['stateOf: a state without a name', stateOf, { builtIn: 'hover' }, false],
    ['stateOf: a name that is not text', stateOf, { name: 3 }, false],
    ['variableOf: a variable', variableOf, variable, true],
    ['variableOf: a value type the format does not have', variableOf, { ...variable, type: 'date' }, false],
    ['variableOf: a variable without a name', variableOf, { id: 'v1', type: 'text' }, false],
    ['variableOf: a variable without an id', variableOf, { name: 'Score', type: 'text' }, false],
    ['actionOf: an action', actionOf, action, true],
    ['actionOf: an action type the format does not have', actionOf, { type: 'explode' }, false],
    ['actionOf: a prototype key as type', actionOf, { type: 'constructor' }, false],
    ['actionOf: an action without a type', actionOf, { layerId: 'l1' }, false],
    ['questionOf: a question', questionOf, question, true],
    ['questionOf: a question type the format does not have', questionOf, { id: 'q1', type: 'poll' }, false],
    ['questionOf: a question without an id', questionOf, { type: 'essay' }, false],
    ['questionOf: a prototype key as type', questionOf, { id: 'q1', type: 'toString' }, false],
  ] as const)('%s', (_, view, value, ok) => {
    expect((view as (v: unknown) => unknown)(value)).toBe(ok ? value : undefined);
  });

  it.each([
    ['actionOf', () => actionOf(action, ['showLayer', 'hideLayer']), action],
    ['actionOf', () => actionOf(action, ['hideLayer']), undefined],
    ['questionOf', () => questionOf(question, ['multiple_choice']), question],
    ['questionOf', () => questionOf(question, ['essay', 'likert']), undefined],
  ] as const)('%s keeps to the types it is asked for', (_, read, expected) => {
    expect(read()).toBe(expected);
  });

  it('viewsOf keeps the entries that pass, in order', () => {
    const good = { name: 'Normal' };
    expect(viewsOf([good, null, { name: 1 }, state, 'Hover'], stateOf)).toEqual([good, state]);
    expect(viewsOf({ 0: good }, stateOf)).toEqual([]);
  });

  it('findView gives the position in the list itself, past entries that fail the view', () => {
    const list = [null, { id: 7 }, { id: 's1' }, { id: 's2' }, { id: 's2', second: true }];
    expect(findView(list, slideOf, (s) => s.id === 's2')).toEqual({ value: list[3], index: 3 });
    expect(findView(list, slideOf, (s) => s.id === 's9')).toBeUndefined();
    expect(findView('s1', slideOf, () => true)).toBeUndefined();
  });

  // The kind lists must follow the schema, which is where the format's kinds are written.
  const defs = (zozSchema as { $defs: Record<string, unknown> }).$defs;
  const constTypes = (node: unknown): string[] => {
    if (typeof node !== 'object' || node === null) return [];
    const n = node as Record<string, unknown>;
    if (typeof n.$ref === 'string') return constTypes(defs[n.$ref.replace('#/$defs/', '')]);
    const own = (n.properties as { type?: { const?: string } } | undefined)?.type?.const;
    const parts = [...((n.allOf as unknown[]) ?? []), ...((n.oneOf as unknown[]) ?? [])];
    return [...(own ? [own] : []), ...parts.flatMap(constTypes)];
  };
  it.each([
    ['Action', ACTION_TYPES],
    ['Question', QUESTION_TYPES],
  ] as const)('the %s types are those of the schema', (name, list) => {
    expect([...list].sort()).toEqual([...new Set(constTypes(defs[name]))].sort());
  });
});
