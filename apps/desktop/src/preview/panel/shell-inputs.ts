// The inputs the editor shell hands the preview panel for the open project.
import type { ProjectStore } from '@dunmarrow/ops';
import { isDesktop } from '../../native';
import type { BoundedReader } from '../asset-reader';

export const OPEN_IN_BROWSER_DESKTOP_ONLY = 'Open in browser is available in the desktop app.';
export const OPEN_IN_BROWSER_PREPARING = 'Preparing the preview copy…';

const PLAYED_MEDIA = /^(audio|video)\//i;

function isPlayedMedia(asset: { type?: unknown; mimeType?: unknown }): boolean {
  return (
    asset.type === 'audio' ||
    asset.type === 'video' ||
    (typeof asset.mimeType === 'string' && PLAYED_MEDIA.test(asset.mimeType))
  );
}

// WebKitGTK hands audio and video to GStreamer, which cannot fetch the window's
// own asset addresses; in the desktop app media plays from a blob of the file's
// bytes instead. One set per open project, let go when another opens.
let mediaBlobs: { store: ProjectStore; urls: Map<string, Promise<string | null>> } | null = null;

function mediaBlobUrl(store: ProjectStore, uri: string, mimeType: unknown): Promise<string | null> {
  if (mediaBlobs?.store !== store) {
    for (const url of mediaBlobs?.urls.values() ?? []) void url.then((u) => u && URL.revokeObjectURL(u));
    mediaBlobs = { store, urls: new Map() };
  }
  const known = mediaBlobs.urls.get(uri);
  if (known) return known;
  const urls = mediaBlobs.urls;
  const made = store.readFile(uri).then(
    (bytes) =>
      URL.createObjectURL(
        new Blob([bytes as Uint8Array<ArrayBuffer>], { type: typeof mimeType === 'string' ? mimeType : '' }),
      ),
    (error: unknown) => {
      // A later try reads the file again (it may be back).
      urls.delete(uri);
      throw error;
    },
  );
  urls.set(uri, made);
  return made;
}

/** The in-editor player's resolver: an asset record to a page-loadable address. */
export function previewAssetResolver(store: ProjectStore | undefined, desktop = isDesktop()) {
  return (asset: {
    uri?: unknown;
    availability?: unknown;
    type?: unknown;
    mimeType?: unknown;
  }): string | null | Promise<string | null> => {
    if (
      !store ||
      typeof asset?.uri !== 'string' ||
      asset.availability === 'external' ||
      asset.availability === 'missing'
    )
      return null;
    if (desktop && isPlayedMedia(asset)) return mediaBlobUrl(store, asset.uri, asset.mimeType);
    try {
      return store.assetUrl(asset.uri);
    } catch {
      return null;
    }
  };
}

/** The frame's bounded reader; a file the project does not hold reads as zero bytes. */
export function previewBoundedReader(store: ProjectStore | undefined): BoundedReader | undefined {
  if (!store || typeof store.readFileBounded !== 'function') return undefined;
  return async (path, limit, signal) => {
    try {
      return await store.readFileBounded(path, limit, signal);
    } catch (error) {
      if (!signal.aborted && !(await store.exists(path).catch(() => true))) return new Uint8Array(0);
      throw error;
    }
  };
}

export function openInBrowserReason(preparing: boolean): string | null {
  if (!isDesktop()) return OPEN_IN_BROWSER_DESKTOP_ONLY;
  return preparing ? OPEN_IN_BROWSER_PREPARING : null;
}
