import { describe, expect, it } from 'vitest';

import {
  buildPatch,
  readForm,
  tabSupported,
  type ClearSwitch,
  type FieldName,
} from '../../src/dialogs/format-details/format-form';
import { courseFindings } from '../../src/editor/header/findings';

const shape = {
  id: 'box',
  type: 'shape',
  opacity: 0.8,
  shape: { fill: { type: 'solid', color: '#112233' }, stroke: { color: '#445566', widthPx: 2, dash: 'dot' } },
  image: undefined,
};
type Form = ReturnType<typeof readForm>;
const form = (): Form => readForm(shape, []);
const patch = (edit: (f: Form) => void, touched: FieldName[], clears: ClearSwitch[] = []) => {
  const f = form();
  edit(f);
  return buildPatch(f, new Set(touched), new Set(clears));
};

describe('the format details patch', () => {
  it('reads the object into the form, with the defaults where it records nothing', () => {
    const f = form();
    expect([f.fillType, f.fillColour, f.opacity, f.lineColour, f.lineWidth, f.lineDash]).toEqual([
      'solid',
      '#112233',
      '80',
      '#445566',
      '2',
      'dot',
    ]);
    expect([f.shadowColour, f.glowColour, f.gradientEnd, f.gradientAngle]).toEqual([
      '#0F172A40',
      '#3B82F666',
      '#1E40AF',
      '90',
    ]);
  });

  it('sends only the touched parts: a line width alone is a stroke of only widthPx', () => {
    expect(patch((f) => (f.lineWidth = '4'), ['lineWidth'])).toEqual({ ok: true, patch: { stroke: { widthPx: 4 } } });
    expect(patch(() => undefined, [])).toEqual({ ok: true, patch: {} });
    expect(patch((f) => (f.opacity = '25'), ['opacity'])).toEqual({ ok: true, patch: { opacity: 0.25 } });
    expect(patch((f) => (f.opacity = ''), ['opacity'])).toEqual({ ok: true, patch: { opacity: null } });
  });

  it.each([
    ['line', { stroke: null }],
    ['shadow', { shadow: null }],
    ['glow', { glow: null }],
    ['crop', { picture: { crop: null } }],
    ['textBox', { textBox: null }],
  ] as const)('the %s clear switch wins over touched fields', (name, expected) => {
    const touched: FieldName[] = ['lineWidth', 'shadowBlur', 'glowRadius', 'pictureCrop', 'textBoxMargins'];
    const result = patch(
      (f) => {
        f.lineWidth = '3';
        f.shadowBlur = '2';
        f.glowRadius = '5';
        f.crop = { left: '0.1', top: '0.1', right: '0.1', bottom: '0.1' };
        f.margins = { left: '1', top: '1', right: '1', bottom: '1' };
      },
      touched,
      [name],
    );
    expect(result.ok && result.patch).toMatchObject(expected);
  });

  it.each([
    [
      (f: Form): void => {
        f.lineWidth = '1e999';
      },
      'lineWidth',
      'Line width must be a valid number.',
    ],
    [
      (f: Form): void => {
        f.opacity = 'abc';
      },
      'opacity',
      'Opacity must be a valid number.',
    ],
    [
      (f: Form): void => {
        f.shadowOffsetX = '2px';
      },
      'shadowOffsetX',
      'Shadow X offset must be a valid number.',
    ],
    [
      (f: Form): void => {
        f.glowRadius = 'x';
      },
      'glowRadius',
      'Glow radius must be a valid number.',
    ],
    [
      (f: Form): void => {
        f.crop = { left: '0.1', top: '0.1', right: '0.1', bottom: '' };
      },
      'pictureCrop',
      'Crop bottom is required. Enter values for all four edges before applying.',
    ],
    [
      (f: Form): void => {
        f.margins = { left: '', top: '4', right: '4', bottom: '4' };
      },
      'textBoxMargins',
      'Left margin is required. Enter values for all four edges before applying.',
    ],
    [
      (f: Form): void => {
        f.crop.left = 'abc';
      },
      'pictureCrop',
      'Crop left must be a valid number.',
    ],
  ] as const)('refuses bad input with one sentence and no patch (%#)', (edit, field, problem) => {
    expect(patch(edit, [field, 'fill'])).toEqual({ ok: false, problem });
  });

  it('builds each fill type, and four empty margins clear them', () => {
    const fill = (type: string) =>
      patch(
        (f) => {
          f.fillType = type as never;
          f.imageAssetId = 'pic';
        },
        ['fill'],
      );
    expect(fill('unset')).toEqual({ ok: true, patch: { fill: null } });
    expect(fill('none')).toEqual({ ok: true, patch: { fill: { type: 'none' } } });
    expect(fill('gradient')).toEqual({
      ok: true,
      patch: {
        fill: {
          type: 'gradient',
          gradient: {
            kind: 'linear',
            angleDeg: 90,
            stops: [
              { color: '#2563EB', position: 0 },
              { color: '#1E40AF', position: 1 },
            ],
          },
        },
      },
    });
    expect(fill('image')).toEqual({ ok: true, patch: { fill: { type: 'image', assetId: 'pic', fit: 'cover' } } });
    expect(patch(() => undefined, ['textBoxMargins'])).toEqual({ ok: true, patch: { textBox: { marginsPx: null } } });
  });

  it('tells which tabs an object kind takes', () => {
    const picture = { type: 'image', image: { assetId: 'a' } };
    expect(['fill', 'line', 'shadow', 'picture', 'textBox'].map((t) => tabSupported(t as never, picture))).toEqual([
      false,
      false,
      false,
      true,
      false,
    ]);
    expect(['fill', 'line', 'shadow', 'picture', 'textBox'].map((t) => tabSupported(t as never, shape))).toEqual([
      true,
      true,
      true,
      false,
      true,
    ]);
  });
});

describe('the header finding count', () => {
  it('counts omissions, unknown variables named by a text, and buttons nothing listens to', () => {
    const doc = {
      omissions: [{ path: '/a' }, { path: '/b' }],
      variables: [{ id: 'v1', name: 'score' }],
      slides: [
        {
          id: 's1',
          objects: [
            {
              id: 't',
              type: 'text',
              text: {
                paragraphs: [{ runs: [{ variableId: 'v1' }, { variableId: 'ghost' }, { variableId: 'ghost' }] }],
              },
            },
            { id: 'b1', type: 'button' },
            { id: 'b2', type: 'button' },
            { id: 'g', type: 'group', children: [{ id: 'b3', type: 'button' }] },
          ],
          triggers: [{ id: 'tr', event: { type: 'click', objectId: 'b1' }, actions: [] }],
          layers: [{ id: 'l', objects: [], triggers: [{ id: 'tr2', event: { type: 'click', objectId: 'b3' } }] }],
        },
      ],
    };
    expect(courseFindings(doc)).toBe(2 + 1 + 1);
    expect(courseFindings(undefined)).toBe(0);
  });
});
