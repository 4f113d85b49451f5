// In-memory zip reader: directory checks, bounded inflation, and the rule under which a
// stored entry with a stale CRC-32 is still accepted when it is itself a sound zip.
import { inflateSync } from 'fflate';
import { crc32 } from './crc32.js';
import { ByteCache } from './cache.js';
import { entryTooLarge, invalidArchive, missingPath, PackageError } from './errors.js';
import { decodeText, hasParentSegment, isDirectoryEntry, normalizePackagePath, sortPaths } from './paths.js';
import { PREFIX_READ_LIMIT, type PackageFileStat, type PackageReader } from './reader.js';
import { PACKAGE_LIMITS, type PackageLimits } from './limits.js';

export { PACKAGE_LIMITS, type PackageLimits };

const NESTED_EXPANDED_LIMIT = 2_147_483_648;
const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const MAX_COMMENT = 65_535;

export interface ZipEntry {
  path: string;
  method: number;
  crc32: number;
  compressedSize: number;
  sizeBytes: number;
  localHeaderOffset: number;
}

const utf8 = new TextDecoder('utf-8');
const cp1252 = new TextDecoder('windows-1252');

function u16(b: Uint8Array, o: number): number {
  return b[o]! | (b[o + 1]! << 8);
}
function u32(b: Uint8Array, o: number): number {
  return (b[o]! | (b[o + 1]! << 8) | (b[o + 2]! << 16) | (b[o + 3]! << 24)) >>> 0;
}

interface ParsedDirectory {
  entries: Map<string, ZipEntry>;
  expandedBytes: number;
}

function findEndRecord(bytes: Uint8Array): number {
  const last = bytes.length - 22;
  const first = Math.max(0, last - MAX_COMMENT);
  for (let offset = last; offset >= first; offset--) {
    if (u32(bytes, offset) === EOCD_SIGNATURE && offset + 22 + u16(bytes, offset + 20) === bytes.length) return offset;
  }
  return -1;
}

function parseDirectory(bytes: Uint8Array): ParsedDirectory {
  if (bytes.length < 22) throw invalidArchive('not a readable zip archive: too short');
  const end = findEndRecord(bytes);
  if (end < 0) throw invalidArchive('not a readable zip archive: no end-of-central-directory record');
  const count = u16(bytes, end + 10);
  const dirSize = u32(bytes, end + 12);
  const dirOffset = u32(bytes, end + 16);
  if (count === 0xffff || dirSize === 0xffffffff || dirOffset === 0xffffffff) {
    throw invalidArchive('zip64 archives are not supported');
  }
  if (dirOffset + dirSize > end) throw invalidArchive('central directory lies outside the archive');

  const entries = new Map<string, ZipEntry>();
  let expandedBytes = 0;
  let p = dirOffset;
  for (let i = 0; i < count; i++) {
    if (p + 46 > bytes.length || u32(bytes, p) !== CENTRAL_SIGNATURE) {
      throw invalidArchive(`central directory entry ${i} is malformed`);
    }
    const flags = u16(bytes, p + 8);
    const method = u16(bytes, p + 10);
    const crc = u32(bytes, p + 16);
    const compressedSize = u32(bytes, p + 20);
    const sizeBytes = u32(bytes, p + 24);
    const nameLength = u16(bytes, p + 28);
    const extraLength = u16(bytes, p + 30);
    const commentLength = u16(bytes, p + 32);
    const localHeaderOffset = u32(bytes, p + 42);
    const next = p + 46 + nameLength + extraLength + commentLength;
    if (next > end)
      throw invalidArchive(`central directory entry ${i} is malformed: its fields run past the directory`);
    const nameBytes = bytes.subarray(p + 46, p + 46 + nameLength);
    const rawName = (flags & 0x0800 ? utf8 : cp1252).decode(nameBytes);
    p = next;

    const path = normalizePackagePath(rawName);
    if (hasParentSegment(rawName)) throw invalidArchive(`entry "${rawName}" escapes the package root`, path);
    if (isDirectoryEntry(path)) continue;
    if (flags & 0x0001) throw invalidArchive(`entry "${path}" is encrypted`, path);
    if (method !== 0 && method !== 8) {
      throw invalidArchive(`entry "${path}" uses unsupported compression method ${method}`, path);
    }
    if (compressedSize === 0xffffffff || sizeBytes === 0xffffffff || localHeaderOffset === 0xffffffff) {
      throw invalidArchive(`entry "${path}" needs zip64, which is not supported`, path);
    }
    if (entries.has(path)) throw invalidArchive(`entry "${rawName}" duplicates "${path}"`, path);
    entries.set(path, { path, method, crc32: crc, compressedSize, sizeBytes, localHeaderOffset });
    expandedBytes += sizeBytes;
  }
  return { entries, expandedBytes };
}

function crcFailure(path: string, reason: string, cause?: unknown): PackageError {
  const error = invalidArchive(`"${path}" fails its CRC-32 check (${reason})`, path);
  if (cause !== undefined) (error as { cause?: unknown }).cause = cause;
  return error;
}

/** Reads one entry's bytes; `nested` is true while an inner zip is being tested. */
function readEntryData(bytes: Uint8Array, entry: ZipEntry, nested: boolean, onStaleAccepted?: () => void): Uint8Array {
  const { path } = entry;
  const offset = entry.localHeaderOffset;
  if (offset + 30 > bytes.length || u32(bytes, offset) !== LOCAL_SIGNATURE) {
    throw invalidArchive(`"${path}" has no local file header where the directory points`, path);
  }
  const start = offset + 30 + u16(bytes, offset + 26) + u16(bytes, offset + 28);
  const end = start + entry.compressedSize;
  if (end > bytes.length) throw invalidArchive(`"${path}" runs past the end of the archive`, path);
  const raw = bytes.subarray(start, end);

  let data: Uint8Array;
  if (entry.method === 0) {
    if (raw.length !== entry.sizeBytes) {
      throw invalidArchive(
        `"${path}" inflated to ${raw.length} bytes but the archive declared ${entry.sizeBytes}`,
        path,
      );
    }
    // A view, not a copy: the archive bytes already live as long as the reader.
    data = raw;
  } else {
    // One byte of headroom shows a stream that runs longer than declared without inflating a bomb whole.
    const out = new Uint8Array(entry.sizeBytes + 1);
    try {
      data = inflateSync(raw, { out });
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      throw invalidArchive(`"${path}" could not be inflated: ${message}`, path);
    }
    if (data.length > entry.sizeBytes) {
      throw invalidArchive(
        `"${path}" inflated to more than ${entry.sizeBytes} bytes but the archive declared ${entry.sizeBytes}`,
        path,
      );
    }
    if (data.length !== entry.sizeBytes) {
      throw invalidArchive(
        `"${path}" inflated to ${data.length} bytes but the archive declared ${entry.sizeBytes}`,
        path,
      );
    }
  }

  if (crc32(data) !== entry.crc32) {
    if (entry.method !== 0) throw crcFailure(path, 'the entry is compressed, so the mismatch means damaged data');
    if (nested) throw crcFailure(path, 'a stale checksum is accepted only one level deep');
    const problem = innerZipProblem(data);
    if (problem !== null) throw crcFailure(path, 'the stored data is not a zip whose own checksums all pass', problem);
    onStaleAccepted?.();
  }
  return data;
}

/** Null when the data is a zip whose own checksums all pass, else what failed. */
function innerZipProblem(data: Uint8Array): unknown {
  if (data.length < 22 || data[0] !== 0x50 || data[1] !== 0x4b) return new Error('not a zip');
  try {
    const inner = parseDirectory(data);
    if (inner.entries.size === 0) return new Error('the zip holds no files');
    if (inner.expandedBytes > NESTED_EXPANDED_LIMIT) return new Error('the zip expands too far');
    for (const entry of inner.entries.values()) readEntryData(data, entry, true);
    return null;
  } catch (error) {
    return error;
  }
}

class ZipPackageReader implements PackageReader {
  readonly acceptedCrcMismatches: string[] = [];
  private readonly files: string[];
  private readonly cache = new ByteCache();
  /**
   * An entry too large for the cache, inflated whole to serve a prefix, kept until it is read again
   * or another such entry is inflated: detection reads the start of a content script that the
   * importer then reads whole, and this way it is inflated once.
   */
  private handOff: { path: string; data: Uint8Array } | undefined;

  constructor(
    private readonly bytes: Uint8Array,
    private readonly entries: Map<string, ZipEntry>,
  ) {
    this.files = sortPaths(entries.keys());
  }

  async listFiles(): Promise<string[]> {
    return [...this.files];
  }

  async exists(path: string): Promise<boolean> {
    return this.entries.has(normalizePackagePath(path));
  }

  async stat(path: string): Promise<PackageFileStat | null> {
    const entry = this.entries.get(normalizePackagePath(path));
    return entry ? { path: entry.path, sizeBytes: entry.sizeBytes } : null;
  }

  async readBytes(path: string, maxBytes?: number): Promise<Uint8Array> {
    const entry = this.entry(path);
    if (maxBytes !== undefined && entry.sizeBytes > maxBytes)
      throw entryTooLarge(entry.path, entry.sizeBytes, maxBytes);
    const data = this.read(entry);
    if (maxBytes !== undefined && data.length > maxBytes) throw entryTooLarge(entry.path, data.length, maxBytes);
    return data;
  }

  async readText(path: string, maxBytes?: number): Promise<string> {
    const entry = this.entry(path);
    if (maxBytes !== undefined && entry.sizeBytes > PREFIX_READ_LIMIT) {
      throw entryTooLarge(entry.path, entry.sizeBytes, PREFIX_READ_LIMIT);
    }
    const data = this.read(entry, maxBytes !== undefined);
    return decodeText(maxBytes !== undefined ? data.subarray(0, Math.max(0, maxBytes)) : data);
  }

  private entry(path: string): ZipEntry {
    const normalized = normalizePackagePath(path);
    const entry = this.entries.get(normalized);
    if (!entry) throw missingPath(normalized);
    return entry;
  }

  private read(entry: ZipEntry, forPrefix = false): Uint8Array {
    const cached = this.cache.get(entry.path);
    if (cached) return cached;
    if (this.handOff?.path === entry.path) {
      const { data } = this.handOff;
      if (!forPrefix) this.handOff = undefined;
      return data;
    }
    const data = readEntryData(this.bytes, entry, false, () => {
      if (!this.acceptedCrcMismatches.includes(entry.path)) this.acceptedCrcMismatches.push(entry.path);
    });
    if (!this.cache.put(entry.path, data)) this.handOff = forPrefix ? { path: entry.path, data } : undefined;
    return data;
  }
}

export function openZipPackage(input: Uint8Array | ArrayBuffer, limits?: Partial<PackageLimits>): PackageReader {
  const merged: PackageLimits = { ...PACKAGE_LIMITS, ...stripUndefined(limits) };
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes.length > merged.archiveBytes) {
    throw new PackageError(
      'archiveTooLarge',
      `the archive is ${bytes.length} bytes; the limit is ${merged.archiveBytes}`,
    );
  }
  const parsed = parseDirectory(bytes);
  if (parsed.expandedBytes > merged.expandedBytes) {
    throw new PackageError(
      'expandedTooLarge',
      `the archive expands to ${parsed.expandedBytes} bytes; the limit is ${merged.expandedBytes}`,
    );
  }
  return new ZipPackageReader(bytes, parsed.entries);
}

function stripUndefined(limits: Partial<PackageLimits> | undefined): Partial<PackageLimits> {
  const result: Partial<PackageLimits> = {};
  if (limits?.archiveBytes !== undefined) result.archiveBytes = limits.archiveBytes;
  if (limits?.expandedBytes !== undefined) result.expandedBytes = limits.expandedBytes;
  return result;
}

export function acceptedCrcMismatchesOf(reader: unknown): string[] {
  return reader instanceof ZipPackageReader ? [...reader.acceptedCrcMismatches] : [];
}

export function isZipBytes(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b;
}
