// The ribbon and the help dialog in the real window: the installed font list from the host's
// fontconfig, the typeface previews, and the build information on the X clipboard.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ROOT, startSession, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const PLATFORM = `linux-${process.arch === 'arm64' ? 'arm64' : 'x64'}`;

/** A fontconfig configuration that knows Debian's DejaVu fonts and nothing else. */
function dejavuOnly(): string {
  const dir = mkdtempSync(join(tmpdir(), 'pelmar-fonts-'));
  const file = join(dir, 'fonts.conf');
  writeFileSync(
    file,
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${dir}/cache</cachedir>
</fontconfig>
`,
  );
  return file;
}

async function click(s: Session, css: string) {
  const el = await s.waitFor(css);
  await s.request('POST', `/session/${s.id}/element/${el}/click`, {});
}

describe('the ribbon and help in the desktop window', () => {
  let s: Session;

  beforeAll(async () => {
    s = await startSession([], { FONTCONFIG_FILE: dejavuOnly() });
    mkdirSync(ARTIFACTS, { recursive: true });
    await s.waitFor('[data-editor-root][data-status="ready"]');
    await click(s, '.dm-empty-state [data-command="sample"]');
    await s.waitFor('[data-stage-canvas] [data-edit-stage] [data-edit-object="w-intro"]');
  });
  afterAll(async () => {
    await s?.close();
  });

  it('lists DejaVu Sans under "Installed on this computer" and previews it in its own typeface', async () => {
    await click(s, '[data-stage-canvas] [data-edit-object="w-intro"]');
    await click(s, '.dm-ribbon [role="tab"][data-tab="Text"]');
    await click(s, '.dm-ribbon [data-font-list-toggle]');
    const entry =
      '[data-font-list] [data-font-group="Installed on this computer"] [data-font="DejaVu Sans"] .dm-font-picker__name';
    await s.waitFor(entry);
    const preview = await s.execute<{ family: string; own: number; fallback: number }>(
      `const el = document.querySelector(arguments[0]);
       const probe = el.cloneNode(true);
       probe.style.fontFamily = 'monospace';
       el.parentElement.appendChild(probe);
       const out = { family: getComputedStyle(el).fontFamily, own: el.getBoundingClientRect().width, fallback: probe.getBoundingClientRect().width };
       probe.remove();
       return out;`,
      [entry],
    );
    expect(preview.family).toContain('"DejaVu Sans"');
    expect(preview.own).not.toBe(preview.fallback);
    writeFileSync(join(ARTIFACTS, 'ribbon-font-list.png'), await s.screenshot());
    await s.execute('document.querySelector("[data-font-list-toggle]").click()');
  });

  it('About reads the build information, and Copy build info puts its seven lines on the X clipboard', async () => {
    await click(s, '.dm-ribbon [role="tab"][data-tab="Help"]');
    await click(s, '.dm-ribbon [data-command="about"]');
    const info = await until(
      () => s.execute<string>('return document.querySelector("[data-build-info]")?.textContent ?? ""'),
      (t) => t !== '',
    );
    const lines = info.split('\n');
    expect(lines).toHaveLength(7);
    expect(lines[0]).toBe('Product: Pelmar');
    expect(lines[6]).toBe(`Target platform: ${PLATFORM}`);
    await click(s, '[data-copy-build-info]');
    const said = await until(
      () => s.execute<string>('return document.querySelector("[data-help-status]")?.textContent ?? ""'),
      (t) => t !== '',
    );
    expect(said).toBe('Build info copied.');
    const clipboard = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 10000 });
    expect(clipboard).toBe(info);
    writeFileSync(join(ARTIFACTS, 'ribbon-about.png'), await s.screenshot());
    await click(s, '[data-help-close]');
  });

  it('the user guide offers the help website in the desktop window', async () => {
    await click(s, '.dm-ribbon [data-command="guide"]');
    await s.waitFor('[data-help-dialog] [data-help-contents]');
    const button = await s.execute<string>(
      'return document.querySelector("[data-help-site]")?.textContent?.trim() ?? ""',
    );
    expect(button).toBe('See all help articles online');
    await click(s, '[data-help-close]');
  });
});
