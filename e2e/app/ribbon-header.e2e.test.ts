// The ribbon and the help dialog in the real window: the installed font list from the host's
// fontconfig, the typeface previews, and the build information on the X clipboard.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ROOT, piniaStore, startSession, until, type Session } from '../support/webdriver';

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

/** A click with Shift held, through WebDriver's input actions. */
async function shiftClick(s: Session, css: string) {
  const el = await s.waitFor(css);
  const origin = { 'element-6066-11e4-a52e-4f735466cecf': el };
  await s.request('POST', `/session/${s.id}/actions`, {
    actions: [
      {
        type: 'key',
        id: 'keys',
        actions: [
          { type: 'keyDown', value: '\uE008' },
          { type: 'pause', duration: 0 },
          { type: 'pause', duration: 0 },
          { type: 'keyUp', value: '\uE008' },
        ],
      },
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
          { type: 'pause', duration: 0 },
        ],
      },
    ],
  });
  await s.request('DELETE', `/session/${s.id}/actions`);
}
async function typeInto(s: Session, css: string, text: string) {
  const el = await s.waitFor(css);
  // What the field holds is selected, so the typed text replaces it.
  await s.execute('const el = document.querySelector(arguments[0]); el.focus(); el.select(); return true', [css]);
  await s.request('POST', `/session/${s.id}/element/${el}/value`, { text: `${text}\uE007` });
}
/** What the course holds for one object of the first slide. */
const objectOf = (s: Session, id: string) =>
  s.execute<Record<string, any>>(
    `return JSON.parse(JSON.stringify(${piniaStore('document')}.doc.slides[0].objects.find((o) => o.id === arguments[0])))`,
    [id],
  );
const lastLabel = (s: Session) =>
  s.execute<string>(`const log = ${piniaStore('document')}.log; return log.entries[log.cursor - 1]?.label ?? ''`);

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

  it('the Text tab formats two objects: bullets, alignment and spacing one batch each, and Undo takes back one', async () => {
    await click(s, '[data-stage-canvas] [data-edit-object="w-eyebrow"]');
    await shiftClick(s, '[data-stage-canvas] [data-edit-object="w-intro"]');
    await click(s, '.dm-ribbon [role="tab"][data-tab="Text"]');
    await click(s, '.dm-ribbon [data-command="paragraph-bullets"]');
    await until(
      () => lastLabel(s),
      (l) => l === 'Bullets on 2 objects',
    );
    await click(s, '.dm-ribbon [data-ribbon-control="Paragraph/align-center"]');
    await until(
      () => lastLabel(s),
      (l) => l === 'Align text on 2 objects',
    );
    await click(s, '.dm-ribbon [data-ribbon-control="Paragraph/paragraph-spacing"]');
    await click(s, '[data-popover] [data-spacing-preset="1.5"]');
    await until(
      () => lastLabel(s),
      (l) => l === 'Line spacing on 2 objects',
    );
    const intro = await objectOf(s, 'w-intro');
    expect(intro.text.paragraphs.map((p: Record<string, unknown>) => [p.list, p.align, p.lineSpacing])).toEqual([
      [{ type: 'bullet' }, 'center', 1.5],
      [{ type: 'bullet' }, 'center', 1.5],
    ]);
    await s.execute(
      'document.querySelector("[data-popover] [data-spacing-preset]")?.closest("[data-popover]")?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))',
    );
    await click(s, '.dm-ribbon [data-ribbon-control="Font/font-grow"]');
    const said = await until(
      () => s.execute<string>('return document.querySelector("[data-ribbon-notice]")?.textContent ?? ""'),
      (t) => t !== '',
    );
    expect(said).toBe('Set a size first: the selected text has more than one size, or none recorded.');
    writeFileSync(join(ARTIFACTS, 'ribbon-text-tab.png'), await s.screenshot());
    await click(s, '.dm-header__quick [data-command="undo"]');
    await until(
      () => lastLabel(s),
      (l) => l === 'Align text on 2 objects',
    );
    const eyebrow = await objectOf(s, 'w-eyebrow');
    expect(eyebrow.text.paragraphs[0].lineSpacing).toBeUndefined();
    expect(eyebrow.text.paragraphs[0].align).toBe('center');
  });

  it('the Format tab sizes a button from its width field and takes a transparency preset', async () => {
    await click(s, '[data-stage-canvas] [data-edit-object="w-start"]');
    await click(s, '.dm-ribbon [role="tab"][data-tab="Format"]');
    await typeInto(s, '.dm-ribbon [data-geometry-field="width"]', '150');
    await until(
      () => lastLabel(s),
      (l) => l.startsWith('Edit object bounds.width'),
    );
    expect((await objectOf(s, 'w-start')).bounds.width).toBe(150);
    await click(s, '.dm-ribbon [data-command="opacity"]');
    await click(s, '[data-popover] [data-transparency-preset="25"]');
    await until(
      async () => (await objectOf(s, 'w-start')).opacity,
      (o) => o === 0.75,
    );
    writeFileSync(join(ARTIFACTS, 'ribbon-format-tab.png'), await s.screenshot());
    await s.execute(
      'document.querySelector("[data-popover]")?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))',
    );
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
