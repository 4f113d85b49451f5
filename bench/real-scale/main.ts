// The editor at real scale in the desktop window: generated courses shaped like large converted
// packages (or the project folders named on the command line), each against the sample course
// measured in the same run. Every course is opened from a copy of its folder.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';

import { ensureCourseFile, OperationLog, type JsonObject } from '../../packages/ops/src';
import { FolderProjectStore } from '../../packages/ops/src/project/folder-store';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { buildSampleCourse } from '../../packages/ops/src/project/sample/sample-course';
import { saveProject } from '../../packages/ops/src/project/save';
import { startSession, type Session } from '../../e2e/support/webdriver';
import { denseShape, generatedProject, wideShape } from './course';

const QUICK = Boolean(process.env.PELMAR_BENCH_QUICK);
const ROOT = resolve(process.env.PELMAR_ROOT ?? process.cwd());
const NUDGES = QUICK ? 2 : 12;
const MB = 1024 * 1024;

interface Course {
  name: string;
  folder: string;
  file: string;
}

async function writeProject(folder: string, name: string, doc: JsonObject, files: Map<string, Uint8Array>) {
  mkdirSync(folder, { recursive: true });
  const store = new FolderProjectStore(folder, { fs: nodeFolderFileSystem });
  for (const [path, bytes] of files) await store.writeFile(path, bytes);
  await saveProject(store, doc, new OperationLog(doc), 0, { savedRevision: -1 });
  await ensureCourseFile(store, name);
  return join(folder, `${name}.pelmar`);
}

async function sampleProject(work: string): Promise<Course> {
  const fonts = join(ROOT, 'node_modules/@fontsource/ibm-plex-sans/files');
  const { doc, files } = await buildSampleCourse({
    regular: new Uint8Array(readFileSync(join(fonts, 'ibm-plex-sans-latin-400-normal.woff2'))),
    bold: new Uint8Array(readFileSync(join(fonts, 'ibm-plex-sans-latin-700-normal.woff2'))),
  });
  const folder = join(work, 'sample');
  return { name: 'sample', folder, file: await writeProject(folder, 'sample', doc, files) };
}

async function generated(work: string, shape: ReturnType<typeof wideShape>): Promise<Course> {
  const project = generatedProject(shape);
  const folder = join(work, shape.name);
  console.log(
    `${shape.name}: ${shape.objects.length} slides, ${project.objects} objects, ${project.triggers} triggers, ${project.files.size} pictures`,
  );
  return { name: shape.name, folder, file: await writeProject(folder, shape.name, project.doc, project.files) };
}

/** A copy of a converted project folder, so that saving leaves the original alone. */
function copied(work: string, source: string, index: number): Course {
  const name = `course-${index + 1}`;
  const folder = join(work, name);
  cpSync(source, folder, { recursive: true });
  rmSync(join(folder, 'recovery'), { recursive: true, force: true });
  const marker = readdirSync(folder).find((f) => /\.(pelmar|course)$/i.test(f));
  const file = marker ? join(folder, marker) : join(folder, 'course.zoz.json');
  console.log(`${name}: ${basename(source)}`);
  return { name, folder, file };
}

// Processes of the app: pelmar and the web processes it started.
function tree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      // Gone meanwhile.
    }
  }
  const out: number[] = [];
  const walk = (pid: number) => {
    for (const c of children.get(pid) ?? []) {
      out.push(c);
      walk(c);
    }
  };
  walk(root);
  return out;
}

function memoryMb(s: Session): number {
  let kb = 0;
  for (const pid of tree(s.driver.pid!)) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'));
      kb += Number(m?.[1] ?? 0);
    } catch {
      // Gone meanwhile.
    }
  }
  return kb / 1024;
}

function writtenBytes(s: Session): number {
  let bytes = 0;
  for (const pid of tree(s.driver.pid!)) {
    try {
      const m = /^write_bytes:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/io`, 'latin1'));
      bytes += Number(m?.[1] ?? 0);
    } catch {
      // Gone meanwhile.
    }
  }
  return bytes;
}

const PAGE = `
const pinia = () => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
const store = (id) => pinia()._s.get(id);
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const settle = async (ms) => { await new Promise((r) => setTimeout(r, ms)); await frames(); };
`;

async function page<T>(s: Session, body: string, args: unknown[] = []): Promise<T> {
  const script = `const done = arguments[arguments.length - 1]; const args = [...arguments].slice(0, -1);
${PAGE}
(async () => { ${body} })().then(done, (e) => done({ error: String((e && e.message) || e) + ' ' + String(e && e.stack) }));`;
  const value = await s.executeAsync<T & { error?: string }>(script, args);
  if (value && typeof value === 'object' && 'error' in value && value.error) throw new Error(value.error);
  return value;
}

const OPENED = `
for (;;) {
  const d = store('document');
  if (d && d.doc && document.querySelector('[data-stage-canvas] [data-edit-stage] [data-edit-object]')) break;
  await new Promise((r) => requestAnimationFrame(r));
}
await frames();
return performance.now();
`;

const WALK = `
const ids = store('document').doc.slides.map((s) => s.id);
const times = [];
for (const id of ids) {
  const entry = document.querySelector('[data-slide-id="' + CSS.escape(id) + '"]');
  entry.scrollIntoView({ block: 'nearest' });
  await settle(30);
  const t = performance.now();
  entry.click();
  await frames();
  times.push(performance.now() - t);
  if (store('selection').currentSlideId !== id) throw new Error('slide ' + id + ' was not shown');
}
const panel = document.querySelector('[data-region="slides"]') ?? document.querySelector('.dm-slides-panel');
return { times, elements: document.getElementsByTagName('*').length, panel: panel ? panel.getElementsByTagName('*').length : 0 };
`;

// Nudges and undoes one object on the slides with most objects, as the author would with the keys.
const NUDGE = `
const [rounds] = args;
const doc = store('document');
const sel = store('selection');
const slides = [...doc.doc.slides].sort((a, b) => (b.objects?.length ?? 0) - (a.objects?.length ?? 0)).slice(0, 3);
const nudge = [], undo = [];
for (const slide of slides) {
  document.querySelector('[data-slide-id="' + CSS.escape(slide.id) + '"]').click();
  await settle(200);
  const object = slide.objects.find((o) => o.bounds && o.type !== 'group');
  sel.selectObject(object.id);
  await settle(100);
  for (let i = 0; i < rounds; i++) {
    const before = doc.log.cursor;
    let t = performance.now();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', bubbles: true }));
    await frames();
    nudge.push(performance.now() - t);
    if (doc.log.cursor !== before + 1) throw new Error('the nudge made no batch');
    await settle(50);
    t = performance.now();
    document.querySelector('.dm-header__quick [data-command="undo"]').click();
    await frames();
    undo.push(performance.now() - t);
    if (doc.log.cursor !== before) throw new Error('undo did not take the nudge back');
    await settle(50);
  }
}
return { nudge, undo };
`;

const NUDGE_ONCE = `
document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', bubbles: true }));
await frames();
return store('document').dirty;
`;

const SAVE = `
const doc = store('document');
const t = performance.now();
document.querySelector('.dm-header__quick [data-command="save"]').click();
for (;;) {
  if (!doc.dirty) break;
  if (performance.now() - t > 120000) throw new Error('the save did not finish');
  await new Promise((r) => setTimeout(r, 5));
}
return performance.now() - t;
`;

const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))] ?? NaN;
};

interface Figures {
  courseMb: number;
  openMs: number;
  walk1: { p50: number; p95: number };
  walk2: { p50: number; p95: number };
  panelElements: number[];
  nudgeP95: number;
  undoP95: number;
  saveMs: number;
  saveBytes: number;
  historyAppended: number;
  memOpen: number;
  memWalks: number;
  /** Right after each walk, before the pause that lets the page settle. */
  memWalk: number[];
}

async function measure(course: Course): Promise<Figures> {
  const courseFile = join(course.folder, 'course.zoz.json');
  const courseMb = statSync(courseFile).size / MB;
  // A run that failed part-way leaves a recovery point, which the next open would offer.
  rmSync(join(course.folder, 'recovery'), { recursive: true, force: true });
  const s = await startSession([course.file]);
  try {
    await s.request('POST', `/session/${s.id}/timeouts`, { script: 600000 });
    await s.waitFor('[data-editor-root][data-status="ready"]', 60000);
    const openMs = await page<number>(s, OPENED);
    await page(s, 'await settle(1500); return 0;');
    const memOpen = memoryMb(s);
    const walks: Array<{ times: number[]; panel: number }> = [];
    const memWalk: number[] = [];
    for (let w = 0; w < 2; w++) {
      walks.push(await page(s, WALK));
      memWalk.push(memoryMb(s));
    }
    await page(s, 'await settle(1500); return 0;');
    const memWalks = memoryMb(s);
    const nudges = await page<{ nudge: number[]; undo: number[] }>(s, NUDGE, [NUDGES]);
    // Past the recovery checkpoint of the last undo, so the save is measured alone.
    await page(s, 'await settle(2500); return 0;');
    const historyBefore = statSync(join(course.folder, 'history/log.jsonl')).size;
    if (!(await page<boolean>(s, NUDGE_ONCE))) throw new Error('the nudge before saving left the course clean');
    const before = writtenBytes(s);
    const saveMs = await page<number>(s, SAVE);
    const saveBytes = writtenBytes(s) - before;
    const historyAppended = Math.max(0, statSync(join(course.folder, 'history/log.jsonl')).size - historyBefore);
    const stat = (t: number[]) => ({ p50: quantile(t, 0.5), p95: quantile(t, 0.95) });
    return {
      courseMb,
      openMs,
      walk1: stat(walks[0]!.times),
      walk2: stat(walks[1]!.times),
      panelElements: walks.map((w) => w.panel),
      nudgeP95: quantile(nudges.nudge, 0.95),
      undoP95: quantile(nudges.undo, 0.95),
      saveMs,
      saveBytes,
      historyAppended,
      memOpen,
      memWalks,
      memWalk,
    };
  } finally {
    await s.close();
    await new Promise((r) => setTimeout(r, 1500));
  }
}

function report(name: string, f: Figures, ref: Figures) {
  const r = (a: number, b: number) => (a / b).toFixed(2);
  console.log(
    `${name}: ${f.courseMb.toFixed(1)} MB course text; open ${f.openMs.toFixed(0)} ms (sample ${ref.openMs.toFixed(0)}); ` +
      `switch p50/p95 ${f.walk1.p50.toFixed(0)}/${f.walk1.p95.toFixed(0)} then ${f.walk2.p50.toFixed(0)}/${f.walk2.p95.toFixed(0)} ms ` +
      `(sample ${ref.walk1.p95.toFixed(0)}/${ref.walk2.p95.toFixed(0)} p95); nudge/undo p95 ${f.nudgeP95.toFixed(0)}/${f.undoP95.toFixed(0)} ms ` +
      `(sample ${ref.nudgeP95.toFixed(0)}/${ref.undoP95.toFixed(0)}); save ${f.saveMs.toFixed(0)} ms, ${(f.saveBytes / MB).toFixed(2)} MB written; ` +
      `memory ${f.memOpen.toFixed(0)} MB after open, ${f.memWalk.map((m) => m.toFixed(0)).join(' / ')} MB after each walk, ` +
      `${f.memWalks.toFixed(0)} MB settled; panel elements ${f.panelElements.join(' / ')}`,
  );
  const key = `real_scale_${name.replace(/[^A-Za-z0-9]+/g, '_')}`;
  console.log(`FIGURE ${key}_open_ms ${f.openMs.toFixed(0)} <=${(1500 + 30 * f.courseMb).toFixed(0)}`);
  console.log(`FIGURE ${key}_switch_p95_ratio ${r(f.walk1.p95, ref.walk1.p95)} <=2`);
  console.log(`FIGURE ${key}_switch_p95_second_walk_ratio ${r(f.walk2.p95, ref.walk2.p95)} <=2`);
  console.log(`FIGURE ${key}_nudge_p95_ratio ${r(f.nudgeP95, ref.nudgeP95)} <=2`);
  console.log(`FIGURE ${key}_undo_p95_ratio ${r(f.undoP95, ref.undoP95)} <=2`);
  console.log(`FIGURE ${key}_save_ms ${f.saveMs.toFixed(0)} <=${(300 + 15 * f.courseMb).toFixed(0)}`);
  const allowed = 1.1 * f.courseMb * MB + f.historyAppended;
  console.log(`FIGURE ${key}_save_bytes_ratio ${(f.saveBytes / allowed).toFixed(2)} <=1`);
  console.log(`FIGURE ${key}_memory_growth_mb ${(f.memWalks - f.memOpen).toFixed(0)} <=100`);
}

// WebKit's software renderer can take a web process down on a loaded machine; such a run says
// nothing about the editor, so it is made once more. A second failure is reported.
async function twice<T>(run: () => Promise<T>, what: string): Promise<T> {
  try {
    return await run();
  } catch (error) {
    console.log(`${what}: the first run failed (${(error as Error).message.split('\n')[0]}); running it once more`);
    return run();
  }
}

async function main() {
  const work = mkdtempSync(join(process.env.PELMAR_BENCH_WORK ?? tmpdir(), 'pelmar-real-scale-'));
  try {
    const given = process.argv.slice(2).map((p) => resolve(p));
    for (const p of given) if (!existsSync(join(p, 'course.zoz.json'))) throw new Error(`${p} is not a project folder`);
    const scale = QUICK ? 0.1 : 1;
    const courses =
      given.length > 0
        ? given.map((p, i) => copied(work, p, i))
        : [await generated(work, wideShape(scale)), await generated(work, denseShape(scale))];
    const sample = await sampleProject(work);
    // The machine is shared: the sample is measured again just before each course, so each ratio
    // compares two runs made under the same load.
    for (const course of courses) {
      try {
        const ref = await twice(() => measure(sample), 'sample');
        console.log(
          `sample: open ${ref.openMs.toFixed(0)} ms, switch p50/p95 ${ref.walk1.p50.toFixed(0)}/${ref.walk1.p95.toFixed(0)} ms, ` +
            `nudge/undo p95 ${ref.nudgeP95.toFixed(0)}/${ref.undoP95.toFixed(0)} ms, save ${ref.saveMs.toFixed(0)} ms, memory ${ref.memOpen.toFixed(0)} MB`,
        );
        report(course.name, await twice(() => measure(course), course.name), ref);
      } catch (error) {
        console.log(`${course.name} could not be measured: ${(error as Error).message}`);
        console.log(`FIGURE real_scale_${course.name.replace(/[^A-Za-z0-9]+/g, '_')}_failed 1 -`);
      }
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
