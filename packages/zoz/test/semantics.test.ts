import { describe, expect, it } from 'vitest';
import { checkSemantics, validateDocument } from '../src';
import { baseCourse, loadFixture, semanticErrorsAfter, slide0 } from './helpers';

type Mutation = (doc: Record<string, any>) => void;
const bounds = { x: 0, y: 0, width: 10, height: 10 };
const shape = (id: string, extra: Record<string, unknown> = {}) => ({ id, type: 'shape', bounds, shape: {}, ...extra });
const userVar = (id: string, type: string, defaultValue: unknown, extra: Record<string, unknown> = {}) => ({
  id,
  name: id,
  type,
  kind: 'user',
  defaultValue,
  ...extra,
});
const trigger = (actions: unknown[], event: Record<string, unknown> = { type: 'timelineStart' }) => ({
  id: 't',
  event,
  actions,
});

/** Every case: the mutation, then the expected semantic errors as [path, message]. */
function expectIssues(mutate: Mutation, expected: [string, string][]) {
  expect(semanticErrorsAfter(mutate)).toEqual(expected);
}

describe('phase 1: ids and walk checks', () => {
  it('reports the later of two slides with one id, naming the first', () => {
    expectIssues(
      (d) => {
        d.slides.push({ id: 's1', kind: 'content', layout: 'fixed' });
      },
      [['/slides/1', 'duplicate id "s1" (already used by slide at /slides/0)']],
    );
  });

  it('registers variables before objects', () => {
    expectIssues(
      (d) => {
        d.variables = [userVar('x', 'text', '')];
        slide0(d).objects = [shape('x')];
      },
      [['/slides/0/objects/0', 'duplicate id "x" (already used by variable at /variables/0)']],
    );
  });

  it('keeps choice ids out of the registry but unique within their question', () => {
    expectIssues(
      (d) => {
        d.questions = [
          {
            id: 'q',
            type: 'multiple_choice',
            prompt: { plain: 'P' },
            scoring: { mode: 'survey' },
            choices: [
              { id: 's1', content: { plain: 'a' } },
              { id: 's1', content: { plain: 'b' } },
            ],
            correctChoiceId: 's1',
          },
        ];
      },
      [['/questions/0/choices/1/id', 'duplicate id "s1" within question']],
    );
  });

  it.each<[string, Mutation, [string, string][]]>([
    [
      'duplicate script names on one slide',
      (d) => {
        slide0(d).objects = [shape('a', { scriptName: 'Box' }), shape('b', { scriptName: 'Box' })];
        d.master = { objects: [shape('m', { scriptName: 'Box' })] };
      },
      [
        [
          '/slides/0/objects/1/scriptName',
          'duplicate script name "Box" on this slide (already used at /slides/0/objects/0/scriptName)',
        ],
      ],
    ],
    [
      'bookmarks on audio',
      (d) => {
        d.assets = [{ id: 'a', type: 'audio', uri: 'a.mp3' }];
        slide0(d).objects = [
          { id: 'au', type: 'audio', bounds, media: { assetId: 'a', bookmarks: [{ id: 'b', timeSeconds: 1 }] } },
        ];
      },
      [['/slides/0/objects/0/media/bookmarks', 'media bookmarks require a video object']],
    ],
    [
      'a caption cue ending at its start',
      (d) => {
        d.assets = [{ id: 'a', type: 'video', uri: 'a.mp4' }];
        slide0(d).objects = [
          {
            id: 'v',
            type: 'video',
            bounds,
            media: { assetId: 'a', captions: { cues: [{ id: 'c', startSeconds: 2, endSeconds: 2, text: 'x' }] } },
          },
        ];
      },
      [
        [
          '/slides/0/objects/0/media/captions/cues/0/endSeconds',
          'caption cue "c" endSeconds (2) must be greater than startSeconds (2)',
        ],
      ],
    ],
    [
      'a tabs index equal to the number of tabs',
      (d) => {
        slide0(d).objects = [
          {
            id: 'w',
            type: 'widget',
            bounds,
            widget: {
              family: 'tabs',
              initialIndex: 2,
              tabs: [
                { id: 't1', label: { plain: 'a' }, content: { id: 'p1', objects: [] } },
                { id: 't2', label: { plain: 'b' }, content: { id: 'p2', objects: [] } },
              ],
            },
          },
        ];
      },
      [['/slides/0/objects/0/widget/initialIndex', 'initialIndex 2 is outside the 2 tabs']],
    ],
    [
      'layer blocks on a fixed slide',
      (d) => {
        slide0(d).layers = [{ id: 'l', kind: 'layer', blocks: [{ id: 'b', type: 'divider' }] }];
      },
      [
        [
          '/slides/0/layers/0/blocks',
          'layer "l" has blocks but slide "s1" uses layout "fixed" (hint: layer blocks are only for slides whose layout is "blocks"; put objects in a fixed slide\'s layer)',
        ],
      ],
    ],
  ])('%s', (_n, mutate, expected) => expectIssues(mutate, expected));
});

describe('phase 2: references by key and course-wide rules', () => {
  it.each<[string, Mutation, [string, string][]]>([
    [
      'an unknown asset under any AssetId key, skipping vendor data',
      (d) => {
        d.metadata = { coverImageAssetId: 'nope' };
        d.vendorExtensions = { custom: { assetId: 'ignored' } };
      },
      [['/metadata/coverImageAssetId', 'asset "nope" does not exist']],
    ],
    [
      'an unknown variable and linked slide',
      (d) => {
        slide0(d).notes = {
          plain: '{{v}}a',
          paragraphs: [{ runs: [{ variableId: 'v' }, { text: 'a', style: { linkSlideId: 's9' } }] }],
        };
      },
      [
        ['/slides/0/notes/paragraphs/0/runs/0/variableId', 'variable "v" does not exist'],
        ['/slides/0/notes/paragraphs/0/runs/1/style/linkSlideId', 'slide "s9" does not exist'],
      ],
    ],
    [
      'a layer hiding an object of another slide',
      (d) => {
        d.slides.push({ id: 's2', kind: 'content', layout: 'fixed', objects: [shape('o2')] });
        slide0(d).layers = [{ id: 'l', kind: 'layer', hideBaseObjectIds: ['o2', 'gone'] }];
      },
      [
        [
          '/slides/0/layers/0/hideBaseObjectIds/0',
          'object "o2" is not on the base layer of slide "s1" (hint: a layer can only hide objects of its own slide\'s base layer)',
        ],
        [
          '/slides/0/layers/0/hideBaseObjectIds/1',
          'object "gone" does not exist (hint: list objects of slide "s1"\'s base layer)',
        ],
      ],
    ],
    [
      'a slide in two sections',
      (d) => {
        d.sections = [
          { id: 'a', title: 'A', slideIds: ['s1'] },
          { id: 'b', title: 'B', slideIds: ['s1'] },
        ];
      },
      [['/sections/1/slideIds/0', 'slide "s1" is already in section "a"']],
    ],
    [
      'a quiz criterion without a quiz',
      (d) => {
        d.tracking = { completion: { criterion: 'slidesViewedOrQuizPassed' } };
      },
      [['/tracking/completion', 'criterion "slidesViewedOrQuizPassed" needs completion.quizId or tracking.success']],
    ],
    [
      'xapi settings on a SCORM package',
      (d) => {
        d.tracking = { packaging: 'scorm12', xapi: { endpointConfigured: false } };
      },
      [['/tracking/xapi', 'xapi settings need packaging or reporting "xapi"/"cmi5"']],
    ],
    [
      'a default locale that is not available',
      (d) => {
        d.locales = { available: ['en'], default: 'fr' };
      },
      [['/locales/default', 'default locale "fr" is not in locales.available']],
    ],
    [
      'bundled and external container rules',
      (d) => {
        d.assets = [
          { id: 'a', type: 'image', uri: 'x', availability: 'bundled' },
          { id: 'b', type: 'image', uri: 'y', availability: 'external', containerUri: 'z.zip' },
        ];
      },
      [
        ['/assets/0/containerUri', 'bundled assets need containerUri'],
        ['/assets/1/containerUri', 'containerUri is only valid for bundled assets'],
      ],
    ],
    [
      'a breakpoint narrower at max than min',
      (d) => {
        d.canvas = {
          layout: 'responsive',
          width: 1,
          height: 1,
          breakpoints: [{ id: 'bp', minWidth: 500, maxWidth: 400 }],
        };
      },
      [['/canvas/breakpoints/0/maxWidth', 'maxWidth is smaller than minWidth']],
    ],
    [
      'variable rules',
      (d) => {
        d.interfaceSettings = { exposeAllUserVariables: true };
        d.variables = [
          { id: 'r', name: 'R', type: 'number', kind: 'random', random: { min: 5, max: 1 } },
          {
            id: 'qp',
            name: 'Score',
            type: 'number',
            kind: 'quizProperty',
            quizId: 'quiz',
            quizProperty: 'scorePoints',
            exposure: { write: true },
          },
          userVar('u1', 'text', ''),
          { ...userVar('u2', 'text', ''), name: 'u1' },
        ];
      },
      [
        ['/variables/0/random', 'random.min is greater than random.max'],
        ['/variables/1/quizId', 'quiz "quiz" does not exist'],
        ['/variables/1/exposure/write', 'quiz variable "qp" cannot be exposed for write'],
        ['/variables/3/name', 'duplicate exposed variable name "u1" (already exposed at /variables/2/name)'],
      ],
    ],
  ])('%s', (_n, mutate, expected) => expectIssues(mutate, expected));
});

describe('phase 3: slides, blocks and objects', () => {
  it.each<[string, Mutation, [string, string][]]>([
    [
      'a fixed slide in a flow course without any size',
      (d) => {
        d.canvas = { layout: 'flow' };
      },
      [['/slides/0/layout', 'fixed slides need a canvas size (course canvas or slide canvas)']],
    ],
    [
      'a blocks slide in a fixed course',
      (d) => {
        Object.assign(slide0(d), { layout: 'blocks', blocks: [] });
      },
      [['/slides/0/layout', 'block slides require canvas.layout "responsive" or "flow"']],
    ],
    [
      'a question placed twice and a missing one',
      (d) => {
        d.canvas = { layout: 'flow', width: 800, height: 600 };
        d.questions = [{ id: 'q', type: 'essay', prompt: { plain: 'P' }, scoring: { mode: 'survey' } }];
        Object.assign(slide0(d), { kind: 'question', questionId: 'q' });
        d.slides.push({
          id: 's2',
          kind: 'content',
          layout: 'blocks',
          blocks: [
            { id: 'b', type: 'question', questionId: 'q' },
            { id: 'b2', type: 'question', questionId: 'zz' },
          ],
        });
      },
      [
        ['/slides/1/blocks/0/questionId', 'question "q" is already placed on slide "s1"'],
        ['/slides/1/blocks/1/questionId', 'question "zz" does not exist'],
      ],
    ],
    [
      'a draw count above the pool size',
      (d) => {
        d.questionPools = [{ id: 'p', title: 'P', questionIds: [] }];
        Object.assign(slide0(d), { kind: 'question', poolId: 'p', drawCount: 2 });
      },
      [['/slides/0/drawCount', "drawCount 2 exceeds the pool's 0 questions"]],
    ],
    [
      'a results layer on another slide',
      (d) => {
        d.quizzes = [{ id: 'z', title: 'Z', poolIds: ['p'], passingScore: { percent: 50 } }];
        d.questionPools = [{ id: 'p', title: 'P', questionIds: [] }];
        Object.assign(slide0(d), { kind: 'results', results: { quizId: 'z', passLayerId: 'l2', failLayerId: 'nope' } });
        d.slides.push({ id: 's2', kind: 'content', layout: 'fixed', layers: [{ id: 'l2', kind: 'layer' }] });
      },
      [
        [
          '/slides/0/results/passLayerId',
          'layer "l2" is on slide "s2", not "s1" (hint: set slideId to "s2" or choose a layer on "s1")',
        ],
        [
          '/slides/0/results/failLayerId',
          'layer "nope" does not exist (hint: choose an existing layerId on the target slide)',
        ],
      ],
    ],
    [
      'object member, bounds, state and input rules',
      (d) => {
        d.variables = [userVar('t', 'text', ''), userVar('n', 'number', 0)];
        slide0(d).objects = [
          { id: 'a', type: 'shape', shape: {}, media: { assetId: 'x' } },
          shape('b', {
            states: [
              { name: 'S', isDefault: true },
              { name: 'S', isDefault: true },
            ],
            initialState: 'T',
          }),
          { id: 'c', type: 'slider', bounds, input: { variableId: 't', min: 3, max: 1 } },
          { id: 'e', type: 'checkbox', bounds, input: { variableId: 'n' } },
          { id: 'f', type: 'textEntry', bounds, input: { variableId: 'n' } },
          {
            id: 'g',
            type: 'table',
            bounds,
            table: {
              rows: [
                { cells: [{ text: { plain: 'a' } }] },
                { cells: [{ text: { plain: 'a' } }, { text: { plain: 'b' } }] },
              ],
            },
          },
        ];
      },
      [
        ['/slides/0/objects/0/media/assetId', 'asset "x" does not exist'],
        ['/slides/0/objects/0', 'object "a" on a fixed layout needs bounds'],
        ['/slides/0/objects/0/media', '"media" is not valid on a shape object'],
        ['/slides/0/objects/1/states/1/name', 'duplicate state name "S"'],
        ['/slides/0/objects/1/states', 'more than one state is marked isDefault'],
        ['/slides/0/objects/1/initialState', 'initialState "T" is not one of the object\'s states'],
        ['/slides/0/objects/2/input/variableId', 'slider needs a number variable, "t" is text'],
        ['/slides/0/objects/2/input', 'input.min is greater than input.max'],
        ['/slides/0/objects/3/input/variableId', 'checkbox without checkedValue needs a boolean variable'],
        ['/slides/0/objects/4/input/variableId', 'textEntry needs a text variable, "n" is number'],
        ['/slides/0/objects/5/table/rows/1/cells', 'table rows must have the same number of cells'],
      ],
    ],
    [
      'drag-and-drop hooks against the slide question',
      (d) => {
        d.questions = [
          {
            id: 'q',
            type: 'drag_and_drop',
            prompt: { plain: 'P' },
            scoring: { mode: 'graded' },
            draggables: [{ id: 'd1', content: { plain: 'a' } }],
            dropTargets: [{ id: 'z1', content: { plain: 'b' } }],
            correctPlacements: [],
          },
        ];
        Object.assign(slide0(d), {
          kind: 'question',
          questionId: 'q',
          objects: [
            shape('a', {
              dragDrop: { draggable: true, draggableId: 'd1', dropTargetId: 'z1', acceptObjectIds: ['b'] },
            }),
            shape('b', { dragDrop: { dropTarget: true, dropTargetId: 'zz', tokenId: 't' } }),
          ],
        });
      },
      [
        ['/slides/0/objects/0/dragDrop/acceptObjectIds', 'acceptObjectIds requires dragDrop.dropTarget to be true'],
        ['/slides/0/objects/0/dragDrop/dropTargetId', 'dropTargetId requires dragDrop.dropTarget to be true'],
        [
          '/slides/0/objects/1/dragDrop/dropTargetId',
          'drop target "zz" is not defined in the slide\'s drag_and_drop question',
        ],
        ['/slides/0/objects/1/dragDrop/tokenId', 'tokenId requires dragDrop.draggable to be true'],
        ['/slides/0/objects/1/dragDrop/tokenId', 'token "t" is not defined in the slide\'s word_bank question'],
      ],
    ],
    [
      'simulation roles',
      (d) => {
        slide0(d).objects = [
          shape('a', { simulation: { role: 'pointer', demoText: 'x', highlightObjectId: 'b' } }),
          shape('b', { simulation: { role: 'clickBox', highlightObjectId: 'c' } }),
          shape('c', { simulation: { role: 'inputField', acceptedValues: [{ text: 'x' }] } }),
        ];
      },
      [
        ['/slides/0/objects/0/simulation/demoText', 'demoText requires simulation.role to be "inputField"'],
        [
          '/slides/0/objects/0/simulation/highlightObjectId',
          'highlightObjectId requires simulation.role to be "clickBox" or "inputField"',
        ],
        [
          '/slides/0/objects/1/simulation/highlightObjectId',
          'object "c" has simulation.role "inputField", not "highlightBox"',
        ],
      ],
    ],
  ])('%s', (_n, mutate, expected) => expectIssues(mutate, expected));
});

describe('phase 4: triggers and actions', () => {
  const layerTrigger =
    (actions: unknown[]): Mutation =>
    (d) => {
      slide0(d).layers = [{ id: 'l', kind: 'layer', triggers: [trigger(actions)] }];
    };
  it('lets a layer trigger hide its own layer but not a slide trigger', () => {
    expectIssues(layerTrigger([{ type: 'hideLayer' }]), []);
    expectIssues(
      (d) => {
        slide0(d).triggers = [trigger([{ type: 'hideLayer' }])];
      },
      [['/slides/0/triggers/0/actions/0', 'hideLayer without layerId must be owned by a layer trigger']],
    );
  });

  it.each<[string, Mutation, [string, string][]]>([
    [
      'object references across slides, layouts and the master',
      (d) => {
        d.layouts = [{ id: 'lay', name: 'L', kind: 'title', objects: [shape('lo')] }];
        d.master = { objects: [shape('mo')] };
        slide0(d).layoutName = 'title';
        d.slides.push({
          id: 's2',
          kind: 'content',
          layout: 'fixed',
          objects: [shape('o2')],
          background: { hidden: true, fill: { type: 'none' } },
          triggers: [
            {
              ...trigger([
                { type: 'showObject', objectId: 'lo' },
                { type: 'showObject', objectId: 'mo' },
              ]),
              id: 't2',
            },
          ],
        });
        slide0(d).triggers = [
          trigger([
            { type: 'showObject', objectId: 'lo' },
            { type: 'hideObject', objectId: 'o2' },
            { type: 'hideObject', objectId: 'o2', target: { slide: 's2', object: 'o3' } },
            { type: 'hideObject', objectId: 'o2', slideId: 's1', target: { slide: 's2', object: 'o2' } },
            { type: 'enableObject', objectId: 'o2', target: { slide: 'master', object: 'o2' } },
            { type: 'disableObject', objectId: 'x', slideId: 'gone' },
          ]),
        ];
      },
      [
        [
          '/slides/0/triggers/0/actions/1/objectId',
          'object "o2" is on slide "s2", not "s1" (hint: set target to {"slide":"s2","object":"o2"})',
        ],
        [
          '/slides/0/triggers/0/actions/2/target/object',
          'target.object "o3" does not match objectId "o2" (hint: set target.object to "o2")',
        ],
        [
          '/slides/0/triggers/0/actions/3/slideId',
          'slideId "s1" does not match target.slide "s2" (hint: omit slideId or set it to "s2")',
        ],
        [
          '/slides/0/triggers/0/actions/4/objectId',
          'object "o2" is on slide "s2", not "master" (hint: set target to {"slide":"s2","object":"o2"})',
        ],
        [
          '/slides/0/triggers/0/actions/5/slideId',
          'slide "gone" does not exist (hint: choose an existing slide id or "master")',
        ],
        [
          '/slides/1/triggers/0/actions/0/objectId',
          'object "lo" is on layout "lay", not "s2" (hint: set target to {"slide":"master","object":"lo"})',
        ],
      ],
    ],
    [
      'event rules',
      (d) => {
        d.variables = [userVar('v', 'number', 0)];
        d.assets = [{ id: 'a', type: 'video', uri: 'v.mp4' }];
        d.canvas = { layout: 'responsive', width: 100, height: 100, breakpoints: [{ id: 'bp', minWidth: 0 }] };
        slide0(d).objects = [
          shape('o', { states: [{ name: 'A' }] }),
          { id: 'vid', type: 'video', bounds, media: { assetId: 'a', bookmarks: [{ id: 'bm', timeSeconds: 1 }] } },
        ];
        slide0(d).cuePoints = [{ id: 'c1', timeSeconds: 1 }];
        d.slides.push({
          id: 's2',
          kind: 'content',
          layout: 'blocks',
          cuePoints: [{ id: 'c2', timeSeconds: 1 }],
          blocks: [{ id: 'bt', type: 'text', text: { plain: 'x' } }],
        });
        slide0(d).triggers = [
          trigger([{ type: 'nextSlide' }], { type: 'stateChanged', objectId: 'o', state: 'B' }),
          trigger([{ type: 'nextSlide' }], { type: 'valueChanged', objectId: 'o' }),
          trigger([{ type: 'nextSlide' }], { type: 'mediaBookmark', objectId: 'o', bookmarkId: 'bm' }),
          trigger([{ type: 'nextSlide' }], { type: 'cuePoint', cuePointId: 'c2' }),
          trigger([{ type: 'nextSlide' }], { type: 'click', blockId: 'bt' }),
        ].map((t, i) => ({ ...t, id: `t${i}` }));
        d.slides[1].triggers = [trigger([{ type: 'nextSlide' }], { type: 'click', blockId: 'bt' })];
      },
      [
        ['/slides/0/triggers/0/event/state', 'object "o" has no state "B"'],
        ['/slides/0/triggers/1/event/objectId', 'valueChanged needs an input object'],
        ['/slides/0/triggers/2/event/objectId', 'mediaBookmark needs a video object'],
        ['/slides/0/triggers/2/event/bookmarkId', 'bookmark must belong to the referenced video on the owning slide'],
        ['/slides/0/triggers/3/event/cuePointId', 'cue point "c2" is not on slide "s1"'],
        [
          '/slides/0/triggers/4/event/blockId',
          'block "bt" is on slide "s2", not "s1" (hint: add the trigger to slide "s2")',
        ],
        [
          '/slides/1/triggers/0/event/blockId',
          'block "bt" is a text block; only button and image blocks fire click triggers (hint: choose a button or image block)',
        ],
      ],
    ],
    [
      'action rules',
      (d) => {
        d.variables = [
          userVar('n', 'number', 0),
          userVar('b', 'boolean', false),
          { id: 'qp', name: 'QP', type: 'number', kind: 'quizProperty', quizId: 'z', quizProperty: 'scorePoints' },
          { id: 'e', name: 'E', type: 'number', kind: 'elapsedTime', elapsedTimeScope: 'slide' },
        ];
        d.quizzes = [{ id: 'z', title: 'Z', poolIds: ['p'], passingScore: { percent: 50 } }];
        d.questionPools = [{ id: 'p', title: 'P', questionIds: [] }];
        slide0(d).objects = [shape('o', { states: [{ name: 'A' }] })];
        d.slides.push({ id: 's2', kind: 'content', layout: 'fixed', cuePoints: [{ id: 'c2', timeSeconds: 0 }] });
        slide0(d).triggers = [
          trigger([
            { type: 'playMedia', objectId: 'o' },
            { type: 'setState', objectId: 'o', state: 'B' },
            { type: 'cycleState', objectId: 'o', direction: 'next', wrap: 'wrap' },
            { type: 'emphasize', objectId: 'o', emphasisId: 'e1' },
            { type: 'setVariable', variableId: 'qp', operator: 'assign', value: { literal: 1 } },
            { type: 'setVariable', variableId: 'e', operator: 'assign', value: { literal: 1 } },
            { type: 'setVariable', variableId: 'n', operator: 'toggle' },
            { type: 'setVariable', variableId: 'b', operator: 'add', value: { literal: 1 } },
            { type: 'setVariable', variableId: 'n', operator: 'assign', value: { literal: 'x' } },
            { type: 'lightboxSlide', slideId: 's1' },
            { type: 'seekTimeline', cuePointId: 'c2' },
            { type: 'pauseTimeline', layerId: 'nope' },
            { type: 'showMediaOverlay', objectId: 'o', slideId: 's1', pauseMedia: true },
            { type: 'runActionGroup', actionGroupId: 'g' },
            {
              type: 'if',
              condition: {
                all: [
                  { left: { variableId: 'n' }, operator: 'contains', right: { literal: 'a' } },
                  { left: { variableId: 'n' }, operator: 'eq', right: { literal: true }, caseSensitive: true },
                  { left: { objectStateOf: 'o' }, operator: 'eq', right: { literal: 'Z' } },
                ],
              },
              then: [{ type: 'goToSlide', slideId: 's9' }],
            },
          ]),
        ];
      },
      [
        ['/slides/0/triggers/0/actions/0/objectId', 'playMedia needs a video or audio object'],
        ['/slides/0/triggers/0/actions/1/state', 'object "o" has no state "B"'],
        ['/slides/0/triggers/0/actions/2/objectId', 'cycleState needs an object with at least two states'],
        ['/slides/0/triggers/0/actions/3/emphasisId', 'object "o" has no emphasis "e1"'],
        ['/slides/0/triggers/0/actions/4/variableId', 'quiz property "qp" is read-only'],
        ['/slides/0/triggers/0/actions/5/variableId', 'computed property "e" is read-only'],
        ['/slides/0/triggers/0/actions/6/operator', 'toggle needs a boolean variable'],
        ['/slides/0/triggers/0/actions/7/operator', 'add needs a number variable'],
        ['/slides/0/triggers/0/actions/7/value', 'cannot assign number to boolean variable "b"'],
        ['/slides/0/triggers/0/actions/8/value', 'cannot assign text to number variable "n"'],
        ['/slides/0/triggers/0/actions/9/slideId', 'a slide cannot lightbox itself'],
        ['/slides/0/triggers/0/actions/10/cuePointId', 'cue point "c2" is not on slide "s1"'],
        [
          '/slides/0/triggers/0/actions/11/layerId',
          'layer "nope" does not exist (hint: choose an existing layerId on the target slide)',
        ],
        ['/slides/0/triggers/0/actions/12/objectId', 'a media overlay requires a video object'],
        ['/slides/0/triggers/0/actions/12/slideId', 'a video cannot overlay its owning slide over itself'],
        ['/slides/0/triggers/0/actions/13/actionGroupId', 'action group "g" does not exist'],
        ['/slides/0/triggers/0/actions/14/condition/all/0', 'operator "contains" needs text'],
        ['/slides/0/triggers/0/actions/14/condition/all/1', 'cannot compare number with boolean'],
        [
          '/slides/0/triggers/0/actions/14/condition/all/1/caseSensitive',
          'caseSensitive applies only to text comparisons',
        ],
        ['/slides/0/triggers/0/actions/14/condition/all/2/right', 'object "o" has no state "Z"'],
        ['/slides/0/triggers/0/actions/14/then/0/slideId', 'slide "s9" does not exist'],
      ],
    ],
  ])('%s', (_n, mutate, expected) => expectIssues(mutate, expected));
});

describe('phases 5 to 10', () => {
  const q = (extra: Record<string, unknown>) => ({
    id: 'q',
    prompt: { plain: 'P' },
    scoring: { mode: 'graded' },
    ...extra,
  });
  const ch = (...ids: string[]) => ids.map((id) => ({ id, content: { plain: id } }));
  it.each<[string, Mutation, [string, string][]]>([
    [
      'action groups',
      (d) => {
        d.actionGroups = [
          { id: 'g1', exposedAs: 'go', actions: [{ type: 'hideLayer' }] },
          { id: 'g2', exposedAs: 'go', slideId: 'sx', actions: [{ type: 'nextSlide' }] },
        ];
      },
      [
        ['/actionGroups/0/actions/0', 'hideLayer without layerId must be owned by a layer trigger'],
        [
          '/actionGroups/1/exposedAs',
          'duplicate exposed action group name "go" (already used at /actionGroups/0/exposedAs)',
        ],
        ['/actionGroups/1/slideId', 'slide "sx" does not exist'],
      ],
    ],
    [
      'question keys',
      (d) => {
        d.questions = [
          q({
            type: 'matching',
            sources: ch('a'),
            targets: ch('b'),
            correctPairs: [
              { sourceId: 'a', targetId: 'x' },
              { sourceId: 'a', targetId: 'b' },
            ],
          }),
          q({ id: 'q2', type: 'sequence', items: ch('a', 'b'), correctOrder: ['a', 'c'] }),
          q({
            id: 'q3',
            type: 'hotspot',
            imageAssetId: 'img',
            regions: [
              {
                id: 'r',
                shape: 'polygon',
                points: [
                  { x: 0, y: 0 },
                  { x: 1, y: 1 },
                ],
              },
              {
                id: 'r',
                shape: 'ellipse',
                points: [
                  { x: 0, y: 0 },
                  { x: 1, y: 1 },
                  { x: 2, y: 2 },
                ],
              },
            ],
            correctRegionIds: ['zz'],
          }),
          q({
            id: 'q4',
            type: 'word_bank',
            segments: [{ blankId: 'b1' }, { blankId: 'b1' }, { blankId: 'b2' }],
            tokens: ch('t'),
            correctTokens: [{ blankId: 'b1', tokenId: 't' }],
          }),
          q({
            id: 'q5',
            type: 'likert',
            statements: ch('s'),
            scale: [
              { value: 1, label: 'a' },
              { value: 1, label: 'b' },
            ],
            answerKeyStatus: 'declared',
          }),
          q({ id: 'q6', type: 'essay', scoring: { mode: 'graded', correctPoints: 1 } }),
          q({ id: 'q7', type: 'numeric', answer: { min: 5, max: 1 } }),
        ];
        d.assets = [{ id: 'img', type: 'image', uri: 'i.png' }];
      },
      [
        ['/questions/0/correctPairs/0/targetId', 'target "x" is not defined in this question'],
        ['/questions/0/correctPairs/1', 'source "a" is paired more than once'],
        ['/questions/1/correctOrder', 'correctOrder must list every item exactly once'],
        ['/questions/2/regions/0/points', 'polygon needs at least 3 points'],
        ['/questions/2/regions/1/id', 'duplicate region id "r"'],
        ['/questions/2/regions/1/points', 'ellipse needs exactly 2 corner points'],
        ['/questions/2/correctRegionIds/0', 'region "zz" is not defined in this question'],
        ['/questions/3/segments/1', 'blank "b1" appears twice'],
        ['/questions/3/correctTokens', 'blank "b2" has no correct token'],
        ['/questions/4/scale', 'scale values must be unique'],
        ['/questions/4/scoring/mode', 'likert questions cannot be graded'],
        ['/questions/4/answerKeyStatus', 'likert questions have no answer key'],
        ['/questions/5/scoring', 'essay responses have no automatic correct answer'],
        ['/questions/6/answer', 'answer.min is greater than answer.max'],
      ],
    ],
    [
      'feedback layers',
      (d) => {
        slide0(d).layers = [{ id: 'plain', kind: 'layer' }];
        d.questions = [
          q({ type: 'true_false', correctValue: true, feedback: { correct: { layerId: 'plain' } } }),
          q({ id: 'q2', type: 'true_false', correctValue: true, feedback: { incorrect: { layerId: 'plain' } } }),
        ];
        Object.assign(slide0(d), { kind: 'question', questionId: 'q' });
      },
      [
        ['/questions/0/feedback/correct/layerId', 'layer "plain" is not a feedback layer'],
        ['/questions/1/feedback/incorrect/layerId', 'feedback layer given but the question is not placed on any slide'],
      ],
    ],
    [
      'pools and quizzes',
      (d) => {
        d.questions = [q({ type: 'true_false', correctValue: true })];
        d.questionPools = [{ id: 'p', title: 'P', questionIds: ['q', 'missing'], drawCount: 5 }];
        d.quizzes = [
          {
            id: 'z1',
            title: 'A',
            questionIds: ['q'],
            passingScore: { percent: 1 },
            resultsSlideId: 's1',
            introSlideId: 'nope',
          },
          { id: 'z2', title: 'B', questionIds: ['q'], poolIds: ['pp'], passingScore: { points: 1 } },
        ];
      },
      [
        ['/questionPools/0/questionIds/1', 'question "missing" does not exist'],
        ['/questionPools/0/drawCount', "drawCount 5 exceeds the pool's 2 questions"],
        ['/quizzes/0/resultsSlideId', 'slide "s1" is not a results slide for quiz "z1"'],
        ['/quizzes/0/introSlideId', 'slide "nope" does not exist'],
        ['/quizzes/1/questionIds/0', 'question "q" already belongs to quiz "z1"'],
        ['/quizzes/1/poolIds/0', 'question pool "pp" does not exist'],
      ],
    ],
    [
      'plain text against paragraphs',
      (d) => {
        d.variables = [userVar('name', 'text', '')];
        slide0(d).notes = {
          plain: 'Hi ',
          paragraphs: [{ runs: [{ text: 'Hi ' }, { variableId: 'name' }], styleId: 'h1' }],
        };
      },
      [
        ['/slides/0/notes/paragraphs/0/styleId', 'text style "h1" does not exist'],
        ['/slides/0/notes/plain', 'plain text does not match paragraphs (expected "Hi {{name}}")'],
      ],
    ],
    [
      'theme colour references',
      (d) => {
        d.theme = { colors: { accent1: '#000000', custom: { accent2: '#111111' } } };
        slide0(d).background = { fill: { type: 'solid', color: { themeColor: 'accent2' } } };
        d.vendorExtensions = { custom: { color: { themeColor: 'dark2' } } };
      },
      [['/slides/0/background/fill/color/themeColor', 'theme colour "accent2" is not defined in theme.colors']],
    ],
    [
      'omissions',
      (d) => {
        d.questions = [q({ type: 'multiple_choice', choices: ch('a', 'b'), answerKeyStatus: 'unresolved' })];
        slide0(d).objects = [{ id: 'x', type: 'other', nativeKind: 'k', bounds }];
        slide0(d).triggers = [trigger([{ type: 'unmapped', nativeKind: 'n' }])];
        d.omissions = [
          { path: '/slides/9', reason: 'lossy', message: 'm' },
          { path: '/slides/0/objects/0', reason: 'unsupported', message: 'm' },
        ];
      },
      [
        ['/omissions/0/path', 'path "/slides/9" does not exist in this document'],
        ['/slides/0/triggers/0/actions/0', 'unmapped/other constructs need an omission whose path points here'],
        [
          '/questions/0/answerKeyStatus',
          'an unresolved answer key needs an omission whose path points at the question',
        ],
      ],
    ],
  ])('%s', (_n, mutate, expected) => expectIssues(mutate, expected));

  it('turns a failure inside the checks into one schema error', () => {
    const doc = loadFixture('minimal-course.json') as any;
    Object.defineProperty(doc, 'slides', {
      get() {
        throw new Error('boom');
      },
      enumerable: true,
    });
    expect(validateDocument(doc)).toEqual({
      valid: false,
      schemaErrors: [{ path: '', message: 'boom' }],
      semanticErrors: [],
    });
  });

  it('finds nothing wrong in the fixtures and does not change the document', () => {
    const doc = loadFixture('objects-and-triggers.json');
    const before = JSON.stringify(doc);
    expect(checkSemantics(doc)).toEqual([]);
    expect(JSON.stringify(doc)).toBe(before);
  });
});

describe('the order of the problems', () => {
  // Callers show the problems as listed and compare lists: the order is part of the result.
  it('lists problems of every phase in phase order, each phase in document order', () => {
    const d = baseCourse();
    d.theme = { colors: { accent1: '#000000' } };
    d.variables = [userVar('dup', 'text', '')];
    d.assets = [{ id: 'img', type: 'image', uri: 'a.png' }];
    d.startSlideId = 'nowhere';
    d.slides = [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          shape('dup', { styleId: 'nostyle' }),
          { id: 's2', type: 'shape', shape: { fill: { type: 'solid', color: { themeColor: 'accent2' } } } },
          { id: 'i1', type: 'image', bounds, image: { assetId: 'noimg' } },
        ],
        triggers: [
          trigger([{ type: 'goToSlide', slideId: 's9' }], { type: 'click', objectId: 'gone' }),
          trigger([{ type: 'hideLayer' }], { type: 'click', objectId: 's2' }),
        ],
        layers: [{ id: 'l1', kind: 'layer', hideBaseObjectIds: ['i2', 'nope'] }],
      },
      {
        id: 's2',
        kind: 'content',
        layout: 'fixed',
        notes: { plain: 'x', paragraphs: [{ runs: [{ variableId: 'novar' }] }] },
        objects: [
          { id: 'i2', type: 'image', image: { assetId: 'img' }, text: { plain: 'x' } },
          { id: 'x', type: 'other', nativeKind: 'k', bounds },
          // An object whose id a slide took first: references to it still find the object.
          shape('s1'),
        ],
        layers: [{ id: 'l2', kind: 'layer', hideBaseObjectIds: ['s1'] }],
        triggers: [
          { id: 't3', event: { type: 'click', objectId: 'dup' }, actions: [{ type: 'unmapped', nativeKind: 'n' }] },
          { id: 't4', event: { type: 'click', objectId: 's1' }, actions: [{ type: 'hideLayer', layerId: 'l2' }] },
        ],
      },
    ];
    d.omissions = [{ path: '/slides/7', reason: 'lossy', message: 'm' }];
    const result = validateDocument(d);
    expect(result.schemaErrors).toEqual([]);
    expect(result.semanticErrors.map((e) => [e.path, e.message])).toEqual([
      ['/slides/0/objects/0', 'duplicate id "dup" (already used by variable at /variables/0)'],
      ['/slides/0/triggers/1', 'duplicate id "t" (already used by trigger at /slides/0/triggers/0)'],
      ['/slides/1', 'duplicate id "s2" (already used by object at /slides/0/objects/1)'],
      ['/slides/1/objects/2', 'duplicate id "s1" (already used by slide at /slides/0)'],
      ['/slides/0/objects/2/image/assetId', 'asset "noimg" does not exist'],
      ['/slides/1/notes/paragraphs/0/runs/0/variableId', 'variable "novar" does not exist'],
      [
        '/slides/0/layers/0/hideBaseObjectIds/0',
        'object "i2" is not on the base layer of slide "s1" (hint: a layer can only hide objects of its own slide\'s base layer)',
      ],
      [
        '/slides/0/layers/0/hideBaseObjectIds/1',
        'object "nope" does not exist (hint: list objects of slide "s1"\'s base layer)',
      ],
      ['/startSlideId', 'slide "nowhere" does not exist'],
      ['/slides/0/objects/0/styleId', 'object style "nostyle" does not exist'],
      ['/slides/0/objects/1', 'object "s2" on a fixed layout needs bounds'],
      ['/slides/1/objects/0', 'object "i2" on a fixed layout needs bounds'],
      ['/slides/1/objects/0/text', '"text" is not valid on a image object'],
      [
        '/slides/0/triggers/0/event/objectId',
        'object "gone" does not exist (hint: choose an existing objectId on the target slide or "master")',
      ],
      ['/slides/0/triggers/0/actions/0/slideId', 'slide "s9" does not exist'],
      ['/slides/0/triggers/1/actions/0', 'hideLayer without layerId must be owned by a layer trigger'],
      [
        '/slides/1/triggers/0/event/objectId',
        'object "dup" is on slide "s1", not "s2" (hint: set target to {"slide":"s1","object":"dup"})',
      ],
      ['/slides/1/notes/plain', 'plain text does not match paragraphs (expected "{{novar}}")'],
      ['/slides/0/objects/1/shape/fill/color/themeColor', 'theme colour "accent2" is not defined in theme.colors'],
      ['/omissions/0/path', 'path "/slides/7" does not exist in this document'],
      ['/slides/1/objects/1', 'unmapped/other constructs need an omission whose path points here'],
      ['/slides/1/triggers/0/actions/0', 'unmapped/other constructs need an omission whose path points here'],
    ]);
  });
});
