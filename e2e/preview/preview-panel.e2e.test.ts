// The preview panel in the desktop app: the sample course plays in the editor and steps with the
// keyboard; a course whose scripts try to leave the frame plays in the verified isolated frame,
// runs there, stays contained and its refused reach shows in the log; without a verified frame it
// falls back with scripts off.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ROOT, startSession, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const ARROW_RIGHT = '\uE014';
const ESCAPE = '\uE00C';

const ESCAPE_SCRIPT = [
  'window.parent.document.body.dataset.breached = "1";',
  'fetch("ipc://localhost/save_project");',
  'localStorage.setItem("stolen", "1");',
  'window.open("https://example.invalid/");',
].join('\n');

const text = (id: string, plain: string) => ({
  id,
  type: 'text',
  bounds: { x: 20, y: 20, width: 360, height: 60 },
  text: { plain },
});
const escapingCourse = {
  schemaVersion: '0.1.0',
  id: 'escaping-course',
  title: 'Escaping course',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 400, height: 300 },
  slides: [
    {
      id: 's1',
      title: 'One',
      kind: 'content',
      layout: 'fixed',
      objects: [text('t1', 'Trying to get out')],
      triggers: [
        {
          id: 'escape',
          event: { type: 'timelineStart' },
          actions: [{ type: 'executeJavaScript', code: ESCAPE_SCRIPT }],
        },
      ],
    },
    { id: 's2', title: 'Two', kind: 'content', layout: 'fixed', objects: [text('t2', 'Still inside')] },
  ],
};

const interactionCourse = {
  schemaVersion: '0.1.0',
  id: 'interaction-course',
  title: 'Interaction course',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 960, height: 540 },
  assets: [{ id: 'entry', type: 'document', uri: 'assets/sorter.html', mimeType: 'text/html' }],
  variables: [{ id: 'picked', name: 'Picked', type: 'text', kind: 'user', defaultValue: '' }],
  slides: [
    {
      id: 'p1',
      title: 'Sorting',
      kind: 'content',
      layout: 'fixed',
      objects: [
        {
          id: 'sorter',
          name: 'Sorter',
          type: 'webObject',
          bounds: { x: 100, y: 80, width: 400, height: 300 },
          web: { url: 'assets/sorter.html', interaction: { entryAssetId: 'entry', writes: ['picked'] } },
        },
      ],
    },
  ],
};

const chromeCourse = {
  schemaVersion: '0.1.0',
  id: 'chrome-course',
  title: 'Chrome course',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 800, height: 450 },
  theme: { colors: { accent1: '#1D4ED8' } },
  sections: [
    { id: 'one', title: 'Getting started', slideIds: ['c1', 'c2'] },
    { id: 'two', title: 'Wrap-up', slideIds: ['c3'] },
  ],
  player: {
    glossary: [{ term: 'Layer', definition: { plain: 'An overlay of a slide.' } }],
    resources: [{ title: 'Handbook', url: 'https://example.org/handbook' }],
  },
  slides: [
    { id: 'c1', title: 'Welcome', kind: 'content', layout: 'fixed', objects: [text('ct1', 'Welcome')] },
    {
      id: 'c2',
      title: 'Details',
      kind: 'content',
      layout: 'fixed',
      objects: [text('ct2', 'Details')],
      layers: [
        {
          id: 'more',
          kind: 'layer',
          name: 'More',
          modal: true,
          initiallyVisible: true,
          objects: [
            {
              id: 'close-more',
              type: 'button',
              name: 'Close more',
              bounds: { x: 20, y: 120, width: 160, height: 40 },
              text: { plain: 'Close' },
            },
          ],
          triggers: [
            { id: 'shut', event: { type: 'click', objectId: 'close-more' }, actions: [{ type: 'hideLayer' }] },
          ],
        },
      ],
    },
    { id: 'c3', title: 'The end', kind: 'content', layout: 'fixed', objects: [text('ct3', 'Done')] },
  ],
};

async function press(s: Session, key: string) {
  await s.request('POST', `/session/${s.id}/actions`, {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: key },
          { type: 'keyUp', value: key },
        ],
      },
    ],
  });
}

async function click(s: Session, css: string) {
  const el = await s.waitFor(css);
  await s.request('POST', `/session/${s.id}/element/${el}/click`, {});
}

async function until<T>(s: Session, script: string, ok: (v: T) => boolean, timeoutMs = 20000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await s.execute<T>(script);
    if (ok(v)) return v;
    if (Date.now() > end) throw new Error(`Timed out; last value ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const CURRENT = `return document.querySelector('[data-preview-current-slide]')?.textContent ?? null;`;
const LOG = `return document.querySelector('[data-preview-log]')?.textContent ?? '';`;
const MODE = `return document.querySelector('.dm-preview')?.getAttribute('data-preview-mode') ?? null;`;

/** Opens the sample course (a project in memory) unless a course is open, then puts the given course in its place. */
async function openCourse(s: Session, course?: unknown) {
  if (await s.execute(`return document.querySelector('.dm-empty-state [data-command="sample"]') !== null;`)) {
    await click(s, '.dm-empty-state [data-command="sample"]');
  }
  await s.waitFor('.dm-editor-workspace .dm-slides-panel__list');
  if (course) {
    await s.execute(
      `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
       pinia._s.get('document').open(arguments[0], undefined, { persistent: false });`,
      [course],
    );
  }
}

describe('preview panel in the desktop app', () => {
  let s: Session;
  beforeAll(async () => {
    s = await startSession();
    mkdirSync(ARTIFACTS, { recursive: true });
    await s.waitFor('[data-editor-root][data-status="ready"]');
  });
  afterAll(async () => {
    await s?.close();
  });

  it('previews the sample course in the editor, steps through three slides with the keyboard and leaves with Escape', async () => {
    await openCourse(s);
    await click(s, '.dm-header [data-command="toggle-preview"]');
    await s.waitFor('[data-preview-player] .dm-player .dm-stage');
    expect(await s.execute(MODE)).toBe('off');
    await s.execute(`document.querySelector('[data-preview-player] .dm-stage').focus();`);
    const seen = [await s.execute<string>(CURRENT)];
    for (let i = 0; i < 3; i++) {
      await press(s, ARROW_RIGHT);
      seen.push(await until<string>(s, CURRENT, (v) => v !== seen.at(-1)));
    }
    expect(new Set(seen).size).toBe(4);
    writeFileSync(join(ARTIFACTS, 'preview-panel-sample.png'), await s.screenshot());
    await press(s, ESCAPE);
    await s.waitFor('.dm-editor-workspace');
    expect(await s.execute(`return document.querySelector('.dm-preview') === null;`)).toBe(true);
  });

  it('plays a course in the full player frame: header, outline with sections, side-panel tabs, the bar and its holds', async () => {
    await openCourse(s, chromeCourse);
    await click(s, '.dm-header [data-command="toggle-preview"]');
    await s.waitFor('[data-preview-player] .dm-player .dm-player-bar');
    const facts = await s.execute<Record<string, unknown>>(
      `const p = document.querySelector('[data-preview-player] .dm-player');
       return {
         position: p.querySelector('[data-ccf-header-position]').textContent,
         title: p.querySelector('[data-ccf-header-title]').textContent,
         tabs: [...p.querySelectorAll('.dm-tablist [role="tab"]')].map((t) => t.textContent),
         sections: [...p.querySelectorAll('.dm-menu [data-ccf-section]')].length,
         current: p.querySelector('.dm-menu-link[aria-current="page"]')?.textContent ?? null,
         theme: p.getAttribute('data-ccf-theme-scope') !== null,
       };`,
    );
    expect(facts).toEqual({
      position: 'Section 1 of 2',
      title: 'Welcome',
      tabs: ['Outline', 'Resources', 'Glossary'],
      sections: 2,
      current: 'Welcome',
      theme: true,
    });
    await click(s, '[data-preview-player] .dm-menu [data-ccf-slide="c2"] .dm-menu-link');
    await until<string | null>(
      s,
      `return document.querySelector('[data-preview-player] [data-ccf-layer="more"]')?.getAttribute('aria-modal') ?? null;`,
      (v) => v === 'true',
    );
    writeFileSync(join(ARTIFACTS, 'preview-panel-chrome.png'), await s.screenshot());
    await click(
      s,
      '[data-preview-player] [data-ccf-object="close-more"] button, [data-preview-player] [data-ccf-object="close-more"]',
    );
    await until<number>(
      s,
      `return document.querySelectorAll('[data-preview-player] [data-ccf-layer]').length;`,
      (v) => v === 0,
    );
    await click(s, '[data-preview-player] .dm-player-bar [data-ccf-control="next"]');
    await until<string | null>(
      s,
      `return document.querySelector('[data-preview-player] .dm-player-bar [data-ccf-control="next"]')?.getAttribute('title') ?? null;`,
      (v) => v === 'This is the last slide',
    );
    await press(s, ESCAPE);
    await s.waitFor('.dm-editor-workspace');
  });

  it('plays a course whose scripts try to escape in the verified frame: run, contained and reported in the log', async () => {
    await s.execute(`localStorage.setItem('editor-key', 'kept');`);
    await openCourse(s, escapingCourse);
    await click(s, '.dm-header [data-command="toggle-preview"]');
    await until<string | null>(s, MODE, (v) => v === 'running', 30000);
    expect(
      await s.execute(
        `return document.querySelector('[data-preview-player] iframe[data-preview-frame]').getAttribute('sandbox');`,
      ),
    ).toBe('allow-scripts');
    // The script runs in the frame, and its first reach for the editor's page is refused there.
    const log = await until<string>(s, LOG, (v) => v.includes('Script error: '));
    expect(log).not.toContain('Action skipped: executeJavaScript');

    const frame = await s.waitFor('[data-preview-player] iframe[data-preview-frame]');
    await s.request('POST', `/session/${s.id}/frame`, { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
    const reaches = await s.execute<Record<string, string>>(
      `const attempt = (fn) => { try { const v = fn(); return v === undefined || v === null ? 'nothing' : 'reached'; } catch { return 'blocked'; } };
       return {
         origin: window.origin,
         parentDocument: attempt(() => window.parent.document.title),
         storage: attempt(() => localStorage.getItem('editor-key')),
         shell: attempt(() => window.parent.__PELMAR__.token),
         popup: attempt(() => window.open('https://example.invalid/')),
       };`,
    );
    expect(reaches).toEqual({
      origin: 'null',
      parentDocument: 'blocked',
      storage: 'blocked',
      shell: 'blocked',
      popup: 'nothing',
    });
    await click(s, '.dm-stage');
    await press(s, ARROW_RIGHT);
    await s.request('POST', `/session/${s.id}/frame/parent`, {});
    await until<string>(s, CURRENT, (v) => v === 'Two');
    expect(await s.execute(`return document.body.dataset.breached ?? null;`)).toBeNull();
    expect(await s.execute(`return localStorage.getItem('editor-key') + ':' + localStorage.getItem('stolen');`)).toBe(
      'kept:null',
    );
    writeFileSync(join(ARTIFACTS, 'preview-panel-frame.png'), await s.screenshot());
    await press(s, ESCAPE);
    await s.waitFor('.dm-editor-workspace');
  });

  it('plays a custom interaction in place in an isolated frame, and Escape stops it', async () => {
    await openCourse(s, interactionCourse);
    await click(s, '.dm-slides-panel__entry');
    await click(s, '[data-stage] [data-edit-interaction-play="sorter"]');
    const status = `return document.querySelector('.dm-play-here')?.getAttribute('data-play-here-status') ?? null;`;
    await until<string | null>(s, status, (v) => v === 'playing', 30000);
    expect(
      await s.execute(
        `return document.querySelector('.dm-play-here iframe[data-preview-frame]').getAttribute('sandbox');`,
      ),
    ).toBe('allow-scripts');
    expect(await s.execute(`return document.activeElement?.hasAttribute('data-play-here-stop') ?? false;`)).toBe(true);
    writeFileSync(join(ARTIFACTS, 'preview-panel-play-here.png'), await s.screenshot());
    await press(s, ESCAPE);
    await until<string | null>(s, status, (v) => v === null, 5000);
    expect(await s.execute(`return document.querySelector('.dm-editor-workspace') !== null;`)).toBe(true);
  });
});
