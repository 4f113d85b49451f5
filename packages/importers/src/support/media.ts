// Media type sniffing, image sizes and the one-URI-per-file rule.
import type { Asset } from '@dunmarrow/zoz';

const ascii = (bytes: Uint8Array, from: number, to: number) => String.fromCharCode(...bytes.subarray(from, to));

export function sniffMime(bytes: Uint8Array): string {
  if (bytes.length < 12) return 'application/octet-stream';
  if (bytes[0] === 137 && ascii(bytes, 1, 4) === 'PNG') return 'image/png';
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
  const head4 = ascii(bytes, 0, 4);
  if (head4 === 'GIF8') return 'image/gif';
  if (head4 === 'RIFF' && ascii(bytes, 8, 12) === 'WEBP') return 'image/webp';
  if (head4 === 'RIFF' && ascii(bytes, 8, 12) === 'WAVE') return 'audio/wav';
  if (ascii(bytes, 4, 8) === 'ftyp') {
    const brand = ascii(bytes, 8, 12);
    return brand === 'M4A ' || brand === 'M4B ' ? 'audio/mp4' : 'video/mp4';
  }
  if (ascii(bytes, 0, 3) === 'ID3' || (bytes[0] === 255 && (bytes[1]! & 0xe0) === 0xe0)) return 'audio/mpeg';
  if (head4 === 'OggS') return 'audio/ogg';
  if (bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 3 && bytes[3] === 4) return 'application/zip';
  if (isSvg(bytes)) return 'image/svg+xml';
  return 'application/octet-stream';
}

const lenient = new TextDecoder('utf-8');

function isSvg(bytes: Uint8Array): boolean {
  let text = lenient
    .decode(bytes.subarray(0, 512))
    .replace(/^\ufeff/, '')
    .trimStart();
  if (text.startsWith('<?xml') && text.includes('<svg')) return true;
  text = text.replace(/^<\?xml[^>]*\?>\s*/, '');
  for (;;) {
    const comment = /^<!--[\s\S]*?-->\s*/.exec(text);
    if (!comment) break;
    text = text.slice(comment[0].length);
  }
  text = text.replace(/^<!DOCTYPE\s+svg[^>]*>\s*/i, '');
  return /^<svg[\s>]/.test(text);
}

const EXTENSIONS: Record<string, string> = {
  'image/png': '.png',
  'image/jpeg': '.jpg',
  'image/gif': '.gif',
  'image/webp': '.webp',
  'image/svg+xml': '.svg',
  'audio/mpeg': '.mp3',
  'audio/wav': '.wav',
  'audio/mp4': '.m4a',
  'audio/ogg': '.ogg',
  'video/mp4': '.mp4',
};

export function extensionFor(mime: string): string | undefined {
  return Object.hasOwn(EXTENSIONS, mime) ? EXTENSIONS[mime] : undefined;
}

export function mediaKind(mime: string): 'image' | 'audio' | 'video' | undefined {
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('video/')) return 'video';
  return undefined;
}

export interface ImageSize {
  width: number;
  height: number;
}

const SOF = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

export function imageSize(bytes: Uint8Array, mime: string): ImageSize | undefined {
  try {
    const be16 = (o: number) => (bytes[o]! << 8) | bytes[o + 1]!;
    if (mime === 'image/png') {
      if (bytes.length < 24) return undefined;
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      return positive(view.getUint32(16), view.getUint32(20));
    }
    if (mime === 'image/gif') {
      if (bytes.length < 10) return undefined;
      return positive(bytes[6]! | (bytes[7]! << 8), bytes[8]! | (bytes[9]! << 8));
    }
    if (mime === 'image/jpeg') {
      let at = 2;
      while (bytes.length - at >= 10) {
        if (bytes[at] !== 0xff) return undefined;
        const marker = bytes[at + 1]!;
        if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
          at += 2;
          continue;
        }
        if (SOF.has(marker)) return positive(be16(at + 7), be16(at + 5));
        const length = be16(at + 2);
        // A length below 2 would not move the walk forward.
        if (length < 2) return undefined;
        at += 2 + length;
      }
      return undefined;
    }
    if (mime === 'image/svg+xml') return svgSize(lenient.decode(bytes.subarray(0, 4096)));
  } catch {
    return undefined;
  }
  return undefined;
}

function positive(width: number, height: number): ImageSize | undefined {
  return Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0 ? { width, height } : undefined;
}

function svgSize(text: string): ImageSize | undefined {
  const tag = /<svg\b[^>]*>/i.exec(text)?.[0];
  if (!tag) return undefined;
  const attr = (name: string) => new RegExp(`\\s${name}\\s*=\\s*["']([^"']*)["']`, 'i').exec(tag)?.[1]?.trim();
  const num = (value: string | undefined) => {
    const m = value === undefined ? null : /^([0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)(px)?$/.exec(value);
    return m ? Number(m[1]) : undefined;
  };
  const width = num(attr('width'));
  const height = num(attr('height'));
  if (width !== undefined && height !== undefined) {
    const size = positive(width, height);
    if (size) return size;
  }
  const box = attr('viewBox')
    ?.split(/[\s,]+/)
    .map(Number);
  if (box && box.length >= 4) return positive(box[2]!, box[3]!);
  return undefined;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export interface MediaAssetBytes {
  uri: string;
  bytes?: Uint8Array;
}

export function collectMediaBytes(assets: Iterable<MediaAssetBytes>): Map<string, Uint8Array> {
  const out = new Map<string, Uint8Array>();
  for (const asset of assets) {
    if (!asset.bytes) continue;
    const known = out.get(asset.uri);
    if (known && !sameBytes(known, asset.bytes))
      throw new Error('Native media has conflicting bytes for the same ZOZ URI.');
    out.set(asset.uri, asset.bytes);
  }
  return out;
}

export interface ExistingMedia {
  uri: string;
  bytes?: Uint8Array;
}

export function uniqueMediaUri(
  desired: string,
  assetId: string,
  bytes: Uint8Array,
  existing: Iterable<ExistingMedia | Asset>,
): string {
  const list = [...existing] as ExistingMedia[];
  const lower = desired.toLowerCase();
  const same = list.filter((a) => typeof a.uri === 'string' && a.uri.toLowerCase() === lower);
  if (same.length === 0) return desired;
  const match = same.find((a) => a.bytes && sameBytes(a.bytes, bytes));
  if (match) return match.uri;
  const last = desired.split('/').pop() ?? desired;
  const fallback = `assets/${encodeURIComponent(assetId)}/${last}`;
  const clash = list.find((a) => a.uri === fallback);
  if (clash && !(clash.bytes && sameBytes(clash.bytes, bytes)))
    throw new Error('Conflicting native source media identity.');
  return fallback;
}
