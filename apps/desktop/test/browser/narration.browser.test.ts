// @vitest-environment node
// Narration with real speech in Debian's Chromium: espeak-ng speaks a sentence to WAV (22,050 Hz
// mono) and sox makes MP3 and Ogg copies; each is added to a slide through the timeline.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

const has = (tool: string) => {
  try {
    execFileSync('which', [tool], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
const ready = hasChromium && has('espeak-ng') && has('sox') && has('soxi');

const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser', import.meta.url));
let h: EditorHarness;
let dir: string;

beforeAll(async () => {
  if (!ready) return;
  dir = mkdtempSync(join(tmpdir(), 'narration-'));
  execFileSync('espeak-ng', ['-w', join(dir, 'speech.wav'), 'Adjust your chair so your feet rest flat on the floor.']);
  execFileSync('sox', [join(dir, 'speech.wav'), join(dir, 'speech.mp3')]);
  execFileSync('sox', [join(dir, 'speech.wav'), join(dir, 'speech.ogg')]);
  // Long enough to still play when a loaded machine reaches the Pause button.
  execFileSync('sox', [join(dir, 'speech.wav'), join(dir, 'speech-long.wav'), 'pad', '0', '60']);
  mkdirSync(ARTIFACTS, { recursive: true });
  h = await startEditor();
}, 120_000);
afterAll(async () => {
  await h?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const soxSeconds = (file: string) => Number(execFileSync('soxi', ['-D', file]).toString().trim());

/** 480 peaks of a 16-bit mono WAV, computed here from its samples. */
function wavPeaks(file: string): number[] {
  const bytes = readFileSync(file);
  let at = 12;
  while (at + 8 <= bytes.length && bytes.toString('ascii', at, at + 4) !== 'data') at += 8 + bytes.readUInt32LE(at + 4);
  const size = Math.min(bytes.readUInt32LE(at + 4), bytes.length - at - 8);
  const samples = Array.from({ length: size / 2 }, (_, i) => Math.abs(bytes.readInt16LE(at + 8 + i * 2) / 32768));
  const buckets = Array.from({ length: 480 }, (_, b) => {
    const from = Math.floor((b * samples.length) / 480);
    const to = Math.max(from + 1, Math.floor(((b + 1) * samples.length) / 480));
    return Math.max(...samples.slice(from, to));
  });
  const top = Math.max(...buckets);
  return buckets.map((p) => Math.round((p / top) * 1000) / 1000);
}

async function addNarration(page: Page, slideIndex: number, file: string) {
  await page.locator('.dm-slides-panel__entry').nth(slideIndex).click();
  await page.waitForSelector('[data-narration-file]', { state: 'attached' });
  await page.setInputFiles('[data-narration-file]', file);
  await page.waitForSelector('[data-narration-id] [data-duration-seconds]', { timeout: 20_000 });
}

describe.skipIf(!ready)('narration in Chromium', () => {
  it('decodes WAV, MP3 and Ogg to 480 peaks and a duration within 50 ms of soxi', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const files = ['speech.wav', 'speech.mp3', 'speech.ogg'];
    for (const [i, name] of files.entries()) {
      const file = join(dir, name);
      await addNarration(page, i, file);
      await expect
        .poll(() => page.locator('[data-timeline-status]').textContent())
        .toContain(`Added narration "${name}".`);
      const seconds = Number(await page.locator('[data-duration-seconds]').getAttribute('data-duration-seconds'));
      expect(Math.abs(seconds - soxSeconds(file)), name).toBeLessThanOrEqual(0.05);
      const heights = await page
        .locator('[data-waveform] rect')
        .evaluateAll((rects) => rects.map((r) => Number(r.getAttribute('height'))));
      expect(heights, name).toHaveLength(480);
      if (name === 'speech.wav') {
        // Bars at least 0.02 high show their peak exactly; below that they are clamped.
        const expected = wavPeaks(file);
        const shown = heights.map((v) => v / 0.96);
        const worst = Math.max(...expected.map((p, k) => (p >= 0.02 ? Math.abs(shown[k]! - p) : 0)));
        expect(worst).toBeLessThanOrEqual(0.001 + 1e-9);
      }
    }
    // The picture shows the waveform, without the status toast over it.
    if ((await page.locator('[data-status-toast]').getAttribute('data-status-toast-visible')) === 'true')
      await page.click('[data-status-toast] [aria-label="Dismiss status message"]');
    await page.locator('[data-waveform]').scrollIntoViewIfNeeded();
    await page.locator('.dm-timeline-region').screenshot({ path: join(ARTIFACTS, 'timeline-waveform.png') });
    await page.context().close();
  }, 120_000);

  it('plays the narration from the playhead and keeps it in step', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    // Keeps the audio elements the page starts, to read where they play.
    await page.evaluate(() => {
      const w = window as unknown as { played: HTMLMediaElement[] };
      w.played = [];
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        w.played.push(this);
        return play.call(this);
      };
    });
    await openSampleOnStage(page);
    await addNarration(page, 0, join(dir, 'speech-long.wav'));
    await page.fill('[data-timeline-playhead]', '1');
    await page.locator('[data-timeline-playhead]').dispatchEvent('change');
    await page.click('[data-action="timeline-play"]');
    const clip = () =>
      page.evaluate(() => {
        const el = (window as unknown as { played: HTMLMediaElement[] }).played.at(-1);
        return el ? { at: el.currentTime, paused: el.paused } : undefined;
      });
    await expect.poll(async () => (await clip())?.paused, { timeout: 10_000 }).toBe(false);
    const first = (await clip())!;
    expect(first.at).toBeGreaterThanOrEqual(0.95);
    await page.waitForTimeout(600);
    // Both read in one step, so a slow round trip on a loaded machine does not part them.
    const inStep = () =>
      page.evaluate(() => {
        const el = (window as unknown as { played: HTMLMediaElement[] }).played.at(-1)!;
        const input = document.querySelector<HTMLInputElement>('[data-timeline-playhead]')!;
        return { at: el.currentTime, drift: Math.abs(el.currentTime - Number(input.value)) };
      });
    expect((await inStep()).at).toBeGreaterThan(first.at);
    // The clip is sought again once it drifts 0.3 s; sparse frames on a loaded machine may
    // catch it just past that, so it must come back in step, not be found in step at once.
    await expect.poll(async () => (await inStep()).drift, { timeout: 5_000 }).toBeLessThanOrEqual(0.3);
    await page.click('[data-action="timeline-pause"]');
    await expect.poll(async () => (await clip())?.paused).toBe(true);
    await page.context().close();
  }, 120_000);

  it('refuses an empty file and text renamed .mp3, and adds a truncated MP3 without a waveform', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.locator('.dm-slides-panel__entry').nth(0).click();
    const status = () => page.locator('[data-timeline-status]').textContent();
    await page.setInputFiles('[data-narration-file]', {
      name: 'empty.mp3',
      mimeType: 'audio/mpeg',
      buffer: Buffer.alloc(0),
    });
    await expect.poll(status).toBe('Narration audio is empty.');
    await page.setInputFiles('[data-narration-file]', {
      name: 'notes.mp3',
      mimeType: 'audio/mpeg',
      buffer: Buffer.from('these are plain words, not audio'),
    });
    await expect.poll(status).toMatch(/^Unsupported media format for .*notes\.mp3.*: bytes do not match MP3, WAV, Ogg/);
    expect(await page.locator('[data-narration-id]').count()).toBe(0);
    // An ID3 header with nothing after it: an MP3 by its first bytes that no decoder can play.
    const header = Buffer.concat([Buffer.from('ID3\x03\x00\x00\x00\x00\x00\x00', 'latin1'), Buffer.alloc(300)]);
    await page.setInputFiles('[data-narration-file]', { name: 'cut.mp3', mimeType: 'audio/mpeg', buffer: header });
    await expect.poll(status, { timeout: 20_000 }).toContain('Added narration "cut.mp3".');
    await expect.poll(() => page.locator('[data-waveform-note]').textContent()).toBe('No waveform for this file');
    await page.context().close();
  }, 120_000);
});
