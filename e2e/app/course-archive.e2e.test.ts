// Course archives in the real window: an edited, saved project goes out as a ".pelmarzip" through
// the save dialog and comes back as a new project folder that opens the same course, from the
// ribbon, a later launch and the command line; a closed dialog or a failed commit leaves nothing.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import { buildDialogKeys, keysFor, type DialogKeys } from '../support/dialog-keys';
import {
  BINARY,
  clickWhenEnabled,
  createCourseFromStart,
  plainSessionEnv,
  ROOT,
  startSession,
  until,
  type Session,
} from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const SAVE_DIALOG = 'Save Course Archive';
const OPEN_DIALOG = 'Open Course Archive';
const PARENT_DIALOG = 'Choose Parent Folder for Restored Course Project';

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
const ADD_SLIDE = `
const store = ${STORE};
store.edit('Add slide', [{ kind: 'insert', target: { type: 'document' }, prop: ['slides'], index: store.doc.slides.length,
  value: { id: arguments[0], kind: 'content', layout: 'fixed', title: arguments[1], objects: [] } }]);
return store.doc.slides.length;
`;

function archiveEntries(file: string): string[] {
  const listing = execFileSync('unzip', ['-Z', '-1', file], {
    encoding: 'utf8',
    env: { ...process.env, LC_ALL: 'C.utf8' },
  });
  return listing.split('\n').filter((l) => l !== '');
}

describe('course archives in the real window', () => {
  // Lower-case letters and digits only, so the dialog stand-in can type the path.
  const home = join(tmpdir(), `pelmar-e2e-archive-${process.pid}`);
  const projects = () => join(home, 'Documents', 'Pelmar');
  const project = () => join(projects(), 'Fire drill');
  const archive = () => join(projects(), 'Fire drill.pelmarzip');
  const extractions = () => {
    const temp = join(home, '.cache', 'pelmar', 'tmp');
    return existsSync(temp) ? readdirSync(temp).filter((n) => n.startsWith('dunmarrow-import-')) : [];
  };
  const stagings = () => readdirSync(projects()).filter((n) => n.startsWith('.dunmarrow-import-'));
  const env = { GTK_USE_PORTAL: '0' };
  let keys: DialogKeys;
  let s: Session | undefined;
  let slides: string[] = [];

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    rmSync(home, { recursive: true, force: true });
    mkdirSync(home, { recursive: true });
    keys = buildDialogKeys();
  });
  afterAll(async () => {
    if (s) await finish(s);
    await removeHome(home);
    keys?.dispose();
  });

  async function start(args: string[] = []) {
    s = await startSession(args, env, { home });
    await s.waitFor('[data-editor-root][data-status="ready"]');
    return s;
  }
  /** Runs a command from the header's File panel. */
  async function fileMenu(app: Session, command: string) {
    expect(await click(app, '[data-command="file"]')).toBe(true);
    await app.waitFor(`[data-file-panel] [data-item-id="${command}"]`);
    expect(await click(app, `[data-file-panel] [data-item-id="${command}"]`)).toBe(true);
  }
  /** Hands a path to the running window the way a second launch does. */
  function secondLaunch(path: string) {
    execFileSync(BINARY, [path], { env: plainSessionEnv(home, env), timeout: 60000 });
  }

  it('saves an edited, saved project as an archive and restores it into a new folder that opens the same course', async () => {
    const app = await start();
    expect(await createCourseFromStart(app, 'Fire drill')).toBe(true);
    expect(
      await until(
        () => headerTitle(app),
        (t) => t === 'Fire drill',
      ),
    ).toBe('Fire drill');
    await app.execute(ADD_SLIDE, ['s-e2e', 'Escape routes']);
    expect(await clickWhenEnabled(app, '.dm-header__quick [data-command="save"]')).toBe(true);
    keys.press('Save course', 'Return');
    expect(
      await until(
        () => statusText(app),
        (t) => t.startsWith('Saved as'),
      ),
    ).toBe(`Saved as Fire drill in ${project()}.`);
    // A saved folder's own files beside the course: the picture, an accessibility report, media.
    await until(
      async () => existsSync(join(project(), 'preview.png')),
      (v) => v,
    );
    writeFileSync(join(project(), 'accessibility-report.json'), '{"checked":true}\n');
    mkdirSync(join(project(), 'assets'), { recursive: true });
    writeFileSync(join(project(), 'assets', 'narration.bin'), Buffer.alloc(24 * 1024 * 1024, 7));
    // An edit after the save: the recovery copy appears, and the archive saves the project first.
    await app.execute(ADD_SLIDE, ['s-e2e-2', 'Assembly point']);
    await until(
      async () => existsSync(join(project(), 'recovery', 'unsaved.json')),
      (v) => v,
    );
    slides = await slideTitles(app);
    for (const file of ['Fire drill.pelmar', 'preview.png', 'recovery/unsaved.json', 'accessibility-report.json']) {
      expect(existsSync(join(project(), file)), file).toBe(true);
    }

    await fileMenu(app, 'save-archive');
    keys.press(SAVE_DIALOG, 'Return');
    expect(
      await until(
        () => statusText(app),
        (t) => t === 'Course archive saved.',
        60000,
      ),
    ).toBe('Course archive saved.');
    writeFileSync(join(ARTIFACTS, 'archive-saved.png'), await app.screenshot());
    expect(readFileSync(join(project(), 'course.zoz.json'), 'utf8')).toContain('Assembly point');
    const entries = archiveEntries(archive());
    expect(entries.at(-1)).toBe('archive-info.json');
    expect(entries).toEqual(
      expect.arrayContaining(['course.zoz.json', 'project.json', 'history/log.jsonl', 'assets/narration.bin']),
    );
    for (const left of ['Fire drill.pelmar', 'preview.png', 'accessibility-report.json', 'recovery/unsaved.json'])
      expect(entries).not.toContain(left);

    // Restore from the ribbon: the archive is chosen in the open dialog, the parent accepted as offered.
    const chosen = join(home, 'restore-me.pelmarzip');
    copyFileSync(archive(), chosen);
    await fileMenu(app, 'open-archive');
    keys.press(OPEN_DIALOG, ...keysFor(chosen), 'Return');
    keys.press(PARENT_DIALOG, 'Return');
    const restored = join(projects(), 'restore-me');
    expect(
      await until(
        () => statusText(app),
        (t) => t.startsWith('Loaded'),
        60000,
      ),
    ).toBe('Loaded "Fire drill"');
    writeFileSync(join(ARTIFACTS, 'archive-restored.png'), await app.screenshot());
    expect(await headerTitle(app)).toBe('Fire drill');
    expect(await slideTitles(app)).toEqual(slides);
    expect(readFileSync(join(restored, 'course.zoz.json'), 'utf8')).toBe(
      readFileSync(join(project(), 'course.zoz.json'), 'utf8'),
    );
    expect(existsSync(join(restored, 'restore-me.pelmar'))).toBe(true);
    expect(readFileSync(join(restored, 'assets', 'narration.bin')).length).toBe(24 * 1024 * 1024);
    expect(existsSync(join(restored, 'preview.png.tmp-1'))).toBe(false);
    expect(extractions()).toEqual([]);
    expect(stagings()).toEqual([]);
  }, 300000);

  it('closing the parent-folder dialog leaves no project and no extraction folder', async () => {
    const app = s!;
    const before = readdirSync(projects()).sort();
    const handed = join(home, 'cancelled.pelmarzip');
    copyFileSync(archive(), handed);
    secondLaunch(handed);
    keys.press(PARENT_DIALOG, 'Escape');
    await until(
      async () => extractions().length,
      (n) => n === 0,
    );
    await new Promise((r) => setTimeout(r, 1000));
    expect(readdirSync(projects()).sort()).toEqual(before);
    expect(extractions()).toEqual([]);
    expect(await headerTitle(app)).toBe('Fire drill');
  }, 180000);

  it('a commit that fails discards the staging folder and opens nothing', async () => {
    const app = s!;
    const handed = join(home, 'taken.pelmarzip');
    copyFileSync(archive(), handed);
    const taken = join(projects(), 'taken');
    secondLaunch(handed);
    keys.press(PARENT_DIALOG, 'Return');
    // Someone else takes the reserved name while the staging folder fills.
    const end = Date.now() + 60000;
    while (stagings().length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 2));
    expect(stagings()).toHaveLength(1);
    mkdirSync(taken);
    writeFileSync(join(taken, 'someone-else.txt'), 'mine');
    const message = await until(
      () => statusText(app),
      (t) => t !== '' && !t.startsWith('Loaded'),
      60000,
    );
    expect(message).toBe(
      'A file or folder already uses this project name. Choose a different name; nothing will be replaced.',
    );
    expect(readdirSync(taken)).toEqual(['someone-else.txt']);
    expect(
      await until(
        async () => stagings().length,
        (n) => n === 0,
      ),
    ).toBe(0);
    expect(extractions()).toEqual([]);
    writeFileSync(join(ARTIFACTS, 'archive-commit-failed.png'), await app.screenshot());
    await finish(app);
    s = undefined;
  }, 180000);

  it('started with an archive path, the program restores it', async () => {
    // The page takes the archive as it mounts; its dialog may come up before the driver sees
    // the editor ready, and the driver waits while a dialog of the window is open.
    // The dialog may come up before the session is made, so the keys wait for it meanwhile.
    const answered = keys.pressSoon(PARENT_DIALOG, 'Return');
    const app = (s = await startSession([join(home, 'restore-me.pelmarzip')], env, { home }));
    await answered;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    expect(
      await until(
        () => statusText(app),
        (t) => t.startsWith('Loaded'),
        60000,
      ),
    ).toBe('Loaded "Fire drill"');
    expect(await slideTitles(app)).toEqual(slides);
    // The first restore kept its name, so this one takes the first free one.
    const second = join(projects(), 'restore-me (2)');
    expect(existsSync(join(second, 'course.zoz.json'))).toBe(true);
    expect(existsSync(join(second, 'restore-me (2).pelmar'))).toBe(true);
    expect(extractions()).toEqual([]);
    writeFileSync(join(ARTIFACTS, 'archive-restored-at-start.png'), await app.screenshot());
  }, 180000);
});
