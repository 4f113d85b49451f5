// Media of a published Captivate package: the image and audio paths its script names, as assets.
import type { Asset } from '@dunmarrow/zoz';
import { compareCodeUnits, normalizePackagePath } from '../../package/paths.js';
import type { PackageReader } from '../../package/reader.js';
import type { CaptivateContext } from './context.js';
import type { ScriptTables } from './tables.js';

const TYPES: Record<string, Asset['type']> = {
  svg: 'vector',
  png: 'image',
  jpg: 'image',
  jpeg: 'image',
  gif: 'image',
  webp: 'image',
  bmp: 'image',
  mp3: 'audio',
  ogg: 'audio',
  wav: 'audio',
  m4a: 'audio',
  aac: 'audio',
  mp4: 'video',
  webm: 'video',
  mov: 'video',
  m4v: 'video',
};
const MIME: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  webp: 'image/webp',
  bmp: 'image/bmp',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  ogg: 'audio/ogg',
  wav: 'audio/wav',
  aac: 'audio/aac',
  mp4: 'video/mp4',
  webm: 'video/webm',
};

/** Percent-encodes every character outside the URI character set, reserved characters kept. */
export function encodeUriPath(path: string): string {
  return path
    .replace(/[^A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]/gu, (c) => encodeURIComponent(c))
    .replace(/%(?![0-9A-Fa-f]{2})/g, '%25');
}

/** A package path that stays inside the package, or undefined. */
function insidePath(path: string): string | undefined {
  if (!path || path.startsWith('/') || path.startsWith('\\') || /^[A-Za-z][\w+.-]*:/.test(path)) return undefined;
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // Kept as written.
  }
  const normal = normalizePackagePath(decoded);
  if (!normal || normal.split('/').includes('..') || normal.startsWith('/')) return undefined;
  return normal;
}

export interface AssetTable {
  assets: Asset[];
  byPath: Map<string, Asset>;
  /** Asset id to the package path its bytes are copied from. */
  copies: Map<string, string>;
}

export async function readAssets(
  ctx: CaptivateContext,
  view: PackageReader,
  files: string[] | undefined,
  tables: ScriptTables,
  scriptPart: string,
): Promise<AssetTable> {
  const own = new Set<string>();
  for (const c of tables.coordinates.values()) if (c.imagePath) own.add(c.imagePath.trim());
  for (const s of tables.slides.values()) if (s.backgroundImage) own.add(s.backgroundImage.trim());
  const paths = new Set(own);
  const skippedMouse = new Set<string>();
  for (const m of tables.media) {
    const p = m.path.trim();
    if (!p || own.has(p)) continue;
    const lower = p.toLowerCase();
    if (lower === 'dr/loading.gif') continue;
    if (lower === 'ar/mouse.mp3') {
      skippedMouse.add(p);
      continue;
    }
    paths.add(p);
  }
  for (const p of skippedMouse)
    ctx.add(
      'unsupported',
      '',
      `Captivate's built-in mouse click sound (${p}) was not imported: the file belongs to Captivate, not to the course, so mouse click sounds do not play.`,
      'media',
    );
  const fileSet = files ? new Set(files) : undefined;
  let bundle: string | undefined;
  if (files) {
    bundle = files.filter((f) => /^dr\/img(\d*)\.json$/i.test(f)).sort(compareCodeUnits)[0];
  } else {
    for (const candidate of ['dr/img1.json', 'dr/img.json'])
      if (await view.exists(candidate).catch(() => false)) {
        bundle = candidate;
        break;
      }
  }
  const assets: Asset[] = [];
  const byPath = new Map<string, Asset>();
  const copies = new Map<string, string>();
  const sorted = [...paths].sort(compareCodeUnits);
  for (const [index, path] of sorted.entries()) {
    const claimed = ctx.claim(path, 'asset', `${path}_${index}`, scriptPart);
    const ext = (/\.([A-Za-z0-9]+)$/.exec(path)?.[1] ?? '').toLowerCase();
    const type: Asset['type'] =
      TYPES[ext] ??
      (path.startsWith('ar/')
        ? 'audio'
        : path.startsWith('vr/')
          ? 'video'
          : path.startsWith('dr/')
            ? 'image'
            : 'other');
    const inside = insidePath(path);
    const exists =
      inside !== undefined && (fileSet ? fileSet.has(inside) : await view.exists(inside).catch(() => false));
    const asset: Asset = {
      id: claimed.id,
      type,
      uri: encodeUriPath(path),
      ...(MIME[ext] ? { mimeType: MIME[ext] } : {}),
      sourceRef: claimed.sourceRef,
    };
    if (exists) {
      asset.availability = 'present';
      copies.set(asset.id, inside!);
    } else if (inside !== undefined && inside.startsWith('dr/') && bundle) {
      asset.availability = 'bundled';
      asset.containerUri = encodeUriPath(bundle);
    } else asset.availability = 'missing';
    assets.push(asset);
    byPath.set(path, asset);
  }
  return { assets, byPath, copies };
}
