// The inputs the editor shell hands the preview panel for the open project.
import type { ProjectStore } from '@dunmarrow/ops';
import { isDesktop } from '../../native';
import type { BoundedReader } from '../asset-reader';

export const OPEN_IN_BROWSER_DESKTOP_ONLY = 'Open in browser is available in the desktop app.';
export const OPEN_IN_BROWSER_PREPARING = 'Preparing the preview copy…';

/** The in-editor player's resolver: an asset record to a page-loadable address. */
export function previewAssetResolver(store: ProjectStore | undefined) {
  return (asset: { uri?: unknown; availability?: unknown }): string | null => {
    if (
      !store ||
      typeof asset?.uri !== 'string' ||
      asset.availability === 'external' ||
      asset.availability === 'missing'
    )
      return null;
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
