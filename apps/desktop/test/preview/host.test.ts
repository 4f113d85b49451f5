import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPreviewMessageAcceptor } from '../../src/preview/acceptor';
import { createPreviewAssetReader } from '../../src/preview/asset-reader';
import { createPreviewFrameSession } from '../../src/preview/session';
import { verifyPreviewPolicy } from '../../src/preview/policy';

const SESSION = 'fedcba9876543210fedcba9876543210';
const source = { name: 'frame' };
const msg = (sequence: number, type: string, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ channel: 'dunmarrow-preview', version: 1, session: SESSION, sequence, type, ...extra });

describe('message acceptor', () => {
  it('spends one token per message and refills at 32 per second', () => {
    let t = 0;
    const a = createPreviewMessageAcceptor({ source, session: SESSION, assetIds: [], now: () => t });
    expect(a.accept({ source, data: msg(1, 'ready') })).not.toBeNull();
    expect(a.accept({ source, data: 'x'.repeat(32_769) })).toBeNull(); // too long: costs nothing
    let accepted = 0;
    const entry = { seq: 0, at: 0, summary: 's', eventType: 'e' };
    let seq = 2;
    for (let i = 0; i < 64; i++) if (a.accept({ source, data: msg(seq++, 'log', { entry }) })) accepted++;
    expect(accepted).toBe(63); // "ready" took the first token
    t = 500;
    accepted = 0;
    for (let i = 0; i < 30; i++) if (a.accept({ source, data: msg(seq++, 'log', { entry }) })) accepted++;
    expect(accepted).toBe(16);
    t = 400; // the clock went back
    expect(a.accept({ source, data: msg(seq, 'log', { entry }) })).toBeNull();
  });

  it('enforces order, types and exact keys', () => {
    const a = createPreviewMessageAcceptor({ source, session: SESSION, assetIds: ['img'], now: () => 0 });
    expect(a.accept({ source, data: msg(2, 'ready') })).toBeNull(); // ready must be sequence 1
    expect(a.accept({ source: {}, data: msg(1, 'ready') })).toBeNull(); // another window
    expect(a.accept({ source, data: msg(1, 'ready', { extra: 1 }) })).toBeNull();
    expect(a.accept({ source, data: msg(1, 'ready') })).not.toBeNull();
    const snap = { currentSlideId: null, openLayerIds: [], variables: {}, quizzes: {} };
    expect(a.accept({ source, data: msg(2, 'snapshot', { snapshot: snap }) })).toBeNull(); // before mounted
    expect(a.accept({ source, data: msg(2, 'asset-request', { assetId: 'other' }) })).toBeNull();
    expect(a.accept({ source, data: msg(2, 'asset-request', { assetId: 'img' }) })).not.toBeNull();
    expect(a.accept({ source, data: msg(2, 'mounted') })).toBeNull(); // repeated sequence
    expect(a.accept({ source, data: msg(3, 'mounted') })).not.toBeNull();
    expect(a.accept({ source, data: msg(4, 'snapshot', { snapshot: snap }) })).not.toBeNull();
    expect(a.accept({ source, data: msg(5, 'failed', { code: 'weird' }) })).toBeNull();
    expect(a.accept({ source, data: msg(5, 'failed', { code: 'course' }) })).not.toBeNull();
    expect(a.accept({ source, data: msg(6, 'exit') })).toBeNull(); // closed after failed
  });
});

describe('asset reader', () => {
  const assets = [
    { id: 'a', uri: 'assets/a.png', mimeType: 'image/png', sizeBytes: 3 },
    { id: 'b', uri: 'assets/b.png', mimeType: 'bad type', sizeBytes: 3 },
    { id: 'c', uri: 'assets/c.png' },
    { id: 'up', uri: '../secret.png', sizeBytes: 3 },
    { id: 'big', uri: 'assets/big.mp4', sizeBytes: 50_000_000 },
  ];

  it('reads each asset once, two at a time, within the budget', async () => {
    const waits: Array<(b: Uint8Array) => void> = [];
    const reader = createPreviewAssetReader({
      assets,
      isCurrent: () => true,
      readBounded: () => new Promise<Uint8Array>((ok) => waits.push(ok)),
    });
    const first = reader.read('a');
    const second = reader.read('b');
    expect(await reader.read('c')).toEqual({ ok: false, reason: 'busy' });
    expect(await reader.read('up')).toEqual({ ok: false, reason: 'unavailable' });
    waits[0]!(new Uint8Array([1, 2, 3]));
    waits[1]!(new Uint8Array([1]));
    expect(await first).toMatchObject({ ok: true, mimeType: 'image/png' });
    expect(await second).toMatchObject({ ok: true, mimeType: 'application/octet-stream' });
    expect(await reader.read('a')).toEqual({ ok: false, reason: 'unavailable' });
    expect(() =>
      createPreviewAssetReader({ assets: [assets[0], assets[0]], isCurrent: () => true, readBounded: vi.fn() }),
    ).toThrow('Duplicate Preview asset ID');
  });

  it('refuses the budget, oversized answers and stale sessions', async () => {
    const many = Array.from({ length: 11 }, (_, i) => ({ id: `v${i}`, uri: `v/${i}.mp4`, sizeBytes: 50_000_000 }));
    const full = new Uint8Array(50_000_000);
    const reader = createPreviewAssetReader({ assets: many, isCurrent: () => true, readBounded: async () => full });
    for (let i = 0; i < 10; i++) expect((await reader.read(`v${i}`)).ok).toBe(true);
    expect(await reader.read('v10')).toEqual({ ok: false, reason: 'budget' });

    const over = createPreviewAssetReader({
      assets,
      isCurrent: () => true,
      readBounded: async () => new Uint8Array(4),
    });
    expect(await over.read('a')).toEqual({ ok: false, reason: 'read-failed' });
    let current = true;
    const stale = createPreviewAssetReader({
      assets,
      isCurrent: () => current,
      readBounded: async () => {
        current = false;
        throw new Error('The Preview project context changed.');
      },
    });
    expect(await stale.read('a')).toEqual({ ok: false, reason: 'stale' });
  }, 30_000);
});

describe('frame session', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function start(overrides: Record<string, unknown> = {}) {
    let handler: (e: MessageEvent) => void = () => {};
    const posted: any[] = [];
    const calls = { fallback: [] as string[], removed: 0, mounted: 0, exit: 0 };
    const doc = {
      slides: [{ id: 's1' }],
      sections: [{ id: 'x' }],
      assets: [{ id: 'a', uri: 'assets/a.png', mimeType: 'image/png', sizeBytes: 3 }],
    };
    const session = createPreviewFrameSession({
      source,
      session: SESSION,
      document: doc,
      seed: 7,
      readBounded: async () => new Uint8Array([1, 2, 3]),
      isCurrent: () => true,
      post: (m: unknown) => posted.push(typeof m === 'string' ? JSON.parse(m) : m),
      subscribe: (h: (e: MessageEvent) => void) => ((handler = h), () => (handler = () => {})),
      remove: () => calls.removed++,
      fallback: (r: string) => calls.fallback.push(r),
      exit: () => calls.exit++,
      mounted: () => calls.mounted++,
      snapshot: () => {},
      log: () => {},
      ...overrides,
    } as any);
    const send = (data: string) => handler({ source, data } as MessageEvent);
    return { session, posted, calls, send };
  }

  it('removes a frame that never mounts after 5 seconds', () => {
    const s = start();
    s.send(msg(2, 'ready')); // dropped: ready must come first as sequence 1
    vi.advanceTimersByTime(5_000);
    expect(s.calls.fallback).toEqual(['bootstrap']);
    expect(s.calls.removed).toBe(1);
  });

  it('initializes, serves an asset, then forwards viewport and navigation', async () => {
    const s = start();
    expect(s.session.viewport({ width: 10, height: 10 })).toBe(false);
    s.send(msg(1, 'ready'));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.posted[0]).toMatchObject({ type: 'initialize', sequence: 1, seed: 7, fontFaceCss: '' });
    s.send(msg(2, 'mounted'));
    expect(s.calls.mounted).toBe(1);
    s.send(msg(3, 'asset-request', { assetId: 'a' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.posted[1]).toMatchObject({ type: 'asset', assetId: 'a', mimeType: 'image/png', sequence: 2 });
    expect(s.posted[1].bytes).toBeInstanceOf(ArrayBuffer);
    expect(s.session.navigate({ kind: 'section', sectionId: 'nope' })).toBe(false);
    expect(s.session.navigate({ kind: 'slide', slideId: 's1' })).toBe(true);
    expect(s.session.viewport({ width: 16_384, height: 1 })).toBe(true);
    s.send(msg(4, 'asset-request', { assetId: 'a' })); // second time: unavailable
    await vi.advanceTimersByTimeAsync(0);
    expect(s.calls.fallback).toEqual(['asset']);
  });

  it('ends stale, passes the child failure code on, and rejects bad seeds', async () => {
    const stale = start({ isCurrent: () => false });
    expect(stale.calls.fallback).toEqual(['stale']);
    const failed = start();
    failed.send(msg(1, 'ready'));
    failed.send(msg(2, 'failed', { code: 'course' }));
    expect(failed.calls.fallback).toEqual(['course']);
    expect(() => start({ seed: 4_294_967_296 })).toThrow('Invalid Preview seed.');
  });
});

describe('policy verifier', () => {
  function harness() {
    let handler: (e: any) => void = () => {};
    const frames: Record<string, { source: object; loaded: boolean; removed: boolean }> = {};
    const check = verifyPreviewPolicy({
      session: SESSION,
      subscribe: (h: (e: MessageEvent) => void) => ((handler = h), () => {}),
      createFrame: (mode) => {
        const f = { source: { mode }, loaded: false, removed: false };
        frames[mode] = f;
        return { source: f.source, remove: () => (f.removed = true), load: () => (f.loaded = true) };
      },
    });
    const reply = (mode: string, outcome: string, from = mode, extra: Record<string, unknown> = {}) =>
      handler({
        origin: 'null',
        source: frames[from]!.source,
        data: JSON.stringify({
          outcome,
          mode,
          session: SESSION,
          version: 1,
          channel: 'dunmarrow-preview-policy',
          ...extra,
        }),
      });
    return { check, frames, reply };
  }

  it('trusts the frame only when the open probe is allowed and the protected one blocked', async () => {
    const h = harness();
    expect(h.frames.open!.loaded).toBe(true);
    expect(h.frames.protected!.loaded).toBe(false);
    h.reply('protected', 'blocked', 'open'); // from the wrong window: ignored
    h.reply('open', 'allowed', 'open', { extra: 1 }); // extra key: ignored
    expect(h.frames.protected!.loaded).toBe(false);
    h.reply('open', 'allowed');
    expect(h.frames.protected!.loaded).toBe(true);
    h.reply('protected', 'blocked');
    expect(await h.check.result).toBe(true);
    expect(h.frames.open!.removed && h.frames.protected!.removed).toBe(true);
  });

  it('fails when the allow-list is not enforced, on a time-out, or when cancelled', async () => {
    const ignored = harness();
    ignored.reply('open', 'allowed');
    ignored.reply('protected', 'allowed');
    expect(await ignored.check.result).toBe(false);
    const unreachable = harness();
    unreachable.reply('open', 'unavailable');
    expect(await unreachable.check.result).toBe(false);
    vi.useFakeTimers();
    const silent = harness();
    vi.advanceTimersByTime(4_000);
    expect(await silent.check.result).toBe(false);
    expect(silent.frames.open!.removed).toBe(true);
    vi.useRealTimers();
    const cancelled = harness();
    cancelled.check.cancel();
    expect(await cancelled.check.result).toBe(false);
  });
});
