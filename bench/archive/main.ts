// A generated project of 2,000 files and 400 MB, mostly media: the archive is written and then
// read and staged into an empty folder store by the code the editor runs, over Node's file
// system; the references are `zip -0 -q -r` and `unzip -q` on the same folder in the same run.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, promises as fs, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FolderProjectStore } from '../../packages/ops/src/project/folder-store';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { courseText } from '../../packages/ops/src/project/save';
import { createCourse } from '../../packages/ops/src/builders/course-settings';
import {
  readCourseArchive,
  unpackCourseArchive,
  writeCourseArchive,
} from '../../packages/publisher/src/archive/archive';
import { stageProjectSnapshot } from '../../packages/publisher/src/archive/snapshot';

const quick = !!process.env.PELMAR_BENCH_QUICK || process.argv.includes('--quick');
const FILES = quick ? 200 : 2_000;
const TOTAL = quick ? 20_000_000 : 400_000_000;

let peak = 0;
const sample = () => {
  peak = Math.max(peak, process.memoryUsage().rss);
};

function makeProject(root: string): void {
  mkdirSync(join(root, 'assets', 'media'), { recursive: true });
  mkdirSync(join(root, 'history'), { recursive: true });
  writeFileSync(
    join(root, 'course.zoz.json'),
    courseText(createCourse({ layoutModel: 'fixed', title: 'Archive bench' })),
  );
  writeFileSync(
    join(root, 'project.json'),
    '{"formatVersion":1,"appVersion":"0.1.0","createdAt":"2026-01-01T00:00:00.000Z"}\n',
  );
  writeFileSync(join(root, 'history', 'log.jsonl'), '');
  // Media does not compress much; random-looking bytes keep any compressor honest.
  const media = FILES - 3;
  const size = Math.floor(TOTAL / media);
  const chunk = Buffer.alloc(size);
  let seed = 7;
  for (let i = 0; i < size; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    chunk[i] = seed >>> 24;
  }
  for (let i = 0; i < media; i++) {
    chunk.writeUInt32LE(i, 0);
    writeFileSync(join(root, 'assets', 'media', `clip-${String(i).padStart(4, '0')}.mp4`), chunk);
  }
}

async function timed<T>(run: () => Promise<T>): Promise<[T, number]> {
  const start = performance.now();
  const timer = setInterval(sample, 5);
  try {
    const value = await run();
    sample();
    return [value, performance.now() - start];
  } finally {
    clearInterval(timer);
  }
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'pelmar-archive-bench-'));
  try {
    const project = join(work, 'project');
    makeProject(project);
    const store = new FolderProjectStore(project, { fs: nodeFolderFileSystem });
    const archive = join(work, 'course.pelmarzip');
    const [, writeMs] = await timed(async () => {
      const bytes = await writeCourseArchive(store);
      await fs.writeFile(archive, bytes);
    });
    const archiveBytes = (await fs.stat(archive)).size;
    const restored = join(work, 'restored');
    mkdirSync(restored);
    const [, restoreMs] = await timed(async () => {
      const bytes = new Uint8Array(await fs.readFile(archive));
      const { files } = await readCourseArchive(unpackCourseArchive(bytes));
      const target = new FolderProjectStore(restored, { fs: nodeFolderFileSystem });
      await stageProjectSnapshot(files, target, { assertDestinationEmpty: () => target.assertEmptyDestination() });
    });
    const zipped = join(work, 'reference.zip');
    let start = performance.now();
    execFileSync('zip', ['-0', '-q', '-r', zipped, '.'], { cwd: project });
    const zipMs = performance.now() - start;
    const unzipped = join(work, 'unzipped');
    start = performance.now();
    execFileSync('unzip', ['-q', zipped, '-d', unzipped]);
    const unzipMs = performance.now() - start;
    console.log(`FIGURE archive_write_ratio ${(writeMs / zipMs).toFixed(2)} <=2`);
    console.log(`FIGURE archive_restore_ratio ${(restoreMs / unzipMs).toFixed(2)} <=2`);
    console.log(`FIGURE archive_peak_memory_ratio ${(peak / archiveBytes).toFixed(2)} <2.5`);
    console.log(`FIGURE archive_write_ms ${writeMs.toFixed(0)} -`);
    console.log(`FIGURE archive_restore_ms ${restoreMs.toFixed(0)} -`);
    console.log(`FIGURE zip_ms ${zipMs.toFixed(0)} -`);
    console.log(`FIGURE unzip_ms ${unzipMs.toFixed(0)} -`);
    console.log(`FIGURE archive_mb ${(archiveBytes / 1e6).toFixed(1)} -`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
