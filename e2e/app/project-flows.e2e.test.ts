// A new user's project life in the real window: create a course, save it into a folder, start
// again and reopen it from Recent and from the command line, and get unsaved work back after a
// crash.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { appPid, finish } from '../support/app-process';
import { buildDialogKeys, type DialogKeys } from '../support/dialog-keys';
import {
  BINARY,
  clickWhenEnabled,
  ROOT,
  plainSessionEnv,
  startSession,
  until,
  type Session,
} from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');

let keys: DialogKeys | undefined;

function pressInDialog(title: string, ...pressed: string[]) {
  keys!.press(title, ...pressed);
}

const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true',
    [css],
  );
const headerTitle = (s: Session) =>
  s.execute<string>('return document.querySelector(".dm-header__title")?.textContent ?? ""');
const STORE = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('document')";
const slideTitles = (s: Session) =>
  s.execute<string[]>(`return (${STORE}.doc?.slides ?? []).map((slide) => slide.title ?? '')`);
const statusText = (s: Session) =>
  s.execute<string>('return document.querySelector(".dm-status-toast__text")?.textContent ?? ""');

/** Adds a slide through the editor's document store, as an editing command does. */
const ADD_SLIDE = `
const store = ${STORE};
const slides = store.doc.slides;
store.edit('Add slide', [{ kind: 'insert', target: { type: 'document' }, prop: ['slides'], index: slides.length,
  value: { id: arguments[0], kind: 'content', layout: 'fixed', title: arguments[1], objects: [] } }]);
return store.doc.slides.length;
`;

describe('project flows in the real window', () => {
  let home = '';
  const env = () => ({ GTK_USE_PORTAL: '0' });
  const folder = () => join(home, 'Documents', 'Pelmar', 'Fire drill');
  let s: Session | undefined;

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-project-'));
    keys = buildDialogKeys();
  });
  afterAll(async () => {
    if (s) await finish(s);
    await removeHome(home);
    keys?.dispose();
  });

  async function start(args: string[] = []) {
    s = await startSession(args, env(), { home });
    await s.waitFor('[data-editor-root][data-status="ready"]');
    return s;
  }

  it('creates a course, adds a slide, saves it into a new folder and reopens it from Recent after a restart', async () => {
    const app = await start();
    expect(await click(app, '.dm-empty-state [data-command="new-course"]')).toBe(true);
    await app.waitFor('.dm-new-course-dialog[open] input[name="title"]');
    await app.execute(
      'const input = document.querySelector(".dm-new-course-dialog input[name=title]"); input.value = "Fire drill"; input.dispatchEvent(new Event("input", { bubbles: true }))',
    );
    expect(await click(app, '.dm-new-course-dialog [data-answer="create"]')).toBe(true);
    expect(
      await until(
        () => headerTitle(app),
        (t) => t === 'Fire drill',
      ),
    ).toBe('Fire drill');
    const first = await slideTitles(app);
    expect(await app.execute<number>(ADD_SLIDE, ['s-e2e', 'Escape routes'])).toBe(first.length + 1);

    // Save asks where; the host makes the folder from the offered name.
    expect(await clickWhenEnabled(app, '.dm-header__quick [data-command="save"]')).toBe(true);
    pressInDialog('Save course', 'Return');
    const saved = await until(
      () => statusText(app),
      (t) => t.startsWith('Saved as'),
    );
    expect(saved).toBe(`Saved as Fire drill in ${folder()}.`);
    expect(existsSync(join(folder(), 'course.zoz.json'))).toBe(true);
    expect(existsSync(join(folder(), 'Fire drill.pelmar'))).toBe(true);
    expect(readFileSync(join(folder(), 'course.zoz.json'), 'utf8')).toContain('Escape routes');
    writeFileSync(join(ARTIFACTS, 'project-saved.png'), await app.screenshot());
    await finish(app);

    const again = await start();
    const recent = await until(
      () => again.execute<string>('return document.querySelector("[data-recent-open]")?.textContent ?? ""'),
      (t) => t.includes('Fire drill'),
    );
    expect(recent).toContain(folder());
    expect(await click(again, '[data-recent-open]')).toBe(true);
    expect(
      await until(
        () => headerTitle(again),
        (t) => t === 'Fire drill',
      ),
    ).toBe('Fire drill');
    expect((await slideTitles(again)).at(-1)).toBe('Escape routes');
    expect(await statusText(again)).toBe('Loaded "Fire drill"');
    writeFileSync(join(ARTIFACTS, 'project-reopened-from-recent.png'), await again.screenshot());
    await finish(again);
  }, 180000);

  it('opens the course file named on the command line, and one handed over by a second launch', async () => {
    const app = await start([join(folder(), 'Fire drill.pelmar')]);
    expect(
      await until(
        () => headerTitle(app),
        (t) => t === 'Fire drill',
      ),
    ).toBe('Fire drill');
    expect(await slideTitles(app)).toContain('Escape routes');
    await finish(app);

    const first = await start();
    expect(await headerTitle(first)).toBe('No course open');
    // A second start finds this one running, hands the course over and ends.
    execFileSync(BINARY, [join(folder(), 'Fire drill.pelmar')], { env: plainSessionEnv(home, env()), timeout: 60000 });
    expect(
      await until(
        () => headerTitle(first),
        (t) => t === 'Fire drill',
      ),
    ).toBe('Fire drill');
    await finish(first);
  }, 180000);

  it('a second launch with a package to import is answered in the window, not dropped silently', async () => {
    const pptx = join(home, 'Slides to import.pptx');
    writeFileSync(pptx, 'not really a presentation');
    const first = await start();
    execFileSync(BINARY, [pptx], { env: plainSessionEnv(home, env()), timeout: 60000 });
    // The handed-over file goes to the import dialog, which says why it cannot be read.
    const error = await until(
      () =>
        first.execute<string>(
          'return document.querySelector(".dm-import-dialog[open] [data-import-error]")?.textContent ?? ""',
        ),
      (t) => t !== '',
    );
    expect(error).toMatch(/^This PowerPoint presentation \(\.pptx\) /);
    expect(
      await first.execute<boolean>('return !!document.querySelector(".dm-import-dialog [data-import-confirm]")'),
    ).toBe(false);
    writeFileSync(join(ARTIFACTS, 'second-launch-import.png'), await first.screenshot());
    await finish(first);
  }, 180000);

  it('after the editor is killed with unsaved work, the next start offers it back and restores it', async () => {
    const app = await start([join(folder(), 'Fire drill.pelmar')]);
    expect(
      await until(
        () => headerTitle(app),
        (t) => t === 'Fire drill',
      ),
    ).toBe('Fire drill');
    await app.execute<number>(ADD_SLIDE, ['s-e2e-2', 'Assembly point']);
    const copy = join(folder(), 'recovery', 'unsaved.json');
    const written = await until(
      async () => (existsSync(copy) ? readFileSync(copy, 'utf8') : ''),
      (t) => t.includes('Assembly point'),
    );
    expect(written).toContain('Assembly point');
    const pid = appPid(app);
    expect(pid).toBeGreaterThan(0);
    process.kill(pid!, 'SIGKILL');
    await finish(app);

    const again = await start();
    await again.waitFor('.dm-startup-recovery-dialog[open]');
    writeFileSync(join(ARTIFACTS, 'project-startup-recovery.png'), await again.screenshot());
    expect(await click(again, '.dm-startup-recovery-dialog li button')).toBe(true);
    await again.waitFor('.dm-recovery-dialog[open]');
    const found = await again.execute<string>(
      'return document.querySelector(".dm-recovery-dialog__found").textContent.replace(/\\s+/g, " ").trim()',
    );
    expect(found).toMatch(/^We found unsaved changes from .+ \(1 change\)\. Restore them\?$/);
    writeFileSync(join(ARTIFACTS, 'project-recovery-offer.png'), await again.screenshot());
    expect(await click(again, '.dm-recovery-dialog [data-answer="restore"]')).toBe(true);
    const restored = await until(
      () => slideTitles(again),
      (list) => list.includes('Assembly point'),
    );
    expect(restored.slice(-2)).toEqual(['Escape routes', 'Assembly point']);
    expect(await statusText(again)).toBe('Unsaved changes restored. Save to keep them in the project.');
    // The saved course itself is still the one from before the crash.
    expect(readFileSync(join(folder(), 'course.zoz.json'), 'utf8')).not.toContain('Assembly point');
    await finish(again);
  }, 180000);
});
