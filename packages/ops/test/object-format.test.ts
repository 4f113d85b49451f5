import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { formatObject, setTextBox } from '../src/builders/object-format';
import { validCourse } from './fixtures';

/** s2 holds a shape, a picture, a picture-backed vector and a table. */
function course(): any {
  const d = validCourse();
  const b = { x: 0, y: 0, width: 100, height: 80 };
  d.assets = [{ id: 'img', type: 'image', uri: 'assets/a.png' }];
  d.theme = { colors: { accent1: '#1D4ED8' } };
  d.slides[1].objects.push(
    { id: 'pic', type: 'image', bounds: b, image: { assetId: 'img', fit: 'cover' } },
    { id: 'vec', type: 'vector', bounds: b, image: { assetId: 'img' } },
    { id: 'tbl', type: 'table', bounds: b, table: { rows: [{ cells: [{ text: { plain: 'x' } }] }] } },
  );
  d.slides[1].objects[0].shape = { kind: 'rectangle', stroke: { widthPx: 1, color: '#000000' } };
  return d;
}
const errorOf = (fn: () => unknown): string => {
  try {
    fn();
  } catch (e) {
    return (e as Error).message;
  }
  throw new Error('expected a refusal');
};

describe('object format builder', () => {
  // request, label, the object after the batch (fields checked)
  const cases: [string, any, string, any][] = [
    [
      'solid fill',
      { objectId: 'a2', fill: { type: 'solid', color: '#112233' } },
      'Format fill (a2)',
      {
        shape: {
          kind: 'rectangle',
          stroke: { widthPx: 1, color: '#000000' },
          fill: { type: 'solid', color: '#112233' },
        },
      },
    ],
    [
      'line colour merged into the current line',
      { objectId: 'a2', stroke: { color: { themeColor: 'accent1' } } },
      'Format line (a2)',
      { shape: { kind: 'rectangle', stroke: { widthPx: 1, color: { themeColor: 'accent1' } } } },
    ],
    [
      'corners count as line',
      { objectId: 'a2', cornerRadiusPx: 6.456 },
      'Format line (a2)',
      { shape: { kind: 'rectangle', stroke: { widthPx: 1, color: '#000000' }, cornerRadiusPx: 6.46 } },
    ],
    [
      'glow counts as shadow',
      { objectId: 'a2', glow: { color: '#3B82F666', radiusPx: 8 } },
      'Format shadow (a2)',
      {
        shape: {
          kind: 'rectangle',
          stroke: { widthPx: 1, color: '#000000' },
          glow: { color: '#3B82F666', radiusPx: 8 },
        },
      },
    ],
    [
      'gradient normalised',
      {
        objectId: 'a2',
        fill: {
          type: 'gradient',
          gradient: {
            kind: 'linear',
            angleDeg: -90,
            center: { x: 1.5, y: -1 },
            stops: [
              { color: '#000000', position: 0 },
              { color: '#FFFFFF', position: 0.333333 },
            ],
          },
        },
      },
      'Format fill (a2)',
      {
        shape: {
          fill: {
            type: 'gradient',
            gradient: {
              kind: 'linear',
              stops: [
                { color: '#000000', position: 0 },
                { color: '#FFFFFF', position: 0.3333 },
              ],
              angleDeg: 270,
              center: { x: 1, y: 0 },
            },
          },
        },
      },
    ],
    [
      'image fill',
      { objectId: 'a2', fill: { type: 'image', assetId: 'img', fit: 'tile' } },
      'Format fill (a2)',
      { shape: { fill: { type: 'image', assetId: 'img', fit: 'tile' } } },
    ],
    [
      'picture crop',
      { objectId: 'pic', picture: { crop: { left: 0.1, top: 0, right: 0.123456, bottom: 0.2 } } },
      'Format picture (pic)',
      { image: { assetId: 'img', fit: 'cover', crop: { left: 0.1, top: 0, right: 0.1235, bottom: 0.2 } } },
    ],
    [
      'picture null clears fit and crop',
      { objectId: 'pic', picture: null },
      'Format picture (pic)',
      { image: { assetId: 'img' } },
    ],
    [
      'text box patch',
      { objectId: 'a2', textBox: { verticalAlign: 'middle', marginsPx: { left: 1.005, top: 2, right: 3, bottom: 4 } } },
      'Format text box (a2)',
      { textBox: { verticalAlign: 'middle', marginsPx: { left: 1, top: 2, right: 3, bottom: 4 } } },
    ],
    ['opacity', { objectId: 'pic', opacity: 0.123456 }, 'Format opacity (pic)', { opacity: 0.1235 }],
    [
      'several groups',
      { objectId: 'a2', fill: { type: 'none' }, opacity: 0.5 },
      'Format object (a2)',
      { opacity: 0.5, shape: { fill: { type: 'none' } } },
    ],
    ['line removed by null', { objectId: 'a2', stroke: null }, 'Format line (a2)', { shape: { kind: 'rectangle' } }],
  ];
  it.each(cases)('%s: one set per group, valid, and undone exactly', (_name, request, label, expected) => {
    const d = course();
    const edit = formatObject(d, request);
    expect(edit.label).toBe(label);
    expect(edit.changed).toEqual([request.objectId]);
    const log = new OperationLog(d);
    const before = JSON.stringify(d);
    log.applyBatch({ author: 'user', label: edit.label, ops: edit.ops });
    expect(d.slides[1].objects.find((o: any) => o.id === request.objectId)).toMatchObject(expected);
    const r = validateDocument(d);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    log.undo();
    expect(JSON.stringify(d)).toBe(before);
  });

  it('returns no operations when nothing differs', () => {
    const d = course();
    const edit = formatObject(d, { objectId: 'pic', picture: { fit: 'cover' }, opacity: null });
    expect(edit).toMatchObject({ label: 'Format object (pic)', ops: [], changed: [] });
  });

  it('refuses with the sentences of the format builder and changes nothing', () => {
    const d = course();
    const cases: [any, string][] = [
      [
        { objectId: 'tbl', fill: { type: 'none' } },
        'Fill, line, and shadow formatting are not supported on a table object ("tbl").',
      ],
      [
        { objectId: 'vec', stroke: { widthPx: 1 } },
        'Fill, line, and shadow formatting are not supported on a vector object ("vec").',
      ],
      [
        { objectId: 'a2', fill: { type: 'solid', color: 'blue' } },
        'Invalid fill colour "blue": must be #RRGGBB or #RRGGBBAA, or a theme colour such as { "themeColor": "accent1" } ("blue" is not #RRGGBB or #RRGGBBAA).',
      ],
      [
        { objectId: 'a2', fill: { type: 'gradient', gradient: { kind: 'conic', stops: [] } } },
        'Gradient fill requires kind "linear" or "radial".',
      ],
      [
        {
          objectId: 'a2',
          fill: { type: 'gradient', gradient: { kind: 'radial', stops: [{ color: '#000000', position: 0 }] } },
        },
        'Gradient fill requires at least 2 colour stops.',
      ],
      [
        {
          objectId: 'a2',
          fill: {
            type: 'gradient',
            gradient: {
              kind: 'radial',
              stops: [
                { color: '#000000', position: 0 },
                { color: '#000000', position: 2 },
              ],
            },
          },
        },
        'Gradient stop 2 position must be a fraction between 0 and 1.',
      ],
      [
        { objectId: 'a2', fill: { type: 'image', assetId: 'gone' } },
        'Fill image asset "gone" does not exist in doc.assets.',
      ],
      [{ objectId: 'a2', fill: { type: 'pattern' } }, 'Unsupported fill type.'],
      [{ objectId: 'b', stroke: { color: '#000000' } }, 'Line width (widthPx) is required when setting a line stroke.'],
      [{ objectId: 'a2', shadow: { blurPx: 4 } }, 'Shadow colour is required when setting shadow blur or offsets.'],
      [{ objectId: 'a2', glow: { radiusPx: 4 } }, 'Glow colour is required when setting outer glow.'],
      [{ objectId: 'a2', glow: { color: '#000000', radiusPx: -1 } }, 'Glow radiusPx must be a non-negative number.'],
      [{ objectId: 'a2', picture: { fit: 'cover' } }, 'Object "a2" has no picture asset to format.'],
      [
        { objectId: 'pic', picture: { crop: { left: 0.5, top: 0, right: 0.5, bottom: 0 } } },
        'Picture crop edges cannot remove 100% or more of the image width or height.',
      ],
      [{ objectId: 'pic', textBox: { wrap: true } }, 'Text box formatting is not supported on a image object ("pic").'],
      [{ objectId: 'a2', opacity: 2 }, 'Opacity must be a number from 0 to 1.'],
    ];
    const frozen = JSON.stringify(d);
    for (const [request, message] of cases) expect(errorOf(() => formatObject(d, request))).toBe(message);
    expect(JSON.stringify(d)).toBe(frozen);
  });
});

describe('set_text_box', () => {
  it('sets and clears text box settings and refuses a request that changes nothing', () => {
    const d = course();
    const set = setTextBox(d, { objectId: 'a2', textBox: { autoFit: 'shrinkText', wrap: false } });
    expect(set.label).toBe('Format text box (a2)');
    expect(set.ops).toEqual([
      {
        kind: 'set',
        target: { type: 'object', id: 'a2', slideId: 's2' },
        prop: ['textBox'],
        after: { autoFit: 'shrinkText', wrap: false },
      },
    ]);
    const log = new OperationLog(d);
    log.applyBatch({ author: 'user', label: set.label, ops: set.ops });
    expect((setTextBox(d, { objectId: 'a2', textBox: { wrap: null } }).ops[0] as any).after).toEqual({
      autoFit: 'shrinkText',
    });
    expect(setTextBox(d, { objectId: 'a2', textBox: null }).ops[0]).toMatchObject({
      prop: ['textBox'],
      before: { autoFit: 'shrinkText', wrap: false },
    });
    expect(errorOf(() => setTextBox(d, { objectId: 'a2', textBox: { wrap: false } }))).toBe(
      'Text box of "a2" already has these settings. Try: get_object to read them, then supply a different value.',
    );
    expect(errorOf(() => setTextBox(d, { objectId: 'a2', textBox: { autoFit: 'grow' } }))).toBe(
      'Unsupported text box autoFit "grow": use none, shrinkText, resizeShape.',
    );
  });
});
