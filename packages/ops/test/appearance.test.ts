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
  ];
  d.slides[1].objects.push(
    {
      id: 'pic',
      type: 'image',
      bounds: { x: 0, y: 0, width: 4, height: 2 },
      image: { assetId: 'img' },
      accessibility: { altText: 'x' },
    },
    {
      id: 'video',
      type: 'video',
      bounds: { x: 0, y: 0, width: 4, height: 2 },
      media: { assetId: 'vid' },
      accessibility: { altText: 'v' },
    },
    {
      id: 'tbl',
      type: 'table',
      bounds: { x: 0, y: 0, width: 4, height: 2 },
      table: { rows: [{ cells: [{ text: { plain: 'a', direction: 'rtl' } }, { text: { plain: 'b' } }] }] },
    },
  );
  return d;
}
function apply(d: any, p: EditPlan) {
  const log = new OperationLog(d);
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
}

describe('object style', () => {
  it('sets one shape field narrowly and normalises rotation', () => {
    const d = course();
    const p = setObjectStyle(d, { objectId: 'a', fill: { type: 'solid', color: '#112233' } });
    expect(p).toMatchObject({ label: 'Edit object fill (a)', ops: [{ prop: ['shape', 'fill'] }] });
    apply(d, p);
    expect(setObjectStyle(d, { objectId: 'a', rotationDeg: -90 }).ops[0]).toMatchObject({ after: 270 });
    expect(setObjectStyle(d, { objectId: 'a', rotationDeg: 720 }).ops[0]).toMatchObject({ after: 0 });
    expect(
      setObjectStyle(d, { objectId: 'a', opacity: 0.123456, stroke: { widthPx: 2, color: '#000000' } }).label,
    ).toBe('Format object (a)');
  });

  it('merges crop patches and checks crop rules', () => {
    const d = course();
    expect(() => setObjectStyle(d, { objectId: 'pic', crop: { left: 0.1 } })).toThrow(
      'Initial image crop on "pic" is missing crop.top',
    );
    const first = setObjectStyle(d, { objectId: 'pic', crop: { left: 0.1, top: 0, right: 0.2, bottom: 0 } });
    expect(first.label).toBe('Crop image');
    apply(d, first);
    const patch = setObjectStyle(d, { objectId: 'pic', crop: { left: 0.3 } });
    expect((patch.ops[0] as any).after).toEqual({ left: 0.3, top: 0, right: 0.2, bottom: 0 });
    expect(() => setObjectStyle(d, { objectId: 'pic', crop: { left: 0.5, right: 0.5 } })).toThrow(
      'Invalid horizontal crop on "pic": crop.left (0.5) + crop.right (0.5) must be strictly less than 1',
    );
    expect(() => setObjectStyle(d, { objectId: 'pic', crop: {} })).toThrow('Empty image crop patch on "pic"');
  });

  it('measures a crop patch against the numbers the course holds, not text that looks like one', () => {
    const d = course();
    const pic = d.slides[1].objects.find((o: any) => o.id === 'pic');
    pic.image.crop = { left: 0, top: 0, right: '0.6', bottom: 0 };
    const patch = setObjectStyle(d, { objectId: 'pic', crop: { left: 0.5 } });
    expect((patch.ops[0] as any).after).toEqual({ left: 0.5, top: 0, right: 0, bottom: 0 });
  });

  it.each([
    [
      { objectId: 'a', stroke: { color: '#000000' } },
      'Outline width (px) is required in ZOZ when setting an outline colour or dash pattern.',
    ],
    [{ objectId: 'a', shadow: { blurPx: 3 } }, 'Shadow colour is required in ZOZ when setting shadow blur or offsets.'],
    [{ objectId: 'a', glow: { color: '#000000' } }, 'Glow requires both a colour and a non-negative radiusPx in ZOZ.'],
    [
      { objectId: 'pic', fill: { type: 'solid', color: '#000000' } },
      'Shape fill is not valid on a image object ("pic") in ZOZ.',
    ],
    [
      { objectId: 'l-obj', stroke: { widthPx: 1 } },
      'Outline and shadow are not valid on a text object ("l-obj") in ZOZ.',
    ],
    [
      { objectId: 'a', crop: { left: 0 } },
      'Image crop and fit are only valid on an image or image-backed vector object, not a shape object ("a").',
    ],
    [
      { objectId: 'a', fill: { type: 'solid', color: 'blue' } },
      'Invalid fill colour value: expected #RRGGBB or #RRGGBBAA',
    ],
  ])('refuses %j', (input, message) => expect(() => setObjectStyle(course(), input)).toThrow(message));
});

describe('tables and media', () => {
  it('edits a table keeping cell directions', () => {
    const d = course();
    const p = editTable(d, { objectId: 'tbl', cells: [['A', 'b']], caption: ' Results ' });
    expect((p.ops[0] as any).after).toEqual({
      rows: [{ cells: [{ text: { plain: 'A', direction: 'rtl' } }, { text: { plain: 'b' } }] }],
      caption: { plain: 'Results' },
    });
    apply(d, p);
    expect(() => editTable(d, { objectId: 'tbl', cells: [['a'], ['b', 'c']] })).toThrow(
      'Every table row must have the same number of cells.',
    );
    expect(() => editTable(d, { objectId: 'a', cells: [['a']] })).toThrow('Object "a" is not a table object.');
  });

  it('adds, updates and deletes bookmarks, refusing one a trigger uses', () => {
    const d = course();
    const add = addMediaBookmark(d, { objectId: 'video', timeSeconds: 3, label: 'Intro' });
    apply(d, add);
    apply(d, updateMediaBookmark(d, { objectId: 'video', bookmarkId: add.bookmarkId, label: null, timeSeconds: 4 }));
    expect(d.slides[1].objects[2].media.bookmarks).toEqual([{ id: add.bookmarkId, timeSeconds: 4 }]);
    d.slides[1].triggers = [
      {
        id: 'tb',
        event: { type: 'mediaBookmark', objectId: 'video', bookmarkId: add.bookmarkId },
        actions: [{ type: 'nextSlide' }],
      },
    ];
    expect(() => deleteMediaBookmark(d, { objectId: 'video', bookmarkId: add.bookmarkId })).toThrow(
      `Bookmark "${add.bookmarkId}" is referenced by interaction(s): tb.`,
    );
    delete d.slides[1].triggers;
    apply(d, deleteMediaBookmark(d, { objectId: 'video', bookmarkId: add.bookmarkId }));
    expect(() => addMediaBookmark(d, { objectId: 'video', timeSeconds: -1 })).toThrow(
      'Bookmark timeSeconds must be a finite number >= 0.',
    );
  });

  it('sets transcripts and playback flags', () => {
    const d = course();
    apply(d, setMediaTranscript(d, { objectId: 'video', transcript: ' Hello ', direction: 'ltr' }));
    expect(d.slides[1].objects[2].media.transcript).toEqual({ plain: 'Hello', direction: 'ltr' });
    expect(setMediaTranscript(d, { objectId: 'video', transcript: '' }).label).toBe('Clear media transcript (video)');
    const p = setMediaPlayback(d, { objectId: 'video', autoplay: true, loop: null });
    expect(p.label).toBe('Set video playback (video)');
    apply(d, p);
    expect(() => setMediaPlayback(d, { objectId: 'video', autoplay: true })).toThrow(
      'Video "video" already has these playback values.',
    );
    expect(() => setMediaPlayback(d, { objectId: 'video', loop: 'yes' })).toThrow('loop must be true, false or null.');
    expect(() => setMediaPlayback(d, { objectId: 'video' })).toThrow('Nothing to change.');
  });
});
