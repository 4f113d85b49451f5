// Course data and script kit exports in the real window: the folder comes from the shell's folder
// dialog, a folder holding files or lying inside the project is refused, and the status line says
// what was written; the exported folder is read back with the standard tools.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import { buildDialogKeys, keysFor, type DialogKeys } from '../support/dialog-keys';
import { clickWhenEnabled, createCourseFromStart, ROOT, startSession, until, type Session } from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const DATA_DIALOG = 'Export Course Data';
const KIT_DIALOG = 'Export Script Kit';
const SEPARATE = 'Destination folder must be separate from the open project folder.';

const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true',
    [css],
  );
const STORE = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('document')";
const statusText = (s: Session) =>
  s.execute<string>('return document.querySelector(".dm-status-toast__text")?.textContent ?? ""');
const toastShown = (s: Session) =>
  s.execute<boolean>('return document.querySelector("[data-status-toast]")?.dataset.statusToastVisible === "true"');
/** Dismisses the status line, so that the next text shows even when it repeats the last one. */
async function clearStatus(s: Session) {
  await click(s, '.dm-status-toast__close');
  await until(
    () => toastShown(s),
    (v) => !v,
  );
}
const EDIT = `
const store = ${STORE};
const photo = { id: 'asset-photo', type: 'image', uri: 'assets/photo.png', mimeType: 'image/png', altText: 'Exit sign' };
store.edit('Add photo', [
  store.doc.assets
    ? { kind: 'insert', target: { type: 'document' }, prop: ['assets'], index: store.doc.assets.length, value: photo }
    : { kind: 'set', target: { type: 'document' }, prop: ['assets'], after: [photo] },
  { kind: 'insert', target: { type: 'document' }, prop: ['slides'], index: store.doc.slides.length,
    value: { id: 's-e2e', kind: 'content', layout: 'fixed', title: '1. Escape routes', objects: [
      { id: 'o-photo', type: 'image', name: 'Photo', scriptName: 'ExitSign', bounds: { x: 0, y: 0, width: 10, height: 10 },
        image: { assetId: 'asset-photo' } } ] } },
]);
return store.doc.slides.length;
`;

describe('course exports in the real window', () => {
  // Lower-case letters and digits only below the home, so the dialog stand-in can type the paths.
  const home = join(tmpdir(), `pelmar-e2e-export-${process.pid}`);
  const project = () => join(home, 'Documents', 'Pelmar', 'Fire drill');
  const env = { GTK_USE_PORTAL: '0' };
  let keys: DialogKeys;
  let s: Session | undefined;

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    rmSync(home, { recursive: true, force: true });
    for (const f of ['data', 'kit', 'full']) mkdirSync(join(home, 'exports', f), { recursive: true });
    writeFileSync(join(home, 'exports', 'full', 'notes.txt'), 'keep me');
    keys = buildDialogKeys();
  });
  afterAll(async () => {
    if (s) await finish(s);
    await removeHome(home);
    keys?.dispose();
  });

  /** Runs a command from the header's File panel, once the panel opens (not while a save ends). */
  async function fileMenu(app: Session, command: string) {
    const item = `[data-file-panel] [data-item-id="${command}"]`;
    const shown = await until(
      async () => {
        const there = () => app.execute<boolean>('return !!document.querySelector(arguments[0])', [item]);
        if (!(await there())) await click(app, '[data-command="file"]');
        await new Promise((r) => setTimeout(r, 300));
        return there();
      },
      (v) => v,
    );
    expect(shown).toBe(true);
    expect(await click(app, item)).toBe(true);
  }
  /** Runs an export command, choosing `folder` in its dialog, and gives the status it ends with. */
  async function exportTo(app: Session, command: string, dialog: string, folder: string): Promise<string> {
    await clearStatus(app);
    await fileMenu(app, command);
    keys.press(dialog, ...keysFor(folder + '/'), 'Return');
    await until(
      () => toastShown(app),
      (v) => v,
      60000,
    );
    return statusText(app);
  }

  it('exports a saved course, refusing a folder with files in it and one inside the project', async () => {
    s = await startSession([], env, { home });
    const app = s;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    expect(await createCourseFromStart(app, 'Fire drill')).toBe(true);
    await until(
      () => app.execute<string>('return document.querySelector(".dm-header__title")?.textContent ?? ""'),
      (t) => t === 'Fire drill',
    );
    expect(await clickWhenEnabled(app, '.dm-header__quick [data-command="save"]')).toBe(true);
    keys.press('Save course', 'Return');
    await until(
      () => statusText(app),
      (t) => t.startsWith('Saved as'),
      60000,
    );
    mkdirSync(join(project(), 'assets'), { recursive: true });
    writeFileSync(join(project(), 'assets', 'photo.png'), 'not really a picture');
    await app.execute(EDIT);
    await clearStatus(app);
    expect(await clickWhenEnabled(app, '.dm-header__quick [data-command="save"]')).toBe(true);
    await until(
      () => app.execute<string>('return document.querySelector(".dm-header")?.textContent ?? ""'),
      (t) => t.includes('Project saved.'),
      60000,
    );
    const before = readdirSync(project(), { recursive: true }).sort();

    expect(await exportTo(app, 'export-course-data', DATA_DIALOG, join(home, 'exports', 'full'))).toBe(
      'Choose an empty project folder. Existing files and folders will not be replaced.',
    );
    expect(readdirSync(join(home, 'exports', 'full'))).toEqual(['notes.txt']);
    mkdirSync(join(project(), 'inside'));
    expect(await exportTo(app, 'export-course-data', DATA_DIALOG, join(project(), 'inside'))).toBe(SEPARATE);
    expect(readdirSync(join(project(), 'inside'))).toEqual([]);
    rmSync(join(project(), 'inside'), { recursive: true });

    const data = join(home, 'exports', 'data');
    expect(await exportTo(app, 'export-course-data', DATA_DIALOG, data)).toBe('Course data exported.');
    writeFileSync(join(ARTIFACTS, 'course-data-exported.png'), await app.screenshot());
    expect(readdirSync(project(), { recursive: true }).sort()).toEqual(before);
    expect(readFileSync(join(data, 'course.zoz.json'))).toEqual(readFileSync(join(project(), 'course.zoz.json')));
    expect(readFileSync(join(data, 'assets', 'photo.png'), 'utf8')).toBe('not really a picture');
    const manifest = JSON.parse(readFileSync(join(data, 'manifest.json'), 'utf8'));
    const checkList = manifest.files.map((f: any) => `${f.sha256}  ${f.path}`).join('\n') + '\n';
    execFileSync('sha256sum', ['--quiet', '-c', '-'], { cwd: data, input: checkList });
    expect(readFileSync(join(data, 'outline.md'), 'utf8')).toContain('Slide 2: 1\\. Escape routes (`s-e2e`)');
    // The exported folder's listing, kept beside the window's screenshots.
    const listing = execFileSync('ls', ['-lR', '--time-style=+', '.'], { cwd: data, encoding: 'utf8' });
    writeFileSync(join(ARTIFACTS, 'course-data-listing.txt'), listing);
    // Closing the folder dialog exports nothing.
    await clearStatus(app);
    await fileMenu(app, 'export-course-data');
    keys.press(DATA_DIALOG, 'Escape');
    await new Promise((r) => setTimeout(r, 1000));
    expect(await toastShown(app)).toBe(false);
  }, 300000);

  it('exports the script kit with the course script names, and refuses the project folder', async () => {
    const app = s!;
    expect(await exportTo(app, 'export-script-kit', KIT_DIALOG, project())).toBe(
      'Choose a folder outside the open project for the script kit.',
    );
    const kit = join(home, 'exports', 'kit');
    expect(await exportTo(app, 'export-script-kit', KIT_DIALOG, kit)).toBe(
      'Script kit exported: pelmar.d.ts, README.md and SKILL.md.',
    );
    writeFileSync(join(ARTIFACTS, 'script-kit-exported.png'), await app.screenshot());
    expect(readdirSync(kit).sort()).toEqual(['README.md', 'SKILL.md', 'pelmar.d.ts']);
    expect(readFileSync(join(kit, 'pelmar.d.ts'), 'utf8')).toContain('type ScriptName = "ExitSign";');
    expect(readFileSync(join(kit, 'README.md'), 'utf8')).toContain('| s-e2e | `ExitSign` | image | base | - |');
    expect(existsSync(join(project(), 'pelmar.d.ts'))).toBe(false);
  }, 180000);
});
