import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importCptx, CptxImportError, typedValue } from '../../src/cptx/import.js';
import { RECURSIVE } from '../../src/cptx/triggers.js';
import { attemptsOf } from '../../src/cptx/questions.js';
import { importCourseFile } from '../../src/course/import.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { block, box, Classic, params } from './project.js';

type Json = Record<string, any>;

async function run(p: Classic) {
  const result = await importCptx(p.bytes(), { fileName: 'sample.cptx' });
  expect(validateDocument(result.document).valid).toBe(true);
  return { ...result, doc: result.document as Json };
}
const messages = (doc: Json) => ((doc.omissions ?? []) as Json[]).map((o) => o.message as string);

describe('Classic project frame', () => {
  it('refuses a canvas of width 0, listing property 229', async () => {
    const p = new Classic(0, 600);
    p.page('One');
    const error = await importCptx(p.bytes()).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CptxImportError);
    expect(error).toMatchObject({
      code: 'canvas-unknown',
      missingFields: ['229'],
      message: 'Captivate Classic canvas size could not be read from root object 1; missing native field(s): 229.',
    });
  });

  it.each([
    [
      'a database holding class 1268',
      (p: Classic) => p.add(1268, [], 1),
      'The supplied project uses modern Captivate blocks; use the .cpt reader.',
    ],
    ['no slide list', (p: Classic) => p.add(9999, []), 'Captivate Classic active slide list is missing.'],
  ])('refuses %s', async (_, change, message) => {
    const p = new Classic();
    if (message !== 'Captivate Classic active slide list is missing.') p.page('One');
    change(p);
    await expect(importCptx(p.bytes())).rejects.toThrow(message);
  });

  it('refuses a file that is not a zip with the .cptx sentence', async () => {
    await expect(importCptx(new Uint8Array([1, 2, 3]))).rejects.toThrow(/^Not a valid \.cptx zip archive: /);
  });

  it.each([
    ['TRUE', 'boolean', true],
    ['1.50', 'number', 1.5],
    ['hello', 'text', 'hello'],
    ['', 'text', ''],
  ])('a stored value %j is %s', (raw, type, value) => {
    expect(typedValue(raw)).toEqual({ type, value });
  });

  it('reads the canvas, version, user variables and the playback warning; a 64-byte audio store says nothing', async () => {
    const p = new Classic();
    p.add(
      148,
      [
        [1031, 1, 'v_done'],
        [1032, 1, 'TRUE'],
      ],
      1,
    );
    p.add(
      148,
      [
        [1031, 1, 'cpInfoCurrentSlide'],
        [1032, 1, '1'],
      ],
      1,
    );
    p.page('One');
    p.files['audio.cpad'] = new Uint8Array(64);
    const { doc } = await run(p);
    expect(doc.canvas).toEqual({ layout: 'fixed', width: 800, height: 600 });
    expect(doc.source).toMatchObject({
      format: 'captivateClassic',
      artifact: 'sourceProject',
      applicationVersion: '11.5.1.499',
      fileName: 'sample.cptx',
    });
    expect(doc.variables).toEqual([
      expect.objectContaining({ name: 'v_done', type: 'boolean', kind: 'user', defaultValue: true }),
    ]);
    const text = messages(doc);
    expect(text.some((m) => m.startsWith('Classic playbar, responsive breakpoints'))).toBe(true);
    expect(text.some((m) => m.includes('internal audio store'))).toBe(false);
    p.files['audio.cpad'] = new Uint8Array(65);
    expect(messages((await run(p)).doc).some((m) => m.includes('internal audio store'))).toBe(true);
  });
});

describe('Classic stage', () => {
  it('places a member of a 10142 group at 100, 50 at 110, 60, and hidden plus visible true is a conflict', async () => {
    const p = new Classic();
    const { list } = p.page('One');
    const group = p.add(10142, [[1038, 1, 'Group'], ...box(100, 50, 300, 200)], list);
    const inner = p.add(69, [], group);
    p.caption(inner, 'Inside', box(10, 10, 50, 20));
    p.caption(list, 'Both flags', box(0, 0, 50, 20), [
      [758, 6, true],
      [1184, 6, true],
    ]);
    const { doc } = await run(p);
    const [g, conflicted] = doc.slides[0].objects;
    expect(g.type).toBe('group');
    expect(g.children[0].bounds).toEqual({ x: 110, y: 60, width: 50, height: 20 });
    expect(conflicted.initiallyHidden).toBeUndefined();
    expect(messages(doc)).toContain('classic.object-visibility: unverified-or-conflicting-visibility');
  });

  it('reports each broken stage link once: foreign members, dangling ids, a list holding its owner', async () => {
    const p = new Classic();
    const one = p.page('One');
    const two = p.page('Two');
    const foreign = p.caption(two.list, 'Belongs to two');
    p.link(one.list, foreign);
    p.link(one.list, 99999);
    p.link(one.list, one.slide);
    // A slot list the slide lists but another record owns.
    const stranger = p.add(69, [], p.add(9998, []));
    p.caption(stranger, 'Not on this slide');
    p.link(one.slide, stranger);
    const { doc } = await run(p);
    const text = messages(doc);
    expect(text.filter((m) => m === 'classic.stage-links: unverified-stage-member-owner')).toHaveLength(1);
    expect(text.filter((m) => m === 'classic.stage-links: repeated-stage-member')).toHaveLength(1);
    expect(text).toContain('classic.stage-links: missing-or-duplicate-child');
    expect(text.filter((m) => m === 'classic.stage-links: unverified-stage-list-owner')).toHaveLength(1);
    expect(doc.slides[0].objects ?? []).toHaveLength(0);
    expect(doc.slides[1].objects).toHaveLength(1);
  });

  it('turns $$name$$ into a variable run and names unknown variables', async () => {
    const p = new Classic();
    p.add(
      148,
      [
        [1031, 1, 'v_name'],
        [1032, 1, 'Ann'],
      ],
      1,
    );
    const { list } = p.page('One');
    p.caption(list, 'Hi $$v_name$$ and $$nope$$');
    const { doc } = await run(p);
    const runs = doc.slides[0].objects[0].text.paragraphs[0].runs;
    expect(runs).toEqual([
      { text: 'Hi ' },
      { variableId: 'classic-variable-' + String(doc.variables[0].sourceRef.id) },
      { text: ' and ' },
      { text: '$$nope$$' },
    ]);
    expect(messages(doc).some((m) => m.startsWith('Text references unknown variable nope.'))).toBe(true);
  });
});

describe('Classic shapes and buttons', () => {
  const TEMPLATE: Array<[number, number, unknown]> = [
    [288, 5, 0],
    [289, 5, 0],
    [293, 5, 0],
    [1904, 5, 1],
    [1905, 5, 0],
    [1906, 5, 0],
    [1907, 5, 1],
    [1908, 5, 0],
    [1909, 5, 0],
  ];
  /** A plain preset shape (or button) with its owned fill and outline; `change` alters the records. */
  const plain = (type: number, preset: string | undefined, extra: Array<[number, number, unknown]> = []) => {
    const p = new Classic();
    const one = p.page('One');
    const o = p.add(
      type,
      [
        [1038, 1, 'Shape'],
        ...box(10, 10, 120, 40),
        ...(preset ? ([[2582, 1, preset]] as Array<[number, number, unknown]>) : []),
        [2394, 15, [{ flag: -1, subpaths: [] }]],
        ...(preset === 'RoundRect' ? ([[2391, 14, [5400]]] as Array<[number, number, unknown]>) : []),
        ...TEMPLATE.filter(([id]) => !extra.some(([e]) => e === id)),
        ...extra,
      ],
      one.list,
    );
    const fill = p.add(
      194,
      [
        [2186, 3, 1],
        [2116, 5, 100],
        [1936, 6, false],
        [792, 6, false],
        [82, 10, '#336699'],
      ],
      o,
    );
    const outline = p.add(
      193,
      [
        [93, 3, 0],
        [2114, 3, 0],
        [1936, 6, false],
      ],
      o,
    );
    return { p, o, fill, outline };
  };
  const effects = (doc: Json) => messages(doc).filter((m) => /^classic\.(shape-appearance|object-effects)/.test(m));

  it.each([
    ['Rectangle', { kind: 'rectangle', nativePreset: 'Rectangle' }],
    ['RoundRect', { kind: 'roundedRectangle', nativePreset: 'RoundRect', cornerRadiusPx: 10 }],
    ['Oval', { kind: 'ellipse', nativePreset: 'Oval' }],
  ])('a plain %s keeps its geometry and solid fill', async (preset, shape) => {
    const { doc } = await run(plain(612, preset).p);
    expect(doc.slides[0].objects[0].shape).toEqual({ ...shape, fill: { type: 'solid', color: '#336699' } });
    expect(effects(doc)).toEqual([]);
  });

  it.each([
    ['a rotation', 'Rectangle', [[288, 5, 15]]],
    ['an unknown preset', 'Star', []],
    ['a corner adjustment on a rectangle', 'Rectangle', [[2391, 14, [5400]]]],
  ])('a shape with %s is a rectangle reported as unverified geometry', async (_, preset, extra) => {
    const { doc } = await run(plain(612, preset, extra as never).p);
    expect(doc.slides[0].objects[0].shape).toEqual({ kind: 'rectangle', fill: { type: 'solid', color: '#336699' } });
    expect(effects(doc)).toEqual([
      'classic.shape-appearance: unverified-shape-geometry',
      'classic.object-effects: outline-shadow-unmapped',
    ]);
  });

  it('a gradient fill at half opacity carries the opacity on each stop; a caption keeps its fill beside it', async () => {
    const p = new Classic();
    const one = p.page('One');
    const shape = p.add(612, [[1038, 1, 'Band'], ...box(10, 10, 200, 50)], one.list);
    p.add(
      194,
      [
        [2186, 3, 2],
        [2117, 3, 50],
        [
          2189,
          12,
          [
            { color: '#ff0000', flag: 0 },
            { color: '#0000ff', flag: 255 },
          ],
        ],
        [
          2190,
          8,
          [
            [0, 0],
            [1, 0],
          ],
        ],
      ],
      shape,
    );
    const caption = p.caption(one.list, 'On a box', box(10, 100, 200, 40));
    p.add(
      194,
      [
        [2186, 3, 1],
        [82, 10, '#ffcc00'],
      ],
      caption,
    );
    const { doc } = await run(p);
    const [band, text] = doc.slides[0].objects;
    expect(band.shape.fill.gradient.stops.map((st: Json) => st.color)).toEqual(['#ff000080', '#0000ff80']);
    expect(text.vendorExtensions.captivateClassic.fill).toEqual({ type: 'solid', color: '#ffcc00' });
    expect(text.shape).toBeUndefined();
  });

  it('a plain button takes its fill without outline; a visible shadow is an unmapped effect', async () => {
    const button = plain(177, undefined);
    button.p.add(212, [[7, 6, false]], button.o);
    const { doc } = await run(button.p);
    expect(doc.slides[0].objects[0]).toMatchObject({
      type: 'button',
      shape: { kind: 'rectangle', fill: { type: 'solid', color: '#336699' } },
    });
    expect(doc.slides[0].objects[0].shape.stroke).toBeUndefined();
    expect(effects(doc)).toEqual([]);
    const shadowed = plain(177, undefined);
    shadowed.p.add(212, [[7, 6, true]], shadowed.o);
    expect(effects((await run(shadowed.p)).doc)).toEqual(['classic.object-effects: outline-shadow-unmapped']);
  });
});

describe('Classic stage details', () => {
  it('a 10137 group whose stored box differs from its members takes their union and keeps its own', async () => {
    const p = new Classic();
    const one = p.page('One');
    const group = p.add(10137, [[1038, 1, 'Group'], ...box(0, 0, 10, 10)], one.list);
    const members = p.add(69, [], group);
    p.caption(members, 'Left', box(20, 20, 50, 50));
    p.caption(members, 'Right', box(100, 30, 20, 20));
    const { doc } = await run(p);
    expect(doc.slides[0].objects[0]).toMatchObject({
      type: 'group',
      bounds: { x: 20, y: 20, width: 100, height: 50 },
      vendorExtensions: { captivateClassic: { storedBounds: { x: 0, y: 0, width: 10, height: 10 } } },
    });
  });

  it('keeps the slide record and its descendants with their stored property bytes beside the slide', async () => {
    const p = new Classic();
    const one = p.page('One');
    const caption = p.caption(one.list, 'Hi');
    const { doc } = await run(p);
    const records: Json[] = doc.slides[0].vendorExtensions.captivateClassic.stageSourceRecords;
    expect(records.map((r) => r.id)).toEqual([String(one.slide), String(one.list), String(caption)]);
    const text = records[2]!.properties.find((x: Json) => x.id === 39);
    // Kind 1 is a byte length and UTF-16 code units.
    const bytes = Uint8Array.from(atob(text.raw), (c) => c.charCodeAt(0));
    expect([text.kind, new TextDecoder('utf-16le').decode(bytes.subarray(4))]).toEqual([1, 'Hi']);
  });

  it('names text hyperlinks of a story and an imported PowerPoint slide without its still picture', async () => {
    const p = new Classic();
    const one = p.page('One');
    const caption = p.caption(one.list, 'fallback');
    p.add(169, [[110013, 3, 0]], caption);
    p.files['text.cptd'] = new TextEncoder().encode(
      '/0 << /1 << /0 [ ] >> >> /1 << /1 [ << /0 << /0 (Visit our site) /11 [ (link) ] >> >> ] >>',
    );
    const movie = p.add(271, [[500, 1, 'deck.pptx']]);
    p.page('Deck', 30, [[168, 2, movie]]);
    const { doc } = await run(p);
    expect(doc.slides[0].objects[0].text.plain).toBe('Visit our site');
    const found = messages(doc);
    expect(found).toContain('Classic text hyperlinks require target-specific reconstruction. [classic.text-hyperlink]');
    expect(found).toContain(
      'The imported PowerPoint slide has no verified retained still picture; linked movie playback is not imported. [classic.powerpoint-unavailable]',
    );
    expect(found).toContain('Linked PowerPoint movie playback is not imported.');
  });
});

describe('Classic slide background and narration', () => {
  it('reads an own fill, a fill inherited through the master chain, and reports a missing master', async () => {
    const p = new Classic();
    const own = p.page('Own', 30, [[1911, 6, true]]);
    p.add(
      194,
      [
        [2186, 3, 1],
        [82, 10, '#336699'],
      ],
      own.slide,
    );
    const master = p.add(583, [[1911, 6, true]]);
    p.add(
      194,
      [
        [2186, 3, 1],
        [82, 10, '#ffcc00'],
      ],
      master,
    );
    p.caption(p.add(69, [], master), 'Company logo text');
    p.page('Inherited', 30, [
      [1911, 6, false],
      [1968, 3, master],
    ]);
    p.page('Lost master', 30, [
      [1911, 6, false],
      [1968, 3, 77777],
    ]);
    p.page('Silent', 30, [[443, 2, 88888]]);
    const { doc, textRuns } = await run(p);
    expect(doc.slides[0].background).toMatchObject({ fill: { type: 'solid', color: '#336699' } });
    expect(doc.slides[1].background).toMatchObject({ fill: { type: 'solid', color: '#ffcc00' }, inherit: true });
    expect(doc.slides[2].background).toBeUndefined();
    const text = messages(doc);
    expect(text.some((m) => m.startsWith('The selected template background could not be resolved.'))).toBe(true);
    expect(text.some((m) => m.startsWith('Referenced slide narration could not be imported.'))).toBe(true);
    // The master's own item is named on the slide that uses the master, its text accounted for.
    expect(
      (doc.omissions as Json[])
        .filter((o) => /^Template item "Caption \d+" has no successfully converted slide instance\./.test(o.message))
        .map((o) => o.path),
    ).toEqual(['/slides/1']);
    expect(textRuns.lost).toBe(0);
  });
});

describe('Classic triggers', () => {
  it('a button whose advanced action shows an object and jumps', async () => {
    const p = new Classic();
    const one = p.page('One');
    const two = p.page('Two');
    const target = p.caption(one.list, 'Secret', box(10, 100, 100, 20), [
      [758, 6, true],
      [1184, 6, false],
    ]);
    const button = p.add(177, [[1038, 1, 'Go'], ...box(10, 10, 80, 30)], one.list);
    const inner = p.add(154, [
      [
        2543,
        1,
        block([
          [9, 'Param1'],
          [3, 'Param2'],
        ]),
      ],
      [2534, 1, params(['Param1', 0, String(target)], ['Param2', 0, String(two.slide)])],
    ]);
    p.bind(button, 4, block([[8, String(inner)]]));
    const { doc } = await run(p);
    const [trigger] = doc.slides[0].triggers;
    expect(trigger.event).toEqual({ type: 'click', objectId: doc.slides[0].objects[1].id });
    expect(trigger.actions).toEqual([
      { type: 'showObject', objectId: doc.slides[0].objects[0].id },
      { type: 'goToSlide', slideId: doc.slides[1].id },
    ]);
    expect(doc.slides[0].objects[0].initiallyHidden).toBe(true);
  });

  it('a play-audio action plays the sound through an audio object of the slide; a missing sound is refused', async () => {
    const p = new Classic();
    const one = p.page('One');
    const sound = p.imageAsset('chime.mp3', new TextEncoder().encode('ID3\u0003\u0000sound'), { type: 275 });
    const button = p.add(177, [[1038, 1, 'Play'], ...box(10, 10, 80, 30)], one.list);
    const inner = p.add(154, [
      [2543, 1, block([[25, 'Param1']])],
      [2534, 1, params(['Param1', 0, String(sound)])],
    ]);
    p.bind(
      button,
      4,
      block([
        [8, String(inner)],
        [25, 'Param2'],
      ]),
      params(['Param2', 0, '99999']),
    );
    const { doc } = await run(p);
    const slide = doc.slides[0];
    const audio = slide.objects.find((o: Json) => o.type === 'audio');
    expect(audio).toEqual({
      id: `${slide.id}-audio-${doc.assets[0].id}`,
      type: 'audio',
      bounds: { x: 0, y: 0, width: 0, height: 0 },
      media: { assetId: doc.assets[0].id },
    });
    expect(slide.triggers[0].actions).toEqual([{ type: 'playMedia', objectId: audio.id }]);
    expect(messages(doc)).toContain(
      'Classic action 25 could not be mapped with a verified target; rebuild this action. [classic.action-unsupported]',
    );
  });

  it('a shared action that calls itself is reported once as recursive and gives no actions', async () => {
    const p = new Classic();
    const { list } = p.page('One');
    const button = p.add(177, [[1038, 1, 'Loop'], ...box(10, 10, 80, 30)], list);
    const body = p.add(154, []);
    const shared = p.add(645, [[1194, 2, body]]);
    p.prop(body, [2543, 1, block([[28, `${shared}`]])]);
    p.bind(button, 4, block([[28, `${shared}`]]));
    const { doc } = await run(p);
    expect(doc.slides[0].triggers).toBeUndefined();
    expect(messages(doc).filter((m) => m.startsWith(RECURSIVE))).toHaveLength(1);
  });

  it.each([
    [
      'matching XML',
      '<ACTIONS><REGULARACTION><ACTION_CODE>Go to Next Slide</ACTION_CODE></REGULARACTION></ACTIONS>',
      ['nextSlide'],
      undefined,
    ],
    [
      'a billion-laughs DTD',
      '<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]><ACTIONS>&b;</ACTIONS>',
      ['nextSlide'],
      'Classic compiled action and saved authoring XML disagree; the ID-linked compiled definition was used.',
    ],
    [
      'a condition the compiled action lacks',
      '<ACTIONS><DECISION><DECISION_TYPE>If</DECISION_TYPE><CONDITION/><REGULARACTION><ACTION_CODE>Go to Next Slide</ACTION_CODE></REGULARACTION></DECISION></ACTIONS>',
      undefined,
      'Classic saved action definitions disagree about a condition; this action was not converted without its guard.',
    ],
  ])('compares a shared action with its saved authoring XML: %s', async (_, xml, actions, message) => {
    const p = new Classic();
    const { list } = p.page('One');
    const button = p.add(177, [[1038, 1, 'Shared'], ...box(10, 10, 80, 30)], list);
    const body = p.add(154, [[2543, 1, block([[2]])]]);
    const data = p.add(309, [[1900, 1, 'shared.xml']]);
    p.files['uncompressed_data/shared.xml'] = new TextEncoder().encode(xml);
    const shared = p.add(645, [
      [1194, 2, body],
      [2119, 2, data],
    ]);
    p.bind(button, 4, block([[28, `${shared}`]]));
    const { doc } = await run(p);
    expect(doc.slides[0].triggers?.[0]?.actions.map((a: Json) => a.type)).toEqual(actions);
    const found = messages(doc).filter(
      (m) => m.startsWith('Classic compiled action') || m.startsWith('Classic saved action'),
    );
    expect(found).toEqual(message ? [expect.stringContaining(message)] : []);
  });

  it('a chain 25 deep is refused as too deep, never a stack overflow', async () => {
    const p = new Classic();
    const { list } = p.page('One');
    const button = p.add(177, [[1038, 1, 'Deep'], ...box(10, 10, 80, 30)], list);
    let next = p.add(154, [[2543, 1, block([[2]])]]);
    for (let i = 0; i < 25; i++) next = p.add(154, [[2543, 1, block([[8, String(next)]])]]);
    p.bind(button, 4, block([[8, String(next)]]));
    const { doc } = await run(p);
    expect(doc.slides[0].triggers).toBeUndefined();
    expect(messages(doc).filter((m) => m.startsWith(RECURSIVE))).toHaveLength(1);
  });

  it('a definition of only action 23 gives no trigger; a timeline-end binding warns of slide exit', async () => {
    const p = new Classic();
    const { slide, list } = p.page('One');
    const button = p.add(177, [[1038, 1, 'Nothing'], ...box(10, 10, 80, 30)], list);
    p.bind(button, 4, block([[23], [23]]));
    p.bind(slide, 6, block([[2]]));
    const { doc } = await run(p);
    const triggers = doc.slides[0].triggers;
    expect(triggers).toHaveLength(1);
    expect(triggers[0]).toMatchObject({ event: { type: 'timelineEnd' }, actions: [{ type: 'nextSlide' }] });
    expect(messages(doc).some((m) => m.startsWith('Slide-exit actions use timeline end'))).toBe(true);
  });

  it('a show on a record with two placed objects names both; with one on another slide it is refused', async () => {
    const p = new Classic();
    const one = p.page('One');
    const two = p.page('Two');
    const group = p.add(10137, [[1038, 1, 'Pair'], ...box(0, 0, 300, 300)], one.list);
    const inner = p.add(69, [], group);
    const a = p.caption(inner, 'A', box(0, 0, 50, 20));
    const b = p.caption(inner, 'B', box(0, 50, 50, 20));
    const button = p.add(177, [[1038, 1, 'Show both'], ...box(200, 200, 80, 30)], one.list);
    p.bind(button, 4, block([[9, 'Param1']]), params(['Param1', 0, String(group)]));
    const elsewhere = p.add(177, [[1038, 1, 'Show from two'], ...box(200, 200, 80, 30)], two.list);
    p.bind(elsewhere, 4, block([[9, 'Param1']]), params(['Param1', 0, String(group)]));
    const { doc } = await run(p);
    const [show] = doc.slides[0].triggers;
    expect(show.actions.map((x: Json) => x.objectId)).toEqual([`class-19:${a}`, `class-19:${b}`]);
    expect(doc.slides[1].triggers).toBeUndefined();
    expect(messages(doc).some((m) => m.startsWith('Classic action 9 could not be mapped with a verified target'))).toBe(
      true,
    );
  });
});

describe('Classic states', () => {
  const fill = (p: Classic, owner: number, color: string) =>
    p.add(
      194,
      [
        [2186, 3, 1],
        [82, 10, color],
      ],
      owner,
    );
  /** A slide with a button that has a fill and a caption, and a state list built by `states`. */
  const withButton = (states: Parameters<Classic['states']>[1], defaultInitial = true) => {
    const p = new Classic();
    const one = p.page('One');
    const button = p.add(177, [[1038, 1, 'Choose'], [39, 1, 'Choose'], ...box(10, 10, 120, 40)], one.list);
    fill(p, button, '#336699');
    const made = p.states(button, states, defaultInitial);
    for (const visuals of made.visuals)
      for (const v of visuals) if (p.records.get(v)!.type === 177) fill(p, v, '#993366');
    return { p, one, button, made };
  };
  const look = (text: string, at = box(10, 10, 120, 40)) => ({ type: 177, props: [[39, 1, text], ...at] as never });
  const stateLosses = (doc: Json) => messages(doc).filter((m) => /^classic\.object-(initial-)?state/.test(m));

  it('carries over verified hover, down and custom states with their looks, and places no visual on the slide', async () => {
    const { p, made } = withButton([
      { name: 'Rollover', kind: 2, visuals: [look('Hover me')] },
      { name: 'Down', kind: 1, visuals: [look('Pressed', box(12, 12, 120, 40))] },
      {
        name: 'Chosen',
        kind: 9,
        visuals: [
          look('Chosen'),
          { type: 19, props: [[39, 1, 'Well done'], ...box(200, 10, 100, 20)] as never, primary: false },
        ],
      },
    ]);
    const { doc, textRuns } = await run(p);
    const objects: Json[] = doc.slides[0].objects;
    expect(objects).toHaveLength(1);
    const [button] = objects;
    expect(button!.states.map((s: Json) => [s.name, s.builtIn, s.text.plain, s.fill])).toEqual([
      ['Rollover', 'hover', 'Hover me', { type: 'solid', color: '#993366' }],
      ['Down', 'down', 'Pressed', { type: 'solid', color: '#993366' }],
      ['Chosen', undefined, 'Chosen', { type: 'solid', color: '#993366' }],
    ]);
    expect(button!.states[0].bounds).toBeUndefined();
    expect(button!.states[1].bounds).toEqual({ x: 12, y: 12, width: 120, height: 40 });
    expect(button!.states[2].objects.map((o: Json) => [o.type, o.text.plain])).toEqual([['text', 'Well done']]);
    expect(button!.initialState).toBeUndefined();
    expect(stateLosses(doc)).toEqual([]);
    expect(textRuns.lost).toBe(0);
    expect(unaccountedNativeIds(doc, made.states.map(String))).toEqual([]);
  });

  it.each([
    ['a blank name', { name: '  ', kind: 9, visuals: [look('x')] }, 'unsupported-state-name'],
    ['an unknown kind', { name: 'Odd', kind: 5, visuals: [look('x')] }, 'unsupported-state-kind'],
    ['the name Normal', { name: 'Normal', kind: 9, visuals: [look('x')] }, 'ambiguous-state-identity'],
    ['no visuals', { name: 'Empty', kind: 9, visuals: [] }, 'unverified-state-links'],
    [
      'two primary visuals',
      { name: 'Twice', kind: 9, visuals: [look('a'), { ...look('b'), primary: true }] },
      'unverified-primary-visual',
    ],
    [
      'an image as the primary visual of a button',
      { name: 'Pictured', kind: 9, visuals: [{ type: 15, props: box(10, 10, 120, 40) as never }] },
      'unrepresentable-primary-appearance',
    ],
    [
      'a hidden primary visual',
      { name: 'Hidden', kind: 9, visuals: [{ ...look('h'), props: [...look('h').props, [758, 6, true]] as never }] },
      'unrepresentable-primary-appearance',
    ],
  ])('refuses a state with %s, keeping its text accounted for', async (_, state, reason) => {
    const { p } = withButton([state]);
    const { doc, textRuns } = await run(p);
    expect(doc.slides[0].objects[0].states).toBeUndefined();
    expect(stateLosses(doc)).toEqual([`classic.object-state: ${reason}`]);
    expect(textRuns.lost).toBe(0);
  });

  it('refuses a repeated state name, a visual that links to another state and a visual with its own action', async () => {
    const { p, made } = withButton([
      { name: 'Same', kind: 9, visuals: [look('one')] },
      { name: 'Same', kind: 9, visuals: [look('two')] },
      { name: 'Elsewhere', kind: 9, visuals: [look('three')] },
      { name: 'Busy', kind: 9, visuals: [look('four')] },
    ]);
    p.records.get(made.visuals[2]![0]!)!.props = p.records
      .get(made.visuals[2]![0]!)!
      .props.map((prop) => (prop[0] === 2619 ? [2619, 2, made.states[0]!] : prop));
    p.bind(made.visuals[3]![0]!, 4, block([[2]]));
    const { doc } = await run(p);
    expect(doc.slides[0].objects[0].states.map((s: Json) => s.name)).toEqual(['Same']);
    expect(stateLosses(doc).sort()).toEqual([
      'classic.object-state: ambiguous-state-identity',
      'classic.object-state: state-specific-actions',
      'classic.object-state: unverified-state-links',
    ]);
  });

  it.each([
    ['the custom state', true, false, 'Chosen', []],
    ['the default state', false, true, undefined, []],
    ['no state', false, false, undefined, ['classic.object-initial-state: missing-default-state']],
    ['both states', true, true, undefined, ['classic.object-initial-state: ambiguous-default-state']],
  ])('takes the initial state from the one flagged state: %s', async (_, custom, normal, initial, losses) => {
    const { p } = withButton([{ name: 'Chosen', kind: 9, initial: custom, visuals: [look('Chosen')] }], normal);
    const { doc } = await run(p);
    expect(doc.slides[0].objects[0].initialState).toBe(initial);
    expect(stateLosses(doc)).toEqual(losses);
  });

  it('sets a state, sets Normal (adding it first) and cycles; an unknown state is refused', async () => {
    const { p, one, button, made } = withButton([
      { name: 'Chosen', kind: 9, visuals: [look('Chosen')] },
      { name: 'Done', kind: 9, visuals: [look('Done')] },
    ]);
    const go = p.add(177, [[1038, 1, 'Go'], ...box(300, 10, 80, 30)], one.list);
    const target = ['Param1', 0, String(button)] as [string, number, string];
    p.bind(
      go,
      4,
      block([
        [36, 'Param1', 'Param2'],
        [36, 'Param1', 'Param3'],
        [37, 'Param1'],
        [36, 'Param1', 'Param4'],
      ]),
      params(
        target,
        ['Param2', 0, String(made.states[0])],
        ['Param3', 0, String(made.default)],
        ['Param4', 0, '999999'],
      ),
    );
    const { doc } = await run(p);
    const [owner, goButton] = doc.slides[0].objects as Json[];
    const trigger = doc.slides[0].triggers.find((t: Json) => t.event.objectId === goButton!.id);
    expect(trigger.actions).toEqual([
      { type: 'setState', objectId: owner!.id, state: 'Chosen' },
      { type: 'setState', objectId: owner!.id, state: 'Normal' },
      { type: 'cycleState', objectId: owner!.id, direction: 'next', wrap: 'unknown' },
    ]);
    expect(owner!.states.map((s: Json) => [s.name, s.builtIn, s.isDefault])).toEqual([
      ['Normal', 'normal', true],
      ['Chosen', undefined, undefined],
      ['Done', undefined, undefined],
    ]);
    expect(messages(doc)).toContain(
      'Classic action 36 could not be mapped with a verified target; rebuild this action. [classic.action-unsupported]',
    );
  });

  it('reports a state visual no state names, once, with its text accounted for', async () => {
    const p = new Classic();
    const one = p.page('One');
    const owner = p.caption(one.list, 'Owner');
    p.caption(one.list, 'Stray look', box(10, 60, 100, 20), [[2617, 2, owner]]);
    const { doc, textRuns } = await run(p);
    expect(doc.slides[0].objects.map((o: Json) => o.text.plain)).toEqual(['Owner']);
    expect(stateLosses(doc)).toEqual(['classic.object-state: unverified-state-links']);
    expect(textRuns.lost).toBe(0);
  });
});

describe('Classic questions and quiz', () => {
  function quizProject(threshold: number, mode = 1) {
    const p = new Classic();
    const manager = p.add(197, [], 1);
    const collection = p.add(10042, [], manager);
    const quiz = p.add(10003, [], collection);
    const review = p.add(10069, [[10234, 6, true]], quiz);
    const failing = p.add(10074, [
      [10014, 3, 4294967295],
      [10267, 6, true],
    ]);
    const passFail = p.add(
      10072,
      [
        [10129, 3, mode],
        [10130, 5, threshold],
        [400, 2, failing],
      ],
      review,
      { listed: false },
    );
    p.prop(review, [400, 2, passFail]);
    return { p, quiz };
  }
  function question(
    p: Classic,
    correct: boolean[],
    settingsClass = 10008,
    stage?: (list: number, settings: number) => void,
  ) {
    const { slide, list } = p.page('Question', 77);
    const answers = p.add(10043, []);
    const settings = p.add(settingsClass, [
      [10071, 1, 'Which?'],
      [10044, 2, answers],
      [1974, 9, [slide]],
      [10223, 6, false],
    ]);
    correct.forEach((c, i) =>
      p.add(
        10020,
        [
          [10077, 1, `Answer ${i + 1}`],
          [10074, 6, c],
        ],
        answers,
      ),
    );
    const fail = p.add(155, [], settings);
    const script = p.add(154, [[2543, 1, block([[0]])]]);
    p.add(
      156,
      [
        [1071, 3, 5],
        [1072, 2, script],
        [1074, 3, 4294967295],
      ],
      fail,
    );
    p.prop(slide, [518, 2, settings]);
    stage?.(list, settings);
    return settings;
  }

  it('two correct answers make a declared multiple response with unlimited attempts; none leaves the key unresolved', async () => {
    const { p } = quizProject(80);
    question(p, [true, true, false]);
    question(p, [false, false]);
    const { doc } = await run(p);
    const [two, none] = doc.questions;
    expect(two).toMatchObject({
      type: 'multiple_response',
      answerKeyStatus: 'declared',
      attempts: 'unlimited',
      shuffle: false,
    });
    expect(two.correctChoiceIds).toHaveLength(2);
    expect(none).toMatchObject({ type: 'multiple_choice', answerKeyStatus: 'unresolved' });
    expect(messages(doc).some((m) => m.startsWith('Question choice answer key could not be verified.'))).toBe(true);
    expect(doc.quizzes[0]).toMatchObject({
      passingScore: { percent: 80 },
      attempts: 'unlimited',
      allowReview: true,
      allowRetake: true,
    });
    expect(attemptsOf(-1)).toBe('unlimited');
    expect(attemptsOf(0)).toBeUndefined();
  });

  it('a 120 percent threshold is not read, so no quiz is built; settings class 10016 are unsupported', async () => {
    const { p } = quizProject(120);
    question(p, [true, false], 10016);
    const { doc } = await run(p);
    expect(doc.quizzes).toBeUndefined();
    expect(doc.questions[0].answerKeyStatus).toBe('unresolved');
    expect(messages(doc).some((m) => m.startsWith('Question settings class 10016 is unsupported.'))).toBe(true);
  });

  function results(p: Classic, quiz: number, extraScore: boolean) {
    const { slide, list } = p.page('Results', 102, [[1916, 2, quiz]]);
    p.caption(list, 'Quiz results', box(0, 0, 300, 40), [], 86);
    for (let role = 0; role < 6; role++) {
      p.caption(list, `Label ${role}`, box(0, 50 + role * 30, 100, 20), [[893, 3, role]], 112);
      p.caption(list, `${role}`, box(120, 50 + role * 30, 100, 20), [[893, 3, role]], 111);
    }
    if (extraScore) p.caption(list, 'again', box(240, 50, 100, 20), [[893, 3, 0]], 111);
    return slide;
  }

  it('reads points and enabled feedback; multiple failure levels, runtime variables and a time limit are gaps', async () => {
    const { p, quiz } = quizProject(80);
    const questions = p.add(10043, [], quiz);
    const build = (props: Array<[number, number, unknown]>, scored: boolean) => {
      const settings = question(p, [true, false]);
      const record = p.records.get(settings)!;
      record.props.unshift([2, 2, questions], ...props, [10225, 6, false], [10159, 3, 0]);
      p.link(questions, settings);
      const slide = (record.props.find((x) => x[0] === 1974)![2] as number[])[0]!;
      p.prop(slide, [10002, 2, quiz]);
      if (scored)
        p.add(
          55,
          [
            [226, 3, 10],
            [1916, 2, quiz],
            [67, 6, true],
            [738, 6, true],
            [659, 6, true],
            [10290, 3, 0],
          ],
          settings,
        );
      return settings;
    };
    build(
      [
        [10105, 1, 'Well done'],
        [10108, 6, true],
        [10106, 1, 'Not quite'],
        [10200, 3, 1],
        [10107, 1, 'Have another go'],
        [10110, 6, true],
        [10184, 1, 'Answer first'],
        [10182, 6, false],
      ],
      true,
    );
    build(
      [
        [10105, 1, 'You scored $$cpInfoPercentage$$'],
        [10108, 6, true],
        [10106, 1, 'Wrong'],
        [10200, 3, 2],
        [10110, 6, true],
        [10182, 6, false],
        [10100, 6, true],
      ],
      false,
    );
    const { doc, textRuns } = await run(p);
    const [first, second] = doc.questions;
    expect(first.scoring).toEqual({ mode: 'graded', correctPoints: 10 });
    expect(first.feedback).toEqual({
      correct: { text: { plain: 'Well done', paragraphs: [{ runs: [{ text: 'Well done' }] }] } },
      incorrect: { text: { plain: 'Not quite', paragraphs: [{ runs: [{ text: 'Not quite' }] }] } },
      tryAgain: { text: { plain: 'Have another go', paragraphs: [{ runs: [{ text: 'Have another go' }] }] } },
    });
    expect(second.scoring).toEqual({ mode: 'graded' });
    expect(Object.keys(second.feedback)).toEqual(['incorrect']);
    const gaps = (doc.omissions as Json[])
      .filter((o) => o.path === '/slides/1' && o.message.startsWith('classic.quiz-settings: '))
      .map((o) => (o.message as string).slice('classic.quiz-settings: '.length));
    for (const gap of [
      'points: A unique enabled, included, non-partial graded score without a negative penalty was not established.',
      'correct: The message contains an unknown or unsupported runtime variable.',
      'incorrect: Multiple failure-caption levels are not represented by the single incorrect message.',
      'tryAgain: The source message is empty or unavailable.',
      'timeLimit: The source question has an active time limit.',
    ])
      expect(gaps).toContain(gap);
    expect((doc.omissions as Json[]).some((o) => o.path === '/slides/0' && /quiz-settings/.test(o.message))).toBe(
      false,
    );
    expect(textRuns.lost).toBe(0);
  });

  it('gives question objects their roles: submit, back and skip buttons, answer buttons, feedback and review area', async () => {
    const { p } = quizProject(80);
    const ids: Record<string, number> = {};
    const settings = question(p, [true, false], 10008, (list) => {
      ids.submit = p.caption(list, 'Submit', box(10, 300, 80, 30), [], 91);
      ids.back = p.caption(list, 'Back', box(100, 300, 80, 30), [], 10182);
      ids.skip = p.caption(list, 'Skip', box(200, 300, 80, 30), [], 10180);
      ids.first = p.caption(list, 'Answer 1', box(10, 100, 200, 30), [], 10089);
      ids.second = p.caption(list, 'Answer 2', box(10, 140, 200, 30), [], 10089);
      ids.stranger = p.caption(list, 'Maybe', box(10, 180, 200, 30), [], 10089);
      ids.feedback = p.caption(list, 'Correct - well done', box(300, 100, 200, 40), [], 10166);
      ids.review = p.caption(list, 'Review', box(300, 200, 200, 40), [], 94);
      ids.title = p.caption(list, 'Question 1', box(10, 10, 300, 40), [], 86);
      p.add(
        194,
        [
          [2186, 3, 1],
          [82, 10, '#eeeeee'],
        ],
        ids.title,
      );
    });
    const { doc, textRuns } = await run(p);
    const slide = doc.slides[0];
    const byRecord = (id: number) => slide.objects.find((o: Json) => o.sourceRef.id === String(id));
    const role = (id: number) => byRecord(id).vendorExtensions?.captivateClassic?.quizRole;
    const q = doc.questions[0];
    expect(slide.triggers.map((t: Json) => [t.id, t.event.objectId, t.actions])).toEqual([
      [`classic-quiz-submit-${ids.submit}`, byRecord(ids.submit!).id, [{ type: 'submitQuestion', questionId: q.id }]],
      [`classic-quiz-back-${ids.back}`, byRecord(ids.back!).id, [{ type: 'previousSlide' }]],
      [`classic-quiz-skip-${ids.skip}`, byRecord(ids.skip!).id, [{ type: 'nextSlide' }]],
    ]);
    expect([ids.back, ids.skip].map((id) => [byRecord(id!).type, byRecord(id!).text.plain])).toEqual([
      ['button', 'Back'],
      ['button', 'Skip'],
    ]);
    expect(byRecord(ids.first!).vendorExtensions.captivateClassic).toMatchObject({
      quizRole: 'choice',
      choiceId: q.choices[0].id,
    });
    expect(byRecord(ids.second!).vendorExtensions.captivateClassic.choiceId).toBe(q.choices[1].id);
    expect(role(ids.stranger!)).toBeUndefined();
    expect(q.responseVariableId).toBe(`${q.id}_response`);
    expect(doc.variables).toContainEqual({
      id: `${q.id}_response`,
      name: `${q.id}_response`,
      type: 'text',
      kind: 'user',
      defaultValue: '',
    });
    expect(byRecord(ids.feedback!)).toMatchObject({
      type: 'text',
      initiallyHidden: true,
      text: { plain: 'Correct - well done' },
    });
    expect([role(ids.review!), byRecord(ids.review!).initiallyHidden]).toEqual(['reviewArea', true]);
    expect(byRecord(ids.title!)).toMatchObject({
      type: 'shape',
      shape: { kind: 'rectangle', fill: { type: 'solid', color: '#eeeeee' } },
      text: { plain: 'Question 1' },
    });
    const found = messages(doc);
    // Only the answer button that matched no answer keeps its unsupported-class finding.
    expect(found.filter((m) => m.startsWith('classic.object-unsupported'))).toEqual([
      'classic.object-unsupported: class-10089',
    ]);
    expect(found).toContain(
      'classic.quiz-choice-control: This answer button could not be matched to one answer; the learner answers in the question panel instead.',
    );
    expect(found.some((m) => m.startsWith('classic.quiz-feedback-caption: '))).toBe(true);
    expect(textRuns.lost).toBe(0);
    void settings;
  });

  it('binds result value fields to quiz properties and gives the review, retake and continue buttons their actions', async () => {
    const { p, quiz } = quizProject(50);
    question(p, [true, false]);
    const score = p.add(148, [
      [1031, 1, 'cpQuizInfoPointsscored'],
      [1032, 1, '0'],
      [1033, 3, 1],
    ]);
    const slideRecord = results(p, quiz, false);
    const list = [...p.records.values()].find(
      (r) => r.type === 69 && r.props.some((x) => x[0] === 2 && x[2] === slideRecord),
    )!.id;
    const review = p.caption(list, 'Review', box(10, 400, 80, 30), [], 103);
    const retake = p.caption(list, 'Retake', box(100, 400, 80, 30), [], 175);
    const next = p.caption(list, 'Continue', box(200, 400, 80, 30), [], 10119);
    const { doc } = await run(p);
    const slide = doc.slides[1];
    const quizId = doc.quizzes[0].id;
    const byRecord = (id: number) => slide.objects.find((o: Json) => o.sourceRef.id === String(id));
    const fields = slide.objects.filter((o: Json) => o.sourceRef.kind === 'class-111');
    expect(fields[0].text.paragraphs[0].runs).toEqual([{ variableId: `classic-variable-${score}` }]);
    expect(fields[0].vendorExtensions.captivateClassic.storedText).toBe('0');
    expect(doc.variables).toContainEqual(
      expect.objectContaining({
        id: `classic-variable-${score}`,
        kind: 'quizProperty',
        quizId,
        quizProperty: 'scorePoints',
      }),
    );
    expect(fields[1].text.plain).toBe('1');
    expect(messages(doc).filter((m) => m.startsWith('classic.quiz-result-field'))).toHaveLength(5);
    expect(slide.triggers.map((t: Json) => [t.id, t.event.objectId ?? null, t.actions])).toEqual([
      [`classic-quiz-results-${slideRecord}`, null, [{ type: 'submitQuiz', quizId }]],
      [`classic-quiz-review-${review}`, byRecord(review).id, [{ type: 'reviewQuiz', quizId }]],
      [`classic-quiz-retake-${retake}`, byRecord(retake).id, [{ type: 'retryQuiz', quizId }]],
      [`classic-quiz-continue-${next}`, byRecord(next).id, [{ type: 'nextSlide' }]],
    ]);
  });

  it('a results slide gets a results view whose timeline start submits the quiz; two visible score fields give none', async () => {
    const { p, quiz } = quizProject(50);
    question(p, [true, false]);
    results(p, quiz, false);
    results(p, quiz, true);
    const { doc } = await run(p);
    const [, good, bad] = doc.slides;
    expect(good.kind).toBe('results');
    expect(good.results).toMatchObject({ quizId: doc.quizzes[0].id });
    expect(good.triggers[0]).toMatchObject({
      event: { type: 'timelineStart' },
      actions: [{ type: 'submitQuiz', quizId: doc.quizzes[0].id }],
    });
    expect(bad.kind).toBe('content');
    expect(
      messages(doc).some((m) =>
        m.startsWith('Quiz result totals and review/retake behavior need target-specific reconstruction.'),
      ),
    ).toBe(true);
    expect(doc.quizzes[0].resultsSlideId).toBe(good.id);
  });

  it('accounts for every slide, object and question record of a fixture', async () => {
    const { p } = quizProject(80);
    const settings = question(p, [true, false]);
    const { list } = p.page('Plain');
    const caption = p.caption(list, 'Text');
    const { doc } = await run(p);
    const slideIds = [...p.records.values()].filter((r) => [30, 77].includes(r.type)).map((r) => String(r.id));
    expect(unaccountedNativeIds(doc, [...slideIds, String(settings), String(caption)])).toEqual([]);
  });
});

describe('through the import pipeline', () => {
  it('converts a .cptx through the dispatch entry', async () => {
    const p = new Classic();
    const { list } = p.page('One');
    p.caption(list, 'Hello');
    const result = await importCourseFile(p.bytes(), { fileName: 'lesson.cptx' });
    expect((result.document as Json).source.format).toBe('captivateClassic');
  });
});
