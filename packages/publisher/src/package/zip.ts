// The package zip format: local headers, central directory and end record,
// deflate at level 6, and the in-memory writer for callers that need no
// streaming.
import { Deflate } from 'fflate';

export const ZIP_DATE_ERROR =
  "The package date must be a valid date from 1980 to 2099. Check the computer's date and time.";
export const ZIP_SIZE_ERROR = 'The package is too large for a zip file: keep it under 4 GB and 65,535 files.';

export function packageZipDate(date?: Date): Date {
  if (date === undefined) return new Date(1980, 0, 1, 0, 0, 0);
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) throw new Error(ZIP_DATE_ERROR);
  const year = date.getFullYear();
  if (year < 1980 || year > 2099) throw new Error(ZIP_DATE_ERROR);
  return date;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]!) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function dosTime(d: Date): number {
  return (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1);
}

function dosDate(d: Date): number {
  return ((d.getFullYear() - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate();
}

const LOCAL = 30;
const CENTRAL = 46;
const END = 22;
const UTF8_NAMES = 0x0800;
const MADE_ON_UNIX = (3 << 8) | 20;
// rw-r--r-- regular file, in the high half of the external attributes
const REGULAR_FILE = (0o100644 << 16) >>> 0;
const DEFLATE_SLICE = 64 * 1024;

export interface ZipRecord {
  name: Uint8Array;
  crc: number;
  compressed: number;
  size: number;
  offset: number;
}

export interface ZipStamp {
  time: number;
  day: number;
}

export function zipStamp(date?: Date): ZipStamp {
  const mtime = packageZipDate(date);
  return { time: dosTime(mtime), day: dosDate(mtime) };
}

/** The local header of a deflated entry; its data follows it directly. */
export function localHeader(r: Omit<ZipRecord, 'offset'>, stamp: ZipStamp): Uint8Array {
  const header = new Uint8Array(LOCAL + r.name.length);
  const view = new DataView(header.buffer);
  view.setUint32(0, 0x04034b50, true);
  view.setUint16(4, 20, true);
  view.setUint16(6, UTF8_NAMES, true);
  view.setUint16(8, 8, true);
  view.setUint16(10, stamp.time, true);
  view.setUint16(12, stamp.day, true);
  view.setUint32(14, r.crc, true);
  view.setUint32(18, r.compressed, true);
  view.setUint32(22, r.size, true);
  view.setUint16(26, r.name.length, true);
  header.set(r.name, LOCAL);
  return header;
}

/** The central directory and end record for entries written from offset 0 up to `directory`. */
export function zipDirectory(records: ZipRecord[], directory: number, stamp: ZipStamp): Uint8Array {
  if (records.length > 0xffff) throw new Error(ZIP_SIZE_ERROR);
  const tail = new Uint8Array(records.reduce((n, r) => n + CENTRAL + r.name.length, END));
  const view = new DataView(tail.buffer);
  let p = 0;
  for (const r of records) {
    view.setUint32(p, 0x02014b50, true);
    // Made on Unix: Info-ZIP reads names from DOS-made archives as code page 437, flag or not.
    view.setUint16(p + 4, MADE_ON_UNIX, true);
    view.setUint16(p + 6, 20, true);
    view.setUint16(p + 8, UTF8_NAMES, true);
    view.setUint16(p + 10, 8, true);
    view.setUint16(p + 12, stamp.time, true);
    view.setUint16(p + 14, stamp.day, true);
    view.setUint32(p + 16, r.crc, true);
    view.setUint32(p + 20, r.compressed, true);
    view.setUint32(p + 24, r.size, true);
    view.setUint16(p + 28, r.name.length, true);
    // extra, comment, disk and internal attributes stay zero
    view.setUint32(p + 38, REGULAR_FILE, true);
    view.setUint32(p + 42, r.offset, true);
    tail.set(r.name, p + CENTRAL);
    p += CENTRAL + r.name.length;
  }
  if (directory + tail.length > 0xffffffff) throw new Error(ZIP_SIZE_ERROR);
  view.setUint32(p, 0x06054b50, true);
  view.setUint16(p + 8, records.length, true);
  view.setUint16(p + 10, records.length, true);
  view.setUint32(p + 12, p, true);
  view.setUint32(p + 16, directory, true);
  return tail;
}

export interface Deflated {
  crc: number;
  size: number;
  chunks: Uint8Array[];
  compressed: number;
}

/** Deflate at level 6 in JavaScript, fed in slices (much faster than one huge push). */
export function deflateInScript(bytes: Uint8Array): Deflated {
  const chunks: Uint8Array[] = [];
  let compressed = 0;
  const deflater = new Deflate({ level: 6 }, (chunk) => {
    chunks.push(chunk);
    compressed += chunk.length;
  });
  if (bytes.length === 0) deflater.push(bytes, true);
  for (let i = 0; i < bytes.length; i += DEFLATE_SLICE)
    deflater.push(bytes.subarray(i, i + DEFLATE_SLICE), i + DEFLATE_SLICE >= bytes.length);
  return { crc: crc32(bytes), size: bytes.length, chunks, compressed };
}

export function joinChunks(chunks: Uint8Array[], total: number): Uint8Array {
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** Deflates every entry at level 6 with the package date, in the given order. */
export function zipPackage(entries: Map<string, Uint8Array>, names: string[], date?: Date): Uint8Array {
  const stamp = zipStamp(date);
  if (names.length > 0xffff) throw new Error(ZIP_SIZE_ERROR);
  const encoder = new TextEncoder();
  const out: Uint8Array[] = [];
  const records: ZipRecord[] = [];
  let at = 0;
  for (const name of names) {
    const bytes = entries.get(name);
    if (bytes === undefined) throw new Error(`Package entry is missing: ${name}`);
    const deflated = deflateInScript(bytes);
    const record = {
      name: encoder.encode(name),
      crc: deflated.crc,
      compressed: deflated.compressed,
      size: bytes.length,
    };
    const header = localHeader(record, stamp);
    if (at + header.length + deflated.compressed > 0xffffffff) throw new Error(ZIP_SIZE_ERROR);
    records.push({ ...record, offset: at });
    out.push(header, ...deflated.chunks);
    at += header.length + deflated.compressed;
  }
  const tail = zipDirectory(records, at, stamp);
  out.push(tail);
  return joinChunks(out, at + tail.length);
}
