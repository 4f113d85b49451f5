import type { PublishDocument } from '../types';
import type { AssetMap } from './normalize';
import type { LazyFile } from './zip-stream';

/** The part of a project store the publisher reads. */
export interface AssetStore {
  exists(path: string): boolean | Promise<boolean>;
  readFile(path: string): Uint8Array | Promise<Uint8Array>;
  /** A file in pieces and its size, where the store can read it so. */
  readPieces?(path: string): AsyncIterable<Uint8Array>;
  sizeOf?(path: string): number;
}

function decoded(uri: string): string | null {
  try {
    const d = decodeURIComponent(uri);
    return d === uri ? null : d;
  } catch {
    return null;
  }
}

function wantedUris(doc: PublishDocument): string[] {
  const wanted: string[] = [];
  for (const asset of Array.isArray(doc.assets) ? (doc.assets as any[]) : []) {
    if (asset?.availability === 'present') {
      if (typeof asset.uri === 'string') wanted.push(asset.uri);
      for (const v of Array.isArray(asset.variants) ? asset.variants : [])
        if (typeof v?.uri === 'string') wanted.push(v.uri);
    } else if (asset?.availability === 'bundled' && typeof asset.containerUri === 'string') {
      wanted.push(asset.containerUri);
    }
  }
  return wanted;
}

/** The stored path of each wanted URI: as written, else its percent-decoded form. */
async function storedPaths(doc: PublishDocument, store: Pick<AssetStore, 'exists'>): Promise<Map<string, string>> {
  const out = new Map<string, string>();
  for (const uri of wantedUris(doc)) {
    if (out.has(uri)) continue;
    for (const candidate of [uri, decoded(uri)]) {
      if (candidate === null) continue;
      try {
        if (!(await store.exists(candidate))) continue;
        out.set(uri, candidate);
      } catch {
        /* an unreadable file is left out; the builder warns asset-missing */
      }
      break;
    }
  }
  return out;
}

/** Reads every file a package needs, trying the URI as written and then its percent-decoded form. */
export async function collectPackageAssets(doc: PublishDocument, store: AssetStore): Promise<AssetMap> {
  const out: AssetMap = new Map();
  for (const [uri, path] of await storedPaths(doc, store)) {
    try {
      out.set(uri, await store.readFile(path));
    } catch {
      /* an unreadable file is left out; the builder warns asset-missing */
    }
  }
  return out;
}

/** The same files, each read only when the zip writer reaches it. */
export async function collectPackageAssetFiles(
  doc: PublishDocument,
  store: AssetStore,
): Promise<Map<string, LazyFile>> {
  const out = new Map<string, LazyFile>();
  for (const [uri, path] of await storedPaths(doc, store)) {
    const file: LazyFile = { read: async () => store.readFile(path) };
    if (store.readPieces && store.sizeOf) {
      const readPieces = store.readPieces.bind(store);
      file.pieces = () => readPieces(path);
      try {
        file.size = store.sizeOf(path);
      } catch {
        /* read as it comes; the size only paces the deflation ahead */
      }
    }
    out.set(uri, file);
  }
  return out;
}
