import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import type { EditPlan } from '../src/builders/frame';
import {
  addMediaBookmark,
  deleteMediaBookmark,
  editTable,
  setMediaPlayback,
  setMediaTranscript,
  setObjectStyle,
  updateMediaBookmark,
} from '../src/builders/appearance';
import { validCourse } from './fixtures';

function course(): any {
  const d = validCourse();
  d.assets = [
    {
      id: 'img',
      type: 'image',
      uri: 'assets/a.png',
      availability: 'present',
      mimeType: 'image/png',
      width: 4,
      height: 2,
    },
    { id: 'vid', type: 'video', uri: 'assets/v.mp4', availability: 'present', mimeType: 'video/mp4' },
    { id: 'snd', type: 'audio', uri: 'assets/s.mp3', availability: 'present', mimeType: 'audio/mpeg' },
  ];
  d.slides[0].objects[0].shape = {
    kind: 'rectangle',
    fill: { type: 'solid', color: '#112233' },
    stroke: { widthPx: 2, color: '#000000', dash: 'dot' },
  };
  d.slides[1].objects.push(
    {
      id: 'pic',
      type: 'image',
      bounds: { x: 0, y: 0, width: 4, height: 2 },
      image: { assetId: 'img', crop: { left: 0.1, top: 0.2, right: 0, bottom: 0 } },
      accessibility: { altText: 'x' },
    },
    {
      id: 'video',
      type: 'video',
      bounds: { x: 0, y: 0, width: 4, height: 2 },
      media: { assetId: 'vid', bookmarks: [{ id: 'bm1', timeSeconds: 2, label: 'Two' }] },
      accessibility: { altText: 'v' },
    },
    { id: 'sound', type: 'audio', bounds: { x: 0, y: 0, width: 4, height: 2 }, media: { assetId: 'snd', loop: true } },
    {
      id: 'tbl',
      type: 'table',
      bounds: { x: 0, y: 0, width: 4, height: 2 },
      table: { rows: [{ cells: [{ text: { plain: 'a' } }] }], caption: { plain: 'Old', direction: 'rtl' } },
    },
  );
  return d;
}
const picture = (d: any) => d.slides[1].objects[1];
const video = (d: any) => d.slides[1].objects[2];

function apply(d: any, p: EditPlan) {
  const log = new OperationLog(d);
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  const after = JSON.stringify(d);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
  expect(JSON.stringify(d)).toBe(after);
}

describe('object style labels and operations', () => {
  it.each<[string, object, string, (string | number)[][]]>([
    [
      'a new fill',
      { objectId: 'a', fill: { type: 'solid', color: '#445566' } },
      'Edit object fill (a)',
      [['shape', 'fill']],
    ],
    ['a cleared fill', { objectId: 'a', fill: null }, 'Clear object fill (a)', [['shape', 'fill']]],
    ['an outline patch', { objectId: 'a', stroke: { widthPx: 4 } }, 'Edit object outline (a)', [['shape', 'stroke']]],
    ['a cleared outline', { objectId: 'a', stroke: null }, 'Clear object outline (a)', [['shape', 'stroke']]],
    [
      'a shadow',
      { objectId: 'a', shadow: { color: '#00000066', blurPx: 4 } },
      'Edit object shadow (a)',
      [['shape', 'shadow']],
    ],
    ['a glow', { objectId: 'a', glow: { color: '#FFFFFF', radiusPx: 3 } }, 'Edit object glow (a)', [['shape', 'glow']]],
    [
      'a corner radius',
      { objectId: 'a', cornerRadiusPx: 6 },
      'Edit object corner radius (a)',
      [['shape', 'cornerRadiusPx']],
    ],
    ['two shape fields', { objectId: 'a', fill: null, cornerRadiusPx: 6 }, 'Edit object shape style (a)', [['shape']]],
    ['a crop patch', { objectId: 'pic', crop: { right: 0.25 } }, 'Crop image', [['image', 'crop']]],
    ['a cleared crop', { objectId: 'pic', crop: null }, 'Clear image crop', [['image', 'crop']]],
    ['a fit', { objectId: 'pic', fit: 'contain' }, 'Set image fit', [['image', 'fit']]],
    ['crop and fit', { objectId: 'pic', crop: { right: 0.25 }, fit: 'cover' }, 'Edit image crop and fit', [['image']]],
    ['an opacity', { objectId: 'a', opacity: 0.5 }, 'Edit object opacity', [['opacity']]],
    ['a rotation', { objectId: 'a', rotationDeg: 45 }, 'Edit object rotation', [['rotationDeg']]],
    [
      'several groups',
      { objectId: 'a', opacity: 0.5, rotationDeg: 45 },
      'Format object (a)',
      [['opacity'], ['rotationDeg']],
    ],
  ])('%s', (_name, input, label, props) => {
    const d = course();
    const p = setObjectStyle(d, input as never);
    expect(p.label).toBe(label);
    expect(p.ops.map((o) => o.prop)).toEqual(props);
    apply(d, p);
  });

  it.each<[string, object, (d: any) => unknown, unknown]>([
    [
      'an outline colour patch keeps width and dash',
      { stroke: { color: '#FF0000' } },
      (d) => d.slides[0].objects[0].shape.stroke,
      { widthPx: 2, color: '#FF0000', dash: 'dot' },
    ],
    [
      'a null dash and a blank colour remove them',
      { stroke: { dash: null, color: '' } },
      (d) => d.slides[0].objects[0].shape.stroke,
      { widthPx: 2 },
    ],
    [
      'a null width with nothing else removes the outline',
      { stroke: { widthPx: null, color: null, dash: null } },
      (d) => d.slides[0].objects[0].shape.stroke,
      undefined,
    ],
    ['opacity is rounded to four decimals', { opacity: 0.123456 }, (d) => d.slides[0].objects[0].opacity, 0.1235],
    [
      'rotation is rounded and brought into a turn',
      { rotationDeg: -0.00001 },
      (d) => d.slides[0].objects[0].rotationDeg,
      0,
    ],
    [
      'an emptied shape style stays on a shape',
      { fill: null, stroke: null },
      (d) => d.slides[0].objects[0].shape,
      { kind: 'rectangle' },
    ],
  ])('%s', (_name, fields, read, expected) => {
    const d = course();
    apply(d, setObjectStyle(d, { objectId: 'a', ...fields } as never));
    expect(read(d)).toEqual(expected);
  });

  it.each<[string, object, unknown]>([
    [
      'a null edge beside a number resets it to 0',
      { top: null, right: 0.3 },
      { left: 0.1, top: 0, right: 0.3, bottom: 0 },
    ],
    ['a patch of one null clears the crop', { top: null }, undefined],
    ['edges are rounded to four decimals', { right: 0.123456 }, { left: 0.1, top: 0.2, right: 0.1235, bottom: 0 }],
    ['all four at zero remove the crop', { left: 0, top: 0 }, undefined],
    ['a patch of nulls clears the crop', { left: null, top: null, right: null, bottom: null }, undefined],
  ])('crop: %s', (_name, crop, expected) => {
    const d = course();
    apply(d, setObjectStyle(d, { objectId: 'pic', crop }));
    expect(picture(d).image.crop).toEqual(expected);
  });

  it.each<[object, string]>([
    [
      { objectId: 'pic', crop: { top: 0.5, bottom: 0.5 } },
      'Invalid vertical crop on "pic": crop.top (0.5) + crop.bottom (0.5) must be strictly less than 1',
    ],
    [{ objectId: 'pic', crop: { left: 1 } }, 'crop'],
    [{ objectId: 'pic', fit: 'fill' }, 'fit'],
    [
      { objectId: 'a', stroke: { dash: 'wavy' } },
      'Invalid outline dash "wavy". Try: use solid, dash, dot, dashDot, longDash.',
    ],
    [{ objectId: 'a', stroke: { widthPx: -1 } }, 'Invalid outline widthPx: must be a number from 0 to 1000000.'],
    [{ objectId: 'a', stroke: { style: 'x' } }, 'Unknown outline field "style".'],
    [
      { objectId: 'a', shadow: { color: '#000000', blurPx: -2 } },
      'Invalid shadow blurPx: must be a number from 0 to 1000000.',
    ],
    [
      { objectId: 'a', shadow: { color: '#000000', offsetXPx: 2_000_000 } },
      'Invalid shadow offsetXPx: must be within ±1000000.',
    ],
    [
      { objectId: 'a', glow: { radiusPx: 3 } },
      'Glow requires both a colour and a non-negative radiusPx in ZOZ. Try: pass {"color": "#3B82F666", "radiusPx": 8} or glow: null.',
    ],
    [
      { objectId: 'a', fill: 'red' },
      'Invalid fill value: expected a Fill object (`{ type: "none" }`, `{ type: "solid", color }`, etc.).',
    ],
    [
      {
        objectId: 'a',
        fill: {
          type: 'gradient',
          gradient: {
            kind: 'linear',
            stops: [
              { color: '#zz0000', position: 0 },
              { color: '#000000', position: 1 },
            ],
          },
        },
      },
      'Invalid gradient stop colour value',
    ],
    [
      { objectId: 'video', fill: { type: 'none' } },
      'Shape fill is not valid on a video object ("video") in ZOZ. Try: format outline (border), shadow, crop, opacity, or rotation on video objects.',
    ],
    [
      { objectId: 'video', shadow: { color: '#000000' } },
      'Outline and shadow are not valid on a video object ("video") in ZOZ. Only opacity and rotation can be formatted on video objects.',
    ],
  ])('refuses %j', (input, message) => {
    const d = course();
    const before = JSON.stringify(d);
    expect(() => setObjectStyle(d, input as never)).toThrow(message);
    expect(JSON.stringify(d)).toBe(before);
  });
});

describe('tables', () => {
  const row = (n: number) => Array.from({ length: n }, (_, i) => `c${i}`);
  it.each<[string, object, string]>([
    ['no rows', { cells: [] }, 'Table must have between 1 and 20 rows.'],
    ['21 rows', { cells: Array.from({ length: 21 }, () => row(1)) }, 'Table must have between 1 and 20 rows.'],
    ['13 columns', { cells: [row(13)] }, 'Table must have between 1 and 12 columns.'],
    ['an empty row', { cells: [[]] }, 'Table must have between 1 and 12 columns.'],
    ['ragged rows', { cells: [row(2), row(3)] }, 'Every table row must have the same number of cells.'],
  ])('refuses %s', (_name, fields, message) => {
    expect(() => editTable(course(), { objectId: 'tbl', ...fields })).toThrow(message);
  });

  it('sets a header row, keeps the caption direction and removes an emptied caption', () => {
    const d = course();
    const p = editTable(d, { objectId: 'tbl', headerRow: true, caption: ' New ' });
    expect(p.label).toBe('Edit table (tbl)');
    apply(d, p);
    expect(d.slides[1].objects[4].table).toMatchObject({
      headerRow: true,
      caption: { plain: 'New', direction: 'rtl' },
    });
    apply(d, editTable(d, { objectId: 'tbl', headerRow: null, caption: '  ' }));
    expect(d.slides[1].objects[4].table).toEqual({ rows: [{ cells: [{ text: { plain: 'a' } }] }] });
    expect(editTable(d, { objectId: 'tbl', cells: [['a']] }).ops).toEqual([]);
  });
});

describe('media transcripts, bookmarks and playback', () => {
  it.each<[string, () => unknown, string]>([
    [
      'a transcript on a shape',
      () => setMediaTranscript(course(), { objectId: 'a', transcript: 'x' }),
      'Object "a" is not an audio or video media object.',
    ],
    [
      'an unknown direction',
      () => setMediaTranscript(course(), { objectId: 'video', transcript: 'x', direction: 'up' }),
      'Transcript direction must be "ltr", "rtl", or null.',
    ],
    [
      'a bookmark on audio',
      () => addMediaBookmark(course(), { objectId: 'sound', timeSeconds: 1 }),
      'Object "sound" must be a video with media settings. Try: choose a video object from get_slide.',
    ],
    [
      'an endless bookmark time',
      () => addMediaBookmark(course(), { objectId: 'video', timeSeconds: Infinity }),
      'Bookmark timeSeconds must be a finite number >= 0. Try: provide a time on the video clock in seconds.',
    ],
    [
      'a bookmark label that is not text',
      () => addMediaBookmark(course(), { objectId: 'video', timeSeconds: 1, label: 3 }),
      'Bookmark label must be text.',
    ],
    [
      'a new bookmark with a null label',
      () => addMediaBookmark(course(), { objectId: 'video', timeSeconds: 1, label: null }),
      'A new bookmark label must be text or absent. Try: omit label instead of null.',
    ],
    [
      'an unknown bookmark',
      () => updateMediaBookmark(course(), { objectId: 'video', bookmarkId: 'bm9', timeSeconds: 1 }),
      'Bookmark "bm9" was not found on video "video". Try: choose a bookmark on this video.',
    ],
    [
      'deleting an unknown bookmark',
      () => deleteMediaBookmark(course(), { objectId: 'video', bookmarkId: 'bm9' }),
      'Bookmark "bm9" was not found on video "video".',
    ],
    [
      'playback with nothing',
      () => setMediaPlayback(course(), { objectId: 'sound' }),
      'Nothing to change. Try: supply autoplay, loop or showControls as true, false or null.',
    ],
    [
      'a playback flag that is not a boolean',
      () => setMediaPlayback(course(), { objectId: 'sound', showControls: 1 }),
      'showControls must be true, false or null. Try: true to turn it on, false to turn it off, or null to leave it to the player.',
    ],
    [
      'playback it already has',
      () => setMediaPlayback(course(), { objectId: 'sound', loop: true, autoplay: null }),
      'Audio "sound" already has these playback values. Try: get_object to read them, then supply a different value.',
    ],
  ])('refuses %s', (_name, request, message) => {
    expect(request).toThrow(message);
  });

  it('adds bookmarks with fresh ids past the log history and sets the whole list', () => {
    const d = course();
    const log = new OperationLog(d);
    const first = addMediaBookmark(d, { objectId: 'video', timeSeconds: 5 }, log);
    expect(first.label).toBe('Add video bookmark (video)');
    expect(first.ops).toEqual([expect.objectContaining({ kind: 'set', prop: ['media', 'bookmarks'] })]);
    expect(first.changed).toEqual(['video', first.bookmarkId]);
    log.applyBatch({ author: 'user', label: first.label, ops: first.ops });
    log.undo();
    const second = addMediaBookmark(d, { objectId: 'video', timeSeconds: 5 }, log);
    expect(second.bookmarkId).not.toBe(first.bookmarkId);
  });

  it('clears a bookmark label with the omissions recorded on it, and deletes with its omissions', () => {
    const d = course();
    d.omissions.push({ path: '/slides/1/objects/2/media/bookmarks/0/label', reason: 'lossy', message: 'label cut' });
    const clear = updateMediaBookmark(d, { objectId: 'video', bookmarkId: 'bm1', label: null });
    expect(clear.label).toBe('Update video bookmark (video)');
    apply(d, clear);
    expect(video(d).media.bookmarks).toEqual([{ id: 'bm1', timeSeconds: 2 }]);
    expect(d.omissions).toHaveLength(2);
    d.omissions.push({ path: '/slides/1/objects/2/media/bookmarks/0', reason: 'lossy', message: 'approximated' });
    const del = deleteMediaBookmark(d, { objectId: 'video', bookmarkId: 'bm1' });
    expect(del.label).toBe('Delete video bookmark (video)');
    apply(d, del);
    expect(d.omissions).toHaveLength(2);
  });

  it('labels audio playback and removes a flag with null', () => {
    const d = course();
    const p = setMediaPlayback(d, { objectId: 'sound', loop: null, showControls: false });
    expect(p.label).toBe('Set audio playback (sound)');
    expect(p.ops.map((o) => o.prop)).toEqual([
      ['media', 'loop'],
      ['media', 'showControls'],
    ]);
    apply(d, p);
    expect(d.slides[1].objects[3].media).toEqual({ assetId: 'snd', showControls: false });
  });

  it('keeps the transcript direction when none is given and writes one paragraph', () => {
    const d = course();
    video(d).media.transcript = { plain: 'Old', direction: 'rtl' };
    const p = setMediaTranscript(d, { objectId: 'video', transcript: '  New words ' });
    expect(p.label).toBe('Edit media transcript (video)');
    apply(d, p);
    expect(video(d).media.transcript).toMatchObject({ plain: 'New words', direction: 'rtl' });
  });
});
