import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import { SHAPE_ITEMS, noShapesText, searchShapes, shapeItem } from '../../src/galleries/shape-catalogue';
import { useShapeInsertStore } from '../../src/galleries/shape-insert';
import { committedStyle, lookFromBatch, lookSummary, lookWords, themeLook } from '../../src/galleries/shape-style';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

function course(extra: Record<string, unknown> = {}): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    theme: { colors: { accent1: '#1F5FBF', dark1: '#111111', light1: '#FFFFFF' } },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          {
            id: 'box',
            type: 'shape',
            name: 'Box',
            shape: { kind: 'rectangle' },
            bounds: { x: 0, y: 0, width: 10, height: 10 },
          },
        ],
      },
    ],
    ...extra,
  };
}

describe('shape search', () => {
  const found = (q: string) => searchShapes(q).flatMap((g) => g.items.map((i) => i.label));
  it.each([
    ['circle', ['Ellipse', 'Badge']],
    ['rounded card', ['Rounded']],
    ['CARD', ['Rounded']],
    ['   ', SHAPE_ITEMS.map((i) => i.label)],
    ['arrow', ['Arrow', 'Two-way']],
    ['(', []],
    ['.*', []],
    ['[a-z]+', []],
    ['круг', []],
  ])('%j finds %j', (q, labels) => expect(found(q)).toEqual(labels));

  it('drops groups without matches and words an empty result', () => {
    expect(searchShapes('tooltip').map((g) => g.label)).toEqual(['Callouts']);
    expect(noShapesText('zzz')).toBe('No shapes match “zzz”.');
  });
});

describe('the style a placed shape gets', () => {
  const solid = { type: 'solid', color: '#CC0000' };
  it.each([
    [
      'a 300 × 60 pill gets radius 30',
      'pill',
      { fill: solid },
      { width: 300, height: 60 },
      { fill: solid, cornerRadiusPx: 30 },
    ],
    ['a pill rounds half its shorter side', 'pill', {}, { width: 41, height: 90 }, { cornerRadiusPx: 21 }],
    [
      'a line with a fill and no stroke gets a 2 px outline in that colour',
      'line',
      { fill: solid },
      { width: 240, height: 16 },
      { stroke: { color: '#CC0000', widthPx: 2, dash: 'solid' } },
    ],
    [
      'a line keeps its own stroke',
      'elbow',
      { fill: solid, stroke: { color: '#00AA00', widthPx: 3 } },
      { width: 10, height: 10 },
      { stroke: { color: '#00AA00', widthPx: 3 } },
    ],
    [
      'a rounded rectangle keeps the radius',
      'rounded',
      { cornerRadiusPx: 6 },
      { width: 9, height: 9 },
      { cornerRadiusPx: 6 },
    ],
    ['a rounded rectangle without one gets 16', 'rounded', {}, { width: 9, height: 9 }, { cornerRadiusPx: 16 }],
    [
      'a rectangle takes fill and stroke as they are',
      'rectangle',
      { fill: solid, cornerRadiusPx: 5 },
      { width: 9, height: 9 },
      { fill: solid },
    ],
  ])('%s', (_name, id, look, bounds, style) => {
    expect(committedStyle(shapeItem(id)!, look as never, bounds)).toEqual(style);
  });
});

describe('the last-used look', () => {
  const doc = course();
  doc.slides[0].objects[0].shape = {
    kind: 'roundedRectangle',
    fill: { type: 'solid', color: '#123456' },
    cornerRadiusPx: 9,
  };
  const set = (prop: string[]) => ({
    kind: 'set',
    target: { type: 'object', id: 'box', slideId: 's1' },
    prop,
    after: 1,
  });
  it.each([
    ['a user batch that set the fill', { author: 'user', ops: [set(['shape', 'fill'])] }, true],
    ['a batch without an author', { ops: [set(['shape'])] }, true],
    ['an assistant batch', { author: 'assistant:x', ops: [set(['shape', 'fill'])] }, false],
    ['a batch that moved the shape', { author: 'user', ops: [set(['bounds'])] }, false],
  ])('%s', (_name, entry, counts) => {
    const look = lookFromBatch(doc, entry as never);
    expect(look).toEqual(counts ? { fill: { type: 'solid', color: '#123456' }, cornerRadiusPx: 9 } : undefined);
  });

  it('ignores a look with neither fill nor outline', () => {
    const bare = course();
    bare.slides[0].objects[0].shape = { kind: 'rectangle', fill: { type: 'none' }, stroke: { widthPx: 0 } };
    expect(lookFromBatch(bare, { author: 'user', ops: [set(['shape'])] } as never)).toBeUndefined();
  });
});

describe('style wording', () => {
  it('reads literal and theme colours', () => {
    const theme = { colors: { accent1: '#1F5FBF' } };
    expect(
      lookWords(
        { fill: { type: 'solid', color: '#abcdef' }, stroke: { color: { themeColor: 'accent1' }, widthPx: 2 } },
        theme,
      ),
    ).toBe('Fill #ABCDEF · Outline theme accent 1 (#1F5FBF), 2 px');
    expect(lookWords({ fill: { type: 'gradient' } }, theme)).toBe('Gradient fill');
    expect(lookWords({}, theme)).toBe('No fill or outline');
    expect(lookSummary('last-used', { fill: { type: 'solid', color: '#000000' } }, [], theme)).toBe(
      'Last style you applied to a shape: Fill #000000',
    );
  });

  it('names the origins of the theme look', () => {
    const { look, origins } = themeLook(course(), 'rectangle');
    expect(look.stroke).toEqual({ color: { themeColor: 'accent1' }, widthPx: 2 });
    expect(origins).toEqual(['the theme accent colour']);
    const plain = themeLook(
      course({ theme: { colors: {} }, defaultFormatting: { shape: { fill: { type: 'solid', color: '#010203' } } } }),
      'ellipse',
    );
    expect(plain.origins).toEqual(['your defaults for new shapes', 'Pelmar teal (the theme has no accent colour)']);
  });
});

describe('shapeInsert store', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  function open() {
    const documents = useDocumentStore();
    documents.open(course(), undefined, { persistent: true });
    useSelectionStore().selectSlide('s1');
    return { documents, shapes: useShapeInsertStore() };
  }

  it('keeps "Theme" when "Last used" is chosen before any shape was styled', () => {
    const { shapes } = open();
    shapes.styleSource = 'last-used';
    expect(shapes.styleSource).toBe('theme');
  });

  it('arms a shape, places a pill with half its height as radius, and says which look it took', async () => {
    const { documents, shapes } = open();
    shapes.openGallery();
    shapes.arm('pill');
    expect(shapes.galleryOpen).toBe(false);
    expect(shapes.armedId).toBe('pill');
    const id = await shapes.place({ x: 10, y: 10, width: 300, height: 60 });
    const added = (documents.doc!.slides as any)[0].objects.find((o: any) => o.id === id);
    expect(added).toMatchObject({ name: 'Pill 1', shape: { kind: 'roundedRectangle', cornerRadiusPx: 30 } });
    expect(shapes.armedId).toBeUndefined();
  });

  it('follows the look of the last user batch that styled a shape', async () => {
    const { documents, shapes } = open();
    documents.edit('Fill Box', [
      {
        kind: 'set',
        target: { type: 'object', id: 'box', slideId: 's1' },
        prop: ['shape', 'fill'],
        after: { type: 'solid', color: '#AA0000' },
      } as never,
    ]);
    await nextTick();
    expect(shapes.lastUsedStyle).toEqual({ fill: { type: 'solid', color: '#AA0000' } });
    shapes.styleSource = 'last-used';
    expect(shapes.styleSource).toBe('last-used');
    const request = shapes.requestFor(shapeItem('line')!);
    const target = { slideId: 's1', siblingNames: [] };
    const result = await request.commit({ x: 0, y: 0, width: 240, height: 16 }, target);
    expect(result.message).toBe('Line added with your last-used style');
    const line = (documents.doc!.slides as any)[0].objects.find((o: any) => o.id === result.objectId);
    expect(line.shape.stroke).toEqual({ color: '#AA0000', widthPx: 2, dash: 'solid' });
    expect(line.shape.fill).toBeUndefined();
  });
});
