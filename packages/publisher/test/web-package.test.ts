// Web and preview packages: the layout, the launch page's markup and escaping, and the resume
// store of the launch module run against stand-in page globals.
// @vitest-environment happy-dom
import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { NullTrackingAdapter } from '@dunmarrow/runtime';
import {
  PREVIEW_BANNER_TEXT,
  RESUME_UNAVAILABLE,
  RUNTIME_BUNDLE_REQUIRED,
  WEB_RESUME_PREFIX,
  buildPreviewPackage,
  buildWebPackage,
  webLaunchPage,
  webLaunchScript,
  webRuntimeScript,
} from '../src/web';
import fixture from './fixtures/quiz-course.json';

const SVG = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"/>');
const BUNDLE = new TextEncoder().encode('export const createPlayer = () => null;');

function course(patch: Record<string, unknown> = {}): any {
  return { ...structuredClone(fixture), ...patch };
}

function input(doc: any = course()) {
  return {
    document: doc,
    assets: new Map([['assets/exit%20sign.svg', SVG]]),
    fontFiles: new Map(),
    runtimeBundle: BUNDLE,
  };
}

const text = (bytes: Uint8Array | undefined) => new TextDecoder().decode(bytes);

describe('web package files', () => {
  it('holds the launch page, runtime and course beside the assets, in UTF-8 byte order, and nothing of an LMS', () => {
    const web = buildWebPackage(input());
    const names = Object.keys(unzipSync(web.zip));
    expect(web.files).toEqual([...web.files].sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1)));
    expect(new Set(names)).toEqual(new Set(web.files));
    for (const name of ['index.html', 'runtime.js', 'course.zoz.json', 'assets/exit sign.svg'])
      expect(web.files).toContain(name);
    for (const name of web.files) expect(name).not.toMatch(/course-data\.js|imsmanifest|tincan|cmi5|scorm|xapi\.js/);
    const zipped = unzipSync(web.zip);
    expect(text(zipped['course.zoz.json'])).toBe(JSON.stringify(course(), null, 2) + '\n');
  });

  it('gives the preview the same files, unzipped, with the preview markers only there', () => {
    const web = buildWebPackage(input());
    const preview = buildPreviewPackage(input());
    expect([...preview.files.keys()]).toEqual(web.files);
    const page = text(preview.files.get('index.html'));
    expect(page).toContain('<meta name="dunmarrow-preview" content="1">');
    expect(page).toContain('data-dunmarrow-preview');
    expect(page).toContain(PREVIEW_BANNER_TEXT);
    const webPage = text(unzipSync(buildWebPackage(input()).zip)['index.html']);
    expect(webPage).not.toContain('dunmarrow-preview');
    expect(webPage).not.toContain('preview-banner');
  });

  it('refuses an empty runtime bundle and an invalid course, and passes missing files on as warnings', () => {
    expect(() => buildWebPackage({ ...input(), runtimeBundle: new Uint8Array() })).toThrow(RUNTIME_BUNDLE_REQUIRED);
    expect(() => buildPreviewPackage(input(course({ slides: 'none' })))).toThrow();
    const missing = buildPreviewPackage({ ...input(), assets: new Map() });
    expect(missing.warnings.map((w) => w.code)).toContain('asset-missing');
    expect(missing.files.has('assets/exit sign.svg')).toBe(false);
  });

  it('loads the bundle as a module from a base64 data address', async () => {
    const bytes = new Uint8Array(50_000).map((_, i) => (i * 7) % 256);
    const script = webRuntimeScript(bytes);
    const m = /^globalThis\.DunmarrowWebRuntime = import\('data:text\/javascript;base64,([A-Za-z0-9+/=]+)'\);\n$/.exec(
      script,
    );
    expect(m).not.toBeNull();
    expect(new Uint8Array(Buffer.from(m![1]!, 'base64'))).toEqual(bytes);
  });
});

describe('web launch page', () => {
  it('cannot be closed early by a course title holding a script end tag', () => {
    const doc = course({ title: '</script><script>alert(1)</script>\u2028&' });
    const page = webLaunchPage(doc, { preview: false, fontStylesheet: false });
    const data = /<script id="course-data" type="application\/json">([^]*?)<\/script>/.exec(page)![1]!;
    expect(data).not.toMatch(/[<>&\u2028]/);
    expect(JSON.parse(data).title).toBe(doc.title);
  });

  it('carries the course language when it is a valid tag, and the font sheet only when fonts travel', () => {
    expect(webLaunchPage(course({ language: 'de-CH' }), { preview: false, fontStylesheet: true })).toMatch(
      /<html lang="de-CH">[^]*<link rel="stylesheet" href="dunmarrow-fonts\/fonts.css">/,
    );
    const bad = webLaunchPage(course({ language: 'en" onload="x' }), { preview: true, fontStylesheet: false });
    expect(bad).toContain('<html>');
    expect(bad).not.toContain('stylesheet');
  });
});

// The launch module against stand-ins: storage, digest and the runtime module promise.
interface Harness {
  storage: Map<string, string>;
  storageBroken?: 'read' | 'write';
  noDigest?: boolean;
  created: any[];
  reads: number;
}

async function launch(doc: any, preview: boolean, h: Harness) {
  document.documentElement.innerHTML = '';
  const page = webLaunchPage(doc, { preview, fontStylesheet: false });
  document.documentElement.innerHTML = /<html[^>]*>([^]*)<\/html>/.exec(page)![1]!;
  const localStorage = {
    getItem(key: string) {
      h.reads += 1;
      if (h.storageBroken === 'read') throw new Error('SecurityError');
      return h.storage.get(key) ?? null;
    },
    setItem(key: string, value: string) {
      if (h.storageBroken) throw new Error('QuotaExceededError');
      h.storage.set(key, value);
    },
  };
  const runtime = {
    NullTrackingAdapter,
    createPlayer(options: any) {
      h.created.push(options);
      return { mount() {} };
    },
  };
  const crypto = h.noDigest ? {} : globalThis.crypto;
  const win = {
    DunmarrowWebRuntime: Promise.resolve(runtime),
    localStorage,
    crypto,
    location: { href: 'https://example.test/course/index.html?x=1#y' },
    console: { error() {} },
  };
  const fn = new Function(`${webLaunchScript(preview)}\nreturn dunmarrowWebLaunch;`)();
  await fn(win, document);
  return h.created.at(-1);
}

async function keyOf(doc: any): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(JSON.stringify(doc))));
  return WEB_RESUME_PREFIX + [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

const harness = (): Harness => ({ storage: new Map(), created: [], reads: 0 });
const notice = () => document.getElementById('resume-status') as HTMLElement;

describe('local resume store', () => {
  it('adopts a stored place and writes it back under the course digest on commit', async () => {
    const doc = course();
    const h = harness();
    const key = await keyOf(doc);
    h.storage.set(key, JSON.stringify({ version: 1, location: 'lesson', suspend: 'S' }));
    const options = await launch(doc, false, h);
    const tracking = options.tracking;
    expect(tracking.limits).toEqual({ suspendDataChars: 65536, locationChars: 4096 });
    expect([tracking.getLocation(), tracking.getSuspendData()]).toEqual(['lesson', 'S']);
    tracking.setLocation('results');
    tracking.setSuspendData('T');
    tracking.terminate();
    expect(JSON.parse(h.storage.get(key)!)).toEqual({ version: 1, location: 'results', suspend: 'T' });
    expect(notice().hidden).toBe(true);
    expect(document.title).toBe(doc.title);
    expect(options.assets({ availability: 'present', uri: 'assets/exit%20sign.svg' })).toBe(
      'https://example.test/course/assets/exit%20sign.svg',
    );
    expect(options.assets({ availability: 'present', uri: '../x.png' })).toBeNull();
  });

  it.each([
    ['version 2', { version: 2, location: 'lesson', suspend: '' }],
    ['a location of 4,097 characters', { version: 1, location: 'x'.repeat(4097), suspend: '' }],
    ['an array', [1]],
    ['suspend data that is not text', { version: 1, location: 'lesson', suspend: 5 }],
  ])('ignores a record with %s, without the notice', async (_, record) => {
    const doc = course();
    const h = harness();
    h.storage.set(await keyOf(doc), JSON.stringify(record));
    const tracking = (await launch(doc, false, h)).tracking;
    expect(tracking.getLocation()).toBe('');
    expect(notice().hidden).toBe(true);
  });

  it('ignores a stored text over 100,000 characters', async () => {
    const doc = course();
    const h = harness();
    h.storage.set(await keyOf(doc), JSON.stringify({ version: 1, location: 'lesson', suspend: 'x'.repeat(100_000) }));
    expect((await launch(doc, false, h)).tracking.getLocation()).toBe('');
  });

  it.each([
    ['storage that cannot be read', { storageBroken: 'read' as const }],
    ['no digest function', { noDigest: true }],
    ['a record that is not JSON', { garbage: true }],
  ])('shows the notice with %s, keeps nothing and still plays', async (_, setup) => {
    const doc = course();
    const h = { ...harness(), ...setup };
    if ('garbage' in setup) h.storage.set(await keyOf(doc), '{not json');
    const before = new Map(h.storage);
    const options = await launch(doc, false, h);
    expect(options).toBeDefined();
    expect(notice().hidden).toBe(false);
    expect(notice().textContent).toBe(RESUME_UNAVAILABLE);
    options.tracking.setLocation('lesson');
    options.tracking.commit();
    expect(h.storage).toEqual(before);
  });

  it('drops the key and shows the notice once when a write fails', async () => {
    const doc = course();
    const h = harness();
    const options = await launch(doc, false, h);
    h.storageBroken = 'write';
    options.tracking.commit();
    expect(notice().hidden).toBe(false);
    h.storageBroken = undefined;
    options.tracking.commit();
    expect(h.storage.size).toBe(0);
  });

  it('never touches storage in a preview copy, whose title says it is a preview', async () => {
    const doc = course();
    const h = harness();
    const options = await launch(doc, true, h);
    options.tracking.setLocation('lesson');
    options.tracking.terminate();
    expect(h.reads).toBe(0);
    expect(h.storage.size).toBe(0);
    expect(document.title).toBe(`Preview: ${doc.title}`);
    expect(notice().hidden).toBe(true);
  });

  it('shows the failure sentence in English when the course cannot be played', async () => {
    const h = harness();
    const doc = course({ language: 'de' });
    await launch({ ...doc, title: 7 }, false, h);
    expect(h.created).toHaveLength(0);
    const status = document.getElementById('launch-status') as HTMLElement;
    expect(status.hidden).toBe(false);
    expect(status.textContent).toBe(
      'This course could not be opened. Check that the package is complete and try again.',
    );
    expect(document.documentElement.getAttribute('lang')).toBe('en');
  });
});
