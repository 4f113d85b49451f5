import { describe, expect, it } from 'vitest';
import {
  checkScriptReferences,
  courseSummary,
  isScriptName,
  readableLocation,
  scriptReferences,
  scriptScopes,
} from '../../src/queries/summary';

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c1',
    title: 'Summary',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 800, height: 600 },
    sections: [{ id: 'sec', title: 'Start', slideIds: ['A'] }],
    variables: [{ id: 'v', name: 'V', type: 'text', kind: 'user', defaultValue: '' }],
    assets: [{ id: 'img', type: 'image', uri: 'assets/a.png' }],
    questions: [
      {
        id: 'q1',
        type: 'multiple_choice',
        title: 'Pick',
        choices: [{ id: 'c-a' }, { id: 'c-b' }, { id: 'c-c' }],
        correctChoiceId: 'c-a',
      },
      { id: 'q2', type: 'true_false', answerKeyStatus: 'unresolved' },
      { id: 'q3', type: 'likert' },
      { id: 'q4', type: 'numeric', answerKeyStatus: 'inferred' },
    ],
    quizzes: [{ id: 'quiz', questionIds: ['q1'] }],
    master: { objects: [{ id: 'm1', type: 'text', scriptName: 'Footer' }] },
    layouts: [{ id: 'lay', name: '', objects: [{ id: 'lo1', type: 'shape', scriptName: 'Band' }] }],
    actionGroups: [
      { id: 'g-free', actions: [{ type: 'executeJavaScript', code: "course.object('OnlyOnB').show()" }] },
      {
        id: 'g-a',
        slideId: 'A',
        actions: [
          { type: 'unmapped', nativeKind: 'x' },
          { type: 'executeJavaScript', code: 'course . object ( "OnlyOnB" )' },
        ],
      },
    ],
    slides: [
      {
        id: 'A',
        kind: 'content',
        layout: 'fixed',
        title: 'Alpha',
        objects: [
          {
            id: 'o1',
            type: 'group',
            scriptName: 'Card',
            children: [{ id: 'o2', type: 'other', scriptName: 'Inner' }],
            states: [{ name: 'normal' }, { name: 'Pressed', objects: [{ id: 'o3', type: 'other' }] }],
          },
        ],
        layers: [
          {
            id: 'LA',
            name: 'Pop',
            kind: 'layer',
            objects: [{ id: 'lo', type: 'text', scriptName: 'PopText', name: 'P' }],
            triggers: [
              { id: 'tl', event: { type: 'timelineStart' }, actions: [{ type: 'unmapped', nativeKind: 'y' }] },
            ],
          },
        ],
        triggers: [
          {
            id: 't1',
            event: { type: 'timelineStart' },
            actions: [
              {
                type: 'executeJavaScript',
                code: "course.object('Card'); course.object(`Footer`); course.object('OnlyOnB'); course.object('OnlyOnB'); course.object('Nowhere'); course.object(`Bad${1}`)",
              },
              {
                type: 'if',
                condition: { left: { literal: 1 }, operator: 'eq', right: { literal: 1 } },
                then: [{ type: 'unmapped', nativeKind: 'z' }],
              },
            ],
          },
        ],
        blocks: [{ id: 'b1', type: 'other', blocks: [{ id: 'b2', type: 'text' }] }],
      },
      {
        id: 'B',
        kind: 'content',
        layout: 'blocks',
        blocks: [
          {
            id: 'bw',
            type: 'widget',
            widget: {
              family: 'other',
              nativeKind: 'x',
              panels: [{ id: 'p', objects: [{ id: 'pw', type: 'other', scriptName: 'OnlyOnB' }] }],
            },
          },
        ],
      },
    ],
    omissions: [
      { path: '/questions/0/choices/2', reason: 'lossy', aspect: 'assessment', message: 'choice' },
      { reason: 'custom', message: 'whole course' },
    ],
  };
}

describe('readable locations', () => {
  const doc = course();
  it.each([
    ['the empty pointer', '', ''],
    ['a pointer that leads nowhere', '/slides/9', '/slides/9'],
    ['the third choice of a question', '/questions/0/choices/2', 'question "q1" > choice "c-c"'],
    ['a named second state', '/slides/0/objects/0/states/1', 'slide "A" (Alpha) > object "o1" > state "Pressed"'],
    [
      'an object inside a state',
      '/slides/0/objects/0/states/1/objects/0',
      'slide "A" (Alpha) > object "o1" > state "Pressed" > object "o3"',
    ],
    [
      'a layer trigger action',
      '/slides/0/layers/0/triggers/0/actions/0',
      'slide "A" (Alpha) > layer "LA" (Pop) > trigger "tl" > action "unmapped"',
    ],
    [
      'a branch action',
      '/slides/0/triggers/0/actions/1/then/0',
      'slide "A" (Alpha) > trigger "t1" > action "if" > action "unmapped"',
    ],
    [
      'a widget panel object',
      '/slides/1/blocks/0/widget/panels/0/objects/0',
      'slide "B" > block "bw" > panel "p" > object "pw"',
    ],
    ['a section with its title', '/sections/0/slideIds', 'section "sec" (Start)'],
    ['a place with no labels', '/canvas/width', '/canvas/width'],
  ])('reads %s', (_name, pointer, expected) => {
    expect(readableLocation(doc, pointer)).toBe(expected);
  });
});

describe('course summary', () => {
  it('counts, lists omissions with locations, answer keys, placeholders and fonts', () => {
    const s = courseSummary(course());
    expect(s.counts).toEqual({
      slides: 2,
      sections: 1,
      layers: 1,
      objects: 3,
      triggers: 2,
      blocks: 3,
      variables: 1,
      questions: 4,
      quizzes: 1,
      assets: 1,
      omissions: 2,
    });
    expect(s.entries).toEqual([
      {
        path: '/questions/0/choices/2',
        location: 'question "q1" > choice "c-c"',
        reason: 'lossy',
        aspect: 'assessment',
        message: 'choice',
      },
      { path: '', location: 'course', reason: 'custom', message: 'whole course' },
    ]);
    expect(s.byReason).toEqual({
      unsupported: 0,
      unmapped: 0,
      ambiguous: 0,
      unverified: 0,
      invalidSource: 0,
      lossy: 1,
      custom: 1,
    });
    expect(s.byAspect).toEqual({ assessment: 1, unspecified: 1 });
    expect(s.answerKeys).toEqual({ declared: ['q1'], inferred: ['q4'], unresolved: ['q2'] });
    expect(s.placeholders).toEqual({
      otherObjects: [
        '/slides/0/objects/0/children/0',
        '/slides/0/objects/0/states/1/objects/0',
        '/slides/1/blocks/0/widget/panels/0/objects/0',
      ],
      otherWidgets: ['/slides/1/blocks/0/widget'],
      otherBlocks: ['/slides/0/blocks/0'],
      unmappedActions: [
        '/slides/0/triggers/0/actions/1/then/0',
        '/slides/0/layers/0/triggers/0/actions/0',
        '/actionGroups/1/actions/0',
      ],
    });
    expect(s.evidence).toBe('implemented');
    expect(courseSummary(course(), 'measured').evidence).toBe('measured');
  });

  it('holds the six named reasons at 0 for a course without omissions', () => {
    const c = course();
    delete c.omissions;
    expect(courseSummary(c).byReason).toEqual({
      unsupported: 0,
      unmapped: 0,
      ambiguous: 0,
      unverified: 0,
      invalidSource: 0,
      lossy: 0,
    });
  });
});

describe('script names', () => {
  it('builds scopes for slides, the master and layouts with layer names and states', () => {
    const scopes = scriptScopes(course());
    expect(scopes.map((s) => [s.kind, s.id, s.title, s.objects.map((o) => o.scriptName)])).toEqual([
      ['slide', 'A', 'Alpha', ['Card', 'Inner', 'PopText']],
      ['slide', 'B', 'Slide 2', ['OnlyOnB']],
      ['master', 'master', 'Slide master', ['Footer']],
      ['layout', 'lay', 'lay', ['Band']],
    ]);
    expect(scopes[0]!.objects[0]).toEqual({
      scriptName: 'Card',
      objectId: 'o1',
      type: 'group',
      layerId: null,
      layerName: null,
      states: ['normal', 'Pressed'],
    });
    expect(scopes[0]!.objects[2]).toMatchObject({ layerId: 'LA', layerName: 'Pop', name: 'P' });
  });

  it('stops a deep walk without failing', () => {
    const c = course();
    let o: any = { id: 'deep', type: 'group', scriptName: 'Deep' };
    for (let i = 0; i < 300; i++) o = { id: `d${i}`, type: 'group', children: [o] };
    c.slides[1].objects = [o];
    expect(scriptScopes(c)[1]!.objects.map((x) => x.scriptName)).toEqual(['OnlyOnB']);
  });

  it.each([
    ['Card', true],
    ['card_2', true],
    ['2card', false],
    ['with space', false],
    ['a'.repeat(128), true],
    ['a'.repeat(129), false],
  ])('tests the script name %j', (name, ok) => {
    expect(isScriptName(name)).toBe(ok);
  });

  it('finds references in any quotes and skips templated back quotes', () => {
    expect(
      scriptReferences(
        "course.object('A') + course . object ( \"B\" ) + course.object(`C`) + course.object(`D${x}`) + course.object('E\\'')",
      ),
    ).toEqual([
      { name: 'A', index: 15 },
      { name: 'B', index: 40 },
      { name: 'C', index: 62 },
    ]);
  });

  it('reports a name that exists only on another slide for the slide, once per script, and accepts it in a group without a slide', () => {
    expect(checkScriptReferences(course())).toEqual([
      {
        path: '/slides/0/triggers/0/actions/0',
        slideId: 'A',
        name: 'OnlyOnB',
        message: 'The script asks for object "OnlyOnB", but this slide has no object with that script name.',
      },
      {
        path: '/slides/0/triggers/0/actions/0',
        slideId: 'A',
        name: 'Nowhere',
        message: 'The script asks for object "Nowhere", but this slide has no object with that script name.',
      },
      {
        path: '/actionGroups/1/actions/1',
        slideId: 'A',
        name: 'OnlyOnB',
        message: 'The script asks for object "OnlyOnB", but this slide has no object with that script name.',
      },
    ]);
    const c = course();
    c.actionGroups[0].actions[0].code = "course.object('Ghost')";
    expect(checkScriptReferences(c)).toContainEqual({
      path: '/actionGroups/0/actions/0',
      name: 'Ghost',
      message: 'The script asks for object "Ghost", but no slide has an object with that script name.',
    });
  });
});
