import { describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { validateDocument } from '@dunmarrow/zoz';
import { importCourseFile } from '../../src/index.js';
import { importPublishedStoryline, derivedInitialState } from '../../src/storyline/published.js';
import { parseProvideData, scriptBodies } from '../../src/storyline/payload.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { provideData, publishedZip, textLib, type PublishedFixture } from './published-writer.js';
import { twoSlides } from './published-fixtures.js';

type Json = Record<string, any>;

async function imported(f: PublishedFixture): Promise<Json> {
  const { document } = await importPublishedStoryline(publishedZip(f));
  expect(validateDocument(document).valid).toBe(true);
  return document;
}
const messages = (doc: Json): string[] => (doc.omissions ?? []).map((o: Json) => o.message);

describe('payload files', () => {
  it.each([
    ['no call', 'var x = 1;', 'not a globalProvideData() file'],
    ['no type quote', 'globalProvideData(data, x)', 'globalProvideData: no type-token quote'],
    ['open type token', "globalProvideData('data", 'globalProvideData: unterminated type token'],
    ['no argument quote', "globalProvideData('data', {})", 'globalProvideData: no JSON-arg quote'],
  ])('refuses %s', (_name, text, message) => {
    expect(() => parseProvideData(text)).toThrow(message);
  });

  it('unescapes the argument and keeps other backslashes', () => {
    expect(parseProvideData(provideData('slide', { a: "it's", b: 'c:\\d', c: '\n' }))).toEqual({
      type: 'slide',
      value: { a: "it's", b: 'c:\\d', c: '\n' },
    });
  });

  it('finds script bodies by counting braces and gives up on unbalanced text quickly', () => {
    const scripts = scriptBodies(
      'window.Script1 = function() { if (a) { b(); } }\nScript2 = function(){ }\nScript1 = function() { later(); }',
    );
    expect([...scripts]).toEqual([['Script1', 'later();']]);
    expect(scriptBodies(`Script9 = function() {${'{'.repeat(1_000_000)}`).size).toBe(0);
  });
});

describe('published package import', () => {
  it('builds slides, sections, objects, text, variables and assets', async () => {
    const doc = await imported(twoSlides);
    expect(doc.title).toBe('Published fixture');
    expect(doc.canvas).toEqual({ layout: 'fixed', width: 960, height: 540 });
    expect(doc.sections).toEqual([
      expect.objectContaining({ title: 'Scene One', slideIds: doc.slides.map((s: Json) => s.id) }),
    ]);
    const [s1] = doc.slides;
    expect(s1.durationSeconds).toBe(4);
    expect(s1.background.fill).toEqual({
      type: 'gradient',
      gradient: {
        angleDeg: 90,
        kind: 'linear',
        stops: [
          { color: '#FF0000', position: 0 },
          { color: '#0000FF', position: 1 },
        ],
      },
    });
    const byRef = Object.fromEntries(s1.objects.map((o: Json) => [o.sourceRef.id, o]));
    expect(s1.objects.map((o: Json) => o.sourceRef.id)).toEqual(['pic', 'btn', 'grp', 'entry', 'web']);
    expect(byRef.btn).toMatchObject({
      type: 'button',
      name: 'Next button',
      bounds: { x: 10, y: 20, width: 100, height: 40 },
    });
    expect(byRef.grp.children[0]).toMatchObject({
      type: 'text',
      bounds: { x: 105, y: 105, width: 10, height: 10 },
      text: { plain: 'Inside' },
    });
    expect(byRef.pic.image.assetId).toBe(doc.assets[0].id);
    expect(byRef.web).toMatchObject({ type: 'other', nativeKind: 'webobject' });
    const progress = doc.variables.find((v: Json) => v.name === 'Project.Progress');
    expect(progress).toMatchObject({ kind: 'system', type: 'number' });
    const runs = byRef.btn.text.paragraphs[0].runs;
    expect(runs.filter((r: Json) => r.variableId).map((r: Json) => r.variableId)).toEqual([
      progress.id,
      doc.variables.find((v: Json) => v.name === 'Score').id,
    ]);
    expect(messages(doc)).toContain(
      'Text references the Storyline variable "Unknown" (%Unknown%), which data.js does not declare and which is not a Storyline built-in; the reference was kept as literal text.',
    );
    expect(byRef.entry.input.variableId).toBe(doc.variables.find((v: Json) => v.name === 'Name').id);
    expect(doc.assets.map((a: Json) => [a.uri, a.availability])).toEqual([
      ['story_content/pic.png', 'present'],
      ['javascript:alert(1)', 'missing'],
      ['../../secret.png', 'missing'],
      ['https://tracker.example/x.png', 'missing'],
    ]);
    expect(messages(doc)).toContain('data.js variables[2] has no name and was skipped.');
    expect(
      unaccountedNativeIds(doc, ['s1', 's2', 'sc1', 'btn', 'pic', 'grp', 'inner', 'entry', 'web', 's1.pop']),
    ).toEqual([]);
  });

  it('turns events and actions into triggers', async () => {
    const doc = await imported(twoSlides);
    const [s1, s2] = doc.slides;
    const btn = s1.objects.find((o: Json) => o.sourceRef.id === 'btn');
    const web = s1.objects.find((o: Json) => o.sourceRef.id === 'web');
    const byObject = (id: string) => s1.triggers.find((t: Json) => t.event.objectId === id);
    expect(byObject(btn.id)).toMatchObject({
      event: { type: 'click', objectId: btn.id },
      actions: [{ type: 'goToSlide', slideId: s2.id }],
    });
    const tick = s1.triggers.find((t: Json) => t.event.type === 'timelineStart');
    expect(tick.actions).toEqual([
      { type: 'delay', durationSeconds: 2.5 },
      { type: 'showLayer', layerId: s1.layers[0].id },
    ]);
    const webTrigger = byObject(web.id);
    expect(webTrigger.actions[0]).toMatchObject({ type: 'unmapped' });
    expect(webTrigger.actions[1]).toEqual({
      type: 'setVariable',
      variableId: doc.variables.find((v: Json) => v.name === 'Score').id,
      operator: 'subtract',
      value: { literal: 2 },
    });
    expect(s1.layers[0].triggers[0].actions).toEqual([{ type: 'hideLayer', layerId: s1.layers[0].id }]);
    expect(messages(doc).some((m) => m.startsWith('Storyline "openurl" action was not imported.'))).toBe(true);
    expect(
      messages(doc).some((m) =>
        m.startsWith('Storyline runs an action on this slide when the timeline reaches 2.5 s.'),
      ),
    ).toBe(true);
  });

  it.each<[string, PublishedFixture, string]>([
    ['no data.js', { omitData: true }, 'storyline:data.js missing html5/data/js/data.js.'],
    [
      'a broken data.js',
      { files: { 'html5/data/js/data.js': 'var x;' } },
      'storyline:data.js failed to parse html5/data/js/data.js: not a globalProvideData() file',
    ],
    [
      'a deeply nested data.js',
      {
        files: { 'html5/data/js/data.js': `globalProvideData('data', '${'['.repeat(100_000)}${']'.repeat(100_000)}')` },
      },
      'storyline:data.js failed to parse html5/data/js/data.js: JSON nests deeper than 512 levels',
    ],
  ])('imports a placeholder slide on 720 x 540 with %s', async (_name, f, message) => {
    const doc = await imported(f);
    expect(doc.slides).toHaveLength(1);
    expect(doc.canvas).toEqual({ layout: 'fixed', width: 720, height: 540 });
    expect(messages(doc)).toContain(message);
    expect(messages(doc)).toContain(
      'No content slides were found in data.js; a placeholder slide was emitted so the document remains valid.',
    );
  });

  it('skips a slide entry without ids and refuses slide files outside the package', async () => {
    const doc = await imported({
      data: {
        scenes: [
          {
            id: 'a',
            slides: [{ title: 'nameless' }, { id: 'x', html5url: '../../x.js' }, { id: 'y', html5url: '/etc/passwd' }],
          },
        ],
      },
    });
    expect(doc.slides.map((s: Json) => s.sourceRef.id)).toEqual(['x', 'y']);
    expect(messages(doc)).toContain(
      'data.js scenes[0].slides[0] has neither id nor lmsId; skipped because deterministic ZOZ ids require native identity.',
    );
    expect(messages(doc)).toContain('Per-slide file "../../x.js" referenced by slide "x" is missing from the package.');
    expect(messages(doc)).toContain(
      'Per-slide file "/etc/passwd" referenced by slide "y" is missing from the package.',
    );
  });

  it('reports a frame with a DTD and keeps the default theme', async () => {
    const doc = await imported({
      ...twoSlides,
      files: { ...twoSlides.files, 'story_content/frame.xml': '<!DOCTYPE x [<!ENTITY a "b">]><frame/>' },
    });
    expect(
      messages(doc).some((m) => m.startsWith('storyline:frame.xml failed to read or parse story_content/frame.xml: ')),
    ).toBe(true);
  });

  it('goes through the dispatcher as storyline-published', async () => {
    const result = await importCourseFile(publishedZip(twoSlides), { fileName: 'course.zip' });
    expect(result.kind).toBe('storyline-published');
    expect(result.document.slides).toHaveLength(2);
  });

  it('gives identical bytes on a second run, also under another locale', async () => {
    const first = JSON.stringify((await importPublishedStoryline(publishedZip(twoSlides))).document);
    expect(JSON.stringify((await importPublishedStoryline(publishedZip(twoSlides))).document)).toBe(first);
    const jiti = new URL('../../../../node_modules/.bin/jiti', import.meta.url).pathname;
    const child = spawnSync(jiti, [new URL('./import-child.ts', import.meta.url).pathname], {
      env: { ...process.env, LC_ALL: 'tr_TR.UTF-8', LANG: 'tr_TR.UTF-8' },
      encoding: 'utf8',
    });
    if (child.status !== 0) throw new Error(child.stderr);
    expect(child.stdout).toBe(first);
  }, 60_000);
});

describe('published questions and scorings', () => {
  const slideOf = (interactions: unknown[]) => ({
    data: {
      scenes: [{ id: 'sc', slides: [{ id: 'q1s', interactions }] }],
      scorings: [{ id: 'final', type: 'pass', passPercent: 80, failStatus: 'incomplete' }],
    },
    slides: { q1s: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] } },
  });
  const choices = [
    { id: 'choices.choice_a', text: 'Paris' },
    { id: 'choices.choice_b', text: 'Rome' },
  ];
  const answer = (...ids: string[]) => ({
    status: 'correct',
    correctPoints: 10,
    evaluate: { statements: ids.map((choiceid) => ({ choiceid })) },
  });

  it('makes a multiple-choice question, a quiz and its tracking from the scoring', async () => {
    const doc = await imported(
      slideOf([
        { id: 'i1', type: 'MultipleChoice', prompt: 'Capital?', choices, answers: [answer('choices.choice_a')] },
      ]),
    );
    const [q] = doc.questions;
    expect(q).toMatchObject({
      type: 'multiple_choice',
      answerKeyStatus: 'declared',
      prompt: { plain: 'Capital?' },
      scoring: { mode: 'graded', correctPoints: 10 },
    });
    expect(q.correctChoiceId).toBe(q.choices[0].id);
    expect(doc.slides[0]).toMatchObject({ kind: 'question', questionId: q.id });
    expect(doc.quizzes).toEqual([
      expect.objectContaining({
        title: 'Course Quiz',
        questionIds: [q.id],
        passingScore: { percent: 80 },
        reportToLms: true,
      }),
    ]);
    expect(doc.tracking).toMatchObject({
      reportedQuizId: doc.quizzes[0].id,
      reportOnFail: 'incomplete',
      success: { quizId: doc.quizzes[0].id, requirePass: true },
    });
  });

  it.each([
    [
      'two true and false choices',
      {
        id: 'i1',
        type: 'Other',
        choices: [
          { id: 'choices.t', text: 'True' },
          { id: 'choices.f', text: 'False' },
        ],
        answers: [answer('choices.f')],
      },
      { type: 'true_false', correctValue: false, answerKeyStatus: 'declared' },
    ],
    [
      'a multiple choice with two correct answers',
      { id: 'i1', type: 'MultipleChoice', choices, answers: [answer('choices.choice_a', 'choices.choice_b')] },
      { type: 'multiple_response', answerKeyStatus: 'declared' },
    ],
    [
      'a fill-in',
      { id: 'i1', type: 'FillIn', choices: [{ id: 'choices.x', text: 'Paris' }], answers: [answer('choices.x')] },
      { type: 'fill_in_blank', acceptedAnswers: [{ text: 'Paris' }] },
    ],
    [
      'a choice without a key',
      { id: 'i1', type: 'MultipleChoice', choices, answers: [] },
      { type: 'multiple_choice', answerKeyStatus: 'unresolved' },
    ],
    [
      'an unknown kind with one choice',
      { id: 'i1', type: 'Hotspot', choices: [choices[0]] },
      { type: 'fill_in_blank', answerKeyStatus: 'unresolved' },
    ],
    [
      'an unknown kind with two choices',
      { id: 'i1', type: 'Hotspot', choices, answers: [answer('choices.choice_b')] },
      { type: 'multiple_choice', answerKeyStatus: 'declared' },
    ],
  ])('reads %s', async (_name, interaction, expected) => {
    const doc = await imported(slideOf([interaction]));
    expect(doc.questions[0]).toMatchObject(expected);
  });

  const scale = [
    { id: 'choices.c1', text: 'Agree' },
    { id: 'choices.c2', text: '' },
  ];
  const statements = [
    { id: 'statements.s1', text: 'Clear' },
    { id: 'statements.s2', text: 'Useful' },
  ];
  const pairAnswer = {
    status: 'correct',
    evaluate: {
      statements: [
        { statementid: 'statements.s1', choiceid: 'choices.c2' },
        { statementid: 'statements.s2', choiceid: 'choices.c1' },
      ],
    },
  };
  it.each<[string, Json, (q: Json) => void, string | undefined]>([
    [
      'a survey as a likert question',
      { id: 'i1', type: 'Likert', issurvey: true, prompt: 'Rate', choices: scale, statements },
      (q) => {
        expect(q).toMatchObject({
          type: 'likert',
          scoring: { mode: 'survey' },
          scale: [
            { value: 1, label: 'Agree' },
            { value: 2, label: 'Option 2' },
          ],
        });
        expect(q.statements.map((x: Json) => x.content.plain)).toEqual(['Clear', 'Useful']);
        expect(q.answerKeyStatus).toBeUndefined();
      },
      undefined,
    ],
    [
      'a survey without statements',
      { id: 'i1', type: 'Likert', issurvey: true, prompt: 'Rate it', choices: scale },
      (q) => {
        expect(q.statements.map((x: Json) => x.content.plain)).toEqual(['Rate it']);
      },
      undefined,
    ],
    [
      'matching statements to choices',
      { id: 'i1', type: 'Matching', prompt: 'Pair', choices: scale, statements, answers: [pairAnswer] },
      (q) => {
        expect(q.sources.map((x: Json) => x.content.plain)).toEqual(['Clear', 'Useful']);
        expect(q.correctPairs).toEqual([
          { sourceId: q.sources[0].id, targetId: q.targets[1].id },
          { sourceId: q.sources[1].id, targetId: q.targets[0].id },
        ]);
        expect(q.answerKeyStatus).toBe('declared');
      },
      undefined,
    ],
    [
      'matching halves of the choices',
      { id: 'i1', type: 'Matching', choices: [...statements, ...scale], answers: [pairAnswer] },
      (q) => {
        expect([q.sources.length, q.targets.length]).toEqual([2, 2]);
        expect(q.correctPairs).toHaveLength(2);
      },
      undefined,
    ],
    [
      'matching without a complete key',
      {
        id: 'i1',
        type: 'Matching',
        choices: scale,
        statements,
        answers: [
          { status: 'correct', evaluate: { statements: [{ statementid: 'statements.s1', choiceid: 'choices.c2' }] } },
        ],
      },
      (q) => {
        expect(q).toMatchObject({ answerKeyStatus: 'unresolved' });
        expect(q.correctPairs).toBeUndefined();
      },
      'Matching interaction "i1" on slide "q1s" has no complete declared source-to-target answer key.',
    ],
  ])('reads %s', async (_name, interaction, check, message) => {
    const doc = await imported(slideOf([interaction]));
    check(doc.questions[0]);
    if (message) expect(messages(doc)).toContain(message);
  });

  it('reads quiz properties of the imported quiz and keeps those of another quiz as plain numbers', async () => {
    const cond = (ref: string) => ({
      kind: 'if_action',
      condition: { left: { type: 'var', value: ref }, operator: 'gte', right: { type: 'number', value: 80 } },
      thenActions: [{ kind: 'close_player' }],
    });
    const f = slideOf([
      { id: 'i1', type: 'MultipleChoice', prompt: 'Capital?', choices, answers: [answer('choices.choice_a')] },
    ]);
    (f.slides as Json).q1s.slideLayers[0].events = [
      { kind: 'ontimelinecomplete', actions: [cond('_player.final.$PercentScore'), cond('_player.other.$Score')] },
    ];
    const doc = await imported(f);
    const byName = Object.fromEntries(doc.variables.map((v: Json) => [v.name, v]));
    expect(byName['_player.final.$PercentScore']).toMatchObject({
      kind: 'quizProperty',
      type: 'number',
      quizId: doc.quizzes[0].id,
      quizProperty: 'scorePercent',
    });
    expect(byName['_player.other.$Score']).toMatchObject({
      kind: 'user',
      type: 'number',
      defaultValue: 0,
      vendorExtensions: { storyline: { unresolvedQuizProperty: 'other' } },
    });
    expect(doc.slides[0].triggers[0].actions[0].condition.left).toEqual({
      variableId: byName['_player.final.$PercentScore'].id,
    });
    expect(messages(doc)).toContain(
      'Storyline quiz property "_player.other.$Score" names a quiz that was not imported; it became a plain number variable that stays 0 and never follows a score.',
    );
  });

  it('skips a survey with one scale choice', async () => {
    const doc = await imported(
      slideOf([{ id: 'i1', type: 'Likert', issurvey: true, choices: [scale[0]], statements }]),
    );
    expect(doc.questions).toBeUndefined();
    expect(messages(doc)).toContain(
      'Survey interaction "i1" on slide "q1s" has fewer than 2 scale choices and could not be represented as a Likert question.',
    );
  });

  it('sets slides-viewed completion and no quiz for view-only scorings', async () => {
    const f = slideOf([]);
    (f.data as any).scorings = [{ type: 'view', viewThreshold: 3 }];
    const doc = await imported(f);
    expect(doc.quizzes).toBeUndefined();
    expect(doc.tracking.completion).toEqual({
      criterion: 'slidesViewed',
      nativeCriterion: 'view',
      slidesViewedCount: 3,
    });
  });
});

describe('published timeline', () => {
  it('derives initial visibility and timing from the timeline and consumes the timed shows', async () => {
    const show = (id: string, time: number) => ({
      kind: 'ontimelinetick',
      time,
      actions: [{ kind: 'show', objRef: { type: 'string', value: `_this.${id}` } }],
    });
    const hide = (id: string, time: number) => ({
      kind: 'ontimelinetick',
      time,
      actions: [{ kind: 'hide', objRef: { type: 'string', value: `_this.${id}` } }],
    });
    const shape = (id: string) => ({
      kind: 'vectorshape',
      accType: 'text',
      id,
      xPos: 0,
      yPos: 0,
      width: 10,
      height: 10,
      textLib: textLib(id, id),
    });
    const doc = await imported({
      data: { scenes: [{ id: 'sc', slides: [{ id: 's1' }] }] },
      slides: {
        s1: {
          width: 720,
          height: 540,
          slideLayers: [
            {
              isBaseLayer: true,
              objects: [shape('a'), shape('b'), shape('c')],
              timeline: { duration: 5000, events: [show('a', 0), show('b', 1000), hide('b', 3000)] },
            },
          ],
        },
      },
    });
    const byRef = Object.fromEntries(doc.slides[0].objects.map((o: Json) => [o.sourceRef.id, o]));
    expect(byRef.a.initiallyHidden).toBeUndefined();
    expect(byRef.b).toMatchObject({ timing: { startSeconds: 1, durationSeconds: 2 } });
    expect(byRef.c.initiallyHidden).toBe(true);
    // The show at 0 s stays a trigger; the timed show and hide of b became its timing.
    expect(doc.slides[0].triggers.map((t: Json) => t.actions.map((a: Json) => a.type))).toEqual([['showObject']]);
  });
});

describe('published initial states', () => {
  const states = ['_default', '_default_Hover', '_default_Down_Visited', 'Selected'];
  const v = (name: string, value: unknown) => ({ name, value });
  it.each<[string, unknown[], { state?: string; message?: string }]>([
    ['the default state', [v('_state', '_default')], {}],
    ['a named state', [v('_state', 'Selected')], { state: 'Selected' }],
    [
      'flags in any order',
      [v('_state', '_default'), v('_visited', 'true'), v('_down', true), v('_savevisited', true)],
      { state: '_default_Down_Visited' },
    ],
    [
      'an unknown state',
      [v('_state', 'Gone')],
      {
        message:
          'Storyline object starts in state "Gone", which is not one of its published states; no initial state was set.',
      },
    ],
    [
      'an unknown flag',
      [v('_state', '_default'), v('_checked', true)],
      {
        message:
          'Storyline object starts with state "_default" and flag(s) "_checked" on; the importer does not know which state those flags name, so no initial state was set.',
      },
    ],
    [
      'a missing combination',
      [v('_state', '_default'), v('_disabled', true)],
      {
        message:
          'Storyline object starts in state "_default" with _disabled on, and has no published state for that combination; no initial state was set.',
      },
    ],
  ])('derives %s', (_name, variables, expected) => {
    expect(derivedInitialState({ variables }, states)).toEqual(expected);
  });
});

describe('published actions', () => {
  const shape = (id: string, extra: Json = {}) => ({
    kind: 'vectorshape',
    accType: 'button',
    id,
    xPos: 0,
    yPos: 0,
    width: 10,
    height: 10,
    textLib: textLib(id, id),
    ...extra,
  });
  const ref = (value: string) => ({ type: 'string', value });
  const fixture = (actions: Json[], extra: Json = {}): PublishedFixture => ({
    data: {
      scenes: [
        { id: 'sc1', slides: [{ id: 's1' }, { id: 's2' }] },
        { id: 'sc2', slides: [{ id: 's3' }] },
      ],
      ...extra,
    },
    slides: {
      s1: {
        width: 720,
        height: 540,
        slideLayers: [
          {
            isBaseLayer: true,
            objects: [
              shape('btn', {
                states: [{ name: '_default' }, { name: 'Selected' }, { name: '_default_Hover' }],
                events: [{ kind: 'onrelease', actions }],
              }),
              shape('plain'),
            ],
          },
        ],
      },
      s2: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] },
      s3: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] },
    },
    files: { 'story_content/user.js': 'window.Script1 = function()\n{\n  console.log("hi");\n};\n' },
  });
  const objectId = (doc: Json, native: string) => doc.slides[0].objects.find((o: Json) => o.sourceRef.id === native).id;

  it.each<[string, Json, (doc: Json) => Json, string?]>([
    [
      'gotoscene',
      { kind: 'gotoscene', objRef: ref('_player.sc2') },
      (d) => ({ type: 'goToSection', sectionId: d.sections[1].id }),
    ],
    [
      'setobjstate',
      { kind: 'setobjstate', objRef: ref('_parent.btn'), stateRef: ref('Selected') },
      (d) => ({ type: 'setState', objectId: objectId(d, 'btn'), state: 'Selected' }),
    ],
    [
      'setobjstate to a missing state',
      { kind: 'setobjstate', objRef: ref('_parent.btn'), stateRef: ref('Gone') },
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline setobjstate sets "btn" to state "Gone", which the object does not have; no state was set or added.',
    ],
    [
      'set_enabled on the owner',
      { kind: 'set_enabled', objRef: ref('_this'), enable: false },
      (d) => ({ type: 'disableObject', objectId: objectId(d, 'btn') }),
    ],
    [
      'a built-in hover group',
      { kind: 'exe_actiongroup', objRef: ref('_this.ActGrpSetHoverState') },
      (d) => ({ type: 'setState', objectId: objectId(d, 'btn'), state: '_default_Hover' }),
    ],
    [
      'a built-in group on another object',
      { kind: 'exe_actiongroup', objRef: ref('_parent.plain.ActGrpSetStatesFinal') },
      (d) => ({ type: 'setState', objectId: objectId(d, 'plain'), state: '_default' }),
    ],
    [
      'a built-in group for a missing state',
      { kind: 'exe_actiongroup', objRef: ref('_this.ActGrpSetDownState') },
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline built-in state group "ActGrpSetDownState" sets "btn" to "_default_Down", which the object does not have; no state was set or added.',
    ],
    [
      'EvaluateQuiz of an imported quiz',
      { kind: 'exe_actiongroup', objRef: ref('_player.final.EvaluateQuiz') },
      (d) => ({ type: 'submitQuiz', quizId: d.quizzes[0].id }),
    ],
    [
      'EvaluateQuiz of another quiz',
      { kind: 'exe_actiongroup', objRef: ref('_player.other.EvaluateQuiz') },
      () => ({
        type: 'unmapped',
        nativeKind: 'exe_actiongroup',
        description: 'Storyline EvaluateQuiz names a quiz that was not imported.',
      }),
      'Storyline EvaluateQuiz names a quiz that was not imported.',
    ],
    [
      'an unknown group',
      { kind: 'exe_actiongroup', objRef: ref('_this.Mine') },
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline exe_actiongroup target "_this.Mine" did not resolve to an action group.',
    ],
    [
      'lightbox',
      { kind: 'lightbox', objRef: ref('_player.sc1.s2') },
      (d) => ({ type: 'lightboxSlide', slideId: d.slides[1].id }),
    ],
    [
      'lightbox of its own slide',
      { kind: 'lightbox', objRef: ref('_player.sc1.s1') },
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline "lightbox" target "_player.sc1.s1" did not resolve to a distinct imported slide.',
    ],
    [
      'complete_course',
      { kind: 'complete_course', status: 'Pass' },
      () => ({ type: 'completeCourse', status: 'passed' }),
    ],
    ['media_seek', { kind: 'media_seek', seekTime: 1500 }, () => ({ type: 'seekTimeline', timeSeconds: 1.5 })],
    [
      'a quiz review',
      { kind: 'nextviewedslide', objRef: ref('_player.final') },
      (d) => ({ type: 'reviewQuiz', quizId: d.quizzes[0].id }),
    ],
    [
      'a review of another quiz',
      { kind: 'nextviewedslide', objRef: ref('_player.other') },
      () => expect.objectContaining({ type: 'unmapped', nativeKind: 'nextviewedslide' }),
      'Storyline review action "nextviewedslide" names no imported quiz ("_player.other").',
    ],
    [
      'a script by id',
      { kind: 'exe_javascript', id: 'Script1' },
      () => ({ type: 'executeJavaScript', code: expect.stringContaining('console.log("hi")') }),
    ],
  ])('%s', async (_name, action, expected, message) => {
    const doc = await imported(fixture([action], withQuiz));
    const [t] = doc.slides[0].triggers;
    expect(t.actions).toEqual([expected(doc)]);
    if (message)
      expect(doc.omissions).toContainEqual(
        expect.objectContaining({ path: '/slides/0/triggers/0/actions/0', message }),
      );
  });

  const reset = { kind: 'resetquiz', objRef: ref('_player.final') };
  const jump = (to: string) => ({ kind: 'gotoplay', objRef: ref(`_player.sc1.${to}`) });
  const adjust = { kind: 'adjustvar', variable: 'Tries', operator: 'add', value: { type: 'number', value: 1 } };
  it.each<[string, Json[], (doc: Json) => Json[], string?]>([
    [
      'a reset that ends with the jump to the first question',
      [reset, adjust, jump('s2')],
      (d) => [expect.objectContaining({ type: 'setVariable' }), { type: 'retryQuiz', quizId: d.quizzes[0].id }],
    ],
    [
      'a reset that jumps elsewhere',
      [reset, jump('s1')],
      () => [expect.objectContaining({ type: 'unmapped', nativeKind: 'resetquiz' })],
      'Storyline "resetquiz" followed by a jump to "_player.sc1.s1" does not go to the quiz\'s first question, so it has no ZOZ equivalent (ZOZ retryQuiz resets and enters the first question).',
    ],
    [
      'a reset without a jump',
      [reset],
      () => [expect.objectContaining({ type: 'unmapped', nativeKind: 'resetquiz' })],
      'Storyline "resetquiz" resets the quiz without moving, and this action list does not end with a jump to the quiz\'s first question, so it has no ZOZ equivalent (ZOZ retryQuiz resets and enters the first question).',
    ],
  ])('folds %s', async (_name, actions, expected, message) => {
    const doc = await imported(fixture(actions, withQuiz));
    expect(doc.slides[0].triggers[0].actions).toEqual(expected(doc));
    if (message) expect(messages(doc)).toContain(message);
  });

  const withQuiz = {
    scenes: [
      {
        id: 'sc1',
        slides: [
          { id: 's1' },
          {
            id: 's2',
            interactions: [
              {
                id: 'i1',
                type: 'MultipleChoice',
                choices: [
                  { id: 'a', text: 'A' },
                  { id: 'b', text: 'B' },
                ],
                answers: [{ status: 'correct', evaluate: { statements: [{ choiceid: 'a' }] } }],
              },
            ],
          },
        ],
      },
      { id: 'sc2', slides: [{ id: 's3' }] },
    ],
    scorings: [{ id: 'final', type: 'pass', passPercent: 80 }],
  };
});

describe('published player frame and slide map', () => {
  const frame = [
    '<frame default_layout="npnxnanbnsnfns">',
    '<colorschemes><colorscheme name="Modern"><color_group name="base"><color name="base_bg" fill="#112233"/><color name="base_text" fill="#FFFFFF"/></color_group>',
    '<color_group name="button"><color name="button_bg" fill="#AA0000"/></color_group></colorscheme></colorschemes>',
    '<fonts><font name="Open Sans"/></fonts>',
    '<control_layouts>',
    '<control_layout name="other"><control name="next" enabled="false"/></control_layout>',
    '<control_layout name="npnxnanbnsnfns"><control name="previous" enabled="false"/><control name="next" enabled="true"/><control name="outline" enabled="true"/><control name="pauseplay" enabled="true"/><control name="next" enabled="false"/><control name="zoom" enabled="true"/></control_layout>',
    '</control_layouts>',
    '<nav_data><outline><links><slidelink slideid="_player.sc1" displaytext="Scene &lt;b&gt;one&lt;/b&gt;" expand="true"><links><slidelink slideid="_player.sc1.s1" displaytext="Start"/><slidelink slideid="_player.nowhere"><links><slidelink slideid="_player.sc1.s2" displaytext="End"/></links></slidelink></links></slidelink></links></outline></nav_data>',
    '<string_table><string id="acc_next" value="NEXT"/><string id="acc_prev" value="PREV"/></string_table>',
    '</frame>',
  ].join('');
  const fixture: PublishedFixture = {
    data: {
      scenes: [{ id: 'sc1', slides: [{ id: 's1' }, { id: 's2' }] }],
      slideMap: {
        slideRefs: [{ id: '_player.sc1.s1', linksTo: [{ id: '_player.sc1.s2', type: 'slide' }, '_player.gone'] }],
      },
    },
    slides: {
      s1: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] },
      s2: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] },
    },
    files: { 'story_content/frame.xml': frame },
  };

  it('reads the default layout controls, the outline, colours, font and string table', async () => {
    const doc = await imported(fixture);
    const [s1, s2] = doc.slides.map((s: Json) => s.id);
    expect(doc.player.controls).toEqual({ previous: false, next: true, menuButton: true, playPause: true });
    expect(doc.player.menu).toEqual({
      enabled: true,
      entries: [
        {
          label: 'Scene one',
          sectionId: doc.sections[0].id,
          expanded: true,
          sourceRef: expect.anything(),
          children: [
            { label: 'Start', slideId: s1, sourceRef: expect.anything() },
            { label: 'End', slideId: s2, sourceRef: expect.anything() },
          ],
        },
      ],
    });
    expect(doc.player.colors).toEqual({ background: '#112233', text: '#FFFFFF', accent: '#AA0000' });
    expect(doc.player.fontFamily).toBe('Open Sans');
    expect(doc.player.labels).toEqual({ acc_next: 'NEXT', acc_prev: 'PREV' });
    expect(messages(doc)).toContain(
      'Storyline frame controls "zoom" have no player control in the course; they are left to the player\'s defaults.',
    );
  });

  it('turns slide-map links into edges labelled from the outline', async () => {
    const doc = await imported(fixture);
    const [s1, s2] = doc.slides.map((s: Json) => s.id);
    expect(doc.vendorExtensions.storyline.slideMap.edges).toEqual([
      { from: '_player.sc1.s1', to: '_player.sc1.s2', fromSlideId: s1, toSlideId: s2, type: 'slide', label: 'End' },
      { from: '_player.sc1.s1', to: '_player.gone', fromSlideId: s1 },
    ]);
  });

  it('counts every control layout when the default names none', async () => {
    const doc = await imported({
      ...fixture,
      files: { 'story_content/frame.xml': frame.replace('default_layout="npnxnanbnsnfns"', '') },
    });
    expect(doc.player.controls.next).toBe(false);
  });
});

describe('published empty-submission prompts', () => {
  const prompt = {
    kind: 'gotoplay',
    window: 'MessageWnd',
    objRef: { type: 'string', value: '_player.msg.InvalidPromptSlide' },
  };
  const fixture = (
    interactions: Json[],
    actions: Json[] = [
      {
        kind: 'if_action',
        condition: { left: { type: 'var', value: 'Picked' }, operator: 'eq', right: { type: 'boolean', value: false } },
        thenActions: [prompt],
      },
    ],
  ): PublishedFixture => ({
    data: {
      scenes: [
        { id: 'sc', slides: [{ id: 'q1s', interactions }] },
        { id: 'msg', isMessageScene: true, slides: [{ id: 'InvalidPromptSlide', title: 'Wait' }] },
      ],
      variables: [{ name: 'Picked', type: 'boolean', value: false }],
    },
    slides: {
      q1s: {
        width: 720,
        height: 540,
        slideLayers: [{ isBaseLayer: true, objects: [], events: [{ kind: 'onsubmitslide', actions }] }],
      },
      InvalidPromptSlide: {
        slideLayers: [
          {
            isBaseLayer: true,
            objects: [
              {
                kind: 'vectorshape',
                accType: 'text',
                id: 't',
                altText: 'Choose an answer first.',
                xPos: 0,
                yPos: 0,
                width: 10,
                height: 10,
              },
            ],
          },
        ],
      },
    },
  });
  const mc = {
    id: 'i1',
    type: 'MultipleChoice',
    choices: [
      { id: 'a', text: 'A' },
      { id: 'b', text: 'B' },
    ],
    answers: [{ status: 'correct', evaluate: { statements: [{ choiceid: 'a' }] } }],
  };

  it('makes the prompt the incomplete feedback and the jump a submit', async () => {
    const doc = await imported(fixture([mc]));
    expect(doc.questions[0].feedback.incomplete.text).toEqual({
      plain: 'Wait\nChoose an answer first.',
      paragraphs: [{ runs: [{ text: 'Wait' }] }, { runs: [{ text: 'Choose an answer first.' }] }],
    });
    expect(doc.slides[0].triggers[0].actions[0].then).toEqual([{ type: 'submitQuestion' }]);
    expect(messages(doc)).toContain(
      'Storyline shows "Wait: Choose an answer first." in its own prompt window with an OK button when the learner submits with nothing chosen; it is imported as the question\'s incomplete feedback text, which the player shows without a window.',
    );
    expect(messages(doc).some((m) => m.includes('did not resolve to an imported slide'))).toBe(false);
  });

  it('keeps the jump inert on a slide whose question is a survey', async () => {
    const survey = {
      id: 'i1',
      type: 'Likert',
      issurvey: true,
      choices: mc.choices,
      statements: [{ id: 's', text: 'S' }],
    };
    const doc = await imported(fixture([survey]));
    expect(doc.questions[0].feedback).toBeUndefined();
    expect(doc.slides[0].triggers[0].actions[0].then[0].type).toBe('unmapped');
    expect(doc.omissions).toContainEqual(
      expect.objectContaining({
        path: '/slides/0/triggers/0/actions/0/then/0',
        message:
          'Storyline action "gotoplay" target "_player.msg.InvalidPromptSlide" did not resolve to an imported slide.',
      }),
    );
  });
});

describe('published object-local values', () => {
  const shape = (id: string, events: Json[] = []) => ({
    kind: 'vectorshape',
    accType: 'button',
    id,
    xPos: 0,
    yPos: 0,
    width: 10,
    height: 10,
    textLib: textLib(id, id),
    states: [{ name: '_default' }, { name: 'Done' }],
    events,
  });
  const run = async (actions: Json[]) => {
    const doc = await imported({
      data: { scenes: [{ id: 'sc', slides: [{ id: 's1' }] }], variables: [{ name: 'Label', type: 'text', value: '' }] },
      slides: {
        s1: {
          width: 720,
          height: 540,
          slideLayers: [{ isBaseLayer: true, objects: [shape('btn', [{ kind: 'onrelease', actions }]), shape('box')] }],
        },
      },
    });
    return {
      doc,
      actions: doc.slides[0].triggers[0].actions as Json[],
      ids: Object.fromEntries(doc.slides[0].objects.map((o: Json) => [o.sourceRef.id, o.id])),
    };
  };
  const str = (value: string) => ({ type: 'string', value });
  const v = (value: string) => ({ type: 'var', value });

  it.each<[string, Json, (ids: Json) => Json, string?]>([
    [
      'a state written by name',
      { kind: 'adjustvar', variable: '_parent.box._state', operator: 'set', value: str('Done') },
      (ids) => ({ type: 'setState', objectId: ids.box, state: 'Done' }),
    ],
    [
      'the owner state by "_this"',
      { kind: 'adjustvar', variable: '_this._state', operator: 'set', value: str('Done') },
      (ids) => ({ type: 'setState', objectId: ids.btn, state: 'Done' }),
    ],
    [
      'a flag written',
      {
        kind: 'adjustvar',
        variable: '_parent.box.#_checked',
        operator: 'set',
        value: { type: 'boolean', value: true },
      },
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline adjustvar writes the "_checked" flag of object "box" ("_parent.box.#_checked"), an object-local value the published player uses to pick the object\'s look; ZOZ has no equivalent write, so it is kept as source data and no course variable is created.',
    ],
    [
      'a state read into a text variable',
      { kind: 'adjustvar', variable: 'Label', operator: 'set', value: v('_parent.box._state') },
      (ids) => ({
        type: 'setVariable',
        variableId: expect.any(String),
        operator: 'assign',
        value: { objectStateOf: ids.box },
      }),
    ],
    [
      'a state compared by name',
      {
        kind: 'if_action',
        condition: { left: v('_parent.box._state'), operator: 'eq', right: str('Done') },
        thenActions: [{ kind: 'close_player' }],
      },
      (ids) => ({
        type: 'if',
        condition: {
          left: { objectStateOf: ids.box },
          operator: 'eq',
          right: { literal: 'Done' },
          caseSensitive: true,
        },
        then: [{ type: 'exitCourse' }],
      }),
    ],
    [
      'a children state compared',
      {
        kind: 'if_action',
        condition: { left: v('_children._state'), operator: 'eq', right: str('Done') },
        thenActions: [{ kind: 'close_player' }],
      },
      () => ({
        type: 'if',
        condition: { left: { literal: '' }, operator: 'eq', right: { literal: 'Done' }, caseSensitive: true },
        then: [{ type: 'exitCourse' }],
      }),
      'Storyline condition reads the state name of "_children._state" (no single object), an object-local value with no ZOZ operand (or a state the object does not have); the comparison uses a fixed value and never changes.',
    ],
  ])('%s', async (_name, action, expected, message) => {
    const { doc, actions, ids } = await run([action]);
    expect(actions).toEqual([expected(ids)]);
    expect(doc.variables.map((x: Json) => x.name)).toEqual(['Label']);
    if (message) expect(messages(doc)).toContain(message);
  });
});

describe('published action groups', () => {
  it("imports the slide's action groups and runs them by name", async () => {
    const doc = await imported({
      data: { scenes: [{ id: 'sc', slides: [{ id: 's1' }, { id: 's2' }] }] },
      slides: {
        s1: {
          width: 720,
          height: 540,
          actionGroups: {
            ActGrpGoOn: {
              kind: 'actiongroup',
              actions: [{ kind: 'gotoplay', objRef: { type: 'string', value: '_player.sc.s2' } }],
            },
            ActGrpEmpty: { kind: 'actiongroup', actions: [] },
          },
          slideLayers: [
            {
              isBaseLayer: true,
              objects: [],
              events: [
                {
                  kind: 'onslidestart',
                  actions: [{ kind: 'exe_actiongroup', objRef: { type: 'string', value: '_this.ActGrpGoOn' } }],
                },
              ],
            },
          ],
        },
        s2: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] },
      },
    });
    expect(doc.actionGroups).toEqual([
      {
        id: expect.any(String),
        name: 'ActGrpGoOn',
        slideId: doc.slides[0].id,
        actions: [{ type: 'goToSlide', slideId: doc.slides[1].id }],
        sourceRef: expect.anything(),
      },
    ]);
    expect(doc.slides[0].triggers[0].actions).toEqual([
      { type: 'runActionGroup', actionGroupId: doc.actionGroups[0].id },
    ]);
    expect(messages(doc)).toContain(
      'Storyline action group(s) "ActGrpEmpty" on slide "s1" hold no actions and were not imported.',
    );
  });
});

describe('published feedback layers', () => {
  const count = (operator: string, n: number, then: string, otherwise?: string) => ({
    kind: 'if_action',
    condition: {
      left: { type: 'property', value: '_player.i1.$AttemptCount' },
      operator,
      right: { type: 'number', value: n },
    },
    thenActions: [{ kind: 'show_slidelayer', objRef: { type: 'string', value: `_parent.${then}` } }],
    ...(otherwise
      ? { elseActions: [{ kind: 'show_slidelayer', objRef: { type: 'string', value: `_parent.${otherwise}` } }] }
      : {}),
  });
  const run = (correct: Json[], incorrect: Json[]) =>
    imported({
      data: {
        scenes: [
          {
            id: 'sc',
            slides: [
              {
                id: 'q1s',
                interactions: [
                  {
                    id: 'i1',
                    type: 'MultipleChoice',
                    choices: [
                      { id: 'a', text: 'A' },
                      { id: 'b', text: 'B' },
                    ],
                    answers: [
                      { status: 'correct', evaluate: { statements: [{ choiceid: 'a' }] }, actions: correct },
                      { status: 'incorrect', actions: incorrect },
                    ],
                  },
                ],
              },
            ],
          },
        ],
      },
      slides: {
        q1s: {
          width: 720,
          height: 540,
          slideLayers: [
            { isBaseLayer: true, objects: [] },
            { id: 'cor', objects: [] },
            { id: 'inc', objects: [] },
            { id: 'try', objects: [] },
          ],
        },
      },
    });

  it('links one layer per outcome by the attempt count', async () => {
    const doc = await run([count('lte', 2, 'cor')], [count('gte', 2, 'inc', 'try')]);
    const [q] = doc.questions;
    const ids = Object.fromEntries(
      doc.slides[0].layers.map((l: Json) => [String(l.sourceRef.id).split('.').pop(), l.id]),
    );
    expect(q.feedback).toEqual({
      correct: { layerId: ids.cor },
      incorrect: { layerId: ids.inc },
      tryAgain: { layerId: ids.try },
    });
    expect(q.attempts).toBe(2);
    expect(doc.slides[0].layers.map((l: Json) => [l.kind, l.feedbackRole])).toEqual([
      ['feedback', 'correct'],
      ['feedback', 'incorrect'],
      ['feedback', 'tryAgain'],
    ]);
  });

  it.each([
    [
      'a direct layer show',
      [count('lte', 2, 'cor')],
      [{ kind: 'show_slidelayer', objRef: { type: 'string', value: '_parent.inc' } }],
    ],
    ['two attempt counts', [count('lte', 2, 'cor')], [count('gte', 3, 'inc', 'try')]],
    ['a missing layer', [count('lte', 2, 'gone')], []],
  ])('keeps the answer actions for %s', async (_name, correct, incorrect) => {
    const doc = await run(correct, incorrect);
    expect(doc.questions[0].feedback).toBeUndefined();
    expect(doc.questions[0].vendorExtensions.storyline.answerActions).toHaveLength(2);
    expect(messages(doc)).toContain(
      'Published answer feedback does not follow the one-layer-per-outcome attempt-count pattern; feedback layers are not linked to the question and the answer actions are kept in vendorExtensions.storyline.answerActions.',
    );
  });
});

describe('published timeline ticks', () => {
  it('names the objects a timed action acts on', async () => {
    const shape = {
      kind: 'vectorshape',
      accType: 'button',
      id: 'btn',
      referenceName: 'Big <b>button</b>',
      xPos: 0,
      yPos: 0,
      width: 10,
      height: 10,
      textLib: textLib('btn', 'x'),
      states: [{ name: '_default' }, { name: 'Lit' }],
    };
    const tick = {
      kind: 'ontimelinetick',
      time: 1500,
      actions: [
        {
          kind: 'setobjstate',
          objRef: { type: 'string', value: '_parent.btn' },
          stateRef: { type: 'string', value: 'Lit' },
        },
      ],
    };
    const doc = await imported({
      data: { scenes: [{ id: 'sc', slides: [{ id: 's1' }] }] },
      slides: {
        s1: {
          width: 720,
          height: 540,
          slideLayers: [{ isBaseLayer: true, objects: [shape], timeline: { duration: 5000, events: [tick] } }],
        },
      },
    });
    expect(doc.slides[0].triggers[0].actions).toEqual([
      { type: 'delay', durationSeconds: 1.5 },
      { type: 'setState', objectId: doc.slides[0].objects[0].id, state: 'Lit' },
    ]);
    expect(
      messages(doc).some((m) =>
        m.startsWith('Storyline runs an action for "Big button" when the timeline reaches 1.5 s.'),
      ),
    ).toBe(true);
  });
});

describe('published state routines', () => {
  const shape = (id: string, events: Json[] = []) => ({
    kind: 'vectorshape',
    accType: 'button',
    id,
    xPos: 0,
    yPos: 0,
    width: 10,
    height: 10,
    textLib: textLib(id, id),
    states: [{ name: '_default' }, { name: 'Done' }],
    events,
  });
  const run = async (actions: Json[]) => {
    const doc = await imported({
      data: {
        scenes: [{ id: 'sc', slides: [{ id: 's1' }] }],
        variables: [{ name: 'Flag', type: 'boolean', value: false }],
      },
      slides: {
        s1: {
          width: 720,
          height: 540,
          slideLayers: [{ isBaseLayer: true, objects: [shape('btn', [{ kind: 'onrelease', actions }]), shape('box')] }],
        },
      },
    });
    return {
      doc,
      actions: doc.slides[0].triggers[0].actions as Json[],
      ids: Object.fromEntries(doc.slides[0].objects.map((o: Json) => [o.sourceRef.id, o.id])),
    };
  };
  const setstates = (scope?: string) => ({
    kind: 'exe_actiongroup',
    objRef: { type: 'string', value: '_player._setstates' },
    ...(scope ? { scopeRef: { type: 'string', value: scope } } : {}),
  });
  const write = (state: string) => ({
    kind: 'adjustvar',
    variable: '_parent.box._state',
    operator: 'set',
    value: { type: 'string', value: state },
  });

  it.each<[string, Json[], (ids: Json) => Json, string?]>([
    [
      'sets the state the list last wrote',
      [write('Done'), setstates('_parent.box')],
      (ids) => ({ type: 'setState', objectId: ids.box, state: 'Done' }),
    ],
    [
      'has no state to set without a write',
      [setstates('_parent.box')],
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline built-in state routine (_player._setstates) on "box" re-derives its state from flags at run time and this list does not state which; no state was set (Pelmar\'s built-in hover, down and visited states still apply).',
    ],
    [
      'names a written state the object lacks',
      [write('Gone'), setstates('_parent.box')],
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline built-in state routine (_player._setstates) on "box" names state "Gone", which the object does not have; no state was set.',
    ],
    [
      'resolves no single object for children',
      [setstates('_children')],
      () => expect.objectContaining({ type: 'unmapped' }),
      'Storyline built-in state routine (_player._setstates) with scope "_children" did not resolve to one object on slide "s1"; no state was set.',
    ],
    [
      'clears flags of the owner',
      [
        write('Done'),
        { kind: 'exe_actiongroup', objRef: { type: 'string', value: '_parent.box.ActGrpClearStateVars' } },
      ],
      (ids) => ({ type: 'setState', objectId: ids.box, state: 'Done' }),
    ],
  ])('%s', async (_name, actions, expected, message) => {
    const { doc, actions: out, ids } = await run(actions);
    expect(out[out.length - 1]).toEqual(expected(ids));
    if (message) expect(messages(doc)).toContain(message);
  });

  it.each([
    ['disagree', 'Done', '_default', 'unmapped'],
    ['agree', 'Done', 'Done', 'setState'],
  ])('after a decision whose branches %s, knows only the common state', async (_name, thenState, elseState, type) => {
    const decide = {
      kind: 'if_action',
      condition: { left: { type: 'var', value: 'Flag' }, operator: 'eq', right: { type: 'boolean', value: true } },
      thenActions: [write(thenState)],
      elseActions: [write(elseState)],
    };
    const { actions } = await run([decide, setstates('_parent.box')]);
    expect(actions[0]!.type).toBe('if');
    expect(actions[1]!.type).toBe(type);
  });
});

describe('published comparisons', () => {
  const run = async (condition: Json) => {
    const doc = await imported({
      data: {
        scenes: [{ id: 'sc', slides: [{ id: 's1' }] }],
        variables: [
          { name: 'Name', type: 'text', value: '' },
          { name: 'N', type: 'number', value: 0 },
        ],
      },
      slides: {
        s1: {
          width: 720,
          height: 540,
          slideLayers: [
            {
              isBaseLayer: true,
              objects,
              events: [
                {
                  kind: 'onslidestart',
                  actions: [{ kind: 'if_action', condition, thenActions: [{ kind: 'close_player' }] }],
                },
              ],
            },
          ],
        },
      },
    });
    const v = Object.fromEntries(doc.variables.map((x: Json) => [x.name, x.id]));
    return { condition: doc.slides[0].triggers[0].actions[0].condition, v, doc };
  };
  const box = (id: string, accType: string) => ({
    kind: 'vectorshape',
    accType,
    id,
    xPos: 0,
    yPos: 0,
    width: 10,
    height: 10,
  });
  const objects = [
    box('r1', 'radio'),
    box('c1', 'checkbox'),
    box('sh', 'shape'),
    { kind: 'textinput', id: 'e1', xPos: 0, yPos: 0, width: 10, height: 10 },
  ];
  const name = { type: 'var', value: 'Name' };
  it.each<[string, Json, (v: Json) => Json]>([
    [
      'iceq on text',
      { left: name, operator: 'iceq', right: { type: 'string', value: 'Ann' } },
      (v) => ({ left: { variableId: v.Name }, operator: 'eq', right: { literal: 'Ann' }, caseSensitive: false }),
    ],
    [
      'noteq on text',
      { left: name, operator: 'noteq', right: { type: 'string', value: 'Ann' } },
      (v) => ({ left: { variableId: v.Name }, operator: 'neq', right: { literal: 'Ann' }, caseSensitive: true }),
    ],
    [
      'contains on text',
      { left: name, operator: 'contains', right: { type: 'string', value: 'n' } },
      (v) => ({ left: { variableId: v.Name }, operator: 'contains', right: { literal: 'n' } }),
    ],
    [
      'isempty without a right side',
      { left: name, operator: 'is_empty' },
      (v) => ({ left: { variableId: v.Name }, operator: 'isEmpty' }),
    ],
    [
      'ge on a number',
      { left: { type: 'var', value: 'N' }, operator: 'ge', right: { type: 'number', value: 2 } },
      (v) => ({ left: { variableId: v.N }, operator: 'gte', right: { literal: 2 } }),
    ],
    [
      'an unknown operator as eq',
      { left: { type: 'var', value: 'N' }, operator: 'approx', right: { type: 'number', value: 2 } },
      (v) => ({ left: { variableId: v.N }, operator: 'eq', right: { literal: 2 } }),
    ],
  ])('%s', async (_name, condition, expected) => {
    const { condition: out, v } = await run(condition);
    expect(out).toEqual(expected(v));
  });

  const leftProperty =
    'Storyline condition reads the player property "_player.$Title", which has no ZOZ operand; the comparison uses the property name as fixed text and never changes.';
  const rightProperty = (ref: string) =>
    `Storyline condition reads the player property "${ref}", which has no ZOZ operand; the comparison uses a fixed value in its place and never changes.`;
  const yes = { type: 'boolean', value: true };
  it.each<[string, Json, (v: Json) => Json, string | undefined]>([
    [
      'a radio button checked through its variable',
      { left: { type: 'var', value: '_this.r1.#_checked' }, operator: 'eq', right: yes },
      (v) => ({ left: { variableId: v.s1_r1_checked }, operator: 'eq', right: { literal: true } }),
      undefined,
    ],
    [
      'a check box checked through its variable',
      { left: { type: 'var', value: 'c1.#_checked' }, operator: 'eq', right: yes },
      (v) => ({ left: { variableId: v.s1_c1_checked }, operator: 'eq', right: { literal: true } }),
      undefined,
    ],
    [
      'a text entry text through its variable',
      {
        left: { type: 'property', value: '_this.e1.$Text' },
        operator: 'iceq',
        right: { type: 'string', value: 'Paris' },
      },
      (v) => ({
        left: { variableId: v.s1_e1_value },
        operator: 'eq',
        right: { literal: 'Paris' },
        caseSensitive: false,
      }),
      undefined,
    ],
    [
      'a checked flag on a shape as a fixed value',
      { left: { type: 'var', value: 'sh.#_checked' }, operator: 'eq', right: yes },
      () => ({ left: { literal: false }, operator: 'eq', right: { literal: true } }),
      'Storyline condition reads the "_checked" flag of object "sh", an object-local value with no ZOZ operand (or a state the object does not have); the comparison uses a fixed value and never changes.',
    ],
    [
      'a player property on the left as its name',
      {
        left: { type: 'property', value: '_player.$Title' },
        operator: 'eq',
        right: { type: 'string', value: 'Intro' },
      },
      () => ({ left: { literal: '_player.$Title' }, operator: 'eq', right: { literal: 'Intro' }, caseSensitive: true }),
      leftProperty,
    ],
    [
      'a player property on the right against a number',
      { left: { type: 'var', value: 'N' }, operator: 'gt', right: { type: 'var', value: '_player.#_volume' } },
      (v) => ({ left: { variableId: v.N }, operator: 'gt', right: { literal: 0 } }),
      rightProperty('_player.#_volume'),
    ],
    [
      'a player property on the right against text',
      { left: name, operator: 'eq', right: { type: 'property', value: 'Menu.$Label' } },
      (v) => ({ left: { variableId: v.Name }, operator: 'eq', right: { literal: 'Menu.$Label' }, caseSensitive: true }),
      rightProperty('Menu.$Label'),
    ],
  ])('reads %s', async (_name, condition, expected, message) => {
    const { condition: out, v, doc } = await run(condition);
    expect(out).toEqual(expected(v));
    if (message) expect(messages(doc)).toContain(message);
  });
  it('leaves an ordering comparison on a text variable out of its decision', async () => {
    const doc = await imported({
      data: { scenes: [{ id: 'sc', slides: [{ id: 's1' }] }], variables: [{ name: 'Name', type: 'text', value: '' }] },
      slides: {
        s1: {
          width: 720,
          height: 540,
          slideLayers: [
            {
              isBaseLayer: true,
              objects: [],
              events: [
                {
                  kind: 'onslidestart',
                  actions: [
                    {
                      kind: 'if_action',
                      condition: { left: name, operator: 'gt', right: { type: 'number', value: 2 } },
                      thenActions: [{ kind: 'close_player' }],
                    },
                  ],
                },
              ],
            },
          ],
        },
      },
    });
    expect(doc.slides[0].triggers[0].actions[0]).toMatchObject({ type: 'unmapped', nativeKind: 'if_action' });
    expect(messages(doc)).toContain('Storyline if_action had no valid condition or thenActions.');
  });

  const undeclared = (value: string) => ({ type: 'var', value });
  it.each<[string, Json, Json]>([
    [
      'ordered against a number',
      { left: undeclared('Tries'), operator: 'gte', right: { type: 'string', value: '3' } },
      { name: 'Tries', type: 'number', kind: 'user', defaultValue: 0 },
    ],
    [
      'equal to a boolean',
      { left: undeclared('_player.Seen'), operator: 'eq', right: { type: 'boolean', value: true } },
      { name: 'Seen', type: 'boolean', kind: 'user', defaultValue: false },
    ],
    [
      'equal to a number',
      { left: undeclared('Level'), operator: '==', right: { type: 'number', value: 2 } },
      { name: 'Level', type: 'number', kind: 'user', defaultValue: 0 },
    ],
    [
      'equal to a declared number',
      { left: undeclared('Copy'), operator: 'eq', right: { type: 'var', value: 'N' } },
      { name: 'Copy', type: 'number', kind: 'user', defaultValue: 0 },
    ],
    [
      'tested for text',
      { left: undeclared('Answer'), operator: 'contains', right: { type: 'string', value: 'a' } },
      { name: 'Answer', type: 'text', kind: 'user', defaultValue: '' },
    ],
    [
      'on the right of a text variable',
      { left: name, operator: 'eq', right: undeclared('Other') },
      { name: 'Other', type: 'text', kind: 'user', defaultValue: '' },
    ],
    [
      'an elapsed time',
      { left: undeclared('_player.Slide.ElapsedTime'), operator: 'gt', right: { type: 'number', value: 5000 } },
      { name: 'Slide.ElapsedTime', type: 'number', kind: 'system' },
    ],
    [
      'a player built-in',
      { left: undeclared('Player.DisplayCaptions'), operator: 'eq', right: { type: 'string', value: 'x' } },
      { name: 'Player.DisplayCaptions', type: 'boolean', kind: 'system' },
    ],
  ])('creates an undeclared variable %s', async (_name, condition, variable) => {
    const { condition: out, doc } = await run({ type: 'and', statements: [condition, condition] });
    const created = doc.variables.filter((x: Json) => x.name === variable.name);
    expect(created).toEqual([expect.objectContaining(variable)]);
    if (!('defaultValue' in variable)) expect(created[0].defaultValue).toBeUndefined();
    const side = condition.left === name ? 'right' : 'left';
    expect(out.all.map((x: Json) => x[side])).toEqual([{ variableId: created[0].id }, { variableId: created[0].id }]);
  });
});

describe('published response binding', () => {
  const checked = (control: string, choice: string) => ({
    kind: 'if_action',
    condition: {
      left: { type: 'var', value: `_this.${control}.#_checked` },
      operator: 'eq',
      right: { type: 'boolean', value: true },
    },
    thenActions: [{ kind: 'adjustvar', variable: '_playerVars.#resp', value: { type: 'string', value: choice } }],
  });
  const control = (id: string, accType: string) => ({
    kind: 'vectorshape',
    accType,
    id,
    xPos: 0,
    yPos: 0,
    width: 10,
    height: 10,
  });
  const entry = (id: string) => ({ kind: 'textinput', id, xPos: 0, yPos: 0, width: 10, height: 10 });
  const run = async (interaction: Json, objects: Json[], actions: Json[]) => {
    const doc = await imported({
      data: { scenes: [{ id: 'sc', slides: [{ id: 's1', interactions: [interaction] }] }] },
      slides: {
        s1: {
          width: 720,
          height: 540,
          actionGroups: { ActGrpResponses: { actions } },
          slideLayers: [{ isBaseLayer: true, objects }],
        },
      },
    });
    const byName = Object.fromEntries(doc.slides[0].objects.map((o: Json) => [o.sourceRef.id, o]));
    return { doc, q: doc.questions[0], byName };
  };
  const choices = [
    { id: 'choices.a', text: 'Paris' },
    { id: 'choices.b', text: 'Rome' },
  ];
  const mc = {
    id: 'i1',
    type: 'MultipleChoice',
    choices,
    answers: [{ status: 'correct', evaluate: { statements: [{ choiceid: 'choices.a' }] } }],
  };
  const tf = {
    id: 'i1',
    type: 'TrueFalse',
    choices: [
      { id: 'choices.t', text: 'True' },
      { id: 'choices.f', text: 'False' },
    ],
    answers: [],
  };
  const fill = {
    id: 'i1',
    type: 'FillIn',
    choices: [{ id: 'choices.x', text: 'Paris' }],
    answers: [{ status: 'correct', evaluate: { statements: [{ choiceid: 'choices.x' }] } }],
  };
  const ambiguous =
    'Published choice binding is incomplete or ambiguous; authored controls and the full question are retained without guessing from labels.';
  const noEntry =
    'Published fill-in response does not name exactly one text entry with an input variable; the question is not bound to a control.';
  it.each<[string, Json, Json[], Json[], (r: { q: Json; byName: Json }) => void, string | undefined]>([
    [
      'radio buttons, one per choice',
      mc,
      [control('r1', 'radio'), control('r2', 'radio')],
      [checked('r1', 'choices.a'), checked('r2', 'choices.b')],
      ({ q, byName }) => {
        expect(byName.r1.vendorExtensions.storyline).toMatchObject({ questionId: q.id, choiceId: q.choices[0].id });
        expect(byName.r2.vendorExtensions.storyline).toMatchObject({ questionId: q.id, choiceId: q.choices[1].id });
        expect(byName.r1.input.groupName).toBe(q.id);
      },
      undefined,
    ],
    [
      'check boxes named by bare choice ids',
      mc,
      [control('c1', 'checkbox'), control('c2', 'checkbox')],
      [checked('c1', 'a'), checked('c2', 'b')],
      ({ q, byName }) => {
        expect(byName.c2.vendorExtensions.storyline).toMatchObject({ questionId: q.id, choiceId: q.choices[1].id });
        expect(byName.c2.input.groupName).toBeUndefined();
      },
      undefined,
    ],
    [
      'true and false controls',
      tf,
      [control('t', 'radio'), control('f', 'radio')],
      [checked('t', 'choices.t'), checked('f', 'choices.f')],
      ({ byName }) => {
        expect([
          byName.t.vendorExtensions.storyline.trueFalseValue,
          byName.f.vendorExtensions.storyline.trueFalseValue,
        ]).toEqual([true, false]);
      },
      undefined,
    ],
    [
      'a choice without a control',
      mc,
      [control('r1', 'radio'), control('r2', 'radio')],
      [checked('r1', 'choices.a')],
      ({ byName }) => {
        expect(byName.r1.vendorExtensions.storyline.questionId).toBeUndefined();
        expect(byName.r1.input.groupName).toBeUndefined();
      },
      ambiguous,
    ],
    [
      'one control for both choices',
      mc,
      [control('r1', 'radio')],
      [checked('r1', 'choices.a'), checked('r1', 'choices.b')],
      ({ byName }) => {
        expect(byName.r1.vendorExtensions.storyline.choiceId).toBeUndefined();
      },
      ambiguous,
    ],
    [
      'a checked test on a shape',
      mc,
      [control('r1', 'radio'), control('r2', 'shape')],
      [checked('r1', 'choices.a'), checked('r2', 'choices.b')],
      ({ byName }) => {
        expect(byName.r1.vendorExtensions.storyline.questionId).toBeUndefined();
      },
      ambiguous,
    ],
    [
      'a fill-in naming its text entry',
      fill,
      [entry('e1'), entry('e2')],
      [
        {
          kind: 'if_action',
          condition: { left: { type: 'property', value: '_this.e2.$Text' }, operator: 'is_not_empty' },
          thenActions: [{ kind: 'adjustvar', variable: 'x', value: { type: 'string', value: 'y' } }],
        },
      ],
      ({ q, byName }) => {
        expect(q.responseVariableId).toBe(byName.e2.input.variableId);
      },
      undefined,
    ],
    [
      'a fill-in naming two text entries',
      { ...fill, evaluate: { left: 'e1.$Text', right: 'e2.$Text' } },
      [entry('e1'), entry('e2')],
      [],
      ({ q }) => {
        expect(q.responseVariableId).toBeUndefined();
      },
      noEntry,
    ],
  ])('%s', async (_name, interaction, objects, actions, check, message) => {
    const r = await run(interaction, objects, actions);
    check(r);
    if (message) expect(messages(r.doc)).toContain(message);
    else expect(messages(r.doc)).not.toContain(ambiguous);
  });
});
