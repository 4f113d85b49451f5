import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import {
  addBlock,
  blockImageSizeLabel,
  deleteBlock,
  editBlockContent,
  reorderBlock,
  styleBlock,
  switchSlideToBlocks,
} from '../src/builders/blocks';
import { missingAltText } from '../src/builders/states';
import { validCourse } from './fixtures';

const session = (doc = validCourse()) => ({ doc, log: new OperationLog(doc), author: '' }) as any;
const valid = (d: unknown) => {
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
};
const errorOf = (fn: () => unknown): any => {
  try {
    fn();
  } catch (e) {
    return e;
  }
  throw new Error('expected a refusal');
};

/** s1 with a heading text, a plain text, an image and a shape that has no block form. */
function convertible() {
  const d = validCourse();
  d.assets = [{ id: 'img1', type: 'image', uri: 'assets/a.png' }];
  d.slides[0].objects.unshift(
    {
      id: 'h',
      type: 'text',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      text: { plain: 'Title text' },
      accessibility: { role: 'heading', headingLevel: 3 },
    },
    { id: 't', type: 'text', bounds: { x: 0, y: 0, width: 10, height: 10 }, text: { plain: 'Body' } },
    {
      id: 'p',
      type: 'image',
      image: { assetId: 'img1' },
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      accessibility: { altText: 'A chart' },
    },
  );
  return d;
}

describe('switching a slide to blocks', () => {
  it('converts texts and pictures, warns about the dropped objects, turns the course into flow and undoes exactly', () => {
    const s = session(convertible());
    const before = JSON.stringify(s.doc);
    const done = switchSlideToBlocks(s, { slideId: 's1' });
    const slide = s.doc.slides[0];
    expect(done.batch.label).toBe('user: Switch slide s1 to block layout');
    expect(slide.layout).toBe('blocks');
    expect(slide.objects).toBeUndefined();
    expect(slide.blocks.map((b: any) => [b.type, b.text?.plain, b.headingLevel, b.assetId])).toEqual([
      ['heading', 'Title text', 3, undefined],
      ['text', 'Body', undefined, undefined],
      ['image', 'A chart', undefined, 'img1'],
    ]);
    // Layer text becomes a layer block; the layer's widget has no block form.
    expect(slide.layers[0].objects).toBeUndefined();
    expect(slide.layers[0].blocks.map((b: any) => b.text.plain)).toEqual(['hi']);
    expect(slide.layers[0].hideBaseObjectIds).toBeUndefined();
    expect(done.warnings).toEqual([
      'Switching slide "s1" to block layout removes 4 objects with no block form: "Box A" (a), b, g, wdg in layer Popup.',
    ]);
    // Triggers on removed objects go: tr1 (click on a) and tr-l (click on l-obj).
    expect(slide.triggers).toEqual([]);
    expect(slide.layers[0].triggers).toEqual([]);
    expect(s.doc.canvas).toEqual({ layout: 'flow', width: 1000 });
    expect(s.doc.slides[1].canvas).toEqual({ width: 1000, height: 600 });
    expect(s.doc.omissions.map((o: any) => o.path)).toEqual(['/slides/1']);
    expect(done.changed.slice(0, 3)).toEqual(['s1', 's2', 'course-1']);
    valid(s.doc);
    s.log.undo(s.doc);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('adds a title heading when nothing converts, sets the width and refuses bad input', () => {
    const d = validCourse();
    const s = session(d);
    switchSlideToBlocks(s, { slideId: 's2', maxWidthPx: 720 });
    expect(s.doc.slides[1].blocks).toEqual([
      { id: expect.stringMatching(/^new-block-\d+$/), type: 'heading', text: { plain: 'Two' }, headingLevel: 2 },
    ]);
    expect(s.doc.canvas).toEqual({ layout: 'flow', width: 720 });
    valid(s.doc);
    for (const [input, path, message] of [
      [{ slideId: 's2' }, '/slideId', 'Slide "s2" already uses block layout.'],
      [{ slideId: 'nope' }, '/slideId', 'Slide "nope" does not exist.'],
      [
        { slideId: 's1', maxWidthPx: 0 },
        '/maxWidthPx',
        'maxWidthPx must be a number above 0 and at most 10000, or null.',
      ],
    ] as const) {
      const e = errorOf(() => switchSlideToBlocks(s, input));
      expect(e.problems[0]).toMatchObject({ path, message });
    }
  });
});

function blockCourse() {
  const d = validCourse();
  const s = session(d);
  switchSlideToBlocks(s, { slideId: 's2' });
  return s;
}

describe('blocks', () => {
  it('adds blocks with their defaults, after a block and inside a container', () => {
    const s = blockCourse();
    const list = addBlock(s, { slideId: 's2', type: 'list' });
    expect(list.batch.label).toBe(`user: Add list block ${list.blockId} on s2`);
    const stored = s.doc.slides[1].blocks.at(-1);
    expect(stored.text.plain).toBe('First item\nSecond item');
    expect(stored.text.paragraphs.map((p: any) => p.list.type)).toEqual(['bullet', 'bullet']);
    const button = addBlock(s, { slideId: 's2', type: 'button', afterBlockId: s.doc.slides[1].blocks[0].id });
    expect(s.doc.slides[1].blocks[1]).toMatchObject({
      id: button.blockId,
      text: { plain: 'Continue to next topic' },
      link: { slideId: 's1' },
    });
    const box = addBlock(s, { slideId: 's2', type: 'container' });
    const inner = addBlock(s, { slideId: 's2', type: 'quote', containerBlockId: box.blockId, attribution: ' Ada ' });
    const container = s.doc.slides[1].blocks.at(-1);
    expect(container.blocks.map((b: any) => b.text.plain)).toEqual(['Container block content.', 'Notable quote.']);
    expect(container.blocks[1]).toMatchObject({ id: inner.blockId, attribution: { plain: 'Ada' } });
    valid(s.doc);
  });

  it('refuses bad block requests with their messages', () => {
    const s = blockCourse();
    const first = s.doc.slides[1].blocks[0].id;
    const cases: [any, string, string][] = [
      [{ slideId: 's1', type: 'text' }, '/slideId', 'Slide "s1" uses layout "fixed", not "blocks".'],
      [{ slideId: 's2', type: 'poem' }, '/type', 'Unsupported block type "poem".'],
      [
        { slideId: 's2', type: 'text', containerBlockId: first },
        '/containerBlockId',
        `Block "${first}" has type "heading", not "container".`,
      ],
      [
        { slideId: 's2', type: 'text', containerBlockId: 'x' },
        '/containerBlockId',
        'Container block "x" does not exist on slide "s2".',
      ],
      [
        { slideId: 's2', type: 'text', afterBlockId: 'x' },
        '/afterBlockId',
        'Block "x" does not exist in this block list.',
      ],
      [{ slideId: 's2', type: 'text', text: 'x'.repeat(100_001) }, '/text', 'Block text exceeds 100,000 characters.'],
      [
        { slideId: 's2', type: 'button', linkUrl: 'https://a.b', linkSlideId: 's1' },
        '/linkUrl',
        'Button block link cannot specify both linkSlideId and linkUrl.',
      ],
      [
        { slideId: 's2', type: 'button', linkUrl: 'javascript:alert(1)' },
        '/linkUrl',
        'Only HTTP and HTTPS links without credentials are allowed on blocks.',
      ],
      [
        { slideId: 's2', type: 'button', linkUrl: 'https://me:pw@a.b/' },
        '/linkUrl',
        'Only HTTP and HTTPS links without credentials are allowed on blocks.',
      ],
      [
        { slideId: 's2', type: 'button', linkUrl: 'not a url' },
        '/linkUrl',
        'Block link URL must be a valid HTTP or HTTPS address.',
      ],
    ];
    for (const [input, path, message] of cases)
      expect(errorOf(() => addBlock(s, input)).problems[0]).toMatchObject({ path, message });
  });

  it('reorders by direction and index, refusing unchanged and out-of-range positions', () => {
    const s = blockCourse();
    const a = s.doc.slides[1].blocks[0].id;
    const b = addBlock(s, { slideId: 's2', type: 'text' }).blockId;
    const c = addBlock(s, { slideId: 's2', type: 'divider' }).blockId;
    const ids = () => s.doc.slides[1].blocks.map((x: any) => x.id);
    expect(errorOf(() => reorderBlock(s, { slideId: 's2', blockId: a, direction: 'up' })).problems[0].message).toBe(
      `Block "${a}" is already at position 1.`,
    );
    reorderBlock(s, { slideId: 's2', blockId: c, direction: 'first' });
    expect(ids()).toEqual([c, a, b]);
    reorderBlock(s, { slideId: 's2', blockId: c, toIndex: 2 });
    expect(ids()).toEqual([a, b, c]);
    expect(errorOf(() => reorderBlock(s, { slideId: 's2', blockId: c, toIndex: 3 })).problems[0].message).toBe(
      'Target index 3 is out of range (0..2).',
    );
    expect(
      errorOf(() => reorderBlock(s, { slideId: 's2', blockId: c, direction: 'sideways' })).problems[0].message,
    ).toBe('Unknown reorder direction "sideways".');
    expect(errorOf(() => reorderBlock(s, { slideId: 's2', blockId: c })).problems[0].message).toBe(
      'Reorder requires either direction or toIndex.',
    );
    expect(errorOf(() => reorderBlock(s, { slideId: 's2', blockId: 'zz', toIndex: 0 })).problems[0].message).toBe(
      'Block "zz" does not exist on slide "s2".',
    );
  });

  it('deletes a block with the triggers whose event names it or a nested block, and undoes exactly', () => {
    const s = blockCourse();
    const box = addBlock(s, { slideId: 's2', type: 'container' }).blockId;
    const inner = 'field-1';
    s.doc.slides[1].blocks.at(-1).blocks.push({
      id: 'objs',
      type: 'objects',
      canvas: { width: 100, height: 50 },
      objects: [
        { id: inner, type: 'shape', shape: { kind: 'rectangle' }, bounds: { x: 0, y: 0, width: 10, height: 10 } },
      ],
    });
    s.doc.slides[1].triggers = [
      { id: 'keep', event: { type: 'timelineStart' }, actions: [{ type: 'nextSlide' }] },
      { id: 'gone', event: { type: 'click', objectId: inner }, actions: [{ type: 'nextSlide' }] },
    ];
    s.doc.omissions.push({ path: '/slides/1/blocks/1/blocks/0', reason: 'lossy', message: 'nested' });
    s.log.bindDocument(s.doc);
    const before = JSON.stringify(s.doc);
    const done = deleteBlock(s, { slideId: 's2', blockId: box });
    expect(done.batch.label).toBe(`user: Delete block ${box} from s2`);
    expect(s.doc.slides[1].blocks.map((b: any) => b.id)).not.toContain(box);
    expect(s.doc.slides[1].triggers.map((t: any) => t.id)).toEqual(['keep']);
    expect(s.doc.omissions.map((o: any) => o.path)).toEqual(['/slides/0/objects/1', '/slides/1']);
    expect(done.changed).toContain('gone');
    s.log.undo(s.doc);
    expect(JSON.stringify(s.doc)).toBe(before);
  });
});

describe('editing block content', () => {
  it('keeps list settings per line, relinks buttons and refuses empty edits', () => {
    const s = blockCourse();
    const list = addBlock(s, { slideId: 's2', type: 'list' }).blockId;
    const stored = () => s.doc.slides[1].blocks.find((b: any) => b.id === list);
    stored().text.paragraphs[1].list = { type: 'numbered', level: 1 };
    s.log.bindDocument(s.doc);
    const before = JSON.stringify(s.doc);
    const done = editBlockContent(s, { slideId: 's2', blockId: list, text: 'First item\nChanged\nThird' });
    expect(done.batch.label).toBe(`user: Edit block ${list} content`);
    expect(stored().text.plain).toBe('First item\nChanged\nThird');
    expect(stored().text.paragraphs.map((p: any) => p.list)).toEqual([
      { type: 'bullet', level: 0 },
      { type: 'numbered', level: 1 },
      { type: 'numbered', level: 1 },
    ]);
    valid(s.doc);
    s.log.undo(s.doc);
    expect(JSON.stringify(s.doc)).toBe(before);

    const button = addBlock(s, {
      slideId: 's2',
      type: 'button',
      linkUrl: 'https://example.com/',
      openInNewWindow: true,
    }).blockId;
    editBlockContent(s, { slideId: 's2', blockId: button, linkSlideId: 's1' });
    expect(s.doc.slides[1].blocks.find((b: any) => b.id === button).link).toEqual({ slideId: 's1' });
    const heading = s.doc.slides[1].blocks[0].id;
    editBlockContent(s, { slideId: 's2', blockId: heading, text: 'New title', headingLevel: 3 });
    expect(s.doc.slides[1].blocks[0]).toMatchObject({ text: { plain: 'New title' }, headingLevel: 3 });
    valid(s.doc);
    expect(
      errorOf(() => editBlockContent(s, { slideId: 's2', blockId: heading, text: 'New title' })).problems[0].message,
    ).toBe(`No content changes were specified for block "${heading}".`);
    expect(errorOf(() => editBlockContent(s, { slideId: 's2', blockId: list, headingLevel: 2 })).problems[0].path).toBe(
      '/headingLevel',
    );
  });

  it('clears a heading level with null: the heading block stays valid without one and undo brings the level back', () => {
    const s = session();
    switchSlideToBlocks(s, { slideId: 's2' });
    const heading = s.doc.slides[1].blocks[0].id;
    const before = JSON.stringify(s.doc);
    editBlockContent(s, { slideId: 's2', blockId: heading, headingLevel: null });
    expect(s.doc.slides[1].blocks[0]).toEqual({ id: heading, type: 'heading', text: { plain: 'Two' } });
    valid(s.doc);
    s.log.undo(s.doc);
    expect(JSON.stringify(s.doc)).toBe(before);
    const cases: unknown[] = [0, 7, 2.5, '2'];
    for (const level of cases)
      expect(
        errorOf(() => editBlockContent(s, { slideId: 's2', blockId: heading, headingLevel: level })).problems[0]
          .message,
      ).toBe('Heading level must be an integer from 1 to 6, or null.');
  });
  it('removes a button link and a quote attribution with null, and undo brings both back', () => {
    const s = blockCourse();
    const button = addBlock(s, {
      slideId: 's2',
      type: 'button',
      linkUrl: 'https://example.com/',
      openInNewWindow: true,
    }).blockId;
    const quote = addBlock(s, { slideId: 's2', type: 'quote', attribution: 'Ada' }).blockId;
    const find = (id: string) => s.doc.slides[1].blocks.find((b: any) => b.id === id);
    const before = JSON.stringify(s.doc);
    editBlockContent(s, { slideId: 's2', blockId: button, linkSlideId: null, linkUrl: null, openInNewWindow: null });
    expect(find(button).link).toBeUndefined();
    editBlockContent(s, { slideId: 's2', blockId: quote, attribution: null });
    expect(find(quote).attribution).toBeUndefined();
    valid(s.doc);
    s.log.undo(s.doc);
    s.log.undo(s.doc);
    expect(JSON.stringify(s.doc)).toBe(before);
    expect(
      errorOf(() =>
        editBlockContent(s, { slideId: 's2', blockId: button, linkSlideId: 's1', linkUrl: 'https://a.example/' }),
      ).problems[0].message,
    ).toBe('Button block link cannot specify both linkSlideId and linkUrl.');
  });
});

describe('styling blocks', () => {
  it('sizes pictures from the 60 % default, sets column and spacing, and refuses bad sizes', () => {
    const s = session(convertible());
    switchSlideToBlocks(s, { slideId: 's1' });
    const [heading, , image] = s.doc.slides[0].blocks.map((b: any) => b.id);
    const done = styleBlock(s, {
      slideId: 's1',
      blockId: image,
      size: 'large',
      maxHeightPx: 480.4,
      column: 'inset',
      spacingTopPx: 12.345,
    });
    expect(done.batch.label).toBe(`user: Style block ${image} on s1`);
    expect(s.doc.slides[0].blocks[2]).toMatchObject({
      column: 'inset',
      spacing: { topPx: 12.35 },
      mediaSize: { widthPercent: 80, align: 'center', maxHeightPx: 480 },
    });
    valid(s.doc);
    expect(blockImageSizeLabel(80)).toBe('Large · 80%');
    expect(blockImageSizeLabel(42.25)).toBe('Custom · 42.3%');
    const cases: [any, string][] = [
      [{ blockId: heading, widthPercent: 50 }, 'A heading block has no picture or player to size.'],
      [{ blockId: image, size: 'small', widthPercent: 50 }, 'Pass either size or widthPercent, not both.'],
      [{ blockId: image, size: 'huge' }, 'Unknown image size "huge".'],
      [{ blockId: image, widthPercent: 5 }, 'Image width must be a number from 10 to 100 percent (received 5).'],
      [{ blockId: image, align: 'top' }, 'Unknown image alignment "top".'],
      [
        { blockId: image, maxHeightPx: 5000 },
        'Maximum height must be a number from 40 to 4000 pixels (received 5000).',
      ],
      [{ blockId: image, narrow: 'shrink' }, 'Unknown narrow-screen rule "shrink".'],
      [{ blockId: image, column: 'inset' }, `No style changes were specified for block "${image}".`],
    ];
    for (const [input, message] of cases)
      expect(errorOf(() => styleBlock(s, { slideId: 's1', ...input })).problems[0].message).toBe(message);
  });
  it('clears column, spacing and media size fields with null, and an emptied record goes', () => {
    const s = session(convertible());
    switchSlideToBlocks(s, { slideId: 's1' });
    const image = s.doc.slides[0].blocks[2].id;
    styleBlock(s, {
      slideId: 's1',
      blockId: image,
      widthPercent: 65,
      maxHeightPx: 300,
      column: 'left',
      spacingTopPx: 4,
    });
    styleBlock(s, { slideId: 's1', blockId: image, mediaMaxHeightPx: null, mediaAlign: null, spacingTopPx: null });
    const block = s.doc.slides[0].blocks[2];
    expect(block.mediaSize).toEqual({ widthPercent: 65 });
    expect(block.spacing).toBeUndefined();
    styleBlock(s, {
      slideId: 's1',
      blockId: image,
      mediaWidthPercent: null,
      mediaAlign: null,
      mediaMaxHeightPx: null,
      mediaNarrow: null,
      column: null,
    });
    expect(s.doc.slides[0].blocks[2].mediaSize).toBeUndefined();
    expect(s.doc.slides[0].blocks[2].column).toBeUndefined();
    valid(s.doc);
    expect(
      errorOf(() => styleBlock(s, { slideId: 's1', blockId: image, mediaWidthPercent: null })).problems[0].message,
    ).toBe(`No style changes were specified for block "${image}".`);
  });
});

describe('block style', () => {
  const styleOf = (s: any, i = 0) => s.doc.slides[0].blocks[i].vendorExtensions?.dunmarrow?.blockStyle;
  const styled = () => {
    const s = session(convertible());
    switchSlideToBlocks(s, { slideId: 's1' });
    return { s, id: s.doc.slides[0].blocks[0].id };
  };

  it('stores padding, auto layout, background, border and shadow in the vendor extensions, rounded and upper case', () => {
    const { s, id } = styled();
    const before = JSON.stringify(s.doc);
    styleBlock(s, {
      slideId: 's1',
      blockId: id,
      paddingPx: 12.345,
      autoLayoutDirection: 'horizontal',
      autoLayoutGapPx: 8,
      autoLayoutAlign: 'stretch',
      backgroundColor: '#eff6ff',
      borderStyle: 'dashed',
      shadowOffsetYPx: -4.006,
      mediaAlign: undefined,
    });
    expect(styleOf(s)).toEqual({
      paddingPx: 12.35,
      autoLayout: { direction: 'horizontal', gapPx: 8, align: 'stretch' },
      background: { color: '#EFF6FF' },
      border: { style: 'dashed', color: '#CBD5E1', widthPx: 1 },
      shadow: { offsetYPx: -4.01, color: '#00000033', blurPx: 12 },
    });
    valid(s.doc);
    s.log.undo(s.doc);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('clears fields with null, drops a border that draws nothing and removes emptied records', () => {
    const { s, id } = styled();
    s.doc.slides[0].blocks[0].vendorExtensions = { other: { keep: true } };
    styleBlock(s, { slideId: 's1', blockId: id, borderWidthPx: 2, borderRadiusPx: 6, backgroundColor: '#000000' });
    expect(styleOf(s)).toEqual({
      background: { color: '#000000' },
      border: { widthPx: 2, radiusPx: 6, color: '#CBD5E1' },
    });
    // A zero-width border keeps its radius; without the radius it goes.
    styleBlock(s, { slideId: 's1', blockId: id, borderWidthPx: 0 });
    expect(styleOf(s).border).toEqual({ widthPx: 0, radiusPx: 6, color: '#CBD5E1' });
    styleBlock(s, { slideId: 's1', blockId: id, borderRadiusPx: null });
    expect(styleOf(s).border).toBeUndefined();
    styleBlock(s, { slideId: 's1', blockId: id, backgroundColor: null });
    expect(s.doc.slides[0].blocks[0].vendorExtensions).toEqual({ other: { keep: true } });
    valid(s.doc);
  });

  it('refuses values out of range with the field as path', () => {
    const { s, id } = styled();
    const cases: [any, string][] = [
      [{ paddingPx: 501 }, '/paddingPx'],
      [{ autoLayoutDirection: 'diagonal' }, '/autoLayoutDirection'],
      [{ autoLayoutAlign: 'middle' }, '/autoLayoutAlign'],
      [{ backgroundColor: 'red' }, '/backgroundColor'],
      [{ borderWidthPx: 101 }, '/borderWidthPx'],
      [{ borderStyle: 'double' }, '/borderStyle'],
      [{ shadowBlurPx: -1 }, '/shadowBlurPx'],
      [{ shadowOffsetXPx: 250 }, '/shadowOffsetXPx'],
      [{ shadowColor: null }, ''],
    ];
    const frozen = JSON.stringify(s.doc);
    for (const [input, path] of cases)
      expect(errorOf(() => styleBlock(s, { slideId: 's1', blockId: id, ...input })).problems[0].path, path).toBe(path);
    expect(JSON.stringify(s.doc)).toBe(frozen);
  });
});

describe('missing alt text', () => {
  it('lists undescribed pictures and text-less shapes in slide order, skipping decorative ones', () => {
    const d = convertible();
    d.assets.push({ id: 'img2', type: 'image', uri: 'assets/b.png', altText: 'Logo' });
    d.slides[0].objects.push(
      { id: 'q', type: 'image', image: { assetId: 'img1' }, bounds: { x: 0, y: 0, width: 1, height: 1 } },
      { id: 'r', type: 'image', image: { assetId: 'img2' }, bounds: { x: 0, y: 0, width: 1, height: 1 } },
      {
        id: 'deco',
        type: 'shape',
        shape: { kind: 'rectangle' },
        bounds: { x: 0, y: 0, width: 1, height: 1 },
        accessibility: { hidden: true },
      },
      {
        id: 'lbl',
        type: 'shape',
        shape: { kind: 'rectangle' },
        text: { plain: 'Go' },
        bounds: { x: 0, y: 0, width: 1, height: 1 },
      },
    );
    d.slides[0].layers[0].objects.push({
      id: 'ls',
      type: 'shape',
      shape: { kind: 'ellipse' },
      bounds: { x: 0, y: 0, width: 1, height: 1 },
    });
    delete d.slides[1].title;
    const rows = missingAltText(d);
    expect(rows.map((r) => r.objectId)).toEqual(['a', 'b', 'g1', 'g2', 'q', 'ls', 'a2']);
    expect(rows[0]).toEqual({
      slideId: 's1',
      slideNumber: 1,
      slideTitle: 'One',
      objectId: 'a',
      objectName: 'Box A',
      objectType: 'shape',
    });
    expect(rows[5]).toMatchObject({ layerId: 'L1', layerName: 'Popup', objectName: 'ls' });
    expect(rows[6]).toMatchObject({ slideNumber: 2, slideTitle: 'Slide 2' });
  });
});
