import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPreviewFrameChild, type PlayerFactory } from '../src/child';

const SESSION = '0123456789abcdef0123456789abcdef';
const parent = {};

const doc = {
  slides: [{ id: 's1', title: 'Welcome' }, { id: 's2' }],
  sections: [{ id: 'sec1' }],
  variables: [{ id: 'score', name: 'Score' }],
  assets: [
    { id: 'img', uri: 'assets/a.png', mimeType: 'image/png', sizeBytes: 4 },
    { id: 'page', uri: 'assets/p.html', mimeType: 'text/html', sizeBytes: 10 },
    { id: 'ext', uri: 'https://x', availability: 'external' },
  ],
};

function setup(factoryOverride?: PlayerFactory) {
  const sent: any[] = [];
  let handler: (e: MessageEvent) => void = () => {};
  const root = document.createElement('main');
  document.body.append(root);
  const navigations: unknown[] = [];
  let state = { currentSlideId: 's1', openLayerIds: [] as string[], quizzes: {} };
  let reader: any = null;
  let logger: any = null;
  const factory: PlayerFactory =
    factoryOverride ??
    ((options) => {
      reader = options.assets;
      logger = options.log;
      return {
        mount: (el: HTMLElement) =>
          el.append(Object.assign(document.createElement('div'), { className: 'dm-stage-viewport' })),
        dispose: () => {},
        navigate: (t: unknown) => {
          navigations.push(t);
          state = { ...state, currentSlideId: 's2' };
        },
        getState: () => state as any,
        getVariable: () => 5,
      };
    });
  const child = createPreviewFrameChild(
    {
      session: SESSION,
      parent,
      root,
      post: (text) => sent.push(JSON.parse(text)),
      subscribe: (h) => {
        handler = h;
        return () => (handler = () => {});
      },
      createURL: () => 'blob:x',
      revokeURL: () => {},
    },
    factory,
  );
  let seq = 0;
  const deliver = (
    type: string,
    extra: Record<string, unknown> = {},
    opts: { sequence?: number; raw?: boolean } = {},
  ) => {
    const message = {
      channel: 'dunmarrow-preview',
      version: 1,
      session: SESSION,
      sequence: opts.sequence ?? ++seq,
      type,
      ...extra,
    };
    handler({ source: parent, data: opts.raw ? message : JSON.stringify(message) } as MessageEvent);
  };
  const init = (extra: Record<string, unknown> = {}) =>
    deliver('initialize', { documentJSON: JSON.stringify(doc), seed: 1, ...extra });
  return {
    sent,
    deliver,
    init,
    child,
    root,
    navigations,
    reader: () => reader,
    logger: () => logger,
    types: () => sent.map((m) => m.type),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('frame child', () => {
  it('says ready, then mounts on a valid initialize and reports state', () => {
    const t = setup();
    expect(t.sent[0]).toMatchObject({ type: 'ready', sequence: 1 });
    t.init({ fontFaceCss: '' });
    expect(t.types()).toEqual(['ready', 'mounted', 'snapshot']);
    expect(t.sent[2].snapshot).toEqual({
      currentSlideId: 's1',
      openLayerIds: [],
      variables: { score: 5 },
      quizzes: {},
    });
    expect(document.head.querySelector('[data-dunmarrow-bundled-fonts]')).toBeNull();
    vi.advanceTimersByTime(1000);
    expect(t.types().filter((x) => x === 'snapshot')).toHaveLength(1); // unchanged state is not sent again
  });

  it('fails bootstrap on every malformed first message', () => {
    const cases: Array<[string, (t: ReturnType<typeof setup>) => void]> = [
      ['sequence 2', (t) => t.deliver('initialize', { documentJSON: '{}', seed: 1 }, { sequence: 2 })],
      ['extra key', (t) => t.init({ more: 1 })],
      ['seed too large', (t) => t.init({ seed: 4_294_967_296 })],
      ['negative seed', (t) => t.init({ seed: -1 })],
      ['fonts without final line feed', (t) => t.init({ fontFaceCss: '@font-face{}' })],
      ['another type first', (t) => t.deliver('navigate', { target: { kind: 'next' } })],
    ];
    for (const [name, run] of cases) {
      const t = setup();
      run(t);
      expect(t.sent.at(-1), name).toMatchObject({ type: 'failed', code: 'bootstrap' });
    }
  });

  it('ignores repeats and foreign messages, fails on bad later messages', () => {
    const t = setup();
    t.init();
    const count = t.sent.length;
    t.deliver('navigate', { target: { kind: 'next' } }, { sequence: 1 }); // repeated sequence
    expect(t.sent.length).toBe(count);
    const cases: Array<[string, (x: ReturnType<typeof setup>) => void, string]> = [
      ['second initialize', (x) => x.init(), 'bootstrap'],
      ['unknown slide', (x) => x.deliver('navigate', { target: { kind: 'slide', slideId: 'nope' } }), 'bootstrap'],
      ['next with slideId', (x) => x.deliver('navigate', { target: { kind: 'next', slideId: 's1' } }), 'bootstrap'],
      ['zero width', (x) => x.deliver('viewport', { size: { width: 0, height: 10 } }), 'bootstrap'],
      ['dispose with a key', (x) => x.deliver('dispose', { now: true }), 'bootstrap'],
      [
        'unasked asset',
        (x) => x.deliver('asset', { assetId: 'img', mimeType: 'image/png', bytes: new ArrayBuffer(1) }, { raw: true }),
        'asset',
      ],
      ['too long', (x) => x.deliver('viewport', { size: null, pad: 'x'.repeat(32_800) }), 'bootstrap'],
    ];
    for (const [name, run, code] of cases) {
      const x = setup();
      x.init();
      run(x);
      expect(x.sent.at(-1), name).toMatchObject({ type: 'failed', code });
    }
  });

  it('navigates, sizes the stage viewport, and closes on dispose', () => {
    const t = setup();
    t.init();
    t.deliver('navigate', { target: { kind: 'section', sectionId: 'sec1' } });
    expect(t.navigations).toEqual([{ kind: 'section', sectionId: 'sec1' }]);
    expect(t.sent.at(-1).snapshot.currentSlideId).toBe('s2');
    t.deliver('viewport', { size: { width: 16_384, height: 1 } });
    const stage = t.root.querySelector<HTMLElement>('.dm-stage-viewport')!;
    expect([stage.style.width, stage.style.height]).toEqual(['16384px', '1px']);
    t.deliver('viewport', { size: null });
    expect(stage.style.width).toBe('');
    t.deliver('dispose');
    expect(t.root.childElementCount).toBe(0);
    const n = t.sent.length;
    t.child.requestExit();
    expect(t.sent.length).toBe(n);
  });

  it('fails with course for a plain web object', () => {
    const t = setup();
    const course = { slides: [{ id: 's', objects: [{ id: 'w', type: 'webObject', web: {} }] }] };
    t.deliver('initialize', { documentJSON: JSON.stringify(course), seed: 0 });
    expect(t.sent.at(-1)).toMatchObject({ type: 'failed', code: 'course' });
  });

  it('asks for assets paced and answers them as URLs', async () => {
    const t = setup();
    t.init();
    const read = t.reader();
    expect(read({ id: 'ext' })).toBeNull();
    const img = read({ id: 'img' });
    const page = read({ id: 'page' });
    expect(read({ id: 'img' })).toBe(img);
    expect(t.sent.filter((m) => m.type === 'asset-request').map((m) => m.assetId)).toEqual(['img']);
    vi.advanceTimersByTime(50);
    expect(t.sent.filter((m) => m.type === 'asset-request').map((m) => m.assetId)).toEqual(['img', 'page']);
    t.deliver(
      'asset',
      { assetId: 'img', mimeType: 'image/png', bytes: new Uint8Array([1, 2, 3, 4]).buffer },
      { raw: true },
    );
    t.deliver(
      'asset',
      { assetId: 'page', mimeType: 'TEXT/HTML', bytes: new TextEncoder().encode('<p>').buffer },
      { raw: true },
    );
    expect(await img).toBe('blob:x');
    expect(await page).toBe('data:text/html;base64,' + btoa('<p>'));
  });

  it('fails with asset on oversized bytes, a time-out, or the 1,025th asset', () => {
    const big = setup();
    big.init();
    void big.reader()({ id: 'img' });
    big.deliver('asset', { assetId: 'img', mimeType: 'image/png', bytes: new ArrayBuffer(5) }, { raw: true });
    expect(big.sent.at(-1)).toMatchObject({ type: 'failed', code: 'asset' });

    const slow = setup();
    slow.init();
    void slow.reader()({ id: 'img' });
    vi.advanceTimersByTime(10_000);
    expect(slow.sent.at(-1)).toMatchObject({ type: 'failed', code: 'asset' });

    const many = {
      ...doc,
      assets: Array.from({ length: 1025 }, (_, i) => ({ id: `a${i}`, uri: `a/${i}.png`, sizeBytes: 1 })),
    };
    const t = setup();
    t.deliver('initialize', { documentJSON: JSON.stringify(many), seed: 0 });
    const read = t.reader();
    for (let i = 0; i < 257; i++) void read({ id: `a${i}` }); // one pending, 256 waiting
    expect(t.types()).not.toContain('failed');
    void read({ id: 'a257' })?.catch(() => {}); // the 257th waiting read
    expect(t.sent.at(-1)).toMatchObject({ type: 'failed', code: 'asset' });
  });

  it('fails with asset on the 1,025th distinct asset of a session', () => {
    const many = {
      ...doc,
      assets: Array.from({ length: 1025 }, (_, i) => ({ id: `a${i}`, uri: `a/${i}.png`, sizeBytes: 1 })),
    };
    const t = setup();
    t.deliver('initialize', { documentJSON: JSON.stringify(many), seed: 0 });
    const read = t.reader();
    for (let i = 0; i < 1024; i++) {
      void read({ id: `a${i}` });
      t.deliver('asset', { assetId: `a${i}`, mimeType: 'image/png', bytes: new ArrayBuffer(1) }, { raw: true });
      vi.advanceTimersByTime(50);
    }
    expect(t.types()).not.toContain('failed');
    void read({ id: 'a1024' })?.catch(() => {});
    expect(t.sent.at(-1)).toMatchObject({ type: 'failed', code: 'asset' });
  });

  it('queues the 16 newest summaries and sends one per tick', () => {
    const t = setup();
    t.init();
    const log = t.logger();
    for (let i = 0; i < 20; i++) log({ type: 'variableChanged', seq: i, at: i, variableId: 'score', value: i });
    log({ type: 'timelineStarted', seq: 99, at: 99 });
    log({ type: 'variableChanged', seq: 100, at: 100, variableId: 'score', value: 'x'.repeat(5000) });
    vi.advanceTimersByTime(125 * 17);
    const entries = t.sent.filter((m) => m.type === 'log').map((m) => m.entry);
    expect(entries).toHaveLength(16);
    expect(entries[0].summary).toBe('Variable Score = 5');
    expect(entries.at(-1).summary).toBe('Variable Score = "' + 'x'.repeat(2048) + '…"');
  });
});
