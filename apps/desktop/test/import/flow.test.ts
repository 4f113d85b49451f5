// The import road with the host's commands answered in memory and the real importers converting a
// small Rise package: what each path leaves behind and what it reports.
import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { ImportCleanupError, SameThreadImportClient } from '@dunmarrow/importers';
import { MemoryProjectStore, type HostFile } from '@dunmarrow/ops';
import { startImport, type ImportDeps, type StartImportOptions } from '../../src/import/flow';
import { beginFailure, requestArchiveExtraction, type ProgressChannel } from '../../src/import/host-clients';
import { buildRise, course, lesson } from '../../../../packages/importers/test/rise/package';
import { generatedDeck } from '../../../../packages/importers/test/pptx/generated-deck';

const TEMP = '/home/a/.cache/pelmar/tmp';
const riseZip = () =>
  buildRise(
    course([
      lesson('l1', [
        {
          id: 'b1',
          type: 'text',
          variant: 'heading paragraph',
          items: [{ id: 'b1-i', heading: 'Fire safety', paragraph: '<p>Know your exits.</p>' }],
        },
      ]),
    ]),
  );

interface Host {
  calls: Array<[string, Record<string, unknown>]>;
  /** Every file the page read from the extraction folder. */
  reads: string[];
  folders: Set<string>;
  files: Map<string, Uint8Array>;
  stagings: Map<string, MemoryProjectStore>;
  projects: Map<string, MemoryProjectStore>;
  deps: ImportDeps;
  /** Runs before a command answers; may throw to fail it. */
  before: Partial<Record<string, (args: Record<string, unknown>) => void | Promise<void>>>;
  channel?: ProgressChannel;
}

function fakeHost(source: Uint8Array): Host {
  let ids = 0;
  const host: Host = {
    calls: [],
    reads: [],
    folders: new Set(),
    files: new Map(),
    stagings: new Map(),
    projects: new Map(),
    before: {},
    deps: {},
  };
  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    host.calls.push([command, args]);
    await host.before[command]?.(args);
    switch (command) {
      case 'extract_archive': {
        const dest = String(args.dest);
        host.folders.add(dest);
        const entries = Object.entries(unzipSync(source)).filter(([p]) => !p.endsWith('/'));
        for (const [p, bytes] of entries) host.files.set(`${dest}/${p}`, bytes);
        host.channel?.onmessage({ requestId: args.requestId, stage: 'extracting', completedBytes: 5, totalBytes: 10 });
        return { entries: entries.map(([path, b]) => ({ path, size: b.length })), totalBytes: source.length };
      }
      case 'cancel_archive_extraction':
        return null;
      case 'remove_extracted_archive':
        host.folders.delete(String(args.dest));
        return null;
      case 'begin_import_destination': {
        const name = String(args.projectName);
        const stagingDir = `/docs/.dunmarrow-import-${++ids}`;
        host.stagings.set(`t${ids}`, new MemoryProjectStore());
        return { token: `t${ids}`, stagingDir, destinationDir: `/docs/${name}`, projectName: name };
      }
      case 'commit_import_destination': {
        const token = String(args.token);
        const staged = host.stagings.get(token)!;
        host.stagings.delete(token);
        host.projects.set('/docs/Fire safety', staged);
        return { destinationDir: '/docs/Fire safety' };
      }
      case 'discard_import_destination':
        host.stagings.delete(String(args.token));
        return null;
      case 'copy_import_staging_file': {
        const dir = String(args.extractionDir);
        const bytes = host.files.get(`${dir}/${String(args.sourcePath)}`);
        const staged = host.stagings.get(String(args.token));
        if (!host.folders.has(dir) || !bytes || !staged)
          throw 'Extraction directory is not owned by this import session';
        await staged.writeFile(String(args.targetPath), bytes);
        return null;
      }
    }
    throw new Error(`unexpected ${command}`);
  };
  let n = 0;
  host.deps = {
    invoke,
    tempDir: async () => `${TEMP}/`,
    idGenerator: () => `id-${++n}`,
    workerClient: new SameThreadImportClient(),
    readerOptions: {
      readFile: async (path) => {
        host.reads.push(path);
        const bytes = host.files.get(path);
        if (!bytes) throw new Error(`not found: ${path}`);
        return bytes;
      },
    },
    createExtractionProgressChannel: (onMessage) => (host.channel = { onmessage: onMessage }),
    stagingStore: (dir) => {
      const token = `t${dir.split('-').pop()}`;
      return host.stagings.get(token)!;
    },
    openStore: (folder) => Object.assign(host.projects.get(folder)!, { root: folder }),
    appVersion: '2.3.4',
    nowIso: () => '2026-01-01T00:00:00.000Z',
  };
  const storage = new Map<string, string>();
  host.deps.storage = {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
    removeItem: (k: string) => void storage.delete(k),
  } as never;
  return host;
}

const start = (host: Host, options: StartImportOptions = {}) =>
  startImport({ sourcePath: '/home/a/Fire safety.zip', deps: host.deps, ...options });

describe('starting an import', () => {
  it('ends with null and makes no folder when the picker is closed', async () => {
    const host = fakeHost(riseZip());
    host.deps.openDialog = async () => null;
    expect(await startImport({ deps: host.deps })).toBeNull();
    expect(host.calls).toEqual([]);
  });

  it('extracts into a fresh folder under the temporary folder with the frozen limits and inspects the package', async () => {
    const host = fakeHost(riseZip());
    const progress: string[] = [];
    const paths: unknown[] = [];
    const pending = (await start(host, {
      onProgress: (p) =>
        progress.push(`${p.stage}${p.completedBytes !== undefined ? ` ${p.completedBytes}/${p.totalBytes}` : ''}`),
      onStagingPaths: (p) => paths.push(p),
    }))!;
    expect(pending.tempExtractDir).toBe(`${TEMP}/dunmarrow-import-id-1`);
    expect(host.calls[0]).toEqual([
      'extract_archive',
      expect.objectContaining({
        src: '/home/a/Fire safety.zip',
        dest: `${TEMP}/dunmarrow-import-id-1`,
        requestId: 'id-2',
        limits: { maxArchiveBytes: 4_294_967_295, maxTotalBytes: 4_294_967_296 },
      }),
    ]);
    expect(paths).toEqual([{ extractionDir: `${TEMP}/dunmarrow-import-id-1` }]);
    expect(progress).toEqual(['extracting', 'extracting 5/10', 'detecting']);
    expect(pending.inspected.kind).toBe('rise-published');
    await pending.cleanup();
    expect(host.folders.size).toBe(0);
  });

  it('asks for the source hash of a .story project', async () => {
    const host = fakeHost(riseZip());
    await start(host, { sourcePath: '/home/a/Course.STORY' }).catch(() => undefined);
    expect((host.calls[0]![1] as { limits: unknown }).limits).toEqual({
      maxArchiveBytes: 4_294_967_295,
      maxTotalBytes: 4_294_967_296,
      hashSource: true,
    });
  });

  it('a cancel during extraction asks the host to cancel, removes nothing and ends cancelled', async () => {
    const host = fakeHost(riseZip());
    const controller = new AbortController();
    let finish!: () => void;
    host.before.extract_archive = () =>
      new Promise<void>((resolve) => {
        finish = resolve;
        controller.abort();
      });
    host.before.cancel_archive_extraction = () => {
      finish();
      throw { code: 'IMPORT_CANCELLED', message: 'Import cancelled.' };
    };
    const failed = start(host, { signal: controller.signal });
    await expect(failed).rejects.toMatchObject({ code: 'IMPORT_CANCELLED', message: 'Import cancelled.' });
    const names = host.calls.map(([c]) => c);
    expect(names.filter((c) => c === 'cancel_archive_extraction')).toHaveLength(1);
    // The host's answer came after the cancel; the folder it made for the run is removed.
    expect(names.at(-1)).toBe('remove_extracted_archive');
    expect(host.folders.size).toBe(0);
  });

  it('a package nobody can read is refused in the author text, with the extraction folder removed', async () => {
    const source = new Uint8Array([0x50, 0x4b, 5, 6, ...new Uint8Array(18)]);
    const other = fakeHost(source);
    const failed = start(other);
    await expect(failed).rejects.toMatchObject({ name: 'FormattedImportError' });
    expect(other.folders.size).toBe(0);
  });
});

describe('confirming an import', () => {
  it('reserves, converts, writes, commits and opens the project with its course file and recent entry', async () => {
    const host = fakeHost(riseZip());
    const pending = (await start(host))!;
    const stages: string[] = [];
    const done = await pending.confirmImport({
      destination: { projectName: 'Fire safety' },
      onProgress: (p) => stages.push(p.stage),
    });
    expect(done.displayName).toBe('Fire safety');
    expect(done.cleanupWarning).toBeUndefined();
    expect(stages).toEqual(['detecting', 'importing', 'validating', 'writing']);
    const files = await done.result.store.list();
    expect(files).toEqual(
      expect.arrayContaining([
        'course.zoz.json',
        'project.json',
        'history/log.jsonl',
        'fidelity-report.md',
        'fidelity-report.json',
        'Fire safety.pelmar',
      ]),
    );
    const metadata = JSON.parse(new TextDecoder().decode(await done.result.store.readFile('project.json')));
    expect(metadata).toEqual({ formatVersion: 1, appVersion: '2.3.4', createdAt: '2026-01-01T00:00:00.000Z' });
    expect(host.deps.storage!.getItem('dunmarrow.recent-projects')).toContain('/docs/Fire safety/Fire safety.pelmar');
    expect(host.folders.size).toBe(0);
    await expect(pending.confirmImport({ destination: { projectName: 'Again' } })).rejects.toThrow('Import cancelled.');
  });

  it('a cancel while the files are written discards the reservation and removes the extraction folder', async () => {
    const host = fakeHost(riseZip());
    const controller = new AbortController();
    const pending = (await start(host, { signal: controller.signal }))!;
    const realStaging = host.deps.stagingStore!;
    host.deps.stagingStore = (dir, rename, copy) => {
      const store = realStaging(dir, rename, copy);
      const write = store.writeFile.bind(store);
      store.writeFile = async (path, bytes) => {
        await write(path, bytes);
        if (path === 'course.zoz.json') controller.abort();
      };
      return store;
    };
    await expect(pending.confirmImport({ destination: { projectName: 'Fire safety' } })).rejects.toThrow(
      'Import cancelled.',
    );
    const names = host.calls.map(([c]) => c);
    expect(names).toContain('discard_import_destination');
    expect(names).not.toContain('commit_import_destination');
    expect(host.stagings.size).toBe(0);
    expect(host.folders.size).toBe(0);
  });

  it('a failed commit discards the reservation, removes the extraction folder and fails with its message', async () => {
    const host = fakeHost(riseZip());
    const pending = (await start(host))!;
    const taken = 'A file or folder already uses this project name. Choose a different name; nothing will be replaced.';
    host.before.commit_import_destination = () => {
      throw taken;
    };
    await expect(pending.confirmImport({ destination: { projectName: 'Fire safety' } })).rejects.toThrow(taken);
    expect(host.stagings.size).toBe(0);
    expect(host.folders.size).toBe(0);
  });

  it('a removal failure after the commit keeps the project and says what stayed behind', async () => {
    const host = fakeHost(riseZip());
    const pending = (await start(host))!;
    host.before.remove_extracted_archive = () => {
      throw 'The extraction folder   could not\nbe removed.';
    };
    const done = await pending.confirmImport({ destination: { projectName: 'Fire safety' } });
    expect(done.destinationDir).toBe('/docs/Fire safety');
    expect(done.cleanupWarning).toBe(
      'The project was created, but temporary import files could not be fully removed: The extraction folder could not be removed.',
    );
  });

  it('a discard that fails after a failed write turns the error into a clean-up error', async () => {
    const host = fakeHost(riseZip());
    const pending = (await start(host))!;
    host.before.commit_import_destination = () => {
      throw 'There is not enough free disk space to unpack this course.';
    };
    host.before.discard_import_destination = () => {
      throw 'The staging folder is busy.';
    };
    const failure = await pending.confirmImport({ destination: { projectName: 'Fire safety' } }).catch((e) => e);
    expect(failure).toBeInstanceOf(ImportCleanupError);
    expect(failure.message).toContain('Temporary import files could not be fully removed: The staging folder is busy.');
  });

  it('refuses a second confirmation while one runs and a folder name that breaks the rule', async () => {
    const host = fakeHost(riseZip());
    const pending = (await start(host))!;
    const first = pending.confirmImport({ destination: { projectName: 'con' } });
    await expect(pending.confirmImport({ destination: { projectName: 'Fire safety' } })).rejects.toThrow(
      'This import is already running.',
    );
    await expect(first).rejects.toThrow('Choose another folder name; this name is reserved by Windows.');
    expect(host.calls.map(([c]) => c)).not.toContain('begin_import_destination');
  });
});

/** Two noise pictures, distinct so a swapped or truncated copy shows. */
const PICTURES = [1, 2].map((seed) => Uint8Array.from({ length: 3000 + seed }, (_, i) => (i * 31 + seed * 7) & 255));
const riseWithPictures = () =>
  buildRise(
    course([
      lesson(
        'l1',
        PICTURES.map((_, i) => ({
          id: `b${i}`,
          type: 'image',
          variant: 'full',
          items: [{ id: `i${i}`, media: { image: { key: `picture${i}.png` } }, caption: `Picture ${i}` }],
        })),
      ),
    ]),
    { files: Object.fromEntries(PICTURES.map((bytes, i) => [`scormcontent/assets/picture${i}.png`, bytes])) },
  );

/** Every file the road left in the project, by path. */
async function projectFiles(host: Host): Promise<Record<string, string>> {
  const store = host.projects.get('/docs/Fire safety')!;
  const out: Record<string, string> = {};
  for (const path of await store.list()) out[path] = Buffer.from(await store.readFile(path)).toString('base64');
  return out;
}

async function importWith(source: Uint8Array, sourcePath: string, hostCopies: boolean) {
  const host = fakeHost(source);
  if (hostCopies) {
    const plain = host.deps.stagingStore!;
    host.deps.stagingStore = (dir, rename, copy) =>
      Object.assign(plain(dir, rename, copy), { copyFileIn: (path: string, file: HostFile) => copy(file, path) });
  }
  const pending = (await startImport({ sourcePath, deps: host.deps }))!;
  await pending.confirmImport({ destination: { projectName: 'Fire safety' } });
  return host;
}

describe('package pictures reach the project', () => {
  const cases = [
    { name: 'a Rise package', source: () => riseWithPictures(), path: '/home/a/Fire safety.zip' },
    { name: 'a PowerPoint deck', source: async () => (await generatedDeck()).bytes, path: '/home/a/Fire safety.pptx' },
  ];
  it.each(cases)('from $name: copied by the host, never read by the page, with the same files', async (c) => {
    const source = await c.source();
    const before = await importWith(source, c.path, false);
    const after = await importWith(source, c.path, true);
    const copies = after.calls.filter(([command]) => command === 'copy_import_staging_file').map(([, a]) => a);
    expect(copies.length).toBeGreaterThan(0);
    const extraction = `${TEMP}/dunmarrow-import-id-1`;
    for (const copy of copies) {
      expect(copy).toMatchObject({ token: 't1', extractionDir: extraction });
      expect(after.reads).not.toContain(`${extraction}/${String(copy.sourcePath)}`);
      // The old road read exactly these files into the page to write them back.
      expect(before.reads).toContain(`${extraction}/${String(copy.sourcePath)}`);
    }
    expect(await projectFiles(after)).toEqual(await projectFiles(before));
    expect(after.folders.size).toBe(0);
  });

  it('a copy the host refuses fails the import, discards the reservation and removes the extraction', async () => {
    const host = fakeHost(riseWithPictures());
    const plain = host.deps.stagingStore!;
    host.deps.stagingStore = (dir, rename, copy) =>
      Object.assign(plain(dir, rename, copy), { copyFileIn: (path: string, file: HostFile) => copy(file, path) });
    host.before.copy_import_staging_file = () => {
      throw 'Cannot copy the import file assets/picture0.png: No space left on device';
    };
    const pending = (await startImport({ sourcePath: '/home/a/Fire safety.zip', deps: host.deps }))!;
    await expect(pending.confirmImport({ destination: { projectName: 'Fire safety' } })).rejects.toThrow(
      'Cannot copy the import file assets/picture0.png: No space left on device',
    );
    expect(host.calls.map(([c]) => c)).toContain('discard_import_destination');
    expect(host.stagings.size).toBe(0);
    expect(host.folders.size).toBe(0);
  });

  it('a cancel during a copy stops before the next file and discards the reservation', async () => {
    const host = fakeHost(riseWithPictures());
    const controller = new AbortController();
    const plain = host.deps.stagingStore!;
    host.deps.stagingStore = (dir, rename, copy) =>
      Object.assign(plain(dir, rename, copy), { copyFileIn: (path: string, file: HostFile) => copy(file, path) });
    host.before.copy_import_staging_file = () => controller.abort();
    const pending = (await startImport({
      sourcePath: '/home/a/Fire safety.zip',
      deps: host.deps,
      signal: controller.signal,
    }))!;
    await expect(pending.confirmImport({ destination: { projectName: 'Fire safety' } })).rejects.toThrow(
      'Import cancelled.',
    );
    expect(host.calls.filter(([c]) => c === 'copy_import_staging_file')).toHaveLength(1);
    expect(host.calls.map(([c]) => c)).not.toContain('commit_import_destination');
    expect(host.stagings.size).toBe(0);
    expect(host.folders.size).toBe(0);
  });
});

describe('the host clients', () => {
  it('a begin error that says its folder stayed behind becomes a clean-up error cut to 300 characters', () => {
    const long = `IMPORT_CLEANUP_FAILED: ${'word \n\t'.repeat(120)}`;
    const error = beginFailure(long) as ImportCleanupError;
    expect(error).toBeInstanceOf(ImportCleanupError);
    expect(error.message).toBe('word '.repeat(60).slice(0, 300));
    expect(error.message).toHaveLength(300);
    expect((beginFailure('IMPORT_CLEANUP_FAILED:   ') as Error).message).toBe(
      'Temporary import files could not be fully removed.',
    );
    expect(beginFailure('Choose a folder you can write to.')).toEqual(new Error('Choose a folder you can write to.'));
  });

  it('the extraction client drops foreign and late progress, sends one cancel and waits for it', async () => {
    const events: string[] = [];
    let channel!: ProgressChannel;
    let answer!: (v: unknown) => void;
    let cancelDone!: () => void;
    const invoke = (command: string, args: Record<string, unknown> = {}) => {
      events.push(command);
      if (command === 'extract_archive') return new Promise((resolve) => (answer = resolve));
      return new Promise<unknown>((resolve) => (cancelDone = () => resolve(args)));
    };
    const controller = new AbortController();
    const seen: number[] = [];
    const running = requestArchiveExtraction('/a.zip', '/t/dunmarrow-import-1', undefined, invoke, {
      requestId: 'r1',
      signal: controller.signal,
      onProgress: (p) => seen.push(p.completedBytes),
      createProgressChannel: (onMessage) => (channel = { onmessage: onMessage }),
    });
    channel.onmessage({ requestId: 'r1', stage: 'extracting', completedBytes: 1, totalBytes: 9 });
    channel.onmessage({ requestId: 'other', stage: 'extracting', completedBytes: 2, totalBytes: 9 });
    controller.abort();
    controller.abort();
    channel.onmessage({ requestId: 'r1', stage: 'extracting', completedBytes: 3, totalBytes: 9 });
    answer({ entries: [], totalBytes: 0 });
    let settled = false;
    void running.catch(() => (settled = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toBe(false);
    cancelDone();
    await expect(running).rejects.toMatchObject({ code: 'IMPORT_CANCELLED' });
    expect(seen).toEqual([1]);
    expect(events).toEqual(['extract_archive', 'cancel_archive_extraction']);
  });

  it('passes a clean-up failure through unchanged, also after an abort', async () => {
    const cleanup = { code: 'IMPORT_CLEANUP_FAILED', message: 'Temporary import files could not be fully removed.' };
    const controller = new AbortController();
    const invoke = async (command: string) => {
      if (command === 'extract_archive') {
        controller.abort();
        throw cleanup;
      }
      return null;
    };
    await expect(
      requestArchiveExtraction('/a.zip', '/t/x', undefined, invoke, { signal: controller.signal }),
    ).rejects.toBe(cleanup);
  });
});
