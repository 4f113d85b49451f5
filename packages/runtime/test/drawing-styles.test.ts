import { afterEach, describe, expect, it } from 'vitest';
import { renderObject } from '../src/render/objects';
import { DRAWING_STYLE_ELEMENT_ID } from '../src/render/drawing-styles';
import { options, profileWith } from './helpers';

const box = { x: 0, y: 0, width: 120, height: 60 };
const objects: Record<string, any> = {
  text: { id: 't', type: 'text', bounds: box, text: { plain: 'Hello' } },
  margins: {
    id: 'm',
    type: 'text',
    bounds: box,
    textBox: { marginsPx: { top: 4, right: 6, bottom: 8, left: 10 }, verticalAlign: 'bottom', scrollOverflow: true },
    text: { plain: 'Hello' },
  },
  shape: {
    id: 's',
    type: 'shape',
    bounds: box,
    text: { plain: 'Label' },
    shape: { kind: 'star', fill: { type: 'solid', color: '#ff0000' }, stroke: { widthPx: 1, color: '#000000' } },
  },
  line: { id: 'l', type: 'shape', bounds: { ...box, height: 0 }, shape: { kind: 'line', stroke: { widthPx: 2 } } },
  table: { id: 'tb', type: 'table', bounds: box, table: { rows: [{ cells: [{ text: { plain: 'A' } }] }] } },
};

// What each drawn element looks like, wherever it is drawn: the page need not carry the player.
const looks: Array<[string, string, string, Record<string, string>]> = [
  [
    'a text box fills its frame as a clipped, wrapping column',
    'text',
    '.dm-text-box',
    {
      width: '100%',
      height: '100%',
      boxSizing: 'border-box',
      display: 'flex',
      flexDirection: 'column',
      justifyContent: 'flex-start',
      whiteSpace: 'pre-wrap',
      overflowWrap: 'anywhere',
      overflow: 'hidden',
    },
  ],
  ['a paragraph has no margin', 'text', '.dm-paragraph', { marginTop: '0px', marginBottom: '0px' }],
  [
    "a text box's own margins, alignment and scrolling win over the usual box",
    'margins',
    '.dm-text-box',
    { paddingTop: '4px', paddingLeft: '10px', justifyContent: 'flex-end', overflow: 'auto', display: 'flex' },
  ],
  [
    'a shape is a full-size positioned box',
    'shape',
    '.dm-shape',
    { position: 'relative', width: '100%', height: '100%', boxSizing: 'border-box' },
  ],
  [
    'its text covers it',
    'shape',
    '.dm-shape-text',
    { position: 'absolute', top: '0px', right: '0px', bottom: '0px', left: '0px' },
  ],
  [
    'its drawing covers it and takes no pointer',
    'shape',
    '.dm-shape > svg',
    { position: 'absolute', width: '100%', height: '100%', pointerEvents: 'none', overflow: 'visible' },
  ],
  ['a flat drawing is a pixel high', 'line', '.dm-shape > svg', { width: '100%', height: '1px' }],
  ['a table scrolls inside its frame', 'table', '.dm-object-frame > div', { overflow: 'auto', maxHeight: '100%' }],
  ['its table collapses borders', 'table', 'table', { borderCollapse: 'collapse', width: '100%' }],
  ['its cells are bordered and padded', 'table', 'td', { paddingTop: '6px', borderTopWidth: '1px' }],
  ['a cell text box takes its own height', 'table', 'td > .dm-text-box', { height: 'auto' }],
];

describe('drawn objects outside the player', () => {
  afterEach(() => {
    document.body.replaceChildren();
    document.getElementById(DRAWING_STYLE_ELEMENT_ID)?.remove();
  });

  it.each(looks)('%s', (_name, key, selector, expected) => {
    const drawn = renderObject(objects[key], 0, options());
    document.body.append(drawn.frame);
    const el = drawn.frame.querySelector(selector)!;
    expect(el).not.toBeNull();
    const style = getComputedStyle(el);
    const got = Object.fromEntries(Object.keys(expected).map((k) => [k, (style as any)[k]]));
    expect(got).toEqual(expected);
  });

  it('a text box that does not wrap keeps its words on one line', () => {
    const drawn = renderObject(
      objects.text,
      0,
      options({}, { resolver: options({}, {}, profileWith({ 'text.wrap': false })).resolver }),
    );
    document.body.append(drawn.frame);
    const style = getComputedStyle(drawn.frame.querySelector('.dm-text-box')!);
    expect([style.whiteSpace, style.overflowWrap]).toEqual(['pre', 'normal']);
  });

  it('puts its rules into the page once, and again when the page lost them', () => {
    for (let i = 0; i < 3; i += 1) renderObject(objects.shape, i, options());
    expect(document.querySelectorAll(`#${DRAWING_STYLE_ELEMENT_ID}`)).toHaveLength(1);
    document.getElementById(DRAWING_STYLE_ELEMENT_ID)!.remove();
    const drawn = renderObject(objects.text, 0, options());
    document.body.append(drawn.frame);
    expect(document.querySelectorAll(`#${DRAWING_STYLE_ELEMENT_ID}`)).toHaveLength(1);
    expect(getComputedStyle(drawn.frame.querySelector('.dm-text-box')!).display).toBe('flex');
  });
});
