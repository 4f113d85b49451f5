// One timed step of the PowerPoint import benchmark, printed as JSON with the process's peak memory.
//   measure.js import <file.pptx> | parse <folder>   (the plain-parse reference)
//   measure.js generate <file.pptx>                  (the generated deck)
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { DOMParser } from '@xmldom/xmldom';
import { zipSync, type Zippable } from 'fflate';
import { importPptx } from '../../packages/importers/src/pptx/import.js';
import { deckFiles, PNG, run, sp, txBody } from '../../packages/importers/test/pptx/deck.js';

// A quick run (PELMAR_BENCH_QUICK) generates a deck of 20 slides.
const DECK_SLIDES = process.env.PELMAR_BENCH_QUICK ? 20 : 500;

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

function picture(n: number): Uint8Array {
  // A PNG signature and header followed by incompressible filler, about 240 KB each.
  const bytes = new Uint8Array(240 * 1024);
  bytes.set(PNG.subarray(0, 24));
  let x = n * 2654435761 + 1;
  for (let i = 24; i < bytes.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 255;
  }
  return bytes;
}

const [mode, path] = process.argv.slice(2);
if (mode === 'generate') {
  const slides = Array.from({ length: DECK_SLIDES }, (_, s) => {
    let shapes = '';
    for (let k = 0; k < 30; k++) {
      shapes += sp(
        10 + k,
        k % 3 === 0 ? '' : txBody(`<a:p>${run(`Slide ${s + 1} shape ${k + 1} with some text`)}</a:p>`),
        {
          spPr:
            k % 3 === 0
              ? '<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:solidFill><a:schemeClr val="accent1"/></a:solidFill>'
              : '',
          xfrm: `<a:xfrm><a:off x="${k * 95250}" y="${k * 47625}"/><a:ext cx="1905000" cy="476250"/></a:xfrm>`,
        },
      );
    }
    shapes += `<p:pic><p:nvPicPr><p:cNvPr id="99" name="Picture"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rIdP"/><a:stretch/></p:blipFill><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm></p:spPr></p:pic>`;
    return { shapes, rels: [['rIdP', 'image', `../media/image${s + 1}.png`]] as Array<[string, string, string]> };
  });
  const media: Record<string, Uint8Array> = {};
  for (let s = 0; s < DECK_SLIDES; s++) media[`ppt/media/image${s + 1}.png`] = picture(s);
  const entries: Zippable = {};
  for (const [name, data] of Object.entries(deckFiles({ slides, files: media }))) {
    entries[name] = [
      typeof data === 'string' ? new TextEncoder().encode(data) : data,
      { level: name.startsWith('ppt/media/') ? 0 : 6 },
    ];
  }
  writeFileSync(path!, zipSync(entries));
  process.exit(0);
}
const start = performance.now();
let size = 0;
if (mode === 'import') {
  const bytes = new Uint8Array(readFileSync(path!));
  size = bytes.length;
  const result = await importPptx(bytes);
  if (!(result.document.slides as unknown[]).length) throw new Error('nothing imported');
} else if (mode === 'parse') {
  for (const file of files(path!))
    if (/\.(xml|rels)$/.test(file)) new DOMParser().parseFromString(readFileSync(file, 'utf8'), 'text/xml');
} else throw new Error(`unknown mode ${mode}`);
const seconds = (performance.now() - start) / 1000;
process.stdout.write(JSON.stringify({ seconds, peakMiB: peakMiB(), size }) + '\n');
