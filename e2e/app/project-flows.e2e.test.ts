// A new user's project life in the real window: create a course, save it into a folder, start
// again and reopen it from Recent and from the command line, and get unsaved work back after a
// crash.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { BINARY, ROOT, plainSessionEnv, startSession, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');

// Presses keys in a GTK dialog of our own process: WebDriver reaches only the web view.
const KEYS_SOURCE = String.raw`
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static Window find(Display* d, Window w, const char* title) {
  char* name = NULL;
  XWindowAttributes a;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = find(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 3;
  Window w = 0;
  for (int i = 0; i < 200 && !w; i++) {
    w = find(d, DefaultRootWindow(d), argv[1]);
    if (!w) usleep(100000);
  }
  if (!w) return 4;
  usleep(500000);
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  usleep(300000);
  for (int i = 2; i < argc; i++) {
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[i]));
    if (!code) return 5;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    usleep(100000);
  }
  XCloseDisplay(d);
  return 0;
}
`;

let keysTool = '';
let keysDir = '';

function pressInDialog(title: string, ...keys: string[]) {
  execFileSync(keysTool, [title, ...keys], { timeout: 30000 });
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

/** The pelmar process the driver started, by its parent's id. */
function appPid(s: Session): number | undefined {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const exe = readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0')[0] ?? '';
      if (ppid === s.driver.pid && exe.endsWith('/pelmar')) return Number(entry);
    } catch {
      // Processes come and go while we look.
    }
  }
  return undefined;
}

/** Ends the session and waits for the program to be gone: a second start would hand over to it. */
async function finish(s: Session): Promise<void> {
  const pid = appPid(s);
  await s.close();
  if (pid === undefined) return;
  const end = Date.now() + 30000;
  for (;;) {
    let state: string | undefined;
    try {
      state = readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1]?.[0];
    } catch {
      return;
    }
    if (state === 'Z' || Date.now() > end) return;
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe('project flows in the real window', () => {
  let home = '';
  const env = () => ({ GTK_USE_PORTAL: '0' });
  const folder = () => join(home, 'Documents', 'Pelmar', 'Fire drill');
  let s: Session | undefined;

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-project-'));
    const work = (keysDir = mkdtempSync(join(tmpdir(), 'pelmar-e2e-keys-')));
    writeFileSync(join(work, 'keys.c'), KEYS_SOURCE);
    keysTool = join(work, 'keys');
    execFileSync('c++', ['-x', 'c', '-O1', '-o', keysTool, join(work, 'keys.c'), '-x', 'none', '-lX11', '-lXtst']);
  });
  afterAll(async () => {
    if (s) await finish(s);
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    if (keysDir) rmSync(keysDir, { recursive: true, force: true });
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
    expect(await click(app, '.dm-header__quick [data-command="save"]')).toBe(true);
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
    expect(
      await until(
        () => statusText(first),
        (t) => t !== '',
      ),
    ).toBe('Importing courses is not available yet.');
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
