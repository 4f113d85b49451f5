// One timed step of the Captivate import benchmark, printed as JSON with the process's peak memory.
//   measure.js generate-cptx <out.cptx>            a generated Classic project (the test builder)
//   measure.js generate-published <v11.zip> <newer.zip>   generated published packages
//   measure.js import <file>                       package bytes to the validated document
//   measure.js parse-cptx <folder>                 the reference: object database and text store parsed
//   measure.js parse-published <folder>            the reference: project.txt, image bundles and a full script parse
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { files, filler, peakMiB } from '../lib/import-measure.js';
import { zipSync, type Zippable } from 'fflate';
import { parse as parseScript } from 'acorn';
import { ObjectDatabase, parseTextStore } from '../../packages/cpt-engine/src/index.js';
import { importCourseFile } from '../../packages/importers/src/course/import.js';
import { block, box, Classic, params } from '../../packages/importers/test/cptx/project.js';
import { captivateFiles, cpm, v11Item } from '../../packages/importers/test/captivate-published/package.js';

const quick = !!process.env.PELMAR_BENCH_QUICK;
const words = 'fire exit alarm door stairs smoke safety drill assembly point extinguisher blanket'.split(' ');
const sentence = (seed: number, n: number) =>
  Array.from({ length: n }, (_, i) => words[(seed + i * 7) % words.length]).join(' ');

function generateCptx(out: string): void {
  const p = new Classic(1280, 720);
  p.version = '11.5.1.499';
  const stories: string[] = [];
  const media: number[] = [];
  for (let m = 0; m < 150; m++) {
    const data = p.add(309, [[1900, 1, `media-${m}.bin`]]);
    p.files[`compressed_data/media-${m}.bin`] = filler(m, quick ? 8 * 1024 : 1024 * 1024);
    media.push(
      p.add(269, [
        [500, 1, `picture-${m}.png`],
        [2119, 2, data],
      ]),
    );
  }
  for (let s = 0; s < 300; s++) {
    const { list } = p.page(`Slide ${s + 1}`);
    stories.push(`<< /0 << /0 (${sentence(s, 60)}) >> >>`);
    let first = 0;
    for (let o = 0; o < 40; o++) {
      const caption = p.caption(list, sentence(s + o, 12), box(10 + o, 10 + o, 400, 40));
      if (o === 0) {
        first = caption;
        p.add(169, [[110013, 3, s]], caption);
      }
    }
    for (let o = 0; o < 9; o++)
      p.add(
        15,
        [[1038, 1, `Image ${o}`], ...box(500, 20 + o * 60, 200, 50), [168, 2, media[(s * 9 + o) % 150]!]],
        list,
      );
    const button = p.add(177, [[1038, 1, 'Next'], [39, 1, 'Next'], ...box(1000, 600, 200, 60)], list);
    const inner = p.add(154, [
      [2543, 1, block([[10, 'Param1'], [2]])],
      [2534, 1, params(['Param1', 0, String(first)])],
    ]);
    p.bind(button, 4, block([[8, String(inner)]]));
  }
  p.files['text.cptd'] = new TextEncoder().encode(`/0 << /1 << /0 [ ] >> >> /1 << /1 [ ${stories.join(' ')} ] >>`);
  writeFileSync(out, p.bytes());
}

function zip(entries: Record<string, string | Uint8Array>): Uint8Array {
  const z: Zippable = {};
  for (const [name, d] of Object.entries(entries))
    z[name] = [typeof d === 'string' ? new TextEncoder().encode(d) : d, { level: name.startsWith('dr/') ? 0 : 6 }];
  return zipSync(z);
}

function generatePublished(v11: string, newer: string): void {
  const slides = Array.from({ length: 300 }, (_, s) => `Slide${1000 + s}`);
  const images: Record<string, Uint8Array> = {};
  for (let m = 0; m < 150; m++) images[`dr/${m}.png`] = filler(m, quick ? 8 * 1024 : 64 * 1024);
  const bundle = JSON.stringify(
    Object.fromEntries(Array.from({ length: 150 }, (_, m) => [`dr/${m}.png`, { w: 10, h: 10 }])),
  );
  const body: string[] = [];
  for (const [s, slide] of slides.entries()) {
    const items = Array.from({ length: 20 }, (_, i) => `si${s}_${i}`);
    body.push(
      `${slide}:{lb:'Page ${s + 1}',id:${1000 + s},si:[${items.map((n) => `{n:'${n}',t:589}`).join(',')}],bc:'#ffffff'}`,
    );
    for (const [i, id] of items.entries()) {
      const html = `<div style="text-align:left;"><span style="color:#333333;font-size:18px;font-family:Arial;">${sentence(s * 20 + i, 420)}</span></div>`;
      const script = i === 0 ? `,oca:'cp.jumpToNextSlide();cp.hide("${items[1]}");'` : '';
      body.push(
        v11Item(
          id,
          `type:589,apsn:'${slide}'${script},vt:'${html}'`,
          `[10,${10 + i * 30},600,${35 + i * 30}],ip:'dr/${(s + i) % 150}.png'`,
        ),
      );
    }
  }
  const script = cpm(body.join(','));
  const common = { slides, files: { ...images, 'dr/img1.json': bundle } };
  writeFileSync(v11, zip(captivateFiles({ ...common, version: '11.5.5', script })));
  writeFileSync(newer, zip(captivateFiles({ ...common, version: '12.3.0', scripts: ['project.js'], script })));
}

const [mode, path, second] = process.argv.slice(2);
if (mode === 'generate-cptx') {
  generateCptx(path!);
  process.exit(0);
}
if (mode === 'generate-published') {
  generatePublished(path!, second!);
  process.exit(0);
}
const start = performance.now();
if (mode === 'import') {
  const bytes = new Uint8Array(readFileSync(path!));
  const result = await importCourseFile(bytes, { fileName: path!.split('/').pop()! });
  if ((result.document as { slides: unknown[] }).slides.length < 1) throw new Error('nothing imported');
} else if (mode === 'parse-cptx') {
  ObjectDatabase.parse(new Uint8Array(readFileSync(join(path!, 'objects/objects.cpo'))));
  parseTextStore(new Uint8Array(readFileSync(join(path!, 'text.cptd'))));
} else if (mode === 'parse-published') {
  JSON.parse(readFileSync(join(path!, 'project.txt'), 'utf8'));
  // Published bundles are either JSON or one assignment of it ("cp.imagesJSONCache001={...}").
  for (const f of files(join(path!, 'dr')).filter((f) => /img\d*\.json$/i.test(f))) {
    const text = readFileSync(f, 'utf8');
    const at = /^\s*[\w$.]+\s*=/.exec(text);
    try {
      JSON.parse(at ? text.slice(at[0].length).replace(/;\s*$/, '') : text);
    } catch {
      parseScript(text, { ecmaVersion: 'latest' });
    }
  }
  const script = ['assets/js/project.js', 'assets/js/CPM.js']
    .map((p) => join(path!, p))
    .find((p) => statSync(p, { throwIfNoEntry: false }));
  // Parsed only, never run.
  parseScript(readFileSync(script!, 'utf8'), { ecmaVersion: 'latest' });
} else throw new Error(`unknown mode ${mode}`);
const seconds = (performance.now() - start) / 1000;
process.stdout.write(JSON.stringify({ seconds, peakMiB: peakMiB() }) + '\n');
