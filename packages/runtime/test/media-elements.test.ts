import { describe, expect, it } from 'vitest';
import { layoutCroppedImage, renderMedia } from '../src/render/media';
import { options } from './helpers';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('crop and fit', () => {
  const src = { width: 400, height: 300 };
  const crop = { left: 0.25, top: 0, right: 0, bottom: 0 };
  it.each([
    ['cover', { left: 0, top: -25, width: 150, height: 150 }, { width: 200, height: 150, left: -50, top: -0 }],
    [
      'contain',
      { left: 25, top: 0, width: 100, height: 100 },
      { width: 400 / 3, height: 100, left: -100 / 3, top: -0 },
    ],
  ])('a 400 × 300 picture cropped left 0.25 in 150 × 100 with %s', (fit, win, img) => {
    const l = layoutCroppedImage(src, crop, fit, { width: 150, height: 100 })!;
    expect(l.marker).toBeNull();
    for (const [k, v] of Object.entries(win)) expect((l.window as any)[k]).toBeCloseTo(v, 9);
    for (const [k, v] of Object.entries(img)) expect((l.image as any)[k]).toBeCloseTo(v, 9);
  });
  it('stretch scales each axis, none keeps the size', () => {
    const s = layoutCroppedImage(src, crop, 'stretch', { width: 150, height: 100 })!;
    expect(s.window).toEqual({ left: 0, top: 0, width: 150, height: 100 });
    expect(s.image!.width).toBeCloseTo(200);
    const n = layoutCroppedImage(src, crop, 'none', { width: 150, height: 100 })!;
    expect(n.window).toEqual({ left: -75, top: -100, width: 300, height: 300 });
  });
  it('marks an empty crop and missing bounds, and waits for a source size', () => {
    expect(
      layoutCroppedImage(src, { left: 0.5, right: 0.5, top: 0, bottom: 0 }, 'cover', { width: 1, height: 1 }),
    ).toEqual({ marker: 'empty crop' });
    expect(layoutCroppedImage(src, crop, 'cover', { width: 0, height: 10 })).toEqual({ marker: 'missing bounds' });
    expect(layoutCroppedImage({ width: 0, height: 0 }, crop, 'cover', { width: 1, height: 1 })).toBeNull();
  });
});

describe('renderMedia with broken assets', () => {
  const image = (assetId?: string, extra: any = {}) => ({
    id: 'pic',
    type: 'image',
    bounds: { x: 0, y: 0, width: 150, height: 100 },
    image: assetId ? { assetId, ...extra } : undefined,
  });
  const run = async (
    object: any,
    assets: any,
    docAssets: any[] = [{ id: 'a1', type: 'image', width: 400, height: 300 }],
  ) => {
    const events: any[] = [];
    const ready: string[] = [];
    const h = renderMedia(object, {
      ...options({ assets: docAssets }),
      assets,
      emit: (e) => events.push(e),
      onMediaReady: (o) => ready.push(o.id),
    });
    document.body.append(h.element);
    await tick();
    await tick();
    return { h, events, ready };
  };
  it.each([
    ['missing from assets', image('nope'), () => 'x.png', 'missing', 'not in document assets', 'Missing image: nope'],
    ['a null address', image('a1'), () => null, 'unresolved', undefined, 'Missing image: a1'],
    [
      'a throwing resolver',
      image('a1'),
      () => {
        throw new Error('denied');
      },
      'failed',
      'denied',
      'Missing image: a1',
    ],
    ['no asset at all', image(undefined), () => 'x', null, undefined, 'Missing image: configuration'],
  ])('%s shows the placeholder with one event', async (_n, object, assets, reason, message, text) => {
    const { h, events, ready } = await run(object, assets);
    const ph = h.element.querySelector('.dm-media-placeholder')!;
    expect(ph.textContent).toBe(text);
    expect(ph.getAttribute('aria-label')).toBe(text);
    expect(events.filter((e) => e.type === 'assetUnavailable')).toHaveLength(reason ? 1 : 0);
    if (reason) expect(events[0]).toMatchObject({ reason, ...(message ? { message } : {}) });
    expect(ready).toEqual(['pic']);
  });
  it('crop left + right = 1 marks the box "empty crop"', async () => {
    const { h } = await run(
      image('a1', { crop: { left: 0.4, right: 0.6, top: 0, bottom: 0 } }),
      () => 'data:image/png;base64,',
    );
    expect(h.element.getAttribute('data-ccf-unrendered-media')).toBe('empty crop');
  });
  it('disposing while resolving emits nothing afterwards', async () => {
    const events: any[] = [];
    let release!: (v: string | null) => void;
    const h = renderMedia(image('a1'), {
      ...options({ assets: [{ id: 'a1' }] }),
      assets: () => new Promise((r) => (release = r)),
      emit: (e) => events.push(e),
    });
    h.dispose();
    release(null);
    await tick();
    expect(events).toEqual([]);
    expect(h.element.querySelector('.dm-media-placeholder')).toBeNull();
  });
  it('a sound without native controls gets a Play toggle named after the object, a transcript and a captions track', async () => {
    const audio = {
      id: 'snd',
      type: 'audio',
      name: 'Narration',
      media: { assetId: 'au', showControls: false, captionsAssetId: 'cap', transcript: { plain: 'Hello there' } },
    };
    const { h } = await run(audio, (a: any) => `/${a.id}`, [
      { id: 'au', type: 'audio' },
      { id: 'cap', type: 'captions' },
    ]);
    const toggle = h.element.querySelector('.dm-audio-toggle')!;
    expect([toggle.textContent, toggle.getAttribute('aria-label')]).toEqual(['Play', 'Play: Narration']);
    expect(h.media!.querySelector('track')!.getAttribute('src')).toBe('/cap');
    expect(h.element.querySelector('.dm-media-transcript-body')!.textContent).toBe('Hello there');
    expect(h.element.querySelector('.dm-media-transcript')!.hasAttribute('open')).toBe(false);
    expect(h.ready).toBe(true);
  });
  it('a video whose captions asset is missing plays without a track and reports the asset', async () => {
    const video = { id: 'v', type: 'video', media: { assetId: 'vid', captionsAssetId: 'gone' } };
    const { h, events } = await run(video, (a: any) => `/${a.id}`, [{ id: 'vid', type: 'video' }]);
    expect(h.media!.querySelector('track')).toBeNull();
    expect(events).toEqual([expect.objectContaining({ type: 'assetUnavailable', assetId: 'gone', reason: 'missing' })]);
    expect(h.element.querySelector('.dm-media-placeholder')).toBeNull();
  });
});
