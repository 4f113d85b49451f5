// The frame's course-file fetcher: asks the host for one file at a time, paced and bounded, and
// turns each answer into a URL the player can use.
import {
  MAX_CACHED,
  MAX_PENDING,
  MAX_QUEUED,
  PREVIEW_CHILD_ASSET_INTERVAL_MS,
  PREVIEW_CHILD_ASSET_TIMEOUT_MS,
  isAcceptedMimeType,
  previewAssetLimit,
} from './protocol';

export interface ChildAssetsOptions {
  assets: unknown[];
  request: (assetId: string) => void;
  createURL: (blob: Blob) => string;
  revokeURL: (url: string) => void;
  failed: () => void;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface ChildAssets {
  read: (asset: unknown) => Promise<string | null> | null;
  accept: (assetId: string, bytes: unknown, mimeType: unknown) => boolean;
  close: () => void;
}

interface Read {
  id: string;
  resolve: (url: string | null) => void;
  promise: Promise<string | null>;
}

function base64Chunks(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 32_768) {
    out += btoa(String.fromCharCode(...bytes.subarray(i, i + 32_768)));
  }
  return out;
}

export function createPreviewChildAssets(options: ChildAssetsOptions): ChildAssets {
  const now = options.now ?? (() => performance.now());
  const setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const limits = new Map<string, number>();
  for (const asset of options.assets) {
    if (!asset || typeof asset !== 'object') continue;
    const record = asset as Record<string, unknown>;
    if (typeof record.id !== 'string') continue;
    const limit = previewAssetLimit(record);
    if (limit !== null) limits.set(record.id, limit);
  }
  const cache = new Map<string, Promise<string | null>>();
  const queue: Read[] = [];
  const pending = new Map<string, { read: Read; timer: unknown }>();
  const urls: string[] = [];
  let closed = false;
  let nextSlot = -Infinity;
  let pumpTimer: unknown = null;

  const close = () => {
    if (closed) return;
    closed = true;
    if (pumpTimer !== null) clearTimer(pumpTimer);
    pumpTimer = null;
    for (const { read, timer } of pending.values()) {
      clearTimer(timer);
      read.resolve(null);
    }
    pending.clear();
    for (const read of queue.splice(0)) read.resolve(null);
    cache.clear();
    for (const url of urls.splice(0)) {
      try {
        options.revokeURL(url);
      } catch {
        /* already gone */
      }
    }
  };

  const fail = () => {
    if (closed) return;
    close();
    options.failed();
  };

  const pump = (): void => {
    if (closed || pending.size >= MAX_PENDING || queue.length === 0) return;
    const t = now();
    if (nextSlot > t) {
      if (pumpTimer === null) {
        pumpTimer = setTimer(() => {
          pumpTimer = null;
          pump();
        }, nextSlot - t);
      }
      return;
    }
    const read = queue.shift()!;
    nextSlot = t + PREVIEW_CHILD_ASSET_INTERVAL_MS;
    const timer = setTimer(fail, PREVIEW_CHILD_ASSET_TIMEOUT_MS);
    pending.set(read.id, { read, timer });
    try {
      options.request(read.id);
    } catch {
      fail();
      return;
    }
    pump();
  };

  const read = (asset: unknown): Promise<string | null> | null => {
    if (closed || !asset || typeof asset !== 'object') return null;
    const id = (asset as Record<string, unknown>).id;
    if (typeof id !== 'string' || !limits.has(id)) return null;
    const cached = cache.get(id);
    if (cached) return cached;
    if (queue.length >= MAX_QUEUED || cache.size >= MAX_CACHED) {
      fail();
      return Promise.reject(new Error('Too many Preview asset reads.'));
    }
    let resolve!: (url: string | null) => void;
    const promise = new Promise<string | null>((ok) => (resolve = ok));
    const entry: Read = { id, resolve, promise };
    queue.push(entry);
    cache.set(id, promise);
    pump();
    return promise;
  };

  const accept = (assetId: string, bytes: unknown, mimeType: unknown): boolean => {
    if (closed) return false;
    const entry = pending.get(assetId);
    if (!entry) return false;
    const limit = limits.get(assetId) ?? 0;
    if (!(bytes instanceof ArrayBuffer) || bytes.byteLength > limit || !isAcceptedMimeType(mimeType)) {
      fail();
      return false;
    }
    let url: string;
    if (mimeType.toLowerCase() === 'text/html') {
      url = 'data:text/html;base64,' + base64Chunks(new Uint8Array(bytes));
    } else {
      url = options.createURL(new Blob([bytes], { type: mimeType }));
      urls.push(url);
    }
    clearTimer(entry.timer);
    pending.delete(assetId);
    entry.read.resolve(url);
    pump();
    return true;
  };

  return { read, accept, close };
}
