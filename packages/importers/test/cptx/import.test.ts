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
    const { doc } = await run(p);
    const text = messages(doc);
    expect(text.filter((m) => m === 'classic.stage-links: unverified-stage-member-owner')).toHaveLength(1);
    expect(text.filter((m) => m === 'classic.stage-links: repeated-stage-member')).toHaveLength(1);
    expect(text).toContain('classic.stage-links: missing-or-duplicate-child');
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
    p.page('Inherited', 30, [
      [1911, 6, false],
      [1968, 3, master],
    ]);
    p.page('Lost master', 30, [
      [1911, 6, false],
      [1968, 3, 77777],
    ]);
    p.page('Silent', 30, [[443, 2, 88888]]);
    const { doc } = await run(p);
    expect(doc.slides[0].background).toMatchObject({ fill: { type: 'solid', color: '#336699' } });
    expect(doc.slides[1].background).toMatchObject({ fill: { type: 'solid', color: '#ffcc00' }, inherit: true });
    expect(doc.slides[2].background).toBeUndefined();
    const text = messages(doc);
    expect(text.some((m) => m.startsWith('The selected template background could not be resolved.'))).toBe(true);
    expect(text.some((m) => m.startsWith('Referenced slide narration could not be imported.'))).toBe(true);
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
  function question(p: Classic, correct: boolean[], settingsClass = 10008) {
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
    void list;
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
