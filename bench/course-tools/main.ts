// (a) Each write tool's catalogue example through `runTool` on the example course grown to 500
// slides, against applying the same batch's operations to an `OperationLog` directly; (b) the
// editor's dry run (`previewAgentTool`) against its real run (`runAgentTool`); (c) the course data
// export of a course with 300 MB of assets into an empty folder through the folder store, against
// `cp -r` of the files and `sha256sum` over them. Ratios are measured in the same run.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createPinia, setActivePinia } from 'pinia';
import { writeFidelityReportMarkdown } from '../../packages/importers/src/report/fidelity';
import { exportCourseData } from '../../packages/ops/src/export';
import { OperationLog } from '../../packages/ops/src/log';
import { FolderProjectStore } from '../../packages/ops/src/project/folder-store';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { MemoryProjectStore } from '../../packages/ops/src/project/store';
import { createToolRegistry } from '../../packages/ops/src/tools/catalogue';
import type { ToolSession } from '../../packages/ops/src/tools/registry';
import { TRIGGER_TOOLS } from '../../packages/ops/src/tools/write/triggers';
import { exampleCourse } from '../../packages/ops/test/tools/example-course';
import { useDocumentStore } from '../../apps/desktop/src/stores/document';
import { generatedCourse } from '../lib/generated-course';

const quick = !!process.env.PELMAR_BENCH_QUICK || process.argv.includes('--quick');
// --each prints every tool's ratio with its two medians, for finding the slow ones.
const each = process.argv.includes('--each');
// --only=a,b measures just those tools, and not the export; --export-only measures only the export.
const exportOnly = process.argv.includes('--export-only');
const only = process.argv
  .find((a) => a.startsWith('--only='))
  ?.slice('--only='.length)
  .split(',');
const SLIDES = quick ? 50 : 500;
const ROUNDS = quick ? 1 : 9;
const ASSET_BYTES = quick ? 20_000_000 : 300_000_000;
const ASSETS = quick ? 20 : 150;

const registry = createToolRegistry();
// The course tools measured here: every write tool but undo and the trigger tools, which have their own bench.
const triggerTools = new Set(TRIGGER_TOOLS.map((t) => t.name));
const tools = registry.tools.filter(
  (t) => t.kind === 'write' && t.name !== 'undo' && !triggerTools.has(t.name) && (!only || only.includes(t.name)),
);

/** The example course the tool examples name, with enough generated slides to make it large. */
function bigCourse(): any {
  const doc = exampleCourse();
  doc.slides.push(...generatedCourse(SLIDES - doc.slides.length).slides);
  return doc;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function prepared(name: string, base: any): Promise<ToolSession> {
  const doc = structuredClone(base);
  const s: ToolSession = {
    doc,
    log: new OperationLog(doc),
    author: 'assistant:Bench',
    store: new MemoryProjectStore(),
  };
  const setup = registry.get(name)!.example.setup;
  for (const call of Array.isArray(setup) ? setup : setup ? [setup] : [])
    await registry.runTool(call.tool, s, call.input);
  return s;
}

async function toolRuns(base: any): Promise<number> {
  let worst = 0;
  let worstName = '';
  for (const tool of tools) {
    // One unmeasured run first, so that neither side pays for the first compilation.
    await registry.runTool(tool.name, await prepared(tool.name, base), tool.example.input);
    const runs: number[] = [];
    const direct: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      const s = await prepared(tool.name, base);
      const before = s.log.entries.length;
      let start = performance.now();
      await registry.runTool(tool.name, s, tool.example.input);
      runs.push(performance.now() - start);
      const entry = s.log.entries[before];
      if (!entry) break; // the example is a refusal or changes nothing: no operations to compare with
      const again = await prepared(tool.name, base);
      start = performance.now();
      again.log.applyBatch({ author: entry.author, label: entry.label, ops: entry.ops }, again.doc);
      direct.push(performance.now() - start);
    }
    if (direct.length === 0) continue;
    // Each round's two runs are taken back to back, so the ratio of each pair follows the load.
    const ratio = median(direct.map((d, i) => runs[i]! / d));
    if (each)
      console.log(`run ${tool.name} ${ratio.toFixed(2)} ${median(runs).toFixed(3)} ${median(direct).toFixed(3)}`);
    if (ratio > worst) [worst, worstName] = [ratio, tool.name];
  }
  console.log(`worst tool run: ${worstName}`);
  return worst;
}

async function previews(base: any): Promise<number> {
  setActivePinia(createPinia());
  const documents = useDocumentStore();
  let worst = 0;
  let worstName = '';
  for (const tool of tools) {
    documents.open(structuredClone(base));
    await documents.previewAgentTool(tool.name, tool.example.input, 'assistant:Bench', new MemoryProjectStore());
    const real: number[] = [];
    const dry: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      const store = new MemoryProjectStore();
      documents.open(structuredClone(base));
      let start = performance.now();
      await documents.previewAgentTool(tool.name, tool.example.input, 'assistant:Bench', store);
      dry.push(performance.now() - start);
      documents.open(structuredClone(base));
      start = performance.now();
      await documents.runAgentTool(tool.name, tool.example.input, 'assistant:Bench', store);
      real.push(performance.now() - start);
    }
    const ratio = median(real.map((r, i) => dry[i]! / r));
    if (each) console.log(`dry ${tool.name} ${ratio.toFixed(2)} ${median(dry).toFixed(3)} ${median(real).toFixed(3)}`);
    if (ratio > worst) [worst, worstName] = [ratio, tool.name];
  }
  console.log(`worst dry run: ${worstName}`);
  return worst;
}

function mediaProject(root: string): any {
  mkdirSync(join(root, 'assets'), { recursive: true });
  const size = Math.floor(ASSET_BYTES / ASSETS);
  const chunk = Buffer.alloc(size);
  let seed = 11;
  for (let i = 0; i < size; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    chunk[i] = seed >>> 24;
  }
  const doc: any = generatedCourse(SLIDES);
  doc.assets = [];
  for (let i = 0; i < ASSETS; i++) {
    chunk.writeUInt32LE(i, 0);
    const name = `clip-${String(i).padStart(4, '0')}.mp4`;
    writeFileSync(join(root, 'assets', name), chunk);
    doc.assets.push({ id: `a${i}`, type: 'video', uri: `assets/${name}`, mimeType: 'video/mp4' });
  }
  writeFileSync(join(root, 'course.zoz.json'), JSON.stringify(doc, null, 2) + '\n');
  return { doc, largest: size };
}

async function exportRun(): Promise<void> {
  const work = mkdtempSync(join(tmpdir(), 'pelmar-course-tools-bench-'));
  try {
    const project = join(work, 'project');
    const { doc, largest } = mediaProject(project);
    const out = join(work, 'export');
    mkdirSync(out);
    (globalThis as { gc?: () => void }).gc?.();
    // What the export itself holds: the heap and the byte buffers outside it.
    const held = () => {
      const m = process.memoryUsage();
      return m.heapUsed + m.external;
    };
    const base = held();
    let peak = base;
    const timer = setInterval(() => (peak = Math.max(peak, held())), 2);
    let start = performance.now();
    await exportCourseData({
      doc,
      history: [],
      sourceStore: new FolderProjectStore(project, { fs: nodeFolderFileSystem }),
      destinationStore: new FolderProjectStore(out, { fs: nodeFolderFileSystem }),
      importReportMarkdown: (summary, d) => writeFidelityReportMarkdown(summary as never, d as never),
    });
    const exportMs = performance.now() - start;
    clearInterval(timer);
    const copy = join(work, 'copy');
    start = performance.now();
    execFileSync('cp', ['-r', project, copy]);
    const files = (readdirSync(copy, { recursive: true, withFileTypes: true }) as any[])
      .filter((e) => e.isFile())
      .map((e) => join(e.parentPath ?? e.path, e.name));
    execFileSync('sha256sum', files, { maxBuffer: 64 * 1024 * 1024 });
    const referenceMs = performance.now() - start;
    const limit = (3 * largest + 100_000_000) / 1e6;
    console.log(`FIGURE export_ratio ${(exportMs / referenceMs).toFixed(2)} <=1.5`);
    console.log(`FIGURE export_peak_memory_mb ${((peak - base) / 1e6).toFixed(1)} <${limit.toFixed(0)}`);
    console.log(`FIGURE export_memory_limit_mb ${limit.toFixed(0)} -`);
    console.log(`FIGURE export_ms ${exportMs.toFixed(0)} -`);
    console.log(`FIGURE copy_and_hash_ms ${referenceMs.toFixed(0)} -`);
    console.log(`FIGURE export_mb ${(ASSET_BYTES / 1e6).toFixed(0)} -`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

async function main() {
  if (exportOnly) return exportRun();
  const base = bigCourse();
  console.log(`FIGURE tool_run_worst_ratio ${(await toolRuns(base)).toFixed(2)} <=1.5`);
  console.log(`FIGURE tool_preview_worst_ratio ${(await previews(base)).toFixed(2)} <=2`);
  if (!only) await exportRun();
}

await main();
