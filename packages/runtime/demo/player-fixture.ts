// The full-player fixture: sections, side panels, layers and a last slide, as a small real course has them.
import type { CommonCourse } from '@dunmarrow/zoz';

const text = (plain: string) => ({ plain, paragraphs: [{ runs: [{ text: plain }] }] });
const button = (id: string, label: string, x: number, y: number) => ({
  id,
  type: 'button',
  name: label,
  bounds: { x, y, width: 180, height: 48 },
  text: text(label),
});
const add = (n: number) => ({ type: 'setVariable', variableId: 'hits', operator: 'add', value: { literal: n } });

export const playerCourse: CommonCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-player',
  title: 'Player fixture',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 800, height: 450, layout: 'fixed' },
  variables: [
    { id: 'hits', name: 'hits', type: 'number', kind: 'user', defaultValue: 0 },
    { id: 'agree', name: 'agree', type: 'boolean', kind: 'user', defaultValue: false },
  ],
  assets: [
    { id: 'clip', type: 'video', uri: 'media/clip.webm', mimeType: 'video/webm' },
    { id: 'picture', type: 'image', uri: 'media/picture.png', width: 400, height: 300, altText: 'Fixture logo' },
  ],
  sections: [
    { id: 'intro', title: 'Introduction', slideIds: ['welcome', 'layers'] },
    { id: 'end', title: 'Wrap-up', slideIds: ['media', 'last'] },
  ],
  player: {
    logo: { assetId: 'picture', altText: 'Fixture logo' },
    glossary: [
      { term: 'Layer', definition: text('An overlay of a slide.') },
      { term: 'Lightbox', definition: text('Another slide shown in a dialog.') },
    ],
    resources: [
      { title: 'Handbook', url: 'https://example.org/handbook' },
      { title: 'Unsafe link', url: 'javascript:alert(1)' },
    ],
  },
  slides: [
    {
      id: 'welcome',
      kind: 'content',
      layout: 'fixed',
      title: 'Welcome',
      objects: [
        { id: 'hello', type: 'text', bounds: { x: 40, y: 40, width: 600, height: 60 }, text: text('Hello') },
        {
          id: 'agree-box',
          type: 'checkbox',
          name: 'Agree',
          bounds: { x: 40, y: 140, width: 10, height: 10 },
          input: { variableId: 'agree' },
        },
      ],
      triggers: [
        { id: 't-print', event: { type: 'keyPress', key: 'p' }, actions: [{ type: 'printSlide' }] },
        { id: 't-box', event: { type: 'keyPress', key: 'l' }, actions: [{ type: 'lightboxSlide', slideId: 'extra' }] },
      ],
    },
    {
      id: 'layers',
      kind: 'content',
      layout: 'fixed',
      title: 'Layers',
      objects: [
        button('base-btn', 'Count', 40, 40),
        button('open-a', 'Open A', 40, 120),
        button('open-b', 'Open B', 40, 200),
        button('open-m', 'Open modal', 40, 280),
      ],
      triggers: [
        { id: 't-base', event: { type: 'click', objectId: 'base-btn' }, actions: [add(1)] },
        { id: 't-a', event: { type: 'click', objectId: 'open-a' }, actions: [{ type: 'showLayer', layerId: 'A' }] },
        { id: 't-b', event: { type: 'click', objectId: 'open-b' }, actions: [{ type: 'showLayer', layerId: 'B' }] },
        { id: 't-m', event: { type: 'click', objectId: 'open-m' }, actions: [{ type: 'showLayer', layerId: 'M' }] },
        { id: 't-key', event: { type: 'keyPress', key: 'k' }, actions: [add(10)] },
      ],
      layers: [
        { id: 'A', kind: 'layer', name: 'Layer A', objects: [button('a-note', 'A', 400, 40)] },
        { id: 'B', kind: 'layer', name: 'Layer B', objects: [button('b-note', 'B', 420, 60)] },
        {
          id: 'M',
          kind: 'layer',
          name: 'Details',
          modal: true,
          background: { fill: { type: 'solid', color: '#FFFFFFEB' } },
          objects: [button('m-first', 'First', 300, 120), button('m-close', 'Close details', 300, 200)],
          triggers: [
            { id: 't-mclose', event: { type: 'click', objectId: 'm-close' }, actions: [{ type: 'hideLayer' }] },
            { id: 't-mkey', event: { type: 'keyPress', key: 'm' }, actions: [add(100)] },
          ],
        },
      ],
    },
    {
      id: 'media',
      kind: 'content',
      layout: 'fixed',
      title: 'A video',
      objects: [
        {
          id: 'vid',
          type: 'video',
          name: 'Clip',
          bounds: { x: 40, y: 40, width: 320, height: 180 },
          media: {
            assetId: 'clip',
            autoplay: false,
            showControls: true,
            captions: { cues: [{ id: 'c1', startSeconds: 0, endSeconds: 30, text: 'Clip cue' }] },
          },
        },
        button('overlay', 'Open overlay', 400, 40),
      ],
      triggers: [
        {
          id: 't-overlay',
          event: { type: 'click', objectId: 'overlay' },
          actions: [{ type: 'showMediaOverlay', objectId: 'vid', slideId: 'extra', pauseMedia: false }],
        },
      ],
    },
    {
      id: 'extra',
      kind: 'content',
      layout: 'fixed',
      title: 'More about layers',
      menu: { hidden: true },
      objects: [{ id: 'more', type: 'text', bounds: { x: 40, y: 40, width: 600, height: 60 }, text: text('More') }],
    },
    {
      id: 'last',
      kind: 'content',
      layout: 'fixed',
      title: 'The end',
      objects: [{ id: 'bye', type: 'text', bounds: { x: 40, y: 40, width: 600, height: 60 }, text: text('Done') }],
    },
  ],
} as unknown as CommonCourse;
