import { describe, expect, it } from 'vitest';
import type { PropSpec } from '../../../cpt-engine/test/builder.js';
import { CptProject, rich, T } from './project.js';
import { messages, run, type Doc } from './helpers.js';

const geometry = (x: number, y: number, w: number, h: number): PropSpec[] => [
  [121, 5, x],
  [212, 5, y],
  [227, 5, w],
  [99, 5, h],
];

function canvasSlide(
  p: CptProject,
  manager: number,
  name: string,
  at: [number, number] = [0, 0],
  size: [number, number] = [1280, 720],
) {
  const { slide, list } = p.slide(manager, name);
  const canvas = p.container(list, 'cp-custom-widget', {}, geometry(at[0], at[1], size[0], size[1]));
  return { slide, canvas: canvas.container, items: canvas.list };
}

function shape(
  p: CptProject,
  list: number,
  abstract: Record<string, unknown>,
  props: PropSpec[] = geometry(10, 20, 200, 100),
  extra: Record<string, unknown> = {},
): number {
  return p.add(
    T.SHAPE,
    [[1038, 1, 'Shape'], [11075, 1, JSON.stringify({ abstractObjData: abstract, ...extra })], ...props],
    list,
  );
}

describe('fixed canvas', () => {
  it('gives a course of 1280 x 720 canvases a fixed course canvas', async () => {
    const p = new CptProject();
    const m = p.manager();
    for (const name of ['One', 'Two']) {
      const { items } = canvasSlide(p, m, name);
      p.text(items, 'Hello', geometry(10, 10, 300, 40));
    }
    const doc = await run(p);
    expect(doc.canvas).toEqual({ layout: 'fixed', width: 1280, height: 720 });
    expect(doc.slides.map((s: Doc) => [s.layout, s.canvas])).toEqual([
      ['fixed', undefined],
      ['fixed', undefined],
    ]);
    expect(doc.slides[0].objects[0]).toMatchObject({
      type: 'text',
      bounds: { x: 10, y: 10, width: 300, height: 40 },
      text: { plain: 'Hello' },
    });
  });

  it.each([
    ['one slide without a canvas', (p: CptProject, m: number) => p.text(p.slide(m, 'Plain').list, 'x')],
    ['a question slide', (p: CptProject, m: number) => p.text(p.slide(m, 'Q', T.QUESTION_SLIDE).list, 'x')],
  ])('keeps the course canvas flow with %s', async (_, add) => {
    const p = new CptProject();
    const m = p.manager();
    const { items } = canvasSlide(p, m, 'One');
    p.text(items, 'Hello', geometry(0, 0, 10, 10));
    add(p, m);
    const doc = await run(p);
    expect(doc.canvas).toEqual({ layout: 'flow' });
    expect(doc.slides[0]).toMatchObject({ layout: 'fixed', canvas: { width: 1280, height: 720 } });
    expect(doc.slides[1].layout).toBe('blocks');
  });

  it('reads a canvas placed at 10,0 as blocks', async () => {
    const p = new CptProject();
    const { items } = canvasSlide(p, p.manager(), 'Off', [10, 0]);
    p.text(items, 'Hello', geometry(0, 0, 10, 10));
    const doc = await run(p);
    expect(doc.slides[0].layout).toBe('blocks');
    expect(doc.canvas.layout).toBe('flow');
  });

  it('draws shapes with their path data, fill, outline and rotation', async () => {
    const p = new CptProject();
    const { items } = canvasSlide(p, p.manager(), 'Shapes');
    shape(
      p,
      items,
      {
        shapeId: 'RECTANGLE',
        showFill: true,
        fillControls: { fillType: 1, solidFillStyle: { fill: '#FF8800' } },
        showStroke: true,
        strokeStyle: { stroke: '#000000', strokeWidth: 2, strokeDasharray: 'none' },
      },
      geometry(10, 20, 200, 100),
      { transformInfo: { rotationAngle: -90 } },
    );
    shape(p, items, {
      shapeId: 'ELLIPSE',
      showStroke: true,
      strokeStyle: { stroke: '#000000', strokeWidth: 1, strokeDasharray: '4 2' },
    });
    shape(p, items, {
      fallbackSVGData: { viewBox: '0 0 200 100', path: ['M0 0L200 100', 'M0 100 A10 10 0 0 1 20 100Z'] },
    });
    shape(p, items, {
      shapeId: 'RECTANGLE',
      showFill: true,
      fillControls: {
        fillType: 3,
        linearGradientControls: {
          colorStops: [
            { color: '#000000', scaledPosition: 0 },
            { color: '#ffffff', scaledPosition: 1 },
          ],
          endPoints: [
            { x: 0, y: 0 },
            { x: 0, y: 1 },
          ],
        },
      },
    });
    const doc = await run(p);
    const [rect, ellipse, free, gradient] = doc.slides[0].objects;
    expect(rect).toMatchObject({
      type: 'shape',
      rotationDeg: 270,
      shape: {
        kind: 'rectangle',
        pathData: 'M0 0H200V100H0Z',
        fill: { type: 'solid', color: '#ff8800' },
        stroke: { color: '#000000', widthPx: 2, dash: 'solid' },
      },
    });
    expect(ellipse.shape).toMatchObject({
      kind: 'ellipse',
      pathData: 'M0 50A100 50 0 1 0 200 50A100 50 0 1 0 0 50Z',
      stroke: { widthPx: 1, dash: 'solid' },
    });
    expect(free.shape).toMatchObject({ kind: 'freeform', pathData: 'M0 0L200 100 M0 100 A10 10 0 0 1 20 100Z' });
    expect(gradient.shape.fill).toEqual({
      type: 'gradient',
      gradient: {
        kind: 'linear',
        angleDeg: 90,
        stops: [
          { color: '#000000', position: 0 },
          { color: '#ffffff', position: 1 },
        ],
      },
    });
    expect(messages(doc)).toContain('Fixed-shape dash pattern is not mapped; the outline is drawn without it.');
  });

  it.each([
    ['131,073 characters', { viewBox: '0 0 200 100', path: [`M0 0${'L1 1'.repeat(32768)}`] }],
    ['NaN numbers', { viewBox: '0 0 200 100', path: ['M0 0LNaN 1'] }],
    ['a negative arc radius', { viewBox: '0 0 200 100', path: ['M0 0A-1 1 0 0 1 2 2'] }],
    ['an arc flag of 2', { viewBox: '0 0 200 100', path: ['M0 0A1 1 0 2 1 2 2'] }],
    ['another view box', { viewBox: '0 0 20 10', path: ['M0 0L1 1'] }],
    ['an empty field', { viewBox: '0 0 200 100', path: ['M0,,0L1 1'] }],
  ])('refuses freeform path data with %s', async (_, svg) => {
    const p = new CptProject();
    const { items } = canvasSlide(p, p.manager(), 'Bad');
    shape(p, items, { fallbackSVGData: svg });
    const doc = await run(p);
    expect(doc.slides[0].objects[0].shape.pathData).toBeUndefined();
    expect(messages(doc)).toContain(
      'Unsupported or invalid shape path/viewBox/subpath styling; source data is retained.',
    );
  });

  it.each([
    ['a stored width of 100', 100, { x: 60, y: 90, width: 100, height: 0 }],
    ['a stored width of 101', 101, undefined],
  ])('places a line from 10,40 to 110,40 with %s', async (_, width, bounds) => {
    const p = new CptProject();
    const { items } = canvasSlide(p, p.manager(), 'Line');
    const ends = {
      origin: { left: 10, top: 40, leftRelativeTo: 1, topRelativeTo: 1 },
      end: { left: 110, top: 40, leftRelativeTo: 1, topRelativeTo: 1 },
    };
    shape(p, items, { shapeId: 'LINE', controlPoints: ends }, geometry(50, 50, width, 0));
    const doc = await run(p);
    if (bounds)
      expect(doc.slides[0].objects[0]).toMatchObject({ bounds, shape: { kind: 'line', pathData: 'M0 0L100 0' } });
    else {
      expect(doc.slides[0].objects).toBeUndefined();
      expect(messages(doc)).toContain('Typed fixed-item geometry is unavailable.');
    }
  });

  it('reports items it cannot place and keeps the rest', async () => {
    const p = new CptProject();
    const { items } = canvasSlide(p, p.manager(), 'Mixed');
    p.container(items, 'group', {}, geometry(0, 0, 5, 5));
    p.add(T.VIDEO, [[1038, 1, 'Clip']], items);
    p.add(T.TEXT, [[1038, 1, 'Loose'], [60001, 1, rich('x')], ...geometry(0, 0, 5, 5)], 1, { listed: false });
    p.link(items, [...p.records.values()].at(-1)!.id);
    p.link(items, 99999);
    p.add(T.TEXT, [[1038, 1, 'Bad'], [11075, 1, '[1]'], ...geometry(0, 0, 5, 5)], items);
    p.text(items, 'Kept', geometry(1, 2, 3, 4));
    const doc = await run(p);
    expect(doc.slides[0].objects.map((o: Doc) => o.text.plain)).toEqual(['Kept']);
    expect(messages(doc)).toEqual(
      expect.arrayContaining([
        'Nested fixed groups are not mapped.',
        'Unrecognized fixed item.',
        'Invalid fixed-item ownership.',
        'Missing or invalid fixed child reference 99999.',
        'Invalid fixed-layout JSON retained without guessing an appearance.',
      ]),
    );
  });
});

describe('fixed image states', () => {
  it('keeps a state whose visual has typed geometry and drops one without', async () => {
    const p = new CptProject();
    const { items } = canvasSlide(p, p.manager(), 'States');
    const header = (w: number) =>
      new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, w, 0, 0, 0, w]);
    const base = p.imageAsset('base.png', header(4));
    const image = p.add(T.IMAGE, [[1038, 1, 'Photo'], [168, 2, base], ...geometry(10, 10, 100, 100)], items);
    const group = p.add(T.STATE_GROUP, [], image);
    const loose: number[] = [];
    for (const [name, placed] of [
      ['Placed', true],
      ['Loose', false],
    ] as const) {
      const state = p.add(
        T.STATE,
        [
          [1038, 1, name],
          [2618, 3, 9],
        ],
        group,
      );
      const visual = p.add(
        T.IMAGE,
        [
          [168, 2, p.imageAsset(`${name}.png`, header(8))],
          [2617, 2, image],
          ...(placed ? geometry(20, 20, 50, 50) : []),
        ],
        state,
        { listed: false },
      );
      p.prop(state, [2615, 9, [visual]]);
      if (!placed) loose.push(visual);
    }
    // The visual of a dropped state goes with the state's finding.
    const doc = await run(p, { skip: loose });
    const object = doc.slides[0].objects[0];
    expect(object.states.map((s: Doc) => [s.name, s.bounds, s.objects[0].bounds])).toEqual([
      ['Placed', { x: 10, y: 10, width: 100, height: 100 }, { x: 20, y: 20, width: 50, height: 50 }],
    ]);
    expect(messages(doc)).toContain('Fixed image state Loose has unavailable visual geometry.');
  });
});
