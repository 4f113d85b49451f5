import { describe, expect, it } from 'vitest';
import { BatchRejectedError } from '../../src/errors';
import { InterruptedProjectSaveError } from '../../src/project/errors';
import { MemoryProjectStore, type ProjectStore } from '../../src/project/store';
import {
  ensureCourseFile,
  loadProject,
  saveProject,
  saveProjectCopy,
  writeInitialProject,
  writeProjectPreview,
} from '../../src/project/save';
import { sha256Hex } from '../../src/project/hash';
import { OperationLog } from '../../src/log';
import { openRecoverySession } from '../../src/project/recovery';
import { FaultyStore, memoryProject, moveA, opts, smallCourse, testValidator, text } from './helpers';

const lines = (s: string) => s.split('\n').filter((l) => l !== '');

async function savedProjectWith(batches: number) {
  const store = memoryProject();
  const { doc, log } = await loadProject(store, opts);
  for (let i = 0; i < batches; i++) moveA(log, 100 + i);
  await saveProject(store, doc, log, 0, opts);
  return store;
}

describe('saving a project', () => {
  it('writes the receipt, course, history and metadata in a committed save', async () => {
    const store = memoryProject();
    const { doc, log } = await loadProject(store, opts);
    moveA(log, 50);
    const result = await saveProject(store, doc, log, 0, opts);
    expect(result).toMatchObject({ savedCursor: 1, wroteCourseFile: true, appendedLogEntries: 1 });
    const receipt = JSON.parse(await text(store, 'history/save-state.json'));
    expect(Object.keys(receipt)).toEqual(['version', 'state', 'courseSha256', 'historySha256', 'logSha256']);
    expect(receipt.state).toBe('committed');
    expect(receipt.courseSha256).toBe(await sha256Hex(await text(store, 'course.zoz.json')));
    expect(receipt.historySha256).toBe(await sha256Hex(await text(store, 'history/log.jsonl')));
    expect(JSON.parse(await text(store, 'project.json'))).toEqual({
      formatVersion: 1,
      appVersion: '0.1.0',
      createdAt: '2026-02-03T04:05:06.007Z',
    });
    expect(JSON.parse(await text(store, 'course.zoz.json')).slides[0].objects[0].bounds.x).toBe(50);
  });

  it('writes nothing the second time when nothing changed', async () => {
    const store = await savedProjectWith(1);
    const { doc, log } = await loadProject(store, opts);
    const faulty = new FaultyStore(store);
    const result = await saveProject(faulty, doc, log, log.cursor, opts);
    expect(result.wroteCourseFile).toBe(false);
    expect(faulty.writes).toBe(0);
  });

  it('appends only new lines, and rewrites after an undo below the saved cursor', async () => {
    const store = await savedProjectWith(5);
    const { doc, log } = await loadProject(store, opts);
    moveA(log, 1);
    moveA(log, 2);
    const appended = await saveProject(store, doc, log, 5, opts);
    expect(appended.appendedLogEntries).toBe(2);
    expect(lines(await text(store, 'history/log.jsonl'))).toHaveLength(7);

    log.undo();
    log.undo();
    log.undo();
    moveA(log, 3);
    const rewritten = await saveProject(store, doc, log, 7, opts);
    expect(rewritten.appendedLogEntries).toBe(0);
    expect(await text(store, 'history/log.jsonl')).toBe(log.toJSONL());
    const reloaded = await loadProject(store, opts);
    expect(reloaded.log.entries).toHaveLength(5);
  });

  it('adds a missing final newline before appended lines', async () => {
    const store = await savedProjectWith(1);
    const history = await text(store, 'history/log.jsonl');
    await store.writeFile('history/log.jsonl', new TextEncoder().encode(history.trimEnd()));
    const { doc, log } = await loadProject(store, opts);
    moveA(log, 9);
    // The receipt is not checked on load, so the trimmed history is accepted.
    await saveProject(store, doc, log, 1, opts);
    expect(lines(await text(store, 'history/log.jsonl'))).toHaveLength(2);
    expect(await text(store, 'history/log.jsonl')).toMatch(/\}\n\{/);
  });

  it('goes back to a history the receipt does not describe when a later save stops before its course', async () => {
    const store = await savedProjectWith(1);
    const trimmed = (await text(store, 'history/log.jsonl')).trimEnd();
    await store.writeFile('history/log.jsonl', new TextEncoder().encode(trimmed));
    const faulty = new FaultyStore(store);
    const { doc, log } = await loadProject(faulty, opts);
    moveA(log, 9);
    faulty.failAt = faulty.writes + 3; // pending receipt, history, then the course fails
    await expect(saveProject(faulty, doc, log, 1, opts)).rejects.toThrow('disk failed');
    expect((await loadProject(store, opts)).log.entries).toHaveLength(1);
    expect(await text(store, 'history/log.jsonl')).toBe(trimmed);
  });

  it('rewrites the whole history when the history file went missing under a saved cursor', async () => {
    const store = await savedProjectWith(3);
    const { doc, log } = await loadProject(store, opts);
    await store.removeFile!('history/log.jsonl');
    moveA(log, 7);
    const result = await saveProject(store, doc, log, 3, opts);
    expect(result.appendedLogEntries).toBe(0);
    expect(lines(await text(store, 'history/log.jsonl'))).toHaveLength(4);
  });

  it('never loses a committed course when any write of a save fails: a retry completes it, a reopening settles it', async () => {
    const base = await savedProjectWith(2);
    const committedCourse = await text(base, 'course.zoz.json');
    const copyOf = async () => {
      const copy = new MemoryProjectStore();
      for (const p of await base.list()) await copy.writeFile(p, await base.readFile(p));
      return copy;
    };
    // pending receipt, history, course, committed receipt; writes after the course leave the new one
    for (const [n, reopensTo] of [
      [1, 2],
      [2, 2],
      [3, 2],
      [4, 3],
    ] as const) {
      for (const retryFirst of [true, false]) {
        const copy = await copyOf();
        const faulty = new FaultyStore(copy);
        const { doc, log } = await loadProject(faulty, opts);
        moveA(log, 500);
        faulty.failAt = faulty.writes + n;
        await expect(saveProject(faulty, doc, log, 2, opts)).rejects.toThrow('disk failed');
        faulty.failAt = undefined;
        if (!retryFirst) {
          const reopened = await loadProject(copy, opts);
          expect(reopened.log.entries).toHaveLength(reopensTo);
          if (reopensTo === 2) expect(await text(copy, 'course.zoz.json')).toBe(committedCourse);
          expect(JSON.parse(await text(copy, 'history/save-state.json')).state).toBe('committed');
          expect(lines(await text(copy, 'history/log.jsonl'))).toHaveLength(reopensTo);
        }
        const retry = await saveProject(faulty, doc, log, 2, opts);
        expect(retry.wroteCourseFile).toBe(true);
        const final = await loadProject(copy, opts);
        expect(final.log.entries).toHaveLength(3);
        expect(lines(await text(copy, 'history/log.jsonl'))).toHaveLength(3);
        expect(JSON.parse(await text(copy, 'history/save-state.json')).state).toBe('committed');
      }
    }
  });

  it('settles a pending receipt on opening only when the files match one of its ends', async () => {
    const store = await savedProjectWith(1);
    const receipt = JSON.parse(await text(store, 'history/save-state.json'));
    const write = (value: unknown) =>
      store.writeFile('history/save-state.json', new TextEncoder().encode(JSON.stringify(value) + '\n'));
    // The course and history are the ones the receipt names: the save finished its files.
    await write({ ...receipt, state: 'pending' });
    expect((await loadProject(store, opts)).log.entries).toHaveLength(1);
    expect(await text(store, 'history/save-state.json')).toBe(JSON.stringify(receipt) + '\n');
    const other = '0'.repeat(64);
    for (const stray of [
      { ...receipt, state: 'pending', courseSha256: other },
      {
        ...receipt,
        state: 'pending',
        courseSha256: other,
        rollback: { courseSha256: other, historySha256: receipt.historySha256, historyBytes: 1 },
      },
      {
        ...receipt,
        state: 'pending',
        courseSha256: other,
        rollback: { courseSha256: receipt.courseSha256, historySha256: other, historyBytes: 1 },
      },
      {
        ...receipt,
        state: 'pending',
        courseSha256: other,
        rollback: { courseSha256: receipt.courseSha256, historySha256: receipt.historySha256, historyBytes: 1e6 },
      },
      { ...receipt, state: 'pending', historySha256: other },
    ]) {
      await write(stray);
      await expect(loadProject(store, opts), JSON.stringify(stray)).rejects.toBeInstanceOf(InterruptedProjectSaveError);
      expect(JSON.parse(await text(store, 'history/save-state.json'))).toEqual(stray);
    }
    for (const malformed of [
      { ...receipt, rollback: { courseSha256: other, historySha256: other, historyBytes: 1 } },
      { ...receipt, state: 'pending', rollback: { courseSha256: other, historySha256: other, historyBytes: -1 } },
      { ...receipt, state: 'pending', historyStaged: false },
      { ...receipt, state: 'pending', extra: 1 },
    ]) {
      await write(malformed);
      await expect(loadProject(store, opts)).rejects.toThrow(/^Project save state is invalid\. Try:/);
    }
  });

  it('refuses a pending or malformed receipt on load and on an unchanged save', async () => {
    const store = await savedProjectWith(1);
    const receipt = JSON.parse(await text(store, 'history/save-state.json'));
    const stray = { ...receipt, state: 'pending', courseSha256: '0'.repeat(64) };
    await store.writeFile('history/save-state.json', new TextEncoder().encode(JSON.stringify(stray) + '\n'));
    await expect(loadProject(store, opts)).rejects.toThrow(
      /^An interrupted save was detected for this project\. Try: retry Save/,
    );
    await store.writeFile('history/save-state.json', new TextEncoder().encode('{"version":1}'));
    await expect(loadProject(store, opts)).rejects.toThrow(/^Project save state is invalid\. Try:/);
    await store.writeFile('history/save-state.json', new Uint8Array(65_537));
    await expect(loadProject(store, opts)).rejects.toThrow(/^Project save state is too large/);
  });

  it('refuses a course nested 100,000 levels deep with the nesting sentence, not a stack overflow', async () => {
    const deep = (open: string, close: string) =>
      '{"schemaVersion":"0.1.0","id":"c","title":"t","slides":[],"vendorExtensions":{"x":' +
      open.repeat(100_000) +
      '1' +
      close.repeat(100_000) +
      '}}';
    for (const course of [deep('{"a":', '}'), deep('[', ']')]) {
      const store = new MemoryProjectStore({ 'course.zoz.json': course });
      const sentence = 'Failed to parse course.zoz.json: Document exceeds maximum nesting depth of 250.';
      await expect(loadProject(store, opts)).rejects.toThrow(sentence);
      await expect(openRecoverySession(store, async () => {}, opts.clock, opts)).rejects.toThrow(sentence);
    }
  });

  it('names the hash of the course bytes only when they are the text read, not after a byte-order mark', async () => {
    const plain = memoryProject();
    const course = await text(plain, 'course.zoz.json');
    const loaded = await loadProject(plain, opts);
    expect(loaded.courseSha256).toBe(await sha256Hex(loaded.texts!.course));
    const marked = memoryProject();
    await marked.writeFile('course.zoz.json', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(course)]));
    const read = await loadProject(marked, opts);
    expect(read.texts!.course).toBe(course);
    expect(read.courseSha256).toBeUndefined();
  });

  it('records retired authored ids outside the history', async () => {
    const store = memoryProject();
    const { doc, log } = await loadProject(store, opts);
    log.applyBatch({
      author: 'user',
      label: 'Add box',
      ops: [
        {
          kind: 'insert',
          target: { type: 'slide', id: 's2' },
          prop: ['objects'],
          index: 1,
          value: { id: 'new-shape-4', type: 'shape', shape: { kind: 'rect' } },
        },
      ],
    });
    log.undo();
    moveA(log, 3);
    await saveProject(store, doc, log, 0, opts);
    expect(await text(store, 'history/retired-ids.json')).toBe('{"version":1,"ids":["new-shape-4"]}\n');
    const reloaded = await loadProject(store, opts);
    expect(reloaded.log.retiredIds.has('new-shape-4')).toBe(true);
  });
});

describe('save as, imports and the course file', () => {
  it('copies assets and records into an empty folder and refuses case clashes', async () => {
    const source = memoryProject();
    await source.writeFile('assets/Logo.png', new Uint8Array([1]));
    await source.writeFile('project.json', new TextEncoder().encode('{"formatVersion":1}'));
    const { doc, log } = await loadProject(source, opts);
    moveA(log, 5);
    const dest = new MemoryProjectStore();
    const result = await saveProjectCopy(source, dest, doc, log, opts);
    expect(result).toMatchObject({ savedCursor: 1, savedRevision: log.revision, wroteCourseFile: true });
    expect(await dest.list()).toEqual([
      'assets/Logo.png',
      'course.zoz.json',
      'history/log.jsonl',
      'history/save-state.json',
      'project.json',
    ]);
    await expect(saveProjectCopy(source, dest, doc, log, opts)).rejects.toThrow(
      'Choose an empty project folder. Existing files will not be replaced.',
    );
    await source.writeFile('assets/logo.png', new Uint8Array([2]));
    await expect(saveProjectCopy(source, new MemoryProjectStore(), doc, log, opts)).rejects.toThrow(
      'Project files have conflicting names.',
    );
  });

  it('writes an imported project without a receipt, and checks its course and asset paths', async () => {
    const store = new MemoryProjectStore();
    const base = {
      document: smallCourse(),
      createdAt: '2026-01-01T00:00:00.000Z',
      fidelityMarkdown: '# r\n',
      fidelityJson: '{}',
    };
    await expect(
      writeInitialProject(
        store,
        { ...base, assetCopies: [{ targetPath: 'other/x.png', bytes: new Uint8Array() }] },
        opts,
      ),
    ).rejects.toThrow('Initial project assets must be inside assets/.');
    await expect(
      writeInitialProject(store, { ...base, document: { slides: [] }, assetCopies: [] }, opts),
    ).rejects.toThrow('Importer bug: generated project failed ZOZ validation.');
    let reads = 0;
    await writeInitialProject(
      store,
      {
        ...base,
        assetCopies: [
          {
            targetPath: 'assets/v.mp4',
            read: async () => {
              reads++;
              return new Uint8Array([7]);
            },
          },
        ],
      },
      opts,
    );
    expect(reads).toBe(1);
    expect(await store.exists('history/save-state.json')).toBe(false);
    expect(await text(store, 'history/log.jsonl')).toBe('');
    const loaded = await loadProject(store, opts);
    expect(loaded.report).toEqual({ json: {}, markdown: '# r\n' });
  });

  it('has the host copy files it holds, a few at once, and stops at the first copy that fails', async () => {
    const base = {
      document: smallCourse(),
      createdAt: '2026-01-01T00:00:00.000Z',
      fidelityMarkdown: '# r\n',
      fidelityJson: '{}',
    };
    const copies = Array.from({ length: 20 }, (_, i) => ({
      targetPath: `assets/p${i}.png`,
      read: async (): Promise<Uint8Array> => {
        throw new Error('a host copy is never read by the page');
      },
      file: { folder: '/tmp/x', path: `media/p${i}.png` },
    }));
    const cases = [
      { failAt: undefined, written: 20 },
      { failAt: 5, written: 5 },
    ];
    for (const c of cases) {
      const store: MemoryProjectStore & Pick<ProjectStore, 'copyFileIn'> = new MemoryProjectStore();
      let running = 0;
      let most = 0;
      const started: string[] = [];
      store.copyFileIn = async (path, file) => {
        started.push(file.path);
        running++;
        most = Math.max(most, running);
        await new Promise((r) => setTimeout(r, 2));
        running--;
        if (c.failAt !== undefined && file.path === `media/p${c.failAt}.png`) throw new Error('disk full');
        await store.writeFile(path, new TextEncoder().encode(file.path));
      };
      // A picture the importer made itself is still written from its bytes, in between.
      const assetCopies = [
        ...copies.slice(0, 10),
        { targetPath: 'assets/made.png', bytes: new Uint8Array([1]) },
        ...copies.slice(10),
      ];
      const run = writeInitialProject(store, { ...base, assetCopies }, opts);
      if (c.failAt === undefined) await run;
      else await expect(run).rejects.toThrow('disk full');
      expect(running).toBe(0);
      expect(most).toBeGreaterThan(1);
      expect(most).toBeLessThanOrEqual(8);
      const assets = (await store.list('assets')).filter((p) => p !== 'assets/made.png');
      if (c.failAt === undefined) {
        expect(assets).toHaveLength(20);
        expect(await text(store, 'assets/p7.png')).toBe('media/p7.png');
        expect(await text(store, 'project.json')).toContain('"formatVersion"');
      } else {
        // No copy starts after the failure is known, and nothing after the assets is written.
        expect(started.length).toBeLessThan(20);
        expect(await store.exists('project.json')).toBe(false);
      }
    }
  });

  it('keeps an older course file and writes the marker otherwise', async () => {
    const store = new MemoryProjectStore({ 'Demo.course': '{}' });
    expect(await ensureCourseFile(store, 'Demo')).toBe('present');
    expect(await store.exists('Demo.pelmar')).toBe(false);
    expect(await ensureCourseFile(store, ' Other ')).toBe('written');
    expect(JSON.parse(await text(store, 'Other.pelmar'))).toEqual({
      format: 'dunmarrow-course',
      version: 1,
      course: 'course.zoz.json',
    });
    await expect(ensureCourseFile(store, 'a/b')).rejects.toThrow(
      'A course folder name is required for its course file.',
    );
  });

  it('writes only PNG previews within the size limit', async () => {
    const store = new MemoryProjectStore();
    await expect(writeProjectPreview(store, new Uint8Array(30))).rejects.toThrow(
      'The slide preview is not a PNG image.',
    );
    const png = new Uint8Array(30);
    png.set([137, 80, 78, 71, 13, 10, 26, 10]);
    await writeProjectPreview(store, png);
    expect(await store.exists('preview.png')).toBe(true);
  });
});

describe('the first batch after loading', () => {
  const counting = () => {
    const calls = { n: 0 };
    const validator = {
      validateDocument: (doc: unknown) => (calls.n++, testValidator.validateDocument(doc)),
      checkSemantics: (doc: unknown) => testValidator.checkSemantics(doc),
    };
    return { calls, options: { ...opts, validator } };
  };
  const withDuplicateId = () => {
    const c = smallCourse();
    c.slides[1].objects[0].id = 'a';
    return c;
  };
  const retitle = (title: unknown) => ({
    author: 'user',
    label: 'Title',
    ops: [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: title }],
  });
  it.each([
    // A valid course is not checked again before its first batch; any other course is.
    { course: 'valid', doc: smallCourse(), title: 'New', checks: 1, refused: false },
    { course: 'valid', doc: smallCourse(), title: 7, checks: 1, refused: true },
    { course: 'with a duplicate id', doc: withDuplicateId(), title: 'New', checks: 2, refused: false },
    { course: 'with a duplicate id', doc: withDuplicateId(), title: 7, checks: 2, refused: true },
  ])('on a $course course, title $title: $checks checks, refused $refused', async ({ doc, title, checks, refused }) => {
    const { calls, options } = counting();
    const loaded = await loadProject(memoryProject(doc), options);
    expect(loaded.validation.valid).toBe(checks === 1);
    calls.n = 0;
    const apply = () => loaded.log.applyBatch(retitle(title));
    if (refused) expect(apply).toThrow(BatchRejectedError);
    else apply();
    expect(calls.n).toBe(checks);
  });
});

describe('load refuses a save that changes underneath', () => {
  it('notices a receipt that changes while reading', async () => {
    const store = await savedProjectWith(1);
    let reads = 0;
    const racing = new FaultyStore(store);
    racing.readFile = async (p: string) => {
      if (p === 'history/save-state.json' && ++reads === 2) {
        const { doc, log } = await loadProject(store, opts);
        moveA(log, 77);
        await saveProject(store, doc, log, 1, opts);
      }
      return store.readFile(p);
    };
    await expect(loadProject(racing, opts)).rejects.toThrow(/^Project save state changed while reading/);
  });
});

describe('load reports what it cannot read', () => {
  // The history is read while the course is parsed: its failure must neither hide the course's
  // own nor go unhandled.
  const unreadableHistory = async (course?: string) => {
    const store = await savedProjectWith(1);
    if (course !== undefined) await store.writeFile('course.zoz.json', new TextEncoder().encode(course));
    const faulty = new FaultyStore(store);
    faulty.readFile = async (p: string) => {
      if (p === 'history/log.jsonl') throw new Error('disk failed reading history/log.jsonl');
      return store.readFile(p);
    };
    return faulty;
  };
  it.each([
    ['an unparseable course', '{"slides": [', /^Failed to parse course\.zoz\.json: /],
    ['a course nested too deep', '['.repeat(2000) + ']'.repeat(2000), /^Failed to parse course\.zoz\.json: .*nesting/],
    ['a readable course', undefined, /^disk failed reading history\/log\.jsonl$/],
  ])('with %s and an unreadable history', async (_name, course, message) => {
    await expect(loadProject(await unreadableHistory(course), opts)).rejects.toThrow(message);
  });
});

describe('the saved history read back', () => {
  const withHistory = async (edit?: (history: string) => string) => {
    const store = await savedProjectWith(3);
    if (edit) {
      const history = edit(await text(store, 'history/log.jsonl'));
      await store.writeFile('history/log.jsonl', new TextEncoder().encode(history));
    }
    return store;
  };

  it('gives the history the save wrote, batch for batch, with undo and redo', async () => {
    const store = await withHistory();
    const saved = await text(store, 'history/log.jsonl');
    const { doc, log } = await loadProject(store, opts);
    const full = OperationLog.fromJSONL(saved, { currentDoc: JSON.parse(JSON.stringify(doc)), ...opts });
    expect(log.history()).toEqual(full.history());
    expect(log.toJSONL()).toBe(saved);
    const x = () => (doc as any).slides[0].objects[0].bounds.x;
    log.undo();
    log.undo();
    expect(x()).toBe(100);
    log.redo();
    expect(x()).toBe(101);
  });

  it.each([
    ['a damaged line', (h: string) => h.replace(/\n.*\n/, '\n{"t":\n'), /^Invalid JSON on JSONL line 2: /],
    [
      'an unknown operation',
      (h: string) => h.replace('"kind":"set"', '"kind":"paint"'),
      /^Unknown operation kind "paint" in operation 1 on JSONL line 1\./,
    ],
  ])('refuses at opening a history changed since its save: %s', async (_name, edit, message) => {
    await expect(loadProject(await withHistory(edit), opts)).rejects.toThrow(message);
  });
});
