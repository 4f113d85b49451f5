// A 200-slide course with about 300 MB of assets: mostly random (already
// compressed) media, a few text-like files that do compress.
import { mkdirSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';

const root = process.argv[2];
mkdirSync(join(root, 'assets'), { recursive: true });
const assets = [];
// A quick run (PELMAR_BENCH_QUICK) writes the same files at a hundredth of their size.
const MB = process.env.PELMAR_BENCH_QUICK ? 10 * 1024 : 1024 * 1024;
const add = (id, type, mimeType, name, bytes) => {
  writeFileSync(join(root, 'assets', name), bytes);
  assets.push({ id, type, uri: `assets/${name}`, mimeType, availability: 'present' });
};
for (let i = 0; i < 5; i++) add(`video-${i}`, 'video', 'video/mp4', `video-${i}.mp4`, randomBytes(40 * MB));
for (let i = 0; i < 180; i++)
  add(`image-${i}`, 'image', 'image/jpeg', `image-${i}.jpg`, randomBytes(Math.round(0.5 * MB)));
for (let i = 0; i < 20; i++)
  add(
    `doc-${i}`,
    'document',
    'text/plain',
    `notes-${i}.txt`,
    Buffer.from('Safety notes. '.repeat(process.env.PELMAR_BENCH_QUICK ? 750 : 75_000)),
  );
const slides = [];
for (let i = 0; i < 200; i++) {
  const objects = [
    { id: `t${i}`, type: 'text', bounds: { x: 40, y: 40, width: 880, height: 80 }, text: { plain: `Slide ${i + 1}` } },
  ];
  if (i < 180)
    objects.push({
      id: `i${i}`,
      type: 'shape',
      bounds: { x: 40, y: 140, width: 300, height: 200 },
      shape: { kind: 'rectangle', fill: { type: 'image', assetId: `image-${i}` } },
    });
  slides.push({ id: `s${i}`, title: `Slide ${i + 1}`, kind: 'content', layout: 'fixed', objects });
}
const course = {
  schemaVersion: '0.1.0',
  id: 'bench-course',
  title: 'Benchmark course',
  language: 'en',
  source: { format: 'native', artifact: 'sourceProject' },
  canvas: { width: 960, height: 540, layout: 'fixed' },
  slides,
  assets,
  theme: { fonts: { major: 'Inter', minor: 'Inter' } },
};
writeFileSync(join(root, 'course.zoz.json'), JSON.stringify(course, null, 2) + '\n');
