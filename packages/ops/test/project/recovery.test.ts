import { describe, expect, it } from 'vitest';
import { loadProject, saveProject } from '../../src/project/save';
import {
  CHECKPOINT_FILE,
  checkpointBaseBytes,
  checkpointBytes,
  checkedCheckpoint,
  checkpointText,
  openRecoverySession,
  RECOVERY_MESSAGES,
  type CheckpointBase,
} from '../../src/project/recovery';
import { utf8 } from '../../src/project/hash';
import { addReminder, readReminders, REMINDER_KEY, type ReminderStorage } from '../../src/project/reminders';
import { MemoryProjectStore, type ProjectStore } from '../../src/project/store';
import { FaultyStore, memoryProject, moveA, opts, text } from './helpers';

const guard = async () => {};
const clock = () => '2026-03-01T10:00:00.000Z';
const options = { validator: opts.validator };

async function savedProject(batches: number) {
  const store = memoryProject();
  const { doc, log } = await loadProject(store, opts);
  for (let i = 0; i < batches; i++) moveA(log, 10 + i);
  await saveProject(store, doc, log, 0, opts);
  return store;
}

/** Opens a session, makes the given edits and leaves a checkpoint as a crash would. */
async function crashAfter(
  store: MemoryProjectStore,
  edit: (s: Awaited<ReturnType<typeof openRecoverySession>>) => void,
) {
  const session = await openRecoverySession(store, guard, clock, options);
  edit(session);
  await session.checkpoint(session.opened.doc, session.opened.log);
  await session.idle();
  return session;
}

class MemoryStorage implements ReminderStorage {
  map = new Map<string, string>();
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
}

describe('recovery after a crash', () => {
  it('offers three unsaved batches and restores the same course text as unsaved work', async () => {
    const store = await savedProject(1);
    const before = await crashAfter(store, (s) => [1, 2, 3].forEach((x) => moveA(s.opened.log, 200 + x)));
    const expected = JSON.stringify(before.opened.doc);
    const session = await openRecoverySession(store, guard, clock, options);
    expect(session.prompt).toEqual({ batches: 3, time: clock(), error: undefined, interrupted: false });
    const restored = await session.restore();
    expect(JSON.stringify(restored.doc)).toBe(expected);
    expect(restored.log.cleanTailCursor).toBe(0);
    expect(session.prompt).toBeUndefined();
    await expect(session.restore()).rejects.toThrow(RECOVERY_MESSAGES.none);
  });

  it('counts an undone saved batch plus two new ones as three', async () => {
    const store = await savedProject(2);
    await crashAfter(store, (s) => {
      s.opened.log.undo();
      moveA(s.opened.log, 1);
      moveA(s.opened.log, 2);
    });
    const session = await openRecoverySession(store, guard, clock, options);
    expect(session.prompt?.batches).toBe(3);
  });

  it('shows no prompt when the checkpoint was saved but not yet cleared', async () => {
    const store = await savedProject(1);
    const s = await crashAfter(store, (x) => moveA(x.opened.log, 99));
    // Saved by an earlier build that crashed before clearing: the saved texts are the checkpoint's result.
    await saveProject(store, s.opened.doc, s.opened.log, 1, { ...opts, savedRevision: -1 });
    const session = await openRecoverySession(store, guard, clock, options);
    expect(session.prompt).toBeUndefined();
  });

  it('refuses restoring when the saved course changed after the checkpoint, but allows discard', async () => {
    const store = await savedProject(1);
    await crashAfter(store, (s) => moveA(s.opened.log, 42));
    const other = await loadProject(store, opts);
    moveA(other.log, 7);
    await saveProject(store, other.doc, other.log, 1, opts);
    const session = await openRecoverySession(store, guard, clock, options);
    expect(session.prompt?.error).toBe(RECOVERY_MESSAGES.changedAfterCopy);
    await expect(session.restore()).rejects.toThrow(RECOVERY_MESSAGES.changedAfterCopy);
    await session.discard();
    expect(await text(store, CHECKPOINT_FILE)).toBe('{"version":1,"cleared":true}\n');
  });

  it('keeps the course openable when the checkpoint history was edited', async () => {
    const store = await savedProject(1);
    await crashAfter(store, (s) => moveA(s.opened.log, 42));
    const checkpoint = JSON.parse(await text(store, CHECKPOINT_FILE));
    checkpoint.active = checkpoint.active.replace('"after":42', '"after":43');
    await store.writeFile(CHECKPOINT_FILE, new TextEncoder().encode(JSON.stringify(checkpoint) + '\n'));
    const session = await openRecoverySession(store, guard, clock, options);
    expect(session.prompt?.error).toBe(RECOVERY_MESSAGES.corrupt);
    expect(session.opened.log.entries).toHaveLength(1);
    await session.discard();
  });

  it('turns an unreadable checkpoint into a prompt error', async () => {
    const store = await savedProject(1);
    await store.writeFile(CHECKPOINT_FILE, new TextEncoder().encode('{"version":2}'));
    const session = await openRecoverySession(store, guard, clock, options);
    expect(session.prompt).toEqual({ batches: 0, time: '', error: RECOVERY_MESSAGES.unreadable, interrupted: false });
  });

  it('after a save that stopped at its history, reopens to the saved course and still offers the unsaved batches', async () => {
    const store = await savedProject(1);
    const faulty = new FaultyStore(store);
    const session = await openRecoverySession(faulty, guard, clock, options);
    moveA(session.opened.log, 300);
    moveA(session.opened.log, 301);
    await session.checkpoint(session.opened.doc, session.opened.log);
    // The pending receipt, then the history write fails.
    faulty.failAt = faulty.writes + 2;
    await expect(session.save(session.opened.doc, session.opened.log, 1)).rejects.toThrow('disk failed');

    const after = await openRecoverySession(store, guard, clock, options);
    expect(after.opened.log.entries).toHaveLength(1);
    expect(after.prompt).toMatchObject({ interrupted: false, batches: 2 });
    const restored = await after.restore();
    expect(restored.log.entries).toHaveLength(3);
    await after.save(restored.doc, restored.log, 0);
    expect(JSON.parse(await text(store, 'history/save-state.json')).state).toBe('committed');
    expect((await loadProject(store, opts)).log.entries).toHaveLength(3);
  });

  it('still offers the unsaved batches when the first save of a folder never saved here stopped at its history', async () => {
    // Only a course file: no receipt yet, so the reopening's roll-back writes the first one.
    const store = memoryProject();
    const faulty = new FaultyStore(store);
    const session = await openRecoverySession(faulty, guard, clock, options);
    moveA(session.opened.log, 300);
    moveA(session.opened.log, 301);
    await session.checkpoint(session.opened.doc, session.opened.log);
    moveA(session.opened.log, 302);
    faulty.failAt = faulty.writes + 2;
    await expect(session.save(session.opened.doc, session.opened.log, 0)).rejects.toThrow('disk failed');

    const after = await openRecoverySession(store, guard, clock, options);
    expect(after.opened.log.entries).toHaveLength(0);
    expect(after.prompt).toMatchObject({ error: undefined, interrupted: false, batches: 2 });
    const restored = await after.restore();
    expect((restored.doc as any).slides[0].objects[0].bounds.x).toBe(301);
    await after.save(restored.doc, restored.log, 0);
    expect((await loadProject(store, opts)).log.entries).toHaveLength(2);
  });

  it('retries its own interrupted save in the same session without appending twice', async () => {
    const store = await savedProject(1);
    const faulty = new FaultyStore(store);
    const session = await openRecoverySession(faulty, guard, clock, options);
    moveA(session.opened.log, 300);
    // The first try fails at the course after the history; the second, which finds the history
    // already written, at its closing receipt.
    for (const n of [3, 3]) {
      faulty.failAt = faulty.writes + n;
      await expect(session.save(session.opened.doc, session.opened.log, 1)).rejects.toThrow('disk failed');
    }
    faulty.failAt = undefined;
    expect((await session.save(session.opened.doc, session.opened.log, 1)).wroteCourseFile).toBe(true);
    expect((await loadProject(store, opts)).log.entries).toHaveLength(2);
    expect(await text(store, 'history/log.jsonl')).toBe(session.opened.log.toJSONL());
  });

  it('saves through the session, appending to the history and clearing the checkpoint', async () => {
    const store = await savedProject(2);
    const session = await openRecoverySession(store, guard, clock, options);
    expect((await session.save(session.opened.doc, session.opened.log, 2)).wroteCourseFile).toBe(false);
    moveA(session.opened.log, 5);
    const result = await session.save(session.opened.doc, session.opened.log, 2);
    expect(result).toMatchObject({ wroteCourseFile: true, savedCursor: 3, appendedLogEntries: 1 });
    expect(await text(store, CHECKPOINT_FILE)).toBe('{"version":1,"cleared":true}\n');
    expect(await text(store, 'history/log.jsonl')).toBe(session.opened.log.toJSONL());
  });

  it('saves after a checkpoint with the course written once, and the folder it leaves reopens as saved', async () => {
    const store = await savedProject(1);
    const counting = new (class extends FaultyStore {
      bytes = new Map<string, number>();
      override async writeFile(p: string, b: Uint8Array) {
        this.bytes.set(p, (this.bytes.get(p) ?? 0) + b.length);
        return super.writeFile(p, b);
      }
    })(store);
    const session = await openRecoverySession(counting, guard, clock, options);
    moveA(session.opened.log, 41);
    await session.checkpoint(session.opened.doc, session.opened.log);
    await session.idle();
    moveA(session.opened.log, 42);
    counting.bytes.clear();
    const course = text(store, 'course.zoz.json');
    await session.save(session.opened.doc, session.opened.log, 1);
    expect(counting.bytes.get('course.zoz.json')).toBe((await text(store, 'course.zoz.json')).length);
    expect(await course).not.toBe(await text(store, 'course.zoz.json'));
    expect(counting.bytes.get(CHECKPOINT_FILE)).toBe('{"version":1,"cleared":true}\n'.length);
    // The session compares the folder with what the save wrote: a second change saves without a refusal.
    moveA(session.opened.log, 43);
    expect((await session.save(session.opened.doc, session.opened.log, 3)).appendedLogEntries).toBe(1);
    const again = await openRecoverySession(store, guard, clock, options);
    expect(again.prompt).toBeUndefined();
    expect(JSON.stringify(again.opened.doc)).toBe(JSON.stringify(session.opened.doc));
  });

  it('drops a checkpoint whose batches begin the history of a later save that stopped before clearing it', async () => {
    const store = await savedProject(1);
    const s = await crashAfter(store, (x) => moveA(x.opened.log, 99));
    moveA(s.opened.log, 100);
    await saveProject(store, s.opened.doc, s.opened.log, 1, { ...opts, savedRevision: -1 });
    const session = await openRecoverySession(store, guard, clock, options);
    expect(session.prompt).toBeUndefined();
    expect(session.opened.log.entries).toHaveLength(3);
  });

  it('refuses a checkpoint when another program saved the folder meanwhile, and fails after close', async () => {
    const store = await savedProject(1);
    const session = await openRecoverySession(store, guard, clock, options);
    const other = await loadProject(store, opts);
    moveA(other.log, 8);
    await saveProject(store, other.doc, other.log, 1, opts);
    moveA(session.opened.log, 9);
    await expect(session.checkpoint(session.opened.doc, session.opened.log)).rejects.toThrow(
      RECOVERY_MESSAGES.changedElsewhere,
    );
    await session.close();
    await expect(session.checkpoint(session.opened.doc, session.opened.log)).rejects.toThrow(RECOVERY_MESSAGES.closed);
  });

  it('skips a checkpoint write when nothing changed since the last one', async () => {
    const store = await savedProject(1);
    const faulty = new FaultyStore(store);
    const session = await openRecoverySession(faulty, guard, clock, options);
    moveA(session.opened.log, 11);
    await session.checkpoint(session.opened.doc, session.opened.log);
    const writes = faulty.writes;
    await session.checkpoint(session.opened.doc, session.opened.log);
    expect(faulty.writes).toBe(writes);
  });

  it('keeps a restart reminder while a prompt waits and drops it after a save', async () => {
    const store = await savedProject(1);
    const storage = new MemoryStorage();
    const reminder = { storage, path: '/home/a/Course', name: () => 'Safety' };
    await crashAfter(store, (s) => moveA(s.opened.log, 1));
    const session = await openRecoverySession(store, guard, clock, { ...options, reminder });
    expect(readReminders(storage).projects).toEqual([{ path: '/home/a/Course', name: 'Safety', noticedAt: clock() }]);
    const restored = await session.restore();
    await session.save(restored.doc, restored.log, 0);
    expect(readReminders(storage).projects).toEqual([]);
  });
});

/** A faulty store that hashes where it stores, as the desktop's does, and records reads and bytes written. */
class WatchedStore extends FaultyStore {
  reads: string[] = [];
  bytes = new Map<string, number>();
  readonly fileSha256: (p: string) => Promise<string | undefined>;
  constructor(readonly memory: MemoryProjectStore) {
    super(memory);
    this.fileSha256 = (p) => memory.fileSha256(p);
  }
  override readFile(p: string) {
    this.reads.push(p);
    return super.readFile(p);
  }
  override async writeFile(p: string, b: Uint8Array) {
    await super.writeFile(p, b);
    this.bytes.set(p, (this.bytes.get(p) ?? 0) + b.length);
  }
}

const CLEARED = '{"version":1,"cleared":true}\n';

describe('saving behind recovery work', () => {
  it('writes no copy of the course as saved: edits undone back to it clear the copy, and a save after writes the course once', async () => {
    for (const start of ['imported', 'saved'] as const) {
      const store = start === 'imported' ? memoryProject() : await savedProject(1);
      const watched = new WatchedStore(store);
      const session = await openRecoverySession(watched, guard, clock, options);
      const { doc, log } = session.opened;
      const copyBytes = () => watched.bytes.get(CHECKPOINT_FILE) ?? 0;
      // Undone before its quiet period ended: the copy asked for is of the saved course.
      moveA(log, 41);
      log.undo();
      await session.checkpoint(doc, log);
      expect(copyBytes(), start).toBe(0);
      moveA(log, 42);
      await session.checkpoint(doc, log);
      expect(copyBytes(), start).toBeGreaterThan((await text(store, 'course.zoz.json')).length);
      // Undone again: the copy on disk would offer work the author took back.
      log.undo();
      const written = copyBytes();
      await session.checkpoint(doc, log);
      expect(copyBytes() - written, start).toBe(CLEARED.length);
      expect(await text(store, CHECKPOINT_FILE), start).toBe(CLEARED);
      expect((await openRecoverySession(store, guard, clock, options)).prompt, start).toBeUndefined();
      // The one-pixel change saved after that pause writes the course once and no copy.
      moveA(log, 43);
      const courseBefore = watched.bytes.get('course.zoz.json') ?? 0;
      const copyBefore = copyBytes();
      await session.save(doc, log, start === 'imported' ? 0 : 1);
      expect(copyBytes() - copyBefore, start).toBe(CLEARED.length);
      expect((watched.bytes.get('course.zoz.json') ?? 0) - courseBefore, start).toBe(
        (await text(store, 'course.zoz.json')).length,
      );
      const reopened = await openRecoverySession(store, guard, clock, options);
      expect(reopened.prompt, start).toBeUndefined();
      expect((reopened.opened.doc as any).slides[0].objects[0].bounds.x, start).toBe(43);
    }
  });

  it('leaves out a checkpoint that a save queued behind it holds, writing only the course once', async () => {
    for (const start of ['imported', 'saved'] as const) {
      const store = start === 'imported' ? memoryProject() : await savedProject(1);
      const watched = new WatchedStore(store);
      const session = await openRecoverySession(watched, guard, clock, options);
      const { doc, log } = session.opened;
      moveA(log, 51);
      const first = session.checkpoint(doc, log);
      moveA(log, 52);
      // The checkpoint the quiet period asked for is still queued when the author saves.
      const later = session.checkpoint(doc, log);
      const saved = session.save(doc, log, log.cursor - 2);
      await Promise.all([first, later, saved]);
      await session.idle();
      expect(watched.bytes.get(CHECKPOINT_FILE), start).toBe(CLEARED.length);
      expect(watched.bytes.get('course.zoz.json'), start).toBe((await text(store, 'course.zoz.json')).length);
      expect((await loadProject(store, opts)).log.entries, start).toHaveLength(log.cursor);
    }
  });

  it('does not wait for a checkpoint check running elsewhere once a save is asked for', async () => {
    const store = await savedProject(1);
    let started = 0;
    const session = await openRecoverySession(store, guard, clock, {
      ...options,
      // A worker that is slow to answer on a large course.
      checkElsewhere: () => {
        started += 1;
        return new Promise(() => {});
      },
    });
    const { doc, log } = session.opened;
    moveA(log, 81);
    const asked = session.checkpoint(doc, log);
    while (started === 0) await new Promise((r) => setTimeout(r, 1));
    const outcome = await Promise.race([
      session.save(doc, log, 1).then(() => 'saved'),
      new Promise((r) => setTimeout(() => r('still waiting'), 2000)),
    ]);
    expect(outcome).toBe('saved');
    await asked;
    expect(await text(store, CHECKPOINT_FILE)).toBe(CLEARED);
    expect((await loadProject(store, opts)).log.entries).toHaveLength(2);
  });

  it('writes the checkpoint it left out when the save fails or the course moved on meanwhile', async () => {
    for (const outcome of ['failed', 'edited'] as const) {
      const store = await savedProject(1);
      const watched = new WatchedStore(store);
      const session = await openRecoverySession(watched, guard, clock, options);
      const { doc, log } = session.opened;
      moveA(log, 61);
      const asked = session.checkpoint(doc, log);
      // The pending receipt fails.
      if (outcome === 'failed') watched.failAt = watched.writes + 1;
      const saved = session.save(doc, log, 1);
      if (outcome === 'edited') moveA(log, 62);
      await asked;
      if (outcome === 'failed') await expect(saved, outcome).rejects.toThrow('disk failed');
      else await saved;
      await session.idle();
      const reopened = await openRecoverySession(store, guard, clock, options);
      expect(reopened.prompt, outcome).toMatchObject({ error: undefined, batches: 1 });
      expect(((await reopened.restore()).doc as any).slides[0].objects[0].bounds.x, outcome).toBe(
        outcome === 'failed' ? 61 : 62,
      );
    }
  });

  it('saves a folder never saved here without reading its course back, and a stop before the course rolls back', async () => {
    const store = memoryProject();
    const watched = new WatchedStore(store);
    const session = await openRecoverySession(watched, guard, clock, options);
    const before = await text(store, 'course.zoz.json');
    moveA(session.opened.log, 71);
    watched.reads = [];
    // The pending receipt and the history are written, then the course write fails.
    watched.failAt = watched.writes + 3;
    await expect(session.save(session.opened.doc, session.opened.log, 0)).rejects.toThrow('disk failed');
    expect(watched.reads).not.toContain('course.zoz.json');
    // The receipt names the course that stayed, so the next opening goes back to it.
    const reopened = await loadProject(store, opts);
    expect(await text(store, 'course.zoz.json')).toBe(before);
    expect(reopened.log.entries).toHaveLength(0);
    expect(JSON.parse(await text(store, 'history/save-state.json')).state).toBe('committed');
  });
});

describe('checking the saved folder before recovery writes', () => {
  // A memory store hashes the course where it is stored; the faulty wrapper offers no hash, so
  // the session reads the course back into the page.
  const stores: Array<[string, (s: MemoryProjectStore) => ProjectStore]> = [
    ['hashed where stored', (s) => s],
    ['read back', (s) => new FaultyStore(s)],
  ];

  it.each(stores)('refuses to write over a course another program changed alone (%s)', async (_, wrap) => {
    for (const write of ['checkpoint', 'save', 'discard'] as const) {
      const store = await savedProject(1);
      const session = await openRecoverySession(wrap(store), guard, clock, options);
      moveA(session.opened.log, 30);
      // Same history and receipt: only the course's bytes tell the change.
      const course = await text(store, 'course.zoz.json');
      await store.writeFile('course.zoz.json', utf8(course.replace(/\n$/, ' \n')));
      const { doc, log } = session.opened;
      const run =
        write === 'checkpoint'
          ? session.checkpoint(doc, log)
          : write === 'save'
            ? session.save(doc, log, 1)
            : session.discard();
      await expect(run, write).rejects.toThrow(RECOVERY_MESSAGES.changedElsewhere);
    }
  });

  it('leaves the whole-course check to a caller that checks later, and still refuses a course nested too deep', async () => {
    for (const checkLater of [false, true]) {
      const session = await openRecoverySession(await savedProject(1), guard, clock, { ...options, checkLater });
      expect(session.opened.validation?.valid, `checkLater: ${checkLater}`).toBe(checkLater ? undefined : true);
      expect(session.opened.log.knownProblemFree(), `checkLater: ${checkLater}`).toBe(!checkLater);
    }
    const deep =
      '{"schemaVersion":"0.1.0","id":"c","title":"t","slides":[],"vendorExtensions":{"x":' +
      '['.repeat(1000) +
      ']'.repeat(1000) +
      '}}';
    const store = new MemoryProjectStore({ 'course.zoz.json': deep });
    await expect(openRecoverySession(store, guard, clock, { ...options, checkLater: true })).rejects.toThrow(
      'Document exceeds maximum nesting depth',
    );
  });

  it('trusts the hash where stored only for a course whose bytes are the text read, not after a byte-order mark', async () => {
    for (const mark of [false, true]) {
      const store = await savedProject(1);
      const course = utf8(await text(store, 'course.zoz.json'));
      if (mark) await store.writeFile('course.zoz.json', new Uint8Array([0xef, 0xbb, 0xbf, ...course]));
      const watched = new WatchedStore(store);
      const session = await openRecoverySession(watched, guard, clock, options);
      moveA(session.opened.log, 32);
      watched.reads = [];
      await session.checkpoint(session.opened.doc, session.opened.log);
      expect(watched.reads.includes('course.zoz.json'), `byte-order mark: ${mark}`).toBe(mark);
    }
  });

  it('refuses a checkpoint over a course changed between reading it and hashing it', async () => {
    const store = await savedProject(1);
    const hash = store.fileSha256;
    let first = true;
    store.fileSha256 = async (path) => {
      if (first && path === 'course.zoz.json') {
        first = false;
        const course = await text(store, path);
        await store.writeFile(path, utf8(course.replace(/\n$/, ' \n')));
      }
      return hash(path);
    };
    const session = await openRecoverySession(store, guard, clock, options);
    moveA(session.opened.log, 31);
    await expect(session.checkpoint(session.opened.doc, session.opened.log)).rejects.toThrow(
      RECOVERY_MESSAGES.changedElsewhere,
    );
  });

  it('refuses a checkpoint over 32 MiB with its sentence, before its replay', async () => {
    const base = { course: 'not a course', history: '', receipt: '' };
    const big = {
      version: 1 as const,
      time: clock(),
      base,
      active: 'x'.repeat(33_554_432),
      targetHash: 'a'.repeat(64),
    };
    await expect(checkedCheckpoint(big)).rejects.toThrow(RECOVERY_MESSAGES.tooLarge);
    await expect(checkedCheckpoint({ ...big, active: '' })).rejects.toThrow(RECOVERY_MESSAGES.corrupt);
  });

  it('writes the checkpoint file as its text, around base bytes made once', () => {
    const bases: CheckpointBase[] = [
      { course: '{\n  "title": "Q\\"uote \u00e9 \u2028"\n}\n', history: '{"a":1}\n', receipt: '' },
      { course: '', history: '', receipt: '{"state":"committed"}\n' },
    ];
    for (const base of bases) {
      const c = { version: 1 as const, time: clock(), base, active: 'line "one"\n', targetHash: 'a'.repeat(64) };
      expect(new TextDecoder().decode(checkpointBytes(c, checkpointBaseBytes(base)))).toBe(checkpointText(c));
    }
  });
});

describe('restart reminders', () => {
  it('stores at most ten and keeps the old list when an eleventh comes', () => {
    const storage = new MemoryStorage();
    for (let i = 0; i < 10; i++) expect(addReminder(storage, `/p/${i}`, `P${i}`, clock).stored).toBe(true);
    const before = storage.getItem(REMINDER_KEY);
    const eleventh = addReminder(storage, '/p/10', 'P10', clock);
    expect(eleventh.stored).toBe(false);
    expect(storage.getItem(REMINDER_KEY)).toBe(before);
    expect(addReminder(storage, '/p/3/', ' again\n', clock).projects[0]).toEqual({
      path: '/p/3/',
      name: 'again',
      noticedAt: clock(),
    });
  });

  it.each([
    ['{"version":2,"projects":[]}'],
    ['{"version":1,"projects":[],"x":1}'],
    ['{"version":1,"projects":[{"path":"rel","name":"a","noticedAt":"2026-03-01T10:00:00.000Z"}]}'],
    ['{"version":1,"projects":[{"path":"/a","name":"a","noticedAt":"2026-03-01T10:00:00Z"}]}'],
    [
      '{"version":1,"projects":[{"path":"/a","name":"a","noticedAt":"2026-03-01T10:00:00.000Z"},{"path":"/a/","name":"b","noticedAt":"2026-03-01T10:00:00.000Z"}]}',
    ],
    ['not json'],
  ])('treats %s as unreadable and refuses to add', (raw) => {
    const storage = new MemoryStorage();
    storage.setItem(REMINDER_KEY, raw);
    expect(readReminders(storage)).toEqual({ projects: [], readable: false });
    expect(addReminder(storage, '/x', 'x', clock).stored).toBe(false);
  });
});
