// Reads the course files a frame session asks for: each at most once, two at a time, and no more
// than 512,000,000 bytes reserved per session.
import {
  PREVIEW_ASSET_MAX_BYTES,
  isAcceptedMimeType,
  isPortablePreviewPath,
  previewAssetLimit,
} from '@dunmarrow/preview-frame';

export const SESSION_READ_BUDGET = 512_000_000;
export const MAX_READS_IN_FLIGHT = 2;

export type BoundedReader = (path: string, limit: number, signal: AbortSignal) => Promise<Uint8Array>;
export type AssetReadResult =
  | { ok: true; assetId: string; mimeType: string; bytes: Uint8Array }
  | { ok: false; reason: 'stale' | 'unavailable' | 'busy' | 'budget' | 'read-failed' };

interface Entry {
  path: string;
  mime: string;
  limit: number;
}

export function createPreviewAssetReader(options: {
  assets: unknown[];
  isCurrent: () => boolean;
  readBounded: BoundedReader;
}) {
  const entries = new Map<string, Entry>();
  const seen = new Set<string>();
  for (const asset of options.assets) {
    if (!asset || typeof asset !== 'object') continue;
    const a = asset as Record<string, unknown>;
    if (typeof a.id !== 'string') continue;
    if (seen.has(a.id)) throw new Error('Duplicate Preview asset ID');
    seen.add(a.id);
    const limit = previewAssetLimit(a);
    if (limit === null || !isPortablePreviewPath(a.uri)) continue;
    const mime = isAcceptedMimeType(a.mimeType) ? a.mimeType : 'application/octet-stream';
    entries.set(a.id, { path: a.uri, mime, limit: Math.min(limit, PREVIEW_ASSET_MAX_BYTES) });
  }
  const served = new Set<string>();
  const inFlight = new Set<AbortController>();
  let reserved = 0;
  let closed = false;

  const current = () => {
    try {
      return !closed && options.isCurrent();
    } catch {
      return false;
    }
  };
  const close = () => {
    closed = true;
    entries.clear();
    for (const c of inFlight) c.abort();
    inFlight.clear();
  };

  const read = async (assetId: string): Promise<AssetReadResult> => {
    if (!current()) {
      close();
      return { ok: false, reason: 'stale' };
    }
    const entry = entries.get(assetId);
    if (!entry || served.has(assetId)) return { ok: false, reason: 'unavailable' };
    if (inFlight.size >= MAX_READS_IN_FLIGHT) return { ok: false, reason: 'busy' };
    if (reserved + entry.limit > SESSION_READ_BUDGET) return { ok: false, reason: 'budget' };
    served.add(assetId);
    reserved += entry.limit;
    const controller = new AbortController();
    inFlight.add(controller);
    try {
      const bytes = await options.readBounded(entry.path, entry.limit, controller.signal);
      if (!current()) return { ok: false, reason: 'stale' };
      if (!(bytes instanceof Uint8Array) || !(bytes.buffer instanceof ArrayBuffer) || bytes.length > entry.limit) {
        close();
        return { ok: false, reason: 'read-failed' };
      }
      reserved -= entry.limit - bytes.length;
      return { ok: true, assetId, mimeType: entry.mime, bytes: bytes.slice() };
    } catch {
      return { ok: false, reason: current() ? 'read-failed' : 'stale' };
    } finally {
      inFlight.delete(controller);
    }
  };

  return { read, close };
}
