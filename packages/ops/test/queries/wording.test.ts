import { describe, expect, it } from 'vitest';
import { zozSchema } from '@dunmarrow/zoz';
import {
  actionLines,
  conditionText,
  countVariableUses,
  eventSentence,
  objectLabel,
  operandText,
  triggerInvolvesObject,
  triggerSummary,
} from '../../src/queries/wording';

function course(): any {
  return {
    id: 'c',
    title: 'Wording',
    variables: [
      { id: 'v-score', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'v-name', name: 'Name', type: 'text', kind: 'user', defaultValue: '' },
      { id: 'v-unused', name: 'Unused', type: 'boolean', kind: 'user', defaultValue: false },
    ],
    sections: [
      { id: 'sec-1', title: '', slideIds: ['s1'] },
      { id: 'sec-2', title: 'Part two', slideIds: ['s2'] },
    ],
    quizzes: [{ id: 'q-1', questionIds: ['qu-1'] }],
    questions: [
      {
        id: 'qu-1',
        type: 'true_false',
        prompt: { plain: 'Is the sky blue on a clear summer afternoon?' },
        responseVariableId: 'v-name',
      },
    ],
    actionGroups: [
      {
        id: 'ag-1',
        name: 'Reset',
        actions: [{ type: 'setVariable', variableId: 'v-score', operator: 'assign', value: { literal: 0 } }],
      },
    ],
    assets: [
      { id: 'as-1', type: 'image', uri: 'assets/pic.png', altText: 'A picture of a very long mountain range at dusk' },
    ],
    master: { objects: [{ id: 'm-logo', type: 'image', name: 'Logo' }] },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Intro',
        cuePoints: [
          { id: 'cue-1', timeSeconds: 2.5 },
          { id: 'cue-2', name: 'Halfway', timeSeconds: 5 },
        ],
        objects: [
          { id: 'course:obj-7', type: 'shape', name: 'obj-7', text: { plain: '' } },
          {
            id: 'sh-2',
            type: 'text',
            name: 'sh-2',
            text: { plain: 'Welcome to the course, dear learner\nsecond line' },
          },
          { id: 'sh-3', type: 'shape' },
          {
            id: 'vid',
            type: 'video',
            name: 'Clip',
            media: { assetId: 'as-1', bookmarks: [{ id: 'bm-1', timeSeconds: 1, label: 'Start' }] },
          },
          { id: 'btn', type: 'button', name: 'Next', sourceRef: { id: 'Next' } },
          {
            id: 'inp',
            type: 'textEntry',
            name: 'Entry',
            input: { variableId: 'v-name' },
            text: { paragraphs: [{ runs: [{ text: 'Hi ' }, { variableId: 'v-name' }] }] },
          },
        ],
        blocks: [
          { id: 'b-btn', type: 'button', text: { plain: 'Continue' } },
          { id: 'b-img', type: 'image', assetId: 'as-1' },
          { id: 'b-txt', type: 'text' },
        ],
        layers: [
          { id: 'L1', name: 'L1', kind: 'layer', objects: [{ id: 'lo', type: 'text', name: 'Layer text' }] },
          { id: 'L2', name: 'Feedback', kind: 'feedback' },
        ],
        triggers: [
          { id: 't1', event: { type: 'click', objectId: 'btn' }, actions: [{ type: 'showLayer', layerId: 'L2' }] },
          { id: 't2', name: 'Off', enabled: false, event: { type: 'timelineStart' }, actions: [] },
        ],
      },
      {
        id: 's2',
        kind: 'content',
        layout: 'fixed',
        objects: [{ id: 'far', type: 'shape', name: 'Far box' }],
        layers: [{ id: 'L9', name: 'Far layer', kind: 'layer' }],
      },
    ],
  };
}

const doc = course();
const s1 = doc.slides[0];

describe('labels', () => {
  it.each([
    ['an id-like name with no text', 'course:obj-7', 'Shape'],
    ['a name equal to the id, by its first text line cut at 28', 'sh-2', 'Welcome to the course, dear …'],
    ['an unnamed object third in its list', 'sh-3', 'Object 3'],
    ['a name equal to the source id', 'btn', 'Button'],
    ['a plain name', 'vid', 'Clip'],
    ['an object on a layer', 'lo', 'Layer text'],
    ['an object on another slide', 'far', 'Far box'],
    ['an object on the master', 'm-logo', 'Logo'],
    ['an unknown id', 'gone', 'gone'],
    ['no id', undefined, 'an object'],
  ])('labels %s', (_name, id, expected) => {
    expect(objectLabel(doc, s1, id)).toBe(expected);
  });

  it.each<[string, unknown, string]>([
    ['a button block', { type: 'click', blockId: 'b-btn' }, 'When the learner clicks the "Continue" button'],
    [
      'an image block with its asset alt text',
      { type: 'click', blockId: 'b-img' },
      'When the learner clicks the image "A picture of a very long mou…"',
    ],
    ['another block by id', { type: 'click', blockId: 'b-txt' }, 'When the learner clicks b-txt'],
  ])('names %s', (_name, event, expected) => {
    expect(eventSentence(event, doc, s1)).toBe(expected);
  });
});

describe('conditions and operands', () => {
  const cmp = { left: { variableId: 'v-score' }, operator: 'gte', right: { literal: 3 } };
  const text = { left: { variableId: 'v-name' }, operator: 'eq', right: { literal: 'Ann' } };
  it.each<[string, unknown, string]>([
    ['one part inside all reads as that part', { all: [cmp] }, 'Score ≥ 3'],
    ['two parts inside all', { all: [cmp, text] }, 'all of (Score ≥ 3 and Name = "Ann")'],
    ['one part inside any', { any: [text] }, 'Name = "Ann"'],
    ['two parts inside any', { any: [cmp, text] }, 'any of (Score ≥ 3 or Name = "Ann")'],
    ['a negation', { not: cmp }, 'not (Score ≥ 3)'],
    ['is empty', { left: { variableId: 'v-name' }, operator: 'isEmpty' }, 'Name is empty'],
    [
      'a state of an object on another slide',
      { left: { objectStateOf: 'far', slideId: 's2' }, operator: 'eq', right: { literal: 'down' } },
      'state of Far box on Slide 2 = "down"',
    ],
    [
      'a comparison with a boolean',
      { left: { variableId: 'v-unused' }, operator: 'neq', right: { literal: true } },
      'Unused ≠ true',
    ],
  ])('%s', (_name, condition, expected) => {
    expect(conditionText(condition, doc, s1)).toBe(expected);
  });

  it('words a condition nested 200 deep without failing', () => {
    let c: unknown = cmp;
    for (let i = 0; i < 200; i++) c = { not: c };
    expect(conditionText(c, doc, s1)).toMatch(/^not \(not \(/);
    expect(operandText({ target: { slide: 'master', object: 'm-logo' }, objectStateOf: 'm-logo' }, doc, s1)).toBe(
      'state of Logo on Slide Master',
    );
  });
});

describe('event sentences', () => {
  it.each<[unknown, string]>([
    [{ type: 'click', objectId: 'btn' }, 'When the learner clicks Button'],
    [{ type: 'doubleClick', objectId: 'vid' }, 'When the learner double-clicks Clip'],
    [{ type: 'mouseEnter', objectId: 'vid' }, 'When the mouse enters Clip'],
    [{ type: 'mouseLeave', objectId: 'vid' }, 'When the mouse leaves Clip'],
    [{ type: 'timelineStart' }, 'When the timeline starts'],
    [{ type: 'timelineEnd' }, 'When the timeline ends'],
    [{ type: 'lostFocus', objectId: 'inp' }, 'When Entry loses focus'],
    [{ type: 'valueChanged', objectId: 'inp' }, 'When the value of Entry changes'],
    [{ type: 'variableChanged', variableId: 'v-score' }, 'When variable Score changes'],
    [{ type: 'stateChanged', objectId: 'btn', state: 'down' }, 'When Button enters state down'],
    [{ type: 'stateChanged', objectId: 'btn' }, 'When the state of Button changes'],
    [
      { type: 'keyPress', key: 'Enter', modifiers: ['ctrl', 'shift'], objectId: 'inp' },
      'When the learner presses ctrl+shift+Enter on Entry',
    ],
    [{ type: 'keyPress' }, 'When the learner presses a key'],
    [{ type: 'dropOn', objectId: 'vid', targetObjectId: 'far' }, 'When Clip is dropped on Far box'],
    [{ type: 'mediaBookmark', objectId: 'vid', bookmarkId: 'bm-1' }, 'When media Clip reaches bookmark Start'],
    [{ type: 'mediaBookmark', objectId: 'vid', bookmarkId: 'bm-x' }, 'When media Clip reaches bookmark bm-x'],
    [{ type: 'mediaBookmark', objectId: 'vid' }, 'When media Clip reaches bookmark an unspecified bookmark'],
    [{ type: 'mediaEnded', objectId: 'vid' }, 'When media Clip ends'],
    [{ type: 'cuePoint', cuePointId: 'cue-1' }, 'When timeline reaches cue point Cue point 1 (2.5s)'],
    [{ type: 'cuePoint', cuePointId: 'cue-2' }, 'When timeline reaches cue point Halfway (5s)'],
    [{ type: 'playerNext' }, 'When the learner clicks Player Next'],
    [{ type: 'playerPrevious' }, 'When the learner clicks Player Previous'],
    [{ type: 'playerSubmit' }, 'When the learner clicks Player Submit'],
    [{ type: 'questionSubmitted', questionId: 'qu-1' }, 'When question Is the sky blue on a clear s… is submitted'],
    [{ type: 'objectsIntersect', objectId: 'vid', targetObjectId: 'btn' }, 'When Clip intersects Button'],
    [{ type: 'intersectionEnds', objectId: 'vid', targetObjectId: 'btn' }, 'When intersection of Clip and Button ends'],
    [{ type: 'objectEntersSlide', objectId: 'vid' }, 'When Clip enters the slide'],
    [{ type: 'objectLeavesSlide', objectId: 'vid' }, 'When Clip leaves the slide'],
  ])('%j', (event, expected) => {
    expect(eventSentence(event, doc, s1)).toBe(expected);
  });
});

const lines = (action: unknown) => actionLines(action, doc, s1, 0).map((l) => l.text);

describe('action lines', () => {
  it.each<[unknown, string]>([
    [{ type: 'goToSlide', slideId: 's2' }, 'Jump to slide Slide 2'],
    [{ type: 'nextSlide' }, 'Jump to next slide'],
    [{ type: 'previousSlide' }, 'Jump to previous slide'],
    [{ type: 'exitCourse' }, 'Exit course'],
    [{ type: 'completeCourse' }, 'Complete course'],
    [{ type: 'completeCourse', status: 'passed' }, 'Complete course (passed)'],
    [{ type: 'printSlide', slideId: 's1' }, 'Print slide Intro'],
    [{ type: 'printSlide' }, 'Print current slide'],
    [{ type: 'delay', durationSeconds: 1.5 }, 'Delay next actions by 1.5s'],
    [{ type: 'showLayer', layerId: 'L1' }, 'Show layer Layer 1'],
    [{ type: 'showLayer', layerId: 'L9', slideId: 's2' }, 'Show layer Far layer on Slide 2'],
    [{ type: 'hideLayer', layerId: 'L2' }, 'Hide layer Feedback'],
    [{ type: 'hideLayer' }, 'Hide this layer'],
    [{ type: 'showObject', objectId: 'vid' }, 'Show Clip'],
    [{ type: 'hideObject', objectId: 'far', slideId: 's2' }, 'Hide Far box on Slide 2'],
    [
      { type: 'enableObject', target: { slide: 'master', object: 'm-logo' }, objectId: 'm-logo' },
      'Enable Logo on Slide Master',
    ],
    [{ type: 'disableObject', objectId: 'btn' }, 'Disable Button'],
    [{ type: 'setState', objectId: 'btn', state: 'down' }, 'Change state of Button to down'],
    [{ type: 'cycleState', objectId: 'btn', direction: 'next', wrap: 'wrap' }, 'Cycle state of Button (next, wrap)'],
    [{ type: 'setVariable', variableId: 'v-score', operator: 'toggle' }, 'Toggle variable Score'],
    [{ type: 'setVariable', variableId: 'v-score', operator: 'assign', value: { literal: 'x' } }, 'Set Score to "x"'],
    [{ type: 'setVariable', variableId: 'v-score', operator: 'add', value: { literal: 2 } }, 'Add 2 to Score'],
    [
      { type: 'setVariable', variableId: 'v-score', operator: 'subtract', value: { variableId: 'v-unused' } },
      'Subtract Unused from Score',
    ],
    [
      { type: 'setVariable', variableId: 'v-score', operator: 'multiply', value: { literal: 2 } },
      'Multiply Score by 2',
    ],
    [{ type: 'setVariable', variableId: 'v-score', operator: 'divide', value: { literal: 2 } }, 'Divide Score by 2'],
    [
      { type: 'setVariable', variableId: 'v-score', operator: 'modulo', value: { literal: 3 } },
      'Set Score to Score mod 3',
    ],
    [{ type: 'playMedia', objectId: 'vid' }, 'Play media Clip'],
    [{ type: 'pauseMedia', objectId: 'vid' }, 'Pause media Clip'],
    [{ type: 'stopMedia', objectId: 'vid' }, 'Stop media Clip'],
    [{ type: 'emphasize', objectId: 'btn', emphasisId: 'em-1' }, 'Emphasize Button (em-1)'],
    [{ type: 'moveAlongPath', objectId: 'btn', motionPathId: 'mp-1' }, 'Move Button along path mp-1'],
    [{ type: 'submitQuestion', questionId: 'qu-1' }, 'Submit question Is the sky blue on a clear s…'],
    [{ type: 'submitQuestion' }, 'Submit question'],
    [{ type: 'submitQuiz', quizId: 'q-1' }, 'Submit quiz Quiz 1'],
    [{ type: 'reviewQuiz', quizId: 'q-1' }, 'Review quiz Quiz 1'],
    [{ type: 'retryQuiz' }, 'Retry quiz this quiz'],
    [{ type: 'executeJavaScript', code: 'course.next()' }, 'Run JavaScript: course.next()'],
    [{ type: 'openUrl', url: 'https://example.org' }, 'Open URL https://example.org'],
    [{ type: 'goToSection', sectionId: 'sec-1' }, 'Jump to section Section 1'],
    [{ type: 'goToSection', sectionId: 'sec-2' }, 'Jump to section Part two'],
    [
      { type: 'showMediaOverlay', slideId: 's2', objectId: 'vid', pauseMedia: true },
      'Show overlay slide Slide 2 and pause media Clip',
    ],
    [
      { type: 'showMediaOverlay', slideId: 's2', objectId: 'vid', pauseMedia: false },
      'Show overlay slide Slide 2 and continue media Clip',
    ],
    [{ type: 'lightboxSlide', slideId: 's2' }, 'Lightbox slide Slide 2'],
    [{ type: 'pauseTimeline', layerId: 'L2' }, 'Pause timeline on layer Feedback'],
    [{ type: 'pauseTimeline' }, 'Pause base timeline'],
    [{ type: 'resumeTimeline', layerId: 'L2' }, 'Resume timeline on layer Feedback'],
    [{ type: 'resumeTimeline' }, 'Resume base timeline'],
    [{ type: 'seekTimeline', timeSeconds: 4 }, 'Seek on base timeline to 4s'],
    [{ type: 'seekTimeline', layerId: 'L2', cuePointId: 'cue-2' }, 'Seek on layer Feedback to cue point Halfway (5s)'],
    [{ type: 'runActionGroup', actionGroupId: 'ag-1' }, 'Run action group Reset'],
    [{ type: 'downloadAsset', assetId: 'as-1' }, 'Download asset assets/pic.png'],
    [{ type: 'unmapped', nativeKind: 'setfocus' }, 'An action Pelmar cannot play yet: move keyboard focus'],
    [
      { type: 'unmapped', nativeKind: 'set_window_control_layout' },
      'An action Pelmar cannot play yet: change the player layout',
    ],
    [{ type: 'unmapped', nativeKind: 'wobble' }, 'An action Pelmar cannot play yet (wobble)'],
  ])('%j', (action, expected) => {
    expect(lines(action)).toEqual([expected]);
  });

  it('nests if branches with Else at the same depth, and marks warnings', () => {
    const action = {
      type: 'if',
      condition: { all: [{ left: { variableId: 'v-score' }, operator: 'gt', right: { literal: 1 } }] },
      then: [
        { type: 'nextSlide' },
        {
          type: 'if',
          condition: { left: { variableId: 'v-name' }, operator: 'isNotEmpty' },
          then: [{ type: 'exitCourse' }],
        },
      ],
      else: [{ type: 'unmapped', nativeKind: 'resetquiz', description: 'Reset quiz 2' }],
    };
    expect(actionLines(action, doc, s1, 0)).toEqual([
      { text: 'If Score > 1', depth: 0, kind: 'condition' },
      { text: 'Jump to next slide', depth: 1, kind: 'action' },
      { text: 'If Name is not empty', depth: 1, kind: 'condition' },
      { text: 'Exit course', depth: 2, kind: 'action' },
      { text: 'Else', depth: 0, kind: 'condition' },
      { text: 'An action Pelmar cannot play yet: reset a quiz', depth: 1, kind: 'warning', detail: 'Reset quiz 2' },
    ]);
    expect(
      actionLines(
        {
          type: 'if',
          condition: { not: { left: { variableId: 'v-score' }, operator: 'isEmpty' } },
          then: [],
          else: [],
        },
        doc,
        s1,
        0,
      ),
    ).toHaveLength(1);
  });

  it('summarises triggers, with the event alone when there are no actions', () => {
    expect(triggerSummary(s1.triggers[0], doc, s1)).toEqual({
      id: 't1',
      enabled: true,
      when: 'When the learner clicks Button',
      actions: [{ text: 'Show layer Feedback', depth: 0, kind: 'action' }],
      sentence: 'When the learner clicks Button → Show layer Feedback',
    });
    expect(triggerSummary(s1.triggers[1], doc, s1)).toEqual({
      id: 't2',
      name: 'Off',
      enabled: false,
      when: 'When the timeline starts',
      actions: [],
      sentence: 'When the timeline starts',
    });
    const nested = {
      id: 't3',
      event: { type: 'timelineEnd' },
      actions: [
        {
          type: 'if',
          condition: { left: { variableId: 'v-score' }, operator: 'eq', right: { literal: 1 } },
          then: [{ type: 'nextSlide' }],
        },
      ],
    };
    expect(triggerSummary(nested, doc, s1).sentence).toBe(
      'When the timeline ends → If Score = 1;   Jump to next slide',
    );
  });
});

describe('object involvement and variable uses', () => {
  it.each<[string, unknown, string | undefined, boolean]>([
    ['the event object', { event: { type: 'click', objectId: 'btn' }, actions: [] }, 'btn', true],
    [
      'the event target',
      { event: { type: 'dropOn', objectId: 'vid', targetObjectId: 'btn' }, actions: [] },
      'btn',
      true,
    ],
    ['the event block', { event: { type: 'click', blockId: 'b-btn' }, actions: [] }, 'b-btn', true],
    [
      'an action target',
      {
        event: { type: 'timelineStart' },
        actions: [{ type: 'hideObject', objectId: 'x', target: { slide: 's2', object: 'far' } }],
      },
      'far',
      true,
    ],
    [
      'a variable set from the object state',
      {
        event: { type: 'timelineStart' },
        actions: [{ type: 'setVariable', variableId: 'v-name', operator: 'assign', value: { objectStateOf: 'btn' } }],
      },
      'btn',
      true,
    ],
    [
      'a condition deep inside an if',
      {
        event: { type: 'timelineStart' },
        actions: [
          {
            type: 'if',
            condition: { any: [{ not: { left: { literal: 1 }, operator: 'eq', right: { objectStateOf: 'btn' } } }] },
            then: [],
          },
        ],
      },
      'btn',
      true,
    ],
    [
      'an else branch',
      {
        event: { type: 'timelineStart' },
        actions: [
          {
            type: 'if',
            condition: { left: { literal: 1 }, operator: 'eq', right: { literal: 1 } },
            then: [],
            else: [{ type: 'playMedia', objectId: 'vid' }],
          },
        ],
      },
      'vid',
      true,
    ],
    [
      'an unrelated trigger',
      { event: { type: 'click', objectId: 'btn' }, actions: [{ type: 'nextSlide' }] },
      'vid',
      false,
    ],
    ['no id', { event: { type: 'click', objectId: 'btn' }, actions: [] }, undefined, false],
  ])('%s', (_name, trigger, id, expected) => {
    expect(triggerInvolvesObject(trigger, id)).toBe(expected);
  });

  it('counts uses in text, inputs, questions, action groups and conditions; unused variables count 0', () => {
    const c = course();
    c.slides[0].triggers.push({
      id: 't9',
      event: { type: 'variableChanged', variableId: 'v-score' },
      actions: [
        {
          type: 'if',
          condition: { left: { variableId: 'v-score' }, operator: 'gt', right: { variableId: 'v-name' } },
          then: [{ type: 'setVariable', variableId: 'v-name', operator: 'assign', value: { variableId: 'v-score' } }],
        },
      ],
    });
    c.player = {
      glossary: [{ id: 'g', term: 'x', definition: { paragraphs: [{ runs: [{ variableId: 'v-unused' }] }] } }],
    };
    expect(Object.fromEntries(countVariableUses(c))).toEqual({ 'v-score': 4, 'v-name': 5, 'v-unused': 0 });
  });
});

describe('completeness against the course schema', () => {
  const defs = (zozSchema as any).$defs;
  const variants = (name: string) =>
    defs[name].oneOf
      .map((r: any) => r.$ref.split('/').pop())
      .map((d: string) => defs[d].properties.type.const as string);

  it('has a sentence for every event type and a line for every action type', () => {
    for (const type of defs.Event.properties.type.enum as string[]) {
      expect(eventSentence({ type, objectId: 'btn' }, doc, s1), type).not.toMatch(/happens$/);
    }
    for (const type of variants('Action')) {
      const [line] = actionLines({ type, objectId: 'btn' }, doc, s1, 0);
      if (type === 'unmapped' || type === 'executeJavaScript') expect(line!.kind, type).toBe('warning');
      else expect(line!.text, type).not.toMatch(/cannot play yet/);
    }
  });
});
