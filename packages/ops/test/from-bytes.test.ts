import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { MemoryProjectStore } from '../src/project/store';
import {
  addHotspotBlockFromBytes,
  insertImageFromBytes,
  insertImagesFromBytes,
  insertMediaFromBytes,
} from '../src/builders/from-bytes';
import { switchSlideToBlocks } from '../src/builders/blocks';
import { validCourse } from './fixtures';

function png(width: number, height: number, tail = 0): Uint8Array {
  const b = new Uint8Array(40);
  b.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, height);
  b[39] = tail;
  return b;
}
const text = (s: string) => new TextEncoder().encode(s);
const mp4 = new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112, 105, 115, 111, 109, 0, 0, 0, 0]);

function setup() {
  const doc = validCourse();
  const session = { doc, log: new OperationLog(doc), author: 'user' } as any;
  const store = new MemoryProjectStore();
  return { doc, session, store };
}
const problemsOf = (doc: any) => {
  const r = validateDocument(doc);
  return [...r.schemaErrors, ...r.semanticErrors];
};
const errorOf = async (fn: () => Promise<unknown>): Promise<Error> => {
  try {
    await fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};

describe('inserting a picture from bytes', () => {
  it('stores the asset and the image object in one undoable batch', async () => {
    const { doc, session, store } = setup();
    const before = JSON.stringify(doc);
    const r = await insertImageFromBytes(session, store, {
      bytes: png(400, 200),
      name: 'Chart.png',
      slideId: 's2',
      altText: 'A chart',
      placement: 'center',
    });
    expect(r.batch.label).toBe('user: Insert image on s2');
    expect(r.batch.ops.map((op: any) => op.prop[0])).toEqual(['assets', 'objects']);
    expect(r.changed).toEqual([r.assetId, r.objectId, 's2']);
    expect(r.deduplicated).toBe(false);
    const asset = doc.assets.find((a: any) => a.id === r.assetId);
    expect(await store.exists(asset.uri)).toBe(true);
    const object = doc.slides[1].objects.find((o: any) => o.id === r.objectId);
    expect(object).toMatchObject({
      type: 'image',
      image: { assetId: r.assetId },
      accessibility: { altText: 'A chart' },
    });
    // Aspect 2:1 fitted into the centre area {100, 90, 800, 420}.
    expect(object.bounds).toEqual({ x: 100, y: 100, width: 800, height: 400 });
    expect(problemsOf(doc)).toEqual([]);
    expect(session.log.entries).toHaveLength(1);
    session.log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('reuses an identical picture by digest and names only the object as new', async () => {
    const { doc, session, store } = setup();
    const first = await insertImageFromBytes(session, store, {
      bytes: png(10, 10),
      name: 'one.png',
      slideId: 's2',
      decorative: true,
      placement: 'center',
    });
    const second = await insertImageFromBytes(session, store, {
      bytes: png(10, 10),
      name: 'other name.png',
      slideId: 's2',
      decorative: true,
      placement: 'center',
    });
    expect(second).toMatchObject({ deduplicated: true, assetId: first.assetId });
    expect(second.changed).toEqual([second.objectId, 's2']);
    expect(doc.assets.filter((a: any) => a.type === 'image')).toHaveLength(1);
    expect(await store.list('assets')).toHaveLength(1);
  });

  it('warns which SVG features were removed', async () => {
    const { session, store } = setup();
    const svg = text(
      '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><script>alert(1)</script><rect width="5" height="5" onclick="x()"/></svg>',
    );
    const r = await insertImageFromBytes(session, store, {
      bytes: svg,
      name: 'logo.svg',
      slideId: 's2',
      altText: 'Logo',
      placement: 'center',
    });
    const warning = r.warnings.find((w) => w.startsWith('SVG sanitised on import: '));
    expect(warning).toMatch(/script/);
    expect(warning).toMatch(/\.$/);
    const stored = new TextDecoder().decode(
      await store.readFile(String(session.doc.assets.find((a: any) => a.id === r.assetId).uri)),
    );
    expect(stored).not.toMatch(/script|onclick/);
  });

  it('writes nothing when the asset or the insertion refuses', async () => {
    const cases: Array<[string, Record<string, unknown>, RegExp]> = [
      [
        'truncated header',
        { bytes: png(10, 10).subarray(0, 20), slideId: 's2', altText: 'x', placement: 'center' },
        /Unable to read positive pixel dimensions/,
      ],
      ['no alt text', { bytes: png(10, 10), slideId: 's2', placement: 'center' }, /Alt text is required for an image/],
      ['unknown slide', { bytes: png(10, 10), slideId: 'nope', altText: 'x', placement: 'center' }, /nope/],
      [
        'bad placement',
        { bytes: png(10, 10), slideId: 's2', altText: 'x', placement: 'grid' },
        /Placement "grid" requires insertImages/,
      ],
    ];
    for (const [name, input, message] of cases) {
      const { doc, session, store } = setup();
      const before = JSON.stringify(doc);
      const error = await errorOf(() => insertImageFromBytes(session, store, input as any));
      expect(error.message, name).toMatch(message);
      expect(JSON.stringify(doc), name).toBe(before);
      expect(await store.list(), name).toEqual([]);
      expect(session.log.entries, name).toHaveLength(0);
    }
  });

  it('refuses when the course changed while the asset was prepared', async () => {
    const { doc, session, store } = setup();
    const slow = Object.create(store) as MemoryProjectStore;
    slow.exists = async (path: string) => {
      if (session.log.entries.length === 0)
        session.log.applyBatch(
          {
            author: 'other',
            label: 'Rename',
            ops: [{ kind: 'set', target: { type: 'slide', id: 's2' }, prop: ['title'], before: 'Two', after: 'Zwei' }],
          },
          doc,
        );
      return store.exists(path);
    };
    const error = await errorOf(() =>
      insertImageFromBytes(session, slow, { bytes: png(10, 10), slideId: 's2', altText: 'x', placement: 'center' }),
    );
    expect(error.message).toContain(
      'The course changed while preparing this asset insertion. Try: inspect the current course and retry.',
    );
    expect(await store.list()).toEqual([]);
    expect(doc.assets ?? []).toEqual([]);
  });

  it('refuses a staged path that another writer filled with other bytes, and allows one insertion per store at a time', async () => {
    const { doc, session, store } = setup();
    const racing = Object.create(store) as MemoryProjectStore;
    let calls = 0;
    // Until the commit starts the path looks free; then someone else has written it.
    racing.exists = async (path: string) => {
      calls++;
      if (calls === 1) return false;
      if (!(await store.exists(path))) await store.writeFile(path, text('someone else'));
      return true;
    };
    const error = await errorOf(() =>
      insertImageFromBytes(session, racing, {
        bytes: png(10, 10),
        name: 'a.png',
        slideId: 's2',
        altText: 'x',
        placement: 'center',
      }),
    );
    expect(error.message).toMatch(
      /Asset path changed while preparing the request: assets\/.*\.png\. Try: retry the request\./,
    );
    expect(doc.assets ?? []).toEqual([]);

    const fresh = setup();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const held = Object.create(fresh.store) as MemoryProjectStore;
    held.writeFile = async (path: string, bytes: Uint8Array) => {
      await gate;
      return fresh.store.writeFile(path, bytes);
    };
    const first = insertImageFromBytes(fresh.session, held, {
      bytes: png(10, 10),
      slideId: 's2',
      altText: 'x',
      placement: 'center',
    });
    // Let the first insertion reach its commit, where it waits on the write.
    for (let i = 0; i < 50; i++) await Promise.resolve();
    await new Promise((r) => setTimeout(r, 20));
    const second = await errorOf(() =>
      insertImageFromBytes(fresh.session, held, {
        bytes: png(20, 10),
        slideId: 's2',
        altText: 'y',
        placement: 'center',
      }),
    );
    expect(second.message).toContain('Another asset insertion is in progress. Try: wait for it to finish and retry.');
    release();
    await first;
    expect(fresh.doc.assets).toHaveLength(1);
  });

  it('removes the written files when the batch fails, and says so when it cannot', async () => {
    const { doc, session, store } = setup();
    const failing = { ...session, log: Object.create(session.log) };
    failing.log.applyBatch = () => {
      throw new Error('disk full');
    };
    const error = await errorOf(() =>
      insertImageFromBytes(failing, store, { bytes: png(10, 10), slideId: 's2', altText: 'x', placement: 'center' }),
    );
    expect(error.message).toBe('disk full');
    expect(await store.list()).toEqual([]);
    expect(doc.assets ?? []).toEqual([]);

    const stuck = new MemoryProjectStore();
    stuck.removeFile = async () => {
      throw new Error('locked');
    };
    const cleanup = await errorOf(() =>
      insertImageFromBytes(failing, stuck, {
        bytes: png(10, 10),
        name: 'a.png',
        slideId: 's2',
        altText: 'x',
        placement: 'center',
      }),
    );
    expect(cleanup.message).toMatch(
      /Asset cleanup failed for assets\/[^:]+\.png: locked\. Course\/history were not committed\. Original request: disk full\. Try: inspect these residual files before retrying\./,
    );
  });
});

describe('inserting media from bytes', () => {
  it('stores video and captions and inserts the video with them in one batch', async () => {
    const { doc, session, store } = setup();
    const r = await insertMediaFromBytes(session, store, {
      bytes: mp4,
      name: 'intro.mp4',
      captions: { bytes: text('WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n'), name: 'intro.vtt' },
      slideId: 's2',
      altText: 'Intro video',
      bounds: { x: 10, y: 20, width: 300, height: 200 },
    });
    expect(r.batch.label).toBe('user: Insert video on s2');
    expect(r.changed).toEqual([r.assetId, r.captionsAssetId, r.objectId, 's2']);
    const object = doc.slides[1].objects.find((o: any) => o.id === r.objectId);
    expect(object).toMatchObject({
      type: 'video',
      media: { assetId: r.assetId, captionsAssetId: r.captionsAssetId },
      accessibility: { altText: 'Intro video' },
    });
    expect(await store.list('assets')).toHaveLength(2);
    expect(problemsOf(doc)).toEqual([]);
  });

  it('refuses a kind that does not match the bytes and writes nothing', async () => {
    const { doc, session, store } = setup();
    const error = await errorOf(() =>
      insertMediaFromBytes(session, store, {
        bytes: mp4,
        kind: 'audio',
        slideId: 's2',
        altText: 'x',
        placement: 'center',
      }),
    );
    expect(error.message).toMatch(/is video \(video\/mp4\), not audio/);
    expect(doc.assets ?? []).toEqual([]);
    expect(await store.list()).toEqual([]);
  });
});

describe('hotspot block from bytes', () => {
  const blockSetup = () => {
    const s = setup();
    switchSlideToBlocks(s.session, { slideId: 's2' });
    return s;
  };

  it('adds the picture and the hotspot block in one undoable batch, reusing a picture already there', async () => {
    const { doc, session, store } = blockSetup();
    const before = JSON.stringify(doc);
    const r = await addHotspotBlockFromBytes(session, store, {
      bytes: png(300, 200),
      name: 'pump.png',
      slideId: 's2',
      label: 'Pump',
      text: 'Inlet valve',
      revealOn: 'hover',
    });
    expect(r.batch.label).toBe(`user: Add hotspot block ${r.blockId} on s2`);
    expect(r.batch.ops.map((op: any) => op.prop[0])).toEqual(['assets', 'blocks']);
    expect(r.changed).toEqual([r.assetId, r.blockId, 's2']);
    expect(doc.assets.find((a: any) => a.id === r.assetId)).toMatchObject({ type: 'image', altText: 'Pump' });
    expect(doc.slides[1].blocks.at(-1)).toMatchObject({
      id: r.blockId,
      widget: { family: 'hotspots', imageAssetId: r.assetId, spots: [{ revealOn: 'hover' }] },
    });
    expect(problemsOf(doc)).toEqual([]);
    const again = await addHotspotBlockFromBytes(session, store, {
      bytes: png(300, 200),
      name: 'copy.png',
      slideId: 's2',
      label: 'Pump 2',
      text: 'Outlet',
    });
    expect([again.deduplicated, again.assetId]).toEqual([true, r.assetId]);
    session.log.undo(doc);
    session.log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('writes nothing when the slide is not a block slide or the bytes are not a picture', async () => {
    const cases: Array<[string, Record<string, unknown>, RegExp]> = [
      [
        'canvas slide',
        { bytes: png(10, 10), slideId: 's1', label: 'x', text: 'y' },
        /Slide "s1" uses layout "fixed", not "blocks"\./,
      ],
      [
        'truncated',
        { bytes: png(10, 10).subarray(0, 20), slideId: 's2', label: 'x', text: 'y' },
        /Unable to read positive pixel dimensions/,
      ],
      [
        'bad reveal',
        { bytes: png(10, 10), slideId: 's2', label: 'x', text: 'y', revealOn: 'tap' },
        /Unknown revealOn "tap"/,
      ],
    ];
    for (const [name, input, message] of cases) {
      const { doc, session, store } = blockSetup();
      const before = JSON.stringify(doc);
      const error = await errorOf(() => addHotspotBlockFromBytes(session, store, input as any));
      expect(error.message, name).toMatch(message);
      expect(JSON.stringify(doc), name).toBe(before);
      expect(await store.list(), name).toEqual([]);
    }
  });
});

describe('inserting several pictures from bytes as a grid', () => {
  it('writes every asset and the grid as one batch, each picture with its own description', async () => {
    const { doc, session, store } = setup();
    const r = await insertImagesFromBytes(session, store, {
      slideId: 's2',
      images: [
        { bytes: png(400, 200), name: 'a.png', altText: 'First' },
        { bytes: png(300, 300, 1), name: 'b.png', altText: 'Second' },
        { bytes: png(200, 400, 2), name: 'c.svg', altText: 'Third' },
      ],
    });
    expect(session.log.entries).toHaveLength(1);
    expect(r.objectIds).toHaveLength(3);
    const objects = doc.slides[1].objects.filter((o: any) => r.objectIds.includes(o.id));
    expect(objects.map((o: any) => o.accessibility.altText)).toEqual(['First', 'Second', 'Third']);
    // The bytes decide: a PNG named ".svg" is kept as the PNG it is.
    const third = doc.assets.find((a: any) => a.id === r.assetIds[2]);
    expect(third.mimeType).toBe('image/png');
    for (const id of r.assetIds) expect(await store.exists(doc.assets.find((a: any) => a.id === id).uri)).toBe(true);
    expect(problemsOf(doc)).toEqual([]);
  });

  it.each([
    ['bytes that are no picture', text('not a picture'), /Unsupported image format/],
    ['a PNG declaring 30,000 × 30,000 pixels', png(30_000, 30_000), /pixel|dimension|too large/i],
  ])('%s refuse the whole grid and write nothing', async (_n, bad, message) => {
    const { doc, session, store } = setup();
    const before = JSON.stringify(doc);
    const error = await errorOf(() =>
      insertImagesFromBytes(session, store, {
        slideId: 's2',
        images: [
          { bytes: png(400, 200), name: 'a.png', altText: 'First' },
          { bytes: bad, name: 'b.png', altText: 'Second' },
        ],
      }),
    );
    expect(error.message).toMatch(message);
    expect(JSON.stringify(doc)).toBe(before);
    expect(await store.list('')).toEqual([]);
    expect(session.log.entries).toHaveLength(0);
  });
});
