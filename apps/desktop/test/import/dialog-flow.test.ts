// The editor's import dialog flow with its collaborators replaced: run ids, the unsaved-work
// guard, the location planner, cancelling and the status texts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ImportInspection } from '@dunmarrow/importers';
import { ImportCleanupError, cancellationError } from '@dunmarrow/importers';
import { createImportDialogFlow, type ImportDialogDeps } from '../../src/import/dialog-flow';
import { elapsedText } from '../../src/import/elapsed';
import type { ConfirmResult, PendingImport, StartImportOptions } from '../../src/import/flow';
import { ImportAfterCommitError } from '../../src/import/flow';

const inspection: ImportInspection = {
  kind: 'rise-published',
  formatLabel: 'Rise course',
  fileName: 'Fire safety.zip',
  requiresTitle: false,
  defaultTitle: 'Fire safety',
  titleSource: 'fileName',
  identification: {} as never,
};

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

const done = (displayName = 'Fire safety', extra: Partial<ConfirmResult> = {}): ConfirmResult =>
  ({ destinationDir: `/docs/${displayName}`, displayName, result: {} as never, ...extra }) as ConfirmResult;

function setup(overrides: Partial<ImportDialogDeps> = {}) {
  const statuses: string[] = [];
  const cleaned: string[] = [];
  const confirmed: unknown[] = [];
  let confirmAnswer: () => Promise<ConfirmResult> = async () => done();
  const pendingFor = (options: StartImportOptions): PendingImport => {
    const signal = options.signal!;
    return {
      sourcePath: '/home/a/Fire safety.zip',
      fileName: 'Fire safety.zip',
      tempExtractDir: '/t/dunmarrow-import-1',
      manifest: { entries: [], totalBytes: 0 },
      reader: {} as never,
      inspected: inspection,
      signal,
      confirmImport: async (o) => {
        confirmed.push(o);
        return confirmAnswer();
      },
      cleanup: async () => {
        cleaned.push('cleanup');
      },
    };
  };
  const deps: ImportDialogDeps = {
    desktop: true,
    startImport: async (options) => {
      options.onProgress?.({
        stage: 'extracting',
        message: 'Extracting course files…',
        completedBytes: 1,
        totalBytes: 4,
      });
      return pendingFor(options);
    },
    defaultLocation: async () => '/docs',
    chooseLocation: async () => ({
      parentDir: '/elsewhere',
      name: 'Fire safety (2)',
      notice: '"Fire safety" already exists there, so this course is named "Fire safety (2)".',
    }),
    requestLeave: async () => ({ reason: 'import' }) as never,
    commitLeave: () => true,
    openProject: async () => true,
    blocked: () => false,
    status: (t) => statuses.push(t),
    ...overrides,
  };
  const flow = createImportDialogFlow(deps);
  return {
    flow,
    statuses,
    cleaned,
    confirmed,
    answerWith(fn: () => Promise<ConfirmResult>) {
      confirmAnswer = fn;
    },
  };
}

describe('the import dialog flow', () => {
  it('opens with the detected format, the default folder name and the default location', async () => {
    const { flow } = setup();
    await flow.importFile();
    expect(flow.state).toMatchObject({
      open: true,
      fileName: 'Fire safety.zip',
      projectName: 'Fire safety',
      parentDir: '/docs',
      defaultLocation: true,
      progressMessage: '',
    });
    expect(flow.canConfirm.value).toBe(true);
  });

  it('a closed picker leaves no dialog and no message', async () => {
    const { flow, statuses } = setup({ startImport: async () => null });
    await flow.importFile();
    expect(flow.state.open).toBe(false);
    expect(statuses).toEqual([]);
  });

  it('refuses to start while an assistant change or a save runs, and when the guard says no', async () => {
    const start = vi.fn();
    const blocked = setup({ blocked: () => true, startImport: start });
    await blocked.flow.importFile();
    const refused = setup({ requestLeave: async () => undefined, startImport: start });
    await refused.flow.importFile();
    expect(start).not.toHaveBeenCalled();
  });

  it('an unavailable default location asks for another one and disables Import', async () => {
    const { flow } = setup({
      defaultLocation: async () => {
        throw new Error('no Documents');
      },
    });
    await flow.importFile();
    expect(flow.state.errorMessage).toBe(
      'The default Documents location is unavailable. Choose another location for the project folder.',
    );
    expect(flow.canConfirm.value).toBe(false);
  });

  it.each([
    ['x'.repeat(121), 'Use a project folder name of 120 characters or fewer.'],
    ['con', 'Choose another folder name; this name is reserved by Windows.'],
    ['Course.', 'The project folder name cannot start or end with spaces, or end with a period.'],
    [' Course', 'The project folder name cannot start or end with spaces, or end with a period.'],
    ['a|b', 'Use a folder name without slashes or these characters: < > : " | ? *.'],
  ])('the folder name %j disables Import with the rule', async (name, message) => {
    const { flow } = setup();
    await flow.importFile();
    flow.state.projectName = name;
    expect(flow.destinationError.value).toBe(message);
    expect(flow.canConfirm.value).toBe(false);
  });

  it('a chosen location ends the default, takes the planned name and tells the notice', async () => {
    const { flow, statuses, confirmed } = setup();
    await flow.importFile();
    await flow.chooseLocation();
    expect(flow.state).toMatchObject({
      parentDir: '/elsewhere',
      projectName: 'Fire safety (2)',
      defaultLocation: false,
    });
    expect(statuses).toEqual(['"Fire safety" already exists there, so this course is named "Fire safety (2)".']);
    await flow.confirm();
    expect(confirmed[0]).toMatchObject({ destination: { projectName: 'Fire safety (2)', parentDir: '/elsewhere' } });
  });

  it('with the default location a taken name gets "(2)" and the status line says so', async () => {
    const { flow, statuses, confirmed, answerWith } = setup();
    answerWith(async () => done('Fire safety (2)'));
    await flow.importFile();
    await flow.confirm();
    expect(confirmed[0]).toEqual(expect.objectContaining({ destination: { projectName: 'Fire safety' } }));
    expect(flow.state.open).toBe(false);
    expect(statuses).toEqual(['"Fire safety" already exists there, so this course is named "Fire safety (2)".']);
  });

  it('when the guard keeps the open course after creation, the project is not opened and the status names it', async () => {
    const open = vi.fn();
    const { flow, statuses, answerWith } = setup({ commitLeave: () => false, openProject: open });
    answerWith(async () => done('Fire safety', { cleanupWarning: 'Some files stayed.' }));
    await flow.importFile();
    await flow.confirm();
    expect(open).not.toHaveBeenCalled();
    expect(statuses).toEqual([
      'Project created at /docs/Fire safety. The open course was kept; open the new project folder when ready. Some files stayed.',
    ]);
  });

  it('a failed commit shows its message and offers no Import button until a new import', async () => {
    const { flow, answerWith } = setup();
    const taken = 'A file or folder already uses this project name. Choose a different name; nothing will be replaced.';
    answerWith(async () => {
      throw new Error(taken);
    });
    await flow.importFile();
    await flow.confirm();
    expect(flow.state.open).toBe(true);
    expect(flow.state.errorMessage).toBe(taken);
    expect(flow.state.inspected).toBeUndefined();
    expect(flow.canConfirm.value).toBe(false);
    await flow.importFile();
    expect(flow.canConfirm.value).toBe(true);
  });

  it('a project that exists but could not open is named on the status line', async () => {
    const { flow, statuses, answerWith } = setup();
    answerWith(async () => {
      throw new ImportAfterCommitError('/docs/Fire safety', new Error('The lock is held.'));
    });
    await flow.importFile();
    await flow.confirm();
    expect(flow.state.open).toBe(false);
    expect(statuses).toEqual(['Project created at /docs/Fire safety, but could not be opened. The lock is held.']);
  });

  it('cancelling while nothing runs cleans the pending import at once and closes with the notice', async () => {
    const { flow, statuses, cleaned } = setup();
    await flow.importFile();
    await flow.cancel();
    expect(cleaned.length).toBeGreaterThan(0);
    expect(flow.state.open).toBe(false);
    expect(statuses).toEqual(['Import cancelled. The open course is unchanged.']);
  });

  it('cancelling during the conversion shows "Cancelling import…" and ends through the cancellation', async () => {
    const { flow, statuses, answerWith } = setup();
    const running = deferred<ConfirmResult>();
    answerWith(() => running.promise);
    await flow.importFile();
    const confirming = flow.confirm();
    await Promise.resolve();
    await Promise.resolve();
    expect(flow.state.busy).toBe(true);
    await flow.cancel();
    expect(flow.state.cancelling).toBe(true);
    running.reject(cancellationError());
    await confirming;
    expect(flow.state.open).toBe(false);
    expect(statuses).toEqual(['Import cancelled. The open course is unchanged.']);
  });

  it('a clean-up failure while cancelling keeps the dialog open with its text', async () => {
    const failing = setup({
      startImport: async (o) => ({
        sourcePath: '/a.zip',
        fileName: 'a.zip',
        tempExtractDir: '/t/x',
        manifest: { entries: [], totalBytes: 0 },
        reader: {} as never,
        inspected: inspection,
        signal: o.signal!,
        confirmImport: async () => done(),
        cleanup: async () => {
          throw new ImportCleanupError('Import cancelled. Temporary import files could not be fully removed: busy');
        },
      }),
    });
    await failing.flow.importFile();
    await failing.flow.cancel();
    expect(failing.flow.state.open).toBe(true);
    expect(failing.flow.state.errorMessage).toBe(
      'Import cancelled. Temporary import files could not be fully removed: busy',
    );
  });

  it('answers of a run that was reset change nothing and their pending import is cleaned', async () => {
    const late = deferred<PendingImport | null>();
    let calls = 0;
    const cleanup = vi.fn(async () => undefined);
    const { flow } = setup({
      startImport: async (o) => {
        calls += 1;
        if (calls === 1) return late.promise;
        return {
          sourcePath: '/b.pptx',
          fileName: 'Second.pptx',
          tempExtractDir: '/t/y',
          manifest: { entries: [], totalBytes: 0 },
          reader: {} as never,
          inspected: { ...inspection, fileName: 'Second.pptx' },
          signal: o.signal!,
          confirmImport: async () => done(),
          cleanup: async () => undefined,
        };
      },
    });
    const first = flow.importFile();
    await Promise.resolve();
    flow.reset();
    await flow.importFile();
    late.resolve({
      sourcePath: '/a.zip',
      fileName: 'First.zip',
      tempExtractDir: '/t/x',
      manifest: { entries: [], totalBytes: 0 },
      reader: {} as never,
      inspected: inspection,
      signal: new AbortController().signal,
      confirmImport: async () => done(),
      cleanup,
    });
    await first;
    expect(flow.state.fileName).toBe('Second.pptx');
    expect(cleanup).toHaveBeenCalled();
  });

  it("passes a title only when the format needs one and it differs from the file's own", async () => {
    const story: ImportInspection = {
      ...inspection,
      kind: 'story',
      requiresTitle: true,
      titleSource: 'file',
      defaultTitle: 'Safety basics',
      embeddedTitle: 'Safety basics',
    };
    const { flow, confirmed } = setup({
      startImport: async (o) => ({
        sourcePath: '/a.story',
        fileName: 'a.story',
        tempExtractDir: '/t/x',
        manifest: { entries: [], totalBytes: 0 },
        reader: {} as never,
        inspected: story,
        signal: o.signal!,
        confirmImport: async (options) => {
          confirmed.push(options);
          return done('a');
        },
        cleanup: async () => undefined,
      }),
    });
    await flow.importFile();
    flow.state.titleInput = '  ';
    expect(flow.canConfirm.value).toBe(false);
    flow.state.titleInput = 'Safety basics';
    await flow.confirm();
    expect(confirmed[0]).not.toHaveProperty('title');
    await flow.importFile();
    flow.state.titleInput = 'Safety, revised ';
    await flow.confirm();
    expect(confirmed[1]).toHaveProperty('title', 'Safety, revised');
  });
});

describe('the elapsed counter', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reads whole seconds, then minutes and seconds, ticking every 250 ms', async () => {
    expect([0, 1.9, 59, 59.99, 60, 61, 3599, 3600].map(elapsedText)).toEqual([
      '0s elapsed',
      '1s elapsed',
      '59s elapsed',
      '59s elapsed',
      '1m 0s elapsed',
      '1m 1s elapsed',
      '59m 59s elapsed',
      '60m 0s elapsed',
    ]);
    let clock = 0;
    const hold = deferred<PendingImport | null>();
    const { flow } = setup({
      now: () => clock,
      startImport: async (o) => {
        o.onProgress?.({ stage: 'extracting', message: 'Extracting course files…' });
        return hold.promise;
      },
    });
    void flow.importFile();
    await vi.advanceTimersByTimeAsync(0);
    clock = 59_900;
    await vi.advanceTimersByTimeAsync(250);
    expect(elapsedText(flow.state.elapsedSeconds)).toBe('59s elapsed');
    clock = 60_100;
    await vi.advanceTimersByTimeAsync(250);
    expect(elapsedText(flow.state.elapsedSeconds)).toBe('1m 0s elapsed');
    flow.dispose();
  });
});
