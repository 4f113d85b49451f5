// @vitest-environment node
// Caption files written by the editor read back by readers of their own: Chromium's <track> for
// WebVTT and the npm package srt-parser-2 for SubRip, and a SubRip file that package writes imported.
import { chromium, type Browser } from 'playwright-core';
import SrtParser from 'srt-parser-2';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { captions, OperationLog, type JsonObject } from '@dunmarrow/ops';

import { CHROMIUM, hasChromium } from './harness';

const ref = { objectId: 'vid', slideId: 's1' };

function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    assets: [{ id: 'clip', type: 'video', uri: 'media/clip.mp4' }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          { id: 'vid', type: 'video', bounds: { x: 0, y: 0, width: 320, height: 180 }, media: { assetId: 'clip' } },
        ],
      },
    ],
  };
}

const CUES = [
  { startSeconds: 0.5, endSeconds: 2.25, text: 'Welcome to the course.' },
  { startSeconds: 2.25, endSeconds: 4, text: 'Two lines\nof caption text.' },
  { startSeconds: 61.125, endSeconds: 3725.5, text: 'Much later, with <b>markup</b> & an ampersand.' },
];

/** A course whose video carries the cues, added the way the editor's add form adds them. */
function captioned(): { doc: JsonObject; log: OperationLog } {
  const doc = course();
  const log = new OperationLog(doc as never);
  for (const cue of CUES) {
    const plan = captions.addCaptionCue(doc, ref, cue, { history: log });
    log.applyBatch({ author: 'user', label: plan.label, ops: plan.ops }, doc as never);
  }
  return { doc, log };
}
const cuesOf = (doc: JsonObject) =>
  ((((doc.slides as JsonObject[])[0]!.objects as JsonObject[])[0]!.media as JsonObject).captions as JsonObject)
    .cues as JsonObject[];
const plain = (cues: JsonObject[]) => cues.map((c) => [c.startSeconds, c.endSeconds, c.text]);

/** The package writes the time texts it is given. */
function srtTime(seconds: number): string {
  const ms = Math.round(seconds * 1000);
  const pad = (n: number, w = 2) => String(n).padStart(w, '0');
  return `${pad(Math.floor(ms / 3_600_000))}:${pad(Math.floor(ms / 60_000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
}

let browser: Browser | undefined;
beforeAll(async () => {
  if (hasChromium) browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox'] });
}, 60_000);
afterAll(async () => {
  await browser?.close();
});

describe.skipIf(!hasChromium)('caption files through independent readers', () => {
  it("the exported WebVTT loads into a Chromium <video>'s <track> with the editor's times and texts", async () => {
    const { doc } = captioned();
    const vtt = captions.exportCaptions(doc, ref, { format: 'vtt' });
    const page = await browser!.newPage();
    const read = await page.evaluate(async (text) => {
      const video = document.createElement('video');
      const track = document.createElement('track');
      track.kind = 'captions';
      track.default = true;
      track.src = URL.createObjectURL(new Blob([text], { type: 'text/vtt' }));
      video.append(track);
      document.body.append(video);
      track.track.mode = 'hidden';
      await new Promise<void>((resolve, reject) => {
        track.addEventListener('load', () => resolve());
        track.addEventListener('error', () => reject(new Error('track failed to load')));
      });
      return [...track.track.cues!].map((c) => [c.startTime, c.endTime, (c as VTTCue).text]);
    }, vtt);
    await page.close();
    // The reader sees HTML-escaped markup as the file writes it and the same characters after unescaping.
    const unescape = (t: string) => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
    expect(read.map(([s, e, t]) => [s, e, unescape(String(t))])).toEqual(plain(cuesOf(doc)));
  });

  it('the exported SubRip read by srt-parser-2 gives the same cues', () => {
    const { doc } = captioned();
    const srt = captions.exportCaptions(doc, ref, { format: 'srt' });
    const read = new SrtParser().fromSrt(srt);
    expect(read.map((c) => [c.startSeconds, c.endSeconds, c.text])).toEqual(plain(cuesOf(doc)));
  });

  it('a SubRip file written by srt-parser-2 imports to the same cues', () => {
    const parser = new SrtParser();
    const file = parser.toSrt(
      CUES.map((c, i) => ({
        id: String(i + 1),
        startTime: srtTime(c.startSeconds),
        endTime: srtTime(c.endSeconds),
        startSeconds: c.startSeconds,
        endSeconds: c.endSeconds,
        text: c.text,
      })),
    );
    const doc = course();
    const log = new OperationLog(doc as never);
    const plan = captions.importCaptions(doc, ref, { format: 'srt', content: file }, { history: log });
    log.applyBatch({ author: 'user', label: plan.label, ops: plan.ops }, doc as never);
    expect(plan.cueCount).toBe(3);
    expect(plain(cuesOf(doc))).toEqual(CUES.map((c) => [c.startSeconds, c.endSeconds, c.text]));
  });
});
