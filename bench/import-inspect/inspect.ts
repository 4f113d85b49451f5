// Inspects one extracted package folder through the extracted-folder reader and reports the
// time taken and the peak resident memory above the baseline taken just before.
import { readFile } from 'node:fs/promises';
import { readdirSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { ExtractedArchiveReader, identifyCourseFile, inspectCourseFile } from '../../packages/importers/src/index.js';

// Stands in for the extraction result the host hands over with the folder; not timed.
function listFolder(root: string) {
  const entries: Array<{ path: string; size: number }> = [];
  const walk = (dir: string): void => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile())
        entries.push({ path: relative(root, full).split(sep).join('/'), size: statSync(full).size });
    }
  };
  walk(root);
  return { entries, totalBytes: entries.reduce((n, e) => n + e.size, 0) };
}

const folder = process.argv[2]!;
const manifest = listFolder(folder);
if (global.gc) global.gc();
const baseline = process.memoryUsage().rss;
let peak = baseline;
const sampler = setInterval(() => {
  peak = Math.max(peak, process.memoryUsage().rss);
}, 5);
const started = process.hrtime.bigint();
const reader = new ExtractedArchiveReader(folder, manifest, async (p) => new Uint8Array(await readFile(p)));
const identification = await identifyCourseFile(reader, { fileName: 'package.zip' });
let kind: string = identification.kind;
try {
  kind = (await inspectCourseFile(reader, { fileName: 'package.zip' })).kind;
} catch (error) {
  kind = `${kind} (${(error as Error).name})`;
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
peak = Math.max(peak, process.memoryUsage().rss);
clearInterval(sampler);
console.log(
  JSON.stringify({
    seconds,
    peakAboveBaselineMiB: (peak - baseline) / 1_048_576,
    kind,
    tool: identification.detail.detectedTool,
  }),
);
