import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, shallowRef, watch } from 'vue';

import { findingsCountedElsewhere, useCourseFindings } from '../src/editor/header/course-findings';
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

describe('the header counts a course once the frame that shows it is up', () => {
  beforeEach(() =>
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] }),
  );
  afterEach(() => vi.useRealTimers());

  const two = course([slide([{ id: 'b1', type: 'button' }])], { omissions: [{ id: 'o1' }] });
  const three = course([slide([{ id: 'b1', type: 'button', text: text('v-x') }])], { omissions: [{ id: 'o1' }] });

  /** Every value the count showed, in order, while `steps` set the open course. */
  async function shown(steps: Array<(doc: { value: unknown }) => unknown>) {
    const doc = shallowRef<unknown>(undefined);
    const scope = effectScope();
    const values: Array<number | undefined> = [];
    scope.run(() => {
      const findings = useCourseFindings(doc);
      watch(findings, (n) => values.push(n), { flush: 'sync', immediate: true });
    });
    for (const step of steps) {
      await step(doc);
      await nextTick();
    }
    return { values, stop: () => scope.stop() };
  }
  const frameAndTask = () => vi.advanceTimersByTimeAsync(50);

  it('shows nothing in the frame the course arrives in, then its count', async () => {
    const { values } = await shown([
      (doc) => void (doc.value = three),
      () => void expect(vi.getTimerCount()).toBeGreaterThan(0),
    ]);
    expect(values).toEqual([undefined]);
    await frameAndTask();
    expect(values).toEqual([undefined, courseFindings(three)]);
    expect(courseFindings(three)).toBe(3);
  });

  it.each([
    ['another course opened before the count ran', [two, three], [undefined, 3]],
    ['the course closed before the count ran', [two, undefined], [undefined]],
    ['one course, then another once the first was counted', [two, 'counted', three], [undefined, 2, undefined, 3]],
    ['a course closed once counted', [two, 'counted', undefined], [undefined, 2, undefined]],
  ] as const)('%s', async (_name, opened, expected) => {
    const { values } = await shown(
      opened.map((d) => (d === 'counted' ? () => frameAndTask() : (doc: { value: unknown }) => void (doc.value = d))),
    );
    await frameAndTask();
    expect(values).toEqual(expected);
  });

  it.each([
    ['takes the count the check worker made of the course', () => Promise.resolve(7), [undefined, 7]],
    ['counts in the page when the worker could not', () => Promise.reject(new Error('no worker')), [undefined, 3]],
  ] as const)('%s', async (_name, elsewhere, expected) => {
    const opened = course([slide([{ id: 'b1', type: 'button', text: text('v-x') }])], { omissions: [{ id: 'o1' }] });
    findingsCountedElsewhere(opened, elsewhere());
    const { values } = await shown([(doc) => void (doc.value = opened)]);
    await frameAndTask();
    expect(values).toEqual(expected);
  });

  it("never shows the worker's count for a course no longer open", async () => {
    let answer!: (n: number) => void;
    const first = course([]);
    findingsCountedElsewhere(first, new Promise<number>((resolve) => (answer = resolve)));
    const { values } = await shown([(doc) => void (doc.value = first), (doc) => void (doc.value = two)]);
    answer(9);
    await frameAndTask();
    expect(values).toEqual([undefined, 2]);
  });

  it('counts nothing once its window part is gone', async () => {
    const { values, stop } = await shown([(doc) => void (doc.value = three)]);
    stop();
    await frameAndTask();
    expect(values).toEqual([undefined]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
