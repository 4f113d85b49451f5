// The stage fixture in the editor's Preview inside the real window: a click changes a state and
// the video, made by ffmpeg at test time, plays through WebKitGTK's GStreamer back end.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, describe, expect, it } from 'vitest';

import { ensureCourseFile, FolderProjectStore, OperationLog, saveProject } from '../../packages/ops/src/index';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { stageCourse } from '../../packages/runtime/demo/stage-fixture';
import { makeFixtureMedia } from '../../packages/runtime/test/browser-harness';
import { ROOT, startSession, until } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const made: string[] = [];

afterAll(() => {
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

async function stageProject(): Promise<string> {
  const parent = mkdtempSync(join(tmpdir(), 'pelmar-e2e-stage-'));
  made.push(parent);
  const root = join(parent, 'stage');
  mkdirSync(root);
  makeFixtureMedia(root, 'assets');
  const doc = structuredClone(stageCourse) as Record<string, any>;
  for (const a of doc.assets) a.uri = String(a.uri).replace(/^media\//, 'assets/');
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  await saveProject(store, doc as never, new OperationLog(doc as never), 0, { savedRevision: -1 });
  await ensureCourseFile(store, 'stage');
  return join(root, 'stage.pelmar');
}

describe('stage fixture in the desktop Preview', () => {
  it('a click changes a state and the video plays', async () => {
    const file = await stageProject();
    const app = await startSession([file]);
    try {
      await app.waitFor('[data-editor-root][data-status="ready"]');
      const toggle = await app.waitFor('.dm-header [data-command="toggle-preview"]');
      await app.request('POST', `/session/${app.id}/element/${toggle}/click`, {});
      await app.waitFor('[data-preview-player] .dm-player [data-ccf-object="btn"]');
      const state = (id: string) => app.execute<string | null>(`return document.querySelector('[data-preview-player] [data-ccf-object="${id}"]')?.getAttribute('data-ccf-state') ?? null;`);
      expect(await state('lamp')).toBe('Off');
      const btn = await app.waitFor('[data-preview-player] [data-ccf-object="btn"]');
      await app.request('POST', `/session/${app.id}/element/${btn}/click`, {});
      expect(await until(() => state('lamp'), (v) => v === 'On')).toBe('On');
      expect(await state('btn')).not.toBe('Normal');
      const play = await app.waitFor('[data-preview-player] [data-ccf-object="play"]');
      await app.request('POST', `/session/${app.id}/element/${play}/click`, {});
      const video = `const v = document.querySelector('[data-preview-player] [data-ccf-object="vid"] video');`;
      const facts = await until(
        () => app.execute<{ time: number; paused: boolean; error: number | null; width: number; src: string }>(
          `${video} return { time: v.currentTime, paused: v.paused, error: v.error && v.error.code, width: v.videoWidth, src: v.currentSrc };`,
        ),
        (f) => f.time > 0.5 || f.error !== null,
        30000,
      );
      expect(facts.error).toBeNull();
      expect(facts.width).toBe(320);
      expect(facts.time).toBeGreaterThan(0.5);
      mkdirSync(ARTIFACTS, { recursive: true });
      writeFileSync(join(ARTIFACTS, 'stage-media-preview.png'), await app.screenshot());
    } finally {
      await app.close();
    }
  }, 180000);
});
