import { describe, expect, it } from 'vitest';
import { zipSync } from 'fflate';
import { importCpt } from '../../src/cpt/import.js';
import { CptProject, png, rich, T } from './project.js';
import { basic, codes, messages, run, type Doc } from './helpers.js';

describe('entry checks', () => {
  it.each([
    ['not a zip', Uint8Array.of(1, 2, 3), /^Not a valid \.cpt zip archive: /],
    [
      'a zip without the database',
      zipSync({ 'info.cpi': new Uint8Array(4) }),
      /^Not a Captivate 12\+ \.cpt: objects\/objects\.cpo or info\.cpi is missing\.$/,
    ],
    [
      'a one-byte version file',
      new CptProject().bytes({ 'info.cpi': Uint8Array.of(0xff) }),
      /^Unsupported info\.cpi header\.$/,
    ],
    [
      'a version file with the wrong mark',
      new CptProject().bytes({ 'info.cpi': Uint8Array.of(0xfe, 0xff, 0, 0, 0, 0) }),
      /^Unsupported info\.cpi header\.$/,
    ],
    ['a project without slides', new CptProject().bytes(), /^Modern Captivate \.cpt slide list is empty\.$/],
  ])('refuses %s', async (_, bytes, message) => {
    await expect(importCpt(bytes)).rejects.toThrow(message);
  });

  it('names a truncated database with its reader message', async () => {
    const { p } = basic();
    const cut = p.database().subarray(0, 30);
    await expect(importCpt(p.bytes({ 'objects/objects.cpo': cut }))).rejects.toThrow(
      /Truncated data at byte \d+\.|Invalid array count\./,
    );
  });

  it('reports stored counts that differ from the properties', async () => {
    const { p, list } = basic();
    const id = p.text(list, 'Hi');
    const bytes = p.database();
    // The text record's first group declares one more property than it holds after the value is written.
    const { ObjectDatabase } = await import('@dunmarrow/cpt-engine');
    const db = ObjectDatabase.parse(bytes);
    const record = db.objects.find((o) => o.id === id)!;
    record.groups[0]!.declaredCount = 0;
    const doc = await run(Object.assign(p, { database: () => db.serialize() }));
    expect(messages(doc)).toContain(`captivate.database-count-mismatch: records ${id}`);
  });
});

describe('slides and blocks', () => {
  it('reads text, headings, buttons and containers in order, whatever the record order', async () => {
    for (const reversed of [false, true]) {
      const { p, list } = basic();
      p.reversed = reversed;
      p.text(list, 'Title here', [[11074, 1, 'slide-item-title']], 'Heading');
      const row = p.container(list, 'row', {
        designOptionStyles: { all: { flexDirection: 'row', paddingTop: 12, paddingBottom: '8px' } },
      });
      p.text(row.list, [
        {
          text: 'Bold',
          styles: [
            [0, 4, 'BOLD'],
            [0, 2, 'desktop-fontSize:24'],
            [0, 4, 'color:#ff0000'],
          ],
        },
        { text: 'item', type: 'unordered-list-item' },
      ]);
      p.add(
        T.BUTTON,
        [
          [1038, 1, 'Go'],
          [11075, 1, JSON.stringify({ normal: { fill: { color: '#336699' } }, text: JSON.parse(rich('Next')) })],
        ],
        row.list,
      );
      const doc = await run(p);
      const blocks = doc.slides[0].blocks;
      expect(blocks.map((b: Doc) => b.type)).toEqual(['heading', 'container']);
      expect(blocks[1].vendorExtensions.captivateModern.direction).toBe('row');
      expect(blocks[1].spacing).toEqual({ topPx: 12, bottomPx: 8 });
      const [text, button] = blocks[1].blocks;
      expect(text.text.paragraphs[0].runs).toEqual([
        { text: 'Bo', style: { bold: true, color: '#FF0000', fontSizePt: 18 } },
        { text: 'ld', style: { bold: true, color: '#FF0000' } },
      ]);
      expect(text.text.paragraphs[1].list).toEqual({ type: 'bullet', level: 0 });
      expect(button).toMatchObject({
        type: 'button',
        text: { plain: 'Next' },
        objects: [{ type: 'button', shape: { fill: { type: 'solid', color: '#336699' } } }],
      });
      expect(button.link.url).toMatch(/^#\d+$/);
    }
  });

  it('keeps slides in database order with a finding when no manager lists them', async () => {
    const p = new CptProject();
    const a = p.slide(undefined, 'A');
    p.text(a.list, 'one');
    const b = p.slide(undefined, 'B');
    p.text(b.list, 'two');
    const doc = await run(p);
    expect(doc.slides.map((s: Doc) => s.title)).toEqual(['A', 'B']);
    expect(messages(doc)).toContain('No slide manager found; slides use database record order.');
  });

  it.each([
    ['no crop for a full view box', { x: 0, y: 0, width: 1, height: 1 }, undefined],
    ['a crop at x 0.002', { x: 0.002, y: 0, width: 0.5, height: 1 }, { left: 0.002, top: 0, right: 0.498, bottom: 0 }],
  ])('reads an image with %s', async (_, box, crop) => {
    const { p, list } = basic();
    const asset = p.imageAsset('photo.jpeg', png(40, 20));
    p.add(
      T.IMAGE,
      [
        [1038, 1, 'Photo'],
        [168, 2, asset],
        [11075, 1, JSON.stringify({ viewBox: box })],
      ],
      list,
    );
    const { document, assets } = await importCpt(p.bytes());
    const doc = document as Doc;
    expect(doc.assets[0]).toMatchObject({
      id: `asset-${asset}`,
      type: 'image',
      mimeType: 'image/png',
      uri: 'assets/photo.png',
      width: 40,
      height: 20,
    });
    expect(assets.get('assets/photo.png')).toBeDefined();
    expect(doc.slides[0].blocks[0].objects[0].image.crop).toEqual(crop);
  });

  it('keeps a hover state only for a plain fill and reports the one with a stroke', async () => {
    const { p, list } = basic();
    const plain = {
      stateVisibility: { hover: true },
      normal: { fill: { color: '#000000' } },
      hover: { fill: { color: '#00FF00', type: 1 }, text: JSON.parse(rich('Over')) },
    };
    const stroked = {
      stateVisibility: { hover: true },
      hover: { fill: { color: '#00FF00' }, stroke: { enable: true }, text: JSON.parse(rich('Over')) },
    };
    p.add(
      T.BUTTON,
      [
        [1038, 1, 'Plain'],
        [11075, 1, JSON.stringify(plain)],
      ],
      list,
    );
    p.add(
      T.BUTTON,
      [
        [1038, 1, 'Stroked'],
        [11075, 1, JSON.stringify(stroked)],
      ],
      list,
    );
    const doc = await run(p);
    const [a, b] = doc.slides[0].blocks;
    expect(a.objects[0].states).toEqual([
      expect.objectContaining({ name: 'Hover', builtIn: 'hover', fill: { type: 'solid', color: '#00FF00' } }),
    ]);
    expect(b.objects[0].states).toBeUndefined();
    expect(messages(doc)).toContain('The customized button appearance could not be read safely.');
    expect(codes(doc)).toContain('captivate.button-state-omitted');
  });

  it('keeps Project.SlideCount as a variable run and leaves Quiz.Score literal', async () => {
    const { p, list } = basic();
    p.variable('Project.SlideCount', 1, '0');
    p.variable('Quiz.Score', 1, '0');
    p.text(list, 'Slides: $$Project.SlideCount$$ score $$Quiz.Score$$');
    const doc = await run(p);
    const runs = doc.slides[0].blocks[0].text.paragraphs[0].runs;
    const slideCount = doc.variables.find((v: Doc) => v.name === 'Project.SlideCount');
    expect(runs).toEqual([{ text: 'Slides: ' }, { variableId: slideCount.id }, { text: ' score $$Quiz.Score$$' }]);
    expect(messages(doc)).toContain('Unresolved Captivate variable reference $$Quiz.Score$$');
    expect(codes(doc)).toContain('text.system-variable');
  });

  it('reports unreadable text and still reads the rest of the slide', async () => {
    for (const bad of ['{not json', `${'['.repeat(100000)}`, JSON.stringify({ blocks: 'x' })]) {
      const { p, list } = basic();
      p.add(
        T.TEXT,
        [
          [1038, 1, 'Broken'],
          [60001, 1, bad],
        ],
        list,
      );
      p.text(list, 'Fine');
      const doc = await run(p);
      expect(doc.slides[0].blocks.map((b: Doc) => b.text.plain)).toEqual(['Fine']);
      expect(messages(doc)).toContain('Text in "Broken" could not be parsed.');
    }
  });

  it('confines style ranges to their block', async () => {
    const { p, list } = basic();
    p.text(list, [
      {
        text: 'abc',
        styles: [
          [-5, 6, 'BOLD'],
          [1, 1e9, 'ITALIC'],
        ],
      },
    ]);
    const doc = await run(p);
    expect(doc.slides[0].blocks[0].text.paragraphs[0].runs).toEqual([
      { text: 'a', style: { bold: true } },
      { text: 'bc', style: { italic: true } },
    ]);
  });
});

describe('variables', () => {
  it('applies the system list, the whole-word prefix rule and the flag', async () => {
    const { p, list } = basic();
    p.text(list, 'x');
    p.variable('Quiz.Score', 1, '0', [[1033, 3, 0]]);
    p.variable('cpQuizzical', 2, 'hi');
    p.variable('cpQuiz.Extra', 2, 'hi');
    p.variable('Flagged', 2, 'hi', [[1033, 3, 1]]);
    p.variable('Count', 1, ' 12 ');
    p.variable('Done', 0, 'Yes');
    p.variable('Broken', 1, 'twelve');
    p.variable('Odd', 7, 'x');
    const doc = await run(p);
    const kinds = Object.fromEntries(doc.variables.map((v: Doc) => [v.name, [v.kind, v.defaultValue]]));
    expect(kinds).toEqual({
      'Quiz.Score': ['system', 0],
      cpQuizzical: ['user', 'hi'],
      'cpQuiz.Extra': ['system', 'hi'],
      Flagged: ['system', 'hi'],
      Count: ['user', 12],
      Done: ['user', true],
    });
    expect(messages(doc)).toEqual(
      expect.arrayContaining([
        'Variable Broken has an invalid default value for type number and was skipped.',
        'Variable Odd has an unrecognized type (7) and was skipped.',
      ]),
    );
  });
});
