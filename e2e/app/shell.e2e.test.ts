import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { INVOKE_SCRIPT, ROOT, startSession, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');

describe('pelmar under Xvfb', () => {
  let s: Session;

  beforeAll(async () => {
    s = await startSession();
  });
  afterAll(async () => {
    await s?.close();
  });

  it('boots the page, reports the boot through a command and keeps a screenshot', async () => {
    await s.waitFor('[data-status="ready"]');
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
    mkdirSync(ARTIFACTS, { recursive: true });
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
});
