// The page's side of the PNG encoder worker. Where no worker can encode (tests, a page without
// OffscreenCanvas, a worker that failed), the canvas is encoded in the page as before.
import type { EncodeAnswer } from './png-encoder-worker';
import workerUrl from './png-encoder-worker?worker&url';

/** PNG bytes of a drawn canvas. */
export type EncodePng = (canvas: HTMLCanvasElement) => Promise<Uint8Array>;

export const encodeInPage: EncodePng = async (canvas) => {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('The slide picture could not be encoded.');
  return new Uint8Array(await blob.arrayBuffer());
};

const workerCanEncode = () =>
  typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined' && typeof createImageBitmap === 'function';

export function createPngEncoder(
  create: () => Worker = () => new Worker(workerUrl, { type: 'module' }),
  available: () => boolean = workerCanEncode,
): EncodePng {
  if (!available()) return encodeInPage;
  let worker: Worker | undefined;
  let broken = false;
  let nextId = 1;
  const waiting = new Map<
    number,
    { canvas: HTMLCanvasElement; resolve: (b: Uint8Array) => void; reject: (e: Error) => void }
  >();

  const giveUp = () => {
    broken = true;
    worker?.terminate();
    worker = undefined;
    const left = [...waiting.values()];
    waiting.clear();
    for (const w of left) encodeInPage(w.canvas).then(w.resolve, w.reject);
  };
  const started = () => {
    if (worker) return worker;
    const w = create();
    w.onmessage = ({ data }: MessageEvent<EncodeAnswer>) => {
      const entry = waiting.get(data.id);
      if (!entry) return;
      waiting.delete(data.id);
      // A worker that cannot encode is given up: the page encodes this picture and the next ones.
      if ('error' in data) {
        waiting.set(data.id, entry);
        giveUp();
      } else entry.resolve(data.bytes);
    };
    w.onerror = (event) => {
      event.preventDefault();
      giveUp();
    };
    return (worker = w);
  };

  return async (canvas) => {
    if (broken) return encodeInPage(canvas);
    // The pixels are copied as drawn; the worker encodes them with the same PNG encoder.
    const bitmap = await createImageBitmap(canvas);
    if (broken) {
      bitmap.close();
      return encodeInPage(canvas);
    }
    return new Promise<Uint8Array>((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { canvas, resolve, reject });
      try {
        started().postMessage({ id, bitmap }, [bitmap]);
      } catch {
        giveUp();
      }
    });
  };
}
