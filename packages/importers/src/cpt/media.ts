// Media records: their data files (nested containers unpacked once per path) and their assets.
import { isObjectRef, PropertyId, type ObjectRecord } from '@dunmarrow/cpt-engine';
import { NestedArchiveTooLargeError, unpackMediaContainer } from '../package/media.js';
import { extensionFor, imageSize, mediaKind, sniffMime, uniqueMediaUri } from '../support/media.js';
import type { CptImporter, DataFileResult, ImportedMedia } from './context.js';

export type { DataFileResult } from './context.js';

const PREFIXES = ['compressed_data/', 'uncompressed_data/', ''];

/** Names stay inside the package: no parent steps, no absolute or backslash paths. */
function safeName(name: string): boolean {
  return (
    name !== '' &&
    !name.startsWith('/') &&
    !name.includes('\\') &&
    !name.split('/').some((s) => s === '..' || s === '.' || s === '')
  );
}

const isZip = (b: Uint8Array) => b.length >= 4 && b[0] === 0x50 && b[1] === 0x4b && b[2] === 3 && b[3] === 4;

async function lookUp(ctx: CptImporter, name: string): Promise<DataFileResult> {
  if (!safeName(name)) return { status: 'missing' };
  for (const prefix of PREFIXES) {
    const path = prefix + name;
    if (!(await ctx.reader.exists(path))) continue;
    let bytes: Uint8Array;
    try {
      bytes = await ctx.reader.readBytes(path);
    } catch (error) {
      return { status: 'invalid', path, message: error instanceof Error ? error.message : String(error) };
    }
    if (!isZip(bytes)) return { status: 'read', path, bytes };
    const unpacked = await unpackMediaContainer(bytes, ctx.budget);
    switch (unpacked.status) {
      case 'read':
        return { status: 'read', path, bytes: unpacked.bytes };
      case 'notArchive':
        return { status: 'read', path, bytes };
      case 'noEntry':
        return { status: 'missing' };
      case 'tooLarge': {
        const reason = new NestedArchiveTooLargeError(unpacked).message
          .replace(/^The media container was not unpacked: /, '')
          .replace(/\.$/, '');
        return {
          status: 'refused',
          path,
          reason,
          details: {
            entry: unpacked.path,
            sizeBytes: unpacked.sizeBytes,
            limit: unpacked.limit,
            limitBytes: unpacked.limitBytes,
          },
        };
      }
      case 'invalidEntry':
        return { status: 'invalid', path, message: unpacked.message };
    }
  }
  return { status: 'missing' };
}

/** A data file by its stored name, expanded once per path for the whole import. */
export function readDataFile(ctx: CptImporter, name: string): Promise<DataFileResult> {
  let pending = ctx.dataFiles.get(name);
  if (!pending) {
    pending = lookUp(ctx, name);
    ctx.dataFiles.set(name, pending);
  }
  return pending;
}

const DATA_PROPS = {
  image: [PropertyId.IMAGE_DATA, PropertyId.IMAGE_DATA_ALT],
  audio: [PropertyId.MEDIA_DATA, PropertyId.IMAGE_DATA, PropertyId.IMAGE_DATA_ALT],
  video: [PropertyId.MEDIA_DATA, PropertyId.IMAGE_DATA, PropertyId.IMAGE_DATA_ALT],
};

function baseName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

function correctedName(name: string, mime: string): string {
  const ext = extensionFor(mime);
  if (!ext) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const current = dot > 0 ? name.slice(dot).toLowerCase() : '';
  if (current === ext || (ext === '.jpg' && current === '.jpeg')) return name;
  return stem + ext;
}

/** The media of a record, read once; undefined with a finding when it cannot be imported. */
export async function readMedia(
  ctx: CptImporter,
  record: ObjectRecord | undefined,
  kind: 'image' | 'audio' | 'video',
  owner: string,
): Promise<ImportedMedia | undefined> {
  if (!record) {
    ctx.issue('warn', 'media.missing-record', `"${owner}" references no media record.`);
    return undefined;
  }
  if (ctx.mediaByRecord.has(record.id)) return ctx.mediaByRecord.get(record.id) ?? undefined;
  ctx.mediaByRecord.set(record.id, null);
  const fileName = ctx.text(record, PropertyId.FILE_NAME) || `${kind}-${record.id}`;
  let found: DataFileResult = { status: 'missing' };
  for (const prop of DATA_PROPS[kind]) {
    const dataRef = record.value(prop, 2);
    const data = isObjectRef(dataRef) ? ctx.get(dataRef) : undefined;
    const name = data ? ctx.text(data, PropertyId.DATA_FILE) : undefined;
    if (!name) continue;
    found = await readDataFile(ctx, name);
    if (found.status !== 'missing') break;
  }
  if (found.status === 'refused') {
    ctx.issue(
      'warn',
      'media.missing-data',
      `Media file "${fileName}" was not imported: its container ${found.path} was not unpacked because ${found.reason}.`,
      { record, details: found.details },
    );
    return undefined;
  }
  if (found.status === 'invalid') {
    ctx.issue(
      'warn',
      'media.missing-data',
      `Media file "${fileName}" was not imported: its container ${found.path} is damaged (${found.message}).`,
      { record },
    );
    return undefined;
  }
  if (found.status === 'missing') {
    ctx.issue('warn', 'media.missing-data', `Media file "${fileName}" is referenced but not stored in the .cpt.`, {
      record,
    });
    return undefined;
  }
  const bytes = found.bytes;
  const mime = sniffMime(bytes);
  const type = mediaKind(mime) ?? kind;
  const assetId = `asset-${record.id}`;
  const desired = `assets/${encodeURIComponent(correctedName(baseName(fileName), mime))}`;
  const uri = uniqueMediaUri(desired, assetId, bytes, ctx.assets);
  const size = type === 'image' ? imageSize(bytes, mime) : undefined;
  const width = size?.width ?? positive(ctx.number(record, PropertyId.ASSET_WIDTH, 5));
  const height = size?.height ?? positive(ctx.number(record, PropertyId.ASSET_HEIGHT, 5));
  const duration = ctx.number(record, PropertyId.VIDEO_DURATION_MS, 3);
  const originalPath = ctx.text(record, PropertyId.FILE_PATH);
  const asset: Record<string, unknown> & { id: string; uri: string; bytes?: Uint8Array } = {
    id: assetId,
    type,
    uri,
    availability: 'present',
    ...(mime !== 'application/octet-stream' ? { mimeType: mime } : {}),
    sizeBytes: bytes.length,
    ...(width && height ? { width, height } : {}),
    ...(duration !== undefined && duration > 0 ? { durationSeconds: duration / 1000 } : {}),
    sourceRef: ctx.ref(record),
    ...(originalPath ? { vendorExtensions: { captivateModern: { originalPath } } } : {}),
    bytes,
  };
  ctx.assets.push(asset);
  const media: ImportedMedia = {
    assetId,
    uri,
    bytes,
    kind: type === 'image' || type === 'audio' || type === 'video' ? type : kind,
    ...(width && height ? { width, height } : {}),
  };
  ctx.mediaByRecord.set(record.id, media);
  return media;
}

function positive(v: number | undefined): number | undefined {
  return v !== undefined && v > 0 ? v : undefined;
}
