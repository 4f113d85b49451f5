import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importCourseFile } from '../../src/index.js';
import { importStoryProject, StoryImportError, resolvePartTarget, gdiPathData } from '../../src/storyline/project.js';
import { mediaNameOfGuid, spanVariant, tintShade } from '../../src/storyline/common.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { buildZip } from '../helpers/zip.js';
import { sha256Hex } from '../../src/course/hash.js';
import { PNG_1x1, richText, storyParts, storyZip, type StoryFixture } from './story-writer.js';

type Json = Record<string, any>;

async function imported(f: StoryFixture, options: { title?: string } = {}): Promise<Json> {
  const { course } = await importStoryProject(storyZip(f), options);
  expect(validateDocument(course).valid).toBe(true);
  return course as Json;
}

async function failure(f: StoryFixture | Uint8Array): Promise<StoryImportError> {
  const bytes = f instanceof Uint8Array ? f : storyZip(f);
  const error = await importStoryProject(bytes).then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(StoryImportError);
  return error as StoryImportError;
}

const messages = (course: Json) => (course.omissions ?? []).map((o: Json) => o.message as string);
const loc = (l: number, t: number, r: number, b: number) => `<loc l="${l}" t="${t}" r="${r}" b="${b}"/>`;

describe('course record', () => {
  it('reads canvas, title sources, scenes and slide order into a valid course', async () => {
    const course = await imported({
      slides: { rId7: { g: 's-b', name: 'Second' }, rId3: { g: 's-a', name: 'First' } },
      scenes: [
        { g: 'sc-1', name: 'Intro', slides: ['rId3'] },
        { g: 'sc-2', slides: ['rId7'] },
      ],
      rels: '<Relationships><Relationship Id="rId7" Target="slides/slide1.xml"/><Relationship Id="rId3" Target="/story/slides/slide2.xml"/></Relationships>',
    });
    expect(course.title).toBe('Fixture course');
    expect(course.canvas).toEqual({ layout: 'fixed', width: 720, height: 540 });
    expect(course.slides.map((s: Json) => s.title)).toEqual(['First', 'Second']);
    expect(course.sections.map((s: Json) => s.title)).toEqual(['Intro', 'Scene 2']);
    expect(course.sections[1].vendorExtensions.storyline.titleSource).toBe('scene-position');
    expect(course.id).toBe('story:course-1');
    expect(course.source).toMatchObject({
      format: 'storyline',
      artifact: 'sourceProject',
      importer: { name: 'dunmarrow/native-storyline' },
    });
    expect(course.vendorExtensions.storyline.titleSource).toBe('summary');
  });

  it('takes the caller title first, then the publish settings title', async () => {
    expect((await imported({ title: null }, { title: '  Given ' })).title).toBe('Given');
    const prop3 = `<prop id="3">${'&lt;state&gt;&lt;lms reporting="PassedIncomplete"&gt;&lt;lesson&gt;&lt;id&gt;Published name&lt;/id&gt;&lt;/lesson&gt;&lt;/lms&gt;&lt;/state&gt;'}</prop>`;
    const course = await imported({ title: null, props: `<prop id="15"><sz w="720" h="540"/></prop>${prop3}` });
    expect(course.title).toBe('Published name');
    expect(course.tracking).toEqual({ reportOnFail: 'incomplete' });
  });

  it('ignores publish settings that declare a DTD and then has no title', async () => {
    const prop3 = `<prop id="3">&lt;!DOCTYPE state [&lt;!ENTITY x "y"&gt;]&gt;&lt;state&gt;&lt;lms&gt;&lt;lesson&gt;&lt;id&gt;&amp;x;&lt;/id&gt;&lt;/lesson&gt;&lt;/lms&gt;&lt;/state&gt;</prop>`;
    const error = await failure({ title: null, props: `<prop id="15"><sz w="720" h="540"/></prop>${prop3}` });
    expect(error.code).toBe('title-unknown');
  });

  it('derives the id from the package hash when the root has no GUID', async () => {
    const bytes = storyZip({ rootAttrs: 'projectWidth="800" projectHeight="600"', props: '' });
    const { course } = await importStoryProject(bytes);
    // The same hash the browser's WebCrypto gives, though Node takes its own faster path.
    expect(course.id).toBe(`story-package:${await sha256Hex(bytes)}`);
    expect((course.vendorExtensions as Json).storyline.identity).toBe('archive-sha256; native course guid absent');
    expect(course.canvas).toEqual({ layout: 'fixed', width: 800, height: 600 });
  });

  it.each<[string, StoryFixture | Uint8Array, string, string]>([
    [
      'no canvas',
      { props: '' },
      'canvas-unknown',
      'story/story.xml: missing positive native 15/sz w,h or projectWidth/projectHeight.',
    ],
    [
      'a slide listed twice',
      { scenes: [{ g: 'a', slides: ['rId1', 'rId1'] }] },
      'slide-order-unknown',
      'Missing or duplicate native scene/sldId order; archive filename order is not authoritative.',
    ],
    ['no story relationships', { omitRels: true }, 'slide-order-unknown', 'Missing story/_rels/story.xml.rels.'],
    [
      'two slides with one GUID',
      { slides: { rId1: { g: 'x' }, rId2: { g: 'x' } } },
      'slide-identity-unknown',
      'Missing or duplicate native slide GUID.',
    ],
    [
      'a billion-laughs story part',
      { files: { 'story/story.xml': '<!DOCTYPE story [<!ENTITY a "aaaa">]><story>&a;</story>' } },
      'invalid-package',
      'story/story.xml: DTDs are unsupported',
    ],
    [
      'another root element',
      { files: { 'story/story.xml': '<project/>' } },
      'invalid-package',
      'story/story.xml: Expected story root.',
    ],
    ['a truncated archive', storyZip().subarray(0, 40), 'invalid-package', ''],
  ])('stops on %s', async (_name, fixture, code, message) => {
    const error = await failure(fixture);
    expect(error.code).toBe(code);
    if (message) expect(error.message).toBe(message);
  });

  it.each(['../../x.xml', '/../x.xml', '%2e%2e/%2e%2e/x.xml', 'a%5Cb.xml', 'x?y', 'C:x', '%00', 'bad%'])(
    'refuses the unsafe slide target %s',
    async (target) => {
      const error = await failure({
        rels: `<Relationships><Relationship Id="rId1" Target="${target}"/></Relationships>`,
      });
      expect(error.code).toBe('slide-order-unknown');
      expect([
        'Unsafe native slide relationship target.',
        'Native slide rId1 has no readable internal package target.',
      ]).toContain(error.message);
    },
  );

  it('resolves part targets against the source folder', () => {
    expect(resolvePartTarget('story/story.xml', 'slides/a.xml')).toBe('story/slides/a.xml');
    expect(resolvePartTarget('story/story.xml', './x/../slides/a.xml#frag')).toBe('story/slides/a.xml');
    expect(resolvePartTarget('story/story.xml', '/media/a.png')).toBe('media/a.png');
    expect(resolvePartTarget('story/story.xml', '#only')).toBe('story/story.xml');
    expect(resolvePartTarget('story/story.xml', '../../x')).toBeUndefined();
  });

  it('lists unused package parts in one finding', async () => {
    const course = await imported({ files: { 'story/theme/theme1.xml': '<theme/>', 'story/extra.bin': 'x' } });
    expect(course.vendorExtensions.storyline.unhandledParts).toEqual(['story/extra.bin', 'story/theme/theme1.xml']);
    expect(messages(course)).toContain('unmapped-package-parts: story/extra.bin, story/theme/theme1.xml');
  });

  it('goes through the dispatcher as kind story', async () => {
    const result = await importCourseFile(storyZip(), { fileName: 'course.story' });
    expect(result.kind).toBe('story');
    expect(result.document.title).toBe('Fixture course');
  });
});

describe('variables', () => {
  const vars = [
    '<var g="v1" name="Score" dataType="num" type="user" val="3"/>',
    '<var g="v2" name="Score" dataType="num" type="user" val="4"/>',
    '<var g="v3" name="Flag" dataType="bool" type="user" val="TRUE"/>',
    '<var g="v4" name="NoValue" dataType="string" type="user"/>',
    '<var g="v5" name="Bad" dataType="num" type="user" val="abc"/>',
    '<var g="v6" name="Name" dataType="text" type="user" val="Ann"/>',
    '<var g="v7" name="Project.ElapsedTime" dataType="num" type="builtIn"/>',
  ].join('');
  it('keeps typed variables, drops broken ones and leaves ambiguous names unresolved in text', async () => {
    const body = `<shapeLst><textBox g="t1">${loc(0, 0, 100, 50)}${richText([[{ text: 'Hi %Name%, score %Score%' }]])}</textBox></shapeLst>`;
    const course = await imported({ vars, slides: { rId1: { g: 's1', body } } });
    expect(course.variables.map((v: Json) => [v.name, v.type, v.kind, v.defaultValue])).toEqual([
      ['Score', 'number', 'user', 3],
      ['Score', 'number', 'user', 4],
      ['Flag', 'boolean', 'user', true],
      ['Name', 'text', 'user', 'Ann'],
      ['Project.ElapsedTime', 'number', 'system', undefined],
    ]);
    const text = course.slides[0].objects[0].text;
    expect(text.paragraphs[0].runs).toEqual([{ text: 'Hi ' }, { variableId: 'var:v6' }, { text: ', score %Score%' }]);
    expect(text.plain).toBe('Hi {{var:v6}}, score %Score%');
    const m = messages(course);
    expect(m).toContain('ambiguous-variable-name: more than one variable is named "Score"');
    expect(m.some((x: string) => x.startsWith('unresolved-variable-reference: "%Score%"'))).toBe(true);
    expect(m.some((x: string) => x.startsWith('unknown-variable-initial-value: variable NoValue'))).toBe(true);
    expect(m.some((x: string) => x.startsWith('invalid-variable-value: variable Bad'))).toBe(true);
  });
});

describe('objects', () => {
  const body = [
    '<shapeLst>',
    `<textBox g="o-text" name="Heading">${loc(10, 10, 210, 60)}${richText([[{ text: 'Hello', attrs: 'FontSize="18" Bold="true" Color="#ff0000"' }]], 'Justification="center"')}</textBox>`,
    `<textBox g="o-empty">${loc(0, 0, 10, 10)}</textBox>`,
    `<line g="o-diag">${loc(0, 0, 100, 100)}</line>`,
    `<line g="o-flat">${loc(0, 50, 100, 50)}</line>`,
    `<rect g="o-rect">${loc(0, 0, 40, 30)}<solidFill><srgbClr val="00ff00"/></solidFill><stateLst><state name="Hover" defG="h1"><shapeLst><rect g="h1"/></shapeLst></state></stateLst></rect>`,
    `<pic g="o-pic" assetG="11111111-0000-0002-aaaa-bbbbbbbbbbbb">${loc(0, 0, 1, 1)}<plain>caption</plain></pic>`,
    `<pic g="o-pic2" assetG="no-such">${loc(0, 0, 1, 1)}</pic>`,
    `<webObject g="o-web">${loc(0, 0, 5, 5)}</webObject>`,
    `<mystery g="o-odd">${loc(0, 0, 5, 5)}</mystery>`,
    `<rect g="o-rect">${loc(0, 0, 5, 5)}</rect>`,
    `<rect>${loc(0, 0, 5, 5)}</rect>`,
    `<group g="o-grp">${loc(0, 0, 50, 50)}<childLst><g>o-kid</g></childLst></group>`,
    `<ellipse g="o-kid" parentG="o-grp">${loc(0, 0, 20, 20)}</ellipse>`,
    `<multiChoiceIntr g="q1"/>`,
    `<rect g="o-timed" initState="Hidden">${loc(0, 0, 5, 5)}<tmCtxLst><sldTmCtx start="1500" untilEnd="false" dur="2000"/></tmCtxLst></rect>`,
    '</shapeLst>',
  ].join('');
  const media = '<media g="11111111-0000-0002-aaaa-bbbbbbbbbbbb"/>';
  const mediaName = mediaNameOfGuid('11111111-0000-0002-aaaa-bbbbbbbbbbbb')!;
  const fixture: StoryFixture = {
    media,
    slides: { rId1: { g: 's1', body } },
    files: { [`story/media/${mediaName}.png`]: PNG_1x1 },
  };

  it('maps elements to object types with their findings', async () => {
    const course = await imported(fixture);
    const objects: Json[] = course.slides[0].objects;
    const byRef = Object.fromEntries(objects.map((o) => [o.sourceRef.id, o]));
    expect(Object.keys(byRef)).toEqual([
      'o-text',
      'o-flat',
      'o-rect',
      'o-pic',
      'o-pic2',
      'o-web',
      'o-odd',
      'o-grp',
      'o-timed',
    ]);
    expect(byRef['o-text']).toMatchObject({
      type: 'text',
      name: 'Heading',
      bounds: { x: 10, y: 10, width: 200, height: 50 },
    });
    expect(byRef['o-text'].text.paragraphs).toEqual([
      { align: 'center', runs: [{ text: 'Hello', style: { fontSizePt: 18, bold: true, color: '#FF0000' } }] },
    ]);
    expect(byRef['o-flat'].shape.kind).toBe('line');
    expect(byRef['o-rect'].shape).toEqual({ kind: 'rectangle', fill: { type: 'solid', color: '#00FF00' } });
    // A state without a fill of its own takes the object's.
    expect(byRef['o-rect'].states).toEqual([
      {
        name: 'Hover',
        builtIn: 'hover',
        sourceRef: { id: 'h1', kind: 'rect', part: 'story/slides/slide1.xml' },
        fill: { type: 'solid', color: '#00FF00' },
      },
    ]);
    expect(byRef['o-pic']).toMatchObject({ type: 'image', image: { assetId: course.assets[0].id } });
    expect(byRef['o-pic'].text).toBeUndefined();
    expect(byRef['o-pic2']).toMatchObject({ type: 'other' });
    expect(byRef['o-web']).toMatchObject({ type: 'other', nativeKind: 'webObject' });
    expect(byRef['o-odd']).toMatchObject({ type: 'other', nativeKind: 'mystery' });
    expect(byRef['o-grp'].children.map((c: Json) => c.sourceRef.id)).toEqual(['o-kid']);
    expect(byRef['o-timed']).toMatchObject({
      initiallyHidden: true,
      timing: { startSeconds: 1.5, durationSeconds: 2 },
    });
    const m = messages(course).map((x: string) => x.split(':')[0]);
    for (const code of [
      'object-text-unresolved',
      'story.line-diagonal-unmodelled',
      'object-text-unrepresentable',
      'object-media-reference-unresolved',
      'web-object-loading-forbidden',
      'unsupported-object-class',
      'object-identity-unresolved',
    ])
      expect(m).toContain(code);
    expect(course.assets[0]).toMatchObject({
      type: 'image',
      mimeType: 'image/png',
      width: 1,
      height: 1,
      uri: `story/media/${mediaName}.png`,
    });
    // Every native GUID the fixture wrote is carried or named by a finding.
    expect(
      unaccountedNativeIds(
        course,
        [
          'o-text',
          'o-empty',
          'o-diag',
          'o-flat',
          'o-rect',
          'o-pic',
          'o-pic2',
          'o-web',
          'o-odd',
          'o-grp',
          'o-kid',
          'o-timed',
          's1',
          'scene-1',
        ],
        { skipped: ['q1'] },
      ),
    ).toEqual([]);
  });

  it('bounds deep group nesting with a finding instead of recursing without end', async () => {
    const depth = 5_000;
    const shapes: string[] = [];
    for (let i = 0; i < depth; i++) {
      shapes.push(
        `<group g="g${i}"${i ? ` parentG="g${i - 1}"` : ''}>${loc(0, 0, 10, 10)}<childLst><g>g${i + 1}</g></childLst></group>`,
      );
    }
    shapes.push(`<rect g="g${depth}" parentG="g${depth - 1}">${loc(0, 0, 1, 1)}</rect>`);
    const course = await imported({ slides: { rId1: { g: 's1', body: `<shapeLst>${shapes.join('')}</shapeLst>` } } });
    expect(messages(course).some((m: string) => m.startsWith('group-children-unresolved'))).toBe(true);
  }, 30_000);

  it('turns a GDI+ point path into freeform path data and refuses a types string of the wrong length', async () => {
    const box = { width: 100, height: 50 };
    expect(
      gdiPathData(
        [
          [0, 0],
          [10, 0],
          [10, 10],
        ],
        Uint8Array.from([0, 1, 0x81]),
        box,
      ),
    ).toBe('M 0 0 L 100 0 L 100 50 Z');
    expect(
      gdiPathData(
        [
          [0, 0],
          [1, 2],
          [2, 2],
          [3, 0],
        ],
        Uint8Array.from([0, 3, 3, 3]),
        box,
      ),
    ).toBe('M 0 0 C 33.33 50 66.67 50 100 0');
    expect(
      gdiPathData(
        [
          [0, 0],
          [1, 1],
        ],
        Uint8Array.from([0]),
        box,
      ),
    ).toBeUndefined();
    const types = btoa(String.fromCharCode(0, 1, 0x81));
    const vec = `<importedVector g="v1">${loc(0, 0, 100, 50)}<points types="${types}"><point x="0" y="0"/><point x="10" y="0"/><point x="10" y="10"/></points></importedVector>`;
    const bad = `<importedVector g="v2">${loc(0, 0, 100, 50)}<points types="${btoa('\u0000')}"><point x="0" y="0"/><point x="1" y="1"/></points></importedVector>`;
    const course = await imported({ slides: { rId1: { g: 's1', body: `<shapeLst>${vec}${bad}</shapeLst>` } } });
    expect(course.slides[0].objects[0].shape).toEqual({ kind: 'freeform', pathData: 'M 0 0 L 100 0 L 100 50 Z' });
    expect(course.slides[0].objects[1].type).toBe('other');
    expect(messages(course).some((m: string) => m.startsWith('imported-vector-geometry-unresolved'))).toBe(true);
  });

  it('reads layers and drops a repeated layer GUID', async () => {
    const layers = `<sldLayerLst><sldLayer g="L1" name="Popup" hideAllInheritable="true" modal="1"><tmProps hideAll="true"/><shapeLst><rect g="lr">${loc(0, 0, 5, 5)}</rect></shapeLst></sldLayer><feedBackLayer g="L1"/></sldLayerLst>`;
    const course = await imported({ slides: { rId1: { g: 's1', body: layers } } });
    expect(course.slides[0].layers).toHaveLength(1);
    expect(course.slides[0].layers[0]).toMatchObject({
      name: 'Popup',
      kind: 'layer',
      hideBaseLayer: true,
      modal: true,
    });
    expect(messages(course).some((m: string) => m.startsWith('layer-identity-unresolved'))).toBe(true);
  });
});

describe('outlines, corners, text defaults, sliders and layer-hidden objects', () => {
  const line = (w: string, colour = '<srgbClr val="112233"/>', scale = '') =>
    `<bG><solidLine>${colour}<lineStyle w="${w}"${scale}/></solidLine></bG>`;
  const body = [
    '<shapeLst>',
    `<rect g="r-line">${loc(0, 0, 40, 30)}${line('2', undefined, ' scale="1.5"')}</rect>`,
    `<rect g="r-zero">${loc(0, 0, 40, 30)}${line('0')}</rect>`,
    `<rect g="r-nocolour">${loc(0, 0, 40, 30)}${line('1', '')}</rect>`,
    `<roundRect g="rr-half">${loc(0, 0, 80, 40)}<prstGeom><roundRect radius="0.5"/></prstGeom><stateLst><state name="Normal" defG="n1"><shapeLst><roundRect g="n1">${loc(0, 0, 100, 40)}</roundRect></shapeLst></state></stateLst></roundRect>`,
    `<roundRect g="rr-other">${loc(0, 0, 80, 40)}<prstGeom><roundRect radius="0.2"/></prstGeom></roundRect>`,
    `<line g="ln-arrow">${loc(0, 50, 100, 50)}<arrow begin="none" end="triangle"/></line>`,
    `<line g="ln-plain">${loc(0, 60, 100, 60)}<arrow begin="def" end="none"/></line>`,
    `<textBox g="t-def">${loc(0, 0, 100, 50)}<bG><foreClr><srgbClr val="336699"/></foreClr><defaultFont sz="20" style="BoldItalic"/></bG>${richText([[{ text: 'Hi %Name% there' }, { text: 'Own', attrs: 'FontSize="12" Color="#000000"' }]])}</textBox>`,
    `<slider g="sl-ok" varG="vn" action="release">${loc(0, 0, 200, 20)}<track start="0" end="10"/><ticks step="2"/></slider>`,
    `<slider g="sl-bad" varG="vn">${loc(0, 0, 200, 20)}<track start="5" end="1"/><bG/></slider>`,
    `<slider g="sl-text" varG="vt">${loc(0, 0, 200, 20)}</slider>`,
    `<rect g="hidden-by-layer">${loc(0, 0, 5, 5)}<extTmLst><extTm id="lay-1" val="true"/><extTm id="lay-2" val="false"/><extTm id="no-layer" val="true"/></extTmLst></rect>`,
    '</shapeLst>',
    '<sldLayerLst><sldLayer g="lay-1" name="Pop"><shapeLst/></sldLayer><sldLayer g="lay-2" name="Other"><shapeLst/></sldLayer></sldLayerLst>',
  ].join('');
  const vars =
    '<var g="vn" name="Level" dataType="num" type="user" val="0"/><var g="vt" name="Name" dataType="text" type="user" val="Ann"/>';

  it('converts each rule and names what it cannot carry', async () => {
    const course = await imported({
      vars,
      rootAttrs: 'g="c" UseNewFontScaling="true"',
      props: '<prop id="15"><sz w="1280" h="720"/></prop>',
      slides: { rId1: { g: 's1', body } },
    });
    const slide = course.slides[0];
    const byId = Object.fromEntries(slide.objects.map((o: Json) => [o.sourceRef.id, o]));
    expect(byId['r-line'].shape.stroke).toEqual({ widthPx: 3, color: '#112233' });
    expect(byId['r-zero'].shape.stroke).toBeUndefined();
    expect(byId['r-nocolour'].shape.stroke).toBeUndefined();
    // Half-round: half the largest of the object's and its Normal state's sizes.
    expect(byId['rr-half'].shape.cornerRadiusPx).toBe(50);
    expect(byId['rr-other'].shape.cornerRadiusPx).toBeUndefined();

    // Defaults fill only what a run leaves open, and the font scale (4/3) applies once to each run.
    const runs = byId['t-def'].text.paragraphs[0].runs;
    expect(runs.map((r: Json) => [r.text ?? r.variableId, r.style])).toEqual([
      ['Hi ', { color: '#336699', fontSizePt: 26.6667, bold: true, italic: true }],
      ['var:vt', { color: '#336699', fontSizePt: 26.6667, bold: true, italic: true }],
      [' there', { color: '#336699', fontSizePt: 26.6667, bold: true, italic: true }],
      ['Own', { color: '#000000', fontSizePt: 16, bold: true, italic: true }],
    ]);

    expect(byId['sl-ok']).toMatchObject({ type: 'slider', input: { variableId: 'var:vn', min: 0, max: 10, step: 2 } });
    expect(byId['sl-bad']).toMatchObject({ type: 'slider', input: { variableId: 'var:vn' } });
    expect(byId['sl-bad'].input.min).toBeUndefined();
    expect(byId['sl-text']).toMatchObject({ type: 'other', nativeKind: 'slider' });

    const [pop, other] = slide.layers;
    expect(pop.hideBaseObjectIds).toEqual([byId['hidden-by-layer'].id]);
    expect(other.hideBaseObjectIds).toBeUndefined();

    const m = messages(course);
    for (const start of [
      'outline-width-unresolved: the outline of rect r-zero',
      'colour-unreadable: the outline colour of rect r-nocolour',
      'story.line-arrowhead-unmodelled: the line ln-arrow has arrowheads (end triangle)',
      'slider-update-mode-unverified: the slider sl-ok',
      'slider-range-unresolved: the range of the slider sl-bad',
      'slider-step-unresolved: the step of the slider sl-bad',
      'slider-appearance-unmapped: the look of the slider sl-bad',
      'input-binding-unresolved: the slider sl-text',
    ]) {
      expect(
        m.some((x: string) => x.startsWith(start)),
        start,
      ).toBe(true);
    }
    expect(m).toContain(
      'Rounded rectangle corner radius is preserved in native data; its conversion to pixels is unproven.',
    );
    expect(m.some((x: string) => x.includes('ln-plain'))).toBe(false);
  });
});

describe('object states', () => {
  const state = (name: string, defG: string, shapes: string, attrs = '') =>
    `<state name="${name}" defG="${defG}"${attrs}><shapeLst>${shapes}</shapeLst></state>`;
  const body = [
    '<shapeLst>',
    `<btn g="b1">${loc(100, 100, 200, 140)}<plain>Go</plain><solidFill><srgbClr val="2255AA"/></solidFill><stateLst>`,
    state('Normal', 'n', `<btn g="n">${loc(0, 0, 120, 40)}<plain>Go</plain></btn>`),
    state(
      'Hover',
      'h',
      `<btn g="h" state="8192">${loc(-5, -5, 105, 45)}<plain>Go now</plain><solidFill><srgbClr val="FF0000"/></solidFill><bG><solidLine><srgbClr val="000000"/><lineStyle w="2"/></solidLine></bG></btn><ellipse g="dot">${loc(2, 2, 12, 12)}</ellipse>`,
    ),
    state(
      'Down',
      'd',
      `<ellipse g="behind">${loc(0, 0, 5, 5)}</ellipse><btn g="d">${loc(0, 0, 10, 10)}<plain>Go</plain></btn>`,
    ),
    state('Visited', 'missing', `<btn g="v">${loc(0, 0, 10, 10)}</btn>`),
    state('Disabled', 'x', `<video g="x">${loc(0, 0, 10, 10)}</video>`),
    state('Selected', 's', `<btn g="s">${loc(0, 0, 10, 10)}<plain>Go</plain><trigLst><trig g="st"/></trigLst></btn>`),
    '</stateLst></btn>',
    '</shapeLst>',
  ].join('');

  it('carries each state look, its shapes and its position, and names what it cannot', async () => {
    const course = await imported({ slides: { rId1: { g: 's1', body } } });
    const [button] = course.slides[0].objects;
    // The Normal state's shape moves the button itself.
    expect(button.bounds).toEqual({ x: 100, y: 100, width: 120, height: 40 });
    const byName = Object.fromEntries(button.states.map((s: Json) => [s.name, s]));
    expect(byName.Normal.text).toBeUndefined();
    expect(byName.Hover).toMatchObject({
      builtIn: 'hover',
      text: { plain: 'Go now' },
      fill: { type: 'solid', color: '#FF0000' },
      stroke: { widthPx: 2, color: '#000000' },
      bounds: { x: 95, y: 95, width: 110, height: 50 },
      objects: [expect.objectContaining({ type: 'shape', bounds: { x: 102, y: 102, width: 10, height: 10 } })],
    });
    expect(byName.Down.bounds).toBeUndefined();
    expect(byName.Visited.fill).toBeUndefined();
    const m = messages(course);
    for (const start of [
      'state-object-behind-owner-unrepresentable: a shape behind the Down state of b1',
      'state-visual-unresolved: the Visited state of b1',
      'state-visual-unrepresentable: the Disabled state of b1 is drawn by a video',
      'state-behavior-unmodeled: the Selected state of b1',
    ]) {
      expect(
        m.some((x: string) => x.startsWith(start)),
        start,
      ).toBe(true);
    }
    // State shapes are not slide objects.
    expect(course.slides[0].objects).toHaveLength(1);
  });
});

describe('font scale', () => {
  it('scales 18 pt to 24 pt at 1280 x 720 with the new font scaling', async () => {
    const body = `<shapeLst><textBox g="t1">${loc(0, 0, 100, 50)}${richText([[{ text: 'Big', attrs: 'FontSize="18"' }]])}</textBox></shapeLst>`;
    const course = await imported({
      rootAttrs: 'g="c" UseNewFontScaling="true"',
      props: '<prop id="15"><sz w="1280" h="720"/></prop>',
      slides: { rId1: { g: 's1', body } },
    });
    expect(course.slides[0].objects[0].text.paragraphs[0].runs[0].style.fontSizePt).toBe(24);
    // Runs split around a variable share one style: it is scaled once.
    const split = `<shapeLst><textBox g="t1">${loc(0, 0, 100, 50)}${richText([[{ text: 'A %Name% B', attrs: 'FontSize="18"' }]])}</textBox></shapeLst>`;
    const shared = await imported({
      rootAttrs: 'g="c" UseNewFontScaling="true"',
      props: '<prop id="15"><sz w="1280" h="720"/></prop>',
      vars: '<var g="vt" name="Name" dataType="text" type="user" val="Ann"/>',
      slides: { rId1: { g: 's1', body: split } },
    });
    expect(shared.slides[0].objects[0].text.paragraphs[0].runs.map((r: Json) => r.style.fontSizePt)).toEqual([
      24, 24, 24,
    ]);
    const kept = await imported({
      props: '<prop id="15"><sz w="1280" h="720"/></prop>',
      slides: { rId1: { g: 's1', body } },
    });
    expect(kept.slides[0].objects[0].text.paragraphs[0].runs[0].style.fontSizePt).toBe(18);
    expect(messages(kept)).toContain(
      "story.font-scale: The project does not use Storyline's new font scaling (UseNewFontScaling=absent); text sizes are kept as stored and may draw at a different size than in Storyline.",
    );
  });
});

describe('colour rules', () => {
  it('names media files by the base 62 digits of g3 g2 g1', () => {
    expect(mediaNameOfGuid('00000001-0000-0000-0000-000000000000')).toBe('R1');
    expect(mediaNameOfGuid('0000003e-0000-0000-0000-000000000000')).toBe('R10');
    expect(mediaNameOfGuid('00000000-0000-0000-0000-000000000000')).toBe('R0');
    expect(mediaNameOfGuid('00000000-0001-0000-ffff-ffffffffffff')).toBe('R4gfFC4');
    expect(mediaNameOfGuid('not-a-guid')).toBeUndefined();
  });

  it.each([
    ['#FFFFFF', 1, '#F2F2F2', true],
    ['#FFFFFF', 2, '#D9D9D9', false],
    ['#000000', 1, '#808080', false],
    ['#4472C4', 3, '#8FAADC', false],
    ['#4472C4', 7, '#B4C7E7', true],
  ])('variant %s,%i is %s (confirmed %s)', (base, index, color, confirmed) => {
    expect(spanVariant(base, index)).toMatchObject({ color, confirmed });
  });

  it('applies tint and shade in linear light', () => {
    expect(tintShade('#000000', 'tint', 50_000)).toBe('#BCBCBC');
    expect(tintShade('#FFFFFF', 'shade', 50_000)).toBe('#BCBCBC');
    expect(tintShade('#4472C4', 'tint', 100_000)).toBe('#4472C4');
  });
});

describe('archive attacks', () => {
  it('refuses an entry that inflates beyond its declared size', async () => {
    const parts = storyParts();
    const entries = Object.entries(parts).map(([name, data]) => ({ name, data }));
    entries.push({ name: 'story/media/R1.mp3', data: new Uint8Array(1 << 20), declaredSize: 1024 } as never);
    const error = await importStoryProject(buildZip(entries as never)).then(
      () => undefined,
      (e: unknown) => e as Error,
    );
    expect(error?.name).toBe('PackageError');
    expect(error?.message).toContain('but the archive declared 1024');
  });
});

describe('theme palettes', () => {
  const themeFiles = {
    'story/theme/theme1.xml':
      '<theme name="Office"><mstrIdLst><mstrId r:id="rM1" xmlns:r="urn:r"/></mstrIdLst></theme>',
    'story/theme/_rels/theme1.xml.rels':
      '<Relationships><Relationship Id="rM1" Target="../masters/master1.xml"/></Relationships>',
    'story/masters/master1.xml':
      '<master><clrLst><dk1><srgbClr val="000000"/></dk1><accent1><srgbClr val="4472C4"/></accent1><brand><srgbClr val="FF8800"/></brand></clrLst><layoutIdLst><layoutId r:id="rL1" xmlns:r="urn:r"/></layoutIdLst></master>',
    'story/masters/_rels/master1.xml.rels':
      '<Relationships><Relationship Id="rL1" Target="../layouts/layout1.xml"/></Relationships>',
    'story/layouts/layout1.xml': '<layout internalG="LAY-1"/>',
  };
  const rels =
    '<Relationships><Relationship Id="rId1" Target="slides/slide1.xml"/><Relationship Id="rT" Type="theme" Target="theme/theme1.xml"/></Relationships>';
  it('links scheme colours to the theme, applies tints and picks span variants', async () => {
    const body = [
      '<shapeLst>',
      `<rect g="linked">${loc(0, 0, 10, 10)}<solidFill><schemeClr val="accent1"/></solidFill></rect>`,
      `<rect g="tinted">${loc(0, 0, 10, 10)}<solidFill><schemeClr val="dk1"><tint val="50000"/></schemeClr></solidFill></rect>`,
      `<textBox g="spans">${loc(0, 0, 100, 40)}${richText([
        [
          { text: 'a', attrs: 'Color="accent1,03"' },
          { text: 'b', attrs: 'Color="accent1,07"' },
        ],
      ])}</textBox>`,
      '</shapeLst>',
    ].join('');
    const course = await imported({
      rels,
      files: themeFiles,
      slides: { rId1: { g: 's1', attrs: 'layoutG="lay-1" clrScheme="def"', body } },
    });
    expect(course.theme).toEqual({
      name: 'Office',
      colors: { dark1: '#000000', accent1: '#4472C4', custom: { brand: '#FF8800' } },
    });
    const [linked, tinted, spans] = course.slides[0].objects;
    expect(linked.shape.fill.color).toEqual({ themeColor: 'accent1' });
    expect(tinted.shape.fill.color).toBe('#BCBCBC');
    expect(spans.text.paragraphs[0].runs.map((r: Json) => r.style.color)).toEqual(['#8FAADC', '#B4C7E7']);
    const approx = messages(course).filter((m: string) => m.startsWith('theme-colour-variant-approximate'));
    expect(approx).toHaveLength(1);
    expect(approx[0]).toContain('"accent1,03"');
    expect(messages(course).some((m: string) => m.startsWith('theme-colour-link-not-kept: "dk1"'))).toBe(true);
  });

  it('takes the background from the slide, else its layout, else its master', async () => {
    const withBackgrounds = (layoutBg: string, masterBg: string) => ({
      ...themeFiles,
      'story/masters/master1.xml': themeFiles['story/masters/master1.xml'].replace('</master>', `${masterBg}</master>`),
      'story/layouts/layout1.xml': `<layout internalG="LAY-1">${layoutBg}</layout>`,
    });
    const cases: Array<[string, string, string, Json | undefined]> = [
      [
        '<bg><solidFill><srgbClr val="112233"/></solidFill></bg>',
        '<bg><solidFill><srgbClr val="445566"/></solidFill></bg>',
        '',
        { fill: { type: 'solid', color: '#112233' }, inherit: true },
      ],
      [
        '',
        '<bg><solidFill><schemeClr val="accent1"/></solidFill></bg>',
        '',
        { fill: { type: 'solid', color: { themeColor: 'accent1' } }, inherit: true },
      ],
      ['<bg><noFill/></bg>', '<bg><solidFill><srgbClr val="445566"/></solidFill></bg>', '', undefined],
      [
        '<bg><solidFill><srgbClr val="112233"/></solidFill></bg>',
        '',
        '<bg><solidFill><srgbClr val="778899"/></solidFill></bg>',
        { fill: { type: 'solid', color: '#778899' } },
      ],
    ];
    for (const [layoutBg, masterBg, own, expected] of cases) {
      const course = await imported({
        rels,
        files: withBackgrounds(layoutBg, masterBg),
        slides: { rId1: { g: 's1', attrs: 'layoutG="lay-1" clrScheme="def"', body: own } },
      });
      expect(course.slides[0].background, `${layoutBg} | ${masterBg} | ${own}`).toEqual(expected);
    }
  });
});

describe('audio and transcripts', () => {
  const g1 = '00000001-0000-0000-0000-000000000000';
  const g2 = '00000002-0000-0000-0000-000000000000';
  const mp3 = Uint8Array.from([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  const fixture = (body: string): StoryFixture => ({
    media: `<media g="${g1}"/><media g="${g2}"/>`,
    slides: { rId1: { g: 's1', body: `<shapeLst>${body}</shapeLst>` } },
    files: { 'story/media/R1.mp3': mp3, 'story/media/R2.txt': new TextEncoder().encode('words') },
  });

  it('makes unbounded base-slide audio a timed track with its transcript', async () => {
    const course = await imported(
      fixture(
        `<sound g="au" assetG="${g1}" transcriptAssetG="${g2}"><tmCtxLst><sldTmCtx start="1500" dur="3000"/></tmCtxLst><transcript>Hello there</transcript></sound>`,
      ),
    );
    const audio = course.assets.find((a: Json) => a.type === 'audio');
    const text = course.assets.find((a: Json) => a.uri === 'story/media/R2.txt');
    expect(course.slides[0].audio).toEqual([
      {
        id: expect.any(String),
        assetId: audio.id,
        startSeconds: 1.5,
        durationSeconds: 3,
        transcript: { plain: 'Hello there' },
        transcriptAssetId: text.id,
        sourceRef: expect.anything(),
      },
    ]);
  });

  it.each([
    [
      'a transcript attribute',
      `<sound g="au" assetG="${g1}" transcript="Said aloud">${loc(0, 0, 100, 40)}</sound>`,
      { plain: 'Said aloud' },
    ],
    [
      'a rich transcript',
      `<sound g="au" assetG="${g1}">${loc(0, 0, 100, 40)}<transcript>${richText([[{ text: 'Rich words' }]])}</transcript></sound>`,
      expect.objectContaining({ plain: 'Rich words' }),
    ],
    [
      'the Normal state asset',
      `<sound g="au">${loc(0, 0, 100, 40)}<stateLst><state name="Normal" defG="n"><shapeLst><sound g="n" assetG="${g1}"/></shapeLst></state></stateLst></sound>`,
      undefined,
    ],
  ])('reads %s on a bounded audio object', async (_name, body, transcript) => {
    const course = await imported(fixture(body));
    const [o] = course.slides[0].objects;
    expect(o.type).toBe('audio');
    expect(o.media.assetId).toBe(course.assets.find((a: Json) => a.type === 'audio').id);
    expect(o.media.transcript).toEqual(transcript);
  });
});

describe('placeholders', () => {
  const layoutShape = `<textBox g="lph" vertAlign="m">${loc(0, 0, 360, 100)}<sldSz w="360" h="270"/><ph g="P1" type="title"/><defaults horzAlign="c"/><bG><foreClr><srgbClr val="FF0000"/></foreClr><defaultFont sz="20" style="Bold"/></bG></textBox>`;
  const files = {
    'story/theme/theme1.xml':
      '<theme name="Office"><mstrIdLst><mstrId r:id="rM1" xmlns:r="urn:r"/></mstrIdLst></theme>',
    'story/theme/_rels/theme1.xml.rels':
      '<Relationships><Relationship Id="rM1" Target="../masters/master1.xml"/></Relationships>',
    'story/masters/master1.xml':
      '<master><clrLst><dk1><srgbClr val="000000"/></dk1></clrLst><layoutIdLst><layoutId r:id="rL1" xmlns:r="urn:r"/></layoutIdLst><shapeLst><textBox g="mph"><ph type="title"/><bG><defaultFont sz="30" style="Italic"/></bG></textBox></shapeLst></master>',
    'story/masters/_rels/master1.xml.rels':
      '<Relationships><Relationship Id="rL1" Target="../layouts/layout1.xml"/></Relationships>',
    'story/layouts/layout1.xml': `<layout internalG="LAY-1"><shapeLst>${layoutShape}</shapeLst></layout>`,
  };
  const rels =
    '<Relationships><Relationship Id="rId1" Target="slides/slide1.xml"/><Relationship Id="rT" Type="theme" Target="theme/theme1.xml"/></Relationships>';
  const withObject = (attrs: string, ph = 'P1') =>
    imported({
      rels,
      files,
      slides: {
        rId1: {
          g: 's1',
          attrs: 'layoutG="lay-1"',
          body: `<shapeLst><textBox g="t1" ${attrs}>${loc(10, 10, 190, 60)}<sldSz w="360" h="270"/><ph g="${ph}"/>${richText([[{ text: 'Title' }]])}</textBox></shapeLst>`,
        },
      },
    });

  it('inherits the text look from the layout over the master and scales the layout box to the canvas', async () => {
    const course = await withObject('');
    const [o] = course.slides[0].objects;
    expect(o.text.paragraphs[0]).toMatchObject({
      align: 'center',
      runs: [{ text: 'Title', style: { color: '#FF0000', fontSizePt: 20, bold: true, italic: true } }],
    });
    expect(o.textBox).toEqual({ verticalAlign: 'middle' });
    expect(o.bounds).toEqual({ x: 0, y: 0, width: 720, height: 200 });
    expect(o.vendorExtensions.storyline.derivedBounds).toEqual({
      from: 'layout placeholder sldSz cache',
      scaleX: 2,
      scaleY: 2,
    });
    expect(
      messages(course)
        .filter((m: string) => m.startsWith('story.placeholder'))
        .map((m: string) => m.split(':')[0])
        .sort(),
    ).toEqual(['story.placeholder-geometry-scaled', 'story.placeholder-own-base-differs']);
  });

  it.each([
    [
      'keeps its own box when the state says it was placed for this size',
      'state="8192"',
      'P1',
      { x: 10, y: 10, width: 180, height: 50 },
      'story.placeholder-own-base-differs',
    ],
    [
      'inherits nothing from a placeholder the layout lacks',
      '',
      'P9',
      { x: 10, y: 10, width: 180, height: 50 },
      'story.placeholder-unresolved',
    ],
  ])('%s', async (_name, attrs, ph, bounds, code) => {
    const course = await withObject(attrs, ph);
    expect(course.slides[0].objects[0].bounds).toEqual(bounds);
    expect(
      messages(course)
        .filter((m: string) => m.startsWith('story.placeholder'))
        .map((m: string) => m.split(':')[0]),
    ).toEqual([code]);
  });
});
