// A slide that exercises states, inherited clicks, a radio group, media with captions and a bookmark,
// an entrance, auto-fit and a transition. Its media files are made at test time next to the page.
import type { CommonCourse } from '@dunmarrow/zoz';

const text = (plain: string, style: Record<string, unknown> = {}) => ({
  plain,
  paragraphs: [{ runs: [{ text: plain, style }] }],
});
const solid = (color: string) => ({ type: 'solid', color });
const LONG =
  'Auto-fit shrinks this sentence until every word of it sits inside the small box drawn for it on the slide.';

export const stageCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-stage',
  title: 'Stage fixture',
  language: 'en',
  source: { format: 'storyline', artifact: 'sourceProject' },
  canvas: { width: 960, height: 540, layout: 'fixed' },
  theme: {
    colors: { dark1: '#1f2937', light1: '#ffffff', accent1: '#2563eb' },
    fonts: { major: 'Atkinson Hyperlegible', minor: 'Atkinson Hyperlegible' },
  },
  variables: [
    { id: 'choice', name: 'Choice', type: 'text', kind: 'user', defaultValue: '' },
    { id: 'bookmarkHit', name: 'BookmarkHit', type: 'boolean', kind: 'user', defaultValue: false },
    { id: 'groupClicks', name: 'GroupClicks', type: 'number', kind: 'user', defaultValue: 0 },
  ],
  assets: [
    { id: 'clip', type: 'video', uri: 'media/clip.webm', mimeType: 'video/webm' },
    { id: 'picture', type: 'image', uri: 'media/picture.png', width: 400, height: 300, altText: 'Test pattern' },
    { id: 'caps', type: 'captions', uri: 'media/clip.vtt' },
  ],
  slides: [
    {
      id: 'stage-1',
      kind: 'content',
      layout: 'fixed',
      title: 'Stage one',
      background: { fill: solid('#f8fafc') },
      durationSeconds: 30,
      objects: [
        {
          id: 'btn',
          type: 'button',
          name: 'Switch',
          bounds: { x: 40, y: 40, width: 200, height: 60 },
          shape: { kind: 'rectangle', fill: solid('#2563eb') },
          text: text('Switch', { color: '#ffffff', fontSizePt: 16 }),
          states: [
            { name: 'Normal', builtIn: 'normal' },
            { name: 'Hover', builtIn: 'hover', fill: solid('#f59e0b') },
            { name: 'Down', builtIn: 'down', fill: solid('#1e3a8a') },
            { name: 'Visited', builtIn: 'visited', fill: solid('#7c3aed') },
          ],
        },
        {
          id: 'lamp',
          type: 'shape',
          name: 'Lamp',
          bounds: { x: 260, y: 40, width: 60, height: 60 },
          shape: { kind: 'ellipse', fill: solid('#9ca3af') },
          states: [
            { name: 'Off', builtIn: 'normal' },
            { name: 'On', fill: solid('#facc15') },
          ],
        },
        {
          id: 'frame-group',
          type: 'group',
          name: 'Picture group',
          bounds: { x: 40, y: 120, width: 150, height: 100 },
          children: [
            {
              id: 'pic',
              type: 'image',
              name: 'Picture',
              bounds: { x: 40, y: 120, width: 150, height: 100 },
              image: { assetId: 'picture', fit: 'cover', crop: { left: 0.25, top: 0, right: 0, bottom: 0 } },
            },
          ],
        },
        ...['a', 'b', 'c'].map((v, i) => ({
          id: `radio-${v}`,
          type: 'radioButton',
          name: `Option ${v.toUpperCase()}`,
          bounds: { x: 40, y: 240 + i * 32, width: 160, height: 28 },
          text: text(`Option ${v.toUpperCase()}`),
          input: { variableId: 'choice', groupName: 'options', checkedValue: v },
        })),
        {
          id: 'vid',
          type: 'video',
          name: 'Clip',
          bounds: { x: 360, y: 40, width: 320, height: 180 },
          media: {
            assetId: 'clip',
            autoplay: true,
            showControls: true,
            captionsAssetId: 'caps',
            captions: {
              cues: [{ id: 'c1', startSeconds: 0, endSeconds: 30, text: 'The clip is playing', speaker: 'Narrator' }],
            },
            bookmarks: [{ id: 'bm1', timeSeconds: 0.4 }],
          },
        },
        {
          id: 'flyer',
          type: 'shape',
          name: 'Flyer',
          bounds: { x: 720, y: 40, width: 200, height: 60 },
          shape: { kind: 'rectangle', fill: solid('#10b981') },
          timing: { startSeconds: 0.3 },
          animations: { entrance: { effect: 'fly', direction: 'left', durationSeconds: 0.4 } },
        },
        {
          id: 'fit',
          type: 'text',
          name: 'Fitting text',
          bounds: { x: 360, y: 240, width: 220, height: 48 },
          textBox: { autoFit: 'shrinkText', marginsPx: { left: 0, top: 0, right: 0, bottom: 0 } },
          text: text(LONG, { fontFamily: 'Atkinson Hyperlegible', fontSizePt: 18 }),
        },
        {
          id: 'never-fits',
          type: 'text',
          name: 'Too much text',
          bounds: { x: 600, y: 240, width: 60, height: 16 },
          textBox: { autoFit: 'shrinkText', wrap: true, marginsPx: { left: 0, top: 0, right: 0, bottom: 0 } },
          text: text(`${LONG} ${LONG} ${LONG} ${LONG}`, { fontFamily: 'Atkinson Hyperlegible', fontSizePt: 18 }),
        },
        {
          id: 'grow',
          type: 'button',
          name: 'Growing button',
          bounds: { x: 360, y: 320, width: 160, height: 40 },
          textBox: { autoFit: 'resizeShape', wrap: true, marginsPx: { left: 4, top: 4, right: 4, bottom: 4 } },
          shape: { kind: 'rectangle', fill: solid('#e0e7ff'), stroke: { color: '#1e3a8a', widthPx: 1 } },
          text: {
            plain: 'Grow to fit these two lines',
            paragraphs: [
              {
                lineSpacingPx: 28,
                runs: [{ text: 'Grow to fit these two lines', style: { fontFamily: 'Atkinson Hyperlegible' } }],
              },
            ],
          },
        },
        {
          id: 'play',
          type: 'button',
          name: 'Play clip',
          bounds: { x: 360, y: 460, width: 160, height: 48 },
          shape: { kind: 'rectangle', fill: solid('#374151') },
          text: text('Play clip', { color: '#ffffff' }),
        },
        {
          id: 'rewind',
          type: 'button',
          name: 'Rewind',
          bounds: { x: 560, y: 460, width: 160, height: 48 },
          shape: { kind: 'rectangle', fill: solid('#374151') },
          text: text('Rewind', { color: '#ffffff' }),
        },
        {
          id: 'locked',
          type: 'shape',
          name: 'Locked',
          accessibility: { role: 'button' },
          bounds: { x: 40, y: 460, width: 160, height: 48 },
          initialState: 'Disabled',
          shape: { kind: 'rectangle', fill: solid('#6b7280') },
          text: text('Locked', { color: '#ffffff' }),
          states: [
            { name: 'Normal', builtIn: 'normal' },
            { name: 'Disabled', builtIn: 'disabled', opacity: 0.5 },
          ],
        },
        {
          id: 'next',
          type: 'button',
          name: 'Next slide',
          bounds: { x: 760, y: 460, width: 160, height: 48 },
          shape: { kind: 'rectangle', fill: solid('#111827') },
          text: text('Next slide', { color: '#ffffff' }),
        },
      ],
      triggers: [
        {
          id: 'switch-on',
          event: { type: 'click', objectId: 'btn' },
          actions: [{ type: 'setState', objectId: 'lamp', state: 'On' }],
        },
        {
          id: 'group-click',
          event: { type: 'click', objectId: 'frame-group' },
          actions: [{ type: 'setVariable', variableId: 'groupClicks', operator: 'add', value: { literal: 1 } }],
        },
        {
          id: 'bookmark',
          event: { type: 'mediaBookmark', objectId: 'vid', bookmarkId: 'bm1' },
          actions: [{ type: 'setVariable', variableId: 'bookmarkHit', operator: 'assign', value: { literal: true } }],
        },
        { id: 'go-next', event: { type: 'click', objectId: 'next' }, actions: [{ type: 'nextSlide' }] },
        {
          id: 'play-clip',
          event: { type: 'click', objectId: 'play' },
          actions: [{ type: 'playMedia', objectId: 'vid' }],
        },
        {
          id: 'rewind-all',
          event: { type: 'click', objectId: 'rewind' },
          actions: [{ type: 'seekTimeline', timeSeconds: 0 }],
        },
        {
          id: 'locked-click',
          event: { type: 'click', objectId: 'locked' },
          actions: [{ type: 'setState', objectId: 'lamp', state: 'On' }],
        },
      ],
    },
    {
      id: 'stage-2',
      kind: 'content',
      layout: 'fixed',
      title: 'Stage two',
      background: { fill: solid('#fef3c7') },
      transition: { effect: 'push', direction: 'right', durationSeconds: 0.6 },
      objects: [
        {
          id: 'vid2',
          type: 'video',
          name: 'Second clip',
          bounds: { x: 40, y: 40, width: 320, height: 180 },
          media: {
            assetId: 'clip',
            autoplay: false,
            showControls: true,
            captions: { cues: [{ id: 'd1', startSeconds: 0, endSeconds: 30, text: 'Second slide cue' }] },
          },
        },
        {
          id: 'back',
          type: 'button',
          name: 'Back',
          bounds: { x: 40, y: 460, width: 160, height: 48 },
          shape: { kind: 'rectangle', fill: solid('#111827') },
          text: text('Back', { color: '#ffffff' }),
        },
      ],
      triggers: [{ id: 'go-back', event: { type: 'click', objectId: 'back' }, actions: [{ type: 'previousSlide' }] }],
    },
  ],
} as unknown as CommonCourse;
