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
