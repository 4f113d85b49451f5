import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OperationLog } from '@dunmarrow/ops';
import * as zoz from '@dunmarrow/zoz';
import { useDocumentStore } from '../src/stores/document';
import { authorFacingRefusal, nameIds } from '../src/stores/document-refusals';
import { BatchRejectedError } from '@dunmarrow/ops';

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [{ id: 'o-7', type: 'shape', name: 'Logo', bounds: { x: 1, y: 2, width: 3, height: 4 } }],
      },
      { id: 's2', kind: 'content', layout: 'fixed' },
    ],
  };
}

const moveLogo = (x: number) => [
  {
    kind: 'set' as const,
    target: { type: 'object' as const, id: 'o-7', slideId: 's1' },
    prop: ['bounds', 'x'],
    after: x,
  },
];

const renameLogo = (name: string) => [
  { kind: 'set' as const, target: { type: 'object' as const, id: 'o-7', slideId: 's1' }, prop: ['name'], after: name },
];

beforeEach(() => {
  setActivePinia(createPinia());
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('document store', () => {
  it('validates once, 300 ms after the last of two quick edits', () => {
    const store = useDocumentStore();
    store.open(course());
    const spy = vi.spyOn(zoz, 'validateDocument');
    store.edit('Rename Logo', renameLogo('Mark'));
    vi.advanceTimersByTime(100);
    store.edit('Rename Logo', renameLogo('Sign'));
    expect(store.validation.running).toBe(true);
    // The log checks each batch itself; only the store's whole-course pass runs on the timer.
    const byBatches = spy.mock.calls.length;
    vi.advanceTimersByTime(299);
    expect(spy.mock.calls.length).toBe(byBatches);
    expect(store.validation.running).toBe(true);
    vi.advanceTimersByTime(1);
    expect(spy.mock.calls.length).toBe(byBatches + 1);
    expect(store.validation.running).toBe(false);
  });

  it('moves, undoes and redoes without validating the course again, and a move during a wait keeps the wait', () => {
    const store = useDocumentStore();
    store.open(course());
    // The log's first batch learns the problems the course already has.
    store.edit('Move Logo', moveLogo(4));
    const spy = vi.spyOn(zoz, 'validateDocument');
    store.edit('Move Logo', moveLogo(5));
    store.undo();
    store.redo();
    expect(store.validation.running).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(spy).not.toHaveBeenCalled();
    store.edit('Rename Logo', renameLogo('Mark'));
    const byBatches = spy.mock.calls.length;
    vi.advanceTimersByTime(200);
    store.edit('Move Logo', moveLogo(6));
    vi.advanceTimersByTime(299);
    expect(store.validation.running).toBe(true);
    vi.advanceTimersByTime(1);
    expect(spy.mock.calls.length).toBe(byBatches + 1);
    expect(store.validation.running).toBe(false);
  });

  it('leaves the content counter alone for batches that only move or size objects, and their undo and redo', () => {
    const store = useDocumentStore();
    store.open(course());
    const moveWhole = [
      {
        kind: 'set' as const,
        target: { type: 'object' as const, id: 'o-7', slideId: 's1' },
        prop: ['bounds'],
        after: { x: 8, y: 8, width: 3, height: 4 },
      },
    ];
    const mixed = [...moveLogo(12), ...renameLogo('Both')];
    const steps: Array<[string, () => unknown, boolean]> = [
      ['a move', () => store.edit('Move Logo', moveLogo(4)), false],
      ['its undo', () => store.undo(), false],
      ['its redo', () => store.redo(), false],
      ['new bounds as a whole', () => store.edit('Move Logo', moveWhole), false],
      ['a rename', () => store.edit('Rename Logo', renameLogo('Mark')), true],
      ['its undo', () => store.undo(), true],
      ['a move with a rename', () => store.edit('Move and rename', mixed), true],
    ];
    for (const [what, run, counted] of steps) {
      const changes = store.changes;
      const content = store.contentChanges;
      run();
      expect(store.changes, what).toBe(changes + 1);
      expect(store.contentChanges, what).toBe(counted ? content + 1 : content);
    }
  });

  // The fixture course has schema problems (a shape without its kind); this one has none.
  const clean = () => {
    const c = course();
    c.slides[0].objects[0].shape = { kind: 'rectangle' };
    return c;
  };

  it.each([
    ['opened with the result of its load', { valid: true, schemaErrors: [], semanticErrors: [] }],
    ['checked when opened', undefined],
  ])('settles the check after a change from the log on a course without problems (%s)', (_name, known) => {
    const store = useDocumentStore();
    if (known) {
      const doc = clean();
      const log = new OperationLog(doc);
      log.markValid();
      store.open(doc, log, { validation: known });
    } else store.open(clean());
    expect(store.validation.valid).toBe(true);
    // What the load found stays known to the log, so its first batch is not measured against a new whole check.
    if (known) expect(store.log.knownProblemFree()).toBe(true);
    store.edit('Rename Logo', renameLogo('Mark'));
    expect(store.validation.running).toBe(true);
    const spy = vi.spyOn(zoz, 'validateDocument');
    vi.advanceTimersByTime(300);
    expect(spy).not.toHaveBeenCalled();
    expect(store.validation).toEqual({ running: false, valid: true, schemaErrors: [], semanticErrors: [] });
    store.undo();
    vi.advanceTimersByTime(300);
    expect(spy).not.toHaveBeenCalled();
    expect(store.validation.valid).toBe(true);
  });

  it.each([
    ['without problems', clean, true],
    ['with problems', course, false],
  ])('checks a course read for it once its first frame is drawn (%s)', (_name, make, clean) => {
    const store = useDocumentStore();
    const doc = make();
    const spy = vi.spyOn(zoz, 'validateDocument');
    store.open(doc, new OperationLog(doc), { checkAfterFirstFrame: true });
    expect(store.validation.running).toBe(true);
    expect(spy).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(spy).toHaveBeenCalledTimes(1);
    expect(store.validation.running).toBe(false);
    expect(store.validation.valid).toBe(clean);
    expect(store.validation.schemaErrors.length > 0).toBe(!clean);
    // A clean course stays known clean, so its first batch is not measured against a second whole check.
    expect(store.log.knownProblemFree()).toBe(clean);
  });

  it('takes the answer of a check made elsewhere, unless the course changed meanwhile or the check failed', async () => {
    const answer = { valid: true, schemaErrors: [], semanticErrors: [] };
    for (const outcome of ['answered', 'changed', 'failed'] as const) {
      const store = useDocumentStore();
      const doc = clean();
      const spy = vi.spyOn(zoz, 'validateDocument');
      let settle!: () => void;
      const checking = new Promise<typeof answer>((resolve, reject) => {
        settle = () => (outcome === 'failed' ? reject(new Error('no worker')) : resolve(answer));
      });
      store.open(doc, new OperationLog(doc), { checking });
      expect(store.validation.running, outcome).toBe(true);
      if (outcome === 'changed') store.edit('Rename Logo', renameLogo('Mark'));
      const before = spy.mock.calls.length;
      settle();
      await vi.advanceTimersByTimeAsync(0);
      if (outcome === 'answered') {
        expect(store.validation, outcome).toEqual({ running: false, ...answer });
        expect(store.log.knownProblemFree(), outcome).toBe(true);
        expect(spy.mock.calls.length, outcome).toBe(before);
      } else {
        // The page settles the check itself: after the change's wait (the log checked that change
        // against the course before it), or with a whole check once the frame is drawn.
        expect(store.validation.running, outcome).toBe(true);
        await vi.advanceTimersByTimeAsync(300);
        expect(spy.mock.calls.length, outcome).toBe(before + (outcome === 'failed' ? 1 : 0));
        expect(store.validation, outcome).toEqual({ running: false, ...answer });
      }
      spy.mockRestore();
    }
  });

  it('refuses a change that breaks the course before the check of a course read for it has run', () => {
    const store = useDocumentStore();
    const doc = clean();
    store.open(doc, new OperationLog(doc), { checkAfterFirstFrame: true });
    const broken = [{ ...moveLogo(0)[0]!, after: 'left' }];
    expect(() => store.edit('Move Logo', broken)).toThrow();
    expect(store.doc!.slides).toEqual(clean().slides);
    expect(store.log.entries).toHaveLength(0);
    // A change made meanwhile takes the check over: one whole-course check, after its wait.
    store.edit('Rename Logo', renameLogo('Mark'));
    vi.advanceTimersByTime(300);
    expect(store.validation).toEqual({ running: false, valid: true, schemaErrors: [], semanticErrors: [] });
  });

  it('reports the same problems after a change to a course that has some', () => {
    const store = useDocumentStore();
    store.open(course());
    const before = store.validation;
    expect(before.valid).toBe(false);
    store.edit('Rename Logo', renameLogo('Mark'));
    vi.advanceTimersByTime(300);
    expect(store.validation).toEqual({ ...before, running: false });
  });

  it('marks the course saved without counting a change of the course', () => {
    const store = useDocumentStore();
    store.open(course());
    store.edit('Move Logo', moveLogo(5));
    expect(store.dirty).toBe(true);
    const changes = store.changes;
    const content = store.contentChanges;
    store.markSaved();
    expect(store.changes).toBe(changes);
    expect(store.contentChanges).toBe(content);
    expect(store.dirty).toBe(false);
    expect(store.savedCursor).toBe(1);
    expect(store.savedEntries).toHaveLength(1);
    store.undo();
    expect(store.dirty).toBe(true);
    store.markSaved({ savedCursor: 1, savedRevision: 1 });
    expect(store.changes).toBe(changes + 1);
    expect(store.dirty).toBe(true);
  });

  it('counts a course held only in memory as dirty once it has a batch, even after marking it saved', () => {
    const store = useDocumentStore();
    store.open(course(), undefined, { persistent: false });
    expect(store.dirty).toBe(false);
    store.edit('Move Logo', moveLogo(5));
    store.markSaved();
    expect(store.dirty).toBe(true);
    store.setPersistent(true);
    expect(store.dirty).toBe(false);
    store.undo();
    expect(store.dirty).toBe(true);
    expect(store.canRedo).toBe(true);
  });

  it('refuses an edit with a sentence that names the object, and keeps the course unchanged', () => {
    const store = useDocumentStore();
    store.open(course());
    const before = JSON.stringify(store.doc);
    expect(() =>
      store.edit('Rename', [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: 5 }]),
    ).toThrow();
    expect(store.editError).toBe(
      'That change would leave the course invalid (the course title: must be text), so nothing was changed.',
    );
    expect(JSON.stringify(store.doc)).toBe(before);
    store.edit('Move Logo', moveLogo(9));
    expect(store.editError).toBeUndefined();
    expect(() => useDocumentStore().close() ?? store.edit('x', moveLogo(1))).toThrow(
      'Cannot edit when no ZOZ document is open',
    );
  });

  it('undoes an assistant change only from the top of the history', () => {
    const store = useDocumentStore();
    store.open(course());
    const log = store.log as OperationLog;
    log.applyBatch({ author: 'assistant:Claude', label: 'Move', ops: moveLogo(20) });
    const agentEntry = log.entries[0]!;
    store.edit('Move Logo', moveLogo(30));
    expect(store.undoAgentEntry(agentEntry)).toBe(false);
    expect(store.editError).toBe('A later change by user sits on top; undo that first.');
    store.undo();
    expect(store.undoAgentEntry(agentEntry)).toBe(true);
    expect(store.agentHistoryMove).toEqual({ author: 'assistant:Claude', direction: 'undo' });
    expect(store.agentHistoryChange).toBe(1);
    expect(store.undoAgentEntry(agentEntry)).toBe(false);
    expect(store.editError).toBe('This change is already undone.');
  });

  it('moves through history one step at a time and says where it stopped', () => {
    const store = useDocumentStore();
    store.open(course());
    for (let i = 1; i <= 5; i++) store.edit(`Move ${i}`, moveLogo(i * 10));
    const log = store.log as OperationLog;
    expect(store.moveHistoryTo({ log, revision: log.revision - 1, cursor: 2 })).toBe(false);
    expect(store.editError).toBe('History changed. Choose a point from the current list and try again.');
    expect(store.moveHistoryTo({ log, revision: log.revision, cursor: 9 })).toBe(false);
    const undoOnce = log.undo.bind(log);
    let calls = 0;
    log.undo = (d?: unknown) => {
      calls += 1;
      if (calls === 2) throw new Error('That step could not be applied here');
      return undoOnce(d);
    };
    expect(store.moveHistoryTo({ log, revision: log.revision, cursor: 2 })).toBe(false);
    expect(store.logCursor).toBe(4);
    expect(store.editError).toMatch(/^Stopped after change 4\. /);
  });

  it("runs the course-tool catalogue and undoes only the caller's own batch", async () => {
    const store = useDocumentStore();
    expect(await store.runAgentTool('undo', {}, 'assistant:Claude')).toEqual({
      ok: false,
      error: 'No course is open.',
      hint: 'Try: open a project folder first.',
    });
    store.open(course());
    expect(await store.runAgentTool('undo', {}, 'assistant:Claude')).toEqual({
      ok: false,
      error: 'Nothing to undo: the operation history is at the beginning.',
      hint: 'Try: call history to check whether any batches are available to undo.',
    });
    const log = store.log as OperationLog;
    log.applyBatch({ author: 'assistant:Claude', label: 'assistant:Claude: Move logo', ops: moveLogo(50) }, store.doc!);
    store.edit('Move logo', moveLogo(70));
    expect(await store.runAgentTool('undo', { author: 'assistant:Other' }, 'assistant:Claude')).toEqual({
      ok: false,
      error: 'Cannot undo batches by another author ("assistant:Other") from this assistant session.',
      hint: 'Try: omit "author" or pass "assistant:Claude" to undo only your own most recent batch.',
    });
    expect(await store.runAgentTool('undo', {}, 'assistant:Claude')).toEqual({
      ok: false,
      error: 'A later change by user sits on top; undo that first',
      hint: 'Try: undo the top batch by that author first, or call undo without an author filter.',
    });
    expect((store.doc as any).slides[0].objects[0].bounds.x).toBe(70);
    store.undo();
    const changes = store.changes;
    expect(await store.runAgentTool('undo', { author: 'assistant:Claude' }, 'assistant:Claude')).toEqual({
      ok: true,
      batch: { id: 'batch-0', author: 'assistant:Claude', label: 'assistant:Claude: Move logo' },
      changed: ['o-7'],
      warnings: [],
      summary: 'Undid assistant:Claude: Move logo',
    });
    expect((store.doc as any).slides[0].objects[0].bounds.x).toBe(1);
    expect(store.changes).toBeGreaterThan(changes);
    expect(await store.runAgentTool('no_such_tool', {}, 'assistant:Claude')).toMatchObject({
      ok: false,
      error: 'Unknown tool "no_such_tool".',
    });
  });

  it('previews a course tool on a copy and leaves the live course and log alone', async () => {
    const store = useDocumentStore();
    store.open(course());
    store.edit('Move logo', moveLogo(9));
    const before = JSON.stringify(store.doc);
    const preview = (await store.previewAgentTool('undo', {}, 'user')) as {
      doc: any;
      result: { ok: boolean; summary: string };
    };
    expect(preview.result).toMatchObject({ ok: true, summary: 'Undid Move logo' });
    expect(preview.doc.slides[0].objects[0].bounds.x).toBe(1);
    expect(JSON.stringify(store.doc)).toBe(before);
    expect((store.log as OperationLog).cursor).toBe(1);
    const read = (await store.previewAgentTool('get_outline', { depth: 1 }, 'assistant:Claude')) as {
      result: { ok: boolean; summary: string };
    };
    expect(read.result).toEqual(
      expect.objectContaining({ ok: true, summary: 'Course outline for "Course" (2 slides, 0 sections).' }),
    );
  });
});

describe('author-facing refusals', () => {
  it('names ids by titles and drops technical hints', () => {
    const doc = course();
    expect(nameIds('Object "o-7" is locked (objectId).', doc)).toBe('Object \u201cLogo\u201d is locked.');
    expect(nameIds('Slide "s2" has no title; "new-shape-3" moved', doc)).toBe('The slide has no title; it moved');
    const problems = [
      { path: '/slides/0', message: 'Object "o-7" cannot move while locked.', hint: 'Try: pass unlock: true.' },
    ];
    expect(authorFacingRefusal(new BatchRejectedError(problems), doc).message).toBe(
      'Object \u201cLogo\u201d cannot move while locked.',
    );
  });

  it.each([
    [
      'Slide "s1" uses a block layout and does not support canvas interactive objects (addHotspot).',
      /^Hotspots on this slide need an image/,
    ],
    [
      'Slide "s1" uses a block layout and does not support canvas interactive objects (addSlider).',
      /^Sliders need a free-layout slide\. This slide uses/,
    ],
    ['Slide "s1" uses a block layout and does not support standalone shapes.', /^Shapes need a free-layout slide\. /],
    ['Block-layout slides only support placement "center" (received "left").', /^Choose Center placement/],
    ['A fixed slide needs the course slide size, and this course has none', /^This course has no slide size yet/],
  ])('rewrites %s', (message, expected) => {
    const error = new Error(`That change was not applied: /slides/0: ${message} Try: use another slide.`);
    expect(authorFacingRefusal(error, course()).message).toMatch(expected);
  });

  it('says the change was not applied when nothing remains', () => {
    expect(authorFacingRefusal(new BatchRejectedError([]), course()).message).toBe('That change was not applied.');
  });
});
