// Readable file names for exported assets: the original name where the course knows one, else a
// content-hash name; names are safe on every system the folder may travel to.
import type { Obj } from '../queries/course-text';

const EXTENSION_BY_TYPE: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/svg+xml': 'svg',
  'audio/mpeg': 'mp3',
  'audio/wav': 'wav',
  'audio/ogg': 'ogg',
  'audio/mp4': 'm4a',
  'video/mp4': 'mp4',
  'video/webm': 'webm',
  'text/vtt': 'vtt',
  'application/pdf': 'pdf',
  'font/woff2': 'woff2',
  'font/woff': 'woff',
  'font/ttf': 'ttf',
  'font/otf': 'otf',
};

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;

function lastSegment(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const path = value.replace(/\\/g, '/').replace(/\/+$/, '');
  return path.slice(path.lastIndexOf('/') + 1).trim();
}

/** The asset's original file name, or undefined when it has none worth keeping. */
export function originalAssetName(asset: Obj): string | undefined {
  const sourceRef = asset.sourceRef as Obj | undefined;
  for (const value of [sourceRef?.part, asset.uri]) {
    if (typeof value !== 'string' || SCHEME.test(value.trim())) continue;
    const name = lastSegment(value);
    if (name === undefined || name === '' || name === '.' || name === '..') continue;
    const stem = (name.includes('.') ? name.slice(0, name.lastIndexOf('.')) : name).toLowerCase();
    const sha = typeof asset.sha256 === 'string' ? asset.sha256.toLowerCase() : '';
    if (stem === sha || (sha.length >= 16 && stem === sha.slice(0, 16))) continue;
    if (/^[0-9a-f]+$/.test(stem) && [16, 32, 40, 64].includes(stem.length)) continue;
    return name;
  }
  return undefined;
}

function extensionOf(name: string | undefined): string | undefined {
  if (!name || !name.includes('.')) return undefined;
  const ext = name
    .slice(name.lastIndexOf('.') + 1)
    .toLowerCase()
    .replace(/[^a-z0-9]/g, '');
  return ext.length >= 1 && ext.length <= 10 ? ext : undefined;
}

/** The extension for the asset: from a name, else by its media type, else "bin". */
export function assetExtension(asset: Obj, original: string | undefined): string {
  const sourceRef = asset.sourceRef as Obj | undefined;
  const found =
    extensionOf(original) ?? extensionOf(lastSegment(asset.uri)) ?? extensionOf(lastSegment(sourceRef?.part));
  if (found) return found;
  const type = typeof asset.mimeType === 'string' ? asset.mimeType.toLowerCase() : '';
  return Object.prototype.hasOwnProperty.call(EXTENSION_BY_TYPE, type) ? EXTENSION_BY_TYPE[type]! : 'bin';
}

const stripDots = (text: string) => text.replace(/^\.+|\.+$/g, '');

/** The file name (without folder) for an asset; `digest` is the hex SHA-256 of its bytes. */
export function assetFileName(asset: Obj, digest: string): { base: string; ext: string } {
  const original = originalAssetName(asset);
  const fallback = assetExtension(asset, original);
  if (original === undefined) return { base: digest.slice(0, 16), ext: fallback };
  const cleaned = stripDots(
    original
      .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/g, ' ')
      .replace(/[\\/:"*?<>|]+/g, '-')
      .replace(/\s+/g, ' ')
      .trim(),
  );
  const dot = cleaned.lastIndexOf('.');
  let base = stripDots((dot >= 0 ? cleaned.slice(0, dot) : cleaned).trim());
  let ext =
    dot >= 0
      ? cleaned
          .slice(dot + 1)
          .toLowerCase()
          .replace(/[^a-z0-9]/g, '')
      : '';
  if (ext === '') ext = fallback;
  if (base === '') base = 'asset';
  if (RESERVED.test(base)) base = '_' + base;
  base = stripDots([...base].slice(0, 80).join('').trim()) || 'asset';
  return { base, ext };
}

/** "assets/<name>", or with "-2", "-3" … when the name (ignoring case) is already taken. */
export function uniqueAssetPath(name: { base: string; ext: string }, taken: Set<string>): string {
  const suffix = name.ext ? '.' + name.ext : '';
  let path = `assets/${name.base}${suffix}`;
  for (let n = 2; taken.has(path.toLowerCase()); n++) path = `assets/${name.base}-${n}${suffix}`;
  taken.add(path.toLowerCase());
  return path;
}
