// One timed step of the Storyline import benchmark, printed as JSON with the process's peak memory.
//   measure.js import-story <file.story> | inspect-story <file.story> | import-published <file.zip>
//   measure.js parse-story <folder> | parse-published <folder>   (the plain-parse reference)
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { DOMParser } from '@xmldom/xmldom';
import { importStoryProject } from '../../packages/importers/src/storyline/project.js';
import { importPublishedStoryline } from '../../packages/importers/src/storyline/published.js';
import { inspectCourseFile, openZipPackage } from '../../packages/importers/src/index.js';

function files(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...files(full));
    else out.push(full);
  }
  return out;
}

/** The file's bytes without a second copy (a large read gets its own buffer). */
function fileBytes(path: string): Uint8Array {
  const buf = readFileSync(path);
  return new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
}

function peakMiB(): number {
  const line = readFileSync('/proc/self/status', 'utf8')
    .split('\n')
    .find((l) => l.startsWith('VmHWM:'));
  return line ? Number(line.replace(/\D+/g, '')) / 1024 : 0;
}

const [mode, path] = process.argv.slice(2);
// The import starts from the package bytes (a browser has them from the file picker); the reference's
// unzip reads the file itself.
const packageBytes =
  mode === 'import-story' || mode === 'inspect-story' || mode === 'import-published' ? fileBytes(path!) : undefined;
// The editor inspects with the source file's hash, which the host takes while it extracts the
// file (bench/extract measures that step), so it is known before the inspection starts.
const sourceSha256 = mode === 'inspect-story' ? createHash('sha256').update(packageBytes!).digest('hex') : undefined;
const start = performance.now();
let size = 0;
if (mode === 'import-story') {
  const bytes = packageBytes!;
  size = bytes.length;
  const { course, assets } = await importStoryProject(bytes);
  if (!(course.slides as unknown[]).length || !assets.size) throw new Error('nothing imported');
} else if (mode === 'inspect-story') {
  const bytes = packageBytes!;
  size = bytes.length;
  const inspection = await inspectCourseFile(openZipPackage(bytes), {
    fileName: 'bench.story',
    sourceSha256: sourceSha256!,
  });
  if (inspection.titleSource !== 'file') throw new Error('no embedded title');
} else if (mode === 'import-published') {
  const bytes = packageBytes!;
  size = bytes.length;
  const result = await importPublishedStoryline(bytes);
  if (!(result.document.slides as unknown[]).length) throw new Error('nothing imported');
} else if (mode === 'parse-story') {
  for (const file of files(path!))
    if (/\.(xml|rels)$/.test(file)) new DOMParser().parseFromString(readFileSync(file, 'utf8'), 'text/xml');
} else if (mode === 'parse-published') {
  for (const file of files(join(path!, 'html5/data/js'))) {
    const text = readFileSync(file, 'utf8');
    JSON.parse(
      text
        .slice(text.indexOf("', '") + 4, text.lastIndexOf("'"))
        .replace(/\\'/g, "'")
        .replace(/\\\\/g, '\\'),
    );
  }
} else throw new Error(`unknown mode ${mode}`);
const seconds = (performance.now() - start) / 1000;
process.stdout.write(JSON.stringify({ seconds, peakMiB: peakMiB(), size }) + '\n');
