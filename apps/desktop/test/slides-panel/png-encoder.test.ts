import { afterEach, describe, expect, it, vi } from 'vitest';

import { createPngEncoder, encodeInPage } from '../../src/slides-panel/png-encoder';
import type { EncodeAnswer } from '../../src/slides-panel/png-encoder-worker';

const PAGE_BYTES = [137, 80, 78, 71, 1];

/** A canvas whose own encoding gives PAGE_BYTES. */
function canvas(): HTMLCanvasElement {
  return {
    toBlob(done: (b: Blob | null) => void) {
      done(new Blob([new Uint8Array(PAGE_BYTES)]));
    },
  } as unknown as HTMLCanvasElement;
}

/** A worker stand-in: `answer` decides what it posts back for each picture, or that it fails. */
function fakeWorker(answer: (id: number) => EncodeAnswer | 'fail') {
  const made: Array<{ posted: number; transferred: unknown[]; terminated: boolean }> = [];
  const create = () => {
    const record = { posted: 0, transferred: [] as unknown[], terminated: false };
    made.push(record);
    const w = {
      onmessage: null as ((e: { data: EncodeAnswer }) => void) | null,
      onerror: null as ((e: { preventDefault(): void }) => void) | null,
      postMessage({ id }: { id: number }, transfer: unknown[]) {
        record.posted += 1;
        record.transferred.push(...transfer);
        const a = answer(id);
        queueMicrotask(() => (a === 'fail' ? w.onerror?.({ preventDefault() {} }) : w.onmessage?.({ data: a })));
      },
      terminate() {
        record.terminated = true;
      },
    };
    return w as unknown as Worker;
  };
  return { create, made };
}

describe('the PNG encoder', () => {
  const bitmap = { close: vi.fn() };
  afterEach(() => vi.unstubAllGlobals());

  it('answers the bytes the worker encoded, handing it the drawn pixels', async () => {
    vi.stubGlobal('createImageBitmap', async () => bitmap);
    const worker = fakeWorker((id) => ({ id, bytes: new Uint8Array([id]) }));
    const encode = createPngEncoder(worker.create, () => true);
    expect([...(await encode(canvas()))]).toEqual([1]);
    expect([...(await encode(canvas()))]).toEqual([2]);
    expect(worker.made).toEqual([{ posted: 2, transferred: [bitmap, bitmap], terminated: false }]);
  });

  it.each([
    ['fails', () => 'fail' as const],
    ['answers that it could not encode', (id: number) => ({ id, error: 'no 2d context' })],
  ])('encodes in the page from then on once the worker %s', async (_name, answer) => {
    vi.stubGlobal('createImageBitmap', async () => bitmap);
    const worker = fakeWorker(answer);
    const encode = createPngEncoder(worker.create, () => true);
    expect([...(await encode(canvas()))]).toEqual(PAGE_BYTES);
    expect([...(await encode(canvas()))]).toEqual(PAGE_BYTES);
    expect(worker.made).toEqual([{ posted: 1, transferred: [bitmap], terminated: true }]);
  });

  it('encodes in the page where no worker can encode', async () => {
    const create = vi.fn();
    const encode = createPngEncoder(create, () => false);
    expect(encode).toBe(encodeInPage);
    expect([...(await encode(canvas()))]).toEqual(PAGE_BYTES);
    expect(create).not.toHaveBeenCalled();
  });
});
