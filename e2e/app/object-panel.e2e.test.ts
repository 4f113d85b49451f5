// The object panel in the real window: a caption file chosen through the file input imports as
// SubRip by its name, a state an interaction uses sends the author to that interaction, and the
// panel is kept as a screenshot to compare with Chromium's.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, describe, expect, it } from 'vitest';

import { ensureCourseFile, FolderProjectStore, OperationLog, saveProject } from '../../packages/ops/src/index';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { stageCourse } from '../../packages/runtime/demo/stage-fixture';
import { finish } from '../support/app-process';
import { piniaStore, ROOT, startSession, textOf, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const made: string[] = [];
afterAll(() => {
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

async function project(): Promise<{ file: string; dir: string }> {
  const dir = mkdtempSync(join(tmpdir(), 'pelmar-e2e-object-panel-'));
  made.push(dir);
  const root = join(dir, 'stage');
  mkdirSync(root);
  const doc = structuredClone(stageCourse) as Record<string, any>;
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  await saveProject(store, doc as never, new OperationLog(doc as never), 0, { savedRevision: -1 });
  await ensureCourseFile(store, 'stage');
  return { file: join(root, 'stage.pelmar'), dir };
}

/** axe-core in the window: serious and critical findings inside the element. */
async function axeFindings(s: Session, css: string): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await s.execute(axe);
  return s.executeAsync<string[]>(
    `const done = arguments[arguments.length - 1];
     window.axe.run(document.querySelector(arguments[0])).then((r) => done(r.violations
       .filter((v) => v.impact === 'serious' || v.impact === 'critical')
       .map((v) => v.id + ' (' + v.nodes.length + ')')));`,
    [css],
  );
}

const click = (s: Session, css: string) => s.execute(`document.querySelector(${JSON.stringify(css)}).click()`);
async function select(s: Session, objectId: string) {
  await s.execute(`${piniaStore('selection')}.selectObject(${JSON.stringify(objectId)})`);
  await s.waitFor(`#dm-inspector-panel [data-object-panel][data-object-id="${objectId}"]`);
}

describe('the object panel in the desktop window', () => {
  it('imports CAPTIONS.SRT chosen through the file input, and a used state leads to its interaction', async () => {
    const { file, dir } = await project();
    const captions = join(dir, 'CAPTIONS.SRT');
    writeFileSync(
      captions,
      '1\n00:00:00,500 --> 00:00:02,000\nFirst line\n\n2\n00:00:02,000 --> 00:00:03,250\nSecond line\n',
    );
    const s = await startSession([file]);
    try {
      await s.waitFor('[data-editor-root][data-status="ready"]');
      await s.waitFor('[data-region=stage] [data-edit-object="vid"]');
      await select(s, 'vid');
      await s.waitFor('#dm-inspector-panel [data-setting="object.captions"]');
      writeFileSync(join(ARTIFACTS, 'object-panel-video-window.png'), await s.screenshot());

      const input = await s.waitFor('#dm-inspector-panel [data-caption-file]');
      await s.request('POST', `/session/${s.id}/element/${input}/value`, { text: captions });
      const status = await until(
        () => textOf(s, '#dm-inspector-panel [data-caption-status]'),
        (t) => t !== '',
      );
      expect(status).toBe('Imported 2 cue(s) from CAPTIONS.SRT.');
      expect(await textOf(s, '#dm-captions-title')).toBe('Closed captions (2)');
      expect(
        await s.execute<string>(`return document.querySelector('#dm-inspector-panel [data-caption-file]').value`),
      ).toBe('');
      writeFileSync(join(ARTIFACTS, 'object-panel-captions-window.png'), await s.screenshot());
      expect(await axeFindings(s, '#dm-inspector-panel [data-inspector-section="object:media"]')).toEqual([]);

      // The lamp's On state is what the button's click switches to: it cannot be deleted from here.
      await select(s, 'lamp');
      await click(s, '#inspector-states-tab');
      await s.waitFor('[data-state="On"]');
      await s.execute(
        `[...document.querySelectorAll('[data-state="On"] button')].find((b) => b.textContent.trim() === 'Delete').click()`,
      );
      await s.waitFor('[data-state="On"] [role="alertdialog"]');
      expect(await textOf(s, '[data-state="On"] [role="alertdialog"] p')).toMatch(
        /^"On" is used by \d+ interactions?\./,
      );
      await s.execute(
        `[...document.querySelectorAll('[data-state="On"] [role="alertdialog"] button')].find((b) => b.textContent.trim() === 'Show in Interactions').click()`,
      );
      await until(
        () =>
          s.execute<string | null>(
            `return document.querySelector('#inspector-triggers-tab')?.getAttribute('aria-selected') ?? null`,
          ),
        (v) => v === 'true',
      );
      const filter = await s.execute<string[] | null>(`return ${piniaStore('selection')}.triggerReferenceFilter`);
      expect(filter?.length).toBeGreaterThan(0);
      writeFileSync(join(ARTIFACTS, 'object-panel-state-users-window.png'), await s.screenshot());
    } finally {
      await finish(s);
    }
  }, 180_000);

  it('shows the sample course text box panel as Chromium does (screenshot kept)', async () => {
    const s = await startSession();
    try {
      await s.waitFor('[data-editor-root][data-status="ready"]');
      await click(s, '.dm-empty-state [data-command="sample"]');
      await s.waitFor('[data-region=stage] [data-edit-object="w-intro"]');
      await select(s, 'w-intro');
      expect(await textOf(s, '#dm-inspector-panel [data-geometry-badge]')).toBe('base');
      expect(
        await s.execute<string>(`return document.querySelector('#dm-inspector-panel [data-geometry="width"]').value`),
      ).toBe('560');
      writeFileSync(join(ARTIFACTS, 'object-panel-text-box-window.png'), await s.screenshot());
    } finally {
      await finish(s);
    }
  }, 120_000);
});
