// Course settings in the real window: a template and the variables CSV are written through the host's
// save dialog into the project folder, and a declined dialog writes nothing.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import { buildDialogKeys, type DialogKeys } from '../support/dialog-keys';
import { clickWhenEnabled, createCourseFromStart, ROOT, startSession, until, type Session } from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
let keys: DialogKeys | undefined;

const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true',
    [css],
  );
const typeInto = (s: Session, css: string, value: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el) return false; el.value = arguments[1]; el.dispatchEvent(new Event("input", { bubbles: true })); return true',
    [css, value],
  );
const text = (s: Session, css: string) =>
  s.execute<string>('return document.querySelector(arguments[0])?.textContent?.trim() ?? ""', [css]);
const statusText = (s: Session) =>
  s.execute<string>('return document.querySelector(".dm-status-toast__text")?.textContent ?? ""');

describe('course settings in the real window', () => {
  let home = '';
  let s: Session | undefined;
  const folder = () => join(home, 'Documents', 'Pelmar', 'Fire drill');

  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-settings-'));
    keys = buildDialogKeys();
  });
  afterAll(async () => {
    if (s) await finish(s);
    await removeHome(home);
    keys?.dispose();
  });

  it('saves a template and exports the variables into the project folder; a declined dialog writes nothing', async () => {
    s = await startSession([], { GTK_USE_PORTAL: '0' }, { home });
    const app = s;
    await app.waitFor('[data-editor-root][data-status="ready"]');
    expect(await createCourseFromStart(app, 'Fire drill')).toBe(true);
    await until(
      () => app.execute<boolean>('return !document.querySelector(".dm-new-course-dialog[open]")'),
      (closed) => closed,
    );
    // A save asked while the new course is still being set up is turned away with a status line,
    // as it is for the author, who asks again.
    for (let attempt = 1; ; attempt++) {
      expect(await clickWhenEnabled(app, '.dm-header__quick [data-command="save"]')).toBe(true);
      try {
        await keys!.pressSoon('Save course', 'Return');
        break;
      } catch (error) {
        if (attempt === 3)
          throw new Error(`No "Save course" dialog: ${(error as Error).message}; status "${await statusText(app)}"`, {
            cause: error,
          });
      }
    }
    await until(
      () => statusText(app),
      (t) => t.startsWith('Saved as'),
    );
    expect(existsSync(join(folder(), 'course.zoz.json'))).toBe(true);

    expect(await click(app, '[data-course-settings]')).toBe(true);
    await app.waitFor('[data-course-settings-workspace][open]');
    expect(await click(app, '[data-section-nav="advanced"]')).toBe(true);
    await app.waitFor('[data-action="save-template"]');
    expect(await typeInto(app, '[data-template-name]', 'Drill kit')).toBe(true);
    expect(await click(app, '[data-action="save-template"]')).toBe(true);
    keys!.press('Save Template', 'Return');
    const saved = await until(
      () => text(app, '[data-templates-message]'),
      (t) => t.startsWith('Saved template'),
    );
    expect(saved).toMatch(/^Saved template "Drill kit" \(\d+ slides?\)\.$/);
    const template = join(folder(), 'drill-kit.dmtemplate.json');
    expect(existsSync(template)).toBe(true);
    const bundle = JSON.parse(readFileSync(template, 'utf8')) as { format: string; files: Record<string, string> };
    expect(bundle.format).toBe('dunmarrow-template-bundle');
    expect(JSON.parse(Buffer.from(bundle.files['template.json']!, 'base64').toString('utf8')).name).toBe('Drill kit');

    expect(await typeInto(app, '[data-template-name]', 'Second kit')).toBe(true);
    expect(await click(app, '[data-action="save-template"]')).toBe(true);
    keys!.press('Save Template', 'Escape');
    const declined = await until(
      () => text(app, '[data-templates-message]'),
      (t) => t.includes('it was not saved to a file'),
    );
    expect(declined).toBe('Template "Second kit" is ready to use here; it was not saved to a file.');
    expect(readdirSync(folder()).filter((f) => f.includes('second-kit'))).toEqual([]);

    expect(await click(app, '[data-section-nav="variables"]')).toBe(true);
    await app.waitFor('[data-section="variables"] [data-action="export-csv"]');
    expect(await click(app, '[data-section="variables"] [data-action="export-csv"]')).toBe(true);
    keys!.press('Export Variables', 'Return');
    const csv = join(folder(), 'variables.csv');
    await until(
      async () => existsSync(csv),
      (there) => there,
    );
    expect(readFileSync(csv, 'utf8').split(/\r?\n/)[0]).toBe('name,type,initialValue');
    writeFileSync(join(ARTIFACTS, 'course-settings-variables.png'), await app.screenshot());
  }, 240000);
});
