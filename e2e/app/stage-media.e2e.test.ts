// The stage fixture in the editor's Preview inside the real window: a click changes a state, and the
// clip made by ffmpeg at test time plays in the video object through WebKitGTK's GStreamer back end.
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
  it('a click changes a state, and the clip decodes and plays through GStreamer', async () => {
    const file = await stageProject();
    const app = await startSession([file]);
    try {
      await app.waitFor('[data-editor-root][data-status="ready"]');
      await app.waitFor('[data-region=stage] [data-ccf-object="btn"]');
      const toggle = await app.waitFor('.dm-header [data-command="toggle-preview"]');
      await app.request('POST', `/session/${app.id}/element/${toggle}/click`, {});
      const mode = await until(
        () =>
          app.execute<string | null>(
            `return document.querySelector('.dm-preview')?.getAttribute('data-preview-mode') ?? null;`,
          ),
        (v) => v !== null,
      );
      // No course script: the player runs in the editor page itself.
      expect(mode).toBe('off');
      await app.waitFor('[data-preview-player] .dm-player [data-ccf-object="btn"]');
      const state = (id: string) =>
        app.execute<string | null>(
          `return document.querySelector('[data-preview-player] [data-ccf-object="${id}"]')?.getAttribute('data-ccf-state') ?? null;`,
        );
      expect(await state('lamp')).toBe('Off');
      const btn = await app.waitFor('[data-preview-player] [data-ccf-object="btn"]');
      await app.request('POST', `/session/${app.id}/element/${btn}/click`, {});
      expect(
        await until(
          () => state('lamp'),
          (v) => v === 'On',
        ),
      ).toBe('On');
      expect(await state('btn')).not.toBe('Normal');
      // The video object itself plays in the window: its clip reaches GStreamer as a blob of the file's bytes.
      // GStreamer can take long to start on a loaded machine (a new user's plug-in registry is built
      // first), so the script may run for up to 80 s.
      await app.waitFor('[data-preview-player] [data-ccf-object="vid"] video');
      await app.request('POST', `/session/${app.id}/timeouts`, { script: 90000 });
      const played = await app.executeAsync<{
        width?: number;
        time?: number;
        error?: number | null;
        timeout?: boolean;
        src?: string;
        ready?: number;
        network?: number;
      }>(
        `const done = arguments[0];
         const v = document.querySelector('[data-preview-player] [data-ccf-object="vid"] video');
         const check = () => {
           if (v.error) return done({ error: v.error.code, src: v.currentSrc });
           if (v.currentTime > 0.3) return done({ width: v.videoWidth, time: v.currentTime, src: v.currentSrc });
           // A play asked before the clip's address arrived is dropped when the source is set; ask again.
           if (v.paused && v.readyState >= 2) v.play().catch(() => undefined);
           setTimeout(check, 100);
         };
         v.muted = true;
         v.play().catch(() => undefined);
         check();
         setTimeout(() => done({ timeout: true, src: v.currentSrc, ready: v.readyState, network: v.networkState }), 80000);`,
        [],
      );
      expect(played.src).toMatch(/^blob:/);
      expect(
        await app.execute<boolean>(
          `return !document.querySelector('[data-preview-player]').textContent.includes('Missing video');`,
        ),
      ).toBe(true);
      expect(played.width, JSON.stringify(played)).toBe(320);
      expect(played.time).toBeGreaterThan(0.3);
      mkdirSync(ARTIFACTS, { recursive: true });
      writeFileSync(join(ARTIFACTS, 'stage-media-preview.png'), await app.screenshot());
    } catch (error) {
      mkdirSync(ARTIFACTS, { recursive: true });
      // A page that crashed has no screenshot; the error that led there is the one to report.
      const shot = await app.screenshot().catch(() => undefined);
      if (shot) writeFileSync(join(ARTIFACTS, 'stage-media-failed.png'), shot);
      throw error;
    } finally {
      await app.close();
    }
  }, 180000);
});
