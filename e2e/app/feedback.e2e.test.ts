// Problem reports and feedback in a new user's plain session: the window's own screenshot, the
// report dialog that shows it, and the mail draft handed to the desktop's mailto handler (a
// stand-in application in the user's own data folder that writes down the link it was given).
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import { INVOKE_SCRIPT, ROOT, startSession, until, type Session } from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');

const BYTES_SCRIPT = `
const [command, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent(command), {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'X-Pelmar-Token': window.__PELMAR__.token },
  body: '{}',
}).then(async (r) => {
  const body = new Uint8Array(await r.arrayBuffer());
  done({ status: r.status, head: [...body.slice(0, 24)], size: body.length,
    width: window.innerWidth * window.devicePixelRatio, height: window.innerHeight * window.devicePixelRatio });
}, (e) => done({ status: -1, head: [], size: 0, width: 0, height: 0, error: String(e) }));
`;

const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true',
    [css],
  );
/** Runs a command from the ribbon's Help tab. */
async function helpCommand(s: Session, command: string) {
  expect(await click(s, '[role="tab"][data-tab="Help"]')).toBe(true);
  await s.waitFor(`[data-tab-panel="Help"] [data-command="${command}"]`);
  expect(await click(s, `[data-tab-panel="Help"] [data-command="${command}"]`)).toBe(true);
}
const text = (s: Session, css: string) =>
  s.execute<string>('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);

describe('problem reports and feedback in the real window', () => {
  const home = join(tmpdir(), `pelmar-e2e-feedback-${process.pid}`);
  const recorded = join(home, 'mailto-link.txt');
  let s: Session | undefined;

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    rmSync(home, { recursive: true, force: true });
    const apps = join(home, '.local', 'share', 'applications');
    mkdirSync(apps, { recursive: true });
    const recorder = join(home, 'record-mailto');
    writeFileSync(recorder, `#!/bin/sh\nprintf '%s' "$1" > '${recorded}'\n`);
    chmodSync(recorder, 0o755);
    writeFileSync(
      join(apps, 'record-mailto.desktop'),
      `[Desktop Entry]\nType=Application\nName=Mail recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/mailto;\n`,
    );
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(
      join(home, '.config', 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/mailto=record-mailto.desktop\n',
    );
  });
  afterAll(async () => {
    if (s) await finish(s);
    await removeHome(home);
  });

  it('captures the visible page as a PNG of the window size and shows it in the report dialog', async () => {
    s = await startSession([], { GTK_USE_PORTAL: '0' }, { home });
    await s.waitFor('[data-editor-root][data-status="ready"]');
    const shot = await s.executeAsync<{ status: number; head: number[]; size: number; width: number; height: number }>(
      BYTES_SCRIPT,
      ['feedback_capture_screenshot'],
    );
    expect(shot.status).toBe(200);
    expect(shot.head.slice(0, 8)).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const view = Buffer.from(shot.head);
    expect([view.readUInt32BE(16), view.readUInt32BE(20)]).toEqual([shot.width, shot.height]);
    expect(shot.size).toBeLessThanOrEqual(5_242_880);

    await helpCommand(s, 'report-problem');
    await s.waitFor('[data-report-problem-dialog][open] .dm-report-problem-shot');
    expect(await text(s, '[data-report-problem-context]')).toContain('Course: none open');
    writeFileSync(join(ARTIFACTS, 'report-problem-dialog.png'), await s.screenshot());
    expect(await click(s, '[data-report-problem-dialog] .dm-report-problem-actions button:last-child')).toBe(true);
    await until(
      () => s!.execute<boolean>('return !document.querySelector("[data-report-problem-dialog]")'),
      (gone) => gone,
    );
  });

  it('opens the feedback mail draft through the desktop mailto handler', async () => {
    await helpCommand(s!, 'feedback');
    await s!.waitFor('.dm-feedback-dialog[open] [data-feedback-mail]:not([disabled])');
    const details = await text(s!, '[data-feedback-details]');
    expect(details).toMatch(/^Product: Pelmar\nVersion: .+\nBuild date \(UTC\): .+\nOperating system: Linux/);
    writeFileSync(join(ARTIFACTS, 'feedback-dialog.png'), await s!.screenshot());
    // A body that is not the host's own is refused before anything opens.
    const changed = await s!.executeAsync<{ status: number; body: string }>(INVOKE_SCRIPT, [
      'feedback_open_draft',
      { body: `Your notes:\n\n\nAbout this build\n${details}\n` },
    ]);
    expect([changed.status, JSON.parse(changed.body)]).toEqual([
      400,
      'Build details changed. Close feedback and open it again before opening a draft.',
    ]);
    expect(await click(s!, '[data-feedback-mail]')).toBe(true);
    await until(
      () => text(s!, '[data-feedback-status]'),
      (t) => t !== '',
    );
    expect(await text(s!, '[data-feedback-status]')).toBe(
      'Your mail program was asked to open a draft. Review it and add your notes before sending.',
    );
    await until(
      async () => existsSync(recorded),
      (ok) => ok,
    );
    const link = new URL(readFileSync(recorded, 'utf8'));
    expect(link.protocol).toBe('mailto:');
    expect(link.pathname).toBe('feedback@pelmar.example');
    expect(link.searchParams.get('subject')).toBe('Early access feedback');
    expect(link.searchParams.get('body')).toBe(`Your notes:\n\n\nAbout this build\n${details}`);
  });
});
