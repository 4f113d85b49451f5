// Before packaging: media kept in another tool's player folders move to
// assets/media, two unused player decorations are dropped, and audio and video
// files get the extension their media type needs. Only the package's copy of
// the course changes.
import type { PublishDocument } from '../types';

export type AssetMap = Map<string, Uint8Array>;

const FOREIGN = /(^|\/)(story_content|html5\/|cpm\.js|assets\/js\/|dr\/|mobile\/)/i;
const DECORATIONS = new Set(['assets/dr/loading.gif', 'assets/ar/mouse.mp3']);

export function isForeignPlayerPath(path: string): boolean {
  return FOREIGN.test(path);
}

export const MEDIA_EXTENSIONS: Record<string, string[]> = {
  'video/mp4': ['mp4', 'm4v'],
  'video/webm': ['webm'],
  'video/ogg': ['ogv', 'ogg'],
  'audio/mpeg': ['mp3'],
  'audio/mp4': ['m4a', 'mp4'],
  'audio/aac': ['aac'],
  'audio/ogg': ['ogg', 'oga', 'opus'],
  'audio/webm': ['webm'],
  'audio/wav': ['wav'],
  'audio/x-wav': ['wav'],
  'audio/wave': ['wav'],
};

function assetPaths(asset: any): string[] {
  const out: string[] = [];
  if (typeof asset?.uri === 'string') out.push(asset.uri);
  if (typeof asset?.containerUri === 'string') out.push(asset.containerUri);
  for (const v of Array.isArray(asset?.variants) ? asset.variants : []) if (typeof v?.uri === 'string') out.push(v.uri);
  return out;
}

const isExternal = (asset: any) => asset?.availability === 'external';

/** Inserts "-n" before the last dot of the last segment (after the name when there is no such dot). */
function withSuffix(path: string, n: number): string {
  const slash = path.lastIndexOf('/');
  const dir = path.slice(0, slash + 1);
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return `${dir}${name}-${n}`;
  return `${dir}${name.slice(0, dot)}-${n}${name.slice(dot)}`;
}

function rewritePaths(asset: any, rename: (p: string) => string): void {
  if (typeof asset.uri === 'string') asset.uri = rename(asset.uri);
  if (typeof asset.containerUri === 'string') asset.containerUri = rename(asset.containerUri);
  for (const v of Array.isArray(asset.variants) ? asset.variants : [])
    if (typeof v?.uri === 'string') v.uri = rename(v.uri);
}

function moveFiles<B>(assets: Map<string, B>, renames: Map<string, string>): Map<string, B> {
  const out = new Map<string, B>();
  for (const [key, bytes] of assets) out.set(renames.get(key) ?? key, bytes);
  return out;
}

export function relocateForeignPlayerAssets<B = Uint8Array>(
  doc: PublishDocument,
  assets: Map<string, B>,
): { document: PublishDocument; assets: Map<string, B> } {
  const list: any[] = Array.isArray(doc.assets) ? doc.assets : [];
  if (!list.some((a) => !isExternal(a) && assetPaths(a).some(isForeignPlayerPath))) return { document: doc, assets };
  const copy: PublishDocument = structuredClone(doc);
  let files = new Map(assets);

  const rest = JSON.stringify({ ...copy, assets: undefined });
  const removed: number[] = [];
  copy.assets = (copy.assets as any[]).filter((asset, index) => {
    const lower = typeof asset?.uri === 'string' ? asset.uri.toLowerCase() : '';
    const unused = DECORATIONS.has(lower) && typeof asset.id === 'string' && !rest.includes(JSON.stringify(asset.id));
    if (unused) {
      removed.push(index);
      for (const p of assetPaths(asset)) files.delete(p);
    }
    return !unused;
  });
  if (removed.length > 0 && Array.isArray(copy.omissions)) {
    copy.omissions = copy.omissions.flatMap((omission: any) => {
      const m = typeof omission?.path === 'string' ? /^\/assets\/(\d+)(\/.*)?$/.exec(omission.path) : null;
      if (!m) return [omission];
      const index = Number(m[1]);
      if (removed.includes(index)) return [];
      const below = removed.filter((r) => r < index).length;
      return [{ ...omission, path: `/assets/${index - below}${m[2] ?? ''}` }];
    });
  }

  const taken = new Set<string>();
  for (const a of copy.assets as any[]) {
    if (isExternal(a)) continue;
    for (const p of assetPaths(a)) if (!isForeignPlayerPath(p)) taken.add(p.toLowerCase());
  }
  const renames = new Map<string, string>();
  const rename = (path: string): string => {
    if (!isForeignPlayerPath(path)) return path;
    const known = renames.get(path);
    if (known) return known;
    const last = path.slice(path.lastIndexOf('/') + 1) || 'asset';
    const base = `assets/media/${last}`;
    let name = base;
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = withSuffix(base, n);
    taken.add(name.toLowerCase());
    renames.set(path, name);
    return name;
  };
  for (const asset of copy.assets as any[]) if (!isExternal(asset)) rewritePaths(asset, rename);
  files = moveFiles(files, renames);
  return { document: copy, assets: files };
}

function extensionOf(path: string): string | null {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? null : name.slice(dot + 1).toLowerCase();
}

function stemOf(path: string): string {
  const slash = path.lastIndexOf('/');
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? path : path.slice(0, slash + 1 + dot);
}

export function fixMediaExtensions<B = Uint8Array>(
  doc: PublishDocument,
  assets: Map<string, B>,
): { document: PublishDocument; assets: Map<string, B> } {
  const list: any[] = Array.isArray(doc.assets) ? doc.assets : [];
  const candidates = (asset: any) =>
    (asset?.type === 'audio' || asset?.type === 'video') &&
    asset.containerUri === undefined &&
    (asset.availability === undefined || asset.availability === 'present');
  const needsFix = (path: unknown, type: unknown) => {
    if (typeof path !== 'string' || typeof type !== 'string') return false;
    const wanted = MEDIA_EXTENSIONS[type.toLowerCase()];
    return wanted !== undefined && !wanted.includes(extensionOf(path) ?? '');
  };
  const any = list.some(
    (a) =>
      candidates(a) &&
      (needsFix(a.uri, a.mimeType) || (a.variants ?? []).some((v: any) => needsFix(v?.uri, v?.mimeType ?? a.mimeType))),
  );
  if (!any) return { document: doc, assets };

  const copy: PublishDocument = structuredClone(doc);
  const taken = new Set<string>([...assets.keys()].map((k) => k.toLowerCase()));
  for (const a of copy.assets as any[]) for (const p of assetPaths(a)) taken.add(p.toLowerCase());
  const renames = new Map<string, string>();
  const fix = (path: string, type: string): string => {
    const known = renames.get(path);
    if (known) return known;
    const ext = MEDIA_EXTENSIONS[type.toLowerCase()]![0]!;
    const stem = stemOf(path);
    let name = `${stem}.${ext}`;
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${stem}-${n}.${ext}`;
    taken.add(name.toLowerCase());
    renames.set(path, name);
    return name;
  };
  for (const asset of copy.assets as any[]) {
    if (!candidates(asset)) continue;
    if (needsFix(asset.uri, asset.mimeType)) asset.uri = fix(asset.uri, asset.mimeType);
    for (const v of Array.isArray(asset.variants) ? asset.variants : []) {
      const type = v?.mimeType ?? asset.mimeType;
      if (needsFix(v?.uri, type)) v.uri = fix(v.uri, type);
    }
  }
  return { document: copy, assets: moveFiles(assets, renames) };
}

export function normalizePackageAssets<B = Uint8Array>(
  doc: PublishDocument,
  assets: Map<string, B>,
): { document: PublishDocument; assets: Map<string, B> } {
  const first = relocateForeignPlayerAssets(doc, assets);
  return fixMediaExtensions(first.document, first.assets);
}
