// Course scripts, outside interactions and the window hooks in Debian's Chromium: real sandboxed
// frames, real cross-frame messages and the real window globals.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Frame, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDemo, chromiumAvailable, launch, loadDemo, serve } from './browser-harness';
import { buildSandboxedInteractionHtml } from '../src/interaction/protocol';

let browser: Browser;
let server: Server;
let base = '';
let outDir = '';

const html = (body: string) => 'data:text/html,' + encodeURIComponent(body);

// The interaction page: it reads, writes, asks for a layer, then writes until the player refuses.
const GAME = `<!doctype html><html><head><title>Game</title></head><body><p>Game</p><script>
window.results = [];
const note = (label, p) => p.then((v) => results.push([label, 'ok', v]), (e) => results.push([label, 'refused', e.message, e.hint]));
Dunmarrow.on('variableChanged', (m) => results.push(['event', m.name, m.value]));
(async () => {
  await note('get', Dunmarrow.get('score'));
  await note('set', Dunmarrow.set('score', 5));
  await note('hidden', Dunmarrow.get('secret'));
  await note('layer', Dunmarrow.do('showLayer', { targetId: 'tips' }));
  const burst = [];
  for (let i = 0; i < 40; i++) burst.push(Dunmarrow.set('label', 'n' + i).then(() => 'ok', (e) => e.message));
  results.push(['burst', await Promise.all(burst)]);
  window.done = true;
})();
</script></body></html>`;

const course = (slideObjects: unknown[], extra: Record<string, unknown> = {}) => ({
  schemaVersion: '0.1.0',
  id: 'script-fixture',
  title: 'Scripts',
  source: { format: 'native', artifact: 'sourceProject' },
  canvas: { width: 640, height: 360, layout: 'fixed' },
  player: { controls: { playbar: false }, menu: { enabled: false } },
  variables: [
    {
      id: 'v-score',
      name: 'score',
      type: 'number',
      kind: 'user',
      defaultValue: 1,
      exposure: { read: true, write: true },
    },
    {
      id: 'v-label',
      name: 'label',
      type: 'text',
      kind: 'user',
      defaultValue: '',
      exposure: { read: true, write: true },
    },
    { id: 'v-secret', name: 'secret', type: 'text', kind: 'user', defaultValue: 's' },
    { id: 'v-clicks', name: 'clicks', type: 'number', kind: 'user', defaultValue: 0 },
    { id: 'v-out', name: 'out', type: 'text', kind: 'user', defaultValue: '' },
  ],
  assets: [{ id: 'game', type: 'document', uri: html(GAME) }],
  slides: [
    {
      id: 's1',
      title: 'One',
      objects: slideObjects,
      layers: [{ id: 'tips', name: 'Tips', objects: [] }],
      triggers: [],
    },
    { id: 's2', title: 'Two', objects: [] },
  ],
  ...extra,
});

/** Replaces the demo's own player with one for the given course; `window.dm` holds it. */
async function play(page: Page, doc: unknown): Promise<void> {
  await page.evaluate((d) => {
    const w = window as any;
    w.dmDemo.player.dispose();
    const host = document.getElementById('player')!;
    w.dm = { events: [] as any[] };
    w.dm.player = w.dmDemo.createPlayer({
      document: d,
      assets: (a: { uri?: string }) => a.uri ?? null,
      log: (e: any) => w.dm.events.push(e),
    });
    w.dm.player.mount(host);
  }, doc);
}

const frameNamed = async (page: Page, name: string): Promise<Frame> => {
  for (let i = 0; i < 100; i++) {
    const f = page.frames().find((x) => x.name() === name);
    if (f) return f;
    await page.waitForTimeout(50);
  }
  throw new Error(`no frame ${name}`);
};
const variable = (page: Page, id: string) => page.evaluate((v) => (window as any).dm.player.getVariable(v), id);

describe.skipIf(!chromiumAvailable)('course scripts and interactions in Chromium', () => {
  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'dm-runtime-scripts-'));
    await buildDemo(outDir);
    ({ server, url: base } = await serve(outDir));
    browser = await launch();
  });
  afterAll(async () => {
    await browser?.close();
    server?.close();
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  const open = async () => loadDemo(await browser.newPage({ viewport: { width: 900, height: 600 } }), base);

  it('an inline interaction gets, sets and acts through the player, and hits the write limit', async () => {
    const page = await open();
    const game = {
      id: 'web',
      type: 'webObject',
      name: 'Game',
      bounds: { x: 0, y: 0, width: 400, height: 300 },
      web: { url: 'about:blank', interaction: { id: 'game', entryAssetId: 'game', events: ['variableChanged'] } },
    };
    await play(page, course([game]));
    await page.evaluate(() => document.querySelector('iframe')!.setAttribute('name', 'game'));
    // The name is read when the frame's document loads, so the frame is found by its element.
    const handle = await page.waitForSelector('iframe');
    const frame = (await handle.contentFrame())!;
    await frame.waitForFunction(() => (window as any).done === true);
    const results = await frame.evaluate(() => (window as any).results);
    const burst = results.find((r: any[]) => r[0] === 'burst')[1] as string[];
    expect(burst.filter((r) => r === 'ok')).toHaveLength(31);
    expect(burst.slice(31)).toEqual(Array(9).fill('Write rate limit exceeded (32 writes per 1000ms).'));
    expect(results.filter((r: any[]) => r[0] !== 'burst' && r[0] !== 'event')).toEqual([
      ['get', 'ok', 1],
      ['set', 'ok', 5],
      ['hidden', 'refused', 'Variable "secret" is not exposed to outside interactions.', expect.any(String)],
      ['layer', 'ok', null],
    ]);
    expect(results.filter((r: any[]) => r[0] === 'event')[0]).toEqual(['event', 'score', 5]);
    expect(await variable(page, 'v-score')).toBe(5);
    expect(await variable(page, 'v-label')).toBe('n30');
    expect(await page.evaluate(() => (window as any).dm.player.getState().openLayerIds)).toEqual(['tips']);
    // The frame is sandboxed: it cannot reach the player's page.
    expect(
      await frame.evaluate(() => {
        try {
          return String(window.parent.document);
        } catch (e) {
          return (e as Error).name;
        }
      }),
    ).toBe('SecurityError');
    expect(
      await frame.evaluate(() =>
        fetch('http://127.0.0.1:1/').then(
          () => 'reached',
          () => 'blocked',
        ),
      ),
    ).toBe('blocked');
    await page.close();
  });

  it("the interaction client settles requests only from its parent, not from a sibling frame's forgery", async () => {
    const page = await open();
    const client = buildSandboxedInteractionHtml('<p>client</p>');
    await page.evaluate((srcdoc) => {
      (window as any).dmDemo.player.dispose();
      const ix = document.createElement('iframe');
      ix.name = 'ix';
      ix.setAttribute('sandbox', 'allow-scripts');
      ix.srcdoc = srcdoc;
      const forger = document.createElement('iframe');
      forger.name = 'forger';
      forger.setAttribute('sandbox', 'allow-scripts');
      forger.srcdoc = '<p>forger</p>';
      document.body.append(ix, forger);
    }, client);
    const ix = await frameNamed(page, 'ix');
    const forger = await frameNamed(page, 'forger');
    await ix.waitForFunction(() => typeof (window as any).Dunmarrow?.get === 'function');
    // Nobody answers here: the request stays pending until a response arrives.
    await ix.evaluate(() => {
      const w = window as any;
      w.got = [];
      w.Dunmarrow.get('score').then((v: unknown) => w.got.push(['value', v]));
      w.Dunmarrow.on('variableChanged', (m: any) => w.got.push(['event', m.value]));
    });
    await forger.evaluate(() => {
      const target = window.parent.frames[0]!;
      const base = { channel: 'dunmarrow-interaction', version: 1 };
      target.postMessage({ ...base, type: 'response', requestId: 'req-1', ok: true, value: 'forged' }, '*');
      target.postMessage({ ...base, type: 'event', event: 'variableChanged', name: 'score', value: 'forged' }, '*');
    });
    await page.waitForTimeout(200);
    expect(await ix.evaluate(() => (window as any).got)).toEqual([]);
    await page.evaluate(() => {
      const target = window.frames[0]!;
      const base = { channel: 'dunmarrow-interaction', version: 1 };
      target.postMessage({ ...base, type: 'response', requestId: 'req-1', ok: true, value: 'real' }, '*');
      target.postMessage({ ...base, type: 'response', requestId: 'req-1', ok: true, value: 'again' }, '*');
      target.postMessage({ ...base, version: 2, type: 'event', event: 'variableChanged', value: 'v2' }, '*');
      target.postMessage({ ...base, type: 'event', event: 'variableChanged', name: 'score', value: 'real' }, '*');
    });
    await ix.waitForFunction(() => (window as any).got.length === 2);
    expect(await ix.evaluate(() => (window as any).got)).toEqual([
      ['value', 'real'],
      ['event', 'real'],
    ]);
    await page.close();
  });

  it('runs scripts written for other players and for the course interface', async () => {
    const page = await open();
    const button = (id: string, y: number) => ({
      id,
      type: 'button',
      bounds: { x: 420, y, width: 180, height: 40 },
      text: { plain: id },
    });
    const scripts: Record<string, string> = {
      // Written for a player with GetPlayer and its internals.
      story:
        "var p = GetPlayer(); p.SetVar('score', p.GetVar('score') + 10); DS.appState.onToggleEvent('x'); p.SetVar('out', document.getElementById('story_content') === null ? 'foreign-hidden' : 'seen');",
      // Written for a player with cpAPIInterface, its globals and cp.vm.
      captivate:
        "window.cpAPIInterface.setVariableValue('label', 'cap'); cp.vm.setVariableValue('clicks', cp.vm.getVariableValue('clicks') + 1); score = score * 2;",
      // Written for this player's own interface.
      native:
        "var h = course.object('Hero'); h.move(200, 100); h.rotation = -90; h.on('click', function () { course.variables.set('out', 'hero clicked ' + course.slide.title); }); course.layer('Tips').show();",
    };
    const doc = course(
      [
        {
          id: 'hero',
          type: 'shape',
          scriptName: 'Hero',
          bounds: { x: 10, y: 10, width: 80, height: 60 },
          shape: { kind: 'rectangle', fill: { type: 'solid', color: '#2255aa' } },
        },
        button('story', 10),
        button('captivate', 60),
        button('native', 110),
      ],
      { source: { format: 'captivateClassic', artifact: 'sourceProject' } },
    );
    (doc.slides[0] as any).triggers = Object.entries(scripts).map(([id, code]) => ({
      id: `t-${id}`,
      event: { type: 'click', objectId: id },
      actions: [{ type: 'executeJavaScript', code }],
    }));
    await play(page, doc);
    const click = (id: string) => page.locator(`[data-ccf-object="${id}"]`).click();
    await click('story');
    expect(await variable(page, 'v-score')).toBe(11);
    expect(await variable(page, 'v-out')).toBe('foreign-hidden');
    await click('captivate');
    expect([
      await variable(page, 'v-label'),
      await variable(page, 'v-clicks'),
      await variable(page, 'v-score'),
    ]).toEqual(['cap', 1, 22]);
    // The Captivate globals are real window properties while the player plays.
    expect(
      await page.evaluate(() => [(window as any).score, typeof (window as any).GetPlayer, typeof (window as any).cp]),
    ).toEqual([22, 'function', 'function']);
    await click('native');
    const hero = page.locator('[data-ccf-object="hero"]');
    expect(await hero.evaluate((el) => [el.style.left, el.style.top])).toEqual(['200px', '100px']);
    expect(await hero.evaluate((el) => getComputedStyle(el).transform)).not.toBe('none');
    await hero.click({ force: true });
    expect(await variable(page, 'v-out')).toBe('hero clicked One');
    const events = await page.evaluate(() => (window as any).dm.events);
    expect(events.filter((e: any) => e.type === 'actionFailed')).toEqual([]);
    expect(
      events.filter((e: any) => e.action === 'executeJavaScript.playerInternals').map((e: any) => e.detail.target),
    ).toEqual(['DS.appState', 'document.getElementById(story_content)']);
    await page.evaluate(() => (window as any).dm.player.dispose());
    expect(
      await page.evaluate(() =>
        ['score', 'GetPlayer', 'cp', 'cpAPIInterface', 'DunmarrowPlayer'].filter((n) => n in window),
      ),
    ).toEqual([]);
    await page.close();
  });

  it('two players hand the tracking hook back in order', async () => {
    const page = await open();
    const doc = course([]);
    doc.slides.push({ id: 's3', title: 'Three', objects: [] } as any);
    const result = await page.evaluate((d) => {
      const w = window as any;
      w.dmDemo.player.dispose();
      const seen: Array<[string, string | null]> = [];
      window.addEventListener('dunmarrow:slidechange', (e) => {
        const detail = (e as CustomEvent).detail;
        seen.push([detail.id, detail.previousId]);
      });
      const mountOne = (course: any) => {
        const host = document.createElement('div');
        document.body.append(host);
        const p = w.dmDemo.createPlayer({ document: course });
        p.mount(host);
        return p;
      };
      const first = mountOne(d);
      const firstHook = w.DunmarrowPlayer;
      const second = mountOne({
        ...d,
        id: 'second',
        slides: [
          { ...d.slides[1], id: 'x1' },
          { ...d.slides[1], id: 'x2' },
        ],
      });
      const secondHook = w.DunmarrowPlayer;
      first.navigate({ kind: 'next' });
      const moved = secondHook.next();
      second.dispose();
      const back = w.DunmarrowPlayer === firstHook;
      firstHook.next();
      first.dispose();
      return { distinct: firstHook !== secondHook, moved, back, gone: 'DunmarrowPlayer' in window, seen };
    }, doc);
    expect(result).toEqual({
      distinct: true,
      moved: true,
      back: true,
      gone: false,
      seen: [
        ['s1', null],
        ['x1', null],
        ['x2', 'x1'],
        ['s3', 's2'],
      ],
    });
    await page.close();
  });
});
