// A save into a project folder sends the course to the disk while it hashes it; the course takes
// its name only after the pending receipt and the history, as a whole write would.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { InterruptedProjectSaveError } from '../../src/project/errors';
import { FolderProjectStore, type FolderFileSystem } from '../../src/project/folder-store';
import { sha256Hex, utf8 } from '../../src/project/hash';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { courseText, loadProject, saveProject } from '../../src/project/save';
import { spliced } from '../../src/project/store';
import { moveA, opts, smallCourse, tempDir, text } from './helpers';

const work = tempDir();
afterAll(() => work.cleanup());
let folders = 0;

type Step = { op: 'write' | 'append' | 'rename'; file: string; sync: boolean };

/** Node's file system that records each writing step and fails the `failAt`-th (1-based). */
function recording() {
  const steps: Step[] = [];
  const state = { failAt: undefined as number | undefined };
  const name = (path: string) => path.slice(path.lastIndexOf('/') + 1);
  const step = (s: Step) => {
    steps.push(s);
    if (state.failAt === steps.length) throw new Error(`disk failed at ${s.op} ${s.file}`);
  };
  const fs: FolderFileSystem = {
    ...nodeFolderFileSystem,
    async writeFile(path, bytes, options) {
      step({ op: options?.append ? 'append' : 'write', file: name(path), sync: options?.sync === true });
      await nodeFolderFileSystem.writeFile(path, bytes, options);
    },
    async rename(from, to, options) {
      step({ op: 'rename', file: `${name(from)} -> ${name(to)}`, sync: options?.sync === true });
      await nodeFolderFileSystem.rename(from, to, options);
    },
  };
  return { fs, steps, state };
}

/** A folder with a committed save of two batches, opened again through `fs`. */
async function savedFolder(fs: FolderFileSystem) {
  const root = join(work.path, `p${++folders}`);
  mkdirSync(root);
  writeFileSync(join(root, 'course.zoz.json'), courseText(smallCourse()));
  const first = await loadProject(new FolderProjectStore(root, { fs: nodeFolderFileSystem }), opts);
  moveA(first.log, 101);
  moveA(first.log, 102);
  await saveProject(new FolderProjectStore(root, { fs: nodeFolderFileSystem }), first.doc, first.log, 0, opts);
  const store = new FolderProjectStore(root, { fs });
  const { doc, log } = await loadProject(store, opts);
  return { root, store, doc, log, committedCourse: courseText(first.doc) };
}

const tempFiles = (root: string) =>
  [...readdirSync(root), ...readdirSync(join(root, 'history')).map((n) => `history/${n}`)].filter((n) =>
    /\.tmp-\d+$/.test(n),
  );

describe('a save into a project folder', () => {
  it('writes the course beside its name first and renames it after the pending receipt and the history', async () => {
    const { fs, steps } = recording();
    const { root, store, doc, log } = await savedFolder(fs);
    moveA(log, 500);
    await saveProject(store, doc, log, 2, opts);
    const at = (file: string) => steps.findIndex((s) => s.file === file);
    const courseWrite = steps.findIndex((s) => s.op === 'write' && s.file.startsWith('course.zoz.json.tmp-'));
    const courseName = steps.findIndex((s) => s.op === 'rename' && s.file.endsWith('-> course.zoz.json'));
    const pendingName = steps.findIndex((s) => s.op === 'rename' && s.file.endsWith('-> save-state.json'));
    expect(courseWrite).toBeGreaterThanOrEqual(0);
    // Its bytes go out before the receipt is renamed; its name waits for the receipt and the history.
    expect(courseWrite).toBeLessThan(pendingName);
    expect(courseName).toBeGreaterThan(pendingName);
    expect(courseName).toBeGreaterThan(at('log.jsonl'));
    expect(steps[at('log.jsonl')]).toEqual({ op: 'append', file: 'log.jsonl', sync: true });
    // Every file synced before its rename; the history folder and the project folder synced once each.
    expect(steps.filter((s) => s.op !== 'rename').every((s) => s.sync)).toBe(true);
    expect(steps.filter((s) => s.op === 'rename' && s.sync).map((s) => s.file.split(' -> ')[1])).toEqual([
      'save-state.json',
      'course.zoz.json',
    ]);
    expect(steps).toHaveLength(7);
    expect(await text(store, 'course.zoz.json')).toBe(courseText(doc));
    expect(tempFiles(root)).toEqual([]);
  });

  it('never loses a committed course when any step fails, and leaves no temporary file behind', async () => {
    const steps = (await (async () => {
      const { fs, steps } = recording();
      const { store, doc, log } = await savedFolder(fs);
      moveA(log, 500);
      await saveProject(store, doc, log, 2, opts);
      return steps;
    })()) as Step[];
    for (let n = 1; n <= steps.length; n++) {
      for (const retryFirst of [true, false]) {
        const { fs, state } = recording();
        const { root, store, doc, log, committedCourse } = await savedFolder(fs);
        moveA(log, 500);
        state.failAt = n;
        const what = `step ${n} (${steps[n - 1]!.op} ${steps[n - 1]!.file}), retry first: ${retryFirst}`;
        await expect(saveProject(store, doc, log, 2, opts), what).rejects.toThrow('disk failed');
        state.failAt = undefined;
        expect(tempFiles(root), what).toEqual([]);
        if (!retryFirst) {
          const reopened = await loadProject(new FolderProjectStore(root, { fs: nodeFolderFileSystem }), opts);
          const course = await text(store, 'course.zoz.json');
          expect([committedCourse, courseText(doc)], what).toContain(course);
          expect(reopened.log.entries, what).toHaveLength(course === committedCourse ? 2 : 3);
          expect(JSON.parse(await text(store, 'history/save-state.json')).state, what).toBe('committed');
        }
        expect((await saveProject(store, doc, log, 2, opts)).wroteCourseFile, what).toBe(true);
        expect(tempFiles(root), what).toEqual([]);
        const final = await loadProject(new FolderProjectStore(root, { fs: nodeFolderFileSystem }), opts);
        expect(final.log.entries, what).toHaveLength(3);
        expect(await text(store, 'course.zoz.json'), what).toBe(courseText(doc));
      }
    }
  }, 60_000);

  it('drops the course it began when the folder holds a save it cannot go on from', async () => {
    const { fs, steps } = recording();
    const { root, store, doc, log } = await savedFolder(fs);
    const receipt = JSON.parse(await text(store, 'history/save-state.json'));
    await store.writeFile(
      'history/save-state.json',
      new TextEncoder().encode(JSON.stringify({ ...receipt, state: 'pending' }) + '\n'),
    );
    const before = steps.length;
    moveA(log, 500);
    await expect(saveProject(store, doc, log, 2, opts)).rejects.toBeInstanceOf(InterruptedProjectSaveError);
    expect(steps.slice(before).some((s) => s.file.startsWith('course.zoz.json.tmp-'))).toBe(true);
    expect(tempFiles(root)).toEqual([]);
    expect(readdirSync(root)).toContain('course.zoz.json');
  });
});

describe("the receipt's hashes of a save into a folder", () => {
  it('name the history on disk, also when its lines are not written as this log writes them', async () => {
    for (const reordered of [false, true]) {
      const { root, doc } = await savedFolder(nodeFolderFileSystem);
      const historyPath = join(root, 'history', 'log.jsonl');
      if (reordered) {
        // The same batches with their keys in another order: read alike, hashed differently.
        const lines = readFileSync(historyPath, 'utf8').split('\n').filter(Boolean);
        const flipped = lines.map((l) => JSON.stringify(Object.fromEntries(Object.entries(JSON.parse(l)).reverse())));
        writeFileSync(historyPath, flipped.join('\n') + '\n');
      }
      const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
      const opened = await loadProject(store, opts);
      expect(opened.doc).toEqual(doc);
      moveA(opened.log, 500);
      await saveProject(store, opened.doc, opened.log, 2, opts);
      const receipt = JSON.parse(readFileSync(join(root, 'history', 'save-state.json'), 'utf8'));
      const onDisk = new Uint8Array(readFileSync(historyPath));
      expect(receipt.historySha256, `reordered: ${reordered}`).toBe(await sha256Hex(onDisk));
      expect(receipt.logSha256, `reordered: ${reordered}`).toBe(await sha256Hex(opened.log.toJSONL()));
      expect(receipt.historySha256 === receipt.logSha256, `reordered: ${reordered}`).toBe(!reordered);
      expect(receipt.courseSha256).toBe(await sha256Hex(new Uint8Array(readFileSync(join(root, 'course.zoz.json')))));
    }
  });
});

describe('a course staged by its changed middle', () => {
  it('keeps the ends from the file on disk, and sends the bytes whole when that file or the result differ', async () => {
    const old = utf8('HEAD-old-TAIL');
    const want = utf8('HEAD-new!-TAIL');
    const splice = { from: 'f.json', head: 5, tail: 5 };
    const cases: Array<[string, { base?: string; result?: string }, 'middle' | 'whole']> = [
      ['the file on disk is the one known', {}, 'middle'],
      ['the file on disk changed', { base: await sha256Hex('other') }, 'whole'],
      ['the result is not the bytes asked for', { result: await sha256Hex('other') }, 'whole'],
    ];
    for (const [name, wrong, sent] of cases) {
      const root = join(work.path, `s${++folders}`);
      mkdirSync(root);
      writeFileSync(join(root, 'f.json'), old);
      const used: string[] = [];
      const fs: FolderFileSystem = {
        ...nodeFolderFileSystem,
        async writeFile(path, bytes, options) {
          used.push('whole');
          await nodeFolderFileSystem.writeFile(path, bytes, options);
        },
        // As the host does: the ends come from the file on its disk, which must still hash as known.
        async writeSpliced(path, base, middle) {
          used.push('middle');
          const from = new Uint8Array(readFileSync(base.path));
          if ((await sha256Hex(from)) !== base.sha256) throw new Error('The file to keep the ends of changed on disk.');
          const bytes = spliced(from, base, middle);
          writeFileSync(path, bytes);
          return await sha256Hex(bytes);
        },
      };
      const store = new FolderProjectStore(root, { fs });
      const staged = store.stageFile('f.json', want, {
        splice: { ...splice, sha256: wrong.base ?? (await sha256Hex(old)) },
        middle: want.subarray(5, want.length - 5),
        sha256: Promise.resolve(wrong.result ?? (await sha256Hex(want))),
      });
      await staged.commit();
      expect(readFileSync(join(root, 'f.json'), 'utf8'), name).toBe('HEAD-new!-TAIL');
      expect(used.at(-1), name).toBe(sent);
      expect(used[0], name).toBe('middle');
      expect(readdirSync(root), name).toEqual(['f.json']);
    }
  });
});
