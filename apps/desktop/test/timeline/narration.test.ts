import { describe, expect, it, vi } from 'vitest';

import {
  WaveformCache,
  clipBox,
  clipPeaks,
  clipSync,
  decodeWaveform,
  narrationEntries,
  narrationLabel,
  peaksOf,
  waveformKey,
} from '../../src/timeline/narration';

describe('narration entries', () => {
  it.each([
    [{ uri: 'assets/3f2a9c1d0b-welcome.mp3' }, 0, 'welcome.mp3'],
    [{ uri: 'assets/3f2a9c1d0b4e5f60718293a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4_intro.wav' }, 0, 'intro.wav'],
    [{ uri: 'assets/abc-short.mp3' }, 0, 'abc-short.mp3'],
    [{ altText: ' Voice over ' }, 0, 'Voice over'],
    [undefined, 2, 'Narration 3'],
  ])('%j (entry %i) reads %s', (asset, index, label) => expect(narrationLabel(asset as never, index)).toBe(label));

  it('takes the length from the entry, else the asset less its offset, else the decoding', () => {
    const course = {
      assets: [
        { id: 'a1', uri: 'assets/a.mp3', durationSeconds: 10 },
        { id: 'a2', uri: 'assets/b.mp3' },
      ],
    };
    const slide = {
      id: 's',
      audio: [
        { id: 'n1', assetId: 'a1', durationSeconds: 4, startSeconds: 1, volume: 3 },
        { id: 'n2', assetId: 'a1', assetOffsetSeconds: 2.5, loop: true, sourceRef: { id: 'x' } },
        { id: 'n3', assetId: 'a2' },
        { id: 'n4', assetId: 'a2', volume: -1 },
      ],
    };
    const entries = narrationEntries(course as never, slide as never, (a) => (a.id === 'a2' ? 6.5 : undefined));
    expect(entries.map((e) => [e.start, e.length, e.offset, e.imported, e.loops, e.volume])).toEqual([
      [1, 4, 0, false, false, 1],
      [0, 7.5, 2.5, true, true, 1],
      [0, 6.5, 0, false, false, 1],
      [0, 6.5, 0, false, false, 0],
    ]);
  });
});

describe('waveform', () => {
  it('takes the largest absolute sample of any channel per bucket, normalised and rounded', () => {
    const left = new Float32Array([0.1, -0.2, 0.05, 0.4]);
    const right = new Float32Array([0.3, 0.1, -0.8, 0.2]);
    expect(peaksOf([left, right], 2)).toEqual([0.375, 1]);
    expect(peaksOf([new Float32Array(0)], 3)).toEqual([0, 0, 0]);
    expect(peaksOf([new Float32Array(960).fill(0.5)])).toHaveLength(480);
  });

  it('decodes nothing outside 1 to 50,000,000 bytes, without touching an audio context', async () => {
    const Offline = vi.fn();
    vi.stubGlobal('OfflineAudioContext', Offline);
    expect(await decodeWaveform(new Uint8Array(0))).toBeUndefined();
    expect(await decodeWaveform({ length: 50_000_001 } as Uint8Array)).toBeUndefined();
    expect(Offline).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it('keys by digest, else by asset and address', () => {
    expect(waveformKey({ id: 'a', uri: 'x.mp3', sha256: 'ab12' })).toBe('sha256:ab12');
    expect(waveformKey({ id: 'a', uri: 'x.mp3' })).toBe('uri:a:x.mp3');
  });

  it('shares one decoding, drops the least recent of 24, and forgets a decoding that gave nothing', async () => {
    const cache = new WaveformCache();
    const wave = { peaks: [1], durationSeconds: 1 };
    const load = vi.fn(async () => wave);
    const [a, b] = await Promise.all([cache.get('k0', load), cache.get('k0', load)]);
    expect(a).toBe(wave);
    expect(b).toBe(wave);
    expect(load).toHaveBeenCalledTimes(1);
    for (let i = 1; i < 24; i += 1) await cache.get(`k${i}`, async () => wave);
    await cache.get('k0', load); // k0 is the most recent again
    await cache.get('k24', async () => wave);
    expect(cache.count).toBe(24);
    expect(cache.peek('k0')).toBe(wave);
    expect(cache.peek('k1')).toBeUndefined();
    const failing = vi.fn(async () => undefined);
    await cache.get('bad', failing);
    await cache.get('bad', failing);
    expect(failing).toHaveBeenCalledTimes(2);
  });
});

describe('clips', () => {
  it.each([
    [2, 3, 10, { left: 20, width: 30, openEnded: false, caption: '2 s → 5 s' }],
    [1.25, undefined, 10, { left: 12.5, width: 87.5, openEnded: true, caption: '1.3 s → length unknown' }],
    [0, 0.01, 10, { width: 1 }],
  ])('starting at %s for %s s of %s s', (start, length, timeline, box) => {
    expect(clipBox(start, length, timeline)).toMatchObject(box);
  });

  it('shows the peaks from the offset for the length', () => {
    const wave = { peaks: Array.from({ length: 480 }, (_, i) => i), durationSeconds: 48 };
    expect(clipPeaks(wave, 10, 5)).toEqual(Array.from({ length: 50 }, (_, i) => 100 + i));
    expect(clipPeaks(wave, 0, undefined)).toHaveLength(480);
  });

  it.each([
    ['playing inside the clip, in step', true, 3, 1.3, { play: true }],
    ['playing and drifting past 0.3 s', true, 3, 0.6, { play: true, seekTo: 1.5 }],
    ['playing before the clip', true, 1, 0, { play: false }],
    ['playing after the clip', true, 9, 0, { play: false }],
    ['paused away from the playhead', false, 4, 0, { play: false, seekTo: 2.5 }],
    ['paused at the playhead', false, 4, 2.5, { play: false }],
  ])('%s', (_name, playing, playhead, current, want) => {
    expect(clipSync(playing, playhead, { start: 2, length: 5, offset: 0.5 }, current)).toEqual(want);
  });
});
