import { createPinia, setActivePinia } from 'pinia';
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as zoz from '@dunmarrow/zoz';
import {
  MemoryProjectStore,
  loadProject,
  readRecentProjects,
  readReminders,
  saveProject,
  OperationLog,
  type JsonObject,
} from '@dunmarrow/ops';

const readRemindersOf = (storage: Parameters<typeof readReminders>[0]) => readReminders(storage).projects;

import { useDocumentStore } from '../src/stores/document';
import { memoryStorage } from './support/memory-storage';
import { CHANGED_DURING_QUESTION, createLeaveGuard, type LeaveAnswer } from '../src/shell/leave-guard';
import {
  COURSE_CHANGED,
  KEPT_IN_MEMORY,
  PROJECT_CLOSED,
  PROJECT_SAVED,
  NOTHING_TO_RECOVER,
  RECOVERY_DISCARDED,
  REMINDER_INVALID,
  REMINDER_NOT_DESKTOP,
  REMINDER_OTHER_FOLDER,
  RECOVERY_RESTORED,
  RESOLVE_RECOVERY,
  RECENT_FAILED,
  RECENT_IN_BROWSER,
  SAVE_IN_PROGRESS,
  BROWSER_LOCK_HELD,
  BROWSER_READ_ONLY,
  NEWER_VERSION,
  READ_ONLY_WRITE,
  RECOVERY_KEPT,
  createProjectFlows,
  type PickedProject,
  type ProjectFlowHooks,
  type RecoveryState,
} from '../src/shell/project-flows';

function course(title = 'Safety basics'): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title,
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      { id: 's1', kind: 'content', layout: 'fixed', title: 'Welcome', objects: [] },
      { id: 's2', kind: 'content', layout: 'fixed' },
    ],
    startSlideId: 's2',
  } as JsonObject;
}

/** Records the paths read from the store, in order; `readFile` reads without recording. */
function recordReads(store: MemoryProjectStore) {
  const reads: string[] = [];
  const readFile = store.readFile.bind(store);
  store.readFile = (path: string) => {
    reads.push(path);
    return readFile(path);
  };
  return { reads, readFile };
}

async function savedFolder(title?: string): Promise<MemoryProjectStore> {
  const store = new MemoryProjectStore();
  const doc = course(title);
  await saveProject(store, doc, new OperationLog(doc), 0, { savedRevision: -1 });
  return store;
}

const retitle = (title: string) => [
  { kind: 'set' as const, target: { type: 'document' as const }, prop: ['title'], after: title },
];

function setup(
  recentStores?: Record<string, MemoryProjectStore>,
  recentPick?: (path: string) => string | undefined,
  extra: Partial<ProjectFlowHooks> = {},
) {
  const documents = useDocumentStore();
  const flags = { saving: false, opening: false, previewing: false, readOnly: false, saveUnconfirmed: false };
  const messages: string[] = [];
  const answers: LeaveAnswer[] = [];
  const picks: Array<PickedProject | undefined> = [];
  const destinations: Array<PickedProject | undefined> = [];
  const destinationTitles: string[] = [];
  const opened: JsonObject[] = [];
  const recoveryStates: RecoveryState[] = [];
  const storage = memoryStorage();
  let asked = 0;
  const refusals: string[] = [];
  let duringQuestion: (() => void) | undefined;
  const guard = createLeaveGuard({
    snapshot: () => ({
      document: documents.doc,
      log: documents.log,
      revision: documents.log.revision,
      cursor: documents.log.cursor,
      dirty: documents.dirty,
      persistent: documents.persistent,
      unconfirmed: flags.saveUnconfirmed,
      recovery: flows.hasRecoveryCopy,
      canDiscard: flows.canDiscard,
      history: documents.log.entries.length,
    }),
    save: () => flows.saveForLeave(),
    discardRecovery: () => flows.dropRecoveryCopy(),
    // Every time the dialog waits for an answer, the next scripted answer is given.
    onState: (state) => {
      if (!state.open || state.busy) return;
      if (state.error) refusals.push(state.error);
      asked += 1;
      duringQuestion?.();
      duringQuestion = undefined;
      queueMicrotask(() => void guard.choose(answers.shift() ?? 'cancel'));
    },
  });
  const flows = createProjectFlows({
    documents,
    flags,
    status: (t) => messages.push(t),
    requestLeave: (r) => guard.request(r),
    commitLeave: (r, p) => guard.commit(r, p),
    pickProject: async () => picks.shift(),
    pickDestination: async (title) => {
      destinationTitles.push(title);
      return destinations.shift();
    },
    askNewCourse: async () => ({ layoutModel: 'fixed', title: 'Fresh course' }),
    ...(recentStores
      ? {
          pickRecent: async (path: string) => (recentPick ? recentPick(path) : path),
          storeFor: (path: string) => ({
            store: recentStores[path] ?? new MemoryProjectStore(),
            path,
            name: path.split('/').pop()!,
          }),
        }
      : {}),
    storage,
    afterOpen: (d) => opened.push(d),
    onRecoveryChange: (state) => recoveryStates.push(state),
    ...extra,
  });
  return {
    recoveryStates,
    refusals,
    whileAsking: (fn: () => void) => (duringQuestion = fn),
    documents,
    flags,
    messages,
    answers,
    picks,
    destinations,
    destinationTitles,
    opened,
    storage,
    flows,
    asked: () => asked,
  };
}

beforeEach(() => setActivePinia(createPinia()));

describe('opening and closing a project folder', () => {
  it('opens a picked folder, reports its title, remembers it and does nothing for the same folder again', async () => {
    const t = setup();
    const store = await savedFolder();
    t.picks.push({ store, path: '/home/ann/Safety', name: 'Safety' });
    expect(await t.flows.open()).toBe(true);
    expect(t.documents.doc?.title).toBe('Safety basics');
    expect(t.documents.persistent).toBe(true);
    expect(t.documents.dirty).toBe(false);
    expect(t.messages.at(-1)).toBe('Loaded "Safety basics"');
    expect(readRecentProjects(t.storage).map((e) => [e.path, e.name])).toEqual([['/home/ann/Safety', 'Safety basics']]);

    const before = t.documents.doc;
    t.picks.push({ store, path: '/home/ann/Safety', name: 'Safety' });
    expect(await t.flows.open()).toBe(false);
    expect(t.documents.doc).toBe(before);
  });

  it('shows a course only once the window parts it opens in are loaded, whether it comes from a folder or is new', async () => {
    let ready: () => void = () => undefined;
    let asked = 0;
    const t = setup(undefined, undefined, {
      beforeOpen: () => {
        asked += 1;
        return new Promise<void>((resolve) => (ready = resolve));
      },
    });
    t.picks.push({ store: await savedFolder(), path: '/home/ann/Safety', name: 'Safety' });
    const opening = t.flows.open();
    await vi.waitFor(() => expect(asked).toBe(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(t.documents.doc).toBeUndefined();
    ready();
    expect(await opening).toBe(true);
    expect(t.documents.doc?.title).toBe('Safety basics');

    const fresh = t.flows.newCourse();
    await vi.waitFor(() => expect(asked).toBe(2));
    expect(t.documents.doc?.title).toBe('Safety basics');
    ready();
    await fresh;
    expect(t.documents.doc?.title).toBe('Fresh course');
  });

  it('reads the folder while the window parts load; parts that cannot load fail the opening with their error', async () => {
    let gate: { resolve: () => void; reject: (error: Error) => void } | undefined;
    const t = setup(undefined, undefined, {
      beforeOpen: () => new Promise<void>((resolve, reject) => (gate = { resolve, reject })),
    });
    const watched = async (title: string) => {
      const store = await savedFolder(title);
      return { store, reads: recordReads(store).reads };
    };
    const first = await watched('First');
    t.picks.push({ store: first.store, path: '/p/first', name: 'first' });
    const opening = t.flows.open();
    await vi.waitFor(() => expect(first.reads).toContain('course.zoz.json'));
    expect(t.documents.doc).toBeUndefined();
    gate?.resolve();
    expect(await opening).toBe(true);
    expect(t.documents.doc?.title).toBe('First');

    const second = await watched('Second');
    t.picks.push({ store: second.store, path: '/p/second', name: 'second' });
    const failing = t.flows.open();
    await vi.waitFor(() => expect(second.reads).toContain('course.zoz.json'));
    gate?.reject(new Error('part not fetched'));
    await expect(failing).rejects.toThrow('part not fetched');
    expect(t.documents.doc?.title).toBe('First');
    expect(t.flows.active?.path).toBe('/p/first');
    expect(t.flags.opening).toBe(false);
  });

  it('keeps the open course when the folder cannot be read, the picker is cancelled, or the question is cancelled', async () => {
    const t = setup();
    t.picks.push({ store: await savedFolder('First'), path: '/p/first', name: 'first' });
    await t.flows.open();
    const first = t.documents.doc;

    t.picks.push({ store: new MemoryProjectStore({ 'course.zoz.json': '{ broken' }), path: '/p/bad', name: 'bad' });
    expect(await t.flows.open()).toBe(false);
    expect(t.messages.at(-1)).toMatch(/course\.zoz\.json/);
    expect(t.documents.doc).toBe(first);

    t.picks.push(undefined);
    expect(await t.flows.open()).toBe(false);
    expect(t.documents.doc).toBe(first);

    t.documents.edit('Rename', retitle('Changed'));
    t.answers.push('cancel');
    t.picks.push({ store: await savedFolder('Second'), path: '/p/second', name: 'second' });
    expect(await t.flows.open()).toBe(false);
    expect(t.asked()).toBe(1);
    expect(t.documents.doc?.title).toBe('Changed');
  });

  it('discarding unsaved work opens the other folder; closing asks, empties the editor and reports it', async () => {
    const t = setup();
    t.picks.push({ store: await savedFolder('First'), path: '/p/first', name: 'first' });
    await t.flows.open();
    t.documents.edit('Rename', retitle('Changed'));
    t.answers.push('discard');
    t.picks.push({ store: await savedFolder('Second'), path: '/p/second', name: 'second' });
    expect(await t.flows.open()).toBe(true);
    expect(t.documents.doc?.title).toBe('Second');

    t.documents.edit('Rename', retitle('Edited'));
    t.answers.push('cancel');
    expect(await t.flows.close()).toBe(false);
    expect(t.documents.doc?.title).toBe('Edited');
    t.answers.push('discard');
    expect(await t.flows.close()).toBe(true);
    expect(t.documents.doc).toBeUndefined();
    expect(t.messages.at(-1)).toBe(PROJECT_CLOSED);
    expect(t.flows.active).toBeUndefined();
  });
});

describe('saving', () => {
  it('saves a folder project, writes its course file once and reloads with the change', async () => {
    const t = setup();
    const store = await savedFolder();
    t.picks.push({ store, path: '/p/Safety', name: 'Safety' });
    await t.flows.open();
    t.documents.edit('Rename', retitle('Safety refresher'));
    expect(await t.flows.save()).toBe(true);
    expect(t.messages.at(-1)).toBe(PROJECT_SAVED);
    expect(t.documents.dirty).toBe(false);
    expect(await store.exists('Safety.pelmar')).toBe(true);
    expect((await loadProject(store)).doc.title).toBe('Safety refresher');
    expect(readRecentProjects(t.storage)[0]!.name).toBe('Safety refresher');
  });

  it('checks a course it opens from a folder once, after its first frame', async () => {
    const t = setup();
    t.picks.push({ store: await savedFolder(), path: '/p/Safety', name: 'Safety' });
    const spy = vi.spyOn(zoz, 'validateDocument');
    await t.flows.open();
    const checksOfThisCourse = () => spy.mock.calls.filter(([checked]) => checked === t.documents.doc).length;
    expect(checksOfThisCourse()).toBe(0);
    expect(t.documents.validation.running).toBe(true);
    await new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 5)));
    expect(checksOfThisCourse()).toBe(1);
    expect(t.documents.validation).toMatchObject({ running: false, valid: true });
    // Known clean: the first change is not measured against a second whole-course check.
    expect(t.documents.log.knownProblemFree()).toBe(true);
    spy.mockRestore();
  });

  it('checks the course while saving only when the store has not checked it since the last change', async () => {
    const t = setup();
    t.picks.push({ store: await savedFolder(), path: '/p/Safety', name: 'Safety' });
    await t.flows.open();
    const spy = vi.spyOn(zoz, 'validateDocument');
    // Only this course's checks count: a store of an earlier test may still check its own.
    const checksOfThisCourse = () => spy.mock.calls.filter(([checked]) => checked === t.documents.doc).length;
    t.documents.edit('Rename', retitle('Checked first'));
    t.documents.validateNow();
    spy.mockClear();
    expect(await t.flows.save()).toBe(true);
    expect(checksOfThisCourse()).toBe(0);
    t.documents.edit('Rename', retitle('Saved at once'));
    expect(t.documents.validation.running).toBe(true);
    spy.mockClear();
    expect(await t.flows.save()).toBe(true);
    expect(checksOfThisCourse()).toBeGreaterThan(0);
    spy.mockRestore();
  });

  it('refuses a second save while one runs', async () => {
    const t = setup();
    t.picks.push({ store: await savedFolder(), path: '/p/a', name: 'a' });
    await t.flows.open();
    t.documents.edit('Rename', retitle('Again'));
    const first = t.flows.save();
    expect(await t.flows.save()).toBe(false);
    expect(t.messages).toContain(SAVE_IN_PROGRESS);
    expect(await first).toBe(true);
  });

  it.each([
    ['cancelled dialog keeps the course in memory', undefined, KEPT_IN_MEMORY],
    [
      'a folder that is not empty is refused',
      { store: new MemoryProjectStore({ 'notes.txt': 'mine' }), path: '/p/full', name: 'full' },
      'Choose an empty project folder. Existing files will not be replaced.',
    ],
  ])('a new course: %s', async (_name, destination, message) => {
    const t = setup();
    expect(await t.flows.newCourse()).toBe(true);
    expect(t.documents.persistent).toBe(false);
    expect(t.documents.dirty).toBe(false);
    t.destinations.push(destination);
    expect(await t.flows.save()).toBe(false);
    expect(t.destinationTitles).toEqual(['Save course']);
    expect(t.messages.at(-1)).toBe(message);
    expect(t.documents.persistent).toBe(false);
    expect(t.flows.active?.memory).toBe(true);
    if (destination) expect(await destination.store.list()).toEqual(['notes.txt']);
  });

  it('saves a new course into an empty folder, which then becomes the open project', async () => {
    const t = setup();
    await t.flows.newCourse();
    expect(t.documents.doc?.title).toBe('Fresh course');
    t.documents.edit('Rename', retitle('Fire drill'));
    const target = new MemoryProjectStore();
    t.destinations.push({ store: target, path: '/home/ann/Fire drill', name: 'Fire drill' });
    expect(await t.flows.save()).toBe(true);
    expect(t.messages.at(-1)).toBe('Saved as Fire drill in /home/ann/Fire drill.');
    expect(t.documents.persistent).toBe(true);
    expect(t.documents.dirty).toBe(false);
    expect(await target.exists('Fire drill.pelmar')).toBe(true);
    const reloaded = await loadProject(target);
    expect(reloaded.doc.title).toBe('Fire drill');
    expect(reloaded.log.entries.length).toBe(1);

    // Later saves go straight to that folder.
    t.documents.edit('Rename', retitle('Fire drill 2'));
    expect(await t.flows.save()).toBe(true);
    expect(t.messages.at(-1)).toBe(PROJECT_SAVED);
    expect((await loadProject(target)).doc.title).toBe('Fire drill 2');
  });

  it('Save As copies a folder project to a new folder and leaves the old one as saved before', async () => {
    const t = setup();
    const old = await savedFolder('Original');
    t.picks.push({ store: old, path: '/p/old', name: 'old' });
    await t.flows.open();
    t.documents.edit('Rename', retitle('Copy title'));
    const target = new MemoryProjectStore();
    t.destinations.push({ store: target, path: '/p/new', name: 'new' });
    expect(await t.flows.saveAs()).toBe(true);
    expect(t.destinationTitles).toEqual(['Save course as']);
    expect((await loadProject(target)).doc.title).toBe('Copy title');
    expect((await loadProject(old)).doc.title).toBe('Original');
    expect(t.flows.active?.path).toBe('/p/new');
    expect(readRecentProjects(t.storage).map((e) => e.path)).toEqual(['/p/new', '/p/old']);
  });

  it('refuses when the open course was replaced while the dialog was open', async () => {
    const t = setup();
    await t.flows.newCourse();
    const flows = t.flows;
    const target = new MemoryProjectStore();
    // The dialog answers after the document has been swapped.
    t.destinations.push({ store: target, path: '/p/x', name: 'x' });
    const documents = t.documents;
    const racing = flows.save();
    documents.open(course('Other'), undefined, { persistent: false });
    expect(await racing).toBe(false);
    expect(t.messages.at(-1)).toBe(COURSE_CHANGED);
    expect(await target.list()).toEqual([]);
  });
});

describe('recent projects', () => {
  const entry = (path: string) => ({ path, name: 'Saved name', openedAt: '2026-01-01T00:00:00Z' });

  it('reopens a recent folder confirmed in the picker and moves it to the top', async () => {
    const a = await savedFolder('Course A');
    const t = setup({ '/p/a': a });
    expect(await t.flows.openRecent(entry('/p/a'))).toBe(true);
    expect(t.documents.doc?.title).toBe('Course A');
    expect(t.flows.recent().map((e) => e.path)).toEqual(['/p/a']);
    expect(t.flows.forgetRecent('/p/a')).toEqual([]);
  });

  it.each([
    ['browser mode has no recent client', undefined, undefined, RECENT_IN_BROWSER],
    [
      'the author picks another folder',
      {},
      () => '/p/other',
      RECENT_FAILED +
        'That is a different course folder. Choose the course shown in Recent, or use Open for a moved course.',
    ],
    ['the folder no longer holds a course', {}, undefined, RECENT_FAILED],
  ] as const)('%s', async (_n, stores, pick, message) => {
    const t = setup(stores as Record<string, MemoryProjectStore> | undefined, pick);
    expect(await t.flows.openRecent(entry('/p/gone'))).toBe(false);
    expect(t.messages.at(-1)!.startsWith(message)).toBe(true);
    expect(t.documents.doc).toBeUndefined();
  });
});

describe('leaving unsaved work', () => {
  it('Save in the question saves a memory course to a folder first; a cancelled folder choice asks again', async () => {
    const t = setup();
    await t.flows.newCourse();
    t.documents.edit('Rename', retitle('Keep me'));
    const target = new MemoryProjectStore();
    t.answers.push('save', 'save');
    t.destinations.push(undefined, { store: target, path: '/p/keep', name: 'keep' });
    expect(await t.flows.close()).toBe(true);
    expect(t.asked()).toBe(2);
    expect(t.messages).toContain(KEPT_IN_MEMORY);
    expect((await loadProject(target)).doc.title).toBe('Keep me');
    expect(t.documents.doc).toBeUndefined();
  });

  it('an answer given while the course changed is not taken: the question is asked again', async () => {
    const t = setup();
    t.picks.push({ store: await savedFolder(), path: '/p/a', name: 'a' });
    await t.flows.open();
    t.documents.edit('Rename', retitle('One'));
    t.whileAsking(() => t.documents.edit('Rename', retitle('Two')));
    t.answers.push('discard', 'cancel');
    expect(await t.flows.close()).toBe(false);
    expect(t.refusals).toEqual([CHANGED_DURING_QUESTION]);
    expect(t.asked()).toBe(2);
    expect(t.documents.doc?.title).toBe('Two');
  });
});

describe('recovering unsaved changes when a folder opens', () => {
  // Edits a saved folder, leaves a recovery copy behind as a crash would, and reopens it in a fresh editor.
  async function crashedFolder() {
    const store = await savedFolder();
    const before = setup();
    before.picks.push({ store, path: '/p/safety', name: 'safety' });
    await before.flows.open();
    before.documents.edit('Rename', retitle('Fire safety'));
    await before.flows.session!.checkpoint(before.documents.doc, before.documents.log);
    setActivePinia(createPinia());
    const t = setup();
    t.picks.push({ store, path: '/p/safety', name: 'safety' });
    expect(await t.flows.open()).toBe(true);
    return { store, t };
  }

  async function reopened(store: MemoryProjectStore) {
    setActivePinia(createPinia());
    const again = setup();
    again.picks.push({ store, path: '/p/safety', name: 'safety' });
    await again.flows.open();
    return again;
  }

  it('offers the copy, refuses Save until answered, and restores it as unsaved work that Save then keeps', async () => {
    const { store, t } = await crashedFolder();
    expect(t.documents.doc?.title).toBe('Safety basics');
    expect(t.flows.recovery).toMatchObject({
      open: true,
      busy: false,
      problem: undefined,
      prompt: { batches: 1, error: undefined, interrupted: false },
    });
    expect(t.recoveryStates.at(-1)?.open).toBe(true);

    expect(await t.flows.save()).toBe(false);
    expect(t.messages.at(-1)).toBe(RESOLVE_RECOVERY);

    expect(await t.flows.restoreRecovery()).toBe(true);
    expect(t.messages.at(-1)).toBe(RECOVERY_RESTORED);
    expect(t.documents.doc?.title).toBe('Fire safety');
    expect(t.documents.dirty).toBe(true);
    expect(t.flows.recovery.open).toBe(false);
    expect(t.recoveryStates.at(-1)?.open).toBe(false);
    expect((await loadProject(store)).doc.title).toBe('Safety basics');

    expect(await t.flows.save()).toBe(true);
    expect(t.messages.at(-1)).toBe(PROJECT_SAVED);
    const again = await reopened(store);
    expect(again.documents.doc?.title).toBe('Fire safety');
    expect(again.flows.recovery.prompt).toBeUndefined();
  });

  it('discards the copy and leaves the saved course as it was', async () => {
    const { store, t } = await crashedFolder();
    expect(await t.flows.discardRecovery()).toBe(true);
    expect(t.messages.at(-1)).toBe(RECOVERY_DISCARDED);
    expect(t.documents.doc?.title).toBe('Safety basics');
    expect(t.flows.recovery.prompt).toBeUndefined();
    const again = await reopened(store);
    expect(again.flows.recovery.prompt).toBeUndefined();
    expect(again.documents.doc?.title).toBe('Safety basics');
  });

  it('keeps the copy for later: the offer closes but Save stays refused and the copy survives', async () => {
    const { store, t } = await crashedFolder();
    t.flows.laterRecovery();
    expect(t.flows.recovery).toMatchObject({ open: false, prompt: { batches: 1 } });
    expect(await t.flows.save()).toBe(false);
    expect(t.messages.at(-1)).toBe(RESOLVE_RECOVERY);
    const again = await reopened(store);
    expect(again.flows.recovery).toMatchObject({ open: true, prompt: { batches: 1 } });
  });

  it('shows a refused restore as the problem and keeps the offer open', async () => {
    const { store, t } = await crashedFolder();
    // Another program saves the folder underneath the open offer.
    const doc = course('Changed elsewhere');
    await saveProject(store, doc, new OperationLog(doc), 0, { savedRevision: -1 });
    expect(await t.flows.restoreRecovery()).toBe(false);
    expect(t.flows.recovery.open).toBe(true);
    expect(t.flows.recovery.problem).toBeTruthy();
    expect(t.documents.doc?.title).toBe('Safety basics');
  });

  it('ends the offer when the project is closed', async () => {
    const { t } = await crashedFolder();
    t.answers.push('discard');
    expect(await t.flows.close()).toBe(true);
    expect(t.flows.recovery).toMatchObject({ open: false, prompt: undefined });
    expect(await t.flows.restoreRecovery()).toBe(false);
  });
});

describe('recovery copies while editing', () => {
  const copyOf = async (store: MemoryProjectStore) =>
    (await store.exists('recovery/unsaved.json'))
      ? new TextDecoder().decode(await store.readFile('recovery/unsaved.json'))
      : '';

  it('writes a copy only after a second without changes, and the next opening offers it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const store = await savedFolder();
      const t = setup();
      t.picks.push({ store, path: '/p/safety', name: 'safety' });
      await t.flows.open();
      t.documents.edit('Rename', retitle('Fire safety'));
      t.flows.scheduleCheckpoint();
      vi.advanceTimersByTime(600);
      t.documents.edit('Rename', retitle('Fire safety 2'));
      t.flows.scheduleCheckpoint();
      vi.advanceTimersByTime(600);
      await t.flows.session!.idle();
      expect(await copyOf(store)).not.toContain('Fire safety');
      vi.advanceTimersByTime(400);
      await Promise.resolve();
      await t.flows.session!.idle();
      expect(await copyOf(store)).toContain('Fire safety 2');

      setActivePinia(createPinia());
      const again = setup();
      again.picks.push({ store, path: '/p/safety', name: 'safety' });
      await again.flows.open();
      expect(again.flows.recovery.prompt?.batches).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['the course is clean', () => {}],
    [
      'the course is read-only',
      (t: ReturnType<typeof setup>) => ((t.flags.readOnly = true), t.documents.edit('Rename', retitle('X'))),
    ],
  ])('writes nothing while %s', async (_name, arrange) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const store = await savedFolder();
      const t = setup();
      t.picks.push({ store, path: '/p/safety', name: 'safety' });
      await t.flows.open();
      arrange(t);
      t.flows.scheduleCheckpoint();
      vi.advanceTimersByTime(5000);
      await t.flows.session!.idle();
      expect(await copyOf(store)).toBe('');
    } finally {
      vi.useRealTimers();
    }
  });

  it('saving first drops the pending copy, and the save clears any copy on disk', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const store = await savedFolder();
      const t = setup();
      t.picks.push({ store, path: '/p/safety', name: 'safety' });
      await t.flows.open();
      t.documents.edit('Rename', retitle('Fire safety'));
      t.flows.scheduleCheckpoint();
      expect(await t.flows.save()).toBe(true);
      vi.advanceTimersByTime(5000);
      await t.flows.session!.idle();
      expect(await copyOf(store)).not.toContain('Fire safety');
      expect((await loadProject(store)).doc.title).toBe('Fire safety');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('restoring from a start-up reminder', () => {
  it.each([
    ['browser mode', false, { path: '/p/safety', name: 'S', noticedAt: '' }, undefined, REMINDER_NOT_DESKTOP],
    ['an invalid reminder', true, { path: 'relative', name: 'S', noticedAt: '' }, '/p/safety', REMINDER_INVALID],
    ['another folder picked', true, { path: '/p/safety', name: 'S', noticedAt: '' }, '/p/other', REMINDER_OTHER_FOLDER],
  ])('refuses in %s and opens nothing', async (_name, desktop, entry, pick, problem) => {
    const store = await savedFolder();
    const t = desktop ? setup({ '/p/safety': store, '/p/other': store }, () => pick) : setup();
    expect(await t.flows.restoreFromReminder(entry)).toEqual({ opened: false, problem });
    expect(t.documents.doc).toBeUndefined();
  });

  it('opens the reminded folder with its offer, or says nothing remains to recover', async () => {
    const store = await savedFolder();
    const before = setup();
    before.picks.push({ store, path: '/p/safety', name: 'safety' });
    await before.flows.open();
    before.documents.edit('Rename', retitle('Fire safety'));
    await before.flows.session!.checkpoint(before.documents.doc, before.documents.log);
    const [reminder] = readRemindersOf(before.storage);
    expect(reminder?.path).toBe('/p/safety');

    setActivePinia(createPinia());
    const t = setup({ '/p/safety': store });
    expect(await t.flows.restoreFromReminder(reminder!)).toEqual({ opened: true });
    expect(t.flows.recovery).toMatchObject({ open: true, prompt: { batches: 1 } });
    expect(t.messages).not.toContain(NOTHING_TO_RECOVER);
    await t.flows.discardRecovery();

    setActivePinia(createPinia());
    const clean = setup({ '/p/safety': store });
    expect(await clean.flows.restoreFromReminder(reminder!)).toEqual({ opened: true });
    expect(clean.messages.at(-1)).toBe(NOTHING_TO_RECOVER);
  });
});

// ---- the host side: project lease, granted paths, read-only causes, bad folders ----

const madeRoots: string[] = [];
afterAll(async () => {
  const { rm } = await import('node:fs/promises');
  for (const root of madeRoots) await rm(root, { recursive: true, force: true });
});

const LOCKED = 'Project is locked by Pelmar (pid 42 on desk). Try: wait for that writer to finish or open read-only.';
const NO_LONGER_OWNS = 'The desktop no longer owns this project lock. Try: stop editing and reopen the project.';

/** A stand-in for the host's lease commands: folders in `heldElsewhere` belong to another writer. */
function fakeAgent(heldElsewhere = new Set<string>()) {
  const calls: string[] = [];
  let generation = 0;
  const state = { lost: false, refuseProjects: new Set<string>() };
  const client = {
    async setProject(folder: string | null) {
      calls.push(`project ${folder}`);
      if (folder && state.refuseProjects.has(folder)) throw 'Choose an existing project directory.';
      if (folder && heldElsewhere.has(folder)) throw LOCKED;
      state.lost = false;
      generation += 1;
      return { generation, project: folder, locked: folder !== null };
    },
    async openReadOnly(folder: string) {
      calls.push(`read-only ${folder}`);
      generation += 1;
      return { generation, project: folder, locked: false };
    },
    async setUnsavedProject(title: string) {
      calls.push(`unsaved ${title}`);
      return { generation, project: 'unsaved:1', locked: false };
    },
    async setUnsavedTitle(title: string) {
      calls.push(`title ${title}`);
      return { generation, project: 'unsaved:1', locked: false };
    },
    async assertLease(g: number) {
      if (state.lost || g !== generation) throw NO_LONGER_OWNS;
    },
    async reportSaved(g: number, saved: boolean) {
      calls.push(`saved ${g} ${saved}`);
    },
  };
  return { client, calls, state };
}

async function folderOnDisk(title = 'Safety basics', files: Record<string, string> = {}) {
  const { mkdtemp, writeFile, mkdir } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const { join, dirname } = await import('node:path');
  const root = await mkdtemp(join(tmpdir(), 'pelmar-flows-'));
  madeRoots.push(root);
  const { FolderProjectStore } = await import('@dunmarrow/ops');
  const { nodeFolderFileSystem } = await import('../../../packages/ops/src/project/node-fs');
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  const doc = course(title);
  await saveProject(store, doc, new OperationLog(doc), 0, { savedRevision: -1 });
  for (const [path, text] of Object.entries(files)) {
    await mkdir(dirname(join(root, path)), { recursive: true });
    await writeFile(join(root, path), text);
  }
  return { root, store, picked: { store, path: root, name: root.split('/').pop()! } as PickedProject };
}

async function emptyFolderOnDisk() {
  const { mkdtemp } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const root = await mkdtemp(join(tmpdir(), 'pelmar-flows-'));
  madeRoots.push(root);
  const { FolderProjectStore } = await import('@dunmarrow/ops');
  const { nodeFolderFileSystem } = await import('../../../packages/ops/src/project/node-fs');
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  return { root, store, picked: { store, path: root, name: root.split('/').pop()! } as PickedProject };
}

/** Every file under a folder with its bytes, to show nothing was touched. */
async function filesOf(root: string): Promise<Record<string, string>> {
  const { readdir, readFile } = await import('node:fs/promises');
  const out: Record<string, string> = {};
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const full = `${entry.parentPath ?? (entry as unknown as { path: string }).path}/${entry.name}`;
    out[full.slice(root.length + 1)] = (await readFile(full)).toString('base64');
  }
  return out;
}

describe('the project lease', () => {
  it('takes the folder lease on opening, confirms it before saving and reports the save', async () => {
    const agent = fakeAgent();
    const t = setup(undefined, undefined, { agent: agent.client });
    const a = await folderOnDisk();
    t.picks.push(a.picked);
    expect(await t.flows.open()).toBe(true);
    expect(agent.calls).toEqual([`project ${a.root}`]);
    t.documents.edit('Rename', retitle('Leased'));
    expect(await t.flows.save()).toBe(true);
    expect(agent.calls.at(-1)).toBe('saved 1 true');
    expect((await loadProject(a.store)).doc.title).toBe('Leased');
  });

  it('lets the preview read the folder under the lease it was opened with, and not after the lease changes', async () => {
    const agent = fakeAgent();
    const t = setup(undefined, undefined, { agent: agent.client });
    const a = await folderOnDisk('Safety basics', { 'assets/logo.png': 'png' });
    const reads: unknown[] = [];
    const { FolderProjectStore } = await import('@dunmarrow/ops');
    const { nodeFolderFileSystem } = await import('../../../packages/ops/src/project/node-fs');
    const store = new FolderProjectStore(a.root, {
      fs: nodeFolderFileSystem,
      previewReader: async (request) => {
        reads.push(request);
        return new TextEncoder().encode('png');
      },
    });
    t.picks.push({ ...a.picked, store });
    expect(await t.flows.open()).toBe(true);
    expect(new TextDecoder().decode(await store.readFileBounded('assets/logo.png', 100))).toBe('png');
    expect(reads).toEqual([
      { project: a.root, generation: 1, locked: true, relativePath: 'assets/logo.png', maxBytes: 100 },
    ]);
    // Another project taken by the channel: the old context no longer reads.
    await agent.client.setProject('/elsewhere');
    t.flows.active!.context = await agent.client.setProject(a.root);
    await expect(store.readFileBounded('assets/logo.png', 100)).rejects.toThrow('The Preview project context changed.');
  });

  it('a lost lease refuses Save with its cause and next step, leaves the folder alone, and Save As keeps the work', async () => {
    const agent = fakeAgent();
    const told: Array<string | undefined> = [];
    const t = setup(undefined, undefined, { agent: agent.client, onReadOnlyChange: (cause) => told.push(cause?.kind) });
    const a = await folderOnDisk();
    t.picks.push(a.picked);
    await t.flows.open();
    t.documents.edit('Rename', retitle('Unsaved work'));
    const before = await filesOf(a.root);
    agent.state.lost = true;
    expect(await t.flows.save()).toBe(false);
    const refusal = t.messages.at(-1)!;
    expect(refusal).toContain('lost its hold on this project folder (The desktop no longer owns this project lock)');
    expect(refusal).toContain('Use Save As');
    expect(refusal).not.toBe(RESOLVE_RECOVERY);
    expect(t.flows.readOnlyCause?.kind).toBe('lease-lost');
    expect(await filesOf(a.root)).toEqual(before);

    const b = await emptyFolderOnDisk();
    t.destinations.push({ ...b.picked });
    const saved = await t.flows.saveAs();
    expect(t.messages.at(-1)).toBe(`Saved as ${b.picked.name} in ${b.root}.`);
    expect(saved).toBe(true);
    expect(t.flags.readOnly).toBe(false);
    // The header's notice follows the cause: shown when the hold was lost, gone once saved elsewhere.
    expect(told.filter(Boolean).at(-1)).toBe('lease-lost');
    expect(told.at(-1)).toBeUndefined();
    expect((await loadProject(b.store)).doc.title).toBe('Unsaved work');
    expect(await filesOf(a.root)).toEqual(before);
  });

  it('the host telling of a lost lease makes the view read-only with the same sentence', async () => {
    const agent = fakeAgent();
    const t = setup(undefined, undefined, { agent: agent.client });
    t.picks.push((await folderOnDisk()).picked);
    await t.flows.open();
    t.flows.leaseLost(NO_LONGER_OWNS);
    expect(t.flags.readOnly).toBe(true);
    expect(t.messages.at(-1)).toContain('(The desktop no longer owns this project lock)');
  });

  it('a failed opening gives the channel back the course that stays open', async () => {
    const agent = fakeAgent();
    const t = setup(undefined, undefined, { agent: agent.client });
    const a = await folderOnDisk();
    t.picks.push(a.picked);
    await t.flows.open();
    t.picks.push({ store: new MemoryProjectStore({ 'course.zoz.json': '{ broken' }), path: '/p/bad', name: 'bad' });
    expect(await t.flows.open()).toBe(false);
    expect(agent.calls).toEqual([`project ${a.root}`, 'project /p/bad', `project ${a.root}`]);
    expect(t.flows.active?.path).toBe(a.root);
  });

  it('a course without a folder is known to the channel by its title, which follows renames', async () => {
    const agent = fakeAgent();
    const t = setup(undefined, undefined, { agent: agent.client });
    await t.flows.newCourse();
    expect(agent.calls).toEqual(['project null', 'unsaved Fresh course']);
    t.documents.edit('Rename', retitle('Renamed'));
    await t.flows.courseTitleChanged();
    expect(agent.calls.at(-1)).toBe('title Renamed');
  });

  it('a Save As that fails after taking the new folder gives the old folder its lease back, and it still saves', async () => {
    const agent = fakeAgent();
    const t = setup(undefined, undefined, { agent: agent.client });
    const a = await folderOnDisk();
    t.picks.push(a.picked);
    await t.flows.open();
    t.documents.edit('Rename', retitle('Kept here'));
    t.destinations.push({ store: new MemoryProjectStore({ 'notes.txt': 'mine' }), path: '/p/full', name: 'full' });
    expect(await t.flows.saveAs()).toBe(false);
    expect(t.messages.at(-1)).toBe('Choose an empty project folder. Existing files will not be replaced.');
    expect(agent.calls).toEqual([`project ${a.root}`, 'project /p/full', `project ${a.root}`]);
    expect(await t.flows.save()).toBe(true);
    expect((await loadProject(a.store)).doc.title).toBe('Kept here');
  });

  it('Save As to a folder the channel refuses keeps the course in memory and the old folder leased', async () => {
    const agent = fakeAgent();
    const removed: string[] = [];
    const t = setup(undefined, undefined, {
      agent: agent.client,
      removeEmptyFolder: async (p) => void removed.push(p),
    });
    const a = await folderOnDisk();
    t.picks.push(a.picked);
    await t.flows.open();
    agent.state.refuseProjects.add('/p/new');
    t.destinations.push({ store: new MemoryProjectStore(), path: '/p/new', name: 'new', created: true });
    expect(await t.flows.saveAs()).toBe(false);
    expect(t.messages.at(-1)).toBe(KEPT_IN_MEMORY);
    expect(removed).toEqual(['/p/new']);
    expect(t.flows.active?.path).toBe(a.root);
  });
});

describe('reading a folder beside its lease', () => {
  function gate() {
    let open!: () => void;
    const passed = new Promise<void>((resolve) => (open = resolve));
    return { passed, open };
  }

  /** A folder whose reads are recorded, and a save made to it by the lease's other holder. */
  async function watchedFolder(title: string) {
    const store = await savedFolder(title);
    const { reads, readFile } = recordReads(store);
    const saveElsewhere = async (to: string) => {
      const { doc, log } = await loadProject(store);
      log.applyBatch({ author: 'user', label: 'Rename', ops: retitle(to) });
      await saveProject(store, doc, log, 0);
    };
    const files = async () => {
      const out: Record<string, string> = {};
      for (const path of await store.list()) out[path] = new TextDecoder().decode(await readFile(path));
      return out;
    };
    return { store, reads, saveElsewhere, files };
  }

  it('reads the course while the lease is asked for, and shows what the folder holds once it is held', async () => {
    const agent = fakeAgent();
    const lease = gate();
    const client = {
      ...agent.client,
      setProject: (f: string | null) => lease.passed.then(() => agent.client.setProject(f)),
    };
    const t = setup(undefined, undefined, { agent: client });
    const a = await watchedFolder('Read before');
    t.picks.push({ store: a.store, path: '/p/leased', name: 'leased' });
    const opening = t.flows.open();
    await vi.waitFor(() => expect(a.reads).toEqual(expect.arrayContaining(['course.zoz.json', 'history/log.jsonl'])));
    expect(t.documents.doc).toBeUndefined();
    // The last holder saves before letting the lease go: the opening reads the folder again.
    await a.saveElsewhere('Saved before the lease');
    lease.open();
    expect(await opening).toBe(true);
    expect(t.documents.doc?.title).toBe('Saved before the lease');
    expect(t.documents.log.entries).toHaveLength(1);
    t.documents.edit('Rename', retitle('Saved after'));
    expect(await t.flows.save()).toBe(true);
    expect((await loadProject(a.store)).doc.title).toBe('Saved after');
  });

  it('a folder another writer holds opens read-only from what it holds then; a save it was making is not settled here', async () => {
    const a = await watchedFolder('Read before');
    const agent = fakeAgent(new Set(['/p/held']));
    const lease = gate();
    const client = {
      ...agent.client,
      setProject: (f: string | null) => lease.passed.then(() => agent.client.setProject(f)),
    };
    const t = setup(undefined, undefined, { agent: client });
    // The holder is part-way through a save when the course is first read.
    const receipt = JSON.parse((await a.files())['history/save-state.json']!);
    await a.store.writeFile(
      'history/save-state.json',
      new TextEncoder().encode(JSON.stringify({ ...receipt, state: 'pending' }) + '\n'),
    );
    t.picks.push({ store: a.store, path: '/p/held', name: 'held' });
    const opening = t.flows.open();
    await vi.waitFor(() => expect(a.reads).toContain('history/save-state.json'));
    await a.saveElsewhere('Finished by the holder');
    const before = await a.files();
    lease.open();
    expect(await opening).toBe(true);
    expect(agent.calls).toEqual(['project /p/held', 'read-only /p/held']);
    expect(t.flags.readOnly).toBe(true);
    expect(t.documents.doc?.title).toBe('Finished by the holder');
    t.documents.edit('Rename', retitle('Not here'));
    expect(await t.flows.save()).toBe(false);
    expect(await a.files()).toEqual(before);
  });

  it('a cancelled lease leaves the open course, its session and the other folder as they were', async () => {
    const agent = fakeAgent();
    let answer: () => Promise<{ generation: number; project: string; locked: boolean } | null> = async () => null;
    const t = setup(undefined, undefined, { agent: agent.client, openFolder: () => answer() });
    const first = await watchedFolder('Kept open');
    answer = async () => ({ generation: 1, project: '/p/first', locked: true });
    t.picks.push({ store: first.store, path: '/p/first', name: 'first' });
    expect(await t.flows.open()).toBe(true);
    const session = t.flows.session;
    expect(session).toBeDefined();
    const messages = t.messages.length;

    const other = await watchedFolder('Never opened');
    const before = await other.files();
    const lease = gate();
    answer = () => lease.passed.then(() => null);
    t.picks.push({ store: other.store, path: '/p/other', name: 'other' });
    const opening = t.flows.open();
    await vi.waitFor(() => expect(other.reads).toContain('course.zoz.json'));
    lease.open();
    expect(await opening).toBe(false);
    expect(t.documents.doc?.title).toBe('Kept open');
    expect(t.flows.active?.path).toBe('/p/first');
    expect(t.flows.session).toBe(session);
    expect(t.flags.opening).toBe(false);
    expect(t.messages.length).toBe(messages);
    expect(readRemindersOf(t.storage)).toEqual([]);
    expect(await other.files()).toEqual(before);
    // The course that stayed open still saves under its lease.
    t.documents.edit('Rename', retitle('Still saving'));
    expect(await t.flows.save()).toBe(true);
  });
});

describe('project folders that cannot be opened for editing', () => {
  it.each([
    [
      'a truncated course file',
      { 'course.zoz.json': '{"schemaVersion":"0.1.0","id":"c","tit' },
      /^This project folder could not be opened because its files are incomplete or damaged \(Failed to parse course\.zoz\.json/,
    ],
    [
      'a truncated history',
      { 'history/log.jsonl': '{"author":"user","label":"x","ops":[{"kind"' },
      /^This project folder could not be opened because its files are incomplete or damaged \(Invalid JSON on JSONL line 1/,
    ],
    [
      'a truncated save receipt',
      { 'history/save-state.json': '{"version":1,"state":"comm' },
      /^Project save state is invalid\. Try: .*No automatic repair was performed\.$/,
    ],
    [
      'an empty course file',
      { 'course.zoz.json': '' },
      /^This project folder could not be opened because its files are incomplete or damaged \(Failed to parse course\.zoz\.json: .*\)\. Nothing in the folder was changed; restore it from a backup or choose another folder\.$/,
    ],
    [
      'a course from a newer version',
      { 'project.json': '{"formatVersion":2}' },
      new RegExp(NEWER_VERSION.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')),
    ],
  ])('%s: a sentence, the open course kept, the files untouched', async (_name, files, message) => {
    const t = setup();
    t.picks.push({ store: await savedFolder('Kept open'), path: '/p/kept', name: 'kept' });
    await t.flows.open();
    const bad = await folderOnDisk('Bad', files);
    const before = await filesOf(bad.root);
    t.picks.push(bad.picked);
    expect(await t.flows.open()).toBe(false);
    const text = t.messages.at(-1)!;
    expect(text).toMatch(message);
    expect(text).toMatch(/\.$/);
    expect(t.documents.doc?.title).toBe('Kept open');
    expect(await filesOf(bad.root)).toEqual(before);
  });

  it('a course schema newer than this program is refused the same way', async () => {
    const t = setup();
    const store = await savedFolder();
    const doc = { ...course(), schemaVersion: '9.0.0' } as JsonObject;
    await store.writeFile('course.zoz.json', new TextEncoder().encode(JSON.stringify(doc)));
    t.picks.push({ store, path: '/p/new', name: 'new' });
    expect(await t.flows.open()).toBe(false);
    expect(t.messages.at(-1)).toBe(NEWER_VERSION);
  });

  it('a folder locked by another writer opens read-only with a sentence; Save names that cause; nothing is written', async () => {
    const a = await folderOnDisk();
    const agent = fakeAgent(new Set([a.root]));
    const t = setup(undefined, undefined, { agent: agent.client });
    const before = await filesOf(a.root);
    t.picks.push(a.picked);
    expect(await t.flows.open()).toBe(true);
    expect(agent.calls).toEqual([`project ${a.root}`, `read-only ${a.root}`]);
    expect(t.flags.readOnly).toBe(true);
    expect(t.messages.at(-1)).toContain('another writer holds it (Project is locked by Pelmar (pid 42 on desk))');
    expect(t.flows.recovery.readOnly).toBe(true);
    expect(await t.flows.save()).toBe(false);
    expect(t.messages.at(-1)).toMatch(/^This project is open read-only because another writer holds it/);
    // Even a write that slips past the shell is refused by the folder's guard.
    await expect(a.store.writeFile('notes.txt', new Uint8Array([1]))).rejects.toThrow(READ_ONLY_WRITE);
    expect(await filesOf(a.root)).toEqual(before);
  });
});

describe('courses the host granted already', () => {
  it('opens a folder named on the command line or dropped after the question; the open folder again does nothing', async () => {
    const a = await savedFolder('From the command line');
    const t = setup({ '/p/cli': a });
    expect(await t.flows.openPath('/p/cli')).toBe(true);
    expect(t.documents.doc?.title).toBe('From the command line');
    expect(await t.flows.openPath('/p/cli')).toBe(false);
    t.documents.edit('Rename', retitle('Edited'));
    t.answers.push('cancel');
    expect(await t.flows.openPath('/p/other')).toBe(false);
    expect(t.asked()).toBe(1);
    expect(t.documents.doc?.title).toBe('Edited');
  });
});

describe('recovery offers and the unsaved-work question', () => {
  async function crashed() {
    const store = await savedFolder();
    const before = setup();
    before.picks.push({ store, path: '/p/safety', name: 'safety' });
    await before.flows.open();
    before.documents.edit('Rename', retitle('Fire safety'));
    await before.flows.session!.checkpoint(before.documents.doc, before.documents.log);
    setActivePinia(createPinia());
    return store;
  }

  it('an offer put off for later comes back without reopening, and can then be restored', async () => {
    const store = await crashed();
    const t = setup();
    t.picks.push({ store, path: '/p/safety', name: 'safety' });
    await t.flows.open();
    t.flows.laterRecovery();
    expect(t.messages.at(-1)).toBe(RECOVERY_KEPT);
    expect(t.flags.readOnly).toBe(true);
    expect(t.flows.recoveryDeferred).toBe(true);
    expect(t.flows.recovery.readOnly).toBe(false);
    expect(t.flows.showRecovery()).toBe(true);
    expect(t.flows.recovery.open).toBe(true);
    expect(t.flags.readOnly).toBe(false);
    expect(await t.flows.restoreRecovery()).toBe(true);
    expect(t.documents.doc?.title).toBe('Fire safety');
  });

  it('Do not save drops the recovery copy, so the next opening offers nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const store = await savedFolder();
      const t = setup();
      t.picks.push({ store, path: '/p/safety', name: 'safety' });
      await t.flows.open();
      t.documents.edit('Rename', retitle('Throw away'));
      t.flows.scheduleCheckpoint();
      vi.advanceTimersByTime(1000);
      await Promise.resolve();
      await t.flows.session!.idle();
      expect(t.flows.hasRecoveryCopy).toBe(true);
      t.answers.push('discard');
      expect(await t.flows.close()).toBe(true);
      setActivePinia(createPinia());
      const again = setup();
      again.picks.push({ store, path: '/p/safety', name: 'safety' });
      await again.flows.open();
      expect(again.flows.recovery.prompt).toBeUndefined();
      expect(again.documents.doc?.title).toBe('Safety basics');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the browser writer lock', () => {
  const lock = (available: boolean) => {
    const state = { held: false, taken: 0, released: 0 };
    return {
      state,
      writerLock: {
        get held() {
          return state.held;
        },
        async take() {
          state.taken += 1;
          state.held = available;
          return available;
        },
        release() {
          if (state.held) state.released += 1;
          state.held = false;
        },
      },
    };
  };

  it('a browser folder held by another tab opens read-only and Save says why', async () => {
    const l = lock(false);
    const t = setup(undefined, undefined, { writerLock: l.writerLock });
    t.picks.push({ store: await savedFolder(), name: 'Browser Project' });
    expect(await t.flows.open()).toBe(true);
    expect(t.flags.readOnly).toBe(true);
    expect(await t.flows.save()).toBe(false);
    expect(t.messages.at(-1)).toBe(BROWSER_READ_ONLY);
  });

  it('holds the lock while a browser folder is open and gives it up on close; a memory course cannot save while another tab writes', async () => {
    const l = lock(true);
    const t = setup(undefined, undefined, { writerLock: l.writerLock });
    t.picks.push({ store: await savedFolder(), name: 'Browser Project' });
    await t.flows.open();
    expect(l.state).toMatchObject({ held: true, taken: 1 });
    await t.flows.close();
    expect(l.state).toMatchObject({ held: false, released: 1 });

    const busy = lock(false);
    const u = setup(undefined, undefined, { writerLock: busy.writerLock });
    await u.flows.newCourse();
    u.destinations.push({ store: new MemoryProjectStore(), name: 'Browser Project' });
    expect(await u.flows.save()).toBe(false);
    expect(u.messages.at(-1)).toBe(BROWSER_LOCK_HELD);
  });
});
