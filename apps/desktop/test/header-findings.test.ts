import { describe, expect, it } from 'vitest';

import { courseFindings } from '../src/editor/header/findings';

const text = (...variableIds: string[]) => ({
  paragraphs: [{ runs: [{ text: 'Hello ' }, ...variableIds.map((variableId) => ({ text: '', variableId }))] }],
});
const slide = (objects: unknown[], extra: Record<string, unknown> = {}) => ({ id: 's1', objects, ...extra });
const course = (slides: unknown[], extra: Record<string, unknown> = {}) => ({
  variables: [{ id: 'v-known', name: 'Score' }],
  slides,
  ...extra,
});

/** A value `levels` objects deep, holding `inner`. */
const nested = (levels: number, inner: unknown): unknown => {
  let v = inner;
  for (let i = 0; i < levels; i++) v = { inner: v };
  return v;
};

describe("the header counts a course's findings", () => {
  it.each([
    ['an empty course', course([]), 0],
    ['omissions at the top', course([], { omissions: [{ id: 'o1' }, { id: 'o2' }, 'not a record'] }), 2],
    ['a known variable, by id or by name', course([slide([{ id: 'a', text: text('v-known', 'Score') }])]), 0],
    ['unknown variables, each once', course([slide([{ id: 'a', text: text('v-x', 'v-y', 'v-x') }])]), 2],
    [
      'a text deep in an object: states, arrays of arrays, layers',
      course([
        slide([{ id: 'a', states: [[{ text: text('v-1') }], null, 3, 'x'] }], {
          layers: [{ id: 'l1', objects: [{ id: 'b', text: text('v-2') }] }],
        }),
      ]),
      2,
    ],
    [
      "texts under vendor extensions or omissions are not the author's",
      course([slide([{ id: 'a', vendorExtensions: { text: text('v-1') }, omissions: [{ text: text('v-2') }] }])]),
      0,
    ],
    ["a text past the walk's depth is not reached", course([slide([{ id: 'a', more: nested(70, text('v-1')) }])]), 0],
    [
      "a text just inside the walk's depth is reached",
      course([slide([{ id: 'a', more: nested(55, text('v-1')) }])]),
      1,
    ],
    [
      'buttons: one no trigger listens to, one a slide trigger listens to, one a nested object listens to',
      course([
        slide(
          [
            { id: 'b1', type: 'button' },
            { id: 'b2', type: 'button' },
            {
              id: 'g',
              type: 'group',
              children: [
                { id: 'b3', type: 'button' },
                { id: 'x', triggers: [{ event: { objectId: 'b3' } }] },
              ],
            },
          ],
          { triggers: [{ event: { objectId: 'b2' } }] },
        ),
      ]),
      1,
    ],
    [
      "a layer's button and a listener on another slide",
      course([
        slide([], { layers: [{ id: 'l1', objects: [{ id: 'b1', type: 'button' }] }] }),
        slide([{ id: 'x', triggers: [{ event: { objectId: 'b1' } }] }]),
      ]),
      0,
    ],
  ])('%s', (_name, doc, expected) => {
    expect(courseFindings(doc)).toBe(expected);
  });

  it('counts every kind together, and nothing for what is not a course', () => {
    const doc = course([slide([{ id: 'b1', type: 'button', text: text('v-x') }])], { omissions: [{ id: 'o1' }] });
    expect(courseFindings(doc)).toBe(3);
    expect(courseFindings(null)).toBe(0);
    expect(courseFindings([doc])).toBe(0);
  });
});
