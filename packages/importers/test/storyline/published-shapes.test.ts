// Shapes that real published packages use and that the course must carry: each case is a small
// hand-written package holding one such shape.
import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importPublishedStoryline, survivesJson } from '../../src/storyline/published.js';
import { provideData, publishedZip, textLib, type PublishedFixture } from './published-writer.js';

type Json = Record<string, any>;

const ref = (value: string) => ({ type: 'string', value });
const button = (id: string, extra: Json = {}) => ({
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

/** One slide "s1" (and an empty "s2" to jump to) whose base layer holds the objects. */
function oneSlide(objects: Json[], data: Json = {}, slide: Json = {}): PublishedFixture {
  return {
    data: { scenes: [{ id: 'sc', slides: [{ id: 's1' }, { id: 's2' }] }], ...data },
    slides: {
      s1: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects }], ...slide },
      s2: { width: 720, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] },
    },
  };
}

let lastTextRuns: Json | undefined;
async function imported(f: PublishedFixture): Promise<Json> {
  const { document, textRuns } = await importPublishedStoryline(publishedZip(f));
  const check = validateDocument(document);
  expect(check.schemaErrors).toEqual([]);
  expect(check.valid).toBe(true);
  lastTextRuns = textRuns;
  return document;
}
const messages = (doc: Json): string[] => (doc.omissions ?? []).map((o: Json) => o.message);
const objectByNative = (doc: Json, native: string): Json => {
  const all: Json[] = [];
  const walk = (list: Json[] | undefined) => list?.forEach((o) => (all.push(o), walk(o.children)));
  for (const s of doc.slides) {
    walk(s.objects);
    for (const l of s.layers ?? []) walk(l.objects);
  }
  return all.find((o) => o.sourceRef.id === native)!;
};

const meta = (published: string) =>
  `<meta><project title="T" id="p" published="${published}" datepublished="${published}"><application name="Articulate Storyline" version="3.90"/></project></meta>`;

describe('real package shapes', () => {
  it.each<[string, PublishedFixture, (doc: Json) => void]>([
    [
      'a publishing time without an offset stays vendor text',
      { ...oneSlide([]), meta: meta('2022-12-19T13:35:58') },
      (doc) => {
        expect(doc.metadata?.publishedAt).toBeUndefined();
        expect(doc.vendorExtensions.storyline.datePublished).toBe('2022-12-19T13:35:58');
      },
    ],
    [
      'a publishing time with its offset becomes the course date',
      { ...oneSlide([]), meta: meta('2022-12-19T13:35:58+02:00') },
      (doc) => {
        expect(doc.metadata.publishedAt).toBe('2022-12-19T13:35:58+02:00');
      },
    ],
    [
      'objects with an empty id take their reference name or position',
      oneSlide([
        {
          kind: 'shufflegroup',
          id: '',
          xPos: 0,
          yPos: 0,
          width: 50,
          height: 50,
          objects: [button('', { referenceName: 'Choice A' }), button('')],
        },
      ]),
      (doc) => {
        const [group] = doc.slides[0].objects;
        expect(group.type).toBe('group');
        expect(group.sourceRef.id).toBe('s1_base_0');
        expect(group.children.map((c: Json) => c.sourceRef.id)).toEqual(['Choice A', 's1_base_s1_base_0_1']);
      },
    ],
    [
      "a text's defaults give its spans colour, face and size, and its entry places it in the box",
      oneSlide([
        button('go', {
          textLib: [
            {
              kind: 'textdata',
              linkId: 'txt__default_go',
              valign: 'center',
              vartext: {
                blocks: [{ spans: [{ text: 'Lanjut', style: { fontSize: 11 } }], style: { tagType: 'P' } }],
                defaultBlockStyle: {
                  justification: 'center',
                  baseSpanStyle: {
                    fontFamily: 'Open Sans',
                    fontSize: 14,
                    fontIsBold: true,
                    foregroundColor: '#FFFFFF',
                  },
                },
              },
            },
          ],
        }),
      ]),
      (doc) => {
        const go = objectByNative(doc, 'go');
        expect(go.textBox).toEqual({ verticalAlign: 'middle' });
        expect(go.text.paragraphs).toEqual([
          {
            align: 'center',
            runs: [
              { text: 'Lanjut', style: { fontFamily: 'Open Sans', fontSizePt: 11, bold: true, color: '#FFFFFF' } },
            ],
          },
        ]);
      },
    ],
    [
      'an empty group keeps its empty member list',
      oneSlide([{ kind: 'objgroup', id: 'g', xPos: 0, yPos: 0, width: 5, height: 5, objects: [] }]),
      (doc) => {
        expect(objectByNative(doc, 'g')).toMatchObject({ type: 'group', children: [] });
      },
    ],
    [
      'a variable-change event names its variable in varname',
      oneSlide(
        [],
        { variables: [{ name: 'vibe', type: 'number', value: 0 }] },
        {
          events: [
            {
              kind: 'onvarchanged',
              varname: '_player.vibe',
              actions: [{ kind: 'gotoplay', objRef: ref('_player.sc.s2') }],
            },
          ],
        },
      ),
      (doc) => {
        const vibe = doc.variables.find((v: Json) => v.name === 'vibe');
        expect(doc.slides[0].triggers).toEqual([
          expect.objectContaining({
            event: { type: 'variableChanged', variableId: vibe.id },
            actions: [{ type: 'goToSlide', slideId: doc.slides[1].id }],
          }),
        ]);
      },
    ],
    [
      'a variable-change event on an undeclared variable stays inert with its finding',
      oneSlide(
        [],
        {},
        {
          events: [
            {
              kind: 'onvarchanged',
              varname: '_player.ghost',
              actions: [{ kind: 'gotoplay', objRef: ref('_player.sc.s2') }],
            },
          ],
        },
      ),
      (doc) => {
        expect(doc.slides[0].triggers).toBeUndefined();
        expect(doc.slides[0].vendorExtensions.storyline.unmappedEvents).toHaveLength(1);
        expect(messages(doc)).toContain(
          'Storyline event "onvarchanged" watches the variable "_player.ghost", which data.js does not declare; its complete event and actions are retained as inert source data.',
        );
      },
    ],
    [
      'an action-group call names its group by id',
      oneSlide(
        [
          button('b', {
            states: [{ name: '_default' }, { name: '_default_Hover' }],
            events: [
              {
                kind: 'onrelease',
                actions: [
                  { kind: 'exe_actiongroup', id: 'Go' },
                  { kind: 'exe_actiongroup', id: 'ActGrpSetHoverState', scopeRef: ref('_this') },
                ],
              },
            ],
          }),
        ],
        {},
        {
          actionGroups: { Go: { kind: 'actiongroup', actions: [{ kind: 'gotoplay', objRef: ref('_player.sc.s2') }] } },
        },
      ),
      (doc) => {
        const b = objectByNative(doc, 'b');
        expect(doc.slides[0].triggers[0].actions).toEqual([
          { type: 'runActionGroup', actionGroupId: doc.actionGroups[0].id },
          { type: 'setState', objectId: b.id, state: '_default_Hover' },
        ]);
      },
    ],
    [
      'a condition in its statement wrapper with compare nodes',
      oneSlide(
        [
          button('b', {
            events: [
              {
                kind: 'onrelease',
                actions: [
                  {
                    kind: 'if_action',
                    condition: {
                      statement: {
                        kind: 'and',
                        statements: [
                          {
                            kind: 'compare',
                            operator: 'gte',
                            valuea: '_player.Score',
                            typea: 'var',
                            valueb: 3,
                            typeb: 'number',
                          },
                          {
                            kind: 'or',
                            statements: [
                              {
                                kind: 'compare',
                                operator: 'eq',
                                valuea: 'Done',
                                typea: 'var',
                                valueb: true,
                                typeb: 'boolean',
                              },
                            ],
                          },
                        ],
                      },
                    },
                    thenActions: [{ kind: 'gotoplay', objRef: ref('_player.sc.s2') }],
                  },
                ],
              },
            ],
          }),
        ],
        {
          variables: [
            { name: 'Score', type: 'number', value: 0 },
            { name: 'Done', type: 'boolean', value: false },
          ],
        },
      ),
      (doc) => {
        const id = (name: string) => doc.variables.find((v: Json) => v.name === name).id;
        expect(doc.slides[0].triggers[0].actions).toEqual([
          {
            type: 'if',
            condition: {
              all: [
                { left: { variableId: id('Score') }, operator: 'gte', right: { literal: 3 } },
                { any: [{ left: { variableId: id('Done') }, operator: 'eq', right: { literal: true } }] },
              ],
            },
            then: [{ type: 'goToSlide', slideId: doc.slides[1].id }],
          },
        ]);
      },
    ],
    [
      'a pick-one interaction with a single choice',
      {
        ...oneSlide([]),
        data: {
          scenes: [
            {
              id: 'sc',
              slides: [
                {
                  id: 's1',
                  interactions: [{ id: 'q', type: 'multiplechoice', choices: [{ id: 'choice_a', lmstext: 'A' }] }],
                },
                { id: 's2' },
              ],
            },
          ],
        },
      },
      (doc) => {
        expect(doc.questions).toEqual([
          expect.objectContaining({ type: 'fill_in_blank', answerKeyStatus: 'unresolved' }),
        ]);
        expect(messages(doc)).toContain(
          'Storyline interaction "q" (type "multiplechoice") on slide "s1" has 1 choice(s), fewer than a choice question needs; it was imported as a fill-in question with an unresolved answer key.',
        );
      },
    ],
    [
      'older text entries hold their vartext as an HTML fragment',
      oneSlide(
        [
          {
            kind: 'vectorshape',
            accType: 'text',
            id: 't',
            xPos: 0,
            yPos: 0,
            width: 100,
            height: 40,
            variables: [],
            textLib: [
              {
                kind: 'textdata',
                linkId: 'txt__default_t',
                type: 'vectortext',
                vectortext: { pr: { l: 'Lib', i: 1 } },
                vartext:
                  '<p style="text-align:center;direction: ltr"><span style="font-family: \'Arial Charset0_v8wz5YMo9EE9FF07\',\'Arial\'; font-size:48px; color:#1A2B3C;"><b>Score:</b> %_player.Score% &amp; more</span></p><p><span style="font-size:16px">Second</span></p>',
              },
            ],
          },
        ],
        { variables: [{ name: 'Score', type: 'number', value: 0 }] },
      ),
      (doc) => {
        const t = objectByNative(doc, 't');
        const score = doc.variables.find((v: Json) => v.name === 'Score');
        expect(t.text.plain).toBe(`Score: {{${score.id}}} & more\nSecond`);
        expect(t.text.paragraphs[0].align).toBe('center');
        expect(t.text.paragraphs[0].runs[0]).toEqual({
          text: 'Score:',
          style: { bold: true, color: '#1A2B3C', fontFamily: 'Arial', fontSizePt: 36 },
        });
        expect(t.text.paragraphs[0].runs).toContainEqual({
          variableId: score.id,
          style: { color: '#1A2B3C', fontFamily: 'Arial', fontSizePt: 36 },
        });
      },
    ],
    [
      'text drawn as vector paths keeps its words from the vector alternative text',
      oneSlide([
        {
          kind: 'vectorshape',
          accType: 'text',
          id: 'v',
          xPos: 0,
          yPos: 0,
          width: 100,
          height: 40,
          textLib: [
            { kind: 'textdata', linkId: 'txt__default_v', type: 'vectortext', vectortext: { pr: { l: 'Lib', i: 36 } } },
          ],
          data: { vectorData: { altText: '내가 좋아하는 커피는 무엇일까요?', pr: { l: 'Lib', i: 11 } } },
        },
        button('go', {
          textLib: [{ kind: 'textdata', linkId: 'txt__default_go', type: 'vectortext', vectortext: {} }],
          data: { vectorData: { altText: 'Continue' } },
        }),
        {
          kind: 'vectorshape',
          accType: 'text',
          id: 'box',
          xPos: 0,
          yPos: 0,
          width: 720,
          height: 405,
          data: { vectorData: { altText: 'Rectangle 8' } },
        },
      ]),
      (doc) => {
        expect(objectByNative(doc, 'v').text).toEqual({ plain: '내가 좋아하는 커피는 무엇일까요?' });
        expect(objectByNative(doc, 'go').text).toEqual({ plain: 'Continue' });
        // No words of its own: the shape's accessible name is not shown as text.
        expect(objectByNative(doc, 'box')).toMatchObject({
          text: { plain: '' },
          accessibility: { altText: 'Rectangle 8' },
        });
        expect(messages(doc)).toContain(
          '2 object(s) on slide "s1" show text that Storyline drew as vector paths; their words were imported from the alternative text as plain text, without the drawn font, size, colour and line breaks.',
        );
      },
    ],
    [
      'a text reference to a quiz property whose quiz id starts with a digit',
      {
        ...oneSlide([
          {
            kind: 'vectorshape',
            accType: 'text',
            id: 'r',
            xPos: 0,
            yPos: 0,
            width: 10,
            height: 10,
            textLib: [
              {
                linkId: 'txt__default_r',
                vartext: '<p><span>%_player.5yXH.$PercentScore%^%^ (%_player.5yXH.$Score% points)</span></p>',
              },
            ],
          },
        ]),
        data: {
          scenes: [
            {
              id: 'sc',
              slides: [
                { id: 's1' },
                {
                  id: 's2',
                  interactions: [
                    {
                      id: 'i',
                      type: 'multiplechoice',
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
          ],
          scorings: [{ id: '5yXH', type: 'pass', passPercent: 80 }],
        },
      },
      (doc) => {
        const percent = doc.variables.find((v: Json) => v.name === '_player.5yXH.$PercentScore');
        expect(percent).toMatchObject({
          kind: 'quizProperty',
          quizId: doc.quizzes[0].id,
          quizProperty: 'scorePercent',
        });
        const text = objectByNative(doc, 'r').text;
        expect(text.paragraphs[0].runs.map((r: Json) => r.text ?? 'var')).toEqual(['var', '% (', 'var', ' points)']);
        expect(lastTextRuns).toMatchObject({ kept: 2, named: 0, lost: 0 });
      },
    ],
    [
      'an object that is not a group but holds objects lends their words to its own text',
      oneSlide([
        {
          kind: 'expandinglabel',
          id: 'label',
          xPos: 0,
          yPos: 0,
          width: 100,
          height: 40,
          objects: [
            {
              kind: 'scrollarea',
              id: 'scroll',
              objects: [
                {
                  kind: 'vectorshape',
                  accType: 'text',
                  id: 'in',
                  textLib: [{ linkId: 'txt__default_in', type: 'vectortext', vectortext: {} }],
                  data: { vectorData: { altText: 'Photos by Freepik.com' } },
                },
              ],
            },
          ],
        },
      ]),
      (doc) => {
        expect(objectByNative(doc, 'label')).toMatchObject({ type: 'shape', text: { plain: 'Photos by Freepik.com' } });
        expect(messages(doc)).toContain(
          'Storyline object "label" (kind "expandinglabel") holds 1 nested object(s), and only groups hold members in the course; their text became the object\'s text and the rest of them was left out.',
        );
        expect(lastTextRuns).toMatchObject({ kept: 1, lost: 0 });
      },
    ],
    [
      'text shown only in another state is named, not lost',
      oneSlide([
        button('b', {
          textLib: [
            ...textLib('b', 'Play'),
            { linkId: 'txt_Playing_b', vartext: { blocks: [{ spans: [{ text: 'Pause' }] }] } },
          ],
          states: [{ name: '_default' }, { name: 'Playing' }],
        }),
      ]),
      (doc) => {
        const b = objectByNative(doc, 'b');
        expect(b.text.plain).toBe('Play');
        expect(b.vendorExtensions.storyline.stateText).toEqual([{ state: 'Playing', text: 'Pause' }]);
        expect(messages(doc)).toContain(
          'Object shows different text in 1 state(s) (Playing); ZOZ states carry no text, so the object keeps its own text in every state. The state text is preserved in vendorExtensions.storyline.stateText.',
        );
        expect(lastTextRuns).toMatchObject({ kept: 1, named: 1, lost: 0 });
      },
    ],
    [
      "the player's own state bookkeeping on a button is set aside, its author actions converted",
      oneSlide([
        button('b', {
          states: [{ name: '_default' }, { name: '_default_Hover' }, { name: '_default_Visited' }],
          events: [
            {
              kind: 'onrollover',
              actions: [{ kind: 'exe_actiongroup', id: 'ActGrpSetHoverState', scopeRef: ref('_this') }],
            },
            {
              kind: 'onreleaseoutside',
              actions: [
                { kind: 'adjustvar', variable: '_down', operator: 'set', value: { type: 'boolean', value: false } },
                { kind: 'exe_actiongroup', id: '_player._setstates', scopeRef: ref('_this') },
              ],
            },
            {
              kind: 'onrelease',
              actions: [
                { kind: 'exe_actiongroup', id: 'ActGrpSetVisitedState', scopeRef: ref('_this') },
                { kind: 'adjustvar', variable: '_hover', operator: 'set', value: { type: 'boolean', value: false } },
                { kind: 'exe_actiongroup', id: '_player._setstates', scopeRef: ref('_this') },
                { kind: 'gotoplay', objRef: ref('_player.sc.s2') },
              ],
            },
          ],
        }),
      ]),
      (doc) => {
        const b = objectByNative(doc, 'b');
        expect(doc.slides[0].triggers).toEqual([
          expect.objectContaining({
            event: { type: 'click', objectId: b.id },
            actions: [
              { type: 'setState', objectId: b.id, state: '_default_Visited' },
              { type: 'goToSlide', slideId: doc.slides[1].id },
            ],
          }),
        ]);
        expect(b.vendorExtensions.storyline.builtInStateEvents.map((e: Json) => [e.kind, e.actions.length])).toEqual([
          ['onrollover', 1],
          ['onreleaseoutside', 2],
          ['onrelease', 2],
        ]);
        expect(
          messages(doc).filter(
            (m) => m.includes('_setstates') || m.includes('flag of object') || m.includes('onreleaseoutside'),
          ),
        ).toEqual([]);
      },
    ],
  ])('%s', async (_name, fixture, check) => {
    check(await imported(fixture));
  });
});

describe('shapes drawn from the path library', () => {
  // Command sets as paths.js holds them: a body path, gradients and shadow filters in defs, and the
  // text drawn through a reference to the text library.
  const text = { nodeType: 'use', 'data-reference-type': 'text', 'data-reference-id': '01' };
  const library: Json = {
    'commandset-0': {
      nodeType: 'g',
      children: [{ nodeType: 'path', d: 'M0,0L656,0 656,360 0,360z', fill: '#002060', 'fill-opacity': 0.74 }],
    },
    'commandset-1': {
      nodeType: 'g',
      children: [
        {
          nodeType: 'defs',
          children: [
            {
              nodeType: 'linearGradient',
              id: 'gradient-fill-8',
              gradientTransform: [{ type: 'rotate', args: [90, 0.5, 0.5] }],
              children: [
                { nodeType: 'stop', offset: '0%', 'stop-color': '#FCD562', 'stop-opacity': 1 },
                { nodeType: 'stop', offset: '0%', 'stop-color': '#FCD562', 'stop-opacity': 1 },
                { nodeType: 'stop', offset: '100%', 'stop-color': '#F89D2A', 'stop-opacity': 1 },
              ],
            },
            {
              nodeType: 'filter',
              id: 'filter-10',
              children: [
                { nodeType: 'feFlood', 'flood-color': '#000000', 'flood-opacity': 0.29 },
                { nodeType: 'feGaussianBlur', in: 'SourceAlpha', stdDeviation: [1.75, 1.75] },
                { nodeType: 'feComposite', operator: 'in' },
              ],
            },
          ],
        },
        {
          nodeType: 'use',
          'xlink:href': '#pathwrap-9',
          filter: 'url(#filter-10)',
          'data-adornment-type': 'drop-shadow',
          'data-angle': 90,
          'data-distance': 4,
        },
        {
          nodeType: 'g',
          id: 'pathwrap-9',
          children: [
            {
              nodeType: 'g',
              children: [{ nodeType: 'path', d: 'M18,0L80,0 80,30 18,30z', fill: 'url(#gradient-fill-8)' }],
            },
            { nodeType: 'g', children: [text] },
          ],
        },
      ],
    },
    'commandset-2': {
      nodeType: 'g',
      children: [
        {
          nodeType: 'path',
          d: 'M0,0L40,0 40,20 0,20z',
          fill: 'none',
          stroke: '#385D8A',
          'stroke-width': 2,
          'stroke-opacity': 1,
        },
      ],
    },
    'commandset-3': {
      nodeType: 'g',
      children: [
        {
          nodeType: 'path',
          d: 'M16,32C7,32 0,25 0,16 0,7 7,0 16,0 25,0 32,7 32,16 32,25 25,32 16,32z',
          fill: '#FFFFFF',
        },
        { nodeType: 'g', children: [{ nodeType: 'path', d: 'M8,8L24,8 24,24z', fill: '#808080' }] },
      ],
    },
    'commandset-4': {
      nodeType: 'g',
      children: [
        { nodeType: 'path', d: 'M0,0L56,0 56,56 0,56z', fill: 'none' },
        { nodeType: 'image', 'data-original-image': '01', x: 0, y: 0 },
      ],
    },
    'commandset-5': {
      nodeType: 'g',
      children: [{ nodeType: 'path', d: 'M0,0L50,0 50,20 0,20z', fill: '#FFFFFF', 'fill-opacity': 0 }, text],
    },
  };
  const drawn = (id: string, accType: string, set: number, extra: Json = {}) => ({
    kind: 'vectorshape',
    accType,
    id,
    xPos: 0,
    yPos: 0,
    width: 10,
    height: 10,
    data: { vectorData: { pr: { l: 'Lib', i: set } }, html5data: { strokewidth: 0 } },
    ...extra,
  });
  const pictures = { assetLib: [{ id: 7, url: 'story_content/pic.png', imageType: 'normal' }] };
  const withLibrary = (f: PublishedFixture): PublishedFixture => ({
    ...f,
    files: { 'html5/data/js/paths.js': provideData('paths', { Lib: library }), 'story_content/pic.png': 'png' },
  });

  it.each<[string, Json, (o: Json, doc: Json) => void]>([
    [
      'a text-role rectangle keeps its see-through fill as a box',
      drawn('rect', 'text', 0, { width: 656, height: 360 }),
      (o) => {
        expect(o.type).toBe('text');
        expect(o.shape).toEqual({ kind: 'rectangle', fill: { type: 'solid', color: '#002060BD' } });
      },
    ],
    [
      'a button keeps its outline, gradient and drop shadow',
      drawn('btn', 'button', 1, { width: 80, height: 30, textLib: textLib('btn', 'Next') }),
      (o) => {
        expect(o.shape).toEqual({
          kind: 'freeform',
          pathData: 'M18,0L80,0 80,30 18,30z',
          fill: {
            type: 'gradient',
            gradient: {
              kind: 'linear',
              angleDeg: 90,
              stops: [
                { color: '#FCD562', position: 0 },
                { color: '#F89D2A', position: 1 },
              ],
            },
          },
          shadow: { color: '#0000004A', blurPx: 3.5, offsetXPx: 0, offsetYPx: 4 },
        });
        expect(o.text.plain).toBe('Next');
      },
    ],
    [
      'an outline without fill stays unfilled',
      drawn('frame', 'text', 2, { width: 40, height: 20 }),
      (o) => {
        expect(o.shape).toEqual({
          kind: 'rectangle',
          fill: { type: 'none' },
          stroke: { widthPx: 2, color: '#385D8A' },
        });
      },
    ],
    [
      'parts painted unlike the body are left out with a finding',
      drawn('icon', 'button', 3, { width: 32, height: 32 }),
      (o, doc) => {
        expect(o.shape.pathData).toMatch(/^M16,32C/);
        expect(o.shape.fill).toEqual({ type: 'solid', color: '#FFFFFF' });
        expect(messages(doc)).toContainEqual(expect.stringMatching(/"icon" has 1 part\(s\) painted unlike its body/));
      },
    ],
    [
      'a picture drawn as a button fills its box',
      drawn('pic', 'button', 4, { imagelib: [{ kind: 'imagedata', assetId: 7, id: '01' }] }),
      (o, doc) => {
        const asset = doc.assets.find((a: Json) => a.uri === 'story_content/pic.png');
        expect(o.type).toBe('button');
        expect(o.shape).toEqual({ kind: 'rectangle', fill: { type: 'image', assetId: asset.id, fit: 'stretch' } });
      },
    ],
    [
      'a picture with a text role and no text is a picture',
      drawn('photo', 'text', 4, { imagelib: [{ kind: 'imagedata', assetId: 7, id: '01' }] }),
      (o, doc) => {
        expect(o.type).toBe('image');
        expect(o.image.assetId).toBe(doc.assets.find((a: Json) => a.uri === 'story_content/pic.png').id);
      },
    ],
    [
      'a text-role hotspot, transparent and without words, is an unpainted shape',
      drawn('hotspot', 'text', 5, { width: 50, height: 20 }),
      (o) => {
        expect(o.type).toBe('shape');
        expect(o.shape).toEqual({ fill: { type: 'none' } });
        expect(o.text).toBeUndefined();
      },
    ],
    [
      'a transparent body paints nothing',
      drawn('spot', 'button', 5, { width: 50, height: 20 }),
      (o) => {
        expect(o.shape).toEqual({ fill: { type: 'none' } });
      },
    ],
  ])('%s', async (_name, object, check) => {
    const doc = await imported(withLibrary(oneSlide([object], pictures)));
    check(objectByNative(doc, object.id), doc);
  });

  it.each<[string, Json, (doc: Json) => Json]>([
    [
      'the published slide picture',
      { background: { type: 'swf', imagedata: { assetId: 7, url: '' } } },
      (doc) => ({
        fill: {
          type: 'image',
          assetId: doc.assets.find((a: Json) => a.uri === 'story_content/pic.png').id,
          fit: 'stretch',
        },
      }),
    ],
    [
      'a colour fill',
      {
        background: { type: 'fill', fill: { type: 'linear', rotation: 90, colors: [{ rgb: '0xFFFFFF', alpha: 100 }] } },
      },
      () => ({ fill: { type: 'solid', color: '#FFFFFF' } }),
    ],
    [
      'a drawing',
      { background: { type: 'vector', vectorData: { pr: { l: 'Lib', i: 0 } } } },
      () => ({ fill: { type: 'solid', color: '#002060BD' } }),
    ],
  ])('a slide background held on the slide itself: %s', async (_name, slide, expected) => {
    const doc = await imported(withLibrary(oneSlide([], pictures, slide)));
    expect(doc.slides[0].background).toEqual(expected(doc));
  });
});

describe('documents that read back as themselves', () => {
  class Box {
    v = 1;
  }
  it.each<[string, unknown, boolean]>([
    ['plain values', { a: [1, 'x', true, null, { b: [] }], c: Object.create(null) }, true],
    ['a value that is not a number', { a: NaN }, false],
    ['an infinite number', [Infinity], false],
    // eslint-disable-next-line no-sparse-arrays -- the hole is the case
    ['a hole in a list', [1, , 3], false],
    ['an undefined member of a list', [undefined], false],
    ['an undefined member of an object', { a: undefined }, false],
    ['a date', { when: new Date(0) }, false],
    ['a class instance', { box: new Box() }, false],
    ['a function', { f: () => 1 }, false],
    ['deeper than the limit', JSON.parse('['.repeat(3000) + ']'.repeat(3000)), false],
  ])('%s', (_name, value, expected) => {
    expect(survivesJson(value)).toBe(expected);
    if (expected) expect(JSON.parse(JSON.stringify(value))).toEqual(value);
  });
});
