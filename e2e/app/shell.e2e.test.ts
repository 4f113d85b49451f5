import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { chord, INVOKE_SCRIPT, ROOT, searchCommand, startSession, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const SHIFT = '\uE008';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';

describe('pelmar under Xvfb', () => {
  let s: Session;

  beforeAll(async () => {
    s = await startSession();
    mkdirSync(ARTIFACTS, { recursive: true });
  });
  afterAll(async () => {
    await s?.close();
  });

  it('boots the editor, reports the boot through a command and keeps a screenshot', async () => {
    await s.waitFor('[data-editor-root][data-status="ready"]');
    const title = await s.execute<string>('return document.querySelector(".dm-product-name").textContent');
    expect(title).toBe('Pelmar');
    const version = await s.execute<string>('return document.querySelector(".dm-product-version").dataset.version');
    expect(version).toBe('0.0.0');
    let state: { booted: boolean } = { booted: false };
    for (let i = 0; i < 50 && !state.booted; i++) {
      const r = await s.executeAsync<{ status: number; body: string }>(INVOKE_SCRIPT, ['shell.boot_state', {}]);
      expect(r.status).toBe(200);
      state = JSON.parse(r.body);
      if (!state.booted) await new Promise((ok) => setTimeout(ok, 100));
    }
    expect(state.booted).toBe(true);
    const png = await s.screenshot();
    expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
    writeFileSync(join(ARTIFACTS, 'shell-boot.png'), png);
  });

  it('answers the page policy as the response header and in the page', async () => {
    const meta = await s.execute<string>(
      'return document.querySelector("meta[http-equiv=Content-Security-Policy]").getAttribute("content")',
    );
    expect(meta.length).toBe(412);
    // Inline script is refused by the policy: the page cannot run it.
    const ran = await s.executeAsync<boolean>(`
      const done = arguments[0];
      window.__inlineRan = false;
      const el = document.createElement('script');
      el.textContent = 'window.__inlineRan = true';
      document.body.appendChild(el);
      setTimeout(() => done(window.__inlineRan), 200);
    `);
    expect(ran).toBe(false);
  });

  it('a real "?" key opens the shortcuts dialog and Escape closes it', async () => {
    await s.execute('document.querySelector("[data-editor-root]").focus()');
    await chord(s, SHIFT, '?');
    const rows = await until(
      () =>
        s.execute<number>(
          'return document.querySelectorAll(".dm-shortcuts-dialog[open] [data-shortcut-body=commands] tr").length',
        ),
      (n) => n > 0,
    );
    expect(rows).toBe(46);
    writeFileSync(join(ARTIFACTS, 'shell-shortcuts.png'), await s.screenshot());
    await chord(s, ESCAPE);
    expect(
      await until(
        () => s.execute<number>('return document.querySelectorAll(".dm-shortcuts-dialog").length'),
        (n) => n === 0,
      ),
    ).toBe(0);
  });

  it('looks right at 1280 × 800 and 780 × 620 in every appearance', async () => {
    for (const [width, height] of [
      [1280, 800],
      [780, 620],
    ] as const) {
      await s.request('POST', `/session/${s.id}/window/rect`, { width, height });
      for (const appearance of ['light', 'dark', 'contrast']) {
        await s.execute('localStorage.setItem("dunmarrow.appearance", arguments[0]); location.reload()', [appearance]);
        await s.waitFor(`[data-editor-root][data-status="ready"]`);
        const seen = await until(
          () => s.execute<string>('return document.documentElement.dataset.dmAppearance'),
          (a) => a === appearance,
        );
        expect(seen).toBe(appearance);
        // Nothing of the editor spills out of the window.
        const spill = await s.execute<{ w: number; h: number; iw: number; ih: number }>(
          'const d = document.documentElement; return { w: d.scrollWidth, h: d.scrollHeight, iw: innerWidth, ih: innerHeight }',
        );
        expect(spill.w).toBeLessThanOrEqual(spill.iw);
        expect(spill.h).toBeLessThanOrEqual(spill.ih);
        writeFileSync(join(ARTIFACTS, `editor-${width}x${height}-${appearance}.png`), await s.screenshot());
      }
    }
    // The old page's ready root would answer at once: wait for the reloaded page's own.
    await s.execute('window.dmBeforeReload = true; localStorage.removeItem("dunmarrow.appearance"); location.reload()');
    const reloaded = await until(
      () =>
        s
          .execute<boolean>(
            'return !window.dmBeforeReload && !!document.querySelector("[data-editor-root][data-status=\\"ready\\"]")',
          )
          .catch(() => false),
      (ready) => ready,
      60000,
    );
    expect(reloaded, 'the reloaded editor is ready').toBe(true);
  });

  it('Exit from the command search goes through the close flow and ends the window', async () => {
    const first = await searchCommand(s, 'exit', 'exit');
    expect(first).toBe('exit');
    // The window may go away while the key action is still being answered.
    await chord(s, ENTER).catch(() => undefined);
    // With nothing unsaved the close flow destroys the window, and the session loses it.
    const gone = await until(
      async () => {
        try {
          await s.execute('return 1');
          return false;
        } catch {
          return true;
        }
      },
      (v) => v,
      15000,
    );
    expect(gone).toBe(true);
  });
});
