import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importPptx, PptxImportError, shapeKindOf } from '../../src/pptx/index.js';
import { importCourseFile } from '../../src/course/import.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { buildZip } from '../helpers/zip.js';
import { buildDeck, deckFiles, NS, PNG, run, sp, txBody, type DeckOptions } from './deck.js';

type Doc = Record<string, any>;

async function imported(options: DeckOptions, fileName?: string) {
  const result = await importPptx(buildDeck(options), fileName ? { fileName } : {});
  expect(validateDocument(result.document).valid).toBe(true);
  return result as typeof result & { document: Doc };
}

function messages(doc: Doc): string[] {
  return (doc.omissions ?? []).map((o: { message: string }) => o.message);
}

const title = sp(2, txBody(`<a:p>${run('Welcome   to\tthe course')}</a:p>`), {
  name: 'Title 1',
  ph: '<p:ph type="title"/>',
  xfrm: null,
});
const picture = (id: number, relId: string, extra = '') =>
  `<p:pic><p:nvPicPr><p:cNvPr id="${id}" name="Picture ${id}" descr="A logo"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:${relId.startsWith('L') ? 'link' : 'embed'}="${relId}"/><a:srcRect l="10000" t="0" r="-5000" b="20000"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>${extra}</p:spPr></p:pic>`;

describe('importPptx: a small deck', () => {
  it('reads slides, text, shapes, pictures, notes and the theme', async () => {
    const { document, imageParts, notes } = await imported(
      {
        title: 'Safety basics',
        slides: [
          {
            shapes:
              title +
              sp(
                4,
                txBody(
                  `<a:p><a:pPr algn="ctr" marL="95250" lvl="1"><a:buChar char="•"/></a:pPr>${run('Bold', '<a:rPr lang="en-US" sz="2400" b="1"><a:solidFill><a:schemeClr val="accent1"><a:lumMod val="75000"/></a:schemeClr></a:solidFill><a:latin typeface="+mj-lt"/></a:rPr>')}<a:br/>${run('link', '<a:rPr lang="en-US" sz="1200"><a:hlinkClick r:id="rIdH"/></a:rPr>')}</a:p><a:p><a:pPr><a:buAutoNum type="romanUcParenBoth"/></a:pPr>${run('Two')}</a:p>`,
                  '<a:bodyPr anchor="ctr" wrap="square" lIns="95250" tIns="0" rIns="95250" bIns="0"><a:normAutofit/></a:bodyPr>',
                ),
                {
                  spPr: '<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="ff0000"><a:alpha val="50000"/></a:srgbClr></a:solidFill><a:ln w="19050"><a:solidFill><a:prstClr val="navy"/></a:solidFill><a:prstDash val="sysDot"/></a:ln>',
                },
              ) +
              picture(5, 'rIdP'),
            rels: [
              ['rIdP', 'image', '../media/image1.png'],
              ['rIdH', 'hyperlink', 'https://example.com/a b', true],
            ],
            notes: 'Say hello',
            after: '<p:transition spd="slow" advTm="3000"><p:push dir="u"/></p:transition>',
          },
        ],
        files: { 'ppt/media/image1.png': PNG },
      },
      'decks/Safety.pptx',
    );
    expect(document.title).toBe('Safety basics');
    expect(document.language).toBe('en-US');
    expect(document.canvas).toEqual({ layout: 'fixed', width: 1280, height: 720 });
    expect(document.source).toMatchObject({
      format: 'powerpoint',
      artifact: 'sourceProject',
      fileName: 'Safety.pptx',
      importer: { name: 'pptx' },
    });
    expect(document.theme.colors.accent1).toBe('#4472C4');
    const slide = document.slides[0];
    expect(slide.title).toBe('Welcome to the course');
    expect(slide.transition).toEqual({ effect: 'push', direction: 'up' });
    expect(slide).toMatchObject({ advance: 'auto', durationSeconds: 3 });
    expect(slide.notes.plain).toBe('Say hello');
    const [titleObj, box, pic] = slide.objects;
    // The title placeholder sets no geometry: the master's is used and noted.
    expect(titleObj).toMatchObject({
      type: 'text',
      placeholderRole: 'title',
      bounds: { x: 88, y: 38.333, width: 1104, height: 139.167 },
    });
    expect(notes.some((n) => n.message.startsWith('Position and size were taken from the slide master'))).toBe(true);
    expect(box.type).toBe('shape');
    expect(box.shape).toMatchObject({
      kind: 'roundedRectangle',
      nativePreset: 'roundRect',
      fill: { type: 'solid', color: '#FF000080' },
      stroke: { widthPx: 2, color: '#000080', dash: 'dot' },
    });
    expect(box.textBox).toEqual({
      verticalAlign: 'middle',
      wrap: true,
      autoFit: 'shrinkText',
      marginsPx: { left: 10, top: 0, right: 10, bottom: 0 },
    });
    const [p1, p2] = box.text.paragraphs;
    expect(p1).toMatchObject({ align: 'center', indentPx: 10, list: { type: 'bullet', level: 1, bulletChar: '•' } });
    expect(p1.runs[0].style).toEqual({
      fontSizePt: 24,
      bold: true,
      color: { themeColor: 'accent1', lumMod: 0.75 },
      fontRole: 'major',
    });
    expect(p1.runs[1]).toEqual({ text: '\n' });
    expect(p1.runs[2].style.linkUrl).toBe('https://example.com/a%20b');
    expect(p2.list).toEqual({ type: 'numbered', level: 0, numberFormat: 'romanUpper', numberSuffix: 'parenBoth' });
    expect(box.text.plain).toBe('Bold\nlink\nTwo');
    expect(pic).toMatchObject({
      type: 'image',
      accessibility: { altText: 'A logo' },
      image: { fit: 'stretch', crop: { left: 0.1, top: 0, right: 0, bottom: 0.2 } },
    });
    expect(document.assets).toEqual([
      expect.objectContaining({
        id: pic.image.assetId,
        type: 'image',
        uri: 'ppt/media/image1.png',
        mimeType: 'image/png',
        availability: 'present',
        sizeBytes: PNG.length,
      }),
    ]);
    expect(imageParts).toEqual(['ppt/media/image1.png']);
    const m = messages(document);
    expect(m).toContain(
      `The transition direction "u" of push was mapped literally; it has not been checked against PowerPoint's playback.`,
    );
    expect(m).toContain(
      'Not imported: transition speed "slow" (PowerPoint\'s named speeds are not converted to seconds).',
    );
    expect(m).toContain('Negative picture crop (padding around the picture) is not imported.');
    // Every native shape is accounted for.
    expect(unaccountedNativeIds(document, ['256.2', '256.4', '256.5'])).toEqual([]);
  });

  it('imports through the course pipeline and hands over the picture parts', async () => {
    const bytes = buildDeck({
      slides: [{ shapes: picture(5, 'rIdP'), rels: [['rIdP', 'image', '../media/image1.png']] }],
      files: { 'ppt/media/image1.png': PNG },
    });
    const result = await importCourseFile(bytes, { fileName: 'x.pptx' });
    expect(result.kind).toBe('pptx');
    expect([...result.assets.keys()]).toEqual(['ppt/media/image1.png']);
    expect(validateDocument(result.document).valid).toBe(true);
  });
});

describe('importPptx: slides and shapes the course cannot show', () => {
  it('keeps placeholders for tables and charts, drops empty placeholders, and records links, groups and losses', async () => {
    const frame = (id: number, uri: string) =>
      `<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="${id}" name="Frame ${id}"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="476250"/></p:xfrm><a:graphic><a:graphicData uri="${uri}"/></a:graphic></p:graphicFrame>`;
    const group = `<p:grpSp><p:nvGrpSpPr><p:cNvPr id="20" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm rot="5400000"><a:off x="952500" y="952500"/><a:ext cx="1905000" cy="1905000"/><a:chOff x="0" y="0"/><a:chExt cx="952500" cy="952500"/></a:xfrm></p:grpSpPr>${sp(
      21,
      '',
      {
        xfrm: '<a:xfrm rot="-5400000"><a:off x="95250" y="0"/><a:ext cx="95250" cy="95250"/></a:xfrm>',
        spPr: '<a:prstGeom prst="rightArrow"/><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>',
      },
    )}</p:grpSp>`;
    const { document } = await imported({
      slides: [
        {
          shapes:
            frame(10, 'http://schemas.openxmlformats.org/drawingml/2006/table') +
            frame(11, 'http://schemas.openxmlformats.org/drawingml/2006/chart') +
            sp(12, txBody('<a:p><a:endParaRPr/></a:p>'), { ph: '<p:ph type="body" idx="1"/>', xfrm: null }) +
            sp(
              13,
              txBody(
                `<a:p>${run('Click', '<a:rPr lang="de-DE"><a:hlinkClick r:id="rIdJ"/></a:rPr>')}${run('x', '<a:rPr lang="de-DE"/>')}</a:p>`,
              ),
            ) +
            group +
            picture(30, 'LrIdX'),
          rels: [
            ['rIdJ', 'hyperlink', 'javascript:alert(1)', true],
            ['LrIdX', 'image', 'file:///C:/x.png', true],
          ],
          attrs: 'show="0"',
          after:
            '<p:timing><p:tnLst><p:par><p:cTn><p:childTnLst><p:spTgt spid="13"/><p:spTgt spid="13"/><p:spTgt spid="20"/></p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>',
        },
      ],
      layoutShapes: sp(90, '', { spPr: '<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>' }),
      files: { 'ppt/vbaProject.bin': 'x', 'ppt/charts/chart1.xml': '<c/>' },
    });
    const slide = document.slides[0];
    const [table, chart, text, grp] = slide.objects;
    expect(table).toMatchObject({
      type: 'other',
      nativeKind: 'pptx.table',
      bounds: { x: 0, y: 0, width: 100, height: 50 },
    });
    expect(chart.nativeKind).toBe('pptx.chart');
    expect(text.type).toBe('text');
    expect(text.text.paragraphs[0].runs[0].style?.linkUrl).toBeUndefined();
    expect(grp.type).toBe('group');
    expect(grp.rotationDeg).toBeUndefined();
    // Members go through the group's scale (x2) and offset, keeping their own rotation.
    expect(grp.children[0]).toMatchObject({
      bounds: { x: 120, y: 100, width: 20, height: 20 },
      rotationDeg: 270,
      shape: { kind: 'arrow', nativePreset: 'rightArrow', fill: { type: 'solid', color: { themeColor: 'dark1' } } },
    });
    const ext = slide.objects[4];
    expect(document.assets.find((a: Doc) => a.id === ext.image.assetId)).toMatchObject({
      availability: 'external',
      uri: 'file:///C:/x.png',
    });
    const m = messages(document);
    for (const expected of [
      'A table is not imported; a placeholder keeps its position and size.',
      'A chart is not imported; a placeholder keeps its position and size.',
      'An empty placeholder (only prompt text in PowerPoint) was not imported.',
      'Not imported: a hyperlink whose target is missing or is not an http, https or mailto address.',
      'Rotation or flipping of a group is not applied to its members.',
      'The slide is hidden in the slide show; it was imported as an ordinary slide.',
      '2 animated objects (entrance, exit, emphasis or motion-path effects) will appear without animation.',
      '1 decorative shape (logos, footers, backgrounds) on the slide layouts and master is not imported.',
      'The file contains macros (VBA). They were not read or run and are not imported.',
      'Charts are not imported.',
      '2 text runs take their font, size or colour from the slide layout or master, which are not applied; the text keeps only what is set on the slide itself.',
    ]) {
      expect(m).toContain(expected);
    }
    expect(document.language).toBe('de-DE');
    expect(unaccountedNativeIds(document, ['256.10', '256.11', '256.13', '256.20', '256.21', '256.30'])).toEqual([]);
  });

  it('leaves scheme colours fixed when the masters use two colour schemes, and follows the colour-map override', async () => {
    const filled = sp(5, '', {
      spPr: '<a:solidFill><a:schemeClr val="bg1"><a:lumMod val="50000"/></a:schemeClr></a:solidFill>',
    });
    const { document } = await imported({
      themes: [{}, { lt1: '336699', dk1: '111111' }],
      slides: [
        { shapes: filled },
        {
          shapes: filled,
          layout: 1,
          clrMapOvr:
            '<p:clrMapOvr><a:overrideClrMapping bg1="dk1" tx1="lt1" bg2="dk2" tx2="lt2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/></p:clrMapOvr>',
        },
      ],
    });
    expect(document.theme).toBeUndefined();
    expect(document.slides[0].objects[0].shape.fill.color).toBe('#808080');
    expect(document.slides[1].objects[0].shape.fill.color).toBe('#090909');
  });

  it('maps transitions', async () => {
    const cases: Array<[string, Doc, string?]> = [
      [
        '<p:transition><p:fade thruBlk="1"/></p:transition>',
        { effect: 'fade' },
        'Not imported: the fade-through-black variant.',
      ],
      [
        '<p:transition dur="700"><p:pull dir="l"/></p:transition>',
        { effect: 'uncover', direction: 'left', durationSeconds: 0.7 },
      ],
      ['<p:transition><p:cut/></p:transition>', { effect: 'none' }],
      ['<p:transition/>', { effect: 'none' }],
      ['<p:transition><p:wheel spokes="4"/></p:transition>', { effect: 'other', nativeEffect: 'wheel' }],
      ['<p:transition><p:zoom dir="in"/></p:transition>', { effect: 'zoom' }, 'Not imported: transition direction in.'],
      [
        '<p:transition advClick="0"><p:fade/><p:sndAc/></p:transition>',
        { effect: 'fade' },
        'Not imported: the sound played by the transition.',
      ],
    ];
    for (const [xml, expected, finding] of cases) {
      const { document } = await imported({ slides: [{ after: xml }] });
      expect(document.slides[0].transition).toEqual(expected);
      if (finding) expect(messages(document)).toContain(finding);
    }
  });

  it('names preset shapes by kind', () => {
    const table: Array<[string, string]> = [
      ['rect', 'rectangle'],
      ['roundRect', 'roundedRectangle'],
      ['rtTriangle', 'triangle'],
      ['straightConnector1', 'line'],
      ['star5', 'star'],
      ['leftRightArrow', 'doubleArrow'],
      ['bentConnector3', 'elbowConnector'],
      ['rightArrow', 'arrow'],
      ['curvedLeftArrow', 'arrow'],
      ['leftArrowCallout', 'arrow'],
      ['wedgeRectCallout', 'callout'],
      ['borderCallout1', 'callout'],
      ['callout3', 'callout'],
      ['heart', 'other'],
    ];
    for (const [preset, kind] of table) expect([preset, shapeKindOf(preset)]).toEqual([preset, kind]);
  });

  it('cuts off after 2000 slides with one finding', async () => {
    const slides = Array.from({ length: 2001 }, () => ({}));
    const { document } = await imported({ slides });
    expect(document.slides).toHaveLength(2000);
    expect(messages(document).filter((m) => m.includes('more than 2000 slides'))).toHaveLength(1);
  }, 60_000);
});

describe('importPptx: refused packages', () => {
  const base: DeckOptions = { slides: [{}] };
  const cases: Array<[string, () => Uint8Array, string, string]> = [
    ['truncated', () => buildDeck(base).slice(0, 200), 'notPptx', 'This is not a readable .pptx file ('],
    [
      'no content types',
      () => buildDeck({ ...base, omitContentTypes: true }),
      'notPptx',
      'This is not an Office Open XML package: it has no [Content_Types].xml.',
    ],
    [
      'a word document',
      () =>
        buildDeck({
          ...base,
          contentType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml',
        }),
      'notPptx',
      'This is an Office file, but not a PowerPoint presentation.',
    ],
    [
      'zero slide size',
      () => buildDeck({ ...base, sldSz: '<p:sldSz cx="0" cy="0"/>' }),
      'invalidXml',
      'The presentation does not state a slide size (p:sldSz).',
    ],
    [
      'an entity',
      () =>
        buildDeck({
          ...base,
          files: { 'ppt/slides/slide1.xml': `<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa">]><p:sld ${NS}/>` },
        }),
      'forbiddenDtd',
      'ppt/slides/slide1.xml declares a DTD or entity, which a presentation never needs',
    ],
    [
      'a UTF-16 part',
      () => {
        const text = `<?xml version="1.0" encoding="UTF-16"?><p:sld ${NS}/>`;
        const bytes = new Uint8Array(2 + text.length * 2);
        bytes[0] = 0xff;
        bytes[1] = 0xfe;
        for (let i = 0; i < text.length; i++) bytes[2 + i * 2] = text.charCodeAt(i);
        return buildDeck({ ...base, files: { 'ppt/slides/slide1.xml': bytes } });
      },
      'invalidXml',
      'ppt/slides/slide1.xml is not well-formed XML',
    ],
    [
      'a relationship leaving the package',
      () => buildDeck({ slides: [{ rels: [['rIdX', 'image', '../../../x']] }] }),
      'invalidXml',
      'ppt/slides/_rels/slide1.xml.rels has a target that leaves the package: ../../../x',
    ],
    [
      'no slides',
      () => {
        const files = deckFiles(base);
        files['ppt/presentation.xml'] =
          `<p:presentation ${NS}><p:sldIdLst/><p:sldSz cx="10" cy="10"/></p:presentation>`;
        return buildZip(Object.entries(files).map(([name, data]) => ({ name, data })));
      },
      'missingPart',
      'The presentation lists no slides.',
    ],
  ];
  it.each(cases)('%s', async (_name, make, code, message) => {
    const error = await importPptx(make()).then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(PptxImportError);
    expect((error as PptxImportError).code).toBe(code);
    expect((error as Error).message.startsWith(message)).toBe(true);
  });

  it('refuses an oversized part before inflating it', async () => {
    const files = deckFiles(base);
    const bytes = buildZip(
      Object.entries(files).map(([name, data]) =>
        name === 'ppt/slides/slide1.xml' ? { name, data, declaredSize: 16_777_217 } : { name, data },
      ),
    );
    await expect(importPptx(bytes)).rejects.toThrow(
      'ppt/slides/slide1.xml is 16777217 bytes; the importer reads up to 16777216.',
    );
  });
});
