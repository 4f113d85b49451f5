import { describe, expect, it } from 'vitest';

import {
  breakpointButtons,
  buildPlayHereDocument,
  chooseBreakpoint,
  chooseDevice,
  chooseOrientation,
  courseHasScripts,
  currentSlideLabel,
  fallbackText,
  openLayerRows,
  partialPlayNotice,
  playHereShownValues,
  previewDeviceSize,
  previewSeed,
  pushLogEntry,
  quizDrawRows,
  readRunCourseScripts,
  scopedPreviewDocument,
  seedForDocument,
  variableRows,
  viewportSize,
  writeRunCourseScripts,
  PLAY_HERE_GONE,
  PLAY_HERE_INVALID,
  PLAY_HERE_NOT_INTERACTION,
  PLAY_HERE_NO_SIZE,
  PLAY_HERE_SCRIPTS_OFF,
  type DeviceState,
} from '../../src/preview/panel';

const slide = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  kind: 'content',
  layout: 'fixed',
  objects: [],
  ...extra,
});

const course = {
  id: 'course-1',
  canvas: { layout: 'fixed', width: 960, height: 540 },
  startSlideId: 's2',
  slides: [slide('s1'), slide('s2', { title: 'Second' }), slide('s3'), slide('s4'), slide('s5')],
  sections: [
    { id: 'A', title: 'Part A', slideIds: ['s1', 's3'] },
    { id: 'B', title: ' ', slideIds: ['ghost', 's3', 's4'] },
  ],
};

describe('which slides play', () => {
  it.each([
    ['from-slide', 's4', ['s1', 's2', 's3', 's4', 's5'], 's4', 's4', 3],
    ['slide', 's4', ['s4'], 's4', 's4', 3],
    ['section', 's4', ['s3', 's4'], 's3', 's3', 2],
    ['section', 's2', ['s1', 's2', 's3', 's4', 's5'], 's2', 's2', 1],
    ['course', 's4', ['s1', 's2', 's3', 's4', 's5'], 's2', 's2', 1],
    ['from-slide', 'nope', ['s1', 's2', 's3', 's4', 's5'], 's2', 's2', 1],
  ] as const)('%s from %s', (scope, start, slides, startSlide, first, earlier) => {
    const out = scopedPreviewDocument(course, start, scope, true);
    expect(out.document.slides.map((s: { id: string }) => s.id)).toEqual(slides);
    expect(out.document.startSlideId).toBe(startSlide);
    expect(out.firstSlideId).toBe(first);
    expect(out.earlierSlides).toBe(earlier);
  });

  it('keeps every section of a single slide, each with only that slide', () => {
    const out = scopedPreviewDocument(course, 's3', 'slide', true);
    expect(out.document.sections).toEqual([
      { id: 'A', title: 'Part A', slideIds: ['s3'] },
      { id: 'B', title: ' ', slideIds: ['s3'] },
    ]);
  });

  it('cuts a section to its existing slides and keeps only that section', () => {
    const out = scopedPreviewDocument(course, 's4', 'section', true);
    expect(out.document.sections).toEqual([{ id: 'B', title: ' ', slideIds: ['s3', 's4'] }]);
  });

  it('turns scripts off for the editor player only and never changes the original', () => {
    const withScripts = { ...course, player: { runCourseJavaScript: true } };
    expect(scopedPreviewDocument(withScripts, 's1', 'course', false).document.player.runCourseJavaScript).toBe(false);
    expect(scopedPreviewDocument(withScripts, 's1', 'course', true).document.player.runCourseJavaScript).toBe(true);
    expect(withScripts.player.runCourseJavaScript).toBe(true);
    expect(course.slides).toHaveLength(5);
  });
});

describe('partial-play notice', () => {
  const tail = ' Variables start at their initial values, so conditions that depend on earlier slides are not skipped.';
  it.each([
    ['from-slide', 3, '3 earlier slides were not played.' + tail],
    ['slide', 1, '1 earlier slide was not played.' + tail],
    ['course', 2, '2 earlier slides were not played.' + tail],
    ['course', 0, null],
    ['section', 0, 'Section preview: earlier slides were not played.' + tail],
    [
      'slide',
      0,
      'Single-slide preview: earlier slides were not played and playback stops at the end of this slide.' + tail,
    ],
    ['from-slide', 0, 'Preview from this slide: earlier slides were not played.' + tail],
  ] as const)('%s with %i skipped', (scope, n, expected) => {
    expect(partialPlayNotice(scope, n)).toBe(expected);
  });
});

describe('courses with scripts', () => {
  const js = { type: 'executeJavaScript', code: 'x()' };
  const trig = (actions: unknown[]) => ({ id: 't', event: { type: 'click' }, actions });
  it.each([
    ['no scripts', { slides: [slide('a')] }, false],
    ['a slide trigger', { slides: [slide('a', { triggers: [trig([js])] })] }, true],
    [
      'inside an if branch',
      { slides: [slide('a', { triggers: [trig([{ type: 'if', condition: {}, then: [], else: [js] }])] })] },
      true,
    ],
    [
      'a layer trigger',
      { slides: [slide('a', { layers: [{ id: 'l', kind: 'layer', triggers: [trig([js])] }] })] },
      true,
    ],
    [
      'a widget panel trigger',
      {
        slides: [
          slide('a', {
            objects: [
              {
                id: 'w',
                type: 'widget',
                widget: { family: 'other', nativeKind: 'x', panels: [{ id: 'p', triggers: [trig([js])] }] },
              },
            ],
          }),
        ],
      },
      true,
    ],
    ['an action group', { slides: [slide('a')], actionGroups: [{ id: 'g', actions: [js] }] }, true],
    [
      'a custom interaction',
      {
        slides: [
          slide('a', {
            objects: [{ id: 'o', type: 'webObject', web: { url: 'x', interaction: { entryAssetId: 'e' } } }],
          }),
        ],
      },
      true,
    ],
    [
      'a plain web object',
      { slides: [slide('a', { objects: [{ id: 'o', type: 'webObject', web: { url: 'x' } }] })] },
      false,
    ],
    [
      'the word somewhere in the document',
      { slides: [slide('a')], vendorExtensions: { x: { kind: 'executeJavaScript' } } },
      true,
    ],
    ['the word unquoted in a title', { slides: [slide('a', { title: 'about executeJavaScript' })] }, false],
  ])('%s', (_name, doc, expected) => {
    expect(courseHasScripts(doc)).toBe(expected);
  });
});

describe('run-course-scripts setting', () => {
  const store = (value: string | null) => ({ getItem: () => value });
  it.each([
    [null, true],
    ['on', true],
    ['off', false],
    ['OFF', true],
  ])('%s reads as %s', (value, on) => {
    expect(readRunCourseScripts(store(value))).toBe(on);
  });
  it('treats unreadable storage as on and stores the switch', () => {
    expect(
      readRunCourseScripts({
        getItem: () => {
          throw new Error('denied');
        },
      }),
    ).toBe(true);
    const saved: string[] = [];
    writeRunCourseScripts({ setItem: (k, v) => saved.push(`${k}=${v}`) }, false);
    expect(saved).toEqual(['dm-preview-run-course-scripts=off']);
  });
});

describe('previewSeed', () => {
  it.each([
    ['', 2166136261],
    ['a', 3826002220],
    ['foobar', 0xbf9cf968],
  ])('%j', (text, seed) => {
    expect(previewSeed(text)).toBe(seed);
  });
  it('hashes whole UTF-16 code units and seeds empty ids from the fixed text', () => {
    expect(previewSeed('\u0101')).not.toBe(previewSeed('\u0001'));
    expect(seedForDocument({ id: '' })).toBe(previewSeed('dunmarrow-preview'));
    expect(seedForDocument({ id: 'course-1' })).toBe(seedForDocument({ id: 'course-1' }));
  });
});

describe('device switcher', () => {
  const fit: DeviceState = { device: 'fit', orientation: 'landscape', breakpointSize: null };
  it.each([
    ['desktop', 'landscape', { width: 960, height: 540 }],
    ['desktop', 'portrait', { width: 540, height: 960 }],
    ['tablet', 'landscape', { width: 1024, height: 768 }],
    ['tablet', 'portrait', { width: 768, height: 1024 }],
    ['phone', 'landscape', { width: 667, height: 375 }],
    ['phone', 'portrait', { width: 390, height: 844 }],
    ['fit', 'portrait', null],
  ] as const)('%s %s', (device, orientation, size) => {
    expect(previewDeviceSize(device, orientation, course)).toEqual(size);
  });

  it('defaults the desktop size to 1280 × 720', () => {
    expect(previewDeviceSize('desktop', 'landscape', {})).toEqual({ width: 1280, height: 720 });
  });

  it('switches to portrait for the phone and back to landscape for the desktop', () => {
    const phone = chooseDevice(fit, 'phone');
    expect(viewportSize(phone, course)).toEqual({ width: 390, height: 844 });
    const desktop = chooseDevice(phone, 'desktop');
    expect(desktop.orientation).toBe('landscape');
    expect(viewportSize(desktop, course)).toEqual({ width: 960, height: 540 });
    expect(chooseDevice({ ...fit, orientation: 'portrait' }, 'tablet').orientation).toBe('portrait');
  });

  const responsive = {
    canvas: {
      layout: 'responsive',
      breakpoints: [
        { id: 'mid', minWidth: 600, maxWidth: 900 },
        { id: 'wide', name: 'Wide', minWidth: 1024 },
        { id: 'fixed', name: ' Tablet ', minWidth: 700, canvasWidth: 800, canvasHeight: 600 },
        { id: 'narrow', minWidth: 1500, maxWidth: 1400 },
      ],
    },
  };

  it('labels and sizes breakpoints', () => {
    expect(breakpointButtons(responsive)).toEqual([
      { id: 'mid', label: 'mid (600px)', size: { width: 750, height: 844 } },
      { id: 'wide', label: 'Wide (1024px)', size: { width: 1280, height: 768 } },
      { id: 'fixed', label: 'Tablet (800px)', size: { width: 800, height: 600 } },
      { id: 'narrow', label: 'narrow (1500px)', size: { width: 1500, height: 768 } },
    ]);
    expect(breakpointButtons({ canvas: { layout: 'fixed', breakpoints: responsive.canvas.breakpoints } })).toEqual([]);
  });

  it('previews a 600–900 breakpoint as a portrait phone and swaps its sides with the orientation', () => {
    const state = chooseBreakpoint(fit, breakpointButtons(responsive)[0]!.size);
    expect(state).toEqual({ device: 'phone', orientation: 'portrait', breakpointSize: { width: 750, height: 844 } });
    const turned = chooseOrientation(state, 'landscape');
    expect(viewportSize(turned, responsive)).toEqual({ width: 844, height: 750 });
    expect(chooseDevice(turned, 'tablet').breakpointSize).toBeNull();
    expect(chooseBreakpoint(fit, { width: 800, height: 600 }).device).toBe('tablet');
  });
});

describe('inspector rows', () => {
  const doc = {
    variables: [
      { id: 'v1', name: 'Score', type: 'number', defaultValue: 0 },
      { id: 'v2', name: 'Name', type: 'text' },
      { id: 'v3', name: '', type: 'boolean', defaultValue: false },
    ],
    questions: [{ id: 'q1', prompt: { plain: 'What is two plus two?' } }],
    slides: [
      slide('s1', {
        title: 'Intro',
        layers: [
          { id: 'L1', name: 'Hint', kind: 'feedback' },
          { id: 'L2', kind: 'layer' },
        ],
      }),
    ],
  };
  const snap = {
    currentSlideId: 's1',
    openLayerIds: ['L1', 'L2', 'gone'],
    variables: { v1: 5 },
    quizzes: { z: { attemptCount: 2, presentedQuestionIds: ['q1', 'q2'], drawSeed: 77 } },
  };

  it.each([
    ['s1', 'Intro'],
    ['pool__q1', 'What is two plus two?'],
    ['unknown', 'unknown'],
    [null, '—'],
  ])('current slide %j', (id, label) => {
    expect(currentSlideLabel(doc, id)).toBe(label);
  });

  it('names open layers with their kind', () => {
    expect(openLayerRows(doc, snap)).toEqual([
      { id: 'L1', name: 'Hint', kind: 'feedback' },
      { id: 'L2', name: 'Layer 2', kind: 'layer' },
      { id: 'gone', name: 'gone', kind: 'layer' },
    ]);
  });

  it('takes a variable from the live player, then the snapshot, then its default', () => {
    expect(variableRows(doc, snap, (id) => (id === 'v3' ? true : undefined))).toEqual([
      { id: 'v1', name: 'Score', value: '5' },
      { id: 'v2', name: 'Name', value: '(not set)' },
      { id: 'v3', name: 'v3', value: 'true' },
    ]);
  });

  it('lists quiz draws', () => {
    expect(quizDrawRows(snap)).toEqual([{ id: 'z', attempts: 2, seed: 'seed 77', drawn: 'Drawn (2): q1, q2' }]);
  });

  it('keeps the 16 newest log entries, newest first', () => {
    let log: ReturnType<typeof pushLogEntry> = [];
    for (let seq = 0; seq < 20; seq++) log = pushLogEntry(log, { seq, at: seq, summary: `e${seq}`, eventType: 'x' });
    expect(log).toHaveLength(16);
    expect(log[0]!.seq).toBe(19);
    expect(log.at(-1)!.seq).toBe(4);
  });

  it.each([
    ['policy', 'The isolated frame could not be verified on this computer, so course scripts stay off in Preview.'],
    ['asset', 'The isolated frame could not load a course file, so course scripts are now off in Preview.'],
    ['stale', 'The project changed under the isolated frame, so course scripts are now off in Preview.'],
    ['bootstrap', 'The isolated frame could not start, so course scripts are off in Preview.'],
  ])('fallback text for %s', (reason, text) => {
    expect(fallbackText(reason)).toBe(text);
  });
});

describe('buildPlayHereDocument', () => {
  const interaction = {
    id: 'wi',
    name: 'Sorter',
    type: 'webObject',
    bounds: { x: 40, y: 60, width: 300, height: 200 },
    web: { url: 'x', interaction: { entryAssetId: 'entry' } },
  };
  const doc = {
    schemaVersion: '1.0.0',
    id: 'c',
    title: 'Course',
    source: { format: 'native', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    assets: [{ id: 'entry', type: 'document', uri: 'assets/i.html' }],
    variables: [
      { id: 'v', name: 'Picked', type: 'text', kind: 'user', defaultValue: '' },
      { id: 'qv', name: 'Score', type: 'number', kind: 'quizProperty', quizId: 'z', quizProperty: 'scorePoints' },
    ],
    quizzes: [{ id: 'z' }],
    slides: [
      slide('s1', {
        objects: [
          { id: 'g', type: 'group', children: [{ ...interaction, id: 'nested' }] },
          { id: 'plain', type: 'webObject', bounds: interaction.bounds, web: { url: 'x' } },
          { ...interaction, id: 'flat', bounds: { x: 0, y: 0, width: 0, height: 10 } },
        ],
        layers: [{ id: 'L', kind: 'layer', objects: [interaction] }],
      }),
    ],
  };
  const valid = () => ({ valid: true });

  it.each([
    ['scripts off', { ...doc, player: { runCourseJavaScript: false } }, 'wi', PLAY_HERE_SCRIPTS_OFF],
    ['gone', doc, 'missing', PLAY_HERE_GONE],
    ['plain web object', doc, 'plain', PLAY_HERE_NOT_INTERACTION],
    ['no size', doc, 'flat', PLAY_HERE_NO_SIZE],
  ])('%s', (_name, d, objectId, message) => {
    expect(buildPlayHereDocument(d, 's1', objectId, valid)).toEqual({ ok: false, message });
  });

  it('refuses a document that does not validate', () => {
    expect(buildPlayHereDocument(doc, 's1', 'wi', () => ({ valid: false }))).toEqual({
      ok: false,
      message: PLAY_HERE_INVALID,
    });
  });

  it('builds a one-interaction course from an interaction inside a layer', () => {
    const built = buildPlayHereDocument(doc, 's1', 'wi', valid);
    expect(built.ok).toBe(true);
    if (!built.ok) return;
    const d = built.document;
    expect(d.canvas).toEqual({ layout: 'fixed', width: 300, height: 200 });
    expect(d.player).toEqual({ runCourseJavaScript: true, controls: { playbar: false }, menu: { enabled: false } });
    expect(d.variables.map((v: { id: string }) => v.id)).toEqual(['v']);
    expect(d.quizzes).toBeUndefined();
    expect(d.slides).toEqual([
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [{ ...interaction, bounds: { x: 0, y: 0, width: 300, height: 200 } }],
      },
    ]);
    expect(d.startSlideId).toBe('s1');
    expect((doc.slides[0] as any).layers[0].objects[0].bounds.x).toBe(40);
    expect(buildPlayHereDocument(doc, 's1', 'nested', valid).ok).toBe(true);
  });

  it('shows only the values that differ from their defaults', () => {
    const snap = { currentSlideId: 's1', openLayerIds: [], variables: { v: 'left', qv: 0 }, quizzes: {} };
    expect(playHereShownValues(doc, snap)).toEqual(['Picked = left', 'Score = 0']);
    expect(playHereShownValues(doc, { ...snap, variables: { v: '' } })).toEqual([]);
  });
});

describe('frame font rules', () => {
  it('writes rules the frame accepts, with the face bytes as data', async () => {
    const { frameFontFaceCss } = await import('../../src/preview/panel/frame-fonts');
    const { isPreviewFontFaceCss } = await import('@dunmarrow/preview-frame');
    const doc = {
      slides: [
        {
          objects: [{ text: { plain: 'H', paragraphs: [{ runs: [{ text: 'H', style: { fontFamily: 'Caveat' } }] }] } }],
        },
      ],
    };
    const css = await frameFontFaceCss(doc, async (name) =>
      name.includes('-400-') ? 'data:font/woff2;base64,AAAA' : undefined,
    );
    expect(css.split('\n').filter(Boolean)).toHaveLength(2);
    expect(css).toContain('font-family:"Caveat"');
    expect(isPreviewFontFaceCss(css)).toBe(true);
    expect(
      await frameFontFaceCss(doc, async () => {
        throw new Error('unreadable');
      }),
    ).toBe('');
  });
});
