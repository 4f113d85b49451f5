// Saves through the shell's real file commands in a child process: killed with SIGKILL at random
// points, or with an I/O error on every n-th write, the folder always reopens to the last
// committed course or the new one, and a failed save says why in a sentence.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import type { OperationLog } from '../../packages/ops/src/log';
import type { DocumentValidator } from '../../packages/ops/src/problems';
import { FolderProjectStore } from '../../packages/ops/src/project/folder-store';
import { courseText, loadProject, saveProject } from '../../packages/ops/src/project/save';
import { HostFs, hostBinary } from './host-fs';

// The runs test the file protocol, not the course rules.
const validator: DocumentValidator = {
  validateDocument: () => ({ schemaErrors: [], semanticErrors: [] }),
  checkSemantics: () => [],
};
const options = { validator };
const work = mkdtempSync(join(tmpdir(), 'pelmar-save-crash-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

function course(padBytes: number) {
  return {
    schemaVersion: '0.1.0',
    id: 'crash',
    title: 'Crash course',
    canvas: { layout: 'fixed', width: 1000, height: 600 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [{ id: 'a', type: 'shape', bounds: { x: 10, y: 0, width: 5, height: 5 } }],
      },
    ],
    vendorExtensions: { pad: 'p'.repeat(padBytes) },
  };
}

const xOf = (doc: any): number => doc.slides[0].objects[0].bounds.x;

function move(log: OperationLog, x: number): void {
  log.applyBatch({
    author: 'user',
    label: `Move to ${x}`,
    ops: [{ kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['bounds', 'x'], after: x }],
  });
}

async function openThrough(host: HostFs, root: string) {
  const store = new FolderProjectStore(root, { fs: host.fileSystem });
  return { store, ...(await loadProject(store, options)) };
}

/** Opens with a fresh real host and checks the folder holds one of the two allowed states. */
async function reopen(root: string, committed: { x: number; batches: number }, next: number) {
  const host = new HostFs(hostBinary('pelmar_fs_child'), [root]);
  const opened = await openThrough(host, root);
  const x = xOf(opened.doc);
  expect([committed.x, next]).toContain(x);
  // The history belongs to the course that is there: one more batch exactly when the course is new.
  expect(opened.log.entries.length).toBe(committed.batches + (x === next && next !== committed.x ? 1 : 0));
  // No receipt only while no save was ever committed; otherwise a settled, committed one.
  if (committed.batches > 0 || x === next) {
    const receipt = JSON.parse(new TextDecoder().decode(await opened.store.readFile('history/save-state.json')));
    expect(receipt.state).toBe('committed');
  }
  return { host, ...opened };
}

function freshFolder(name: string, padBytes: number): string {
  const root = join(work, name);
  rmSync(root, { recursive: true, force: true });
  mkdirSync(root);
  // As an import leaves a project: the course and an empty history.
  writeFileSync(join(root, 'course.zoz.json'), courseText(course(padBytes)));
  mkdirSync(join(root, 'history'));
  writeFileSync(join(root, 'history/log.jsonl'), '');
  return root;
}

describe.each([
  ['a small course', 0],
  ['a 40 MB course', 40_000_000],
])('%s', (name, padBytes) => {
  it('killed at a random point of each of 50 saves, reopens to the last committed or the new course', async () => {
    const root = freshFolder(`kill-${padBytes}`, padBytes);
    let host = new HostFs(hostBinary('pelmar_fs_child'), [root]);
    let { store, doc, log } = await openThrough(host, root);
    let saved = log.cursor;
    let committed = { x: xOf(doc), batches: log.entries.length };
    let kills = 0;
    for (let save = 0; save < 50; save++) {
      const next = committed.x + 1;
      move(log, next);
      // A save sends about a dozen requests; some draws land after it, and the save completes.
      const killAt = host.sent + 1 + Math.floor(Math.random() * 14);
      const victim = host;
      victim.onSend = (n) => {
        if (n !== killAt) return;
        if (Math.random() < 0.5) victim.kill();
        else setImmediate(() => victim.kill());
      };
      try {
        saved = (await saveProject(store, doc, log, saved, options)).savedCursor;
        victim.onSend = undefined;
        committed = { x: next, batches: committed.batches + 1 };
        continue;
      } catch (error) {
        expect((error as Error).message).toMatch(/^The host process is gone\./);
      }
      kills += 1;
      await victim.exited;
      // The reopened folder is where the author goes on, as after a restart.
      ({ host, store, doc, log } = await reopen(root, committed, next));
      committed = { x: xOf(doc), batches: log.entries.length };
      saved = log.cursor;
    }
    await host.close();
    expect(kills).toBeGreaterThan(10);
  }, 900_000);
});

describe('an I/O error on every n-th write, sync or rename', () => {
  it('fails the save with a sentence and reopens to the last committed or the new course', async () => {
    // A save makes about a dozen changing calls: small periods fail every save at a different
    // step, longer ones let some saves through between failures.
    for (const n of [1, 2, 3, 5, 7, 11, 13, 19, 29, 41]) {
      const root = freshFolder(`eio-${n}`, 0);
      const faulty = new HostFs(hostBinary('pelmar_fs_child_faulty'), [root, String(n)]);
      const real = new HostFs(hostBinary('pelmar_fs_child'), [root]);
      let { doc, log } = await openThrough(real, root);
      let committed = { x: xOf(doc), batches: log.entries.length };
      let saved = log.cursor;
      let failures = 0;
      let commits = 0;
      for (let save = 0; save < 20; save++) {
        const next = committed.x + 1;
        move(log, next);
        const store = new FolderProjectStore(root, { fs: faulty.fileSystem });
        try {
          saved = (await saveProject(store, doc, log, saved, options)).savedCursor;
          committed = { x: next, batches: committed.batches + 1 };
          commits += 1;
          continue;
        } catch (error) {
          failures += 1;
          expect((error as Error).message, `n=${n}`).toMatch(/^Cannot .*Input\/output error \(os error 5\)/);
        }
        const opened = await reopen(root, committed, next);
        await opened.host.close();
        ({ doc, log } = opened);
        committed = { x: xOf(doc), batches: log.entries.length };
        saved = log.cursor;
      }
      expect(failures, `n=${n}`).toBeGreaterThan(0);
      if (n >= 19) expect(commits, `n=${n}`).toBeGreaterThan(0);
      await faulty.close();
      await real.close();
    }
  }, 600_000);
});
