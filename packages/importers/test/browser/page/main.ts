import { ImportWorkerClient, type ExtractionResult, type PackageReader, type WorkerLike } from '../../../src/index.js';
import { decodeText, missingPath, sortPaths } from '../../../src/index.js';
import { buildObjectDatabase, buildVersionFile } from '../../helpers/cpo.js';

const files = new Map<string, Uint8Array>([
  ['objects/objects.cpo', buildObjectDatabase([{ type: 4, id: 1 }])],
  ['info.cpi', buildVersionFile('11.0')],
  ['media/picture.bin', new Uint8Array([1, 2, 3, 4, 5])],
]);
const manifest: ExtractionResult = {
  entries: [...files].map(([path, bytes]) => ({ path, size: bytes.length })),
  totalBytes: [...files.values()].reduce((n, b) => n + b.length, 0),
};

/** A page reader over memory; `hold` makes reads of one path wait until released. */
function pageReader(hold?: { path: string; started: () => void; wait: Promise<void> }): PackageReader {
  return {
    listFiles: async () => sortPaths(files.keys()),
    exists: async (p) => files.has(p),
    stat: async (p) => (files.has(p) ? { path: p, sizeBytes: files.get(p)!.length } : null),
    readText: async (p) => decodeText(files.get(p) ?? new Uint8Array()),
    readBytes: async (p) => {
      if (hold && p === hold.path) {
        hold.started();
        await hold.wait;
      }
      const bytes = files.get(p);
      if (!bytes) throw missingPath(p);
      return bytes.slice();
    },
  };
}

const log = { created: 0, terminated: 0, requestIds: [] as string[] };
let current: Worker | null = null;
const client = new ImportWorkerClient((): WorkerLike => {
  log.created++;
  const worker = new Worker(new URL('./test-worker.ts', import.meta.url), { type: 'module' });
  current = worker;
  return {
    postMessage: (m, t) => {
      if ('requestId' in m) log.requestIds.push(m.requestId);
      worker.postMessage(m, t ?? []);
    },
    addEventListener: (type, l) => worker.addEventListener(type, l as EventListener),
    removeEventListener: (type, l) => worker.removeEventListener(type, l as EventListener),
    terminate: () => {
      log.terminated++;
      worker.terminate();
    },
  };
});

function probe(): Promise<boolean> {
  return new Promise((resolve) => {
    const worker = current!;
    const listener = (event: MessageEvent) => {
      if (event.data?.type !== 'probe-result') return;
      worker.removeEventListener('message', listener);
      resolve(event.data.detached as boolean);
    };
    worker.addEventListener('message', listener);
    worker.postMessage({ type: 'probe' });
  });
}

const harness = {
  async inspect() {
    const inspection = await client.inspect(pageReader(), manifest, { fileName: 'Lesson.cptx' });
    return { kind: inspection.kind, title: inspection.defaultTitle, log: structuredClone(log) };
  },
  async cancelDuringRead() {
    const controller = new AbortController();
    let release!: () => void;
    const wait = new Promise<void>((resolve) => (release = resolve));
    const reader = pageReader({ path: 'info.cpi', started: () => controller.abort(), wait });
    const outcome = await client.inspect(reader, manifest, { signal: controller.signal }).then(
      () => 'resolved',
      (error: Error) => `${error.name}: ${error.message}`,
    );
    release();
    await client.settleReads();
    const next = await client.inspect(pageReader(), manifest, { fileName: 'Again.cptx' });
    return { outcome, nextKind: next.kind, log: structuredClone(log) };
  },
  async importWithAssets() {
    const result = await client.runImport(pageReader(), manifest, { fileName: 'Lesson.cptx' });
    const bytes = result.assets.get('media/picture.bin');
    return {
      kind: result.kind,
      valid: result.validation.valid,
      errors: [...result.validation.schemaErrors, ...result.validation.semanticErrors].map(
        (e) => `${e.path}: ${e.message}`,
      ),
      bytes: bytes ? [...bytes] : null,
      transferred: await probe(),
    };
  },
  async readFailure() {
    const broken = { ...manifest, entries: [...manifest.entries, { path: 'media/missing.bin', size: 3 }] };
    const reader = pageReader();
    const reads: string[] = [];
    const watching: PackageReader = { ...reader, readBytes: (p, m) => (reads.push(p), reader.readBytes(p, m)) };
    const inspection = await client.inspect(watching, broken, { fileName: 'x.cptx' });
    return { kind: inspection.kind, reads };
  },
};

(window as unknown as { harness: typeof harness }).harness = harness;
document.title = 'ready';
