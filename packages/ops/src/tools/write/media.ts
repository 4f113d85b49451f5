// The media tools: video bookmarks and the playback settings of video and audio objects.
import {
  addMediaBookmark,
  deleteMediaBookmark,
  setMediaPlayback,
  updateMediaBookmark,
} from '../../builders/appearance';
import type { ToolDefinition, ToolExample } from '../registry';
import { id, objectSchema, planAnswer } from './common';

// The examples need a video; the catalogue's example course has none.
const withVideo: ToolExample['setup'] = {
  tool: 'apply_ops',
  input: {
    label: 'Add video',
    ops: [
      {
        kind: 'insert',
        target: { type: 'document' },
        prop: ['assets'],
        index: 2,
        value: {
          id: 'asset-drill',
          type: 'video',
          uri: 'assets/drill.mp4',
          availability: 'present',
          mimeType: 'video/mp4',
        },
      },
      {
        kind: 'insert',
        target: { type: 'slide', id: 'slide-3' },
        prop: ['objects'],
        index: 1,
        value: {
          id: 'video-1',
          type: 'video',
          bounds: { x: 80, y: 200, width: 640, height: 360 },
          media: { assetId: 'asset-drill', bookmarks: [{ id: 'bookmark-1', timeSeconds: 12, label: 'Alarm' }] },
          accessibility: { altText: 'Fire drill video' },
        },
      },
    ],
  },
};

const where = { slideId: id('the slide'), layerId: id('the layer') };
const nullableBoolean = (description: string) => ({ type: ['boolean', 'null'] as ['boolean', 'null'], description });

export const addMediaBookmarkTool: ToolDefinition = {
  name: 'add_media_bookmark',
  title: 'Add video bookmark',
  kind: 'write',
  description:
    'Appends a bookmark to a video that interactions can react to; no trigger is added. Example: {"objectId": "video-1", "timeSeconds": 30, "label": "Exit route"}',
  inputSchema: objectSchema(
    {
      objectId: id('the video object'),
      timeSeconds: { type: 'number', minimum: 0, description: 'seconds into the video' },
      label: { type: ['string', 'null'], description: 'the bookmark label (omit it rather than null)' },
      ...where,
    },
    ['objectId', 'timeSeconds'],
  ),
  example: {
    setup: withVideo,
    input: { objectId: 'video-1', timeSeconds: 30, label: 'Exit route' },
    output: { ok: true, batch: { id: 'batch-1' }, data: { bookmarkId: 'new-media-bookmark-1' } },
  },
  execute(session, input) {
    const plan = addMediaBookmark(session.doc, input as never, session.log);
    return planAnswer(session, plan, { bookmarkId: plan.bookmarkId });
  },
};

export const updateMediaBookmarkTool: ToolDefinition = {
  name: 'update_media_bookmark',
  title: 'Update video bookmark',
  kind: 'write',
  description:
    'Changes a video bookmark’s time or label (null clears the label). Example: {"objectId": "video-1", "bookmarkId": "bookmark-1", "timeSeconds": 0.5}',
  inputSchema: objectSchema(
    {
      objectId: id('the video object'),
      bookmarkId: id('the bookmark'),
      timeSeconds: { type: 'number', minimum: 0, description: 'seconds into the video' },
      label: { type: ['string', 'null'], description: 'the label, or null to clear' },
      ...where,
    },
    ['objectId', 'bookmarkId'],
    [['timeSeconds', 'label']],
  ),
  example: {
    setup: withVideo,
    input: { objectId: 'video-1', bookmarkId: 'bookmark-1', timeSeconds: 0.5 },
    output: { ok: true, batch: { id: 'batch-1' }, changed: ['video-1', 'bookmark-1'] },
  },
  execute(session, input) {
    return planAnswer(session, updateMediaBookmark(session.doc, input as never));
  },
};

export const deleteMediaBookmarkTool: ToolDefinition = {
  name: 'delete_media_bookmark',
  title: 'Delete video bookmark',
  kind: 'write',
  description:
    'Removes a video bookmark; refused while interactions refer to it. Example: {"objectId": "video-1", "bookmarkId": "bookmark-1"}',
  inputSchema: objectSchema({ objectId: id('the video object'), bookmarkId: id('the bookmark'), ...where }, [
    'objectId',
    'bookmarkId',
  ]),
  example: {
    setup: withVideo,
    input: { objectId: 'video-1', bookmarkId: 'bookmark-1' },
    output: { ok: true, summary: 'Delete video bookmark (video-1)' },
  },
  execute(session, input) {
    return planAnswer(session, deleteMediaBookmark(session.doc, input as never));
  },
};

export const setMediaPlaybackTool: ToolDefinition = {
  name: 'set_media_playback',
  title: 'Set media playback',
  kind: 'write',
  description:
    'Writes only the supplied playback fields of a video or audio object; null leaves a field to the player. Example: {"objectId": "video-1", "autoplay": false, "showControls": true}',
  inputSchema: objectSchema(
    {
      objectId: id('the video or audio object'),
      autoplay: nullableBoolean('start playing by itself'),
      loop: nullableBoolean('play again at the end'),
      showControls: nullableBoolean('show the player controls'),
      ...where,
    },
    ['objectId'],
    [['autoplay', 'loop', 'showControls']],
  ),
  example: {
    setup: withVideo,
    input: { objectId: 'video-1', autoplay: false, showControls: true },
    output: { ok: true, summary: 'Set video playback (video-1)' },
  },
  execute(session, input) {
    return planAnswer(session, setMediaPlayback(session.doc, input as never));
  },
};

export const MEDIA_TOOLS: ToolDefinition[] = [
  addMediaBookmarkTool,
  updateMediaBookmarkTool,
  deleteMediaBookmarkTool,
  setMediaPlaybackTool,
];
