import { mkdtempSync, promises as fs, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { FolderProjectStore } from '../../packages/ops/src/project/folder-store';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { courseText, loadProject, saveProject } from '../../packages/ops/src/project/save';
import type { DocumentValidator } from '../../packages/ops/src/problems';

// The benchmark measures the save path, not validation.
const validator: DocumentValidator = {
  validateDocument: () => ({ schemaErrors: [], semanticErrors: [] }),
  checkSemantics: () => [],
};

function course(slides: number) {
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: Array.from({ length: slides }, (_, i) => ({
      id: `s${i}`,
      kind: 'content',
      title: `Slide ${i}`,
      objects: Array.from({ length: 8 }, (_, j) => ({
        id: `o${i}-${j}`,
        type: 'text',
        bounds: { x: j * 10, y: j * 20, width: 300, height: 40 },
        text: { plain: `Slide ${i} line ${j} with a little text to make it realistic.` },
      })),
    })),
  };
}

const quick = process.env.QUICK === '1' || process.argv.includes('--quick');

async function syncFolder(path: string) {
  const folder = await fs.open(path, 'r');
  await folder.sync();
  await folder.close();
}

async function durableReplace(path: string, bytes: Uint8Array | string, syncName: boolean) {
  const temp = `${path}.tmp`;
  const file = await fs.open(temp, 'w');
  await file.writeFile(bytes);
  await file.datasync();
  await file.close();
  await fs.rename(temp, path);
  if (syncName) await syncFolder(dirname(path));
}

async function durableAppend(path: string, bytes: Uint8Array) {
  const file = await fs.open(path, 'a');
  await file.writeFile(bytes);
  await file.datasync();
  await file.close();
}

async function main() {
  const root = mkdtempSync(join(tmpdir(), 'pelmar-save-bench-'));
  const plain = mkdtempSync(join(tmpdir(), 'pelmar-save-plain-'));
  try {
    await fs.writeFile(join(root, 'course.zoz.json'), courseText(course(1000)));
    let historyWritten = 0;
    let syncs = 0;
    const counting = {
      ...nodeFolderFileSystem,
      writeFile: async (path: string, bytes: Uint8Array, options?: { append?: boolean; sync?: boolean }) => {
        if (path.includes('log.jsonl')) historyWritten += bytes.length;
        if (options?.sync) syncs += 1;
        await nodeFolderFileSystem.writeFile(path, bytes, options);
      },
      rename: async (from: string, to: string, options?: { sync?: boolean }) => {
        if (options?.sync) syncs += 1;
        await nodeFolderFileSystem.rename(from, to, options);
      },
    };
    const store = new FolderProjectStore(root, { fs: counting });
    const { doc, log } = await loadProject(store, { validator });
    for (let i = 0; i < 200; i++) {
      log.applyBatch({
        author: 'user',
        label: `Edit ${i}`,
        ops: [
          { kind: 'set', target: { type: 'object', id: `o${i}-0`, slideId: `s${i}` }, prop: ['bounds', 'x'], after: i },
        ],
      });
    }
    let saved = (await saveProject(store, doc, log, 0, { validator })).savedCursor;
    const rounds = quick ? 1 : 15;
    const ours: number[] = [];
    const theirs: number[] = [];
    let historyBytes = 0;
    let syncsPerSave = 0;
    await fs.mkdir(join(plain, 'history'));
    for (let r = 0; r < rounds; r++) {
      log.applyBatch({
        author: 'user',
        label: 'Nudge',
        ops: [{ kind: 'set', target: { type: 'object', id: 'o5-1', slideId: 's5' }, prop: ['bounds', 'y'], after: r }],
      });
      const before = (await fs.stat(join(root, 'history/log.jsonl'))).size;
      historyWritten = 0;
      syncs = 0;
      const t0 = performance.now();
      const result = await saveProject(store, doc, log, saved, { validator });
      ours.push(performance.now() - t0);
      saved = result.savedCursor;
      syncsPerSave = syncs;
      historyBytes = (await fs.stat(join(root, 'history/log.jsonl'))).size - before;

      // Reference: the same bytes with the same durable steps (each file synced, renamed into
      // place, the folders synced), without receipts' hashing, reading or checks.
      const course = courseText(doc);
      const history = await fs.readFile(join(root, 'history/log.jsonl'));
      const receipt = await fs.readFile(join(root, 'history/save-state.json'));
      const t1 = performance.now();
      await durableReplace(join(plain, 'history/save-state.json'), receipt, true);
      await durableAppend(join(plain, 'history/log.jsonl'), history.subarray(history.length - historyBytes));
      await durableReplace(join(plain, 'course.zoz.json'), course, true);
      await durableReplace(join(plain, 'history/save-state.json'), receipt, false);
      theirs.push(performance.now() - t1);
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
    console.log(`FIGURE save_ratio ${(median(ours) / median(theirs)).toFixed(2)} <=1.5`);
    console.log(`FIGURE save_ms ${median(ours).toFixed(1)} -`);
    console.log(`FIGURE plain_write_ms ${median(theirs).toFixed(1)} -`);
    // Committed files: the two receipts, the history and the course; folders: history/ and the project.
    console.log(`FIGURE fsyncs_per_save ${syncsPerSave} <=6`);
    console.log(`FIGURE history_new_bytes_per_save ${historyBytes} -`);
    console.log(`FIGURE history_bytes_written_per_save ${historyWritten} <=${historyBytes}`);
  } finally {
    rmSync(root, { recursive: true, force: true });
    rmSync(plain, { recursive: true, force: true });
  }
}

main();
