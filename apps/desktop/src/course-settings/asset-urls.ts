// Picture addresses for thumbnails and the player preview, read once per asset from the project's files.
import type { JsonObject, ProjectStore } from '@dunmarrow/ops';

import type { AssetResolver } from './types';

const MAX_PICTURE_BYTES = 32 * 1024 * 1024;

/** Only known, present, local image files are read; a failure gives no picture. */
export function storeAssetResolver(store: ProjectStore): AssetResolver & { release(): void } {
  const made = new Map<string, Promise<string | null>>();
  const urls: string[] = [];
  const resolve = (asset: JsonObject): Promise<string | null> => {
    const id = String(asset.id);
    const uri = asset.uri;
    if (typeof uri !== 'string' || (asset.type !== 'image' && asset.type !== 'vector')) return Promise.resolve(null);
    if (/^[a-z][a-z0-9+.-]*:/i.test(uri) || asset.availability === 'external' || asset.availability === 'missing')
      return Promise.resolve(null);
    let pending = made.get(id);
    if (!pending) {
      pending = store
        .readFileBounded(uri, MAX_PICTURE_BYTES)
        .then((bytes) => {
          const type =
            typeof asset.mimeType === 'string' ? asset.mimeType : asset.type === 'vector' ? 'image/svg+xml' : '';
          // Pictures are only ever drawn through <img>, where a vector picture's scripts never run.
          const url = URL.createObjectURL(new Blob([bytes as BlobPart], type ? { type } : {}));
          urls.push(url);
          return url;
        })
        .catch(() => null);
      made.set(id, pending);
    }
    return pending;
  };
  return Object.assign(resolve, {
    release() {
      for (const u of urls.splice(0)) URL.revokeObjectURL(u);
      made.clear();
    },
  });
}
