// One timed step of the Rise import benchmark, printed as JSON with the process's peak memory.
//   measure.js import <package.zip> | parse <folder>   (the plain decode reference)
//   measure.js generate <plain.zip> <lzw.zip>          (the generated course, plain and LZW-coded)
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { zipSync, type Zippable } from 'fflate';
import { importRise } from '../../packages/importers/src/rise/import.js';
import { base64Of, lzwEncode, riseFiles } from '../../packages/importers/test/rise/package.js';

function files(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...files(full));
    else out.push(full);
  }
  return out;
}

function peakMiB(): number {
  const line = readFileSync('/proc/self/status', 'utf8')
    .split('\n')
    .find((l) => l.startsWith('VmHWM:'));
  return line ? Number(line.replace(/\D+/g, '')) / 1024 : 0;
}

function filler(n: number, size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  bytes.set([137, 80, 78, 71, 13, 10, 26, 10]);
  let x = n * 2654435761 + 7;
  for (let i = 8; i < size; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 255;
  }
  return bytes;
}

const [mode, path, second] = process.argv.slice(2);
if (mode === 'generate') {
  const words = 'fire exit alarm door stairs smoke safety drill assembly point extinguisher blanket'.split(' ');
  const para = (seed: number) =>
    `<p>${Array.from({ length: 520 }, (_, i) => words[(seed + i * 7) % words.length]).join(' ')}</p>`;
  const lessons = Array.from({ length: 200 }, (_, l) => ({
    id: `lesson-${l}`,
    type: 'blocks',
    title: `Lesson ${l + 1}`,
    items: Array.from({ length: 30 }, (_, b) =>
      b === 0
        ? {
            id: `b-${l}-${b}`,
            type: 'image',
            items: [{ media: { image: { key: `media-${l % 150}.png` } }, caption: 'Picture' }],
          }
        : { id: `b-${l}-${b}`, type: 'text', variant: 'paragraph', items: [{ paragraph: para(l * 31 + b) }] },
    ),
  }));
  const data = { course: { id: 'bench', title: 'Bench course', lessons } };
  const media: Record<string, Uint8Array> = {};
  for (let i = 0; i < 150; i++)
    media[`scormcontent/assets/media-${i}.png`] = filler(i, process.env.PELMAR_BENCH_QUICK ? 8 * 1024 : 1024 * 1024);
  const write = (file: string, lzw: boolean) => {
    const json = JSON.stringify(data);
    const files = riseFiles(data, { files: media, blob: base64Of(lzw ? JSON.stringify(lzwEncode(json)) : json) });
    const entries: Zippable = {};
    for (const [name, d] of Object.entries(files))
      entries[name] = [
        typeof d === 'string' ? new TextEncoder().encode(d) : d,
        { level: name.includes('/assets/') ? 0 : 6 },
      ];
    writeFileSync(file, zipSync(entries));
  };
  write(path!, false);
  write(second!, true);
  process.exit(0);
}
const start = performance.now();
let size = 0;
if (mode === 'import') {
  const bytes = new Uint8Array(readFileSync(path!));
  size = bytes.length;
  const result = await importRise(bytes);
  if ((result.document.slides as unknown[]).length < 2) throw new Error('nothing imported');
} else if (mode === 'parse') {
  // The data files of the course: the first page or locale script holding a course blob in any
  // of the forms Rise writes, decoded and parsed. Only the blob's opening is matched by a regular
  // expression; its end is a plain search, since a pattern over tens of megabytes overflows V8's stack.
  const candidates = files(path!).filter((f) =>
    /(?:^|\/)index\.html$|(?:^|\/)runtime-data\.js$|\/locales\/[^/]+\.js$/.test(f),
  );
  const opening =
    /(?:deserialize\(|window\.courseData\s*=\s*|\bvar\s+data\s*=\s*|__(?:resolve)?[Jj]sonp\(\s*["'][^"']*["']\s*,\s*)(["'])(?=[A-Za-z0-9+/=]{100})/;
  let found = false;
  for (const file of candidates) {
    const text = readFileSync(file, 'utf8');
    const m = opening.exec(text);
    if (!m) continue;
    const from = m.index + m[0].length;
    const to = text.indexOf(m[1]!, from);
    if (to < 0) continue;
    JSON.parse(Buffer.from(text.slice(from, to), 'base64').toString('utf8'));
    found = true;
    break;
  }
  if (!found) throw new Error('no course data');
} else throw new Error(`unknown mode ${mode}`);
const seconds = (performance.now() - start) / 1000;
process.stdout.write(JSON.stringify({ seconds, peakMiB: peakMiB(), size }) + '\n');
