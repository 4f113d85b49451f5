// One timed step of the .cpt import benchmark, printed as JSON with the process's peak memory.
//   measure.js generate <out.cpt>   a generated project written by the test builder
//   measure.js import <file.cpt>    package bytes to the validated document and asset map
//   measure.js parse <folder>       the reference decoding of an unzipped project
//   measure.js database <file.cpt>  the object-database parse alone, for its rate
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { files, filler, peakMiB } from '../lib/import-measure.js';
import { unzipSync, zipSync, type Zippable } from 'fflate';
import { ObjectDatabase } from '../../packages/cpt-engine/src/index.js';
import { importCpt } from '../../packages/importers/src/cpt/import.js';
import { CptProject, rich, T } from '../../packages/importers/test/cpt/project.js';

const quick = Boolean(process.env.PELMAR_BENCH_QUICK);
const [mode, path] = process.argv.slice(2);

if (mode === 'generate') {
  const slides = quick ? 6 : 300;
  const rows = quick ? 2 : 10;
  const pictures = quick ? 6 : 100;
  const pictureBytes = quick ? 16 * 1024 : 2 * 1024 * 1024;
  const p = new CptProject();
  const manager = p.manager();
  const assets: number[] = [];
  const nested: Record<string, Uint8Array> = {};
  for (let i = 0; i < pictures; i++) {
    const bytes = filler(i, pictureBytes);
    const dataName = `data-${i}.bin`;
    assets.push(p.imageAsset(`picture-${i}.png`, undefined, { dataName }));
    // Part of the media sits in nested containers, as the authoring tool stores some of it.
    nested[`compressed_data/${dataName}`] =
      i % 3 === 0 ? zipSync({ [`picture-${i}.png`]: [bytes, { level: 0 }] }) : bytes;
  }
  for (let s = 0; s < slides; s++) {
    const { list } = p.slide(manager, `Slide ${s + 1}`);
    for (let r = 0; r < rows; r++) {
      const row = p.container(list, 'row', { designOptionStyles: { all: { flexDirection: 'row', paddingTop: 8 } } });
      const target = p.text(
        row.list,
        [
          {
            text: `Row ${r} of slide ${s}: some body text with a few words`,
            styles: [
              [0, 3, 'BOLD'],
              [4, 6, 'desktop-fontSize:18'],
            ],
          },
        ],
        [],
        `Text ${r}`,
      );
      p.text(row.list, `Second text ${r}`, [[1184, 6, false]], `Hidden ${r}`);
      const button = p.add(
        T.BUTTON,
        [
          [1038, 1, `Button ${r}`],
          [
            11075,
            1,
            JSON.stringify({
              normal: { fill: { color: '#336699' } },
              stateVisibility: { hover: true },
              hover: { fill: { color: '#224466' }, text: JSON.parse(rich('Over')) },
              text: JSON.parse(rich(`Go ${r}`)),
            }),
          ],
        ],
        row.list,
      );
      const group = p.add(T.STATE_GROUP, [], button);
      p.add(
        T.STATE,
        [
          [1038, 1, 'Visited Look'],
          [2618, 3, 3],
        ],
        group,
      );
      p.add(
        T.STATE,
        [
          [1038, 1, 'Normal'],
          [2618, 3, 0],
        ],
        group,
      );
      p.trigger(button, 1, [
        [
          [4, 3, 9],
          [11013, 13, [target]],
        ],
      ]);
      p.add(
        T.IMAGE,
        [
          [1038, 1, `Picture ${r}`],
          [168, 2, assets[(s * rows + r) % assets.length]!],
          [11075, 1, JSON.stringify({ viewBox: { x: 0, y: 0, width: 1, height: 1 } })],
        ],
        row.list,
      );
    }
  }
  const entries: Zippable = { 'objects/objects.cpo': [p.database(), { level: 6 }] };
  const files = unzipSync(p.bytes());
  entries['info.cpi'] = files['info.cpi']!;
  for (const [name, bytes] of Object.entries(nested)) entries[name] = [bytes, { level: 0 }];
  writeFileSync(path!, zipSync(entries));
  process.exit(0);
}

const start = performance.now();
let extra: Record<string, number> = {};
if (mode === 'import') {
  // A Buffer is a Uint8Array already; copying 200 MB first would charge the import for the harness.
  const { document, assets } = await importCpt(readFileSync(path!));
  if (
    (document.slides as unknown[]).length < 1 ||
    (assets.size === 0 && (document.assets as unknown[] | undefined)?.length)
  )
    throw new Error('nothing imported');
} else if (mode === 'parse') {
  const db = ObjectDatabase.parse(new Uint8Array(readFileSync(join(path!, 'objects/objects.cpo'))));
  for (const o of db.objects) {
    for (const id of [11075, 60001]) {
      const v = o.get(id, 1)?.value;
      if (typeof v === 'string' && v !== '') {
        try {
          JSON.parse(v);
        } catch {
          // Not every such text is JSON in a real project; the reference only pays for the attempt.
        }
      }
    }
  }
  for (const file of files(path!)) {
    if (!/\/(compressed_data|uncompressed_data)\//.test(file)) continue;
    const bytes = new Uint8Array(readFileSync(file));
    if (bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 3 && bytes[3] === 4) unzipSync(bytes);
  }
} else if (mode === 'database') {
  const cpo = unzipSync(new Uint8Array(readFileSync(path!)), { filter: (f) => f.name === 'objects/objects.cpo' })[
    'objects/objects.cpo'
  ]!;
  const s = performance.now();
  ObjectDatabase.parse(cpo);
  const seconds = (performance.now() - s) / 1000;
  extra = { mbPerSecond: cpo.length / 1e6 / seconds, databaseBytes: cpo.length };
} else throw new Error(`unknown mode ${mode}`);
const seconds = (performance.now() - start) / 1000;
process.stdout.write(JSON.stringify({ seconds, peakMiB: peakMiB(), ...extra }) + '\n');
