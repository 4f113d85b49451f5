import { describe, expect, it } from 'vitest';
import { unzlibSync } from 'fflate';
import {
  decodeActionEnvelope,
  decodeFill,
  decodeScript,
  ObjectDatabase,
  parseActionList,
  parseAdvancedActions,
  parseTextDictionary,
  parseTextStore,
  storeValue,
  rawBitmapToPng,
  storyText,
} from '../src/index.js';
import { buildDatabaseBytes, type PropSpec } from './builder.js';

const item = (payload: string, a = '0', b = '0') => `-@AA@-${a}&*AA*&${payload}~$%WE$~~$%WE$~${b}`;
const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

describe('action strings', () => {
  it('reads envelope payloads and refuses other shapes', () => {
    expect(decodeActionEnvelope([item('a'), item('http://x/?q=1', '3', '12')].join('?!AA!?'))).toEqual([
      'a',
      'http://x/?q=1',
    ]);
    expect(() => decodeActionEnvelope('plain')).toThrow('Unrecognized action envelope.');
    expect(() => decodeActionEnvelope(`${item('a')}x`)).toThrow('Unrecognized action envelope.');
  });

  it.each([
    [
      'UTF-8',
      [item('0'), item(btoa('alert("hi")'))].join('?!AA!?'),
      { text: 'alert("hi")', encodings: ['UTF-8 / ASCII'] },
    ],
    ['Latin-1 after invalid UTF-8', item(b64([0x63, 0xe9])), { text: 'c\u00e9', encodings: ['Latin-1'] }],
    ['two payloads', [item(btoa('a')), item(btoa('b'))].join('?!AA!?'), { text: 'a\nb', encodings: ['UTF-8 / ASCII'] }],
  ])('decodes a %s script', (_, text, expected) => {
    expect(decodeScript(text)).toEqual(expected);
  });

  it.each([
    ['a bad length', item('YWJ'), 'Unrecognized script encoding.'],
    ['non-canonical padding', item('YR=='), 'Unrecognized script encoding.'],
    ['a character outside Base64', item('YW*j'), 'Unrecognized script encoding.'],
    ['control bytes', item(b64([0x61, 0x01])), 'The script contains unreadable control bytes.'],
    ['C1 controls through Latin-1', item(b64([0x61, 0x85, 0xff])), 'The script contains unreadable control bytes.'],
  ])('refuses a script with %s', (_, text, message) => {
    expect(() => decodeScript(text)).toThrow(message);
  });

  it('reads Classic simple and advanced action lists', () => {
    expect(parseActionList('Go-@AA@- 3 &*AA*& 12 ~$%WE$~?!AA!?bad?!AA!?Url-@AA@--1&*AA*&http://x~$%WE$~')).toEqual([
      { label: 'Go', kind: 3, value: '12', targetId: 12 },
      { label: 'Url', kind: -1, value: 'http://x' },
    ]);
    expect(parseAdvancedActions('A~!@$~5~!@$~3^&$#^1@^&*@2?!&^?x~!@$~9^&$#^#!$%##!$%#B~!@$~1')).toEqual([
      {
        name: 'A',
        conditionId: 5,
        actions: [
          { code: 3, args: ['1', '2'] },
          { code: null, args: [] },
        ],
        elseActions: [{ code: 9, args: [''] }],
      },
      { name: 'B', conditionId: null, actions: [], elseActions: [], malformed: true },
    ]);
  });
});

const latin = (text: string) => Uint8Array.from([...text].map((c) => c.charCodeAt(0)));

describe('Classic text store', () => {
  it('reads strings, escapes, names, numbers and repeated keys', () => {
    const store = parseTextDictionary(
      latin('/a (x (y) z) /b (\\101\\\nB\\n) /c /d /c 2 /c [1 -2.5 .5 true /nil <48 49 5>] /e << /f <feff0041> >>'),
    );
    expect({ ...store.top }).toEqual({
      a: 'x (y) z',
      b: 'AB\n',
      c: { $dup: [{ name: '/d' }, 2, [1, -2.5, 0.5, true, null, 'HIP']] },
      e: { f: 'A' },
    });
    expect(storeValue(store.top, 'c')).toEqual({ name: '/d' });
    expect(store.duplicates).toEqual([
      { key: 'c', offset: 34 },
      { key: 'c', offset: 39 },
    ]);
  });

  it.each([
    ['/a (x', 'Unterminated string in text.cptd at byte 3'],
    ['/a (x\\', 'Unterminated string escape in text.cptd at byte 3'],
    ['/a <4x>', 'Invalid hex string in text.cptd at byte 3'],
    ['/a <41', 'Unterminated hex string in text.cptd at byte 3'],
    ['/a [1', 'Unterminated array in text.cptd at byte 3'],
    ['/a << /b 1', 'Unterminated dictionary in text.cptd at byte 10'],
    ['/a << 1 >>', 'Expected dictionary key in text.cptd at byte 6'],
    ['(x)', 'Expected name in text.cptd at byte 0'],
    ['/a )', 'Unexpected token in text.cptd at byte 3'],
    [`/a ${'['.repeat(300)}`, 'Text nesting limit exceeded in text.cptd at byte 259'],
  ])('refuses %j', (text, message) => {
    expect(() => parseTextStore(latin(text))).toThrow(message);
  });

  it('turns a story into paragraphs with runs, fonts and alignment', () => {
    const text = [
      '/0 << /1 << /0 [ << /0 << /0 << /0 (Arial-BoldMT) >> >> >> << /0 << /0 << /0 (Custom) >> >> >> ] >> >>',
      '/1 << /1 [ << /0 << /0 (Hello (world)\\rSecond\\r\\n\\101) ',
      '/6 << /0 [ << /0 << /0 << /6 << /0 0 /1 12 /16 1 /53 << /0 << /1 [1 1 0 0] >> >> >> >> >> /1 5 >>',
      '<< /0 << /0 << /6 << /0 1 /3 true >> >> >> /1 17 >> ] >>',
      '/5 << /0 [ << /0 << /0 << /5 << /0 2 >> >> >> /1 14 >> ] >> >> >> ] >>',
    ].join(' ');
    const store = parseTextStore(latin(text));
    expect(store.fonts).toEqual(['Arial-BoldMT', 'Custom']);
    expect(storyText(store.stories[0], store.fonts)).toEqual({
      plain: 'Hello (world)\nSecond\nA',
      paragraphs: [
        {
          align: 'center',
          runs: [
            {
              text: 'Hello',
              style: { fontFamily: 'Arial', fontSizePt: 12, bold: true, underline: true, color: '#FF0000' },
            },
            { text: ' (world)', style: { fontFamily: 'Custom', italic: true } },
          ],
        },
        { runs: [{ text: 'Second', style: { fontFamily: 'Custom', italic: true } }] },
        { runs: [{ text: 'A' }] },
      ],
    });
  });
});

describe('Classic raw bitmap', () => {
  const bitmap = (extra = 0) => {
    const b = new Uint8Array(28 + extra);
    const v = new DataView(b.buffer);
    v.setUint32(0, 2, true);
    v.setUint32(4, 2, true);
    v.setUint32(8, 16, true);
    for (let i = 12; i < 28; i++) b[i] = i;
    return b;
  };

  it('turns 2 x 2 pixels of 28 bytes into a PNG and refuses 29 bytes', () => {
    const png = rawBitmapToPng(bitmap())!;
    expect(png.width).toBe(2);
    expect([...png.data.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    const view = new DataView(png.data.buffer);
    expect([view.getUint32(16), view.getUint32(20), png.data[24], png.data[25]]).toEqual([2, 2, 8, 6]);
    const idatLength = view.getUint32(33);
    const rows = unzlibSync(png.data.subarray(41, 41 + idatLength));
    expect([...rows]).toEqual([0, 12, 13, 14, 15, 16, 17, 18, 19, 0, 20, 21, 22, 23, 24, 25, 26, 27]);
    expect(rawBitmapToPng(bitmap(1))).toBeUndefined();
  });
});

describe('background fills', () => {
  const fillOf = (props: PropSpec[]) =>
    ObjectDatabase.parse(buildDatabaseBytes([{ type: 194, id: 7, props }])).objects[0]!;
  const decode = (props: PropSpec[], options = {}) => {
    const omitted: string[] = [];
    const fill = decodeFill(fillOf(props), { sink: { unsupported: (f) => omitted.push(f.message) }, ...options });
    return { fill, omitted };
  };

  it.each([
    [
      'a solid colour with opacity',
      [
        [2186, 3, 1],
        [82, 10, '#102030'],
        [2117, 3, 50],
      ] as PropSpec[],
      { fill: { type: 'solid', color: '#102030' }, opacity: 0.5 },
    ],
    [
      'a gradient with stated colours',
      [
        [2186, 3, 3],
        [
          2189,
          12,
          [
            { color: '#000000', flag: 0 },
            { color: '#000000', flag: 255 },
          ],
        ],
        [
          2190,
          8,
          [
            [0, 0],
            [0, 100],
          ],
        ],
        [900913, 7, ['#FF0000ff', '#00ff00']],
      ] as PropSpec[],
      {
        fill: {
          type: 'gradient',
          gradient: {
            kind: 'linear',
            angleDeg: 90,
            stops: [
              { color: '#ff0000', position: 0 },
              { color: '#00ff00', position: 1 },
            ],
          },
        },
      },
    ],
    [
      'an upward gradient brought into 0-360',
      [
        [2186, 3, 3],
        [
          2189,
          12,
          [
            { color: '#000000', flag: 0 },
            { color: '#ffffff', flag: 255 },
          ],
        ],
        [
          2190,
          8,
          [
            [0, 100],
            [0, 0],
          ],
        ],
      ] as PropSpec[],
      {
        fill: {
          type: 'gradient',
          gradient: {
            kind: 'linear',
            angleDeg: 270,
            stops: [
              { color: '#000000', position: 0 },
              { color: '#ffffff', position: 1 },
            ],
          },
        },
      },
    ],
  ])('decodes %s', (_, props, expected) => {
    expect(decode(props)).toEqual({ fill: expected, omitted: [] });
  });

  it.each([
    [
      'coincident gradient points',
      [
        [2186, 3, 3],
        [
          2189,
          12,
          [
            { color: '#000000', flag: 0 },
            { color: '#ffffff', flag: 255 },
          ],
        ],
        [
          2190,
          8,
          [
            [50, 50],
            [50, 50],
          ],
        ],
      ],
      'unsupported-gradient-points',
    ],
    [
      'decreasing stops',
      [
        [2186, 3, 3],
        [
          2189,
          12,
          [
            { color: '#000000', flag: 9 },
            { color: '#ffffff', flag: 1 },
          ],
        ],
        [
          2190,
          8,
          [
            [0, 0],
            [1, 1],
          ],
        ],
      ],
      'unreadable-gradient',
    ],
    [
      'a radial kind',
      [
        [2186, 3, 3],
        [2187, 3, 1],
      ],
      'unsupported-gradient-kind',
    ],
    [
      'colour strings that do not match the stops',
      [
        [2186, 3, 3],
        [
          2189,
          12,
          [
            { color: '#000000', flag: 0 },
            { color: '#ffffff', flag: 255 },
          ],
        ],
        [900913, 7, ['#000000']],
      ],
      'unsupported-gradient-colors',
    ],
    [
      'an opacity over 100',
      [
        [2186, 3, 1],
        [82, 10, '#000000'],
        [2117, 3, 101],
      ],
      'invalid-opacity',
    ],
    ['no colour', [[2186, 3, 1]], 'unreadable-color'],
    [
      'an image without an asset',
      [
        [2186, 3, 2],
        [2395, 2, 40],
      ],
      'missing-image',
    ],
    ['mode 7', [[2186, 3, 7]], 'unsupported-fill-mode 7'],
  ] as Array<[string, PropSpec[], string]>)('refuses %s', (_, props, code) => {
    expect(decode(props)).toEqual({ fill: undefined, omitted: [`Unreadable Captivate background fill (${code})`] });
  });

  it('resolves an image fill through the asset resolver with its fit', () => {
    expect(
      decode(
        [
          [2186, 3, 2],
          [2395, 2, 40],
        ],
        { resolveAsset: (id: number) => `asset-${id}`, fit: 'cover' },
      ).fill,
    ).toEqual({ fill: { type: 'image', assetId: 'asset-40', fit: 'cover' } });
  });
});
