// Shared published-package fixtures.
import { textLib, type PublishedFixture } from './published-writer.js';

export const twoSlides: PublishedFixture = {
  data: {
    projectId: 'p1',
    version: '3.90.1',
    scenes: [
      {
        id: 'sc1',
        title: 'Scene <b>One</b>',
        slides: [
          { id: 's1', title: 'Start' },
          { id: 's2', title: 'End' },
        ],
      },
    ],
    variables: [{ name: 'Score', type: 'number', value: 5 }, { name: 'Done', type: 'boolean', value: 'true' }, {}],
    assetLib: [
      { id: 3, url: 'story_content/pic.png', imageType: 'png', size: 12 },
      { id: 4, url: 'javascript:alert(1)' },
      { id: 5, url: '../../secret.png' },
      { id: 6, url: 'https://tracker.example/x.png' },
    ],
  },
  slides: {
    s1: {
      width: 960,
      height: 540,
      slideLayers: [
        {
          isBaseLayer: true,
          timeline: {
            duration: 4000,
            events: [
              {
                kind: 'ontimelinetick',
                time: 2500,
                actions: [{ kind: 'show', objRef: { type: 'string', value: '_this.pop' } }],
              },
            ],
          },
          fill: {
            type: 'linear',
            rotation: 90,
            colors: [
              { rgb: '0xFF0000', stop: 0 },
              { rgb: '#0000FF', stop: 100 },
            ],
          },
          objects: [
            {
              kind: 'vectorshape',
              accType: 'button',
              id: 'btn',
              referenceName: 'Next <i>button</i>',
              xPos: 10,
              yPos: 20,
              width: 100,
              height: 40,
              depth: 2,
              textLib: textLib('btn', 'Go %_player.Project.Progress% %_player.Score% %Unknown%'),
              events: [
                {
                  kind: 'onrelease',
                  actions: [{ kind: 'gotoplay', objRef: { type: 'string', value: '_player.sc1.s2' } }],
                },
              ],
            },
            {
              kind: 'vectorshape',
              accType: 'image',
              id: 'pic',
              xPos: 0,
              yPos: 0,
              width: 50,
              height: 50,
              depth: 1,
              imagelib: [{ assetId: 3 }],
            },
            {
              kind: 'objgroup',
              id: 'grp',
              xPos: 100,
              yPos: 100,
              width: 50,
              height: 50,
              depth: 3,
              objects: [
                {
                  kind: 'vectorshape',
                  accType: 'text',
                  id: 'inner',
                  xPos: 5,
                  yPos: 5,
                  width: 10,
                  height: 10,
                  textLib: textLib('inner', 'Inside'),
                },
              ],
            },
            {
              kind: 'textinput',
              id: 'entry',
              xPos: 0,
              yPos: 0,
              width: 10,
              height: 10,
              bindto: '_player.Name',
              depth: 4,
            },
            {
              kind: 'webobject',
              id: 'web',
              xPos: 0,
              yPos: 0,
              width: 10,
              height: 10,
              depth: 5,
              events: [
                {
                  kind: 'onrelease',
                  actions: [
                    { kind: 'openurl', url: 'javascript:alert(1)' },
                    { kind: 'adjustvar', variable: 'Score', operator: 'sub', value: { type: 'number', value: 2 } },
                  ],
                },
              ],
            },
          ],
        },
        { id: 'pop', title: 'Popup', objects: [], events: [{ kind: 'ontimelinestart', actions: [{ kind: 'hide' }] }] },
      ],
    },
    s2: { width: 960, height: 540, slideLayers: [{ isBaseLayer: true, objects: [] }] },
  },
  files: { 'story_content/pic.png': new Uint8Array([137, 80, 78, 71]) },
};
