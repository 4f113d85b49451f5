// Decks from a real writer: what the converter makes of them, and the XML it does not write.
import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importCourseFile } from '../../src/course/import.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { editDeck, generatedDeck } from './generated-deck.js';

type Doc = Record<string, any>;
const px = (inches: number) => Math.round(inches * 96 * 1000) / 1000;

async function convert(bytes: Uint8Array) {
  const result = await importCourseFile(bytes, { fileName: 'Generated.pptx' });
  const check = validateDocument(result.document);
  expect(check.schemaErrors.concat(check.semanticErrors)).toEqual([]);
  return result as typeof result & { document: Doc };
}

const messages = (doc: Doc): string[] => (doc.omissions ?? []).map((o: { message: string }) => o.message);
const nativeIds = (doc: Doc): string[] => doc.slides.flatMap((s: Doc) => s.objects.map((o: Doc) => o.sourceRef.id));

describe('importPptx on decks written by pptxgenjs', () => {
  it('converts text, shapes, pictures, notes and sections, and keeps placeholders for tables and charts', async () => {
    const { bytes, layout } = await generatedDeck();
    const { document, assets, kind } = await convert(bytes);
    expect(kind).toBe('pptx');
    expect(document.canvas).toEqual({ layout: 'fixed', width: 960, height: 540 });
    const [first, second] = document.slides;
    const [text, shape, picture] = first.objects;
    expect(text).toMatchObject({ type: 'text', text: { plain: 'Exit routes' } });
    expect(text.text.paragraphs[0].runs[0].style).toMatchObject({ fontSizePt: 32, bold: true, color: '#1F4E79' });
    expect(shape).toMatchObject({
      type: 'shape',
      shape: { kind: 'rectangle', fill: { type: 'solid', color: '#C00000' }, stroke: { color: '#000000' } },
    });
    expect(picture).toMatchObject({ type: 'image', accessibility: { altText: 'Floor plan' } });
    for (const [object, box] of [
      [text, layout.text],
      [shape, layout.shape],
      [picture, layout.picture],
    ] as const) {
      expect(object.bounds).toEqual({ x: px(box.x), y: px(box.y), width: px(box.w), height: px(box.h) });
    }
    const asset = document.assets.find((a: Doc) => a.id === picture.image.assetId);
    expect(asset).toMatchObject({ type: 'image', mimeType: 'image/png', availability: 'present' });
    expect(assets.get(asset.uri)?.length).toBe(asset.sizeBytes);
    expect(first.notes.plain).toBe('Point at the nearest exit.');

    const list = second.objects[0].text.paragraphs;
    expect(list[0].list).toMatchObject({ type: 'bullet' });
    // The writer starts a paragraph only for a bulleted run; the link joins the numbered one.
    expect(list[1]).toMatchObject({ list: { type: 'numbered', numberFormat: 'arabic' } });
    expect(list[1].runs.map((r: Doc) => [r.text, r.style.linkUrl])).toEqual([
      ['Second step', undefined],
      ['Read more', 'https://example.com/safety'],
    ]);
    expect(second.objects.slice(1).map((o: Doc) => o.nativeKind)).toEqual(['pptx.table', 'pptx.chart']);
    expect(messages(document)).toEqual(
      expect.arrayContaining([
        'A table is not imported; a placeholder keeps its position and size.',
        'A chart is not imported; a placeholder keeps its position and size.',
      ]),
    );
    const titled = document.sections.filter((s: Doc) => s.slideIds.length > 0).map((s: Doc) => [s.title, s.slideIds]);
    expect(titled).toEqual([
      ['Welcome', [first.id]],
      ['Details', [second.id]],
    ]);
    expect(unaccountedNativeIds(document, nativeIds(document))).toEqual([]);
  });

  it('reads what the writer does not produce once the test adds it to the parts', async () => {
    const { bytes } = await generatedDeck();
    const edited = editDeck(bytes, (files) => {
      files['ppt/slides/slide1.xml'] = String(files['ppt/slides/slide1.xml']).replace(
        '</p:sld>',
        '<p:transition spd="med" advTm="4000"><p:push dir="u"/></p:transition></p:sld>',
      );
      // A newer transition with its fallback, as PowerPoint writes it: the fallback counts.
      files['ppt/slides/slide2.xml'] = String(files['ppt/slides/slide2.xml']).replace(
        '</p:sld>',
        '<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" Requires="p14"><p:transition spd="slow" p14:dur="2000"><p14:vortex dir="r"/></p:transition></mc:Choice><mc:Fallback><p:transition spd="slow"><p:fade/></p:transition></mc:Fallback></mc:AlternateContent></p:sld>',
      );
      files['ppt/vbaProject.bin'] = new Uint8Array([0xd0, 0xcf, 0x11, 0xe0]);
      const rels = 'ppt/_rels/presentation.xml.rels';
      files[rels] = String(files[rels]).replace(
        '</Relationships>',
        '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>',
      );
    });
    const { document } = await convert(edited);
    expect(document.slides[0].transition).toEqual({ effect: 'push', direction: 'up' });
    expect(document.slides[0]).toMatchObject({ advance: 'auto', durationSeconds: 4 });
    expect(document.slides[1].transition).toMatchObject({ effect: 'fade' });
    expect(messages(document)).toContain(
      'The file contains macros (VBA). They were not read or run and are not imported.',
    );
  });

  it('gives the same document for the same deck bytes', async () => {
    const { bytes } = await generatedDeck();
    const a = await convert(bytes);
    const b = await convert(bytes);
    expect(JSON.stringify(b.document)).toBe(JSON.stringify(a.document));
  });
});
