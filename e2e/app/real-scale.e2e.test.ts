// A course shaped like a large converted package in the real window: 56 slides, 3,600 objects,
// 2,800 triggers and 1,000 pictures. Walking every slide keeps the slides panel's page elements
// bounded, the stage shows the course's pictures, and a nudge, its undo and a save reach the folder.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, describe, expect, it } from 'vitest';

import { ensureCourseFile, FolderProjectStore, OperationLog, saveProject } from '../../packages/ops/src/index';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { generatedProject, wideShape } from '../../bench/real-scale/course';
import { startSession, until, type Session } from '../support/webdriver';

const STORE = (id: string) =>
  `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('${id}')`;
const parent = mkdtempSync(join(tmpdir(), 'pelmar-e2e-scale-'));

afterAll(() => rmSync(parent, { recursive: true, force: true }));

async function largeProject(): Promise<{ root: string; file: string }> {
  const { doc, files } = generatedProject(wideShape());
  const root = join(parent, 'large');
  mkdirSync(root);
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  for (const [path, bytes] of files) await store.writeFile(path, bytes);
  await saveProject(store, doc, new OperationLog(doc), 0, { savedRevision: -1 });
  await ensureCourseFile(store, 'large');
  return { root, file: join(root, 'large.pelmar') };
}

// Clicks every slide's entry in turn and returns the panel's element count and drawn pictures after each.
const WALK = `
const done = arguments[arguments.length - 1];
(async () => {
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const panel = () => document.querySelector('.dm-slides-panel');
  const counts = [];
  for (const s of ${STORE('document')}.doc.slides) {
    const entry = document.querySelector('[data-slide-id="' + CSS.escape(s.id) + '"]');
    entry.scrollIntoView({ block: 'nearest' });
    await new Promise((r) => setTimeout(r, 40));
    entry.click();
    await frames();
    counts.push({
      slide: ${STORE('selection')}.currentSlideId === s.id,
      elements: panel().getElementsByTagName('*').length,
      drawn: [...document.querySelectorAll('[data-thumbnail-slide]')].filter((h) => h.childElementCount > 0).length,
    });
  }
  return counts;
})().then(done, (e) => done({ error: String(e) }));
`;

// Pictures of entries in the panel's visible part that are not drawn yet (-1 while it shows none).
const UNDRAWN_IN_VIEW = `
let box = document.querySelector('.dm-slides-panel__list');
while (box && !/auto|scroll/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
const r0 = box ? box.getBoundingClientRect() : { top: 0, bottom: innerHeight };
const [top, bottom] = [Math.max(r0.top, 0), Math.min(r0.bottom, innerHeight)];
const inView = [...document.querySelectorAll('[data-thumbnail-slide]')].filter((h) => {
  const r = h.getBoundingClientRect();
  return r.bottom > top && r.top < bottom;
});
return inView.length === 0 ? -1 : inView.filter((h) => h.childElementCount === 0).length;
`;

const boundsX = (s: Session, id: string) =>
  s.execute<number>(
    `return ${STORE('document')}.doc.slides.flatMap((s) => s.objects).find((o) => o.id === ${JSON.stringify(id)}).bounds.x`,
  );

describe('a large converted course in the desktop window', () => {
  it('walks every slide with the panel bounded, shows pictures, and nudges, undoes and saves', async () => {
    const { root, file } = await largeProject();
    const s = await startSession([file]);
    try {
      await s.request('POST', `/session/${s.id}/timeouts`, { script: 180000 });
      await s.waitFor('[data-editor-root][data-status="ready"]', 60000);
      await s.waitFor('[data-stage-canvas] [data-edit-stage] [data-edit-object]', 60000);
      // The pictures of the panel's first screen come one a frame after the open: the walk starts
      // once they are all drawn, so its first count is the panel at the top.
      expect(
        await until(
          () => s.execute<number>(UNDRAWN_IN_VIEW),
          (n) => n === 0,
          60000,
        ),
      ).toBe(0);

      const walk = await s.executeAsync<Array<{ slide: boolean; elements: number; drawn: number }>>(WALK);
      expect(walk).toHaveLength(56);
      expect(walk.every((w) => w.slide)).toBe(true);
      // Only pictures near the view are drawn, so the panel stays the size it had at the top (once
      // the first thumbnails near the view are drawn; at open they may not be yet).
      expect(Math.max(...walk.map((w) => w.drawn))).toBeLessThan(30);
      expect(Math.max(...walk.map((w) => w.elements))).toBeLessThan(walk[0]!.elements * 2);

      // The last slide's pictures come from the project's files.
      const pictures = await until(
        () => s.execute<number>('return document.querySelectorAll("[data-edit-stage] img[src^=\\"blob:\\"]").length'),
        (n) => n > 0,
      );
      expect(pictures).toBeGreaterThan(0);

      const id = 'o55-20';
      await s.execute(`${STORE('selection')}.selectObject(${JSON.stringify(id)})`);
      const x = await boundsX(s, id);
      const key = (k: string) =>
        s.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: '${k}', bubbles: true }))`);
      await key('ArrowRight');
      expect(
        await until(
          () => boundsX(s, id),
          (v) => v === x + 1,
        ),
      ).toBe(x + 1);
      await s.execute('document.querySelector(\'.dm-header__quick [data-command="undo"]\').click()');
      expect(
        await until(
          () => boundsX(s, id),
          (v) => v === x,
        ),
      ).toBe(x);
      await key('ArrowRight');
      await s.execute('document.querySelector(\'.dm-header__quick [data-command="save"]\').click()');
      expect(
        await until(
          () => s.execute<boolean>(`return ${STORE('document')}.dirty`),
          (d) => !d,
          60000,
        ),
      ).toBe(false);

      const saved = JSON.parse(readFileSync(join(root, 'course.zoz.json'), 'utf8'));
      const object = saved.slides[55].objects.find((o: { id: string }) => o.id === id);
      expect(object.bounds.x).toBe(x + 1);
      expect(readFileSync(join(root, 'history/log.jsonl'), 'utf8').trim().split('\n')).toHaveLength(1);
      expect(JSON.parse(readFileSync(join(root, 'history/save-state.json'), 'utf8')).state).toBe('committed');
    } finally {
      await s.close();
    }
  }, 300000);
});
