import { mkdtempSync, promises as fs, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { OperationLog, type JsonObject } from '../../packages/ops/src';
import { FolderProjectStore } from '../../packages/ops/src/project/folder-store';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { saveProject } from '../../packages/ops/src/project/save';
import { generatedCourse } from '../lib/generated-course';
import { createProjectFlows, type FlowDocuments } from '../../apps/desktop/src/shell/project-flows';

const SLIDES = 1000;
const BATCHES = 5000;

function course(): JsonObject {
  return { ...generatedCourse(SLIDES), startSlideId: 's0' } as JsonObject;
}

/** The document store as the flows see it, without the page around it. */
function documents(): FlowDocuments & { shown: string | undefined } {
  const state = {
    doc: undefined as JsonObject | undefined,
    log: new OperationLog(undefined),
    dirty: false,
    persistent: false,
    savedCursor: 0,
    savedRevision: 0,
    shown: undefined as string | undefined,
    open(document: JsonObject, log?: OperationLog, options: { persistent?: boolean } = {}) {
      state.doc = document;
      state.log = log ?? new OperationLog(document);
      state.persistent = options.persistent ?? true;
      state.savedCursor = state.log.cursor;
      state.savedRevision = state.log.revision;
    },
    close() {
      state.doc = undefined;
    },
    setPersistent(flag: boolean) {
      state.persistent = flag;
    },
    markSaved() {},
  };
  return state;
}

async function main() {
  const root = mkdtempSync(join(tmpdir(), 'pelmar-open-bench-'));
  try {
    const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
    const doc = course();
    const log = new OperationLog(doc);
    for (let i = 0; i < BATCHES; i++) {
      const slide = i % SLIDES;
      log.applyBatch({
        author: 'user',
        label: `Edit ${i}`,
        ops: [
          {
            kind: 'set',
            target: { type: 'object', id: `o${slide}-1`, slideId: `s${slide}` },
            prop: ['bounds', 'x'],
            after: i,
          },
        ],
      });
    }
    await saveProject(store, doc, log, 0, { savedRevision: -1 });
    const files = ['history/save-state.json', 'course.zoz.json', 'history/log.jsonl', 'project.json'];

    const rounds = process.env.PELMAR_BENCH_QUICK ? 1 : 7;
    const ours: number[] = [];
    const theirs: number[] = [];
    for (let r = 0; r < rounds; r++) {
      const docs = documents();
      const flags = { saving: false, opening: false, previewing: false, readOnly: false, saveUnconfirmed: false };
      const flows = createProjectFlows({
        documents: docs,
        flags,
        status: () => undefined,
        requestLeave: async () => undefined,
        commitLeave: () => true,
        pickProject: async () => undefined,
        pickDestination: async () => undefined,
        askNewCourse: async () => undefined,
        // The first slide the editor shows is the start slide, chosen once the course is open.
        afterOpen: (opened) => {
          const list = opened.slides as Array<{ id: string }>;
          docs.shown = list.find((s) => s.id === opened.startSlideId)?.id ?? list[0]?.id;
        },
      });
      const t0 = performance.now();
      const opened = await flows.openStore({
        store: new FolderProjectStore(root, { fs: nodeFolderFileSystem }),
        path: root,
        name: 'bench',
      });
      ours.push(performance.now() - t0);
      if (!opened || docs.shown !== 's0') throw new Error('The project did not open.');
      await flows.close();

      const t1 = performance.now();
      const texts = await Promise.all(files.map((f) => fs.readFile(join(root, f), 'utf8')));
      const parsed = JSON.parse(texts[1]!) as { slides: unknown[] };
      theirs.push(performance.now() - t1);
      if (parsed.slides.length !== SLIDES) throw new Error('The reference read the wrong course.');
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
    console.log(`FIGURE open_ratio ${(median(ours) / median(theirs)).toFixed(2)} <=3`);
    console.log(`FIGURE open_ms ${median(ours).toFixed(1)} -`);
    console.log(`FIGURE plain_read_parse_ms ${median(theirs).toFixed(1)} -`);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

await main();
