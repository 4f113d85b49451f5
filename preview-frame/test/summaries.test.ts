import { describe, expect, it } from 'vitest';

import {
  blockDisplayName,
  cuePointDisplayName,
  detectPreviewEscapeAttempts,
  eventSentence,
  findSkippedScriptEscapeAttempts,
  findTriggerLabel,
  formatPreviewRuntimeEvent,
  layerDisplayName,
  objectDisplayName,
  questionDisplayName,
  quizDisplayName,
  slideDisplayName,
} from '../src/summaries';

const text = (plain: string) => ({ plain });

const doc = {
  id: 'c1',
  variables: [
    { id: 'v1', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 },
    { id: 'v2', name: 'Answer', type: 'text', kind: 'user' },
  ],
  assets: [{ id: 'a1', type: 'image', uri: 'assets/a.png', altText: '  A red barn at dusk  ' }],
  questions: [
    { id: 'q1', title: ' Capitals ', prompt: text('x') },
    { id: 'q2', prompt: text('\nWhich of these rivers is the longest in Europe?\nPick one.') },
    { id: 'q3', prompt: text('   ') },
  ],
  quizzes: [
    { id: 'z1', title: 'Final check' },
    { id: 'z2', title: '  ' },
  ],
  actionGroups: [
    {
      id: 'g1',
      actions: [
        { type: 'executeJavaScript', code: 'fetch("https://x.test")' },
        { type: 'runActionGroup', actionGroupId: 'g1' },
      ],
    },
    { id: 'g2', actions: [{ type: 'executeJavaScript', code: 'document.cookie = "a=1"' }] },
  ],
  master: { objects: [{ id: 'm1', name: 'Logo', type: 'image' }] },
  slides: [
    {
      id: 's1',
      title: ' Welcome ',
      cuePoints: [
        { id: 'c1', name: 'Intro end', timeSeconds: 2.5 },
        { id: 'c2', timeSeconds: 4 },
      ],
      objects: [
        { id: 'o1', name: 'Start button', type: 'button' },
        { id: 'o2', name: 'o2', type: 'shape' },
        { id: 'x:o3', name: 'o3', type: 'text', text: text('A rather long caption that keeps going') },
        { id: 'o4', type: 'image' },
        {
          id: 'o5',
          name: ' ',
          type: 'video',
          media: {
            assetId: 'a1',
            bookmarks: [
              { id: 'b1', timeSeconds: 1, label: 'Halfway' },
              { id: 'b2', timeSeconds: 2 },
            ],
          },
        },
        { id: 'grp', type: 'group', children: [{ id: 'child', name: 'Inner', type: 'shape' }] },
        {
          id: 'w1',
          type: 'widget',
          widget: {
            family: 'tabs',
            tabs: [
              {
                id: 't1',
                content: {
                  id: 'p1',
                  triggers: [
                    {
                      id: 'pt',
                      event: { type: 'click' },
                      actions: [{ type: 'executeJavaScript', code: 'localStorage.x = 1' }],
                    },
                  ],
                },
              },
            ],
          },
        },
      ],
      layers: [
        { id: 'L1', name: 'Feedback', kind: 'layer', objects: [{ id: 'lo', name: 'Close', type: 'button' }] },
        { id: 'L2', name: 'popup-ref', kind: 'layer', sourceRef: { id: 'popup-ref' } },
      ],
      triggers: [
        { id: 't-named', name: ' Go on ', event: { type: 'click', objectId: 'o1' }, actions: [] },
        {
          id: 't-click',
          event: { type: 'click', objectId: 'o1' },
          actions: [
            {
              type: 'if',
              condition: {},
              then: [{ type: 'executeJavaScript', code: 'window.parent.postMessage("x", "*")' }],
              else: [{ type: 'runActionGroup', actionGroupId: 'g1' }],
            },
          ],
        },
        {
          id: 't-plain',
          event: { type: 'timelineStart' },
          actions: [{ type: 'executeJavaScript', code: 'console.log(1)' }],
        },
      ],
    },
    {
      id: 's2',
      title: '',
      blocks: [
        { id: 'btn', type: 'button', text: text('  Continue to the next part of the course  ') },
        { id: 'img', type: 'image', assetId: 'a1' },
        { id: 'img2', type: 'image', assetId: 'nope' },
        { id: 'bx', type: 'container', blocks: [{ id: 'b-in', type: 'button' }] },
      ],
    },
    { id: 's3', objects: [] },
  ],
};

describe('display names', () => {
  it.each([
    ['slide with a title', () => slideDisplayName(doc, 's1'), 'Welcome'],
    ['unnamed third slide', () => slideDisplayName(doc, 's3'), 'Slide 3'],
    ['blank title', () => slideDisplayName(doc, 's2'), 'Slide 2'],
    ['no slide id', () => slideDisplayName(doc, undefined), 'a slide'],
    ['unknown slide', () => slideDisplayName(doc, 'zz'), 'zz'],
    ['layer by name', () => layerDisplayName(doc.slides[0], 'L1'), 'Feedback'],
    ['layer named as its source id', () => layerDisplayName(doc.slides[0], 'L2'), 'Layer 2'],
    ['no layer id', () => layerDisplayName(doc.slides[0], ''), 'this layer'],
    ['quiz title', () => quizDisplayName(doc, 'z1'), 'Final check'],
    ['quiz without title', () => quizDisplayName(doc, 'z2'), 'Quiz 2'],
    ['question title', () => questionDisplayName(doc, 'q1'), 'Capitals'],
    ['question prompt first line cut', () => questionDisplayName(doc, 'q2'), 'Which of these rivers is the…'],
    ['question with blank prompt', () => questionDisplayName(doc, 'q3'), 'Question 3'],
    ['object by name', () => objectDisplayName(doc, 's1', 'o1'), 'Start button'],
    ['object named as its id, no text', () => objectDisplayName(doc, 's1', 'o2'), 'Shape'],
    ['object named as id tail, with text', () => objectDisplayName(doc, 's1', 'x:o3'), 'A rather long caption that k…'],
    ['object with neither', () => objectDisplayName(doc, 's1', 'o4'), 'Object 4'],
    ['child object', () => objectDisplayName(doc, 's1', 'child'), 'Inner'],
    ['layer object', () => objectDisplayName(doc, undefined, 'lo'), 'Close'],
    ['master object', () => objectDisplayName(doc, 's1', 'm1'), 'Logo'],
    ['unknown object', () => objectDisplayName(doc, 's1', 'ghost'), 'ghost'],
    ['button block', () => blockDisplayName(doc, 's2', 'btn'), 'the "Continue to the next part of…" button'],
    ['button without label', () => blockDisplayName(doc, 's2', 'b-in'), 'the button'],
    ['image block with alt text', () => blockDisplayName(doc, 's2', 'img'), 'the image "A red barn at dusk"'],
    ['image block without asset', () => blockDisplayName(doc, 's2', 'img2'), 'the image'],
    ['other block', () => blockDisplayName(doc, 's2', 'bx'), 'bx'],
    ['cue point by name', () => cuePointDisplayName(doc, 's1', 'c1'), 'Intro end (2.5s)'],
    ['cue point by position', () => cuePointDisplayName(doc, 's1', 'c2'), 'Cue point 2 (4s)'],
    ['trigger with a name', () => findTriggerLabel(doc, 't-named'), 'Go on'],
    ['trigger without a name', () => findTriggerLabel(doc, 't-click'), 'When the learner clicks Start button'],
    ['unknown trigger', () => findTriggerLabel(doc, 'nope'), 'nope'],
  ])('%s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });
});

describe('event sentences', () => {
  it.each([
    [{ type: 'click', blockId: 'btn' }, 's2', 'When the learner clicks the "Continue to the next part of…" button'],
    [
      { type: 'keyPress', key: 'K', modifiers: ['ctrl', 'shift'], objectId: 'o1' },
      's1',
      'When the learner presses ctrl+shift+K on Start button',
    ],
    [{ type: 'keyPress' }, 's1', 'When the learner presses a key'],
    [{ type: 'dropOn', objectId: 'o1', targetObjectId: 'child' }, 's1', 'When Start button is dropped on Inner'],
    [{ type: 'mediaBookmark', objectId: 'o5', bookmarkId: 'b1' }, 's1', 'When media Object 5 reaches bookmark Halfway'],
    [{ type: 'mediaBookmark', objectId: 'o5', bookmarkId: 'b2' }, 's1', 'When media Object 5 reaches bookmark b2'],
    [{ type: 'mediaBookmark', objectId: 'o5' }, 's1', 'When media Object 5 reaches bookmark an unspecified bookmark'],
    [{ type: 'cuePoint', cuePointId: 'c1' }, 's1', 'When timeline reaches cue point Intro end (2.5s)'],
    [{ type: 'stateChanged', objectId: 'o1' }, 's1', 'When the state of Start button changes'],
    [{ type: 'stateChanged', objectId: 'o1', state: 'Done' }, 's1', 'When Start button enters state Done'],
    [{ type: 'variableChanged', variableId: 'v1' }, 's1', 'When variable Score changes'],
    [{ type: 'questionSubmitted', questionId: 'q1' }, 's1', 'When question Capitals is submitted'],
    [
      { type: 'intersectionEnds', objectId: 'o1', targetObjectId: 'lo' },
      's1',
      'When intersection of Start button and Close ends',
    ],
  ])('%j', (event, slideId, expected) => {
    expect(eventSentence(doc, slideId, event)).toBe(expected);
  });
});

describe('formatPreviewRuntimeEvent', () => {
  const long = 'x'.repeat(300);
  it.each([
    [{ type: 'slideEntered', slideId: 's3', entry: 'next' }, 'Slide entered: Slide 3 (next)'],
    [
      { type: 'triggerFired', triggerId: 't-click', event: 'click' },
      'Interaction fired: When the learner clicks Start button on click',
    ],
    [{ type: 'actionExecuted', action: 'showLayer', triggerId: 't-named' }, 'Action executed: showLayer (Go on)'],
    [{ type: 'actionExecuted', action: 'showLayer' }, 'Action executed: showLayer'],
    [{ type: 'actionSkipped', action: 'openUrl', reason: 'blocked' }, 'Action skipped: openUrl (blocked)'],
    [
      { type: 'actionSkipped', action: 'executeJavaScript', reason: 'disabled', slideId: 's1', triggerId: 't-plain' },
      'Action skipped: executeJavaScript (disabled)',
    ],
    [
      { type: 'actionSkipped', action: 'executeJavaScript', reason: 'disabled', slideId: 's1', triggerId: 't-click' },
      'Action skipped: executeJavaScript (disabled; interaction script text references [best-effort hint]: window.parent, fetch)',
    ],
    [{ type: 'actionFailed', action: 'executeJavaScript', error: '  \n\t ' }, 'Script error: Unknown error'],
    [{ type: 'actionFailed', action: 'executeJavaScript', error: long }, `Script error: ${'x'.repeat(239)}…`],
    [
      { type: 'actionFailed', action: 'executeJavaScript', error: 'a\n  b', triggerId: 't-named', slideId: 's1' },
      'Script error: a b (interaction: Go on; slide: Welcome)',
    ],
    [
      { type: 'actionFailed', action: 'course.object.on', error: 'bad', slideId: 's1' },
      'Script error in a click handler: bad (slide: Welcome)',
    ],
    [
      { type: 'actionFailed', action: 'setVariable', error: 'bad', triggerId: 't-named' },
      'Action failed: setVariable: bad (interaction: Go on)',
    ],
    [{ type: 'variableChanged', variableId: 'v2', value: 'hi' }, 'Variable Answer = "hi"'],
    [{ type: 'variableChanged', variableId: 'v1', value: true }, 'Variable Score = true'],
    [{ type: 'layerShown', layerId: 'L1', slideId: 's1', cause: 'trigger' }, 'Layer shown: Feedback (trigger)'],
    [{ type: 'layerHidden', layerId: 'L2', cause: 'timelineEnd' }, 'Layer hidden: Layer 2 (timelineEnd)'],
    [{ type: 'stateChanged', objectId: 'o1' }, 'State changed: Start button → normal'],
    [{ type: 'stateChanged', objectId: 'o1', state: 'visited' }, 'State changed: Start button → visited'],
    [
      { type: 'questionSubmitted', questionId: 'q2', outcome: 'correct' },
      'Question submitted: Which of these rivers is the… (correct)',
    ],
    [{ type: 'quizSubmitted', quizId: 'z1', scorePercent: 80 }, 'Quiz submitted: Final check (80%)'],
    [
      { type: 'transitionSkipped', effect: 'fade', slideId: 's1' },
      'Transition skipped: fade on Welcome (reduced motion)',
    ],
    [{ type: 'timelineStarted', slideId: 's1' }, null],
  ])('%j', (event, expected) => {
    expect(formatPreviewRuntimeEvent(event, doc)).toBe(expected);
  });
});

describe('escape patterns', () => {
  it.each([
    ['fetch("/x"); localStorage.getItem("k")', ['fetch', 'localStorage']],
    ['window.__PELMAR__.deliver()', ['window.__PELMAR__']],
    ['const g = self["__PEL" + "MAR__"]', ['window.__PELMAR__']],
    ["top[`__` + 'PELMAR__']", ['window.__PELMAR__']],
    ['globalThis.top.location = "x"', ['window.parent']],
    ["self['frameElement'].remove()", ['window.parent']],
    ['window?.opener', ['window.parent']],
    ['new XMLHttpRequest(); navigator.sendBeacon("/")', ['fetch']],
    ['indexedDB.open("x")', ['localStorage']],
    ['window.__dunmarrow.call()', ['ipc.invoke']],
    ['fetch("ipc://localhost/save")', ['fetch', 'ipc.invoke']],
    ['ipc.invoke("save")', ['ipc.invoke']],
    ['__PELMAR__.invoke("x")', ['window.__PELMAR__', 'ipc.invoke']],
    ["self['__PEL' + 'MAR__'].invoke('x')", ['window.__PELMAR__', 'ipc.invoke']],
    ["window['__dunm' + 'arrow']['invoke']()", ['ipc.invoke']],
    ['webkit.messageHandlers.x.postMessage(1)', ['ipc.invoke']],
    ['window.open("https://x")', ['window.open']],
    ['globalThis["open"]("x")', ['window.open']],
    ['document["cookie"]', ['document.cookie']],
    ['eval ("1"); new Function ("x")', ['dynamicCode']],
    ['import("https://x/y.js")', ['dynamicCode']],
    ['const opener = 1; myfetcher(); evaluate(1); functionName(2)', []],
    ['window.openDialog', []],
    ['', []],
  ])('%s', (script, expected) => {
    expect(detectPreviewEscapeAttempts(script)).toEqual(expected);
  });

  it('is empty for anything but a string', () => {
    expect(detectPreviewEscapeAttempts(42)).toEqual([]);
    expect(detectPreviewEscapeAttempts(null)).toEqual([]);
  });

  it.each([
    ['one trigger, through if branches and an action group', 's1', 't-click', ['window.parent', 'fetch']],
    ['a widget panel trigger', 's1', 'pt', ['localStorage']],
    ['every trigger of the slide', 's1', undefined, ['window.parent', 'fetch', 'localStorage']],
    ['an action group id when no trigger has it', undefined, 'g2', ['document.cookie']],
    ['all action groups when no trigger holds a script', 's3', undefined, ['fetch', 'document.cookie']],
  ])('%s', (_name, slideId, triggerId, expected) => {
    expect(findSkippedScriptEscapeAttempts(doc, slideId, triggerId)).toEqual(expected);
  });
});
