// Open in browser: device sizes, the toolbar's page rewrite, the order of the writes and the
// sentences the editor shows.
import { describe, expect, it } from 'vitest';

import {
  COURSE_HAS_PROBLEMS,
  NO_LAUNCH_PAGE,
  OPENED_MESSAGE,
  TOOLBAR_PRESENT,
  UNEXPECTED_SHAPE,
  addDeviceToolbar,
  buildPreviewCopy,
  createOpenInBrowserAction,
  deviceToolbarConfig,
  orientationOnSelect,
  previewCopyMessage,
  previewDeviceSize,
  writePreviewCopy,
  type PreviewCopyHost,
} from '../../src/preview/browser';
import fixture from '../../../../packages/publisher/test/fixtures/quiz-course.json';

const enc = new TextEncoder();
const dec = new TextDecoder();
const BUNDLE = enc.encode('export const createPlayer = () => null;');

function course(patch: Record<string, unknown> = {}): any {
  return { ...structuredClone(fixture), ...patch };
}

const store = (files: Record<string, string> = {}) => ({
  exists: (p: string) => p in files,
  readFile: (p: string) => enc.encode(files[p]!),
});

function recordingHost(fail?: { on: string; error: string }) {
  const calls: string[] = [];
  const written = new Map<string, Uint8Array>();
  const host: PreviewCopyHost = {
    begin: async () => {
      calls.push('begin');
      return 'a'.repeat(32);
    },
    write: async (session, path, bytes) => {
      calls.push(`write ${path}`);
      if (fail?.on === path) throw fail.error;
      expect(session).toBe('a'.repeat(32));
      written.set(path, bytes);
    },
    open: async (session) => {
      calls.push(`open ${session.length}`);
    },
  };
  return { host, calls, written };
}

describe('device sizes', () => {
  it.each([
    ['fit', 'landscape', undefined, null],
    ['desktop', 'landscape', { width: 960, height: 540 }, { width: 960, height: 540 }],
    ['desktop', 'portrait', { width: 960, height: 540 }, { width: 540, height: 960 }],
    ['desktop', 'landscape', { width: 600, height: 800 }, { width: 800, height: 600 }],
    ['desktop', 'landscape', {}, { width: 1280, height: 720 }],
    ['tablet', 'landscape', undefined, { width: 1024, height: 768 }],
    ['tablet', 'portrait', undefined, { width: 768, height: 1024 }],
    ['phone', 'landscape', undefined, { width: 667, height: 375 }],
    ['phone', 'portrait', undefined, { width: 390, height: 844 }],
  ] as const)('%s %s of canvas %j', (device, orientation, canvas, size) => {
    expect(previewDeviceSize(device, orientation, canvas ? { canvas } : {})).toEqual(size);
  });

  it('turns phone to portrait and desktop to landscape, and keeps the orientation for fit and tablet', () => {
    const table = (['fit', 'desktop', 'tablet', 'phone'] as const).map((d) => [
      d,
      orientationOnSelect(d, 'landscape'),
      orientationOnSelect(d, 'portrait'),
    ]);
    expect(table).toEqual([
      ['fit', 'landscape', 'portrait'],
      ['desktop', 'landscape', 'landscape'],
      ['tablet', 'landscape', 'portrait'],
      ['phone', 'portrait', 'portrait'],
    ]);
  });
});

describe('the result sentence', () => {
  const warn = (code: string) => ({ code, path: '/assets/0', message: '' });
  it.each([
    [[], OPENED_MESSAGE],
    [[warn('asset-missing')], `${OPENED_MESSAGE} One file is missing from the course and will not show.`],
    [
      [warn('asset-missing'), warn('asset-external'), warn('asset-missing')],
      `${OPENED_MESSAGE} 2 files are missing from the course and will not show.`,
    ],
  ])('%j', (warnings, text) => {
    expect(previewCopyMessage({ files: 3, warnings })).toBe(text);
  });
});

describe('the device toolbar in the launch page', () => {
  const page = (body: string) =>
    new Map([
      [
        'index.html',
        enc.encode(`<html><head><meta name="dunmarrow-preview" content="1"></head><body>${body}</body></html>`),
      ],
      ['runtime.js', enc.encode('x')],
    ]);
  const COURSE = '<main id="course" aria-label="Course"></main>';

  it('wraps the course element in the stage and adds style, configuration and script once', () => {
    const doc = course({ id: 'course-</script>' });
    const out = addDeviceToolbar(page(COURSE), doc);
    const html = dec.decode(out.get('index.html'));
    expect(html).toMatch(/<style id="preview-device-style">[^]*<\/style>\n<\/head>/);
    expect(html).toContain(`<div id="preview-device-stage" data-preview-device-stage>${COURSE}</div>`);
    expect(html.indexOf('<aside id="preview-device-toolbar"')).toBeLessThan(
      html.indexOf('<div id="preview-device-stage"'),
    );
    const config = /<script id="preview-device-config" type="application\/json">([^<]*)<\/script>/.exec(html)![1]!;
    expect(config).not.toContain('<');
    expect(JSON.parse(config)).toEqual(deviceToolbarConfig(doc));
    expect(JSON.parse(config).key).toBe('dunmarrow.preview-device.v1:course-</script>');
    expect(JSON.parse(config).sizes.desktop).toEqual({
      landscape: { width: 960, height: 540 },
      portrait: { width: 540, height: 960 },
    });
    expect(out.get('runtime.js')).toEqual(enc.encode('x'));
  });

  it.each([
    ['the course element twice', page(COURSE + COURSE), UNEXPECTED_SHAPE],
    ['no course element', page(''), UNEXPECTED_SHAPE],
    ['a toolbar already', page(COURSE + '<aside data-preview-device-toolbar></aside>'), TOOLBAR_PRESENT],
    ['no launch page', new Map([['runtime.js', enc.encode('x')]]), NO_LAUNCH_PAGE],
  ])('refuses a page with %s', (_, files, message) => {
    expect(() => addDeviceToolbar(files, course())).toThrow(message);
  });
});

describe('writing a copy', () => {
  it('begins, writes every other file in order, then the launch page, then opens', async () => {
    const { host, calls } = recordingHost();
    const files = new Map([
      ['a.js', enc.encode('1')],
      ['index.html', enc.encode('2')],
      ['media/b c.png', enc.encode('3')],
    ]);
    expect(await writePreviewCopy(files, host)).toBe(3);
    expect(calls).toEqual(['begin', 'write a.js', 'write media/b c.png', 'write index.html', 'open 32']);
  });

  it('refuses a file map without a launch page before beginning', async () => {
    const { host, calls } = recordingHost();
    await expect(writePreviewCopy(new Map([['a.js', enc.encode('1')]]), host)).rejects.toThrow(NO_LAUNCH_PAGE);
    expect(calls).toEqual([]);
  });

  it('builds the preview package with its toolbar from a deep copy of the course', async () => {
    const doc = course();
    const copy = await buildPreviewCopy(doc, store({ 'assets/exit%20sign.svg': '<svg/>' }), BUNDLE);
    const html = dec.decode(copy.files.get('index.html'));
    expect(html).toContain('data-preview-device-toolbar');
    expect(html).toContain('data-dunmarrow-preview');
    // The copy holds the file the document's URI reference names.
    expect(copy.files.has('assets/exit sign.svg')).toBe(true);
    expect(copy.warnings.filter((w) => w.code === 'asset-missing')).toEqual([]);
    expect(doc).toEqual(course());
    await expect(buildPreviewCopy(course({ slides: [] }), store(), BUNDLE)).rejects.toThrow(COURSE_HAS_PROBLEMS);
  });
});

describe('the Open in browser command', () => {
  const run = async (deps: Partial<Parameters<typeof createOpenInBrowserAction>[0]> & { host: PreviewCopyHost }) => {
    const shown: string[] = [];
    const action = createOpenInBrowserAction({
      document: () => course(),
      store: () => undefined,
      show: (t) => shown.push(t),
      runtimeBundle: async () => BUNDLE,
      fonts: async () => ({ face: () => null, licence: () => null }),
      ...deps,
    });
    await action();
    return shown;
  };

  it('reports missing course files in the success sentence', async () => {
    const { host, written } = recordingHost();
    const shown = await run({ host });
    expect(shown).toEqual([`${OPENED_MESSAGE} One file is missing from the course and will not show.`]);
    expect(written.has('index.html')).toBe(true);
  });

  it('shows the host sentence after the prefix and stops writing', async () => {
    const failing = recordingHost({
      on: 'course.zoz.json',
      error: 'The course is too large to open as a preview copy.',
    });
    expect(await run({ host: failing.host })).toEqual([
      'The course could not be opened in your browser: The course is too large to open as a preview copy.',
    ]);
    expect(failing.calls.at(-1)).toBe('write course.zoz.json');
    expect(failing.written.has('index.html')).toBe(false);
  });

  it('writes nothing for a course with problems', async () => {
    const { host, calls } = recordingHost();
    const shown = await run({ host, document: () => course({ canvas: { layout: 'fixed' } }) });
    expect(shown).toEqual([`The course could not be opened in your browser: ${COURSE_HAS_PROBLEMS}`]);
    expect(calls).toEqual([]);
  });

  it('lets one run go at a time', async () => {
    const { host, calls } = recordingHost();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const shown: string[] = [];
    const action = createOpenInBrowserAction({
      document: () => course(),
      store: () => undefined,
      show: (t) => shown.push(t),
      runtimeBundle: async () => {
        await gate;
        return BUNDLE;
      },
      fonts: async () => ({ face: () => null, licence: () => null }),
      host,
    });
    const first = action();
    await action();
    release();
    await first;
    expect(calls.filter((c) => c === 'begin')).toHaveLength(1);
    expect(shown).toHaveLength(1);
  });
});
