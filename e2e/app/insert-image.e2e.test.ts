// Pictures into a saved course in the real window: a PNG put on the X clipboard with xclip and
// pasted with Ctrl+V into the insert image dialog, and a file chosen through the file input; both
// are inserted and their bytes written into the project folder.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

import { afterAll, describe, expect, it } from 'vitest';

import { ensureCourseFile, FolderProjectStore, OperationLog, saveProject } from '../../packages/ops/src/index';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { startSession, until, type Session } from '../support/webdriver';

const ARTIFACTS = join(import.meta.dirname, '..', 'artifacts');
const made: string[] = [];
const owners: ChildProcess[] = [];
afterAll(() => {
  for (const p of owners) p.kill('SIGTERM');
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

/** A real PNG of one colour. */
function png(width: number, height: number, rgb: [number, number, number]): Buffer {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const b of buf) c = table[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function savedProject(): Promise<{ root: string; file: string }> {
  const parent = mkdtempSync(join(tmpdir(), 'pelmar-e2e-insert-'));
  made.push(parent);
  const root = join(parent, 'pictures');
  mkdirSync(root);
  const doc = {
    schemaVersion: '0.1.0',
    id: 'pictures',
    title: 'Pictures',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: [{ id: 's1', kind: 'content', layout: 'fixed', title: 'First', objects: [] }],
  } as Record<string, unknown>;
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  await saveProject(store, doc as never, new OperationLog(doc as never), 0, { savedRevision: -1 });
  await ensureCourseFile(store, 'pictures');
  return { root, file: join(root, 'pictures.pelmar') };
}

const CONTROL = '\uE009';
function keys(s: Session, ...pressed: string[]) {
  const down = pressed.map((value) => ({ type: 'keyDown', value }));
  const up = [...pressed].reverse().map((value) => ({ type: 'keyUp', value }));
  return s.request('POST', `/session/${s.id}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }],
  });
}
async function clickAt(s: Session, css: string, fx: number, fy: number) {
  const box = await s.execute<{ x: number; y: number; w: number; h: number }>(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };',
    [css],
  );
  await s.request('POST', `/session/${s.id}/actions`, {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          {
            type: 'pointerMove',
            x: Math.round(box.x + box.w * fx),
            y: Math.round(box.y + box.h * fy),
            origin: 'viewport',
          },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
}
const run = (s: Session, script: string, args: unknown[] = []) => s.execute(script, args);
async function openImageDialog(s: Session) {
  await run(s, `document.querySelector('[role="tab"][data-tab="Insert"]').click();`);
  await run(s, `document.querySelector('.dm-ribbon [data-command="insert-image"]').click();`);
  await s.waitFor('[data-insert-content-dialog][open]');
}
async function describeAndInsert(s: Session, alt: string) {
  await until(
    () => run(s, `return document.querySelectorAll('[data-image-row]').length;`),
    (n) => n === 1,
    15_000,
  );
  const field = await s.waitFor('[data-image-alt]');
  await s.request('POST', `/session/${s.id}/element/${field}/value`, { text: alt });
  await run(s, `document.querySelector('[data-dialog-submit]').click();`);
  await until(
    () => run(s, `return !!document.querySelector('[data-insert-content-dialog][open]');`),
    (open) => open === false,
  );
  // One picture on a free-layout slide is placed by a click on the slide.
  await clickAt(s, '[data-stage-canvas]', 0.4, 0.4);
}
const pictureFiles = (root: string) =>
  existsSync(join(root, 'assets')) ? readdirSync(join(root, 'assets')).filter((f) => f.endsWith('.png')) : [];
const imageCount = (s: Session) =>
  run(
    s,
    `return document.querySelectorAll('[data-stage-canvas] [data-edit-object] img, [data-stage-canvas] [data-edit-object] image').length;`,
  );

describe('inserting pictures in the desktop window', () => {
  it('a PNG on the X clipboard is pasted with Ctrl+V, inserted and written into the project folder', async () => {
    const { root, file } = await savedProject();
    const picture = join(root, '..', 'clip.png');
    writeFileSync(picture, png(48, 32, [30, 140, 90]));
    const app = await startSession([file]);
    try {
      await app.waitFor('[data-editor-root][data-status="ready"]');
      await app.waitFor('[data-stage-canvas]');
      // xclip keeps serving the clipboard until it is ended.
      const owner = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', picture], {
        stdio: 'ignore',
        env: process.env,
      });
      owners.push(owner);
      await until(
        async () => {
          try {
            return execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], {
              stdio: ['ignore', 'pipe', 'ignore'],
            }).toString();
          } catch {
            return '';
          }
        },
        (t) => t.includes('image/png'),
        5000,
      );
      await openImageDialog(app);
      await run(app, `document.querySelector('[data-paste-target]').focus();`);
      await keys(app, CONTROL, 'v');
      await describeAndInsert(app, 'A green card');
      await until(
        () => Promise.resolve(pictureFiles(root).length),
        (n) => n === 1,
        15_000,
      );
      expect(pictureFiles(root)).toHaveLength(1);
      const stored = readFileSync(join(root, 'assets', pictureFiles(root)[0]!));
      expect(stored.subarray(0, 8)).toEqual(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]));
      expect(stored.readUInt32BE(16)).toBe(48);
      expect(
        await until(
          () => imageCount(app),
          (n) => Number(n) === 1,
        ),
      ).toBe(1);
      writeFileSync(join(ARTIFACTS, 'insert-image-pasted.png'), await app.screenshot());
    } finally {
      await app.close();
    }
  }, 120_000);

  it('a file chosen through the file input is inserted and written into the project folder', async () => {
    const { root, file } = await savedProject();
    const picture = join(root, '..', 'chosen.png');
    writeFileSync(picture, png(40, 40, [200, 60, 40]));
    const app = await startSession([file]);
    try {
      await app.waitFor('[data-editor-root][data-status="ready"]');
      await app.waitFor('[data-stage-canvas]');
      await openImageDialog(app);
      const input = await app.waitFor('[data-image-files]');
      await app.request('POST', `/session/${app.id}/element/${input}/value`, { text: picture });
      await describeAndInsert(app, 'A red square');
      await until(
        () => Promise.resolve(pictureFiles(root).length),
        (n) => n === 1,
        15_000,
      );
      const stored = readFileSync(join(root, 'assets', pictureFiles(root)[0]!));
      expect(stored.equals(readFileSync(picture))).toBe(true);
      expect(
        await until(
          () => imageCount(app),
          (n) => Number(n) === 1,
        ),
      ).toBe(1);
    } finally {
      await app.close();
    }
  }, 120_000);
});
