import { afterAll, describe, expect, it } from 'vitest';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import {
  cancellableReader,
  ExtractedArchiveReader,
  ImportWorkerClient,
  installImportWorker,
  ManifestReader,
  SameThreadImportClient,
  type ExtractionResult,
  type WorkerLike,
  type WorkerScope,
} from '../src/index.js';
import { buildObjectDatabase, buildVersionFile } from './helpers/cpo.js';

const root = mkdtempSync(join(tmpdir(), 'importers-worker-'));
afterAll(() => rmSync(root, { recursive: true, force: true }));

function extracted(files: Record<string, Uint8Array | string>): { dir: string; manifest: ExtractionResult } {
  const dir = mkdtempSync(join(root, 'x-'));
  const entries = [];
  let totalBytes = 0;
  for (const [path, data] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), data);
    const size = typeof data === 'string' ? Buffer.byteLength(data) : data.length;
    entries.push({ path, size });
    totalBytes += size;
  }
  return { dir, manifest: { entries, totalBytes } };
}

const readFile = async (p: string) => new Uint8Array(readFileSync(p));
const captivateFiles = () => ({
  'objects/objects.cpo': buildObjectDatabase([{ type: 4, id: 1 }]),
  'info.cpi': buildVersionFile('11.0'),
});

async function failure(promise: Promise<unknown>): Promise<{ name?: string; code?: string; message: string }> {
  try {
    await promise;
  } catch (error) {
    return error as { message: string };
  }
  throw new Error('no failure');
}

describe('extracted-package readers', () => {
  it.each([['../x'], ['a/../b'], ['C:x'], ['a\u0000b'], ['dir/'], ['']])(
    'the page reader refuses the entry %j',
    (path) => {
      expect(
        () => new ExtractedArchiveReader('/tmp/x', { entries: [{ path, size: 1 }], totalBytes: 1 }, readFile),
      ).toThrow(`Unsafe or invalid extracted entry path "${path}"`);
    },
  );

  it('refuses repeated paths in the page and keeps the last in the worker', () => {
    const manifest = {
      entries: [
        { path: 'a/b', size: 1 },
        { path: 'a\\b', size: 2 },
      ],
      totalBytes: 3,
    };
    expect(() => new ExtractedArchiveReader('/tmp/x', manifest, readFile)).toThrow(
      'Duplicate extracted entry path "a/b"',
    );
    const worker = new ManifestReader(manifest, async () => new Uint8Array(2));
    return expect(worker.stat('a/b')).resolves.toEqual({ path: 'a/b', sizeBytes: 2 });
  });

  it('lets the worker reader accept a drive-letter path but never a parent segment', async () => {
    const reader = new ManifestReader(
      { entries: [{ path: 'C:x', size: 1 }], totalBytes: 1 },
      async () => new Uint8Array([7]),
    );
    expect(await reader.readBytes('C:x')).toEqual(new Uint8Array([7]));
    expect(
      () => new ManifestReader({ entries: [{ path: 'a/../b', size: 1 }], totalBytes: 1 }, async () => new Uint8Array()),
    ).toThrow('Invalid manifest entry "a/../b"');
    expect(await failure(reader.readBytes('other'))).toMatchObject({ code: 'missing' });
  });

  it('reads from the folder, caps by real size, and caches up to 16 MiB', async () => {
    const { dir, manifest } = extracted({ 'a.txt': 'hello', 'big.bin': new Uint8Array(10) });
    writeFileSync(join(dir, 'a.txt'), 'hello, grown'); // grown after extraction
    let reads = 0;
    const reader = new ExtractedArchiveReader(
      `${dir}/`,
      manifest,
      async (p) => {
        reads++;
        return readFile(p);
      },
      12,
    );
    expect(reader.rootDir).toBe(dir);
    expect(await reader.listFiles()).toEqual(['a.txt', 'big.bin']);
    expect(await failure(reader.readBytes('a.txt', 8))).toMatchObject({
      code: 'entryTooLarge',
      message: '"a.txt" is 12 bytes; the caller allows 8',
    });
    expect(await reader.readText('a.txt', 5)).toBe('hello');
    await reader.readBytes('a.txt');
    const before = reads;
    await reader.readBytes('a.txt');
    expect(reads).toBe(before);
    await reader.readBytes('big.bin'); // evicts a.txt: 12 + 10 > 12
    await reader.readBytes('a.txt');
    expect(reads).toBe(before + 2);
    expect(await failure(reader.readBytes('nope'))).toMatchObject({ code: 'missing' });
    expect(await reader.exists('../a.txt')).toBe(false);
  });

  it('stops operations of a cancelled view', async () => {
    const controller = new AbortController();
    const view = cancellableReader(
      new ManifestReader({ entries: [{ path: 'a', size: 1 }], totalBytes: 1 }, async () => {
        controller.abort();
        return new Uint8Array([1]);
      }),
      controller.signal,
    );
    expect(await failure(view.readBytes('a'))).toMatchObject({ name: 'AbortError', message: 'Import cancelled.' });
    expect(await failure(view.listFiles())).toMatchObject({ name: 'AbortError' });
  });
});

/** A worker in this thread: two ends of a message channel. */
function channelWorker(log: { created: number; terminated: number }): () => WorkerLike {
  return () => {
    log.created++;
    const { port1, port2 } = new MessageChannel();
    port1.start();
    port2.start();
    installImportWorker(port1 as unknown as WorkerScope);
    return {
      postMessage: (m, t) => port2.postMessage(m, t ?? []),
      addEventListener: (type, l) => port2.addEventListener(type, l as never),
      removeEventListener: (type, l) => port2.removeEventListener(type, l as never),
      terminate: () => {
        log.terminated++;
        port1.close();
        port2.close();
      },
    };
  };
}

describe('import worker protocol', () => {
  it('inspects through the worker, reading files through the page', async () => {
    const { dir, manifest } = extracted(captivateFiles());
    const reader = new ExtractedArchiveReader(dir, manifest, readFile);
    const log = { created: 0, terminated: 0 };
    const client = new ImportWorkerClient(channelWorker(log));
    const progress: string[] = [];
    const inspection = await client.inspect(reader, manifest, {
      fileName: 'Lesson.cptx',
      onProgress: (p) => progress.push(p.message),
    });
    expect(inspection).toMatchObject({
      kind: 'cptx',
      defaultTitle: 'Lesson',
      formatLabel: 'Adobe Captivate Classic (.cptx source project)',
    });
    expect(progress).toEqual(['Detecting course format…']);
    await client.settleReads();
    client.dispose();
  });

  it('answers an import that fails with the formatted author sentence and its code', async () => {
    const { dir, manifest } = extracted({ 'index.html': '<html/>', 'x/trivantis-titlemgr.js': '' });
    const client = new ImportWorkerClient(channelWorker({ created: 0, terminated: 0 }));
    const error = await failure(
      client.runImport(new ExtractedArchiveReader(dir, manifest, readFile), manifest, { fileName: 'a.zip' }),
    );
    expect(error).toMatchObject({ name: 'FormattedImportError', code: 'OUT_OF_SCOPE_COURSE_TOOL' });
    expect(error.message).toMatch(/^Courses created with Lectora are out of scope for Pelmar v1\./);
    client.dispose();
  });

  it('serves a failed read as an error answer', async () => {
    const { dir, manifest } = extracted(captivateFiles());
    const broken = { ...manifest, entries: [...manifest.entries, { path: 'story/story.xml', size: 3 }] };
    const client = new ImportWorkerClient(channelWorker({ created: 0, terminated: 0 }));
    const error = await failure(
      client.inspect(new ExtractedArchiveReader(dir, broken, readFile), broken, { fileName: 'x.zip' }),
    );
    // Both project parts are listed, so identification refuses before reading; then a listed file that is missing fails the read.
    expect(error.message).toBe(
      'This archive contains both Storyline (story/story.xml) and Captivate (objects/objects.cpo) project files and cannot be imported safely.',
    );
    client.dispose();
  });

  it('terminates the worker on cancel with a pending read and keeps counting request ids', async () => {
    const { dir, manifest } = extracted(captivateFiles());
    const log = { created: 0, terminated: 0 };
    const posted: string[] = [];
    const factory = channelWorker(log);
    const client = new ImportWorkerClient(() => {
      const worker = factory();
      return {
        ...worker,
        postMessage: (m, t) => (
          posted.push((m as { requestId?: string }).requestId ?? 'read'),
          worker.postMessage(m, t)
        ),
      };
    });
    const controller = new AbortController();
    let release: () => void = () => undefined;
    const slow = new ExtractedArchiveReader(dir, manifest, async (p) => {
      controller.abort();
      await new Promise<void>((resolve) => (release = resolve));
      return readFile(p);
    });
    const error = await failure(client.inspect(slow, manifest, { signal: controller.signal }));
    expect(error).toMatchObject({ name: 'AbortError', message: 'Import cancelled.' });
    expect(log).toEqual({ created: 1, terminated: 1 });
    release();
    await client.settleReads();
    const next = await client.inspect(new ExtractedArchiveReader(dir, manifest, readFile), manifest);
    expect(next.kind).toBe('cptx');
    expect(log.created).toBe(2);
    expect(posted.filter((p) => p !== 'read')).toEqual(['inspect:1', 'inspect:2']);
    client.dispose();
    expect(await failure(client.inspect(slow, manifest))).toMatchObject({ name: 'AbortError' });
  });

  it('transfers read bytes instead of copying them', async () => {
    const { dir, manifest } = extracted(captivateFiles());
    const handed: Uint8Array[] = [];
    const reader = new ExtractedArchiveReader(dir, manifest, async (p) => {
      const bytes = await readFile(p);
      handed.push(bytes);
      return bytes;
    });
    const client = new ImportWorkerClient(channelWorker({ created: 0, terminated: 0 }));
    await client.inspect(reader, manifest);
    await client.settleReads();
    expect(handed.length).toBeGreaterThan(0);
    expect(handed.every((b) => b.byteLength === 0)).toBe(true);
    // The page reader reads a transferred file again instead of serving its emptied copy.
    expect((await reader.readBytes('info.cpi')).byteLength).toBeGreaterThan(0);
    client.dispose();
  });

  it('answers a read of an unlisted path with an error message', async () => {
    const { dir, manifest } = extracted(captivateFiles());
    const answers: unknown[] = [];
    let listener: ((event: MessageEvent) => void) | undefined;
    const fake: WorkerLike = {
      postMessage: (m) => {
        if (m.type === 'inspect') {
          queueMicrotask(() =>
            listener?.({
              data: {
                type: 'read-file',
                requestId: m.requestId,
                readId: `${m.requestId}:read:1`,
                path: 'not/listed.bin',
              },
            } as MessageEvent),
          );
        } else {
          answers.push(m);
          listener?.({
            data: { type: 'error', requestId: 'inspect:1', message: 'The importer saw a failed read.' },
          } as MessageEvent);
        }
      },
      addEventListener: (_t, l) => (listener = l as (event: MessageEvent) => void),
      removeEventListener: () => undefined,
      terminate: () => undefined,
    };
    const client = new ImportWorkerClient(() => fake);
    const error = await failure(client.inspect(new ExtractedArchiveReader(dir, manifest, readFile), manifest));
    expect(error).toMatchObject({ name: 'FormattedImportError', message: 'The importer saw a failed read.' });
    expect(answers).toEqual([
      { type: 'read-file-response', readId: 'inspect:1:read:1', error: 'the package has no file "not/listed.bin"' },
    ]);
  });

  it('runs the same steps in the page with the same-thread client', async () => {
    const { dir, manifest } = extracted(captivateFiles());
    const client = new SameThreadImportClient();
    const inspection = await client.inspect(new ExtractedArchiveReader(dir, manifest, readFile), manifest, {
      fileName: 'a.cptx',
    });
    expect(inspection.kind).toBe('cptx');
    client.dispose();
    expect(await failure(client.inspect(new ExtractedArchiveReader(dir, manifest, readFile), manifest))).toMatchObject({
      name: 'AbortError',
    });
  });
});
