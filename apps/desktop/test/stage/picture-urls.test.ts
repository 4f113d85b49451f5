import type { JsonObject } from '@dunmarrow/ops';
import { describe, expect, it } from 'vitest';

import { backgroundDrawing, createPictureUrls, objectsDrawing, picturesNear } from '../../src/stage/picture-urls';

function setup(limitBytes = 1000) {
  const reads: string[] = [];
  const revoked: string[] = [];
  const frames: Array<() => void> = [];
  const files: Record<string, number> = { 'assets/a.png': 400, 'assets/b.png': 400, 'assets/c.png': 400 };
  let made = 0;
  const pictures = createPictureUrls(
    async (uri) => {
      reads.push(uri);
      if (!(uri in files)) throw new Error('not found');
      return new Uint8Array(files[uri]!);
    },
    {
      limitBytes,
      createUrl: () => `blob:picture-${++made}`,
      revokeUrl: (u) => revoked.push(u),
      nextFrame: (run) => frames.push(run),
    },
  );
  const arrived: string[][] = [];
  pictures.onArrived((ids) => arrived.push([...ids].sort()));
  const flush = async () => {
    await new Promise((r) => setTimeout(r, 0));
    frames.splice(0).forEach((run) => run());
  };
  const asset = (id: string, uri: string, extra: Record<string, unknown> = {}) => ({
    id,
    type: 'image',
    uri,
    ...extra,
  });
  return { pictures, reads, revoked, arrived, flush, asset };
}

describe('course pictures for the edit renderer', () => {
  it('reads each file once, tells of the arrivals once per frame and then gives the blob address', async () => {
    const { pictures, reads, arrived, flush, asset } = setup();
    expect(pictures.url(asset('a', 'assets/a.png'))).toBeNull();
    expect(pictures.url(asset('a', 'assets/a.png'))).toBeNull();
    expect(pictures.url(asset('b', 'assets/b.png'))).toBeNull();
    await flush();
    expect(arrived).toEqual([['a', 'b']]);
    expect(pictures.url(asset('a', 'assets/a.png'))).toMatch(/^blob:/);
    expect(reads).toEqual(['assets/a.png', 'assets/b.png']);
  });

  it('lets the least recently drawn pictures go past the byte bound', async () => {
    const { pictures, revoked, flush, asset } = setup(1000);
    pictures.url(asset('a', 'assets/a.png'));
    pictures.url(asset('b', 'assets/b.png'));
    await flush();
    const a = pictures.url(asset('a', 'assets/a.png'));
    pictures.url(asset('c', 'assets/c.png'));
    await flush();
    expect(pictures.held).toBe(2);
    expect(revoked).toEqual([expect.stringMatching(/^blob:/)]);
    expect(pictures.url(asset('a', 'assets/a.png'))).toBe(a);
    expect(pictures.url(asset('b', 'assets/b.png'))).toBeNull();
    pictures.destroy();
    expect(revoked).toHaveLength(3);
  });

  it('asks nothing for missing, external, sound and film assets, and does not ask again after a failed read', async () => {
    const { pictures, reads, flush, asset } = setup();
    for (const a of [
      asset('m', 'assets/a.png', { availability: 'missing' }),
      asset('x', 'assets/a.png', { external: true }),
      asset('v', 'assets/v.mp4', { type: 'video' }),
      { id: 'n', type: 'image' },
    ])
      expect(pictures.url(a)).toBeNull();
    pictures.url(asset('gone', 'assets/gone.png'));
    await flush();
    pictures.url(asset('gone', 'assets/gone.png'));
    expect(reads).toEqual(['assets/gone.png']);
  });

  it('reads pictures ahead once each, and lets them go before any picture drawn', async () => {
    const { pictures, reads, flush, asset } = setup(1000);
    pictures.url(asset('a', 'assets/a.png'));
    await flush();
    pictures.prefetch([
      asset('a', 'assets/a.png'),
      asset('b', 'assets/b.png'),
      asset('b', 'assets/b.png'),
      asset('m', 'assets/c.png', { availability: 'missing' }),
      asset('v', 'assets/v.mp4', { type: 'video' }),
    ]);
    await flush();
    expect(reads).toEqual(['assets/a.png', 'assets/b.png']);
    expect(pictures.held).toBe(2);
    // Past the bound, b (read ahead, never drawn) goes, though a was drawn before it was read.
    pictures.url(asset('c', 'assets/c.png'));
    await flush();
    expect(pictures.url(asset('a', 'assets/a.png'))).toMatch(/^blob:/);
    expect(pictures.url(asset('b', 'assets/b.png'))).toBeNull();
  });

  it('keeps a picture read ahead and then drawn as it keeps any drawn one', async () => {
    const { pictures, flush, asset } = setup(1000);
    pictures.url(asset('a', 'assets/a.png'));
    await flush();
    pictures.prefetch([asset('b', 'assets/b.png')]);
    await flush();
    expect(pictures.url(asset('b', 'assets/b.png'))).toMatch(/^blob:/);
    pictures.url(asset('c', 'assets/c.png'));
    await flush();
    expect(pictures.url(asset('a', 'assets/a.png'))).toBeNull();
    expect(pictures.url(asset('b', 'assets/b.png'))).toMatch(/^blob:/);
  });

  it('reads a few files at a time, in the order they were asked for', async () => {
    const started: string[] = [];
    const finish: Array<() => void> = [];
    const pictures = createPictureUrls(
      (uri) =>
        new Promise<Uint8Array>((done) => {
          started.push(uri);
          finish.push(() => done(new Uint8Array(1)));
        }),
      { createUrl: (b) => `blob:${b.size}`, revokeUrl: () => {}, nextFrame: (run) => run() },
    );
    for (let i = 0; i < 6; i++) pictures.url({ id: `a${i}`, type: 'image', uri: `assets/${i}.png` });
    expect(started).toEqual(['assets/0.png', 'assets/1.png', 'assets/2.png', 'assets/3.png']);
    finish.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(started).toEqual(['assets/0.png', 'assets/1.png', 'assets/2.png', 'assets/3.png', 'assets/4.png']);
  });

  it('finds the objects of a slide that draw an asset, inside groups and layers too', () => {
    const slide = {
      objects: [
        { id: 'p', type: 'image', image: { assetId: 'a' } },
        { id: 'g', type: 'group', children: [{ id: 'c', type: 'image', image: { assetId: 'b' } }] },
        { id: 't', type: 'text' },
        { id: 'btn', type: 'button', shape: { fill: { type: 'image', assetId: 'b' } } },
        { id: 'other', type: 'button', shape: { fill: { type: 'image', assetId: 'z' } } },
      ],
      layers: [{ id: 'L', objects: [{ id: 'q', type: 'vector', image: { assetId: 'a' } }] }],
    };
    expect(objectsDrawing(slide, new Set(['a', 'b']))).toEqual(['p', 'c', 'btn', 'q']);
  });

  it('finds the pictures of the two slides after the shown one and of the one before, the next first', () => {
    const picture = (id: string, assetId: string) => ({ id, type: 'image', image: { assetId } });
    const doc = {
      assets: ['bg', 'p2', 'lb3', 'l3', 'g4', 'f4', 'p5'].map((id) => ({ id, type: 'image', uri: `assets/${id}.png` })),
      slides: [
        { id: 's1', background: { fill: { type: 'image', assetId: 'bg' } }, objects: [] },
        { id: 's2', objects: [picture('o2', 'p2')] },
        {
          id: 's3',
          objects: [picture('again', 'bg'), picture('gone', 'no-such-asset')],
          layers: [
            { id: 'L', background: { fill: { type: 'image', assetId: 'lb3' } }, objects: [picture('o3', 'l3')] },
          ],
        },
        {
          id: 's4',
          objects: [
            { id: 'g', type: 'group', children: [picture('c4', 'g4')] },
            { id: 'b4', type: 'button', shape: { fill: { type: 'image', assetId: 'f4' } } },
          ],
        },
        { id: 's5', objects: [picture('o5', 'p5')] },
      ],
    } as unknown as JsonObject;
    const ids = (slideId: string) => picturesNear(doc, slideId).map((a) => a.id);
    expect(ids('s2')).toEqual(['lb3', 'bg', 'l3', 'g4', 'f4']);
    expect(ids('s5')).toEqual(['g4', 'f4']);
    expect(ids('s1')).toEqual(['p2', 'lb3', 'bg', 'l3']);
    expect(ids('unknown')).toEqual([]);
  });

  it.each<[string, JsonObject, boolean]>([
    ['its own background', { background: { fill: { type: 'image', assetId: 'a' } } }, true],
    ['a layer background', { layers: [{ id: 'L', background: { fill: { type: 'image', assetId: 'a' } } }] }, true],
    ['another picture', { background: { fill: { type: 'image', assetId: 'z' } } }, false],
    ['a colour', { background: { fill: { type: 'solid', color: '#FFFFFF' } } }, false],
    ['no background', {}, false],
  ])('tells whether a slide background shows the asset: %s', (_what, slide, expected) => {
    expect(backgroundDrawing(slide, new Set(['a']))).toBe(expected);
  });
});
