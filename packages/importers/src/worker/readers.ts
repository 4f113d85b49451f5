// Package readers over a folder the native host extracted: one in the page over the folder,
// one in the worker over the extraction manifest, and a cancellable view of any reader.
import { ByteCache, CACHE_TOTAL_BYTES } from '../package/cache.js';
import { entryTooLarge, invalidArchive, missingPath } from '../package/errors.js';
import { decodeText, hasParentSegment, isDirectoryEntry, normalizePackagePath, sortPaths } from '../package/paths.js';
import { PREFIX_READ_LIMIT, type ExtractedFile, type PackageFileStat, type PackageReader } from '../package/reader.js';
import { cancellationError } from '../course/cancel.js';

export interface ExtractedEntry {
  path: string;
  size: number;
}

export interface ExtractionResult {
  entries: ExtractedEntry[];
  totalBytes: number;
  sourceSha256?: string;
  acceptedCrcMismatches?: string[];
}

export type ReadFile = (absolutePath: string) => Promise<Uint8Array>;

interface Entry {
  path: string;
  size: number;
}

function badForm(path: string, strictPage: boolean): boolean {
  const normalized = normalizePackagePath(path);
  if (normalized === '' || isDirectoryEntry(normalized) || hasParentSegment(path) || path.includes('\u0000'))
    return true;
  return strictPage && /^[A-Za-z]:/.test(path);
}

/** The extraction folder as a project root: absolute, one separator kind, no dot segments. */
export function normalizeRootDir(rootDir: string): { rootDir: string; separator: '/' | '\\' } {
  const separator = rootDir.includes('\\') && !rootDir.startsWith('/') ? '\\' : '/';
  const parts = rootDir.split(/[\\/]+/);
  if (parts.some((p) => p === '.' || p === '..'))
    throw new Error(`The extraction folder "${rootDir}" is not a plain absolute folder.`);
  const drive = /^[A-Za-z]:$/.test(parts[0] ?? '');
  if (!drive && !rootDir.startsWith('/') && !rootDir.startsWith('\\')) {
    throw new Error(`The extraction folder "${rootDir}" is not a plain absolute folder.`);
  }
  let joined = parts.join(separator);
  if (rootDir.startsWith('/') && !joined.startsWith('/')) joined = `/${joined}`;
  while (joined.length > 1 && joined.endsWith(separator) && !/^[A-Za-z]:\\$/.test(joined)) joined = joined.slice(0, -1);
  if (drive && joined.length === 2) joined += separator;
  return { rootDir: joined, separator };
}

export class ExtractedArchiveReader implements PackageReader {
  readonly rootDir: string;
  readonly separator: '/' | '\\';
  readonly totalBytes: number;
  private readonly entries = new Map<string, Entry>();
  private readonly paths: string[];
  private readonly cache: ByteCache;

  constructor(
    rootDir: string,
    manifest: ExtractionResult,
    private readonly readFile: ReadFile,
    readonly cacheMaxBytes: number = CACHE_TOTAL_BYTES,
  ) {
    ({ rootDir: this.rootDir, separator: this.separator } = normalizeRootDir(rootDir));
    this.totalBytes = manifest.totalBytes;
    for (const entry of manifest.entries) {
      if (typeof entry.path !== 'string' || badForm(entry.path, true)) {
        throw invalidArchive(`Unsafe or invalid extracted entry path "${String(entry.path)}"`);
      }
      const path = normalizePackagePath(entry.path);
      if (this.entries.has(path)) throw invalidArchive(`Duplicate extracted entry path "${path}"`, path);
      this.entries.set(path, { path, size: entry.size });
    }
    this.paths = sortPaths(this.entries.keys());
    this.cache = new ByteCache(cacheMaxBytes);
  }

  private lookup(path: string): Entry | undefined {
    if (badForm(path, true)) return undefined;
    return this.entries.get(normalizePackagePath(path));
  }

  async listFiles(): Promise<string[]> {
    return [...this.paths];
  }
  async exists(path: string): Promise<boolean> {
    return this.lookup(path) !== undefined;
  }
  async stat(path: string): Promise<PackageFileStat | null> {
    const entry = this.lookup(path);
    return entry ? { path: entry.path, sizeBytes: entry.size } : null;
  }

  async readBytes(path: string, maxBytes?: number): Promise<Uint8Array> {
    const entry = this.lookup(path);
    if (!entry) throw missingPath(normalizePackagePath(path));
    if (maxBytes !== undefined && entry.size > maxBytes) throw entryTooLarge(entry.path, entry.size, maxBytes);
    let cached = this.cache.get(entry.path);
    // Bytes handed to the worker are transferred, which empties the cached copy.
    if (cached && cached.buffer.byteLength === 0 && entry.size > 0) {
      this.cache.delete(entry.path);
      cached = undefined;
    }
    if (cached) {
      if (maxBytes !== undefined && cached.length > maxBytes) throw entryTooLarge(entry.path, cached.length, maxBytes);
      return cached;
    }
    let bytes: Uint8Array;
    try {
      bytes = await this.readFile(
        `${this.rootDir}${this.rootDir.endsWith(this.separator) ? '' : this.separator}${entry.path.split('/').join(this.separator)}`,
      );
    } catch {
      throw missingPath(entry.path);
    }
    if (maxBytes !== undefined && bytes.length > maxBytes) throw entryTooLarge(entry.path, bytes.length, maxBytes);
    this.cache.put(entry.path, bytes);
    return bytes;
  }

  async locate(path: string): Promise<ExtractedFile | null> {
    const entry = this.lookup(path);
    return entry ? { folder: this.rootDir, path: entry.path } : null;
  }

  async readText(path: string, maxBytes?: number): Promise<string> {
    // A prefix is never served by reading a file larger than the prefix limit whole.
    const bytes = await this.readBytes(path, maxBytes !== undefined ? PREFIX_READ_LIMIT : undefined);
    return decodeText(maxBytes !== undefined ? bytes.subarray(0, Math.max(0, maxBytes)) : bytes);
  }
}

export const MANIFEST_CACHE_FILE_BYTES = 4_194_304;

/** The worker's view of an extraction: bytes come from the page on request. */
export class ManifestReader implements PackageReader {
  private readonly entries = new Map<string, Entry>();
  private readonly paths: string[];
  // Files up to 4 MiB are kept, under the page reader's 16 MiB total and eviction rule.
  private readonly cache = new ByteCache(CACHE_TOTAL_BYTES, MANIFEST_CACHE_FILE_BYTES);

  constructor(
    manifest: ExtractionResult,
    private readonly request: (path: string) => Promise<Uint8Array>,
  ) {
    for (const entry of manifest.entries) {
      if (typeof entry.path !== 'string' || badForm(entry.path, false))
        throw invalidArchive(`Invalid manifest entry "${String(entry.path)}"`);
      const path = normalizePackagePath(entry.path);
      this.entries.set(path, { path, size: entry.size });
    }
    this.paths = sortPaths(this.entries.keys());
  }

  private lookup(path: string): Entry | undefined {
    if (badForm(path, false)) return undefined;
    return this.entries.get(normalizePackagePath(path));
  }

  async listFiles(): Promise<string[]> {
    return [...this.paths];
  }
  async exists(path: string): Promise<boolean> {
    return this.lookup(path) !== undefined;
  }
  async stat(path: string): Promise<PackageFileStat | null> {
    const entry = this.lookup(path);
    return entry ? { path: entry.path, sizeBytes: entry.size } : null;
  }
  async readBytes(path: string, maxBytes?: number): Promise<Uint8Array> {
    const entry = this.lookup(path);
    if (!entry) throw missingPath(normalizePackagePath(path));
    if (maxBytes !== undefined && entry.size > maxBytes) throw entryTooLarge(entry.path, entry.size, maxBytes);
    const cached = this.cache.get(entry.path);
    if (cached) return cached;
    const bytes = await this.request(entry.path);
    if (maxBytes !== undefined && bytes.length > maxBytes) throw entryTooLarge(entry.path, bytes.length, maxBytes);
    this.cache.put(entry.path, bytes);
    return bytes;
  }
  async readText(path: string, maxBytes?: number): Promise<string> {
    const bytes = await this.readBytes(path, maxBytes !== undefined ? PREFIX_READ_LIMIT : undefined);
    return decodeText(maxBytes !== undefined ? bytes.subarray(0, Math.max(0, maxBytes)) : bytes);
  }
}

/** Every operation checks the signal before it starts and after it ends. */
export function cancellableReader(reader: PackageReader, signal: AbortSignal): PackageReader {
  const guard = <T>(run: () => Promise<T>): Promise<T> => {
    if (signal.aborted) return Promise.reject(cancellationError());
    return run().then(
      (value) => {
        if (signal.aborted) throw cancellationError();
        return value;
      },
      (error) => {
        if (signal.aborted) throw cancellationError();
        throw error;
      },
    );
  };
  return {
    listFiles: () => guard(() => reader.listFiles()),
    exists: (p) => guard(() => reader.exists(p)),
    stat: (p) => guard(() => reader.stat(p)),
    readText: (p, m) => guard(() => reader.readText(p, m)),
    readBytes: (p, m) => guard(() => reader.readBytes(p, m)),
    ...(reader.locate ? { locate: (p: string) => guard(() => reader.locate!(p)) } : {}),
  };
}
