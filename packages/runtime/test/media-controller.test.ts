import { afterEach, describe, expect, it, vi } from 'vitest';
import { BookmarkCursor } from '../src/engine/bookmarks';
import { CAPTION_SIZE_KEY, readSessionCaptionSize, writeSessionCaptionSize } from '../src/engine/caption-size';
import { createMediaController } from '../src/engine/media';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';

describe('bookmark cursor', () => {
  const marks = [
    { id: 'c', timeSeconds: 3 },
    { id: 'a', timeSeconds: 1 },
    { id: 'b', timeSeconds: 1 },
    { id: 'd', timeSeconds: 5 },
  ];
  const run = (steps: Array<[number, boolean, boolean]>) => {
    const cur = new BookmarkCursor(marks);
    const got: string[][] = [];
    for (const [t, playing, can] of steps) {
      const seen: string[] = [];
      cur.sample(
        t,
        playing,
        can,
        (b) => seen.push(b.id),
        () => false,
      );
      got.push(seen);
    }
    return { got, cur };
  };
  it.each<[string, Array<[number, boolean, boolean]>, string[][]]>([
    [
      'in time order, ties in document order',
      [
        [0.5, true, true],
        [3.2, true, true],
        [6, true, true],
      ],
      [[], ['a', 'b', 'c'], ['d']],
    ],
    [
      'nothing while not confirmed playing',
      [
        [3.2, false, true],
        [3.3, true, true],
      ],
      [[], ['a', 'b', 'c']],
    ],
    [
      're-armed after a backward jump',
      [
        [3.2, true, true],
        [0.9, true, true],
        [1.5, true, true],
      ],
      [['a', 'b', 'c'], [], ['a', 'b']],
    ],
    [
      'queued while refused, delivered in order after',
      [
        [1.2, true, false],
        [3.1, true, false],
        [3.2, true, true],
      ],
      [[], [], ['a', 'b', 'c']],
    ],
    [
      'a backward jump drops queued bookmarks later than the new time',
      [
        [3.2, true, false],
        [2, true, true],
      ],
      [[], ['a', 'b']],
    ],
  ])('%s', (_name, steps, expected) => expect(run(steps).got).toEqual(expected));

  it('stops delivering when a handler seeks or pauses', () => {
    const cur = new BookmarkCursor(marks);
    const seen: string[] = [];
    cur.sample(
      4,
      true,
      true,
      (b) => seen.push(b.id),
      () => seen.length === 1,
    );
    expect(seen).toEqual(['a']);
    cur.sample(
      4,
      true,
      true,
      (b) => seen.push(b.id),
      () => false,
    );
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  it.each<[string, unknown, boolean]>([
    ['a plain object', { timeSeconds: 3, reachedIds: ['a', 'c'] }, true],
    ['not a plain object', Object.assign(Object.create({}), { timeSeconds: 3, reachedIds: [] }), false],
    ['an array', [], false],
    ['unknown ids', { timeSeconds: 3, reachedIds: ['zz'] }, false],
    ['repeated ids', { timeSeconds: 3, reachedIds: ['a', 'a'] }, false],
    ['an id later than the time', { timeSeconds: 2, reachedIds: ['c'] }, false],
    ['a negative time', { timeSeconds: -1, reachedIds: [] }, false],
    ['a null time with nothing reached', { timeSeconds: null, reachedIds: [] }, true],
  ])('a saved cursor that is %s', (_name, saved, ok) => {
    const cur = new BookmarkCursor(marks);
    expect(cur.restore(saved)).toBe(ok);
    if (!ok) expect(cur.state()).toEqual({ timeSeconds: null, reachedIds: [] });
  });
});

describe('caption size for the browser session', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    sessionStorage.clear();
  });
  it('keeps the size in session storage and in memory', () => {
    writeSessionCaptionSize('large');
    expect(sessionStorage.getItem(CAPTION_SIZE_KEY)).toBe('large');
    expect(readSessionCaptionSize()).toBe('large');
    sessionStorage.setItem(CAPTION_SIZE_KEY, 'huge');
    expect(readSessionCaptionSize()).toBe('large');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    writeSessionCaptionSize('small');
    expect(readSessionCaptionSize()).toBe('small');
  });
});

describe('media controller', () => {
  const doc: any = {
    slides: [
      {
        id: 's1',
        objects: [
          { id: 'v', type: 'video', media: { assetId: 'vid', autoplay: true } },
          { id: 'hiddenV', type: 'video', media: { assetId: 'vid' } },
        ],
      },
    ],
    assets: [{ id: 'vid', type: 'video' }],
  };
  const make = (timeline: any = { seekVersion: 0, currentTime: 0, duration: 10, playing: true, ended: false }) => {
    const events: any[] = [];
    const bar: any[] = [];
    const c = createMediaController({
      doc,
      resolver: createResolver(BUILT_IN_PROFILES.generic!),
      emit: (e) => events.push(e),
      timeline: () => timeline,
      visible: () => true,
      fire: () => undefined,
      fireBookmark: () => undefined,
      canFireBookmarks: () => true,
      bar: { volume: (v) => bar.push(['volume', v]), captionSize: (s) => bar.push(['size', s]) },
    });
    const root = document.createElement('div');
    document.body.append(root);
    c.enter(doc.slides[0], root, null);
    return { c, events, bar, root };
  };
  const handle = (play: () => Promise<void>) => {
    const el = document.createElement('video');
    const reports: string[] = [];
    return {
      reports,
      h: {
        element: el,
        media: el,
        ready: true,
        silentAutoplayOnly: false,
        play,
        pause: () => el.pause(),
        stop() {},
        resize() {},
        reportPlaybackError: (m: string) => reports.push(m),
        dispose() {},
      } as any,
    };
  };

  it('an autoplay the platform refuses is reported once and shown in the object', async () => {
    const { c, events } = make();
    const { h, reports } = handle(() => Promise.reject(new Error('play() failed because the user did not interact')));
    c.register(doc.slides[0].objects[0], h);
    c.sync();
    await new Promise((r) => setTimeout(r, 0));
    c.sync();
    c.sync();
    await new Promise((r) => setTimeout(r, 0));
    const blocked = events.filter((e) => e.type === 'mediaBlocked');
    expect(blocked).toEqual([
      expect.objectContaining({ mediaId: 'v', kind: 'object', reason: 'playRejected', slideId: 's1' }),
    ]);
    expect(reports).toEqual(['play() failed because the user did not interact']);
  });

  it('refuses media actions aimed at nothing', () => {
    const { c, events } = make();
    c.action({ type: 'playMedia', objectId: 'hiddenV' }, 's1', 't');
    c.action({ type: 'pauseMedia', objectId: 'ghost' }, 's1', 't');
    expect(events.map((e) => [e.reason, e.detail.problem])).toEqual([
      ['disabled', 'inactiveMedia'],
      ['invalid', 'unknownMediaOrScope'],
    ]);
  });

  it('rejects a non-finite volume and an unknown caption size, giving the bar the current value back', () => {
    const { c, events, bar } = make();
    c.setVolume(Number.NaN);
    c.setCaptionSize('huge');
    c.setVolume(2);
    expect(events.map((e) => e.detail?.problem ?? e.type)).toEqual([
      'invalidVolume',
      'invalidCaptionSize',
      'volumeChanged',
    ]);
    // The session's remembered size (from the test above) counts as the learner's choice.
    expect(bar).toEqual([
      ['volume', 1],
      ['volume', 1],
      ['size', readSessionCaptionSize() ?? 'medium'],
      ['volume', 1],
    ]);
    expect(c.snapshot().volume).toBe(1);
  });

  it('captions show the current structured cue at once; two media at the same time show audio first', () => {
    doc.slides[0].audio = [
      {
        id: 'narr',
        assetId: 'vid',
        captions: { cues: [{ id: 'n1', startSeconds: 0, endSeconds: 5, text: 'Narrator line', speaker: 'Ann' }] },
      },
    ];
    try {
      const { c, root } = make();
      const obj = {
        id: 'v',
        type: 'video',
        media: {
          assetId: 'vid',
          captions: { cues: [{ id: 'c1', startSeconds: 0, endSeconds: 2, text: 'Video line' }] },
        },
      };
      c.register(obj as any, handle(() => Promise.resolve()).h);
      const region = root.querySelector('.dm-captions') as HTMLElement;
      expect(region.hidden).toBe(true);
      c.toggleCaptions();
      expect(region.hidden).toBe(false);
      expect(region.textContent).toBe('Ann: Narrator line\nVideo line');
      expect(region.getAttribute('role')).toBe('status');
    } finally {
      delete doc.slides[0].audio;
    }
  });
});
