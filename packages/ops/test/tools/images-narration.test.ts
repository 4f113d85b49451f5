import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { MemoryProjectStore } from '../../src/project/store';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();
const session = (doc: any = exampleCourse()): ToolSession => ({
  doc,
  log: new OperationLog(doc),
  author: 'assistant:Test',
  store: new MemoryProjectStore(),
});
const run = (s: ToolSession, name: string, input: unknown): Promise<any> => registry.runTool(name, s, input);
const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');

function png(width: number, height: number): Uint8Array {
  const b = new Uint8Array(33);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, height);
  return b;
}

/** An 8-bit mono PCM WAV of `seconds` at 8,000 samples a second; `lie` changes its header. */
function wav(seconds: number, lie?: (view: DataView) => void): Uint8Array {
  const data = Math.round(seconds * 8000);
  const bytes = new Uint8Array(44 + data);
  const v = new DataView(bytes.buffer);
  const tag = (at: number, s: string) => [...s].forEach((c, i) => (bytes[at + i] = c.charCodeAt(0)));
  tag(0, 'RIFF');
  v.setUint32(4, bytes.length - 8, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, 8000, true);
  v.setUint32(28, 8000, true);
  v.setUint16(32, 1, true);
  v.setUint16(34, 8, true);
  tag(36, 'data');
  v.setUint32(40, data, true);
  lie?.(v);
  return bytes;
}

/** The example course whose last slide lasts 10 s, with a block slide for image blocks. */
function mediaCourse(): any {
  const doc = exampleCourse();
  doc.slides[2].durationSeconds = 10;
  doc.slides.push({ id: 'slide-b', kind: 'content', layout: 'blocks', title: 'Blocks', blocks: [] });
  return doc;
}
const lastSlide = (s: ToolSession) => (s.doc as any).slides[2];
const NOT_KNOWN =
  'The narration length is not known, so the slide length was not checked. Try: pass narrationSeconds (the audio length) to fit the slide to it.';

describe('image writes', () => {
  it.each([
    [
      'insert_image',
      {
        slideId: 'slide-3',
        placement: 'below-text',
        base64: base64(png(400, 200)),
        altText: 'Plan',
        fileName: 'plan.png',
      },
    ],
    [
      'insert_image',
      { slideId: 'slide-b', placement: 'center', assetId: 'asset-old', altText: 'Sign', size: 'small', align: 'left' },
    ],
    ['insert_images', { slideId: 'slide-3', assetIds: ['asset-old', 'asset-map'], altTexts: ['Old', 'Map'] }],
  ])('%s applies one batch that undo gives back exactly', async (name, input) => {
    const s = session(mediaCourse());
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r, JSON.stringify(r)).toMatchObject({ ok: true, batch: { id: 'batch-0', author: 'assistant:Test' } });
    expect(r.batch.label).toBe(`assistant:Test: ${r.summary}`);
    expect(await run(s, 'undo', {})).toMatchObject({ ok: true });
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [
      { placement: 'center', base64: '!!not base64', altText: 'x' },
      'Invalid base64 image data.',
      'Try: provide valid base64-encoded PNG, JPEG, GIF, WebP, or SVG bytes.',
    ],
    [
      { placement: 'center', assetId: 'asset-old', altText: 'x', size: 'small' },
      'Image size and alignment apply to block-layout slides only.',
      undefined,
    ],
    [{ placement: 'grid', assetId: 'asset-old', altText: 'x' }, 'Placement "grid" requires insertImages.', undefined],
    [
      { placement: 'center', assetId: 'asset-old', altText: 'x', decorative: true },
      'Cannot specify both non-empty altText and decorative: true',
      undefined,
    ],
    [{ placement: 'center', altText: 'x' }, 'assetId', undefined],
  ])('insert_image refuses %j', async (input, error, hint) => {
    const s = session(mediaCourse());
    const r = await run(s, 'insert_image', { slideId: 'slide-3', ...input });
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    if (hint) expect(r.hint).toBe(hint);
    expect(s.log.entries).toHaveLength(0);
  });

  it('sizes an image block on a block slide', async () => {
    const s = session(mediaCourse());
    await run(s, 'insert_image', {
      slideId: 'slide-b',
      placement: 'center',
      assetId: 'asset-old',
      altText: 'Sign',
      size: 'small',
      align: 'left',
    });
    expect((s.doc as any).slides[3].blocks[0]).toMatchObject({
      type: 'image',
      mediaSize: { widthPercent: 33, align: 'left' },
    });
  });

  it('adds one asset for the same bytes twice, and cleans an SVG with a warning', async () => {
    const s = session(mediaCourse());
    const one = await run(s, 'insert_image', {
      slideId: 'slide-3',
      placement: 'center',
      base64: base64(png(40, 20)),
      altText: 'A',
    });
    const two = await run(s, 'insert_image', {
      slideId: 'slide-1',
      placement: 'center',
      base64: base64(png(40, 20)),
      altText: 'B',
    });
    expect(two.data.assetId).toBe(one.data.assetId);
    expect((s.doc as any).assets.filter((a: any) => a.id === one.data.assetId)).toHaveLength(1);
    const svg = new TextEncoder().encode(
      '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>alert(1)</script><rect width="10" height="10"/></svg>',
    );
    const r = await run(s, 'insert_image', {
      slideId: 'slide-3',
      placement: 'center',
      base64: base64(svg),
      altText: 'Icon',
      fileName: 'icon.svg',
    });
    expect(r.warnings).toContain('SVG sanitised on import: <script> element.');
    const stored = new TextDecoder().decode(await s.store!.readFile((s.doc as any).assets.at(-1).uri));
    expect(stored).not.toContain('script');
  });

  it.each([
    [4, [2, 2]],
    [5, [3, 2]],
  ])('arranges %i images in balanced rows', async (n, rows) => {
    const s = session(mediaCourse());
    const r = await run(s, 'insert_images', {
      slideId: 'slide-3',
      assetIds: Array(n).fill('asset-old'),
      decorative: true,
    });
    expect(r.summary).toBe(`Insert ${n} images on slide-3`);
    const ys = lastSlide(s)
      .objects.filter((o: any) => r.data.objectIds.includes(o.id))
      .map((o: any) => o.bounds.y);
    const counts = [...new Set(ys)].map((y) => ys.filter((v: number) => v === y).length);
    expect(counts).toEqual(rows);
  });
});

describe('narration writes', () => {
  it('fits the slide to a 12.04 s WAV as 12.1 s, and keeps 10 s with a warning when asked not to', async () => {
    const s = session(mediaCourse());
    const r = await run(s, 'set_slide_narration', {
      slideId: 'slide-3',
      base64: base64(wav(12.04)),
      fileName: 'voice.wav',
    });
    expect(r).toMatchObject({ ok: true, summary: 'Add narration on slide-3', data: { slideDurationSeconds: 12.1 } });
    expect(r.warnings).toEqual([
      'Slide "slide-3" timeline length extended from 10 s to 12.1 s so the narration plays to the end.',
    ]);
    expect(lastSlide(s).durationSeconds).toBe(12.1);
    const asset = (s.doc as any).assets.find((a: any) => a.id === r.data.assetId);
    expect(asset).toMatchObject({ type: 'audio', durationSeconds: 12.04 });
    expect(await s.store!.exists(asset.uri)).toBe(true);
    expect(await run(s, 'undo', {})).toMatchObject({ ok: true });
    expect(lastSlide(s).durationSeconds).toBe(10);

    const kept = session(mediaCourse());
    const k = await run(kept, 'set_slide_narration', {
      slideId: 'slide-3',
      base64: base64(wav(12.04)),
      fileName: 'voice.wav',
      fitSlide: false,
    });
    expect(k.warnings).toEqual([
      "The narration ends at 12.04 s, after the slide's 10 s timeline; the slide length was not changed, so the end of the narration may be cut off.",
    ]);
    expect(lastSlide(kept).durationSeconds).toBe(10);
  });

  it.each([
    ['a data size of 0xFFFFFFFF', (v: DataView) => v.setUint32(40, 0xffffffff, true)],
    ['a data size past the end', (v: DataView) => v.setUint32(40, 9000, true)],
    ['a sample rate of 0', (v: DataView) => v.setUint32(24, 0, true)],
    ['no channels', (v: DataView) => v.setUint16(22, 0, true)],
    ['a truncated fmt chunk', (v: DataView) => v.setUint32(16, 8, true)],
  ])('a WAV header with %s gives no length, adds the narration and warns', async (_label, lie) => {
    const s = session(mediaCourse());
    const r = await run(s, 'set_slide_narration', {
      slideId: 'slide-3',
      base64: base64(wav(1, lie)),
      fileName: 'voice.wav',
    });
    expect(r).toMatchObject({ ok: true, warnings: [NOT_KNOWN] });
    expect(lastSlide(s).durationSeconds).toBe(10);
  });

  it.each([
    [{ base64: 'abc$', fileName: 'voice.wav' }, 'The base64 text is not valid.'],
    [{ base64: '', fileName: 'voice.wav' }, 'Narration audio is empty.'],
    [{ base64: base64(wav(1)) }, 'fileName is required.'],
    [{ assetId: 'asset-map' }, 'Asset "asset-map" is "image", not audio.'],
    [
      { bytes: new Uint8Array(50_000_001).fill(1), fileName: 'long.mp3' },
      'exceeds the 50 MB limit (50000001 bytes > 50000000 bytes).',
    ],
  ])('set_slide_narration refuses %#', async (input, error) => {
    const s = session(mediaCourse());
    const r = await run(s, 'set_slide_narration', { slideId: 'slide-3', ...input });
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    expect(s.log.entries).toHaveLength(0);
  });

  it('edits and removes narration, and refuses both on a slide without it', async () => {
    const s = session(mediaCourse());
    expect(await run(s, 'edit_slide_narration', { slideId: 'slide-3', volume: 0.5 })).toMatchObject({
      ok: false,
      error: expect.stringContaining('Slide "slide-3" has no narration.'),
      hint: 'Try: add narration first with set_slide_narration.',
    });
    await run(s, 'set_slide_narration', { slideId: 'slide-3', base64: base64(wav(2)), fileName: 'voice.wav' });
    expect(await run(s, 'edit_slide_narration', { slideId: 'slide-3', volume: 0.5 })).toMatchObject({ ok: true });
    expect(await run(s, 'remove_slide_narration', { slideId: 'slide-3' })).toMatchObject({ ok: true });
    expect(lastSlide(s).audio ?? []).toEqual([]);
  });
});
