import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { OperationLog } from '../../packages/ops/src/log';
import { insertImagesFromBytes } from '../../packages/ops/src/builders/from-bytes';
import { FolderProjectStore } from '../../packages/ops/src/project/folder-store';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';

const quick = process.env.PELMAR_BENCH_QUICK === '1';
const MB = 1024 * 1024;

/** A JPEG the intake accepts: a baseline frame header, then comment segments up to the size. */
function jpeg(size: number, seed: number): Uint8Array {
  const out = new Uint8Array(size);
  const head = [0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, 0x0b, 0xb8, 0x0f, 0xa0, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1];
  out.set(head, 0);
  let at = head.length;
  let x = seed;
  while (at + 4 + 2 < size) {
    const len = Math.min(65533, size - at - 4 - 2);
    out.set([0xff, 0xfe, (len + 2) >> 8, (len + 2) & 0xff], at);
    at += 4;
    for (let i = 0; i < len; i++) {
      x = (x * 1103515245 + 12345) >>> 0;
      out[at + i] = (x >>> 16) & 0xff;
    }
    at += len;
  }
  out.set([0xff, 0xd9], size - 2);
  return out;
}

function svg(size: number): Uint8Array {
  const parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600" viewBox="0 0 800 600">'];
  let n = 0;
  while (parts.join('').length < size - 100) {
    parts.push(
      `<rect x="${n % 800}" y="${(n * 7) % 600}" width="10" height="10" fill="#${((n * 2654435761) % 0xffffff).toString(16).padStart(6, '0')}"/>`,
    );
    n += 1;
  }
  parts.push('</svg>');
  return new TextEncoder().encode(parts.join(''));
}

const course = () => ({
  schemaVersion: '0.1.0',
  id: 'bench',
  title: 'Bench',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 1280, height: 720 },
  slides: [{ id: 's1', kind: 'content', layout: 'fixed', title: 'Pictures', objects: [] }],
});

async function main() {
  const photos = Array.from({ length: 5 }, (_, i) => jpeg(quick ? MB / 4 : 4 * MB, i + 1));
  const drawing = svg(200 * 1024);
  const images = [
    ...photos.map((bytes, i) => ({ bytes, name: `photo-${i + 1}.jpg`, altText: `Photo ${i + 1}` })),
    { bytes: drawing, name: 'plan.svg', altText: 'Floor plan' },
  ];
  const total = images.reduce((n, i) => n + i.bytes.length, 0);
  const rounds = quick ? 1 : 5;
  const ours: number[] = [];
  const theirs: number[] = [];
  let peak = 0;
  const base = process.memoryUsage().rss;
  const sample = setInterval(() => (peak = Math.max(peak, process.memoryUsage().rss)), 5);
  try {
    for (let r = 0; r < rounds; r++) {
      const root = mkdtempSync(join(tmpdir(), 'pelmar-insert-bench-'));
      const plain = mkdtempSync(join(tmpdir(), 'pelmar-insert-plain-'));
      try {
        const doc = course();
        const session = { doc, log: new OperationLog(doc as never), author: 'user' };
        const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
        const t0 = performance.now();
        const done = await insertImagesFromBytes(session as never, store, { slideId: 's1', images });
        ours.push(performance.now() - t0);
        if (done.objectIds.length !== 6) throw new Error('not six pictures');

        // Reference: the same bytes hashed and written through the same store's plain write.
        const reference = new FolderProjectStore(plain, { fs: nodeFolderFileSystem });
        const t1 = performance.now();
        for (const [i, image] of images.entries()) {
          await crypto.subtle.digest('SHA-256', image.bytes);
          await reference.writeFile(`assets/${i}.bin`, image.bytes);
        }
        theirs.push(performance.now() - t1);
      } finally {
        rmSync(root, { recursive: true, force: true });
        rmSync(plain, { recursive: true, force: true });
      }
    }
  } finally {
    clearInterval(sample);
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const a = median(ours);
  const b = median(theirs);
  const budget = 3 * total + 100 * MB;
  console.log(
    `6 pictures (${(total / MB).toFixed(1)} MB) as one grid: ${a.toFixed(1)} ms, hashing and plain writes ${b.toFixed(1)} ms (medians of ${rounds}); process memory rose ${((peak - base) / MB).toFixed(1)} MB over ${(base / MB).toFixed(1)} MB`,
  );
  console.log(`FIGURE insert_images_ratio ${(a / b).toFixed(2)} <=2`);
  console.log(`FIGURE insert_images_ms ${a.toFixed(1)}`);
  console.log(`FIGURE plain_write_ms ${b.toFixed(1)}`);
  console.log(`FIGURE peak_memory_ratio ${((peak - base) / budget).toFixed(2)} <1`);
}

main().catch((error) => {
  console.error(error);
  console.log('FIGURE insert_images_failed 1');
});
