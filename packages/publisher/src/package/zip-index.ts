// Reads a zip's central directory and single entries through random access,
// so a written package can be checked without loading it whole.
import { inflateSync } from 'fflate';
import type { PackageReader } from './references';

export type ReadAt = (offset: number, length: number) => Uint8Array;

export interface ZipIndexEntry {
  method: number;
  compressed: number;
  size: number;
  offset: number;
}

const INVALID = 'Invalid ZIP archive';
const decoder = new TextDecoder();

export interface ZipDirectoryEntry extends ZipIndexEntry {
  name: string;
}

/** Every central directory entry in archive order, duplicates included. */
export function readZipDirectory(readAt: ReadAt, size: number): ZipDirectoryEntry[] {
  // An archive without a comment ends in its end record: one small read, none over entry data.
  const last = size >= 22 ? readAt(size - 22, 22) : new Uint8Array(0);
  const plain = last.length === 22 && new DataView(last.buffer, last.byteOffset, 22).getUint32(0, true) === 0x06054b50;
  const tailLength = plain ? 22 : Math.min(size, 22 + 0xffff);
  const tail = plain ? last : readAt(size - tailLength, tailLength);
  const tv = new DataView(tail.buffer, tail.byteOffset, tail.byteLength);
  let end = -1;
  for (let i = tail.length - 22; i >= 0; i--) {
    if (tv.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new Error(INVALID);
  const count = tv.getUint16(end + 10, true);
  const directorySize = tv.getUint32(end + 12, true);
  const directoryOffset = tv.getUint32(end + 16, true);
  if (directoryOffset + directorySize > size) throw new Error(INVALID);
  const directory = readAt(directoryOffset, directorySize);
  const dv = new DataView(directory.buffer, directory.byteOffset, directory.byteLength);
  const entries: ZipDirectoryEntry[] = [];
  let at = 0;
  for (let n = 0; n < count; n++) {
    if (at + 46 > directory.length || dv.getUint32(at, true) !== 0x02014b50) throw new Error(INVALID);
    const nameLength = dv.getUint16(at + 28, true);
    const skip = nameLength + dv.getUint16(at + 30, true) + dv.getUint16(at + 32, true);
    if (at + 46 + skip > directory.length) throw new Error(INVALID);
    entries.push({
      name: decoder.decode(directory.subarray(at + 46, at + 46 + nameLength)),
      method: dv.getUint16(at + 10, true),
      compressed: dv.getUint32(at + 20, true),
      size: dv.getUint32(at + 24, true),
      offset: dv.getUint32(at + 42, true),
    });
    at += 46 + skip;
  }
  return entries;
}

export function readZipIndex(readAt: ReadAt, size: number): Map<string, ZipIndexEntry> {
  return new Map(readZipDirectory(readAt, size).map(({ name, ...entry }) => [name, entry]));
}

export function zipEntryBytes(readAt: ReadAt, entry: ZipIndexEntry): Uint8Array {
  const local = readAt(entry.offset, 30);
  const lv = new DataView(local.buffer, local.byteOffset, local.byteLength);
  if (local.length < 30 || lv.getUint32(0, true) !== 0x04034b50) throw new Error(INVALID);
  const start = entry.offset + 30 + lv.getUint16(26, true) + lv.getUint16(28, true);
  const data = readAt(start, entry.compressed);
  if (entry.method === 0) return data;
  if (entry.method === 8) return inflateSync(data, { out: new Uint8Array(entry.size) });
  throw new Error(INVALID);
}

/** The check's view of a zip reached through random access. */
export function zipIndexReader(readAt: ReadAt, size: number): PackageReader {
  const index = readZipIndex(readAt, size);
  return {
    has: (name) => index.has(name),
    text: (name) => decoder.decode(zipEntryBytes(readAt, index.get(name)!)),
  };
}
