import { describe, expect, it } from 'vitest';
import { schemaErrorsAfter, slide0 } from './helpers';

type Mutation = (doc: Record<string, any>) => void;
const describeErrors = (errors: [string, string][]) => errors.map(([p, m]) => `${p} ${m}`).join('\n');
const bounds = { x: 0, y: 0, width: 10, height: 10 };
const withObject =
  (o: Record<string, unknown>): Mutation =>
  (d) => {
    slide0(d).objects = [{ id: 'o', bounds, ...o }];
  };
const withTrigger =
  (event: Record<string, unknown>, actions: unknown[] = [{ type: 'nextSlide' }]): Mutation =>
  (d) => {
    slide0(d).triggers = [{ id: 't', event, actions }];
  };
const withAction = (action: Record<string, unknown>) => withTrigger({ type: 'timelineStart' }, [action]);
const withQuestion =
  (q: Record<string, unknown>): Mutation =>
  (d) => {
    d.questions = [{ id: 'q', prompt: { plain: 'P' }, scoring: { mode: 'graded' }, ...q }];
  };
const choices = (...ids: string[]) => ids.map((id) => ({ id, content: { plain: id } }));
const withBlock =
  (b: Record<string, unknown>): Mutation =>
  (d) => {
    d.canvas = { layout: 'flow' };
    Object.assign(slide0(d), { layout: 'blocks', blocks: [{ id: 'b', ...b }] });
  };
const panel = (id: string) => ({ id, blocks: [] });
const withWidget = (w: Record<string, unknown>) => withBlock({ type: 'widget', widget: w });
const video = (id: string) => ({ id, type: 'video', media: { assetId: 'a' } });

function expectRefused(mutate: Mutation, path: string, message: string) {
  const errors = schemaErrorsAfter(mutate);
  expect(
    errors.some(([p, m]) => p === path && m.startsWith(message)),
    describeErrors(errors),
  ).toBe(true);
}

describe('slide objects', () => {
  it.each<[string, Mutation]>([
    ['a vector with an image', withObject({ type: 'vector', image: { assetId: 'a' } })],
    ['a vector with path data', withObject({ type: 'vector', shape: { pathData: 'M0 0' } })],
    ['rotation 359.5', withObject({ type: 'shape', shape: {}, rotationDeg: 359.5 })],
    [
      'a heading role with a level',
      withObject({ type: 'text', text: { plain: 'x' }, accessibility: { role: 'heading', headingLevel: 2 } }),
    ],
    [
      'an initial state with states',
      withObject({ type: 'shape', shape: {}, states: [{ name: 'A' }], initialState: 'Missing' }),
    ],
    ['a drag source', withObject({ type: 'shape', shape: {}, dragDrop: { draggable: true } })],
  ])('accepts %s', (_n, mutate) => {
    expect(schemaErrorsAfter(mutate)).toEqual([]);
  });

  it.each<[string, Mutation, string, string]>([
    [
      'a text object without text',
      withObject({ type: 'text' }),
      '/slides/0/objects/0',
      "must have required property 'text'",
    ],
    [
      'a vector whose shape lacks path data',
      withObject({ type: 'vector', shape: { kind: 'star' } }),
      '/slides/0/objects/0',
      'must match a schema in anyOf',
    ],
    [
      'a button with input',
      withObject({ type: 'button', input: { variableId: 'v' } }),
      '/slides/0/objects/0',
      'must NOT be valid',
    ],
    [
      'a slider without input',
      withObject({ type: 'slider' }),
      '/slides/0/objects/0',
      "must have required property 'input'",
    ],
    [
      'a group without children',
      withObject({ type: 'group' }),
      '/slides/0/objects/0',
      "must have required property 'children'",
    ],
    [
      'a shape with children',
      withObject({ type: 'shape', shape: {}, children: [] }),
      '/slides/0/objects/0',
      'must NOT be valid',
    ],
    [
      'a widget object without widget',
      withObject({ type: 'widget' }),
      '/slides/0/objects/0',
      "must have required property 'widget'",
    ],
    [
      'an other object without native kind',
      withObject({ type: 'other' }),
      '/slides/0/objects/0',
      "must have required property 'nativeKind'",
    ],
    [
      'rotation 360',
      withObject({ type: 'shape', shape: {}, rotationDeg: 360 }),
      '/slides/0/objects/0/rotationDeg',
      'must be < 360',
    ],
    [
      'a heading level on a button role',
      withObject({ type: 'text', text: { plain: 'x' }, accessibility: { role: 'button', headingLevel: 2 } }),
      '/slides/0/objects/0/accessibility/role',
      'must be equal to constant',
    ],
    [
      'an initial state without states',
      withObject({ type: 'shape', shape: {}, initialState: 'A' }),
      '/slides/0/objects/0',
      'must have property states when property initialState is present',
    ],
    [
      'drag and drop with neither flag',
      withObject({ type: 'shape', shape: {}, dragDrop: { returnOnMiss: true } }),
      '/slides/0/objects/0/dragDrop',
      'must match a schema in anyOf',
    ],
    [
      'timing with duration and until end',
      withObject({ type: 'shape', shape: {}, timing: { durationSeconds: 1, untilEnd: true } }),
      '/slides/0/objects/0/timing',
      'must NOT be valid',
    ],
    [
      'a state name of 81 characters',
      withObject({ type: 'shape', shape: {}, states: [{ name: 'x'.repeat(81) }] }),
      '/slides/0/objects/0/states/0/name',
      'must NOT have more than 80 characters',
    ],
    [
      'a motion path with one point',
      withObject({
        type: 'shape',
        shape: {},
        animations: { motionPaths: [{ id: 'm', path: 'line', points: [{ x: 0, y: 0 }] }] },
      }),
      '/slides/0/objects/0/animations/motionPaths/0/points',
      'must NOT have fewer than 2 items',
    ],
    [
      'a script name with a hyphen',
      withObject({ type: 'shape', shape: {}, scriptName: 'my-shape' }),
      '/slides/0/objects/0/scriptName',
      'must match pattern',
    ],
    [
      'an unknown member',
      withObject({ type: 'shape', shape: {}, colour: 'red' }),
      '/slides/0/objects/0',
      'must NOT have additional properties {"additionalProperty":"colour"}',
    ],
    [
      'a negative scale',
      withObject({ type: 'shape', shape: {}, scale: { x: 0, y: 1 } }),
      '/slides/0/objects/0/scale/x',
      'must be > 0',
    ],
    [
      'a crop above one',
      withObject({ type: 'image', image: { assetId: 'a', crop: { left: 2, top: 0, right: 0, bottom: 0 } } }),
      '/slides/0/objects/0/image/crop/left',
      'must be <= 1',
    ],
    [
      'an empty table',
      withObject({ type: 'table', table: { rows: [] } }),
      '/slides/0/objects/0/table/rows',
      'must NOT have fewer than 1 items',
    ],
    [
      'a web interaction event that does not exist',
      withObject({ type: 'webObject', web: { url: 'x', interaction: { entryAssetId: 'a', events: ['click'] } } }),
      '/slides/0/objects/0/web/interaction/events/0',
      'must be equal to one of the allowed values',
    ],
    [
      'a caption language that is not a tag',
      withObject({ type: 'video', media: { assetId: 'a', captions: { cues: [], language: 'en_US' } } }),
      '/slides/0/objects/0/media/captions/language',
      'must match pattern',
    ],
    [
      'a simulation without role',
      withObject({ type: 'shape', shape: {}, simulation: {} }),
      '/slides/0/objects/0/simulation',
      "must have required property 'role'",
    ],
    [
      'an object style with an image asset',
      (d) => {
        d.objectStyles = [{ id: 'os', name: 'S', image: { assetId: 'a' } }];
      },
      '/objectStyles/0/image',
      'must NOT have additional properties',
    ],
    [
      'an input without variable',
      withObject({ type: 'textEntry', input: { multiline: true } }),
      '/slides/0/objects/0/input',
      "must have required property 'variableId'",
    ],
    [
      'a zero input step',
      withObject({ type: 'slider', input: { variableId: 'v', step: 0 } }),
      '/slides/0/objects/0/input/step',
      'must be > 0',
    ],
    [
      'a dropdown option without label',
      withObject({ type: 'dropdown', input: { variableId: 'v', options: [{ value: 1 }] } }),
      '/slides/0/objects/0/input/options/0',
      "must have required property 'label'",
    ],
    [
      'a slide simulation with an empty pointer path',
      (d) => {
        slide0(d).simulation = { mode: 'demo', pointerPath: [] };
      },
      '/slides/0/simulation/pointerPath',
      'must NOT have fewer than 1 items',
    ],
    [
      'an unknown simulation mode',
      (d) => {
        slide0(d).simulation = { mode: 'quiz' };
      },
      '/slides/0/simulation/mode',
      'must be equal to one of the allowed values',
    ],
    [
      'an emphasis without id',
      withObject({ type: 'shape', shape: {}, animations: { emphasis: [{ effect: 'pulse' }] } }),
      '/slides/0/objects/0/animations/emphasis/0',
      "must have required property 'id'",
    ],
    [
      'an entrance of unknown effect',
      withObject({ type: 'shape', shape: {}, animations: { entrance: { effect: 'explode' } } }),
      '/slides/0/objects/0/animations/entrance/effect',
      'must be equal to one of the allowed values',
    ],
    [
      'a bookmark at a negative time',
      withObject({ type: 'video', media: { assetId: 'a', bookmarks: [{ id: 'b', timeSeconds: -1 }] } }),
      '/slides/0/objects/0/media/bookmarks/0/timeSeconds',
      'must be >= 0',
    ],
    [
      'a caption cue without text',
      withObject({
        type: 'video',
        media: { assetId: 'a', captions: { cues: [{ id: 'c', startSeconds: 0, endSeconds: 1 }] } },
      }),
      '/slides/0/objects/0/media/captions/cues/0',
      "must have required property 'text'",
    ],
    [
      'a caption size that does not exist',
      withObject({ type: 'video', media: { assetId: 'a', captions: { cues: [], appearance: { fontSize: 'huge' } } } }),
      '/slides/0/objects/0/media/captions/appearance/fontSize',
      'must be equal to one of the allowed values',
    ],
    [
      'a web interaction without entry',
      withObject({ type: 'webObject', web: { url: 'x', interaction: { reads: ['a'] } } }),
      '/slides/0/objects/0/web/interaction',
      "must have required property 'entryAssetId'",
    ],
    [
      'a repeated interaction read',
      withObject({ type: 'webObject', web: { url: 'x', interaction: { entryAssetId: 'a', reads: ['a', 'a'] } } }),
      '/slides/0/objects/0/web/interaction/reads',
      'must NOT have duplicate items',
    ],
    [
      'a breakpoint override without breakpoint',
      withObject({ type: 'shape', shape: {}, breakpointOverrides: [{ hidden: true }] }),
      '/slides/0/objects/0/breakpointOverrides/0',
      "must have required property 'breakpointId'",
    ],
    [
      'an object link with neither target',
      withObject({ type: 'shape', shape: {}, link: { openInNewWindow: true } }),
      '/slides/0/objects/0/link',
      'must match exactly one schema in oneOf',
    ],
  ])('refuses %s', (_n, mutate, path, message) => expectRefused(mutate, path, message));
});

describe('triggers, events, conditions and actions', () => {
  it.each<[string, Mutation]>([
    ['a click on a block (schema only)', withTrigger({ type: 'click', blockId: 'b' })],
    [
      'a key press with modifiers',
      withTrigger({ type: 'keyPress', key: 'a', modifiers: ['ctrl', 'shift'], keyCaseSensitive: true }),
    ],
    ['a toggle without value', withAction({ type: 'setVariable', variableId: 'v', operator: 'toggle' })],
    [
      'an object state comparison',
      withAction({
        type: 'if',
        condition: {
          any: [
            {
              left: { objectStateOf: 'o', target: { slide: 'master', object: 'o' } },
              operator: 'eq',
              right: { literal: 'A' },
            },
          ],
        },
        then: [],
      }),
    ],
    ['a hide layer without layer id (schema only)', withAction({ type: 'hideLayer' })],
  ])('accepts %s', (_n, mutate) => {
    expect(schemaErrorsAfter(mutate)).toEqual([]);
  });

  const trig = '/slides/0/triggers/0';
  it.each<[string, Mutation, string, string]>([
    [
      'an empty action list',
      withTrigger({ type: 'timelineStart' }, []),
      `${trig}/actions`,
      'must NOT have fewer than 1 items',
    ],
    [
      'a click with object and block',
      withTrigger({ type: 'click', objectId: 'o', blockId: 'b' }),
      `${trig}/event`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a timeline end with a block',
      withTrigger({ type: 'timelineEnd', blockId: 'b' }),
      `${trig}/event`,
      'must NOT be valid',
    ],
    [
      'a key press without key',
      withTrigger({ type: 'keyPress' }),
      `${trig}/event`,
      "must have required property 'key'",
    ],
    [
      'a click with modifiers',
      withTrigger({ type: 'click', objectId: 'o', modifiers: ['ctrl'] }),
      `${trig}/event`,
      'must NOT be valid',
    ],
    [
      'a question submission with an object',
      withTrigger({ type: 'questionSubmitted', questionId: 'q', objectId: 'o' }),
      `${trig}/event`,
      'must NOT be valid',
    ],
    [
      'a drop without target',
      withTrigger({ type: 'dropOn', objectId: 'o' }),
      `${trig}/event`,
      "must have required property 'targetObjectId'",
    ],
    [
      'a bookmark event without bookmark',
      withTrigger({ type: 'mediaBookmark', objectId: 'o' }),
      `${trig}/event`,
      "must have required property 'bookmarkId'",
    ],
    [
      'a hover without object',
      withTrigger({ type: 'mouseEnter' }),
      `${trig}/event`,
      "must have required property 'objectId'",
    ],
    [
      'an unknown event',
      withTrigger({ type: 'swipe' }),
      `${trig}/event/type`,
      'must be equal to one of the allowed values',
    ],
    [
      'isEmpty with a right operand',
      withAction({
        type: 'if',
        condition: { left: { variableId: 'v' }, operator: 'isEmpty', right: { literal: '' } },
        then: [],
      }),
      `${trig}/actions/0/condition`,
      'must match exactly one schema in oneOf',
    ],
    [
      'eq without a right operand',
      withAction({ type: 'if', condition: { left: { variableId: 'v' }, operator: 'eq' }, then: [] }),
      `${trig}/actions/0/condition`,
      'must match exactly one schema in oneOf',
    ],
    [
      'an operand with variable and literal',
      withAction({ type: 'setVariable', variableId: 'v', operator: 'assign', value: { variableId: 'w', literal: 1 } }),
      `${trig}/actions/0/value`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a toggle with a value',
      withAction({ type: 'setVariable', variableId: 'v', operator: 'toggle', value: { literal: true } }),
      `${trig}/actions/0`,
      'must NOT be valid',
    ],
    [
      'an add without value',
      withAction({ type: 'setVariable', variableId: 'v', operator: 'add' }),
      `${trig}/actions/0`,
      "must have required property 'value'",
    ],
    [
      'a seek with time and cue point',
      withAction({ type: 'seekTimeline', timeSeconds: 1, cuePointId: 'c' }),
      `${trig}/actions/0`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a seek with neither',
      withAction({ type: 'seekTimeline' }),
      `${trig}/actions/0`,
      'must match exactly one schema in oneOf',
    ],
    [
      'an unknown action',
      withAction({ type: 'teleport' }),
      `${trig}/actions/0`,
      'value of tag "type" must be in oneOf',
    ],
    ['an action without type', withAction({ slideId: 's1' }), `${trig}/actions/0`, 'tag "type" must be string'],
    [
      'an action member of another kind',
      withAction({ type: 'nextSlide', slideId: 's1' }),
      `${trig}/actions/0`,
      'must NOT have additional properties',
    ],
    [
      'a cycle state without wrap',
      withAction({ type: 'cycleState', objectId: 'o', direction: 'next' }),
      `${trig}/actions/0`,
      "must have required property 'wrap'",
    ],
    [
      'a cross-slide ref without object',
      withAction({ type: 'showObject', objectId: 'o', target: { slide: 's1' } }),
      `${trig}/actions/0/target`,
      "must have required property 'object'",
    ],
    [
      'an empty all',
      withAction({ type: 'if', condition: { all: [] }, then: [] }),
      `${trig}/actions/0/condition/all`,
      'must NOT have fewer than 1 items',
    ],
  ])('refuses %s', (_n, mutate, path, message) => expectRefused(mutate, path, message));

  it('lists only the named action branch errors', () => {
    const errors = schemaErrorsAfter(withAction({ type: 'goToSlide' }));
    expect(errors).toEqual([
      [`${trig}/actions/0`, 'must have required property \'slideId\' {"missingProperty":"slideId"}'],
    ]);
  });
});

describe('questions, pools, quizzes and results', () => {
  it.each<[string, Mutation]>([
    [
      'an unresolved multiple choice without key',
      withQuestion({ type: 'multiple_choice', choices: choices('a', 'b'), answerKeyStatus: 'unresolved' }),
    ],
    [
      'a drag and drop with no placements',
      withQuestion({
        type: 'drag_and_drop',
        draggables: choices('d'),
        dropTargets: choices('z'),
        correctPlacements: [],
      }),
    ],
    ['an unresolved hotspot without image', withQuestion({ type: 'hotspot', answerKeyStatus: 'unresolved' })],
    [
      'a likert with an answer key status (left to the semantic check)',
      withQuestion({
        type: 'likert',
        statements: choices('s'),
        scale: [
          { value: 1, label: 'a' },
          { value: 2, label: 'b' },
        ],
        answerKeyStatus: 'declared',
      }),
    ],
    ['a numeric with tolerance', withQuestion({ type: 'numeric', answer: { equals: 3, tolerance: 0.5 } })],
  ])('accepts %s', (_n, mutate) => {
    expect(schemaErrorsAfter(mutate)).toEqual([]);
  });

  it.each<[string, Mutation, string, string]>([
    [
      'a multiple choice with one choice',
      withQuestion({ type: 'multiple_choice', choices: choices('a'), correctChoiceId: 'a' }),
      '/questions/0/choices',
      'must NOT have fewer than 2 items',
    ],
    [
      'an unresolved key with a key',
      withQuestion({
        type: 'multiple_choice',
        choices: choices('a', 'b'),
        answerKeyStatus: 'unresolved',
        correctChoiceId: 'a',
      }),
      '/questions/0',
      'must NOT be valid',
    ],
    [
      'a declared question without key',
      withQuestion({ type: 'multiple_choice', choices: choices('a', 'b') }),
      '/questions/0',
      "must have required property 'correctChoiceId'",
    ],
    [
      'a hotspot with key but no image',
      withQuestion({
        type: 'hotspot',
        regions: [
          {
            id: 'r',
            shape: 'rectangle',
            points: [
              { x: 0, y: 0 },
              { x: 1, y: 1 },
            ],
          },
        ],
        correctRegionIds: ['r'],
      }),
      '/questions/0',
      "must have required property 'imageAssetId'",
    ],
    [
      'a word bank with key but no segments',
      withQuestion({ type: 'word_bank', tokens: choices('t'), correctTokens: [{ blankId: 'b', tokenId: 't' }] }),
      '/questions/0',
      "must have required property 'segments'",
    ],
    [
      'a numeric answer with equals and min',
      withQuestion({ type: 'numeric', answer: { equals: 1, min: 0, max: 2 } }),
      '/questions/0/answer',
      'must match exactly one schema in oneOf',
    ],
    [
      'a likert scale of one point',
      withQuestion({ type: 'likert', statements: choices('s'), scale: [{ value: 1, label: 'a' }] }),
      '/questions/0/scale',
      'must NOT have fewer than 2 items',
    ],
    [
      'a member of another kind',
      withQuestion({ type: 'essay', choices: choices('a', 'b') }),
      '/questions/0',
      'must NOT have unevaluated properties {"unevaluatedProperty":"choices"}',
    ],
    [
      'an unknown question type',
      withQuestion({ type: 'ranking' }),
      '/questions/0',
      'value of tag "type" must be in oneOf',
    ],
    [
      'a sequence order of one',
      withQuestion({ type: 'sequence', items: choices('a', 'b'), correctOrder: ['a'] }),
      '/questions/0/correctOrder',
      'must NOT have fewer than 2 items',
    ],
    [
      'a feedback item with neither text nor layer',
      withQuestion({ type: 'essay', feedback: { correct: {} } }),
      '/questions/0/feedback/correct',
      'must match a schema in anyOf',
    ],
    [
      'a quiz with neither questions nor pools',
      (d) => {
        d.quizzes = [{ id: 'z', title: 'Z', passingScore: { percent: 50 } }];
      },
      '/quizzes/0',
      'must match a schema in anyOf',
    ],
    [
      'a passing score with percent and points',
      (d) => {
        d.quizzes = [{ id: 'z', title: 'Z', poolIds: ['p'], passingScore: { percent: 50, points: 2 } }];
      },
      '/quizzes/0/passingScore',
      'must match exactly one schema in oneOf',
    ],
    [
      'a percent above 100',
      (d) => {
        d.quizzes = [{ id: 'z', title: 'Z', poolIds: ['p'], passingScore: { percent: 101 } }];
      },
      '/quizzes/0/passingScore',
      'must match exactly one schema in oneOf',
    ],
    [
      'a pool draw count of zero',
      (d) => {
        d.questionPools = [{ id: 'p', title: 'P', questionIds: [], drawCount: 0 }];
      },
      '/questionPools/0/drawCount',
      'must be >= 1',
    ],
    [
      'a results view without quiz',
      (d) => {
        Object.assign(slide0(d), { kind: 'results', results: {} });
      },
      '/slides/0/results',
      "must have required property 'quizId'",
    ],
  ])('refuses %s', (_n, mutate, path, message) => expectRefused(mutate, path, message));
});

describe('widgets and content blocks', () => {
  it.each<[string, Mutation]>([
    [
      'a hotspot spot by pixels',
      withWidget({ family: 'hotspots', spots: [{ id: 's', x: 1, y: 2, content: panel('p') }] }),
    ],
    [
      'a gallery with media size',
      withBlock({ type: 'gallery', assetIds: ['a'], mediaSize: { widthPercent: 100, narrow: 'keep' } }),
    ],
    ['a video block with one video', withBlock({ type: 'video', objects: [video('v')] })],
    ['an objects block with a canvas', withBlock({ type: 'objects', objects: [], canvas: { width: 1, height: 1 } })],
  ])('accepts %s', (_n, mutate) => {
    expect(schemaErrorsAfter(mutate)).toEqual([]);
  });

  const block = '/slides/0/blocks/0';
  it.each<[string, Mutation, string, string]>([
    ['a widget without family', withWidget({ tabs: [] }), `${block}/widget`, 'tag "family" must be string'],
    [
      'a widget of unknown family',
      withWidget({ family: 'slider' }),
      `${block}/widget`,
      'value of tag "family" must be in oneOf',
    ],
    [
      'a tabs widget with cards',
      withWidget({ family: 'tabs', tabs: [{ id: 't', label: { plain: 'T' }, content: panel('p') }], cards: [] }),
      `${block}/widget`,
      'must NOT have unevaluated properties {"unevaluatedProperty":"cards"}',
    ],
    [
      'a panel with objects and blocks',
      withWidget({ family: 'carousel', items: [{ id: 'i', content: { id: 'p', objects: [], blocks: [] } }] }),
      `${block}/widget/items/0/content`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a panel with neither',
      withWidget({ family: 'carousel', items: [{ id: 'i', content: { id: 'p' } }] }),
      `${block}/widget/items/0/content`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a spot with x and xPercent but no y',
      withWidget({ family: 'hotspots', spots: [{ id: 's', x: 1, xPercent: 2, content: panel('p') }] }),
      `${block}/widget/spots/0`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a spot with both pairs',
      withWidget({
        family: 'hotspots',
        spots: [{ id: 's', x: 1, y: 1, xPercent: 2, yPercent: 2, content: panel('p') }],
      }),
      `${block}/widget/spots/0`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a tabs widget with no tabs',
      withWidget({ family: 'tabs', tabs: [] }),
      `${block}/widget/tabs`,
      'must NOT have fewer than 1 items',
    ],
    [
      'an other widget without panels',
      withWidget({ family: 'other', nativeKind: 'x' }),
      `${block}/widget`,
      "must have required property 'panels'",
    ],
    [
      'a video block with two videos',
      withBlock({ type: 'video', objects: [video('v1'), video('v2')] }),
      `${block}/objects`,
      'must NOT have more than 1 items',
    ],
    [
      'a video grid with an image',
      withBlock({ type: 'videoGrid', objects: [{ id: 'i', type: 'image', image: { assetId: 'a' } }] }),
      `${block}/objects/0/type`,
      'must be equal to constant',
    ],
    [
      'a text block with blocks',
      withBlock({ type: 'text', text: { plain: 'x' }, blocks: [] }),
      block,
      'must NOT be valid',
    ],
    ['a container without blocks', withBlock({ type: 'container' }), block, "must have required property 'blocks'"],
    [
      'a heading level on a text block',
      withBlock({ type: 'text', text: { plain: 'x' }, headingLevel: 2 }),
      `${block}/type`,
      'must be equal to constant',
    ],
    [
      'an image block with a canvas',
      withBlock({ type: 'image', assetId: 'a', canvas: { width: 1, height: 1 } }),
      `${block}/type`,
      'must be equal to constant',
    ],
    [
      'media size on a text block',
      withBlock({ type: 'text', text: { plain: 'x' }, mediaSize: { align: 'left' } }),
      `${block}/type`,
      'must be equal to one of the allowed values',
    ],
    [
      'an embed without url',
      withBlock({ type: 'embed', link: { slideId: 's1' } }),
      `${block}/link`,
      "must have required property 'url'",
    ],
    [
      'a question block without question',
      withBlock({ type: 'question' }),
      block,
      "must have required property 'questionId'",
    ],
    ['a button block without text', withBlock({ type: 'button' }), block, "must have required property 'text'"],
    [
      'a gallery with no images',
      withBlock({ type: 'gallery', assetIds: [] }),
      `${block}/assetIds`,
      'must NOT have fewer than 1 items',
    ],
    [
      'a link with url and slide',
      withBlock({ type: 'button', text: { plain: 'x' }, link: { url: 'x', slideId: 's1' } }),
      `${block}/link`,
      'must match exactly one schema in oneOf',
    ],
    [
      'a widget completion flag that is not boolean',
      withWidget({
        family: 'process',
        completionRequired: 'yes',
        steps: [{ id: 's', label: { plain: 'a' }, content: panel('p') }],
      }),
      `${block}/widget/completionRequired`,
      'must be boolean',
    ],
    [
      'a flip card without back',
      withWidget({ family: 'flipCards', cards: [{ id: 'c', front: panel('f') }] }),
      `${block}/widget/cards/0`,
      "must have required property 'back'",
    ],
    [
      'a timeline node without label',
      withWidget({ family: 'timeline', nodes: [{ id: 'n', content: panel('p') }] }),
      `${block}/widget/nodes/0`,
      "must have required property 'label'",
    ],
    [
      'a carousel item without id',
      withWidget({ family: 'carousel', items: [{ content: panel('p') }] }),
      `${block}/widget/items/0`,
      "must have required property 'id'",
    ],
    [
      'a media size of zero width',
      withBlock({ type: 'image', assetId: 'a', mediaSize: { widthPercent: 0 } }),
      `${block}/mediaSize/widthPercent`,
      'must be > 0',
    ],
    [
      'an empty media size',
      withBlock({ type: 'image', assetId: 'a', mediaSize: {} }),
      `${block}/mediaSize`,
      'must NOT have fewer than 1 properties',
    ],
    [
      'a negative block spacing',
      withBlock({ type: 'divider', spacing: { topPx: -4 } }),
      `${block}/spacing/topPx`,
      'must be >= 0',
    ],
    [
      'an unknown block type',
      withBlock({ type: 'carousel' }),
      `${block}/type`,
      'must be equal to one of the allowed values',
    ],
  ])('refuses %s', (_n, mutate, path, message) => expectRefused(mutate, path, message));
});
