// The one interface the front end reads and writes project files through, and the memory store.
import { ProjectFileNotFoundError } from './errors';
import { sha256Hex } from './hash';
import { normalizeProjectPath } from './paths';

export interface StoreWriteOptions {
  /**
   * False when nothing depends on the new name surviving a power cut before the next write into
   * the same folder makes it durable anyway (the save's closing receipt).
   */
  durableName?: boolean;
}

/** A file on the host's disk: a folder it owns and the "/"-separated path inside it. */
export interface HostFile {
  folder: string;
  path: string;
}

/** A file made from another file of the store with the part between two kept ends replaced. */
export interface FileSplice {
  /** The file whose ends are kept; it must still hash to `sha256` (SHA-256, lower-case hexadecimal). */
  from: string;
  sha256: string;
  /** Bytes kept from its start and from its end. */
  head: number;
  tail: number;
}

/** A file's new bytes written beside it, waiting for its name. */
export interface StagedWrite {
  /** Puts them under the name, durably unless told otherwise; fails as `writeFile` would have. */
  commit(options?: StoreWriteOptions): Promise<void>;
  /** Drops them: the file stays as it was. */
  discard(): Promise<void>;
}

/** How a staged file's bytes may be sent: as `writeFileSpliced` would, when they hash to `sha256`. */
export interface StagedSplice {
  splice: FileSplice;
  middle: Uint8Array;
  sha256: Promise<string>;
}

export interface ProjectStore {
  readFile(path: string): Promise<Uint8Array>;
  readFileBounded(path: string, limit: number, signal?: AbortSignal): Promise<Uint8Array>;
  writeFile(path: string, bytes: Uint8Array, options?: StoreWriteOptions): Promise<void>;
  /**
   * Writes `path` durably, like `writeFile`, as `splice.from` with `middle` between its kept ends,
   * and only when those bytes hash to `sha256`; present only where the store can. A large file
   * whose change is small is then never copied whole through the page.
   */
  writeFileSpliced?: (path: string, splice: FileSplice, middle: Uint8Array, sha256: string) => Promise<void>;
  /**
   * Begins `writeFile(path, bytes)` and leaves it before the new name: the bytes reach the disk
   * while other files are written, and `commit` replaces the file. With `via`, only its middle is
   * sent where the store keeps the ends and the result hashes to `via.sha256`, else the bytes
   * whole. Present only where the store can.
   */
  stageFile?: (path: string, bytes: Uint8Array, via?: StagedSplice) => StagedWrite;
  /** Adds bytes at the end of a file in place, durably; present only where the store can. */
  appendFile?: (path: string, bytes: Uint8Array) => Promise<void>;
  /** Replaces `to` by `from` in one step, durably; present only where the store can. */
  renameFile?: (from: string, to: string) => Promise<void>;
  /** Present only when the store can delete. */
  removeFile?: (path: string) => Promise<void>;
  /** Has the host copy a file it extracted to `path`, durably; present only where it can. */
  copyFileIn?: (path: string, file: HostFile) => Promise<void>;
  /**
   * The SHA-256 of the file as it is on the disk, hashed where it is (undefined when missing);
   * present only where the store can, so that a large file is checked without reading it over.
   */
  fileSha256?: (path: string) => Promise<string | undefined>;
  exists(path: string): Promise<boolean>;
  list(prefix?: string): Promise<string[]>;
  assetUrl(path: string): string;
  assertEmptyDestination?: () => Promise<void>;
}

export type WriteGuard = () => Promise<void>;

export const SPLICE_BASE_CHANGED = 'The file to keep the ends of changed on disk.';
export const SPLICE_RESULT_DIFFERS = 'The spliced file is not the one asked for.';

/** The bytes a splice stands for. */
export function spliced(from: Uint8Array, splice: Pick<FileSplice, 'head' | 'tail'>, middle: Uint8Array): Uint8Array {
  const { head, tail } = splice;
  if (!Number.isSafeInteger(head) || !Number.isSafeInteger(tail) || head < 0 || tail < 0 || head + tail > from.length)
    throw new Error('The kept ends are not inside the file.');
  const out = new Uint8Array(head + middle.length + tail);
  out.set(from.subarray(0, head), 0);
  out.set(middle, head);
  out.set(from.subarray(from.length - tail), head + middle.length);
  return out;
}

const MEDIA_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  ogg: 'audio/ogg',
  mp4: 'video/mp4',
  webm: 'video/webm',
  vtt: 'text/vtt',
  woff2: 'font/woff2',
  woff: 'font/woff',
  ttf: 'font/ttf',
  otf: 'font/otf',
};

/** Media type by extension; a copy suffix such as "(2)" does not hide the extension. */
export function mediaTypeOfPath(path: string): string {
  const name = path.replace(/\(\d+\)$/, '');
  const dot = name.lastIndexOf('.');
  if (dot < 0 || dot < name.lastIndexOf('/')) return 'application/octet-stream';
  return MEDIA_TYPES[name.slice(dot + 1).toLowerCase()] ?? 'application/octet-stream';
}

export function assertByteLimit(limit: unknown, message: string, max = Number.MAX_SAFE_INTEGER): number {
  if (typeof limit !== 'number' || !Number.isSafeInteger(limit) || limit < 0 || limit > max) throw new Error(message);
  return limit;
}

export function throwIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) {
    throw signal.reason instanceof Error ? signal.reason : new DOMException('The operation was aborted.', 'AbortError');
  }
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

const MISSING_ASSET_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#cbd5e1"/></svg>';

export function listUnder(paths: Iterable<string>, prefix: string): string[] {
  const p = normalizeProjectPath(prefix, { allowEmpty: true });
  const out: string[] = [];
  for (const path of paths) {
    if (p === '' || path === p || path.startsWith(p + '/')) out.push(path);
  }
  return out.sort();
}

export class MemoryProjectStore implements ProjectStore {
  private files = new Map<string, Uint8Array>();

  constructor(initial: Record<string, string | Uint8Array> = {}) {
    for (const [path, content] of Object.entries(initial)) {
      const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content.slice();
      this.files.set(normalizeProjectPath(path), bytes);
    }
  }

  async readFile(path: string): Promise<Uint8Array> {
    const p = normalizeProjectPath(path);
    const bytes = this.files.get(p);
    if (!bytes) throw new ProjectFileNotFoundError(p);
    return bytes.slice();
  }

  async readFileBounded(path: string, limit: number, signal?: AbortSignal): Promise<Uint8Array> {
    assertByteLimit(limit, 'Invalid bounded project read byte limit.');
    throwIfAborted(signal);
    const bytes = await this.readFile(path);
    if (bytes.length > limit) throw new Error('Project file exceeds its byte limit.');
    return bytes;
  }

  async writeFile(path: string, bytes: Uint8Array, _options?: StoreWriteOptions): Promise<void> {
    this.files.set(normalizeProjectPath(path), bytes.slice());
  }

  writeFileSpliced = async (path: string, splice: FileSplice, middle: Uint8Array, sha256: string): Promise<void> => {
    const from = this.files.get(normalizeProjectPath(splice.from));
    if (!from) throw new ProjectFileNotFoundError(normalizeProjectPath(splice.from));
    if ((await sha256Hex(from)) !== splice.sha256) throw new Error(SPLICE_BASE_CHANGED);
    const bytes = spliced(from, splice, middle);
    if ((await sha256Hex(bytes)) !== sha256) throw new Error(SPLICE_RESULT_DIFFERS);
    this.files.set(normalizeProjectPath(path), bytes);
  };

  appendFile = async (path: string, bytes: Uint8Array): Promise<void> => {
    const p = normalizeProjectPath(path);
    const before = this.files.get(p) ?? new Uint8Array();
    const joined = new Uint8Array(before.length + bytes.length);
    joined.set(before);
    joined.set(bytes, before.length);
    this.files.set(p, joined);
  };

  renameFile = async (from: string, to: string): Promise<void> => {
    const source = normalizeProjectPath(from);
    const bytes = this.files.get(source);
    if (!bytes) throw new ProjectFileNotFoundError(source);
    this.files.set(normalizeProjectPath(to), bytes);
    this.files.delete(source);
  };

  removeFile = async (path: string): Promise<void> => {
    this.files.delete(normalizeProjectPath(path));
  };

  fileSha256 = async (path: string): Promise<string | undefined> => {
    const bytes = this.files.get(normalizeProjectPath(path));
    return bytes ? sha256Hex(bytes) : undefined;
  };

  async exists(path: string): Promise<boolean> {
    return this.files.has(normalizeProjectPath(path));
  }

  async list(prefix = ''): Promise<string[]> {
    return listUnder(this.files.keys(), prefix);
  }

  assetUrl(path: string): string {
    const p = normalizeProjectPath(path);
    const bytes = this.files.get(p);
    const fragment = '#' + encodeURIComponent(p);
    if (!bytes) return 'data:image/svg+xml;base64,' + btoa(MISSING_ASSET_SVG) + fragment;
    return `data:${mediaTypeOfPath(p)};base64,${base64(bytes)}${fragment}`;
  }
}
