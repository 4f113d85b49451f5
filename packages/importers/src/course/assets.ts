// Where each imported media file goes inside the new project folder.
import { openPackageView, type RootOptions } from '../detect/subroot.js';
import { normalizePackagePath } from '../package/paths.js';
import type { ExtractedFile, PackageReader } from '../package/reader.js';
import type { CourseKind } from './kinds.js';

export interface AssetCopy {
  targetPath: string;
  /** Bytes already in memory (from the importer). */
  bytes?: Uint8Array;
  /** Files from the package are read one at a time by the project writer. */
  read?: () => Promise<Uint8Array>;
  /** The same file on disk, for a writer that can have the host copy it instead of reading it. */
  file?: ExtractedFile;
}

interface AssetLike {
  uri?: string;
  containerUri?: string;
  availability?: string;
}

const FLAT_KINDS = new Set<CourseKind>(['storyline-published', 'captivate-published']);
const PUBLISHED_KINDS = new Set<CourseKind>(['storyline-published', 'captivate-published', 'rise-published']);

function decode(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

export function normalizeTarget(path: string): string {
  const segments = normalizePackagePath(path)
    .split('/')
    .map((s) => s.trim())
    .filter((s) => s !== '' && s !== '.' && s !== '..');
  if (segments.length === 0) return 'assets/asset';
  if (segments[0] === 'assets') return segments.length === 1 ? 'assets/asset' : segments.join('/');
  return ['assets', ...segments].join('/');
}

function withSuffix(path: string, n: number): string {
  const slash = path.lastIndexOf('/');
  const dir = path.slice(0, slash + 1);
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${dir}${name.slice(0, dot)}-${n}${name.slice(dot)}` : `${dir}${name}-${n}`;
}

export async function planAssetCopies<D extends { assets?: unknown[] }>(
  document: D,
  reader: PackageReader,
  kind: CourseKind,
  assets?: Map<string, Uint8Array>,
  rootOptions?: RootOptions,
  /** Importer-listed package files left unread (`packageAssets`); they count as importer bytes. */
  packageFiles?: readonly string[],
): Promise<{ document: D; assetCopies: AssetCopy[] }> {
  if (!document.assets || document.assets.length === 0) return { document, assetCopies: [] };
  const copy = structuredClone(document);
  const source = PUBLISHED_KINDS.has(kind) ? (await openPackageView(reader, rootOptions)).view : reader;
  const targets = new Map<string, string>();
  const taken = new Set<string>();
  const copies = new Map<string, AssetCopy>();
  const targetFor = (sourcePath: string) => {
    const known = targets.get(sourcePath);
    if (known) return known;
    const normal = normalizeTarget(sourcePath);
    let target = FLAT_KINDS.has(kind) ? `assets/media/${normal.split('/').pop()}` : normal;
    for (let n = 2; taken.has(target.toLowerCase()); n++)
      target = withSuffix(FLAT_KINDS.has(kind) ? `assets/media/${normal.split('/').pop()}` : normal, n);
    taken.add(target.toLowerCase());
    targets.set(sourcePath, target);
    return target;
  };
  const listed = new Set(packageFiles ?? []);
  const fromPackage = async (from: PackageReader, path: string, target: string) => {
    const file = await from.locate?.(path).catch(() => null);
    copies.set(target, { targetPath: target, read: () => from.readBytes(path), ...(file ? { file } : {}) });
  };
  const load = async (sourcePath: string, target: string) => {
    if (copies.has(target)) return;
    const inMemory = assets?.get(sourcePath) ?? assets?.get(decode(sourcePath));
    if (inMemory) {
      copies.set(target, { targetPath: target, bytes: inMemory });
      return;
    }
    // Looked up as the importer's bytes would be, and read from the reader they came from.
    const part = [sourcePath, decode(sourcePath)].find((p) => listed.has(p));
    if (part !== undefined) return fromPackage(reader, part, target);
    for (const candidate of [decode(sourcePath), sourcePath]) {
      if (await source.exists(candidate).catch(() => false)) return fromPackage(source, candidate, target);
    }
  };
  for (const asset of copy.assets as AssetLike[]) {
    if (!asset || typeof asset !== 'object' || asset.availability === 'missing') continue;
    for (const field of ['uri', 'containerUri'] as const) {
      const sourcePath = asset[field];
      // Web addresses are not files of the package.
      if (typeof sourcePath !== 'string' || !sourcePath || /^[a-z][a-z0-9+.-]*:/i.test(sourcePath)) continue;
      const target = targetFor(sourcePath);
      asset[field] = target;
      await load(sourcePath, target);
    }
  }
  return { document: copy, assetCopies: [...copies.values()] };
}
