// Import road benchmark: a generated deck and a Rise package holding the same pictures, each
// imported through the real window from the picker to the opened project, against `unzip -q` of
// the file plus `cp -r` of its pictures, measured in the same run. Prints the web process's peak
// resident memory (its web processes together) above its level before each import.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';

import PptxGenJS from 'pptxgenjs';

import { buildRise, course, lesson } from '../../packages/importers/test/rise/package';
import { finish } from '../../e2e/support/app-process';
import { buildDialogKeys, keysFor } from '../../e2e/support/dialog-keys';
import { startSession, until, type Session } from '../../e2e/support/webdriver';

const QUICK = process.env.PELMAR_BENCH_QUICK === '1';
const SLIDES = QUICK ? 6 : 300;
const PICTURE_BYTES = QUICK ? 5 * 1024 * 1024 : 200 * 1024 * 1024;
const work = process.env.BENCH_WORK ?? '/tmp';

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** A PNG of noise, stored without compression so its size is what it says. */
function noisePng(bytes: number, seed: number): Buffer {
  const side = Math.max(8, Math.floor(Math.sqrt(bytes / 3)));
  const raw = Buffer.alloc(side * (side * 3 + 1));
  let x = seed * 2654435761;
  for (let i = 0; i < raw.length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    raw[i] = i % (side * 3 + 1) === 0 ? 0 : x >>> 24;
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 0 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function inputs(dir: string) {
  const media = join(dir, 'media');
  mkdirSync(media, { recursive: true });
  const pictures: Buffer[] = [];
  for (let i = 0; i < SLIDES; i++) {
    const png = noisePng(PICTURE_BYTES / SLIDES, i + 1);
    pictures.push(png);
    writeFileSync(join(media, `picture${i}.png`), png);
  }
  const pres = new PptxGenJS();
  pres.layout = 'LAYOUT_16x9';
  pres.title = 'Road deck';
  pictures.forEach((png, i) => {
    const slide = pres.addSlide();
    slide.addText(`Slide ${i + 1}`, { x: 0.5, y: 0.3, w: 6, h: 0.8, fontSize: 24 });
    slide.addImage({ data: `image/png;base64,${png.toString('base64')}`, x: 1, y: 1.3, w: 4, h: 4 });
  });
  const deck = join(dir, 'deck.pptx');
  writeFileSync(deck, new Uint8Array((await pres.write({ outputType: 'arraybuffer' })) as ArrayBuffer));
  const items = pictures.map((_, i) => ({
    id: `b${i}`,
    type: 'image',
    variant: 'full',
    items: [{ id: `i${i}`, media: { image: { key: `picture${i}.png` } }, caption: `Picture ${i + 1}` }],
  }));
  const files: Record<string, Uint8Array> = {};
  pictures.forEach((png, i) => (files[`scormcontent/assets/picture${i}.png`] = png));
  const rise = join(dir, 'rise.zip');
  writeFileSync(rise, buildRise(course([lesson('l1', items)]), { files }));
  return { media, deck, rise };
}

function reference(file: string, media: string, dir: string): number {
  const start = performance.now();
  execFileSync('unzip', ['-q', file, '-d', join(dir, `unzip-${Date.now()}`)]);
  execFileSync('cp', ['-r', media, join(dir, `copy-${Date.now()}`)]);
  return performance.now() - start;
}

function parentOf(pid: string): number {
  try {
    const m = /PPid:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

/**
 * The web content processes of this run's window: children of the program the driver started.
 * Other windows on the machine have web processes of their own, which must not be counted.
 */
function webProcesses(driverPid: number): number[] {
  const all = readdirSync('/proc').filter((entry) => /^\d+$/.test(entry));
  const programs = new Set(all.filter((pid) => parentOf(pid) === driverPid).map(Number));
  return all
    .filter((pid) => {
      try {
        return (
          programs.has(parentOf(pid)) && readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess')
        );
      } catch {
        return false; // Gone already.
      }
    })
    .map(Number);
}

function rssKiB(pid: number): number {
  try {
    const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

const title = (s: Session) =>
  s.execute<string>('return document.querySelector(".dm-header__title")?.textContent ?? ""');

async function road(s: Session, keys: ReturnType<typeof buildDialogKeys>, file: string) {
  const before = await title(s);
  const web = webProcesses(s.driver.pid ?? 0);
  if (web.length === 0) throw new Error('The window has no web process to measure.');
  const resident = () => web.reduce((sum, pid) => sum + rssKiB(pid), 0);
  const baseline = resident();
  let peak = baseline;
  const sampler = setInterval(() => {
    peak = Math.max(peak, resident());
  }, 25);
  const click = (css: string) =>
    s.execute<boolean>(
      'const el = document.querySelector(arguments[0]); if (!el || el.disabled) return false; el.click(); return true',
      [css],
    );
  await click('[data-command="file"]');
  await s.waitFor('[data-file-panel] [data-item-id="import"]');
  await click('[data-file-panel] [data-item-id="import"]');
  keys.press('Import Course File', ...keysFor(file), 'Return');
  const start = performance.now();
  await s.waitFor('.dm-import-dialog[open] [data-import-confirm]', 600000);
  await until(
    () => click('.dm-import-dialog [data-import-confirm]'),
    (ok) => ok,
    600000,
  );
  await until(
    async () =>
      (await s.execute<boolean>('return !document.querySelector(".dm-import-dialog[open]")')) &&
      (await title(s)) !== before,
    (opened) => opened,
    900000,
  );
  const ms = performance.now() - start;
  clearInterval(sampler);
  return { ms, peakMiB: (peak - baseline) / 1024 };
}

async function main() {
  const dir = join(work, 'road');
  const home = join(dir, 'home');
  mkdirSync(join(home, 'Documents'), { recursive: true });
  const { media, deck, rise } = await inputs(dir);
  const refDeck = reference(deck, media, dir);
  const refRise = reference(rise, media, dir);
  const keys = buildDialogKeys();
  const s = await startSession([], { GTK_USE_PORTAL: '0' }, { home });
  try {
    await s.waitFor('[data-editor-root][data-status="ready"]');
    const r = await road(s, keys, rise);
    const d = await road(s, keys, deck);
    const pictureMiB = PICTURE_BYTES / 1024 / 1024;
    console.log(`FIGURE import_road_deck_ratio ${(d.ms / refDeck).toFixed(2)} <=3`);
    console.log(`FIGURE import_road_rise_ratio ${(r.ms / refRise).toFixed(2)} <=3`);
    console.log(`FIGURE import_road_deck_ms ${d.ms.toFixed(0)} -`);
    console.log(`FIGURE import_road_rise_ms ${r.ms.toFixed(0)} -`);
    console.log(`FIGURE reference_deck_ms ${refDeck.toFixed(0)} -`);
    console.log(`FIGURE reference_rise_ms ${refRise.toFixed(0)} -`);
    console.log(`FIGURE import_road_deck_peak_mib ${d.peakMiB.toFixed(0)} <=${(pictureMiB + 512).toFixed(0)}`);
    console.log(`FIGURE import_road_rise_peak_mib ${r.peakMiB.toFixed(0)} <=512`);
  } finally {
    await finish(s);
    keys.dispose();
  }
}

await main();
