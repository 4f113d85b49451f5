// Unpacking an archive held in memory. The entries of a course archive are stored, so each file is
// a view into the archive's bytes rather than a copy: a half-gigabyte archive is not held twice.
// Every entry's CRC-32 is checked when it is read.
import { inflateSync } from 'fflate';
import { crc32 } from '../package/zip';

export const UNREADABLE_ZIP = 'invalid zip data';

const EOCD = 0x06054b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

export interface ZipEntryRecord {
  name: string;
  method: number;
  crc: number;
  compressedSize: number;
  size: number;
  localOffset: number;
}

function fail(detail: string): never {
  throw new Error(`${UNREADABLE_ZIP}: ${detail}`);
}

/** The central directory: every record, duplicates included, in the order written. */
export function zipEntries(bytes: Uint8Array): ZipEntryRecord[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (view.getUint32(at, true) === EOCD) {
      end = at;
      break;
    }
  }
  if (end < 0) fail('no end of central directory');
  const count = view.getUint16(end + 10, true);
  const size = view.getUint32(end + 12, true);
  let at = view.getUint32(end + 16, true);
  if (count === 0xffff || size === 0xffffffff || at === 0xffffffff) fail('zip64 archives are not read');
  if (at + size > end) fail('central directory lies outside the archive');
  const names = new TextDecoder('utf-8', { fatal: true });
  const latin = new TextDecoder('latin1');
  const out: ZipEntryRecord[] = [];
  for (let i = 0; i < count; i++) {
    if (at + 46 > end || view.getUint32(at, true) !== CENTRAL) fail(`central directory entry ${i} is malformed`);
    const nameLength = view.getUint16(at + 28, true);
    const skip = nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (at + 46 + skip > end) fail(`central directory entry ${i} is truncated`);
    const raw = bytes.subarray(at + 46, at + 46 + nameLength);
    let name: string;
    try {
      name = names.decode(raw);
    } catch {
      // Names written by old tools without the UTF-8 flag.
      name = latin.decode(raw);
    }
    out.push({
      name,
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      compressedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      localOffset: view.getUint32(at + 42, true),
    });
    at += 46 + skip;
  }
  return out;
}

/** One entry's bytes: a view for a stored entry, inflated otherwise; its CRC-32 must match. */
export function zipEntryBytes(bytes: Uint8Array, entry: ZipEntryRecord): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const at = entry.localOffset;
  if (at + 30 > bytes.length || view.getUint32(at, true) !== LOCAL) fail(`${entry.name} has no local file header`);
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (start + entry.compressedSize > bytes.length) fail(`${entry.name} runs past the end of the archive`);
  const data = bytes.subarray(start, start + entry.compressedSize);
  let out: Uint8Array;
  if (entry.method === 0) out = data;
  else if (entry.method === 8) {
    try {
      out = inflateSync(data, { out: new Uint8Array(entry.size) });
    } catch {
      fail(`${entry.name} could not be inflated`);
    }
  } else fail(`${entry.name} uses an unsupported compression method`);
  if (out.length !== entry.size || crc32(out) !== entry.crc) fail(`${entry.name} fails its CRC-32 check`);
  return out;
}
