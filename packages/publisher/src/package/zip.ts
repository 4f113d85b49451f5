// A one-pass zip writer: each entry is deflated at level 6 straight into one
// output buffer sized up front, so a package needs little more memory than
// its files and the finished zip.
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
const DEFLATE_SLICE = 64 * 1024;

/** Deflates every entry at level 6 with the package date, in the given order. */
export function zipPackage(entries: Map<string, Uint8Array>, names: string[], date?: Date): Uint8Array {
  const mtime = packageZipDate(date);
  const time = dosTime(mtime);
  const day = dosDate(mtime);
  const encoder = new TextEncoder();
  const encodedNames = names.map((n) => encoder.encode(n));
  let bound = END;
  names.forEach((name, i) => {
    const bytes = entries.get(name);
    if (bytes === undefined) throw new Error(`Package entry is missing: ${name}`);
    const nameLength = encodedNames[i]!.length;
    bound += LOCAL + CENTRAL + 2 * nameLength + bytes.length + (bytes.length >> 10) + 64;
  });
  if (names.length > 0xffff) throw new Error(ZIP_SIZE_ERROR);

  let out = new Uint8Array(bound);
  let view = new DataView(out.buffer);
  let at = 0;
  const ensure = (more: number) => {
    if (at + more <= out.length) return;
    const grown = new Uint8Array(Math.max(out.length * 2, at + more));
    grown.set(out.subarray(0, at));
    out = grown;
    view = new DataView(out.buffer);
  };
  const records: Array<{ crc: number; compressed: number; size: number; offset: number }> = [];
  names.forEach((name, i) => {
    const bytes = entries.get(name)!;
    const nameBytes = encodedNames[i]!;
    const crc = crc32(bytes);
    const offset = at;
    ensure(LOCAL + nameBytes.length);
    at += LOCAL + nameBytes.length;
    const start = at;
    // Fed in slices: the deflater is much faster on moderate pushes than on one huge one.
    const deflater = new Deflate({ level: 6 }, (chunk) => {
      ensure(chunk.length);
      out.set(chunk, at);
      at += chunk.length;
    });
    if (bytes.length === 0) deflater.push(bytes, true);
    for (let i = 0; i < bytes.length; i += DEFLATE_SLICE)
      deflater.push(bytes.subarray(i, i + DEFLATE_SLICE), i + DEFLATE_SLICE >= bytes.length);
    const compressed = at - start;
    if (at > 0xffffffff) throw new Error(ZIP_SIZE_ERROR);
    const end = at;
    at = offset;
    view.setUint32(at, 0x04034b50, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, UTF8_NAMES, true);
    view.setUint16(at + 8, 8, true);
    view.setUint16(at + 10, time, true);
    view.setUint16(at + 12, day, true);
    view.setUint32(at + 14, crc, true);
    view.setUint32(at + 18, compressed, true);
    view.setUint32(at + 22, bytes.length, true);
    view.setUint16(at + 26, nameBytes.length, true);
    view.setUint16(at + 28, 0, true);
    out.set(nameBytes, at + LOCAL);
    at = end;
    records.push({ crc, compressed, size: bytes.length, offset });
  });
  const directory = at;
  ensure(names.reduce((n, _, i) => n + CENTRAL + encodedNames[i]!.length, END));
  names.forEach((_, i) => {
    const r = records[i]!;
    const nameBytes = encodedNames[i]!;
    view.setUint32(at, 0x02014b50, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 20, true);
    view.setUint16(at + 8, UTF8_NAMES, true);
    view.setUint16(at + 10, 8, true);
    view.setUint16(at + 12, time, true);
    view.setUint16(at + 14, day, true);
    view.setUint32(at + 16, r.crc, true);
    view.setUint32(at + 20, r.compressed, true);
    view.setUint32(at + 24, r.size, true);
    view.setUint16(at + 28, nameBytes.length, true);
    // extra, comment, disk, internal and external attributes stay zero
    view.setUint32(at + 42, r.offset, true);
    out.set(nameBytes, at + CENTRAL);
    at += CENTRAL + nameBytes.length;
  });
  const directorySize = at - directory;
  if (at + END > 0xffffffff) throw new Error(ZIP_SIZE_ERROR);
  view.setUint32(at, 0x06054b50, true);
  view.setUint16(at + 8, names.length, true);
  view.setUint16(at + 10, names.length, true);
  view.setUint32(at + 12, directorySize, true);
  view.setUint32(at + 16, directory, true);
  at += END;
  return out.subarray(0, at);
}
