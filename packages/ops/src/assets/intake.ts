// Asset intake: files recognised by content, limited, made safe, stored once by content and recorded in one batch.
import { InvalidOperationError } from '../errors';
import { isObject, type JsonObject, type JsonValue } from '../json';
import type { OperationLog } from '../log';
import { applyOperation } from '../operations';
import { sha256Hex } from '../project/hash';
import type { ProjectStore } from '../project/store';
import type { DocumentOperation } from '../types';
import { sanitizeSvg, findSvgRoot } from './svg';

export const IMAGE_LIMIT = 25_000_000;
export const MEDIA_LIMIT = 50_000_000;
export const CAPTIONS_LIMIT = 5_000_000;
export const MAX_IMAGE_SIDE = 16_384;

export type AssetType = 'image' | 'audio' | 'video' | 'captions';

interface Recognised {
  type: AssetType;
  mimeType: string;
  extension: string;
}

const ascii = (bytes: Uint8Array, at: number, text: string) =>
  text.split('').every((c, i) => bytes[at + i] === c.charCodeAt(0));
const noNulAtStart = (bytes: Uint8Array) => !bytes.subarray(0, 4096).includes(0);

export function recogniseImage(bytes: Uint8Array): Recognised | undefined {
  if ([137, 80, 78, 71, 13, 10, 26, 10].every((b, i) => bytes[i] === b))
    return { type: 'image', mimeType: 'image/png', extension: 'png' };
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff)
    return { type: 'image', mimeType: 'image/jpeg', extension: 'jpg' };
  if (ascii(bytes, 0, 'GIF87a') || ascii(bytes, 0, 'GIF89a'))
    return { type: 'image', mimeType: 'image/gif', extension: 'gif' };
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP'))
    return { type: 'image', mimeType: 'image/webp', extension: 'webp' };
  if (bytes.length >= 5 && noNulAtStart(bytes)) {
    const head = new TextDecoder('utf-8').decode(bytes.subarray(0, 65_536));
    if (findSvgRoot(head) !== undefined) return { type: 'image', mimeType: 'image/svg+xml', extension: 'svg' };
  }
  return undefined;
}

export function recogniseMedia(bytes: Uint8Array): Recognised | undefined {
  if (ascii(bytes, 0, 'ID3') || (bytes[0] === 0xff && [0xfb, 0xf3, 0xf2, 0xfa].includes(bytes[1]!)))
    return { type: 'audio', mimeType: 'audio/mpeg', extension: 'mp3' };
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WAVE'))
    return { type: 'audio', mimeType: 'audio/wav', extension: 'wav' };
  if (ascii(bytes, 0, 'OggS')) return { type: 'audio', mimeType: 'audio/ogg', extension: 'ogg' };
  if (ascii(bytes, 4, 'ftyp')) return { type: 'video', mimeType: 'video/mp4', extension: 'mp4' };
  if (bytes[0] === 0x1a && bytes[1] === 0x45 && bytes[2] === 0xdf && bytes[3] === 0xa3)
    return { type: 'video', mimeType: 'video/webm', extension: 'webm' };
  return undefined;
}

// ---- dimensions ----

const be32 = (b: Uint8Array, at: number) =>
  ((b[at]! << 24) >>> 0) + (b[at + 1]! << 16) + (b[at + 2]! << 8) + b[at + 3]!;
const be16 = (b: Uint8Array, at: number) => (b[at]! << 8) + b[at + 1]!;
const le16 = (b: Uint8Array, at: number) => b[at]! + (b[at + 1]! << 8);
const le24 = (b: Uint8Array, at: number) => b[at]! + (b[at + 1]! << 8) + (b[at + 2]! << 16);
const JPEG_FRAMES = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

function svgDimensions(bytes: Uint8Array): { width: number; height: number } | undefined {
  const head = new TextDecoder('utf-8').decode(bytes.subarray(0, 65_536));
  const tail = bytes.length > 65_536 ? new TextDecoder('utf-8').decode(bytes.subarray(bytes.length - 65_536)) : '';
  const start = findSvgRoot(head);
  if (start === undefined) return undefined;
  let k = start;
  let quote = '';
  for (; k < head.length; k++) {
    const c = head[k]!;
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '>') break;
  }
  if (k >= head.length) return undefined;
  const tag = head.slice(start, k + 1);
  if (!tag.endsWith('/>') && !head.includes('</svg>') && !tail.includes('</svg>')) return undefined;
  const attr = (n: string) => new RegExp(`\\s${n}\\s*=\\s*(["'])(.*?)\\1`).exec(tag)?.[2];
  const num = (v: string | undefined) =>
    v !== undefined && /^\s*[0-9]*\.?[0-9]+(px)?\s*$/.test(v) ? parseFloat(v) : NaN;
  const w = num(attr('width'));
  const h = num(attr('height'));
  if (w > 0 && h > 0) return { width: w, height: h };
  const box = attr('viewBox')
    ?.trim()
    .split(/[\s,]+/)
    .map(Number);
  if (box && box.length === 4 && box[2]! > 0 && box[3]! > 0) return { width: box[2]!, height: box[3]! };
  return undefined;
}

export function imageDimensions(bytes: Uint8Array, mimeType: string): { width: number; height: number } | undefined {
  switch (mimeType) {
    case 'image/png':
      if (bytes.length < 33 || be32(bytes, 8) !== 13 || !ascii(bytes, 12, 'IHDR')) return undefined;
      return { width: be32(bytes, 16), height: be32(bytes, 20) };
    case 'image/gif':
      return bytes.length < 10 ? undefined : { width: le16(bytes, 6), height: le16(bytes, 8) };
    case 'image/jpeg': {
      let at = 2;
      while (at < bytes.length) {
        if (bytes[at] !== 0xff) return undefined;
        while (bytes[at] === 0xff && at < bytes.length) at++;
        const marker = bytes[at]!;
        const start = at - 1;
        if (JPEG_FRAMES.has(marker)) {
          if (start + 9 > bytes.length) return undefined;
          return { height: be16(bytes, start + 5), width: be16(bytes, start + 7) };
        }
        if (marker === 0xd8 || marker === 0xd9 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
          at++;
          continue;
        }
        const length = be16(bytes, at + 1);
        if (length < 2) return undefined;
        at = at + 1 + length;
      }
      return undefined;
    }
    case 'image/webp': {
      if (bytes.length < 25) return undefined;
      if (ascii(bytes, 12, 'VP8X') && bytes.length >= 30)
        return { width: 1 + le24(bytes, 24), height: 1 + le24(bytes, 27) };
      if (ascii(bytes, 12, 'VP8 ') && bytes.length >= 30)
        return { width: le16(bytes, 26) & 0x3fff, height: le16(bytes, 28) & 0x3fff };
      if (ascii(bytes, 12, 'VP8L')) {
        const b = bytes;
        return {
          width: 1 + (((b[22]! & 0x3f) << 8) | b[21]!),
          height: 1 + (((b[24]! & 0x0f) << 10) | (b[23]! << 2) | ((b[22]! & 0xc0) >> 6)),
        };
      }
      return undefined;
    }
    case 'image/svg+xml':
      return svgDimensions(bytes);
    default:
      return undefined;
  }
}

// ---- names and ids ----

function slugOf(name: string | undefined, type: AssetType): string {
  const last = (name ?? '').split(/[/\\]/).pop() ?? '';
  let slug = last
    .replace(/\.[A-Za-z0-9]{1,8}$/, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 48)
    .replace(/^-+|-+$/g, '');
  if (slug === '') slug = 'image';
  if (type !== 'image' && slug === 'image' && !/image/i.test(name ?? '')) slug = type;
  return slug;
}

function assetsOf(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.assets) ? doc.assets.filter(isObject) : [];
}

/** Every id in the document at any depth: a new asset id must clash with none of them. */
function allIds(doc: JsonObject): Set<string> {
  const ids = new Set<string>();
  const stack: unknown[] = [doc];
  while (stack.length > 0) {
    const v = stack.pop();
    if (Array.isArray(v)) stack.push(...v);
    else if (isObject(v)) {
      if (typeof v.id === 'string') ids.add(v.id);
      for (const [k, m] of Object.entries(v))
        if (k !== 'vendorExtensions' && (isObject(m) || Array.isArray(m))) stack.push(m);
    }
  }
  return ids;
}

function freeId(doc: JsonObject, wished: string | undefined, hash8: string): string {
  const base = wished?.trim() || `asset-${hash8}`;
  const taken = allIds(doc);
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

async function storedHash(store: ProjectStore, path: string): Promise<string | undefined> {
  try {
    return await sha256Hex(await store.readFile(path));
  } catch {
    return undefined;
  }
}

/** "assets/{hash8}-{slug}.{ext}", or the first suffix that is free or already holds the same bytes. */
async function fileNameFor(
  doc: JsonObject,
  store: ProjectStore,
  name: string | undefined,
  type: AssetType,
  extension: string,
  sha: string,
): Promise<{ uri: string; exists: boolean }> {
  const slug = slugOf(name, type);
  const listing = new Set((await store.list('assets').catch(() => [] as string[])).map((p) => p.toLowerCase()));
  for (let n = 1; ; n++) {
    const uri = `assets/${sha.slice(0, 8)}-${slug}${n === 1 ? '' : `-${n}`}.${extension}`;
    const lower = uri.toLowerCase();
    const usedByOther = assetsOf(doc).some(
      (a) => typeof a.uri === 'string' && a.uri.toLowerCase() === lower && a.sha256 !== sha,
    );
    if (usedByOther) continue;
    const present = listing.has(lower) || (await store.exists(uri));
    if (!present) return { uri, exists: false };
    if ((await storedHash(store, uri)) === sha) return { uri, exists: true };
  }
}

// ---- adding ----

export interface IntakeContext {
  doc: JsonObject;
  store: ProjectStore;
  name?: string;
  bytes: Uint8Array;
  id?: string;
  edit?: (label: string, ops: DocumentOperation[]) => unknown;
  log?: OperationLog;
}

export interface IntakeResult {
  asset: JsonObject;
  assetId: string;
  uri: string;
  mimeType: string;
  sizeBytes: number;
  sha256: string;
  width?: number;
  height?: number;
  type?: AssetType;
  altText?: string;
  decorative?: boolean;
  deduplicated: boolean;
  sanitized?: boolean;
  removedSvgFeatures?: string[];
  ops: DocumentOperation[];
}

const quoted = (name: string | undefined) => (name ? ` "${name}"` : '');

function applyBatch(ctx: IntakeContext, label: string, ops: DocumentOperation[]): void {
  if (ctx.edit) ctx.edit(label, ops);
  else if (ctx.log) ctx.log.transaction(ctx.doc, label, ops);
  else for (const op of ops) applyOperation(ctx.doc, op);
}

async function store(
  ctx: IntakeContext,
  stored: Uint8Array,
  kind: Recognised,
  extra: JsonObject,
  label: (id: string) => string,
): Promise<Omit<IntakeResult, 'type'>> {
  const sha = await sha256Hex(stored);
  const reuse = assetsOf(ctx.doc).find(
    (a) => a.type === kind.type && a.sha256 === sha && (a.availability === undefined || a.availability === 'present'),
  );
  if (reuse) {
    if (typeof reuse.uri === 'string' && !(await ctx.store.exists(reuse.uri)))
      await ctx.store.writeFile(reuse.uri, stored);
    return {
      asset: reuse,
      assetId: String(reuse.id),
      uri: String(reuse.uri),
      mimeType: String(reuse.mimeType),
      sizeBytes: stored.length,
      sha256: sha,
      deduplicated: true,
      ops: [],
    };
  }
  const { uri, exists } = await fileNameFor(ctx.doc, ctx.store, ctx.name, kind.type, kind.extension, sha);
  const id = freeId(ctx.doc, ctx.id, sha.slice(0, 8));
  if (!exists) await ctx.store.writeFile(uri, stored);
  const asset: JsonObject = {
    id,
    type: kind.type,
    uri,
    availability: 'present',
    mimeType: kind.mimeType,
    sizeBytes: stored.length,
    sha256: sha,
    ...extra,
  };
  const ops: DocumentOperation[] = Array.isArray(ctx.doc.assets)
    ? [{ kind: 'insert', target: { type: 'document' }, prop: ['assets'], index: ctx.doc.assets.length, value: asset }]
    : [{ kind: 'set', target: { type: 'document' }, prop: ['assets'], after: [asset] }];
  applyBatch(ctx, label(id), ops);
  const recorded = assetsOf(ctx.doc).find((a) => a.id === id) ?? asset;
  return {
    asset: recorded,
    assetId: id,
    uri,
    mimeType: kind.mimeType,
    sizeBytes: stored.length,
    sha256: sha,
    deduplicated: false,
    ops,
  };
}

function checkedImage(
  bytes: Uint8Array,
  name: string | undefined,
): { stored: Uint8Array; kind: Recognised; width: number; height: number; sanitized?: boolean; removed?: string[] } {
  if (!(bytes instanceof Uint8Array) || bytes.length === 0) {
    throw new InvalidOperationError(
      `Image asset${quoted(name)} is empty. Try: provide a non-empty PNG, JPEG, GIF, WebP, or SVG byte buffer.`,
    );
  }
  if (bytes.length > IMAGE_LIMIT) {
    throw new InvalidOperationError(
      `Image asset${quoted(name)} exceeds the 25 MB limit (${bytes.length} bytes > ${IMAGE_LIMIT} bytes). Try: resize or compress the image to 25 MB or smaller.`,
    );
  }
  const kind = recogniseImage(bytes);
  if (!kind)
    throw new InvalidOperationError(
      `Unsupported image format for${quoted(name)}: bytes do not match PNG, JPEG, GIF, WebP, or SVG. Try: supply a valid PNG, JPEG, GIF, WebP, or SVG image.`,
    );
  let stored = bytes;
  let sanitized: boolean | undefined;
  let removed: string[] | undefined;
  if (kind.mimeType === 'image/svg+xml') {
    const clean = sanitizeSvg(bytes, name);
    stored = clean.bytes;
    sanitized = clean.sanitized;
    removed = clean.removed;
  }
  const size = imageDimensions(stored, kind.mimeType);
  if (!size || !(size.width > 0) || !(size.height > 0)) {
    throw new InvalidOperationError(
      `Unable to read positive pixel dimensions from ${kind.mimeType} header. Try: provide a valid image with non-zero width and height.`,
    );
  }
  if (size.width > MAX_IMAGE_SIDE || size.height > MAX_IMAGE_SIDE) {
    throw new InvalidOperationError(
      `Image dimensions exceed the ${MAX_IMAGE_SIDE} pixel limit. Try: resize the image so both dimensions are between 1 and ${MAX_IMAGE_SIDE} pixels.`,
    );
  }
  const result: ReturnType<typeof checkedImage> = { stored, kind, width: size.width, height: size.height };
  if (sanitized !== undefined) result.sanitized = sanitized;
  if (removed !== undefined) result.removed = removed;
  return result;
}

export async function addImageAsset(
  ctx: IntakeContext & { altText?: string; decorative?: boolean },
): Promise<IntakeResult> {
  const alt = typeof ctx.altText === 'string' ? ctx.altText.trim() : '';
  const image = checkedImage(ctx.bytes, ctx.name);
  if (alt !== '' && ctx.decorative === true) {
    throw new InvalidOperationError(
      'Cannot specify both non-empty altText and decorative: true on an image asset. Try: provide either altText or decorative: true, not both.',
    );
  }
  const extra: JsonObject = { width: image.width, height: image.height };
  if (alt) extra.altText = alt;
  const result: IntakeResult = {
    ...(await store(ctx, image.stored, image.kind, extra, (id) => `Add image asset ${id}`)),
    width: image.width,
    height: image.height,
  };
  if (alt) result.altText = alt;
  if (ctx.decorative !== undefined) result.decorative = ctx.decorative;
  if (image.sanitized !== undefined) {
    result.sanitized = image.sanitized;
    result.removedSvgFeatures = image.removed ?? [];
  }
  return result;
}

export async function addMediaAsset(
  ctx: IntakeContext & { kind?: 'audio' | 'video'; altText?: string },
): Promise<IntakeResult> {
  const { bytes, name } = ctx;
  if (!(bytes instanceof Uint8Array) || bytes.length === 0)
    throw new InvalidOperationError(
      `Media asset${quoted(name)} is empty. Try: provide a non-empty MP3, WAV, Ogg, MP4, or WebM byte buffer.`,
    );
  if (bytes.length > MEDIA_LIMIT) {
    throw new InvalidOperationError(
      `Media asset${quoted(name)} exceeds the 50 MB limit (${bytes.length} bytes > ${MEDIA_LIMIT} bytes). Try: compress or trim the media file to 50 MB or smaller.`,
    );
  }
  const kind = recogniseMedia(bytes);
  if (!kind) {
    throw new InvalidOperationError(
      `Unsupported media format for${quoted(name)}: bytes do not match MP3, WAV, Ogg, MP4, or WebM. Try: supply a valid MP3, WAV, or Ogg audio file, or an MP4 or WebM video file.`,
    );
  }
  if (ctx.kind !== undefined && ctx.kind !== kind.type) {
    throw new InvalidOperationError(
      `Media asset for${quoted(name)} is ${kind.type} (${kind.mimeType}), not ${ctx.kind}. Try: choose a valid ${ctx.kind} file.`,
    );
  }
  const alt = typeof ctx.altText === 'string' ? ctx.altText.trim() : '';
  const extra: JsonObject = alt ? { altText: alt } : {};
  const result: IntakeResult = {
    ...(await store(ctx, bytes, kind, extra, (id) => `Add ${kind.type} asset ${id}`)),
    type: kind.type,
  };
  if (alt) result.altText = alt;
  return result;
}

export async function addCaptionsAsset(ctx: IntakeContext): Promise<IntakeResult> {
  const { bytes, name } = ctx;
  if (!(bytes instanceof Uint8Array) || bytes.length === 0)
    throw new InvalidOperationError(
      `Captions asset${quoted(name)} is empty. Try: provide a non-empty WebVTT (.vtt) file.`,
    );
  if (bytes.length > CAPTIONS_LIMIT) {
    throw new InvalidOperationError(
      `Captions asset${quoted(name)} exceeds the 5 MB limit (${bytes.length} bytes > ${CAPTIONS_LIMIT} bytes). Try: shorten the captions file to 5 MB or smaller.`,
    );
  }
  if (!noNulAtStart(bytes)) {
    throw new InvalidOperationError(
      `Unsupported captions format for${quoted(name)}: file contains binary NUL bytes. Try: supply a UTF-8 WebVTT (.vtt) file starting with WEBVTT.`,
    );
  }
  const head = new TextDecoder('utf-8').decode(bytes.subarray(0, 64)).replace(/^\uFEFF/, '');
  if (!/^WEBVTT($|[ \t\r\n])/.test(head)) {
    throw new InvalidOperationError(
      `Unsupported captions format for${quoted(name)}: bytes do not start with WEBVTT. Try: supply a UTF-8 WebVTT (.vtt) captions file starting with WEBVTT.`,
    );
  }
  return store(
    ctx,
    bytes,
    { type: 'captions', mimeType: 'text/vtt', extension: 'vtt' },
    {},
    (id) => `Add captions asset ${id}`,
  );
}

// ---- replacing ----

export async function replaceImageAsset(ctx: {
  doc: JsonObject;
  store: ProjectStore;
  assetId: string;
  objectName?: string;
  fileName: string;
  bytes: Uint8Array;
  edit: (label: string, ops: DocumentOperation[]) => unknown;
  decode?: (bytes: Uint8Array, mimeType: string) => Promise<{ width: number; height: number } | undefined>;
}) {
  const { doc, fileName, bytes } = ctx;
  if (!(bytes instanceof Uint8Array) || bytes.length === 0) {
    throw new InvalidOperationError(
      `Image asset${quoted(fileName)} is empty. Try: provide a non-empty PNG, JPEG, GIF, WebP, or SVG byte buffer.`,
    );
  }
  if (bytes.length > IMAGE_LIMIT) {
    throw new InvalidOperationError(
      `Image asset${quoted(fileName)} exceeds the 25 MB limit (${bytes.length} bytes > ${IMAGE_LIMIT} bytes). Try: resize or compress the image to 25 MB or smaller.`,
    );
  }
  const assets = assetsOf(doc);
  const position = assets.findIndex((a) => a.id === ctx.assetId);
  if (position < 0) throw new InvalidOperationError(`Asset "${ctx.assetId}" not found in document.assets`);
  const old = assets[position]!;
  const kind = recogniseImage(bytes);
  if (!kind)
    throw new InvalidOperationError(
      `Unsupported image format for${quoted(fileName)}: bytes do not match PNG, JPEG, GIF, WebP, or SVG. Try: supply a valid PNG, JPEG, GIF, WebP, or SVG image.`,
    );
  let stored = bytes;
  let sanitized: boolean | undefined;
  let removedSvgFeatures: string[] | undefined;
  if (kind.mimeType === 'image/svg+xml') {
    const clean = sanitizeSvg(bytes, fileName);
    stored = clean.bytes;
    sanitized = clean.sanitized;
    removedSvgFeatures = clean.removed;
  }
  let size = imageDimensions(stored, kind.mimeType);
  if (!size && ctx.decode) size = await ctx.decode(stored, kind.mimeType);
  if (!size || !(size.width > 0) || !(size.height > 0)) {
    throw new InvalidOperationError(
      `Unable to decode image dimensions for ${kind.mimeType}. Try: provide a valid image with non-zero width and height.`,
    );
  }
  if (size.width > MAX_IMAGE_SIDE || size.height > MAX_IMAGE_SIDE) {
    throw new InvalidOperationError(
      `Image dimensions exceed the ${MAX_IMAGE_SIDE} pixel limit. Try: resize the image so both dimensions are between 1 and ${MAX_IMAGE_SIDE} pixels.`,
    );
  }
  const sha = await sha256Hex(stored);
  const stemOf = (path: string) => (path.split(/[/\\]/).pop() ?? '').replace(/\.[^.]*$/, '');
  let stem = stemOf(typeof old.uri === 'string' ? old.uri : '') || stemOf(fileName);
  stem =
    stem
      .replace(/[^A-Za-z0-9._-]+/g, '-')
      .replace(/^-+|-+$/g, '')
      .replace(/-\d+$/, '') || 'image';
  const newExt = /\.([A-Za-z0-9]+)$/.exec(fileName)?.[1]?.toLowerCase();
  const sameType = newExt && recogniseExtension(newExt) === kind.mimeType;
  const extension = sameType ? newExt! : kind.extension;
  let uri: string;
  for (let n = 1; ; n++) {
    uri = `assets/${stem}${n === 1 ? '' : `-${n}`}.${extension}`;
    const lower = uri.toLowerCase();
    if (assets.some((a) => typeof a.uri === 'string' && a.uri.toLowerCase() === lower)) continue;
    if (await ctx.store.exists(uri)) continue;
    break;
  }
  await ctx.store.writeFile(uri, stored);
  const target = { type: 'asset' as const, id: ctx.assetId };
  const ops: DocumentOperation[] = [];
  const next: Record<string, JsonValue> = {
    uri,
    mimeType: kind.mimeType,
    sizeBytes: stored.length,
    sha256: sha,
    width: size.width,
    height: size.height,
    availability: 'present',
  };
  for (const [k, v] of Object.entries(next)) {
    if (JSON.stringify(old[k]) === JSON.stringify(v)) continue;
    const op: DocumentOperation = { kind: 'set', target, prop: [k], after: v };
    if (old[k] !== undefined) op.before = old[k];
    ops.push(op);
  }
  if (old.containerUri !== undefined)
    ops.push({ kind: 'set', target, prop: ['containerUri'], before: old.containerUri });
  let removedOmissionIndex: number | undefined;
  if (old.availability === 'missing' && Array.isArray(doc.omissions)) {
    const at = doc.omissions.findIndex((o) => isObject(o) && o.path === `/assets/${position}`);
    if (at >= 0) {
      removedOmissionIndex = at;
      ops.push({ kind: 'remove', target: { type: 'document' }, prop: ['omissions'], index: at });
    }
  }
  if (ops.length > 0) ctx.edit(`Replace image ${ctx.objectName?.trim() || ctx.assetId}`, ops);
  const result: Record<string, unknown> = {
    uri,
    mimeType: kind.mimeType,
    sizeBytes: stored.length,
    sha256: sha,
    width: size.width,
    height: size.height,
    removedOmissionIndex,
  };
  if (sanitized !== undefined) {
    result.sanitized = sanitized;
    result.removedSvgFeatures = removedSvgFeatures;
  }
  return result;
}

function recogniseExtension(ext: string): string | undefined {
  return (
    {
      png: 'image/png',
      jpg: 'image/jpeg',
      jpeg: 'image/jpeg',
      gif: 'image/gif',
      webp: 'image/webp',
      svg: 'image/svg+xml',
    } as Record<string, string>
  )[ext];
}
