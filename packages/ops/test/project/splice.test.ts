// A save sends only the part of the course that changed, where the store keeps the rest.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { FolderProjectStore, type FolderFileSystem } from '../../src/project/folder-store';
import { sha256Hex, utf8 } from '../../src/project/hash';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { openRecoverySession } from '../../src/project/recovery';
import { courseText, loadProject, saveProject } from '../../src/project/save';
import { sharedEnds } from '../../src/project/shared-ends';
import { MemoryProjectStore, spliced, type FileSplice, type ProjectStore } from '../../src/project/store';
import { memoryProject, moveA, opts, smallCourse, tempDir, text } from './helpers';

function naiveEnds(a: Uint8Array, b: Uint8Array) {
  const n = Math.min(a.length, b.length);
  let head = 0;
  while (head < n && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < n - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  return { head, tail };
}

/** `bytes` at `offset` bytes into a larger buffer, so word alignment varies. */
function at(bytes: Uint8Array, offset: number): Uint8Array {
  const buffer = new Uint8Array(offset + bytes.length + 3);
  buffer.set(bytes, offset);
  return buffer.subarray(offset, offset + bytes.length);
}

describe('the ends two versions of a file share', () => {
  it('finds the shared start and end, never overlapping, at any alignment', () => {
    const cases: Array<[string, string, number, number]> = [
      ['', '', 0, 0],
      ['abc', 'abc', 3, 0],
      ['abcdefgh-1-ijklmnop', 'abcdefgh-22-ijklmnop', 9, 9],
      ['aaaa', 'aaaaaaaa', 4, 0],
      ['xaaaaaaa', 'aaaaaaa', 0, 7],
      ['0123456789abcdef', '0123456789abcdeF', 15, 0],
      ['Z123456789abcdef', '0123456789abcdef', 0, 15],
    ];
    for (const [a, b, head, tail] of cases) {
      for (const offA of [0, 1, 2, 3, 4]) {
        for (const offB of [0, 1, 3, 4]) {
          expect(sharedEnds(at(utf8(a), offA), at(utf8(b), offB)), `${a} / ${b} at ${offA}, ${offB}`).toEqual({
            head,
            tail,
          });
        }
      }
    }
  });

  it('agrees with a byte-by-byte comparison', () => {
    const bytes = fc.uint8Array({ maxLength: 80 }).map((u) => u.map((v) => v % 3));
    fc.assert(
      fc.property(bytes, bytes, bytes, fc.nat(7), fc.nat(7), (common, x, y, offA, offB) => {
        const a = at(new Uint8Array([...common, ...x, ...common]), offA);
        const b = at(new Uint8Array([...common, ...y, ...common]), offB);
        const found = sharedEnds(a, b);
        expect(found).toEqual(naiveEnds(a, b));
        expect(spliced(a, found, b.subarray(found.head, b.length - found.tail))).toEqual(b);
      }),
    );
  });
});

/** A course of more than a megabyte whose first slide is small: a nudge on it changes little. */
function largeCourse() {
  const doc = smallCourse();
  const objects = Array.from({ length: 6000 }, (_, i) => ({
    id: `filler-${i}`,
    type: 'shape',
    name: `Filler shape number ${i}`,
    bounds: { x: i % 900, y: i % 500, width: 20, height: 20 },
    shape: { kind: 'rectangle' },
  }));
  doc.slides.push({ id: 's9', kind: 'content', layout: 'fixed', title: 'Filler', objects });
  return doc;
}

/** Counts what a store is sent for the course file, whole or as a changed middle. */
function counting(inner: MemoryProjectStore) {
  const sent = { whole: 0, middle: 0, splices: 0 };
  const store: ProjectStore = {
    readFile: (p) => inner.readFile(p),
    readFileBounded: (p, l, s) => inner.readFileBounded(p, l, s),
    exists: (p) => inner.exists(p),
    list: (p) => inner.list(p),
    assetUrl: (p) => inner.assetUrl(p),
    fileSha256: inner.fileSha256,
    appendFile: inner.appendFile,
    renameFile: inner.renameFile,
    removeFile: inner.removeFile,
    async writeFile(p, bytes) {
      if (p === 'course.zoz.json') sent.whole += bytes.length;
      await inner.writeFile(p, bytes);
    },
    async writeFileSpliced(p, splice, middle, sha256) {
      sent.splices += 1;
      sent.middle += middle.length;
      await inner.writeFileSpliced(p, splice, middle, sha256);
    },
  };
  return { store, sent };
}

describe("a save that keeps the course file's unchanged ends", () => {
  it('sends only the changed middle when it knows the bytes on disk, and the whole course when they are stale', async () => {
    const doc0 = largeCourse();
    const onDisk = utf8(courseText(doc0));
    expect(onDisk.length).toBeGreaterThan(1 << 20);
    for (const stale of [false, true]) {
      const inner = memoryProject(doc0);
      const { store, sent } = counting(inner);
      const { doc, log } = await loadProject(store, opts);
      moveA(log, 77);
      // Stale: the caller's picture of the file is older than what another program left there.
      if (stale) await inner.writeFile('course.zoz.json', utf8(courseText({ ...doc0, title: 'Changed elsewhere' })));
      await saveProject(store, doc, log, 0, {
        ...opts,
        courseOnDisk: { bytes: onDisk, sha256: await sha256Hex(onDisk) },
      });
      expect(await text(inner, 'course.zoz.json')).toBe(courseText(doc));
      if (stale) expect(sent.whole).toBe(onDisk.length);
      else {
        expect(sent).toMatchObject({ whole: 0, splices: 1 });
        expect(sent.middle).toBeLessThan(100);
      }
      const receipt = JSON.parse(await text(inner, 'history/save-state.json'));
      expect(receipt).toMatchObject({ state: 'committed', courseSha256: await sha256Hex(courseText(doc)) });
    }
  });

  it('goes on doing so through a recovery session, from the course it opened and then from each save', async () => {
    const inner = memoryProject(largeCourse());
    const { store, sent } = counting(inner);
    const guard = async () => undefined;
    const session = await openRecoverySession(store, guard, opts.clock, opts);
    const { doc, log } = session.opened;
    for (const x of [61, 62]) {
      moveA(log, x);
      const before = { ...sent };
      await session.save(doc, log, 0);
      expect(sent.whole - before.whole).toBe(0);
      expect(sent.splices - before.splices).toBe(1);
      expect(sent.middle - before.middle).toBeLessThan(100);
      expect(await text(inner, 'course.zoz.json')).toBe(courseText(doc));
    }
    await session.close();
    expect((await loadProject(inner, opts)).doc).toEqual(doc);
  });

  it('splices a save asked for while another is under way against the course that one wrote', async () => {
    const inner = memoryProject(largeCourse());
    const { store, sent } = counting(inner);
    const session = await openRecoverySession(store, async () => undefined, opts.clock, opts);
    const { doc, log } = session.opened;
    const opened = courseText(doc);
    const slide = (doc.slides as Array<{ objects: Array<{ id: string; bounds: { x: number } }> }>)[0]!;
    const x = slide.objects.find((o) => o.id === 'a')!.bounds.x;
    moveA(log, x + 1);
    const first = session.save(doc, log, 0);
    // Back to the course still on disk when this save is asked for, not the one it replaces.
    moveA(log, x);
    const second = session.save(doc, log, 0);
    await Promise.all([first, second]);
    expect(courseText(doc)).toBe(opened);
    // Ends measured against the course on disk at the call would not fit the file the first save
    // left: the store would refuse the splice and the course would go whole.
    expect(sent).toMatchObject({ whole: 0, splices: 2 });
    expect(sent.middle).toBeLessThan(200);
    expect(await text(inner, 'course.zoz.json')).toBe(opened);
    await session.close();
  });
});

/** A file system whose spliced write is made here, as the host makes it, with a chosen answer. */
function splicingFs(answer?: string): { fs: FolderFileSystem; targets: string[] } {
  const targets: string[] = [];
  const fs: FolderFileSystem = {
    ...nodeFolderFileSystem,
    async writeSpliced(path, base, middle, options) {
      targets.push(path);
      const from = await nodeFolderFileSystem.readFile(base.path);
      if ((await sha256Hex(from)) !== base.sha256) throw new Error('changed on disk');
      const bytes = spliced(from, base, middle);
      await nodeFolderFileSystem.writeFile(path, bytes, options);
      return answer ?? sha256Hex(bytes);
    },
  };
  return { fs, targets };
}

describe('a spliced write into a project folder', () => {
  it('goes through a temporary sibling and replaces the file only with the bytes asked for', async () => {
    const dir = tempDir();
    try {
      const old = utf8('head-OLD-tail');
      const want = utf8('head-NEW!-tail');
      const splice: FileSplice = { from: 'course.zoz.json', sha256: await sha256Hex(old), head: 5, tail: 5 };
      const cases = [
        { name: 'as asked', answer: undefined, ok: true },
        { name: 'other bytes answered', answer: '0'.repeat(64), ok: false },
      ];
      for (const c of cases) {
        const { fs, targets } = splicingFs(c.answer);
        const store = new FolderProjectStore(dir.path, { fs });
        await store.writeFile('course.zoz.json', old);
        const writing = store.writeFileSpliced!('course.zoz.json', splice, utf8('NEW!'), await sha256Hex(want));
        if (c.ok) await writing;
        else await expect(writing, c.name).rejects.toThrow();
        expect(targets[0], c.name).toMatch(/course\.zoz\.json\.tmp-\d+$/);
        expect(await text(store, 'course.zoz.json'), c.name).toBe(c.ok ? 'head-NEW!-tail' : 'head-OLD-tail');
        // The temporary file never stays behind.
        expect(await nodeFolderFileSystem.exists(targets[0]!), c.name).toBe(false);
      }
    } finally {
      dir.cleanup();
    }
  });

  it('is refused by the memory store when the file changed or the result differs', async () => {
    const store = new MemoryProjectStore({ 'f.json': 'head-OLD-tail' });
    const sha = await sha256Hex('head-OLD-tail');
    const want = await sha256Hex('head-NEW-tail');
    const cases: Array<[string, FileSplice, string]> = [
      ['changed file', { from: 'f.json', sha256: '1'.repeat(64), head: 5, tail: 5 }, want],
      ['other result', { from: 'f.json', sha256: sha, head: 5, tail: 5 }, '2'.repeat(64)],
      ['ends past the file', { from: 'f.json', sha256: sha, head: 9, tail: 9 }, want],
    ];
    for (const [name, splice, result] of cases) {
      await expect(store.writeFileSpliced('f.json', splice, utf8('NEW'), result), name).rejects.toThrow();
      expect(await text(store, 'f.json'), name).toBe('head-OLD-tail');
    }
    await store.writeFileSpliced('f.json', { from: 'f.json', sha256: sha, head: 5, tail: 5 }, utf8('NEW'), want);
    expect(await text(store, 'f.json')).toBe('head-NEW-tail');
  });
});
