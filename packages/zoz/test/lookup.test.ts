import { describe, expect, it } from 'vitest';
import {
  locateObjectOrBlock,
  resolveJsonPointer,
  slideDisplayLabel,
  toJsonPointer,
  widgetPanels,
  type CommonCourse,
  type Widget,
} from '../src';
import { loadFixture } from './helpers';

describe('JSON pointers', () => {
  it('escapes tilde before slash', () => {
    expect(toJsonPointer([])).toBe('');
    expect(toJsonPointer(['slides', 0, 'a/b~c'])).toBe('/slides/0/a~1b~0c');
  });

  it.each<[string, unknown]>([
    ['', { a: [1, { 'x/y': 2, '~': 3 }] }],
    ['/a/1/x~1y', 2],
    ['/a/1/~0', 3],
    ['/a/0', 1],
  ])('resolves %j', (pointer, expected) => {
    const doc = { a: [1, { 'x/y': 2, '~': 3 }] };
    expect(resolveJsonPointer(doc, pointer)).toEqual({ found: true, value: pointer === '' ? doc : expected });
  });

  it.each(['/a/01', '/a/-', '/a/2', '/b', '/a/0/x', '/toString', 'a', '/a/1/constructor'])(
    'does not find %j',
    (pointer) => {
      expect(resolveJsonPointer({ a: [1, { 'x/y': 2 }] }, pointer)).toEqual({ found: false });
    },
  );

  it('finds a member whose value is null', () => {
    expect(resolveJsonPointer({ a: null }, '/a')).toEqual({ found: true, value: null });
  });
});

describe('locateObjectOrBlock', () => {
  const objects = loadFixture('objects-and-triggers.json');
  const blocks = loadFixture('blocks-questions-widgets.json');

  it('finds a base object with its editability', () => {
    const hit = locateObjectOrBlock(objects, 'o-text');
    expect(hit).toMatchObject({
      found: true,
      kind: 'object',
      editable: true,
      target: { type: 'object', slideId: 's-objects', id: 'o-text' },
    });
    expect('editHint' in hit).toBe(false);
    const video = locateObjectOrBlock(objects, 'o-video');
    expect(video).toMatchObject({
      editable: false,
      editHint: 'Try: choose a text, shape, button, textEntry, checkbox, or radioButton object ID.',
    });
  });

  it('finds objects inside groups, widget panels and layers', () => {
    expect(locateObjectOrBlock(objects, 'o-child')).toMatchObject({
      found: true,
      kind: 'object',
      object: { id: 'o-child' },
    });
    expect(locateObjectOrBlock(objects, 'o-tab-text')).toMatchObject({ found: true, kind: 'object', editable: true });
    const onLayer = locateObjectOrBlock(objects, 'o-close');
    expect(onLayer).toMatchObject({ layer: { id: 'layer-1' }, target: { layerId: 'layer-1', slideId: 's-objects' } });
    expect(locateObjectOrBlock(objects, 'o-close', { layerId: 'layer-1' })).toMatchObject({ found: true });
    expect(locateObjectOrBlock(objects, 'o-text', { layerId: 'layer-1' })).toEqual({ found: false });
    expect(locateObjectOrBlock(objects, 'o-text', { slideId: 's-quiz' })).toEqual({ found: false });
  });

  it('finds an object that exists only inside a state of another object', () => {
    const doc = structuredClone(objects) as CommonCourse;
    doc.slides[0]!.objects![3]!.states![1]!.objects = [{ id: 'o-badge', type: 'text', text: { plain: 'Done' } }];
    expect(locateObjectOrBlock(doc, 'o-badge')).toMatchObject({
      found: true,
      kind: 'object',
      object: { id: 'o-badge' },
    });
  });

  it('reports blocks with their prefix and hints', () => {
    const image = locateObjectOrBlock(blocks, 'b-image');
    expect(image).toMatchObject({
      found: true,
      kind: 'block',
      editable: false,
      editHint: 'Try: use insert_image to add or replace an image.',
      slidePropPrefix: ['blocks', '2'],
      target: { type: 'object', slideId: 's-blocks', id: 'b-image' },
    });
    expect(locateObjectOrBlock(blocks, 'b-inner')).toMatchObject({
      kind: 'block',
      editable: true,
      slidePropPrefix: ['blocks', '15', 'blocks', '0'],
    });
    expect(locateObjectOrBlock(blocks, 'b-acc-text')).toMatchObject({
      kind: 'block',
      slidePropPrefix: ['blocks', '16', 'widget', 'items', '0', 'content', 'blocks', '0'],
    });
    expect(locateObjectOrBlock(blocks, 'b-question')).toMatchObject({
      editable: false,
      editHint: 'Try: call set_question_content with questionId "q-mc" to edit the question prompt and choices.',
    });
    expect(locateObjectOrBlock(blocks, 'b-container')).toMatchObject({
      editHint: 'Try: pass a child block ID from blocks[] to set_text.',
    });
    expect(locateObjectOrBlock(blocks, 'b-divider')).toMatchObject({
      editHint: 'Try: choose a heading, text, list, quote, statement, button, continue, or attachment block ID.',
    });
    expect(locateObjectOrBlock(blocks, 'o-in-block')).toMatchObject({ found: true, kind: 'object', editable: true });
  });

  it('gives the companion result for the video object of a video block', () => {
    const result = locateObjectOrBlock(blocks, 'o-clip-3');
    if (result.found) throw new Error('expected no hit');
    expect(result.companionOfBlock?.block.id).toBe('b-grid');
    expect(result.companionOfBlock?.slide.id).toBe('s-blocks');
    expect(locateObjectOrBlock(blocks, 'nothing-here')).toEqual({ found: false });
  });
});

describe('widgetPanels', () => {
  it.each<[string, Widget, string[]]>([
    [
      'flip cards, front then back',
      {
        family: 'flipCards',
        cards: [
          { id: 'c1', front: { id: 'f1', blocks: [] }, back: { id: 'b1', blocks: [] } },
          { id: 'c2', front: { id: 'f2', blocks: [] }, back: { id: 'b2', blocks: [] } },
        ],
      },
      ['f1', 'b1', 'f2', 'b2'],
    ],
    ['tabs', { family: 'tabs', tabs: [{ id: 't', label: { plain: 'a' }, content: { id: 'p', blocks: [] } }] }, ['p']],
    [
      'other',
      {
        family: 'other',
        nativeKind: 'x',
        panels: [
          { id: 'p1', blocks: [] },
          { id: 'p2', objects: [] },
        ],
      },
      ['p1', 'p2'],
    ],
    [
      'hotspots with a part missing',
      {
        family: 'hotspots',
        spots: [{ id: 's', x: 1, y: 1 } as any, { id: 's2', x: 1, y: 1, content: { id: 'p', blocks: [] } }],
      },
      ['p'],
    ],
  ])('%s', (_n, widget, ids) => {
    expect(widgetPanels(widget).map((p) => p.id)).toEqual(ids);
  });
});

describe('slideDisplayLabel', () => {
  it.each<[string | undefined, number, string | undefined, unknown]>([
    ['Intro', 0, undefined, { text: 'Intro', derived: false, source: 'title' }],
    ['  ', 3, undefined, { text: 'Slide 4', derived: true, source: 'number' }],
    [undefined, 0, 'Folie {n} von {n}', { text: 'Folie 1 von {n}', derived: true, source: 'number' }],
    [' Keep spaces ', 1, undefined, { text: ' Keep spaces ', derived: false, source: 'title' }],
  ])('title %j at %i', (title, index, slideNumber, expected) => {
    expect(slideDisplayLabel({ title }, index, slideNumber ? { slideNumber } : {})).toEqual(expected);
  });
});
