import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { switchSlideToBlocks, addBlock } from '../src/builders/blocks';
import { addWidgetBlock } from '../src/builders/widgets';
import { validCourse } from './fixtures';

const blockSession = () => {
  const doc = validCourse();
  const s = { doc, log: new OperationLog(doc), author: '' } as any;
  switchSlideToBlocks({ ...s, author: 'user' }, { slideId: 's2' });
  return s;
};
const clean = (doc: any) => {
  const r = validateDocument(doc);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
};
const refusal = (fn: () => unknown): any => {
  try {
    fn();
  } catch (e) {
    return e;
  }
  throw new Error('expected a refusal');
};

describe('widget blocks', () => {
  it('builds each block family with the item texts in its panels, valid and undoable', () => {
    const items = [
      { label: 'One', body: 'First body' },
      { label: 'Two', body: 'Second body' },
    ];
    const texts = (panel: any) => panel.blocks.map((b: any) => b.text.plain);
    const cases: [string, string, (w: any) => unknown][] = [
      ['cards', 'flipCards', (w) => w.cards.map((c: any) => [texts(c.front), texts(c.back)])],
      ['tabs', 'tabs', (w) => w.tabs.map((t: any) => [[t.label.plain], texts(t.content)])],
      ['accordion', 'accordion', (w) => w.items.map((t: any) => [[t.title.plain], texts(t.content)])],
      ['carousel', 'carousel', (w) => w.items.map((t: any) => [texts(t.content)])],
      ['clickToReveal', 'clickToReveal', (w) => w.cards.map((t: any) => [[t.label.plain], texts(t.content)])],
    ];
    for (const [family, stored, read] of cases) {
      const s = blockSession();
      const before = JSON.stringify(s.doc);
      const r = addWidgetBlock(s, { slideId: 's2', family, label: 'Explore', items });
      const block = s.doc.slides.find((x: any) => x.id === 's2').blocks.at(-1);
      expect(block).toMatchObject({
        id: r.blockId,
        type: 'widget',
        text: { plain: 'Explore' },
        widget: { family: stored },
      });
      const expected =
        family === 'carousel'
          ? [[['One', 'First body']], [['Two', 'Second body']]]
          : [
              [['One'], ['First body']],
              [['Two'], ['Second body']],
            ];
      expect(read(block.widget), family).toEqual(expected);
      expect(r.batch.label).toBe(`user: Add ${family} widget block ${r.blockId} on s2`);
      clean(s.doc);
      s.log.undo(s.doc);
      expect(JSON.stringify(s.doc)).toBe(before);
    }
  });

  it('inserts after a top-level block, warns about placement and name, and uses three default items', () => {
    const s = blockSession();
    const first = addBlock({ ...s, author: 'user' }, { slideId: 's2', type: 'heading' }) as any;
    addBlock({ ...s, author: 'user' }, { slideId: 's2', type: 'text' });
    const firstId = first.blockId ?? s.doc.slides.find((x: any) => x.id === 's2').blocks.at(-2).id;
    const r = addWidgetBlock(s, {
      slideId: 's2',
      family: 'tabs',
      label: 'Tabs',
      name: 'My tabs',
      placement: 'center',
      afterBlockId: firstId,
    });
    const blocks = s.doc.slides.find((x: any) => x.id === 's2').blocks;
    expect(blocks[blocks.findIndex((b: any) => b.id === firstId) + 1].id).toBe(r.blockId);
    expect(blocks.find((b: any) => b.id === r.blockId).widget.tabs.map((t: any) => t.label.plain)).toEqual([
      'Tab 1',
      'Tab 2',
      'Tab 3',
    ]);
    expect(r.warnings).toEqual([
      `Slide "s2" uses a block layout, so placement "center" does not apply: the widget was added as a block after block ${firstId}.`,
      'A widget block has no name, so name was not stored; the label is its accessible name.',
    ]);
    clean(s.doc);
  });

  it('refuses what a block slide cannot hold', () => {
    const s = blockSession();
    const cases: [any, string, string][] = [
      [{ slideId: 's1', family: 'tabs', label: 'x' }, '/slideId', 'not "blocks".'],
      [
        { slideId: 's2', family: 'certificate', label: 'x' },
        '/family',
        'Slide "s2" uses a block layout, and the "certificate" widget has no block form.',
      ],
      [
        { slideId: 's2', family: 'spinner', label: 'x' },
        '/family',
        'Widget pattern "spinner" has no block-slide equivalent.',
      ],
      [
        { slideId: 's2', family: 'tabs', label: 'x', bounds: { x: 0, y: 0, width: 1, height: 1 } },
        '/bounds',
        'so the widget has no bounds: blocks flow down the page.',
      ],
      [{ slideId: 's2', family: 'tabs', label: 'x', items: [] }, '/items', 'A widget needs 1 to 12 items.'],
      [
        { slideId: 's2', family: 'tabs', label: 'x', items: [{ label: 'a' }] },
        '/items/0/label',
        'Widget item 1 must be an object with label and body.',
      ],
      [{ slideId: 's2', family: 'tabs', label: ' ' }, '/label', 'label is required.'],
      [
        { slideId: 's2', family: 'tabs', label: 'x', afterBlockId: 'nope' },
        '/afterBlockId',
        'Block "nope" does not exist at the top level of slide s2.',
      ],
    ];
    const frozen = JSON.stringify(s.doc);
    for (const [input, path, message] of cases) {
      const e = refusal(() => addWidgetBlock(s, input));
      expect(e.problems?.[0]?.path, message).toBe(path);
      expect(e.message).toContain(message);
    }
    expect(JSON.stringify(s.doc)).toBe(frozen);
  });
});

import { addHotspotBlock } from '../src/builders/widgets';

describe('hotspot image blocks', () => {
  it('pins one revealed text in the middle of an image and refuses a missing image', () => {
    const s = blockSession();
    s.doc.assets = [
      {
        id: 'img',
        type: 'image',
        uri: 'assets/a.png',
        availability: 'present',
        mimeType: 'image/png',
        width: 400,
        height: 200,
        altText: 'A pump',
      },
    ];
    const r = addHotspotBlock(s, {
      slideId: 's2',
      label: 'Pump',
      text: 'The inlet valve.',
      imageAssetId: 'img',
      revealOn: 'hover',
    });
    const block = s.doc.slides.find((x: any) => x.id === 's2').blocks.at(-1);
    expect(block).toMatchObject({
      id: r.blockId,
      type: 'widget',
      widget: {
        family: 'hotspots',
        imageAssetId: 'img',
        spots: [
          {
            xPercent: 50,
            yPercent: 50,
            revealOn: 'hover',
            content: { blocks: [{ type: 'text', text: { plain: 'The inlet valve.' } }] },
          },
        ],
      },
    });
    expect(r.batch.label).toBe(`user: Add hotspot block ${r.blockId} on s2`);
    clean(s.doc);
    expect(
      refusal(() => addHotspotBlock(s, { slideId: 's2', label: 'x', text: 'y', imageAssetId: 'gone' })).message,
    ).toContain('Image asset "gone" does not exist.');
    expect(
      refusal(() => addHotspotBlock(s, { slideId: 's2', label: 'x', text: 'y', imageAssetId: 'img', revealOn: 'tap' }))
        .problems[0].path,
    ).toBe('/revealOn');
  });
});
