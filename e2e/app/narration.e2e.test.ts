// Narration decoded by WebKitGTK's Web Audio in the real window: spoken WAV, MP3 and Ogg files
// (espeak-ng and sox) on three slides of a saved course, each clip's length within 50 ms of soxi;
// and whether the window reports reduced motion when GTK's animations are turned off.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, describe, expect, it } from 'vitest';

import {
  ensureCourseFile,
  FolderProjectStore,
  OperationLog,
  saveProject,
  set_slide_narration,
} from '../../packages/ops/src/index';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { startSession, until } from '../support/webdriver';

const made: string[] = [];
afterAll(() => {
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

const has = (tool: string) => {
  try {
    execFileSync('which', [tool], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
const ready = has('espeak-ng') && has('sox') && has('soxi');
const FILES = ['speech.wav', 'speech.mp3', 'speech.ogg'];

function speech(dir: string) {
  execFileSync('espeak-ng', ['-w', join(dir, 'speech.wav'), 'Adjust your chair so your feet rest flat on the floor.']);
  execFileSync('sox', [join(dir, 'speech.wav'), join(dir, 'speech.mp3')]);
  execFileSync('sox', [join(dir, 'speech.wav'), join(dir, 'speech.ogg')]);
}

async function narratedProject(media: string): Promise<string> {
  const parent = mkdtempSync(join(tmpdir(), 'pelmar-e2e-narration-'));
  made.push(parent);
  const root = join(parent, 'narration');
  mkdirSync(root);
  const slide = (i: number) => ({ id: `s${i}`, kind: 'content', layout: 'fixed', title: `Slide ${i}`, objects: [] });
  const doc = {
    schemaVersion: '0.1.0',
    id: 'narration',
    title: 'Narration',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: [slide(1), slide(2), slide(3)],
  } as Record<string, unknown>;
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  const log = new OperationLog(doc as never);
  for (const [i, name] of FILES.entries()) {
    const bytes = new Uint8Array(readFileSync(join(media, name)));
    await set_slide_narration(
      { doc: doc as never, log, author: 'user' },
      { slideId: `s${i + 1}`, bytes, fileName: name },
      store,
    );
  }
  await saveProject(store, doc as never, log, 0, { savedRevision: -1 });
  await ensureCourseFile(store, 'narration');
  return join(root, 'narration.pelmar');
}

describe.skipIf(!ready)('narration in the desktop window', () => {
  it('decodes WAV, MP3 and Ogg through WebKitGTK within 50 ms of soxi', async () => {
    const media = mkdtempSync(join(tmpdir(), 'pelmar-e2e-speech-'));
    made.push(media);
    speech(media);
    const file = await narratedProject(media);
    const app = await startSession([file]);
    try {
      await app.waitFor('[data-editor-root][data-status="ready"]');
      for (const [i, name] of FILES.entries()) {
        await app.execute(`document.querySelector('[data-slide-id="s${i + 1}"]')?.click();`);
        const seconds = await until(
          () =>
            app.execute<string | null>(
              `return document.querySelector('[data-narration-id] [data-duration-seconds]')?.getAttribute('data-duration-seconds') ?? (document.querySelector('[data-waveform-note]')?.textContent ?? null);`,
            ),
          (v) => v !== null && v !== 'Reading audio…',
          20_000,
        );
        const expected = Number(
          execFileSync('soxi', ['-D', join(media, name)])
            .toString()
            .trim(),
        );
        expect(Math.abs(Number(seconds) - expected), `${name}: ${seconds}`).toBeLessThanOrEqual(0.05);
        const bars = await app.execute<number>(`return document.querySelectorAll('[data-waveform] rect').length;`);
        expect(bars, name).toBe(480);
      }
    } finally {
      await app.close();
    }
  }, 120_000);

  it('reports reduced motion exactly when GTK animations are turned off', async () => {
    const reducedIn = async (settings: string | undefined) => {
      const home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-gtk-'));
      made.push(home);
      if (settings !== undefined) {
        mkdirSync(join(home, '.config', 'gtk-3.0'), { recursive: true });
        writeFileSync(join(home, '.config', 'gtk-3.0', 'settings.ini'), settings);
      }
      const app = await startSession([], {}, { home });
      try {
        await app.waitFor('[data-editor-root][data-status="ready"]');
        return await app.execute<boolean>(`return matchMedia('(prefers-reduced-motion: reduce)').matches;`);
      } finally {
        await app.close();
      }
    };
    expect(await reducedIn(undefined)).toBe(false);
    expect(await reducedIn('[Settings]\ngtk-enable-animations=false\n')).toBe(true);
  }, 90_000);
});
