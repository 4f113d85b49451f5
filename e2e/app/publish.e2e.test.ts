// Publishing in the real window: the dialog builds and checks a SCORM 1.2 package of a new course,
// runs the accessibility check, saves the package through the save dialog and shows it in the
// file manager (a stand-in on the test's session bus).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import { buildDialogKeys, type DialogKeys } from '../support/dialog-keys';
import { startFileManagerStub, type FileManagerStub } from '../support/file-manager-stub';
import { createCourseFromStart, ROOT, startSession, until, type Session } from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true',
    [css],
  );
const text = (s: Session, css: string) =>
  s.execute<string>('return document.querySelector(arguments[0])?.textContent?.trim() ?? ""', [css]);

describe('publishing in the real window', () => {
  // Lower-case letters and digits only, so the dialog stand-in could type a path.
  const home = join(tmpdir(), `pelmar-e2e-publish-${process.pid}`);
  let keys: DialogKeys;
  let files: FileManagerStub;
  let s: Session | undefined;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    rmSync(home, { recursive: true, force: true });
    mkdirSync(join(home, 'Downloads'), { recursive: true });
    keys = buildDialogKeys();
    files = await startFileManagerStub();
  });
  afterAll(async () => {
    if (s) await finish(s);
    files?.stop();
    keys?.dispose();
    await removeHome(home);
  });

  it('builds SCORM 1.2, checks accessibility, saves the package and shows it in its folder', async () => {
    s = await startSession([], { GTK_USE_PORTAL: '0' }, { home });
    const app = s;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    expect(await createCourseFromStart(app, 'Fire drill')).toBe(true);
    // The course is still opening while the button is disabled; a click then does nothing.
    await app.waitFor('.dm-header [data-command="publish"]:not([aria-disabled="true"])', 60000);
    expect(await click(app, '.dm-header [data-command="publish"]')).toBe(true);
    await app.waitFor('.dm-publish-dialog[open]');
    expect(
      await until(
        () => text(app, '[data-publish-status]'),
        (t) => !t.includes('in progress') && t !== '',
        120000,
      ),
    ).toBe('Validated package; not yet run in an LMS');
    expect(await text(app, '[data-publish-readiness] strong')).toBe('SCORM 1.2 package ready to download.');
    writeFileSync(join(ARTIFACTS, 'publish-ready.png'), await app.screenshot());

    expect(await click(app, '[data-accessibility-check]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-scorecard-summary]'),
        (t) => t !== '',
        120000,
      ),
    ).not.toBe('');
    writeFileSync(join(ARTIFACTS, 'publish-scorecard.png'), await app.screenshot());
    // The new course is kept in memory only: no report file is claimed for a folder it has not got.
    expect(await text(app, '.dm-scorecard__note')).toBe('');

    const name = (await app.execute<string>(
      'return document.querySelector("[data-publish-download]").getAttribute("title")',
    ))!.replace(/^Download /, '');
    expect(name).toMatch(/^Fire-drill\.scorm12\.zip$/);
    expect(await click(app, '[data-publish-download]')).toBe(true);
    keys.press('Save Published Course Package', 'Return');
    const saved = join(home, 'Downloads', name);
    expect(
      await until(
        () => text(app, '.dm-publish-dialog__saved p'),
        (t) => t.startsWith('Saved'),
        60000,
      ),
    ).toBe(`Saved ${name} in Downloads`);
    expect(existsSync(saved)).toBe(true);
    expect(execFileSync('unzip', ['-t', '-q', saved], { encoding: 'utf8' })).toMatch(/No errors detected/);
    expect(execFileSync('unzip', ['-Z', '-1', saved], { encoding: 'utf8' }).split('\n')).toEqual(
      expect.arrayContaining(['imsmanifest.xml', 'index.html', 'runtime.js', 'course.zoz.json']),
    );
    writeFileSync(join(ARTIFACTS, 'publish-saved.png'), await app.screenshot());
    // The package was streamed into the host's prepared file, hashed there and copied to the chosen name.
    const temp = join(home, '.cache', 'pelmar', 'tmp');
    const prepared = () => readdirSync(temp).filter((n) => n.startsWith('dunmarrow-publish-'));
    const first = prepared();
    expect(first).toHaveLength(1);
    expect(readFileSync(join(temp, first[0]!)).equals(readFileSync(saved))).toBe(true);
    const shown = await app.execute<string>(
      'return document.querySelector("[data-publish-sha256]")?.textContent?.trim() ?? ""',
    );
    expect(shown).toBe(createHash('sha256').update(readFileSync(saved)).digest('hex'));

    expect(await click(app, '.dm-publish-dialog__saved button')).toBe(true);
    expect(
      await until(
        async () => files.shown(),
        (uris) => uris.length > 0,
        20000,
      ),
    ).toEqual([pathToFileURL(saved).href]);
    expect(await text(app, '.dm-publish-dialog__saved [role="alert"]')).toBe('');

    // The review destination rebuilds with the chosen standard.
    expect(await click(app, 'input[name="dm-publish-destination"][value="kvw"]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-publish-readiness] strong'),
        (t) => t.endsWith('ready to send to Kestrova.'),
        120000,
      ),
    ).toBe('SCORM 1.2 package ready to send to Kestrova.');
    // Nothing is sent without a key.
    expect(await click(app, '[data-kestrova-publish]')).toBe(true);
    expect(
      await until(
        () => text(app, '[data-kestrova-error]'),
        (t) => t !== '',
        20000,
      ),
    ).toBe('Enter your Kestrova API key before publishing.');
    writeFileSync(join(ARTIFACTS, 'publish-kestrova.png'), await app.screenshot());

    // Closing the dialog lets the prepared file go; the saved package stays.
    expect(await click(app, '.dm-publish-dialog__footer button')).toBe(true);
    expect(
      await until(
        async () => prepared(),
        (names) => names.length === 0,
        20000,
      ),
    ).toEqual([]);
    expect(existsSync(saved)).toBe(true);
  }, 300000);
});
