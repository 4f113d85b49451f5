import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { gridPlacement, placeObject } from '../src/builders/placement';
import {
  addButton,
  addShape,
  addText,
  container,
  insertImage,
  insertImages,
  insertMedia,
  insertOp,
  resolveBounds,
} from '../src/builders/creation';
import { validCourse } from './fixtures';

const canvas = { width: 1000, height: 600 };
const session = () => {
  const doc = validCourse();
  doc.assets = [
    {
      id: 'img',
      type: 'image',
      uri: 'assets/a.png',
      availability: 'present',
      mimeType: 'image/png',
      width: 400,
      height: 200,
      altText: 'A chart',
    },
    {
      id: 'img2',
      type: 'image',
      uri: 'assets/b.png',
      availability: 'present',
      mimeType: 'image/png',
      width: 100,
      height: 100,
    },
    { id: 'vid', type: 'video', uri: 'assets/v.mp4', availability: 'present', mimeType: 'video/mp4' },
  ];
  return { doc, log: new OperationLog(doc), author: 'user' } as any;
};
const errorOf = async (fn: () => unknown): Promise<Error> => {
  try {
    await fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};

describe('placement', () => {
  it('centres in the centre area of an empty slide and moves below a title in the way', () => {
    expect(placeObject('center', canvas, [], { kind: 'fixed', width: 200, height: 100 }).bounds).toEqual({
      x: 400,
      y: 250,
      width: 200,
      height: 100,
    });
    const title = { id: 't', type: 'text', name: 'Title', bounds: { x: 100, y: 200, width: 800, height: 150 } };
    const r = placeObject('center', canvas, [title], { kind: 'fixed', width: 200, height: 100 });
    // Title bottom 350 + margin 0.02W = 370.
    expect(r.bounds).toEqual({ x: 400, y: 370, width: 200, height: 100 });
    expect(r.warnings).toEqual([]);
  });

  it('treats a slide-sized background as no obstacle and warns only for text and image overlaps', () => {
    const bg = { id: 'bg', type: 'shape', bounds: { x: 0, y: 0, width: 1000, height: 600 } };
    expect(placeObject('center', canvas, [bg], { kind: 'fixed', width: 200, height: 100 })).toEqual({
      bounds: { x: 400, y: 250, width: 200, height: 100 },
      stack: 'top',
      warnings: [],
    });
    const photo = { id: 'p', type: 'image', bounds: { x: 0, y: 0, width: 1000, height: 600 } };
    expect(placeObject('full-bleed', canvas, [photo], { kind: 'asset', width: 2000, height: 600 })).toEqual({
      bounds: { x: 0, y: 150, width: 1000, height: 300 },
      stack: 'bottom',
      warnings: ['Placement overlaps existing image object p at (0, 0, 1000x600).'],
    });
  });

  it('lays out grids and refuses bad placements', () => {
    expect(gridPlacement(6, canvas, []).map((b) => [b.x, b.y])).toEqual([
      [50, 30],
      [356.67, 30],
      [663.33, 30],
      [50, 306],
      [356.67, 306],
      [663.33, 306],
    ]);
    expect(gridPlacement(4, canvas, []).map((b) => [b.x, b.y, b.width])).toEqual([
      [50, 30, 440],
      [510, 30, 440],
      [50, 306, 440],
      [510, 306, 440],
    ]);
    expect(() => gridPlacement(7, canvas, [])).toThrow(
      'Grid placement requires between 1 and 6 images, but 7 were given.',
    );
    expect(() => placeObject('middle', canvas, [])).toThrow('Unknown placement "middle".');
    expect(() => placeObject('placeholder:zz', canvas, [])).toThrow(
      'Placeholder object "zz" was not found on the target slide or layer.',
    );
  });
});

describe('creating objects', () => {
  it('adds text, shapes, buttons, images and media that validate and undo', async () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const t = addText(s, {
      slideId: 's2',
      text: 'Hello %Nope%',
      placement: 'below-text',
      fontSizePt: 18,
      textStyle: 'Body',
    });
    expect(t.batch.label).toBe('user: Add text on s2');
    expect(t.warnings).toEqual([
      'Variable token "%Nope%" did not match any course variable and was kept as literal text. The course has no declared variables.',
    ]);
    addShape(s, { slideId: 's1', layerId: 'L1', kind: 'star', placement: 'beside-text', decorative: true });
    addButton(s, { slideId: 's2', label: 'Continue', placement: 'center' });
    insertImage(s, { slideId: 's2', assetId: 'img', altText: 'Chart', placement: 'full-bleed' });
    insertImages(s, { slideId: 's2', assetIds: ['img', 'img2'], placement: 'grid', altTexts: [null, 'Square'] });
    insertMedia(s, {
      slideId: 's2',
      assetId: 'vid',
      altText: 'Intro video',
      bounds: { x: 1, y: 2, width: 30, height: 40 },
    });
    const r = validateDocument(s.doc);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    const images = s.doc.slides[1].objects.filter((o: any) => o.type === 'image');
    // The grid's first image falls back to the asset's own alt text; the second is named in altTexts.
    expect(images.map((o: any) => o.accessibility)).toEqual([
      { altText: 'Chart' },
      { altText: 'A chart' },
      { altText: 'Square' },
    ]);
    while (s.log.canUndo()) s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [
      (s: any) =>
        addText(s, { slideId: 's1', text: 'x', placement: 'center', bounds: { x: 0, y: 0, width: 1, height: 1 } }),
      '/placement: Pass either placement or bounds for addText, not both.',
    ],
    [(s: any) => addText(s, { slideId: 's1', text: 'x' }), '/placement: addText needs a placement or exact bounds.'],
    [
      (s: any) => addText(s, { slideId: 's1', text: 'x', placement: 'grid' }),
      '/placement: Placement "grid" cannot be used with addText.',
    ],
    [
      (s: any) => addShape(s, { slideId: 's1', kind: 'blob', placement: 'center' }),
      '/kind: Unsupported shape kind "blob".',
    ],
    [
      (s: any) => addShape(s, { slideId: 's1', bounds: { x: 0, y: 0, width: 0, height: 5 } }),
      '/bounds: Shape bounds need a positive width and height (got 0 × 5).',
    ],
    [
      (s: any) => addShape(s, { slideId: 's1', placement: 'center', paragraphAlign: 'left' }),
      '/paragraphAlign: paragraphAlign needs text',
    ],
    [
      (s: any) => addButton(s, { slideId: 's1', label: ' ', placement: 'center' }),
      '/label: Button label is required so the button has an accessible name.',
    ],
    [
      (s: any) => addText(s, { slideId: 's1', layerId: 'zz', text: 'x', placement: 'center' }),
      '/layerId: Layer "zz" does not exist on slide "s1".',
    ],
    [
      (s: any) => addText(s, { slideId: 's1', text: 'x', placement: 'center', fontSizePt: 500 }),
      '/fontSizePt: Font size 500 is not a size in points.',
    ],
    [
      (s: any) => insertImage(s, { slideId: 's1', assetId: 'img', placement: 'center' }),
      '/altText: Alt text is required for an image unless decorative: true is set.',
    ],
    [
      (s: any) => insertImage(s, { slideId: 's1', assetId: 'vid', altText: 'x', placement: 'center' }),
      '/assetId: Asset "vid" has type "video", not "image".',
    ],
    [
      (s: any) => insertImages(s, { slideId: 's1', assetIds: ['img'], placement: 'center' }),
      '/placement: insertImages only supports placement "grid" (received "center").',
    ],
    [
      (s: any) => insertMedia(s, { slideId: 's1', assetId: 'vid', placement: 'center' }),
      '/altText: Alt text is required for video media.',
    ],
  ])('refusal %#', async (fn, start) => {
    const e = await errorOf(() => fn(session()));
    expect(e.message.startsWith(`That change was not applied: ${start}`)).toBe(true);
  });

  it('replaces the picture of a placeholder image in place', () => {
    const s = session();
    s.doc.slides[1].objects.push({
      id: 'ph',
      type: 'image',
      bounds: { x: 5, y: 6, width: 7, height: 8 },
      image: { assetId: 'img' },
      accessibility: { hidden: true },
    });
    s.log.bindDocument(s.doc);
    const r = insertImage(s, { slideId: 's2', assetId: 'img2', altText: 'New', placement: 'placeholder:ph' });
    expect(r.batch.label).toBe('user: Replace image on ph');
    expect(s.doc.slides[1].objects.at(-1)).toMatchObject({
      id: 'ph',
      bounds: { x: 5, y: 6, width: 7, height: 8 },
      image: { assetId: 'img2' },
      accessibility: { altText: 'New' },
    });
  });

  it('narrows text beside a new image when it stays a quarter of the canvas wide', () => {
    const s = session();
    s.doc.slides[1].objects.push({
      id: 'body',
      type: 'text',
      bounds: { x: 50, y: 150, width: 900, height: 300 },
      text: { plain: 'Body' },
    });
    s.log.bindDocument(s.doc);
    const r = insertImage(s, { slideId: 's2', assetId: 'img2', altText: 'Square', placement: 'beside-text' });
    expect(r.changed).toContain('body');
    const body = s.doc.slides[1].objects.find((o: any) => o.id === 'body');
    const image = s.doc.slides[1].objects.find((o: any) => o.id === r.objectId);
    expect(body.bounds.x + body.bounds.width).toBeCloseTo(image.bounds.x - 20, 5);
    expect(r.warnings.some((w) => w.includes('body'))).toBe(false);
  });
});

describe('insert slide content', () => {
  it('inserts a table, a web object, a caption, a link and reuses the slide number variable', async () => {
    const { insertSlideContent } = await import('../src/builders/creation');
    const s = session();
    const before = JSON.stringify(s.doc);
    insertSlideContent(s, {
      slideId: 's2',
      kind: 'table',
      cells: [
        ['a', 'b'],
        ['c', 'd'],
      ],
      headerRow: true,
      caption: 'Scores',
      placement: 'center',
    });
    insertSlideContent(s, {
      slideId: 's2',
      kind: 'web-object',
      url: 'https://example.com/x',
      text: 'Example',
      placement: 'below-text',
    });
    insertSlideContent(s, {
      slideId: 's2',
      kind: 'caption',
      text: 'Figure 1',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
    });
    insertSlideContent(s, { slideId: 's2', kind: 'hyperlink', text: 'Back', linkSlideId: 's1', placement: 'center' });
    insertSlideContent(s, { slideId: 's2', kind: 'slide-number', placement: 'center' });
    insertSlideContent(s, { slideId: 's1', kind: 'slide-number', placement: 'center' });
    expect(s.doc.variables).toEqual([
      { id: 'new-variable-1', name: 'Project.SlideNumber', type: 'number', kind: 'system' },
    ]);
    const r = validateDocument(s.doc);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    while (s.log.canUndo()) s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [
      { kind: 'table', cells: Array.from({ length: 21 }, () => ['x']), placement: 'center' },
      '/cells: A table needs 1–20 rectangular rows with 1–12 cells per row.',
    ],
    [
      {
        kind: 'table',
        cells: [
          ['a', 'b', 'c'],
          ['a', 'b', 'c', 'd'],
        ],
        placement: 'center',
      },
      '/cells: A table needs 1–20 rectangular rows',
    ],
    [
      { kind: 'web-object', url: 'javascript:alert(1)', placement: 'center' },
      '/url: Only HTTP and HTTPS links without credentials can be inserted.',
    ],
    [
      { kind: 'web-object', url: 'https://user:pw@example.com/', placement: 'center' },
      '/url: Only HTTP and HTTPS links without credentials can be inserted.',
    ],
    [
      { kind: 'web-object', url: 'https://exa mple.com', placement: 'center' },
      '/url: Supply a complete HTTPS or HTTP URL.',
    ],
    [
      { kind: 'hyperlink', text: 'x', url: 'https://a.test', linkSlideId: 's1', placement: 'center' },
      '/url: Choose one link target.',
    ],
    [
      { kind: 'hyperlink', text: 'x', linkSlideId: 'zz', placement: 'center' },
      '/linkSlideId: The target slide does not exist.',
    ],
    [{ kind: 'poem', placement: 'center' }, '/kind: Unknown content kind.'],
    [{ kind: 'symbol', text: '→', name: ' ', placement: 'center' }, '/name: Name must be 1 to 200 characters.'],
  ])('refuses %j', async (input, start) => {
    const { insertSlideContent } = await import('../src/builders/creation');
    const e = await errorOf(() => insertSlideContent(session(), { slideId: 's2', ...input }));
    expect(e.message.startsWith(`That change was not applied: ${start}`)).toBe(true);
  });
});

describe('quick styles and default formatting on new objects', () => {
  it('adds a built-in quick style first in the batch and names it on the object', () => {
    const s = session();
    const r = addButton(s, {
      slideId: 's2',
      label: 'Go',
      quickStyle: 'Theme Button',
      bounds: { x: 1, y: 2, width: 100, height: 40 },
    } as any);
    expect(r.batch.ops[0]).toMatchObject({ prop: ['objectStyles'] });
    const button = s.doc.slides[1].objects.find((o: any) => o.id === r.objectId);
    expect(button.styleId).toBe('obj-style-button');
    expect(s.doc.objectStyles.map((x: any) => x.id)).toEqual(['obj-style-button']);
    // A second use finds the document's copy and adds nothing.
    const again = addShape(s, {
      slideId: 's2',
      quickStyle: 'obj-style-button',
      bounds: { x: 1, y: 2, width: 100, height: 40 },
    } as any);
    expect(again.batch.ops.map((op: any) => op.prop[0])).toEqual(['objects']);
    const error = (() => {
      try {
        addText(s, { slideId: 's2', text: 'x', quickStyle: 'nope', placement: 'center' } as any);
      } catch (e) {
        return e as Error;
      }
    })();
    expect(error?.message).toBe(
      'That change was not applied: /style: Unknown object style "nope". Try: call list_styles for the available styles.',
    );
  });

  it('fills unset shape and button fields and text runs from the course defaults, but not under a quick style', () => {
    const s = session();
    s.doc.defaultFormatting = {
      shape: { fill: { type: 'solid', color: '#112233' }, cornerRadiusPx: 6 },
      button: { stroke: { widthPx: 3, color: '#445566' } },
      text: { color: '#778899', fontSizePt: 20, fontFamily: 'Georgia' },
    };
    const shape = addShape(s, {
      slideId: 's2',
      style: { cornerRadiusPx: 2 },
      bounds: { x: 1, y: 2, width: 50, height: 50 },
    } as any);
    expect(s.doc.slides[1].objects.find((o: any) => o.id === shape.objectId).shape).toEqual({
      kind: 'rectangle',
      cornerRadiusPx: 2,
      fill: { type: 'solid', color: '#112233' },
    });
    const styled = addShape(s, {
      slideId: 's2',
      quickStyle: 'obj-style-theme-shape',
      bounds: { x: 1, y: 2, width: 50, height: 50 },
    } as any);
    expect(s.doc.slides[1].objects.find((o: any) => o.id === styled.objectId).shape).toEqual({ kind: 'rectangle' });
    const button = addButton(s, {
      slideId: 's2',
      label: 'Next',
      bounds: { x: 1, y: 2, width: 100, height: 40 },
    } as any);
    expect(s.doc.slides[1].objects.find((o: any) => o.id === button.objectId).shape).toEqual({
      kind: 'roundedRectangle',
      stroke: { widthPx: 3, color: '#445566' },
    });
    // The body style sets its own size and font role, so only the colour comes from the defaults; the explicit size wins last.
    const text = addText(s, {
      slideId: 's2',
      text: 'Hello',
      textStyle: 'style-body',
      fontSizePt: 12,
      bounds: { x: 1, y: 2, width: 100, height: 40 },
    } as any);
    const runs = s.doc.slides[1].objects.find((o: any) => o.id === text.objectId).text.paragraphs[0].runs;
    expect(runs).toEqual([{ text: 'Hello', style: { color: '#778899', fontSizePt: 12 } }]);
    const plain = addText(s, { slideId: 's2', text: 'Plain', bounds: { x: 1, y: 2, width: 100, height: 40 } } as any);
    expect(s.doc.slides[1].objects.find((o: any) => o.id === plain.objectId).text.paragraphs[0].runs[0].style).toEqual({
      color: '#778899',
      fontSizePt: 20,
      fontFamily: 'Georgia',
    });
    const r = validateDocument(s.doc);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  });
});

describe('an object list with a stray entry', () => {
  it.each(['below-text', 'center', 'beside-text'])(
    'places by %s past it and appends at the end of the list',
    (placement) => {
      const d = validCourse();
      d.slides[0].objects.unshift(null);
      const c = container(d, 's1', undefined);
      const placed = resolveBounds('add_text', c, { placement }, { kind: 'text', text: 'Hello' }, false);
      expect(placed.bounds.width).toBeGreaterThan(0);
      expect(insertOp(c, { id: 'n' }, 'top')).toMatchObject({ kind: 'insert', index: d.slides[0].objects.length });
    },
  );
});
