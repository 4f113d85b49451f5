import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importStoryProject } from '../../src/storyline/project.js';
import { richText, storyZip, type StoryFixture } from './story-writer.js';

type Json = Record<string, any>;

const loc = (l = 0, t = 0, r = 100, b = 40) => `<loc l="${l}" t="${t}" r="${r}" b="${b}"/>`;
const vars =
  '<var g="vn" name="Count" dataType="num" type="user" val="0"/><var g="vt" name="Label" dataType="text" type="user" val="a"/>';

async function imported(f: StoryFixture): Promise<Json> {
  const { course } = await importStoryProject(storyZip({ vars, ...f }));
  const check = validateDocument(course);
  expect(check.schemaErrors.concat(check.semanticErrors)).toEqual([]);
  return course as Json;
}
const messages = (course: Json): string[] => (course.omissions ?? []).map((o: Json) => o.message);

/** A slide whose button carries one trigger, and a second slide to jump to. */
function withTrigger(trig: string, extra = ''): StoryFixture {
  const button = `<btn g="b1">${loc()}<plain>Go</plain><trigLst>${trig}</trigLst></btn>`;
  return {
    slides: {
      rId1: {
        g: 's1',
        name: 'One',
        body: `<shapeLst>${button}<rect g="r1">${loc()}<stateLst><state name="Big" defG="x"><shapeLst><rect g="x"/></shapeLst></state></stateLst></rect></shapeLst><sldLayerLst><sldLayer g="L1" name="Pop"/></sldLayerLst>${extra}`,
      },
      rId2: { g: 's2', name: 'Two' },
    },
  };
}
const trig = (data: string, more = '') => `<trig g="t1"><data event="OnClick" ${data}</data>${more}</trig>`;

describe('trigger actions', () => {
  it.each<[string, string, (c: Json) => unknown]>([
    ['jumpToSlide next', trig('action="jumpToSlide" actSubType="next">'), () => ({ type: 'nextSlide' })],
    ['jumpToSlide prev', trig('action="jumpToSlide" actSubType="prev">'), () => ({ type: 'previousSlide' })],
    [
      'jumpToSlide spec',
      trig('action="jumpToSlide" actSubType="spec"><slide jumpG="s2"/>'),
      (c) => ({ type: 'goToSlide', slideId: c.slides[1].id }),
    ],
    [
      'showSubSlide',
      trig('action="showSubSlide"><sldLayer showG="L1"/>'),
      (c) => ({ type: 'showLayer', layerId: c.slides[0].layers[0].id }),
    ],
    [
      'adjustVar add',
      trig('action="adjustVar"><other varG="vn" op="add" dblVal="2"/>'),
      (c) => ({ type: 'setVariable', variableId: c.variables[0].id, operator: 'add', value: { literal: 2 } }),
    ],
    [
      'changeShapeState',
      trig('action="changeShapeState"><shape setStateG="r1" setStateName="Big"/>'),
      (c) => ({ type: 'setState', objectId: c.slides[0].objects[1].id, state: 'Big' }),
    ],
    [
      'changeShapeState Hidden',
      trig('action="changeShapeState"><shape setStateG="r1" setStateName="Hidden"/>'),
      (c) => ({ type: 'hideObject', objectId: c.slides[0].objects[1].id }),
    ],
    ['exitProject', trig('action="exitProject">'), () => ({ type: 'exitCourse' })],
    [
      'completeCourse passed',
      trig('action="completeCourse" status="Passed">'),
      () => ({ type: 'completeCourse', status: 'passed' }),
    ],
  ])('%s', async (_name, xml, expected) => {
    const course = await imported(withTrigger(xml));
    const [t] = course.slides[0].triggers;
    expect(t.event).toEqual({ type: 'click', nativeEvent: 'OnClick', objectId: course.slides[0].objects[0].id });
    expect(t.actions).toEqual([expected(course)]);
  });

  it.each([
    [
      'adjustVar sub',
      trig('action="adjustVar"><other varG="vn" op="sub" dblVal="2"/>'),
      'story.trigger-action: Storyline action adjustVar or its referenced target is unsupported; the action remains inert.',
    ],
    [
      'gte on a text variable',
      trig('action="exitProject">', '<condLst><trigCond varG="vt" op="gte" dataType="value" strVal1="b"/></condLst>'),
      'story.trigger-condition: Trigger uses an unsupported condition; the complete guarded action remains inert.',
    ],
    [
      'an unknown root enabled flag',
      '<trig g="t1" enabled="x"><data event="OnClick" action="exitProject"></data></trig>',
      'story.trigger-enabled: Root-level enabled flag is outside the bounded source parser; the whole action remains inert.',
    ],
  ])('keeps %s as an inert trigger', async (_name, xml, message) => {
    const course = await imported(withTrigger(xml));
    const [t] = course.slides[0].triggers;
    expect(t.actions[0].type).toBe('unmapped');
    expect(course.omissions).toContainEqual(
      expect.objectContaining({ path: '/slides/0/triggers/0/actions/0', message }),
    );
  });

  it('converts a condition with an else branch', async () => {
    const xml = trig(
      'action="jumpToSlide" actSubType="next"><elseTrigger><data event="OnStart" action="exitProject"></data></elseTrigger>',
      '<condLst><trigCond varG="vn" op="gte" dataType="value" floatVal1="3"/></condLst>',
    );
    const course = await imported(withTrigger(xml));
    expect(course.slides[0].triggers[0].actions).toEqual([
      {
        type: 'if',
        condition: { all: [{ left: { variableId: course.variables[0].id }, operator: 'gte', right: { literal: 3 } }] },
        then: [{ type: 'nextSlide' }],
        else: [{ type: 'exitCourse' }],
      },
    ]);
  });

  it('keeps unsupported events, state triggers and missing layers as source XML', async () => {
    const bad = [
      '<trig g="e1"><data event="OnWhatever" action="exitProject"></data></trig>',
      '<trig g="e2"><data event="OnClick" action="showSubSlide"><sldLayer showG="gone"/></data></trig>',
    ].join('');
    const course = await imported(withTrigger(bad));
    expect(course.slides[0].triggers).toBeUndefined();
    expect(course.slides[0].vendorExtensions.storyline.unmappedTriggers).toHaveLength(2);
    expect(messages(course)).toContain(
      'story.trigger-event: Storyline event OnWhatever is unsupported; its complete trigger is retained as inert source XML.',
    );
    expect(messages(course).some((m) => m.startsWith('story.trigger-layer-missing:'))).toBe(true);
  });

  it('names triggers without unique GUIDs by part and position', async () => {
    const course = await imported(withTrigger(`<trig><data event="OnClick" action="exitProject"></data></trig>`));
    expect(course.slides[0].triggers[0].sourceRef.id).toBe('story/slides/slide1.xml#trig[0]');
    expect(messages(course)).toContain(
      'story.trigger-identity: Missing/duplicate native trigger GUID; identity comes from its package part and source position, never its name.',
    );
  });

  it('recognises the player Previous trigger by its fixed action GUID', async () => {
    const prev =
      '<trigLst><trig g="p1"><data event="OnClick" NavigationIntent="Previous" action="jumpToSlide" actSubType="prev"><frame actionG="ae475cc5-601c-414e-82c1-df8dc7d39471"/></data></trig></trigLst>';
    const course = await imported({ slides: { rId1: { g: 's1', body: prev } } });
    expect(course.slides[0].triggers[0]).toMatchObject({
      event: { type: 'playerPrevious' },
      actions: [{ type: 'previousSlide' }],
    });
  });
});

describe('questions and quizzes', () => {
  const choice = (g: string, text: string, init = 'Normal') =>
    `<radio g="${g}" parentG="q1" initState="${init}">${loc()}<plain>${text}</plain></radio>`;
  const questionSlide = (selected: [string, string]) => ({
    g: 'qs',
    name: 'Question',
    body: [
      '<shapeLst>',
      `<textBox g="title">${loc()}${richText([[{ text: 'Pick one' }]])}</textBox>`,
      `<multiChoiceIntr g="q1" titleBoxG="title" corFbG="Lc" incFbG="Li"><intrProps score="intr" corPts="10" attempts="one"/><childLst><g>c1</g><g>c2</g></childLst></multiChoiceIntr>`,
      choice('c1', 'Yes', selected[0]),
      choice('c2', 'No', selected[1]),
      `<btn g="sub">${loc()}<plain>Submit</plain><trigLst><trig g="ts"><data event="OnClick" action="submitInteraction"><interaction submitG="q1"/></data></trig></trigLst></btn>`,
      '</shapeLst><sldLayerLst><feedBackLayer g="Lc" name="Correct"/><feedBackLayer g="Li" name="Incorrect"/></sldLayerLst>',
    ].join(''),
  });
  const resultsSlide = {
    g: 'rs',
    name: 'Results',
    body: '<shapeLst><rsltsIntr g="ri" quizG="quiz1" type="graded" success="Lp" failure="Lf"/></shapeLst><sldLayerLst><sldLayer g="Lp"/><sldLayer g="Lf"/></sldLayerLst>',
  };
  const quizXml = (items: string) =>
    `<quizMgr><quizLst><quiz g="quiz1" name="Final" passScore="80" resultMode="qstn" resultSldG="rs"><questionIdLst>${items}</questionIdLst></quiz></quizLst></quizMgr>`;

  it('builds a multiple-choice question with bound choices, feedback layers and a quiz', async () => {
    const course = await imported({
      media: quizXml('<g>qs</g>'),
      slides: { rId1: questionSlide(['Selected', 'Normal']), rId2: resultsSlide },
    });
    const [q] = course.questions;
    expect(q).toMatchObject({
      type: 'multiple_choice',
      answerKeyStatus: 'declared',
      attempts: 1,
      scoring: { mode: 'graded', correctPoints: 10 },
      prompt: { plain: 'Pick one' },
    });
    expect(q.correctChoiceId).toBe(q.choices[0].id);
    const slide = course.slides[0];
    expect(slide).toMatchObject({ kind: 'question', questionId: q.id });
    const radios = slide.objects.filter((o: Json) => o.type === 'radioButton');
    expect(radios.map((r: Json) => r.input.groupName)).toEqual([q.id, q.id]);
    expect(course.variables.some((v: Json) => v.id === radios[0].input.variableId && v.type === 'boolean')).toBe(true);
    expect(slide.layers.map((l: Json) => [l.kind, l.feedbackRole])).toEqual([
      ['feedback', 'correct'],
      ['feedback', 'incorrect'],
    ]);
    expect(messages(course).some((m) => m.startsWith('feedback-role-unresolved'))).toBe(false);
    expect(slide.triggers[0].actions).toEqual([{ type: 'submitQuestion', questionId: q.id }]);
    expect(course.quizzes).toEqual([
      expect.objectContaining({
        title: 'Final',
        questionIds: [q.id],
        passingScore: { percent: 80 },
        resultsSlideId: course.slides[1].id,
      }),
    ]);
    expect(course.slides[1]).toMatchObject({
      kind: 'results',
      results: { quizId: course.quizzes[0].id, passLayerId: course.slides[1].layers[0].id },
    });
  });

  it('leaves the key unresolved with two Selected choices', async () => {
    const course = await imported({ slides: { rId1: questionSlide(['Selected', 'Selected']) } });
    expect(course.questions[0].answerKeyStatus).toBe('unresolved');
    expect(course.questions[0].correctChoiceId).toBeUndefined();
    expect(messages(course)).toContain('story.question-answer-key: Native key remains unresolved; no guessed key.');
  });

  it('infers the members of a quiz with an empty question list', async () => {
    const course = await imported({
      media: quizXml(''),
      slides: { rId1: questionSlide(['Selected', 'Normal']), rId2: resultsSlide },
    });
    expect(course.quizzes[0].vendorExtensions.storyline.membership).toBe(
      'inferred: questionIdLst empty; every graded question slide',
    );
  });

  it('registers neither of two quizzes that share a question slide', async () => {
    const two = `<quizMgr><quizLst><quiz g="quiz1" name="A" passScore="80" resultMode="qstn" resultSldG="rs"><questionIdLst><g>qs</g></questionIdLst></quiz><quiz g="quiz2" name="B" passScore="80" resultMode="qstn" resultSldG="rs"><questionIdLst><g>qs</g></questionIdLst></quiz></quizLst></quizMgr>`;
    const course = await imported({
      media: two,
      slides: { rId1: questionSlide(['Selected', 'Normal']), rId2: resultsSlide },
    });
    expect(course.quizzes).toBeUndefined();
    expect(messages(course).filter((m) => m.startsWith('story.quiz-registration:'))).toHaveLength(2);
  });

  it('binds quiz property variables to an imported quiz and keeps those of a refused quiz as plain numbers', async () => {
    const props = [
      '<var g="vp" name="Results.ScorePercent" dataType="num" type="prop" propPath="Results.$PercentScore"/>',
      '<var g="vs" name="Results.ScorePoints" dataType="num" type="prop" propPath="Results.$Score"/>',
      '<var g="vw" name="Results.Wrong" dataType="num" type="prop" propPath="Results.$PassScore"/>',
      '<var g="vx" name="Results.Unnamed" dataType="num" type="prop" propPath="Results.$PassPercent"/>',
    ].join('');
    const quiz = (attrs: string, extra = '') =>
      `<quizMgr><quizLst><quiz g="quiz1" name="Final" passScore="80" resultMode="qstn" resultSldG="rs" ${attrs}><questionIdLst><g>qs</g></questionIdLst></quiz>${extra}</quizLst></quizMgr>`;
    const slides = { rId1: questionSlide(['Selected', 'Normal']), rId2: resultsSlide };
    const course = await imported({ vars: props, media: quiz('scorePct="vp" scorePoints="vs" passPct="vw"'), slides });
    const quizId = course.quizzes[0].id;
    const byName = Object.fromEntries(course.variables.map((v: Json) => [v.name, v]));
    expect(byName['Results.ScorePercent']).toMatchObject({
      kind: 'quizProperty',
      type: 'number',
      quizId,
      quizProperty: 'scorePercent',
    });
    expect(byName['Results.ScorePoints']).toMatchObject({ kind: 'quizProperty', quizId, quizProperty: 'scorePoints' });
    // Named as the pass percent, but its path says pass points; and one no quiz names.
    expect(byName['Results.Wrong']).toBeUndefined();
    expect(byName['Results.Unnamed']).toBeUndefined();

    const refused = await imported({
      vars: props,
      media: quiz(
        'scorePct="vp"',
        '<quiz g="quiz2" name="B" passScore="80" resultMode="qstn" resultSldG="rs"><questionIdLst><g>qs</g></questionIdLst></quiz>',
      ),
      slides,
    });
    expect(refused.quizzes).toBeUndefined();
    const kept = refused.variables.find((v: Json) => v.name === 'Results.ScorePercent');
    expect(kept).toMatchObject({ kind: 'system', type: 'number' });
    expect(kept.quizId).toBeUndefined();
    expect(
      messages(refused).some((m) =>
        m.startsWith('quiz-property-without-quiz: the quiz property variable Results.ScorePercent'),
      ),
    ).toBe(true);
  });

  it('turns a free-standing radio button into a bound control', async () => {
    const course = await imported({
      slides: {
        rId1: {
          g: 's1',
          body: `<shapeLst><radio g="fr" grpId="grp" initState="Selected">${loc()}<plain>Alone</plain></radio></shapeLst>`,
        },
      },
    });
    const [o] = course.slides[0].objects;
    expect(o).toMatchObject({ type: 'radioButton', input: { groupName: 'grp', checkedValue: true } });
    expect(course.variables.find((v: Json) => v.id === o.input.variableId)).toMatchObject({
      type: 'boolean',
      defaultValue: true,
    });
    expect(messages(course).some((m) => m.startsWith('input-binding-or-quiz-selection-unresolved'))).toBe(false);
  });
});

describe('quiz actions and their clean-up', () => {
  const questionSlide = {
    g: 'qs',
    name: 'Question',
    body: [
      '<shapeLst>',
      `<textBox g="title">${loc()}${richText([[{ text: 'Pick one' }]])}</textBox>`,
      '<multiChoiceIntr g="q1" titleBoxG="title"><intrProps score="intr"/><childLst><g>c1</g><g>c2</g></childLst></multiChoiceIntr>',
      `<radio g="c1" parentG="q1" initState="Selected">${loc()}<plain>Yes</plain></radio><radio g="c2" parentG="q1">${loc()}<plain>No</plain></radio>`,
      '</shapeLst>',
    ].join(''),
  };
  const custom = (name: string) => `<customData enumName="${name}" val="rs"/>`;
  const reset = `<resetQuizTrig g="rt"><data event="OnClick" action="ResetQuizSL">${custom('ResetQuizSL')}</data></resetQuizTrig>`;
  const jump = (to: string) =>
    `<trig g="jt"><data event="OnClick" action="jumpToSlide" actSubType="spec"><slide jumpG="${to}"/></data></trig>`;
  const fixture = (triggers: string, passScore = 80): StoryFixture => {
    const quiz = `<quiz g="quiz1" name="Final" passScore="${passScore}" resultMode="qstn" resultSldG="rs"><questionIdLst><g>qs</g></questionIdLst></quiz>`;
    const results = `<rsltsIntr g="ri" quizG="quiz1" type="graded"/><btn g="rb">${loc()}<plain>Go</plain><trigLst>${triggers}</trigLst></btn>`;
    return {
      media: `<quizMgr><quizLst>${quiz}</quizLst></quizMgr>`,
      slides: {
        rId1: { g: 'intro', name: 'Intro' },
        rId2: questionSlide,
        rId3: { g: 'rs', name: 'Results', body: `<shapeLst>${results}</shapeLst>` },
      },
    };
  };

  it.each<[string, string, number, (c: Json) => Json[], string | undefined]>([
    [
      'SubmitQuizSL',
      `<submitQuizTrig g="t1"><data event="OnClick" action="SubmitQuizSL">${custom('SubmitQuizSL')}</data></submitQuizTrig>`,
      1,
      (c) => [{ type: 'submitQuiz', quizId: c.quizzes[0].id }],
      undefined,
    ],
    [
      'ReviewQuizSL',
      `<reviewQuizTrig g="t1"><data event="OnClick" action="ReviewQuizSL">${custom('ReviewQuizSL')}</data></reviewQuizTrig>`,
      1,
      (c) => [{ type: 'reviewQuiz', quizId: c.quizzes[0].id }],
      undefined,
    ],
    [
      'a customData for another action',
      `<submitQuizTrig g="t1"><data event="OnClick" action="SubmitQuizSL">${custom('ReviewQuizSL')}</data></submitQuizTrig>`,
      1,
      () => [expect.objectContaining({ type: 'unmapped', nativeKind: 'SubmitQuizSL' })],
      'story.trigger-action: Storyline action SubmitQuizSL or its referenced target is unsupported; the action remains inert.',
    ],
    [
      'a reset followed by the jump to the first question',
      reset + jump('qs'),
      1,
      (c) => [{ type: 'retryQuiz', quizId: c.quizzes[0].id }],
      undefined,
    ],
    [
      'a reset without a jump',
      reset,
      1,
      () => [expect.objectContaining({ type: 'unmapped', nativeKind: 'ResetQuizSL' })],
      'story.trigger-quiz-reset: ResetQuizSL resets the quiz without moving and is not followed by a jump on the same button; ZOZ retryQuiz resets and enters the first question, so the action remains inert.',
    ],
    [
      'a reset followed by a jump elsewhere',
      reset + jump('intro'),
      1,
      () => [
        {
          type: 'unmapped',
          nativeKind: 'ResetQuizSL',
          description: "The jump after this quiz reset does not go to the quiz's first question.",
          sourceRef: expect.anything(),
        },
      ],
      "story.trigger-quiz-reset: The jump after ResetQuizSL does not go to the quiz's first question, and ZOZ retryQuiz always does; the reset and its jump remain inert (both are kept in the trigger XML).",
    ],
    [
      'a submit of a quiz that did not register',
      `<submitQuizTrig g="t1"><data event="OnClick" action="SubmitQuizSL">${custom('SubmitQuizSL')}</data></submitQuizTrig>`,
      200,
      () => [
        {
          type: 'unmapped',
          nativeKind: 'SubmitQuizSL',
          description: 'The quiz this Results slide action names was not registered.',
          sourceRef: expect.anything(),
        },
      ],
      'story.trigger-quiz: The quiz this SubmitQuizSL action names was not registered; the action remains inert.',
    ],
    [
      'a submit of an interaction that is no question',
      '<trig g="t1"><data event="OnClick" action="submitInteraction"><interaction submitG="nothing"/></data></trig>',
      1,
      () => [
        {
          type: 'unmapped',
          nativeKind: 'submitInteraction',
          description: 'The interaction this Submit names did not become a question.',
          sourceRef: expect.anything(),
        },
      ],
      'story.trigger-submit: The interaction this player Submit names did not become a question; the action remains inert.',
    ],
  ])('%s', async (_name, triggers, passScore, expected, message) => {
    const course = await imported(fixture(triggers, passScore));
    const results = course.slides[2];
    expect(results.triggers).toHaveLength(1);
    expect(results.triggers[0].actions).toEqual(expected(course));
    if (message)
      expect(course.omissions).toContainEqual(
        expect.objectContaining({ path: '/slides/2/triggers/0/actions/0', message }),
      );
    else expect(messages(course).filter((m) => m.startsWith('story.trigger'))).toEqual([]);
  });

  it('records the folded jump on the retry trigger', async () => {
    const course = await imported(fixture(reset + jump('qs')));
    const ext = course.slides[2].triggers[0].vendorExtensions.storyline;
    expect(ext).toMatchObject({ foldedJumpSlideId: course.slides[1].id, foldedSourceRef: { id: 'jt', kind: 'trig' } });
    expect(ext.foldedXml).toContain('jumpG="qs"');
  });

  it.each([
    [
      'a jump with a condition',
      '<trig g="jt"><data event="OnClick" action="jumpToSlide" actSubType="spec"><slide jumpG="qs"/></data><condLst><trigCond varG="vn" op="eq" dataType="value" floatVal1="1"/></condLst></trig>',
    ],
    [
      'a jump with its own owner',
      '<trig g="jt" copiedG="other"><data event="OnClick" action="jumpToSlide" actSubType="spec"><slide jumpG="qs"/></data></trig>',
    ],
    [
      'a jump that is not next to the reset',
      `<trig g="x"><data event="OnClick" action="exitProject"></data></trig>${jump('qs')}`,
    ],
  ])('does not fold %s', async (_name, after) => {
    const course = await imported(fixture(reset + after));
    const actions = course.slides[2].triggers.map((t: Json) => t.actions[0].type);
    expect(actions[0]).toBe('unmapped');
    expect(actions).not.toContain('retryQuiz');
    expect(messages(course)).toContain(
      'story.trigger-quiz-reset: ResetQuizSL resets the quiz without moving and is not followed by a jump on the same button; ZOZ retryQuiz resets and enters the first question, so the action remains inert.',
    );
  });
});

describe('drag, word bank and text entry questions', () => {
  const title = `<textBox g="title">${loc()}${richText([[{ text: 'Answer this' }]])}</textBox>`;
  const item = (name: string, g: string, top: number, text: string, attrs = '', inner = '') =>
    `<${name} g="${g}" parentG="q1" ${attrs}>${loc(0, top, 100, top + 30)}<plain>${text}</plain>${inner}</${name}>`;
  const slide = (intr: string, shapes: string, vars = ''): StoryFixture => ({
    vars: `<var g="vn" name="Count" dataType="num" type="user" val="0"/>${vars}`,
    slides: { rId1: { g: 'qs', name: 'Question', body: `<shapeLst>${title}${intr}${shapes}</shapeLst>` } },
  });
  const intr = (name: string, kids: string[], attrs = '', inner = '') =>
    `<${name} g="q1" titleBoxG="title" ${attrs}><intrProps score="intr"/><childLst>${kids.map((k) => `<g>${k}</g>`).join('')}</childLst>${inner}</${name}>`;
  const pair = (n: number, drag = true) =>
    `<matchDragDropItem g="p${n}" parentG="q1">${drag ? item('matchDragItem', `d${n}`, n * 40, `Drag ${n}`) : ''}${item('matchDropArea', `a${n}`, n * 40 + 200, `Area ${n}`)}</matchDragDropItem>`;
  const words = (checked: [string, string], score: [string, string] = checked) =>
    item('wordBankItem', 'w1', 0, 'cat', `checked="${checked[0]}"`, `<scoreData correct="${score[0]}"/>`) +
    item('wordBankItem', 'w2', 50, 'dog', `checked="${checked[1]}"`, `<scoreData correct="${score[1]}"/>`);
  const spot = item('wordBnkDropSpotSL', 'spot', 100, 'Drop here');

  it.each<[string, StoryFixture, string, (q: Json, s: Json) => void, string[]]>([
    [
      'a sequence ordered by the tops of its items',
      slide(
        intr('seqDragDropIntr', ['i1', 'i2', 'i3']),
        item('seqDragDropItem', 'i1', 200, 'Third') +
          item('seqDragDropItem', 'i2', 0, 'First') +
          item('seqDragDropItem', 'i3', 100, 'Second'),
      ),
      'inferred',
      (q, s) => {
        expect(q.items.map((i: Json) => i.content.plain)).toEqual(['Third', 'First', 'Second']);
        expect(q.correctOrder).toEqual([q.items[1].id, q.items[2].id, q.items[0].id]);
        expect(s.objects.filter((o: Json) => o.dragDrop).map((o: Json) => o.dragDrop.sequenceItemId)).toEqual(
          q.items.map((i: Json) => i.id),
        );
      },
      [
        'story.question-answer-key-inferred: Sequence order is read from the authored top-to-bottom placement of its items; which native field Storyline grades by is unverified.',
      ],
    ],
    [
      'a sequence whose items share a top',
      slide(
        intr('seqDragDropIntr', ['i1', 'i2']),
        item('seqDragDropItem', 'i1', 0, 'A') + item('seqDragDropItem', 'i2', 0, 'B'),
      ),
      'unresolved',
      (q) => expect(q.correctOrder).toBeUndefined(),
      ['story.question-answer-key: Native key remains unresolved; no guessed key.'],
    ],
    [
      'a matching question',
      slide(intr('matchDragDropIntr', ['p1', 'p2']), pair(1) + pair(2)),
      'declared',
      (q, s) => {
        expect(q.sources.map((c: Json) => c.content.plain)).toEqual(['Drag 1', 'Drag 2']);
        expect(q.targets.map((c: Json) => c.content.plain)).toEqual(['Area 1', 'Area 2']);
        expect(q.correctPairs).toEqual([
          { sourceId: q.sources[0].id, targetId: q.targets[0].id },
          { sourceId: q.sources[1].id, targetId: q.targets[1].id },
        ]);
        expect(s.objects.map((o: Json) => o.dragDrop)).toEqual([
          undefined,
          { draggable: true },
          { dropTarget: true },
          { draggable: true },
          { dropTarget: true },
        ]);
      },
      [],
    ],
    [
      'a word bank with one checked word',
      slide(intr('wordBankIntr', ['w1', 'w2', 'spot'], 'dropSpotG="spot"'), words(['false', 'true']) + spot),
      'declared',
      (q, s) => {
        const blankId = q.segments[0].blankId;
        expect(q.correctTokens).toEqual([{ blankId, tokenId: q.tokens[1].id }]);
        expect(s.objects.find((o: Json) => o.dragDrop?.dropTarget)).toMatchObject({
          dragDrop: { dropTarget: true, blankId },
        });
        expect(s.objects.filter((o: Json) => o.dragDrop?.draggable).map((o: Json) => o.dragDrop.tokenId)).toEqual(
          q.tokens.map((t: Json) => t.id),
        );
      },
      [
        'story.question-answer-key-declared: The correct word is the wordBankItem marked checked="true", whose cached scoreData agrees; which of the two fields Storyline grades by is not verified.',
      ],
    ],
    [
      'a word bank whose cached score disagrees',
      slide(intr('wordBankIntr', ['w1', 'w2'], 'dropSpotG="spot"'), words(['false', 'true'], ['true', 'true']) + spot),
      'unresolved',
      (q) => expect(q.correctTokens).toBeUndefined(),
      [
        'story.question-stale-score: Word 1 is marked not correct but its cached score data disagrees; no key is chosen.',
        'story.question-answer-key: Native key remains unresolved; no guessed key.',
      ],
    ],
    [
      'a word bank with two checked words',
      slide(intr('wordBankIntr', ['w1', 'w2'], 'dropSpotG="spot"'), words(['true', 'true']) + spot),
      'unresolved',
      (q) => expect(q.correctTokens).toBeUndefined(),
      ['story.question-answer-key: Native key remains unresolved; no guessed key.'],
    ],
    [
      'a fill-in question with its text entry',
      slide(
        intr(
          'textEntryIntr',
          [],
          'textEntryG="te"',
          '<choices><intrFreeChoice case="true"><text>Paris</text></intrFreeChoice><intrFreeChoice><text>paris</text></intrFreeChoice></choices>',
        ),
        `<textEntry g="te" varG="va">${loc()}</textEntry>`,
        '<var g="va" name="Answer" dataType="text" type="user" val=""/>',
      ),
      'declared',
      (q, s) => {
        expect(q.acceptedAnswers).toEqual([{ text: 'Paris', caseSensitive: true }, { text: 'paris' }]);
        expect(q.responseVariableId).toBe(s.objects.find((o: Json) => o.type === 'textEntry').input.variableId);
      },
      [],
    ],
    [
      'a fill-in question without answers or entry',
      slide(intr('textEntryIntr', [], '', '<choices><intrFreeChoice><text> </text></intrFreeChoice></choices>'), ''),
      'unresolved',
      (q) => expect(q.acceptedAnswers).toBeUndefined(),
      [
        'story.question-response: The text entry named by textEntryG is missing or has no bound variable; the answer is collected by a generated control.',
        'story.question-answer-key: Native key remains unresolved; no guessed key.',
      ],
    ],
  ])('%s', async (_name, fixture, status, check, expected) => {
    const course = await imported(fixture);
    const [q] = course.questions;
    expect(q.answerKeyStatus).toBe(status);
    expect(course.slides[0]).toMatchObject({ kind: 'question', questionId: q.id });
    check(q, course.slides[0]);
    const found = messages(course).filter((m) => m.startsWith('story.question'));
    expect(found.sort()).toEqual([...expected].sort());
  });

  it.each([
    [
      'a matching pair without its drag item',
      intr('matchDragDropIntr', ['p1', 'p2']),
      pair(1) + pair(2, false),
      'story.question-graph: Matching components incomplete.',
    ],
    [
      'a sequence with a foreign child',
      intr('seqDragDropIntr', ['i1', 'w1']),
      item('seqDragDropItem', 'i1', 0, 'A') + item('wordBankItem', 'w1', 50, 'B'),
      'story.question-graph: Choice kind is not the recorded native choice structure.',
    ],
    [
      'a free-form drag and drop',
      intr('dragDropIntr', ['i1', 'i2']),
      '',
      'story.question-kind: Unsupported native interaction remains in slide XML.',
    ],
  ])('keeps %s as an interaction region', async (_name, intrXml, shapes, message) => {
    const course = await imported(slide(intrXml, shapes));
    expect(course.questions).toBeUndefined();
    expect(course.slides[0].vendorExtensions.storyline.interactionRegions).toEqual([
      expect.objectContaining({ id: 'q1' }),
    ]);
    expect(course.omissions).toContainEqual(expect.objectContaining({ path: '/slides/0', message }));
    expect(course.slides[0].objects.some((o: Json) => o.dragDrop)).toBe(false);
  });
});
