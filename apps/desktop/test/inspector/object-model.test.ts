import { describe, expect, it } from 'vitest';
import type { JsonObject } from '@dunmarrow/ops';

import {
  accessibilitySummary,
  addColumn,
  addRow,
  advancedSummary,
  controlKind,
  controlSummary,
  geometryChange,
  linkSummary,
  linkTarget,
  mediaSummary,
  readOnlyNotes,
  readOnlyReason,
  sizeSummary,
  tableLimits,
  textSummary,
} from '../../src/inspector/object/object-model';

const o = (x: JsonObject): JsonObject => ({ id: 'o1', ...x });
const para = (text: string, style: JsonObject = {}, align?: string) => ({
  plain: text,
  paragraphs: [{ runs: [{ text, style }], ...(align ? { align } : {}) }],
});

describe('section summaries', () => {
  const doc: JsonObject = { theme: { fonts: { major: 'Literata', minor: 'Inter' } } };
  it.each([
    [o({ type: 'text', text: { plain: '  ' } }), 'No text yet'],
    [o({ type: 'text', text: para('Hi', { fontFamily: 'Inter', fontSizePt: 18 }) }), 'Theme body, 18 pt, left'],
    [o({ type: 'text', text: para('Hi', { fontFamily: 'Literata' }, 'center') }), 'Theme heading, centred'],
    [
      o({ type: 'text', text: para('Hi', { fontFamily: 'Caveat', fontSizePt: 12.25 }, 'justify') }),
      'Caveat, 12.3 pt, justified',
    ],
    [o({ type: 'shape', text: para('Hi', {}, 'right') }), 'Theme body, right'],
  ])('text of %j', (object, expected) => {
    expect(textSummary(doc, object)).toBe(expected);
  });

  it.each([
    [o({ bounds: { x: 10, y: 20.04, width: 100.26, height: 50 } }), '100.3 × 50 at 10, 20'],
    [o({ bounds: { x: 0, y: 0, width: 1, height: 2 }, initiallyHidden: true }), '1 × 2 at 0, 0, hidden at start'],
  ])('size of %j', (object, expected) => {
    expect(sizeSummary(object)).toBe(expected);
  });

  it.each([
    [{ captions: { cues: [{ id: 'c' }] } }, undefined, '1 caption'],
    [
      { captions: { cues: [{ id: 'a' }, { id: 'b' }] }, transcript: { plain: 't' } },
      undefined,
      '2 captions, transcript',
    ],
    [{ captionsAssetId: 'cap' }, undefined, 'captions'],
    [{ assetId: 'v' }, 'media/clips/intro.mp4', 'intro.mp4'],
    [{ assetId: 'v' }, undefined, 'No captions or transcript'],
  ])('media %j', (media, uri, expected) => {
    expect(mediaSummary(o({ type: 'video', media }), uri)).toBe(expected);
  });

  const name = (id: unknown) => (id === 'v1' ? 'score' : undefined);
  it.each([
    [o({ type: 'slider', input: { variableId: 'v1', min: 0, max: 10, step: 2 } }), '0 to 10, step 2, score'],
    [o({ type: 'textEntry', input: { variableId: 'zz', placeholderText: 'Your name' } }), 'No variable, “Your name”'],
    [o({ type: 'textEntry', input: { variableId: 'v1' } }), 'score'],
    [
      o({
        type: 'table',
        table: { headerRow: true, rows: [{ cells: [{ text: { plain: 'a' } }, { text: { plain: 'b' } }] }] },
      }),
      '1 × 2, header row',
    ],
    [o({ type: 'group', children: [{ id: 'c' }] }), '1 object'],
    [o({ type: 'group', scrollOverflow: true, children: [{ id: 'c' }, { id: 'd' }] }), '2 objects, scrolls'],
  ])('control of %j', (object, expected) => {
    expect(controlSummary(object, name)).toBe(expected);
  });

  const title = (id: string) => (id === 's2' ? 'Next steps' : id);
  it.each([
    [o({ type: 'shape', link: { url: 'https://example.org/a' } }), 'Web URL: example.org/a'],
    [o({ type: 'shape', link: { slideId: 's2' } }), 'Slide: Next steps'],
    [
      o({ type: 'text', text: { plain: 'x', paragraphs: [{ runs: [{ text: 'x', style: { linkSlideId: 's9' } }] }] } }),
      'Slide: s9',
    ],
    [o({ type: 'image' }), 'No link'],
  ])('link of %j', (object, expected) => {
    expect(linkSummary(object, title)).toBe(expected);
  });

  it.each([
    [o({ type: 'image', accessibility: { hidden: true } }), 'Decorative'],
    [
      o({ type: 'image', accessibility: { altText: 'A red bicycle against a wall' } }),
      'Alt text: A red bicycle against a…',
    ],
    [o({ type: 'image', accessibility: { altText: 'Exactly twenty-four ch.' } }), 'Alt text: Exactly twenty-four ch.'],
    [o({ type: 'shape', accessibility: { role: 'heading', headingLevel: 2 } }), 'No alt text, Heading 2'],
    [o({ type: 'text', accessibility: { role: 'heading' } }), 'Heading 1'],
  ])('accessibility of %j', (object, expected) => {
    expect(accessibilitySummary(object)).toBe(expected);
  });

  it('advanced: name and script name', () => {
    expect(advancedSummary(o({ name: ' Hero ', scriptName: 'HeroImage' }))).toBe('Name: Hero, script HeroImage');
    expect(advancedSummary(o({}))).toBe('No name');
  });
});

describe('read-only reasons and notes', () => {
  it.each([
    [{ hasSlide: false, blockSlide: false, breakpointId: null }, false, 'Open a slide first.'],
    [
      { hasSlide: true, blockSlide: true, breakpointId: 'bp' },
      false,
      "On a block slide, double-click a block's text to format it from the Text tab. Block styles are in the Slide tab's Blocks section.",
    ],
    [{ hasSlide: true, blockSlide: true, breakpointId: null }, true, undefined],
    [
      { hasSlide: true, blockSlide: false, breakpointId: 'bp', previewing: 'Hover' },
      false,
      'Breakpoint appearance is read-only. Select Base to edit format.',
    ],
    [
      { hasSlide: true, blockSlide: false, breakpointId: null, previewing: 'Hover' },
      false,
      'Previewing the Hover state. Click Edit look to change it.',
    ],
    [{ hasSlide: true, blockSlide: false, breakpointId: null }, false, undefined],
  ])('%j (block slide skipped: %s)', (input, skip, expected) => {
    expect(readOnlyReason(input, skip)).toBe(expected);
  });

  it.each([
    [o({ type: 'widget', widget: { family: 'tabs' } }), ['Widget (tabs) content is shown read-only in v1.']],
    [o({ type: 'widget', widget: { family: 'hotspots', spots: [{ id: 's' }] } }), []],
    [o({ type: 'other' }), ['Unmapped native object (other) is shown read-only.']],
    [o({ type: 'other', nativeKind: 'ink' }), ['Unmapped native object (ink) is shown read-only.']],
    [
      o({ type: 'group', children: [{}, {}] }),
      ['Group with 2 child object(s). Moving the group moves its children together.'],
    ],
    [
      o({
        type: 'image',
        animations: { entrance: { effect: 'fade' }, emphasis: [{ id: 'e' }, { id: 'f' }], motionPaths: [{ id: 'm' }] },
      }),
      ['Animations: entrance (fade), 2 emphasis, 1 motion path(s). Edit them on the Animation tab.'],
    ],
  ])('notes of %j', (object, expected) => {
    expect(readOnlyNotes(object)).toEqual(expected);
  });

  it.each([
    [o({ type: 'shape', shape: { fill: { type: 'none' } }, accessibility: { role: 'button' } }), 'hotspot'],
    [
      o({ type: 'shape', shape: { fill: { type: 'solid', color: '#fff' } }, accessibility: { role: 'button' } }),
      undefined,
    ],
    [o({ type: 'group', scrollOverflow: true }), 'scrolling'],
    [o({ type: 'widget', widget: { family: 'hotspots', spots: [] } }), undefined],
    [o({ type: 'textEntry' }), 'textEntry'],
  ])('control kind of %j', (object, expected) => {
    expect(controlKind(object)).toBe(expected);
  });
});

describe('geometry fields', () => {
  const box = { x: 0, y: 0, width: 100, height: 50 };
  it.each([
    ['width', '200', true, { width: 200, height: 100 }],
    ['width', '200', false, { width: 200 }],
    ['height', '25', true, { height: 25, width: 50 }],
    ['width', '33.333', true, { width: 33.333, height: 16.67 }],
    ['x', '12', true, { x: 12 }],
    ['width', '', true, undefined],
    ['width', 'abc', true, undefined],
    ['width', '-5', true, undefined],
    ['x', '-5', false, { x: -5 }],
    ['width', '100', true, undefined],
  ] as const)('%s typed %j with the lock %s', (field, typed, lock, expected) => {
    expect(geometryChange(box, field, typed, lock)).toEqual(expected);
  });

  it('an object of no size changes only the typed side under the lock', () => {
    expect(geometryChange({ x: 0, y: 0, width: 0, height: 0 }, 'width', '40', true)).toEqual({ width: 40 });
  });
});

describe('link target', () => {
  const textBox = o({ type: 'text', text: { plain: 'Words' } });
  const button = o({ type: 'button', text: { plain: 'Go' } });
  it.each([
    [textBox, undefined, false, 'run'],
    [textBox, 'object', false, 'object'],
    [o({ type: 'text', text: { plain: 'Words' }, link: { url: 'https://a.example/' } }), undefined, false, 'object'],
    [button, undefined, false, 'object'],
    [button, undefined, true, 'run'],
    [button, 'run', false, 'run'],
    [o({ type: 'image' }), 'run', false, 'object'],
    [o({ type: 'vector' }), undefined, false, 'object'],
  ] as const)('%j chosen %s, words selected %s', (object, chosen, words, expected) => {
    expect(linkTarget(object, chosen, words)).toBe(expected);
  });
});

describe('table limits', () => {
  it.each([
    [1, 1, { addRow: true, removeRow: false, addColumn: true, removeColumn: false }],
    [20, 12, { addRow: false, removeRow: true, addColumn: false, removeColumn: true }],
    [19, 11, { addRow: true, removeRow: true, addColumn: true, removeColumn: true }],
  ])('%i × %i', (rows, columns, expected) => {
    expect(tableLimits(rows, columns)).toEqual(expected);
  });

  it('new cells read "Row {r}, Col {c}"', () => {
    const grid = [['a', 'b']];
    expect(addRow(grid)).toEqual([
      ['a', 'b'],
      ['Row 2, Col 1', 'Row 2, Col 2'],
    ]);
    expect(addColumn(addRow(grid))).toEqual([
      ['a', 'b', 'Row 1, Col 3'],
      ['Row 2, Col 1', 'Row 2, Col 2', 'Row 2, Col 3'],
    ]);
  });
});
