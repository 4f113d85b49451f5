import { afterEach, describe, expect, it, vi } from 'vitest';
import { openRecoverySession } from '../../src/project/recovery';
import { loadProject, readProject, saveProject } from '../../src/project/save';
import { MemoryProjectStore, type ProjectStore } from '../../src/project/store';
import { FaultyStore, memoryProject, moveA, opts, text } from './helpers';

// The schema loads on first use; here it waits for the test to let it through.
const schema = vi.hoisted(() => ({ gate: Promise.resolve() as Promise<void> }));
vi.mock('@dunmarrow/zoz', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@dunmarrow/zoz')>();
  return { ...actual, loadSchemaValidators: () => schema.gate.then(() => actual.loadSchemaValidators()) };
});

function holdSchema(): { release: () => void; fail: (error: Error) => void } {
  let release!: () => void;
  let fail!: (error: Error) => void;
  schema.gate = new Promise<void>((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  schema.gate.catch(() => undefined);
  return { release, fail };
}

/** Records the paths read and the writes made. */
class WatchedStore extends FaultyStore {
  reads: string[] = [];
  override readFile(p: string) {
    this.reads.push(p);
    return super.readFile(p);
  }
  override exists(p: string) {
    this.reads.push(`exists ${p}`);
    return super.exists(p);
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

async function savedProject(): Promise<ProjectStore> {
  const store = memoryProject();
  const { doc, log } = await loadProject(store, opts);
  moveA(log, 120);
  await saveProject(store, doc, log, 0, opts);
  return store;
}

const openings: Array<[string, (store: ProjectStore) => Promise<{ title: unknown; entries: number }>]> = [
  [
    'reading for the editor',
    async (store) => {
      const read = await readProject(store, opts);
      return { title: read.doc.title, entries: read.log.entries.length };
    },
  ],
  [
    'loading with the check',
    async (store) => {
      const read = await loadProject(store, opts);
      return { title: read.doc.title, entries: read.log.entries.length };
    },
  ],
  [
    'opening the recovery session',
    async (store) => {
      const session = await openRecoverySession(store, async () => {}, opts.clock, { ...opts, checkLater: true });
      await session.close();
      return { title: session.opened.doc.title, entries: session.opened.log.entries.length };
    },
  ],
];

afterEach(() => {
  schema.gate = Promise.resolve();
});

describe('reading a project while the schema loads', () => {
  it.each(openings)('%s reads the course and its history before the schema is in', async (_, open) => {
    const expected = await open(await savedProject());
    const store = new WatchedStore(await savedProject());
    const { release } = holdSchema();
    let done = false;
    const opening = open(store).finally(() => (done = true));
    await settle();
    expect(store.reads).toEqual(expect.arrayContaining(['course.zoz.json', 'history/log.jsonl']));
    expect(done).toBe(false);
    release();
    expect(await opening).toEqual(expected);
    expect(expected).toEqual({ title: 'Small course', entries: 1 });
  });

  it.each(openings)('%s fails with the schema error first, whatever the files hold', async (_, open) => {
    const missing = memoryProject();
    await missing.removeFile('course.zoz.json');
    for (const store of [missing, new MemoryProjectStore({ 'course.zoz.json': '{ broken' })]) {
      const { fail } = holdSchema();
      const opening = open(store);
      opening.catch(() => undefined);
      await settle();
      fail(new Error('chunk not fetched'));
      await expect(opening).rejects.toThrow('chunk not fetched');
    }
  });

  it('settles an interrupted save only once the schema is in, and reads the settled files', async () => {
    const store = new WatchedStore(await savedProject());
    const receipt = JSON.parse(await text(store, 'history/save-state.json'));
    await store.writeFile(
      'history/save-state.json',
      new TextEncoder().encode(JSON.stringify({ ...receipt, state: 'pending' }) + '\n'),
    );
    const writes = store.writes;
    store.reads = [];
    const { release } = holdSchema();
    const opening = readProject(store, opts);
    await settle();
    // Files a pending save may rewrite are neither written nor read ahead of it.
    expect(store.writes).toBe(writes);
    expect(store.reads).not.toContain('course.zoz.json');
    release();
    const read = await opening;
    expect(read.log.entries).toHaveLength(1);
    expect(store.writes).toBeGreaterThan(writes);
    expect(JSON.parse(await text(store, 'history/save-state.json')).state).toBe('committed');
  });
});

/** A store that hashes files where they are, as the desktop's does, with the calls it was asked. */
class HashingStore extends WatchedStore {
  hashed: string[] = [];
  constructor(readonly memory: MemoryProjectStore) {
    super(memory);
  }
  fileSha256 = (p: string) => {
    this.hashed.push(p);
    return this.memory.fileSha256(p);
  };
  renameFile = (from: string, to: string) => this.memory.renameFile(from, to);
  removeFile = (p: string) => this.memory.removeFile(p);
}

function lease() {
  let take!: () => void;
  let refuse!: (error: Error) => void;
  const held = new Promise<void>((resolve, reject) => {
    take = resolve;
    refuse = reject;
  });
  held.catch(() => undefined);
  return { held, take, refuse };
}

/** A save made by the lease's other holder, to the same folder. */
async function savedElsewhere(store: ProjectStore, title: string) {
  const { doc, log } = await loadProject(store, opts);
  log.applyBatch({
    author: 'user',
    label: 'Rename',
    ops: [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: title }],
  });
  await saveProject(store, doc, log, 0, opts);
}

describe('reading a project beside its lease', () => {
  const readers: Array<
    [string, (store: ProjectStore, held: Promise<void>) => Promise<{ title: unknown; entries: number }>]
  > = [
    [
      'reading for the editor',
      async (store, held) => {
        const read = await readProject(store, { ...opts, held });
        return { title: read.doc.title, entries: read.log.entries.length };
      },
    ],
    [
      'opening the recovery session',
      async (store, held) => {
        const session = await openRecoverySession(store, async () => {}, opts.clock, {
          ...opts,
          checkLater: true,
          held,
        });
        await session.close();
        return { title: session.opened.doc.title, entries: session.opened.log.entries.length };
      },
    ],
  ];

  it.each(readers)('%s reads the course before the lease is held and answers only once it is', async (_, open) => {
    const store = new HashingStore((await savedProject()) as MemoryProjectStore);
    const { held, take } = lease();
    let done = false;
    const opening = open(store, held).finally(() => (done = true));
    await settle();
    expect(store.reads).toEqual(
      expect.arrayContaining(['history/save-state.json', 'course.zoz.json', 'history/log.jsonl']),
    );
    // The recovery copy is looked for under the lease only.
    expect(store.reads).not.toContain('exists recovery/unsaved.json');
    expect(done).toBe(false);
    take();
    expect(await opening).toEqual({ title: 'Small course', entries: 1 });
    expect(store.hashed).toEqual(expect.arrayContaining(['course.zoz.json', 'history/log.jsonl']));
  });

  // What another writer may change before the lease comes: each is found and the folder read again.
  const changes: Array<[string, (store: MemoryProjectStore) => Promise<void>, string, number]> = [
    ['a whole save', (store) => savedElsewhere(store, 'Saved elsewhere'), 'Saved elsewhere', 2],
    [
      'the course file alone',
      async (store) => {
        const doc = JSON.parse(await text(store, 'course.zoz.json'));
        await store.writeFile(
          'course.zoz.json',
          new TextEncoder().encode(JSON.stringify({ ...doc, title: 'Swapped' })),
        );
      },
      'Swapped',
      1,
    ],
    [
      'the history alone',
      async (store) => {
        const { log } = await loadProject(store, opts);
        moveA(log, 200);
        await store.writeFile('history/log.jsonl', new TextEncoder().encode(log.toJSONL()));
      },
      'Small course',
      2,
    ],
  ];

  it.each(changes)(
    'a change before the lease is held (%s) is read again under it',
    async (_, change, title, entries) => {
      const memory = (await savedProject()) as MemoryProjectStore;
      const store = new HashingStore(memory);
      const { held, take } = lease();
      const opening = readProject(store, { ...opts, held });
      await settle();
      expect(store.reads).toContain('course.zoz.json');
      await change(memory);
      store.reads = [];
      take();
      const read = await opening;
      expect({ title: read.doc.title, entries: read.log.entries.length }).toEqual({ title, entries });
      expect(store.reads).toEqual(expect.arrayContaining(['course.zoz.json', 'history/log.jsonl']));
    },
  );

  it('a file that cannot be read before the lease is read again under it, and a damaged one is refused only then', async () => {
    const memory = (await savedProject()) as MemoryProjectStore;
    const course = await memory.readFile('course.zoz.json');
    await memory.writeFile('course.zoz.json', new TextEncoder().encode('{ broken'));
    const store = new HashingStore(memory);
    const { held, take } = lease();
    const opening = readProject(store, { ...opts, held });
    await settle();
    await memory.writeFile('course.zoz.json', course);
    take();
    expect((await opening).doc.title).toBe('Small course');

    const broken = lease();
    const damaged = readProject(store, { ...opts, held: broken.held });
    damaged.catch(() => undefined);
    await memory.writeFile('course.zoz.json', new TextEncoder().encode('{ broken'));
    broken.take();
    await expect(damaged).rejects.toThrow(/course\.zoz\.json/);
  });

  it('an interrupted save seen before the lease is settled only under it, from the receipt read then', async () => {
    const memory = (await savedProject()) as MemoryProjectStore;
    const receipt = JSON.parse(await text(memory, 'history/save-state.json'));
    const pending = new TextEncoder().encode(JSON.stringify({ ...receipt, state: 'pending' }) + '\n');
    await memory.writeFile('history/save-state.json', pending);
    const store = new HashingStore(memory);
    const { held, take } = lease();
    const opening = readProject(store, { ...opts, held });
    await settle();
    expect(store.writes).toBe(0);
    // The holder finishes its save before letting the lease go: nothing is left to settle.
    await savedElsewhere(memory, 'Finished elsewhere');
    const finished = await text(memory, 'history/save-state.json');
    take();
    const read = await opening;
    expect(read.doc.title).toBe('Finished elsewhere');
    expect(store.writes).toBe(0);
    expect(await text(memory, 'history/save-state.json')).toBe(finished);
  });

  it.each(readers)(
    '%s fails with the refused lease and writes nothing, even for an interrupted save',
    async (_, open) => {
      const memory = (await savedProject()) as MemoryProjectStore;
      const receipt = JSON.parse(await text(memory, 'history/save-state.json'));
      for (const state of ['committed', 'pending']) {
        await memory.writeFile(
          'history/save-state.json',
          new TextEncoder().encode(JSON.stringify({ ...receipt, state }) + '\n'),
        );
        const store = new HashingStore(memory);
        const { held, refuse } = lease();
        const opening = open(store, held);
        opening.catch(() => undefined);
        await settle();
        refuse(new Error('Project is locked by Pelmar (pid 42 on desk).'));
        await expect(opening).rejects.toThrow('Project is locked by Pelmar (pid 42 on desk).');
        await settle();
        expect(store.writes).toBe(0);
        expect(store.reads).not.toContain('exists recovery/unsaved.json');
      }
    },
  );
});

describe('looking for the recovery copy', () => {
  it('asks whether the copy is there and reads it side by side, and offers what it read', async () => {
    const memory = (await savedProject()) as MemoryProjectStore;
    const first = await openRecoverySession(memory, async () => {}, opts.clock, { ...opts, checkLater: true });
    moveA(first.opened.log, 300);
    await first.checkpoint(first.opened.doc, first.opened.log);
    await first.close();

    let answer!: () => void;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const store = new HashingStore(memory);
    const exists = store.exists.bind(store);
    store.exists = (p: string) => answered.then(() => exists(p));
    const opening = openRecoverySession(store, async () => {}, opts.clock, { ...opts, checkLater: true });
    await settle();
    // Read while the question is still unanswered.
    expect(store.reads).toContain('recovery/unsaved.json');
    answer();
    const session = await opening;
    expect(session.prompt).toMatchObject({ batches: 1, error: undefined });
    await session.close();
  });
});
