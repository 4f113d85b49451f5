// The desktop store: a project folder reached through the shell's scoped file operations.
import { errorMessage, ProjectFileNotFoundError, UnsafeProjectPathError } from './errors';
import { normalizeProjectPath } from './paths';
import {
  assertByteLimit,
  SPLICE_RESULT_DIFFERS,
  throwIfAborted,
  type FileSplice,
  type HostFile,
  type ProjectStore,
  type StagedSplice,
  type StagedWrite,
  type StoreWriteOptions,
  type WriteGuard,
} from './store';

export interface FolderEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
}

/** File operations over full native paths; the shell checks them against its scope. */
export interface FolderFileSystem {
  readFile(path: string): Promise<Uint8Array>;
  /** `sync`: the bytes are on the disk when this resolves; `append`: added at the end. */
  writeFile(path: string, bytes: Uint8Array, options?: { append?: boolean; sync?: boolean }): Promise<void>;
  mkdir(path: string): Promise<void>;
  /** `sync`: the new name is on the disk when this resolves (its folder is synced). */
  rename(from: string, to: string, options?: { sync?: boolean }): Promise<void>;
  readDir(path: string): Promise<FolderEntry[]>;
  exists(path: string): Promise<boolean>;
  remove(path: string): Promise<void>;
  /**
   * Writes `path` from its start as the file `base.path` with `middle` between the kept ends,
   * once that file still hashes to `base.sha256`; answers the SHA-256 of the bytes written.
   * Absent where the file system cannot.
   */
  writeSpliced?: (
    path: string,
    base: { path: string; sha256: string; head: number; tail: number },
    middle: Uint8Array,
    options?: { sync?: boolean },
  ) => Promise<string>;
  /** The SHA-256 of a file, hashed where it is; undefined when missing. Absent where it cannot. */
  sha256?: (path: string) => Promise<string | undefined>;
  /** The path with every link resolved; absent where the file system cannot tell. */
  realPath?: (path: string) => Promise<string>;
}

export interface PreviewReadContext {
  project: string;
  generation: number;
  locked: boolean;
}

export type PreviewAssetReader = (request: {
  project: string;
  generation: number;
  locked: boolean;
  relativePath: string;
  maxBytes: number;
}) => Promise<Uint8Array>;

export interface FolderStoreOptions {
  fs: FolderFileSystem;
  toAssetUrl?: (fullPath: string) => string;
  renameRelative?: (from: string, to: string, options?: { sync?: boolean }) => Promise<void>;
  /** The host's copy of a file it holds to a path of this folder, synced before its rename. */
  copyIn?: (relative: string, file: HostFile) => Promise<void>;
  previewReader?: PreviewAssetReader;
}

const PREVIEW_LIMIT = 50_000_000;
const NOT_FOUND = /not found|enoent|os error 2\b|cannot find the (file|path)/i;
const TEMP_NAME = /\.tmp-\d+$/;
const STAGED_TWICE = 'A staged file was already put in place or dropped.';
const READ_ONLY_EMPTY = 'Choose an empty project folder. Existing files and folders will not be replaced.';

function normalizeRoot(root: unknown): { root: string; sep: '\\' | '/' } {
  if (typeof root !== 'string') throw new UnsafeProjectPathError(root, 'project root directory must be a string');
  if (root.includes('\0')) throw new UnsafeProjectPathError(root, 'null bytes are not allowed in root directory');
  if (root.trim() === '') throw new UnsafeProjectPathError(root, 'project root directory must not be empty');
  const absolute = root.startsWith('/') || /^[A-Za-z]:[\\/]/.test(root) || /^\\\\[^\\/]+[\\/][^\\/]+/.test(root);
  if (!absolute) throw new UnsafeProjectPathError(root, 'project root directory must be an absolute path');
  if (root.split(/[\\/]/).some((s) => s === '.' || s === '..')) {
    throw new UnsafeProjectPathError(
      root,
      'relative traversal segments ("." or "..") are not allowed in root directory',
    );
  }
  const sep = root.includes('\\') && !root.startsWith('/') ? '\\' : '/';
  const unc = root.startsWith('\\\\');
  let body = (unc ? root.slice(2) : root).replace(/[\\/]+/g, sep);
  body = unc ? '\\\\' + body : body;
  const driveRoot = /^[A-Za-z]:[\\/]$/.test(body);
  if (body.length > 1 && (body.endsWith('/') || body.endsWith('\\')) && !driveRoot) body = body.slice(0, -1);
  return { root: body, sep };
}

export function isNotFoundError(error: unknown): boolean {
  return NOT_FOUND.test(errorMessage(error));
}

function hiddenFromListing(name: string): boolean {
  return (
    TEMP_NAME.test(name) ||
    name === '.dunmarrow.lock' ||
    name === '.dunmarrow.lock.guard' ||
    (name.startsWith('.dunmarrow.lock.') && name.endsWith('.tmp'))
  );
}

export class FolderProjectStore implements ProjectStore {
  readonly root: string;
  private readonly sep: '\\' | '/';
  private readonly opts: FolderStoreOptions;
  private guard: WriteGuard | undefined;
  private tempCounter = 0;
  private madeFolders = new Set<string>();
  private previewContext: PreviewReadContext | undefined;
  private currentContext: (() => PreviewReadContext | undefined | Promise<PreviewReadContext | undefined>) | undefined;

  readonly copyFileIn?: (path: string, file: HostFile) => Promise<void>;
  readonly fileSha256?: (path: string) => Promise<string | undefined>;
  readonly writeFileSpliced?: (path: string, splice: FileSplice, middle: Uint8Array, sha256: string) => Promise<void>;

  constructor(root: string, options: FolderStoreOptions) {
    const normalized = normalizeRoot(root);
    this.root = normalized.root;
    this.sep = normalized.sep;
    this.opts = options;
    const sha256 = options.fs.sha256;
    if (sha256) this.fileSha256 = (path) => sha256(this.fullPath(normalizeProjectPath(path)));
    const writeSpliced = options.fs.writeSpliced;
    if (writeSpliced) {
      this.writeFileSpliced = (path, splice, middle, sha256) => {
        const from = this.fullPath(normalizeProjectPath(splice.from));
        const base = { path: from, sha256: splice.sha256, head: splice.head, tail: splice.tail };
        return this.writeThroughTemp(normalizeProjectPath(path), {}, async (temp) => {
          const written = await writeSpliced(temp, base, middle, { sync: true });
          if (written !== sha256) throw new Error(SPLICE_RESULT_DIFFERS);
        });
      };
    }
    const copyIn = options.copyIn;
    if (copyIn) {
      this.copyFileIn = async (path, file) => {
        const p = normalizeProjectPath(path);
        await this.runGuard();
        await copyIn(p, file);
      };
    }
  }

  fullPath(relative: string): string {
    if (relative === '') return this.root;
    const rel = this.sep === '\\' ? relative.replace(/\//g, '\\') : relative;
    return this.root.endsWith(this.sep) ? this.root + rel : this.root + this.sep + rel;
  }

  /** The names at the top of the folder, links and folders included. */
  async rootEntries(): Promise<string[]> {
    return (await this.opts.fs.readDir(this.root)).map((e) => e.name);
  }

  /** The folder's own path with links resolved, or undefined where the file system cannot tell. */
  async realRoot(): Promise<string | undefined> {
    return this.opts.fs.realPath ? this.opts.fs.realPath(this.root) : undefined;
  }

  setWriteGuard(guard: WriteGuard | undefined): void {
    this.guard = guard;
  }

  private async runGuard(): Promise<void> {
    if (this.guard) await this.guard();
  }

  async readFile(path: string): Promise<Uint8Array> {
    const p = normalizeProjectPath(path);
    try {
      return await this.opts.fs.readFile(this.fullPath(p));
    } catch (error) {
      if (isNotFoundError(error)) throw new ProjectFileNotFoundError(p);
      throw error;
    }
  }

  // Every file goes through a synced temporary sibling, so a power cut leaves the old bytes or the
  // new ones under the name, never a short file.
  async writeFile(path: string, bytes: Uint8Array, options: StoreWriteOptions = {}): Promise<void> {
    await this.writeThroughTemp(normalizeProjectPath(path), options, (temp) =>
      this.opts.fs.writeFile(temp, bytes, { sync: true }),
    );
  }

  /** `put` writes the temporary sibling (a full path) durably; it then replaces `p`. */
  private async writeThroughTemp(
    p: string,
    options: StoreWriteOptions,
    put: (temp: string) => Promise<void>,
  ): Promise<void> {
    await this.stageThroughTemp(p, put).commit(options);
  }

  /** `put` writes the temporary sibling now; `commit` replaces `p` with it, `discard` removes it. */
  private stageThroughTemp(p: string, put: (temp: string) => Promise<void>): StagedWrite {
    const slash = p.lastIndexOf('/');
    const folder = slash > 0 ? p.slice(0, slash) : '';
    let temp: string | undefined;
    const written = (async () => {
      await this.runGuard();
      if (folder && !this.madeFolders.has(folder)) {
        await this.opts.fs.mkdir(this.fullPath(folder));
        this.madeFolders.add(folder);
      }
      this.tempCounter += 1;
      temp = `${p}.tmp-${this.tempCounter}`;
      try {
        await put(this.fullPath(temp));
      } catch (error) {
        if (!folder || !isNotFoundError(error)) throw error;
        // The folder vanished since this store made it: make it again once.
        await this.opts.fs.mkdir(this.fullPath(folder));
        await put(this.fullPath(temp));
      }
    })();
    written.catch(() => undefined);
    let settled = false;
    return {
      commit: async (options = {}) => {
        if (settled) throw new Error(STAGED_TWICE);
        settled = true;
        const sync = { sync: options.durableName !== false };
        try {
          await written;
          await this.runGuard();
          if (this.opts.renameRelative) await this.opts.renameRelative(temp!, p, sync);
          else await this.opts.fs.rename(this.fullPath(temp!), this.fullPath(p), sync);
        } catch (error) {
          // A refusal before the temporary file was begun leaves nothing behind.
          if (temp !== undefined) await this.removeTemp(temp, error);
          throw error;
        }
      },
      discard: async () => {
        if (settled) return;
        settled = true;
        try {
          await written;
        } catch {
          // Its failure is dropped with it.
        }
        if (temp !== undefined) await this.removeTemp(temp).catch(() => undefined);
      },
    };
  }

  private async removeTemp(temp: string, error?: unknown): Promise<void> {
    try {
      if (await this.opts.fs.exists(this.fullPath(temp))) await this.opts.fs.remove(this.fullPath(temp));
    } catch (cleanup) {
      throw new Error(
        `${errorMessage(error)}; temporary file cleanup failed for ${this.fullPath(temp)}: ${errorMessage(cleanup)}`,
        { cause: cleanup },
      );
    }
  }

  stageFile = (path: string, bytes: Uint8Array, via?: StagedSplice): StagedWrite => {
    const p = normalizeProjectPath(path);
    const writeSpliced = this.opts.fs.writeSpliced;
    const splice = via && writeSpliced ? via : undefined;
    const base = splice && {
      path: this.fullPath(normalizeProjectPath(splice.splice.from)),
      sha256: splice.splice.sha256,
      head: splice.splice.head,
      tail: splice.splice.tail,
    };
    return this.stageThroughTemp(p, async (temp) => {
      if (splice && base) {
        try {
          const written = await writeSpliced!(temp, base, splice.middle, { sync: true });
          if (written === (await splice.sha256)) return;
        } catch {
          // Refused (the file on disk is not the one known): the bytes are sent whole.
        }
      }
      await this.opts.fs.writeFile(temp, bytes, { sync: true });
    });
  };

  appendFile = async (path: string, bytes: Uint8Array): Promise<void> => {
    const p = normalizeProjectPath(path);
    await this.runGuard();
    await this.opts.fs.writeFile(this.fullPath(p), bytes, { append: true, sync: true });
  };

  renameFile = async (from: string, to: string): Promise<void> => {
    const source = normalizeProjectPath(from);
    const target = normalizeProjectPath(to);
    await this.runGuard();
    if (this.opts.renameRelative) await this.opts.renameRelative(source, target, { sync: true });
    else await this.opts.fs.rename(this.fullPath(source), this.fullPath(target), { sync: true });
  };

  removeFile = async (path: string): Promise<void> => {
    const p = normalizeProjectPath(path);
    await this.runGuard();
    try {
      await this.readFile(p);
    } catch (error) {
      if (error instanceof ProjectFileNotFoundError) return;
      throw error;
    }
    await this.runGuard();
    await this.opts.fs.remove(this.fullPath(p));
  };

  async exists(path: string): Promise<boolean> {
    return this.opts.fs.exists(this.fullPath(normalizeProjectPath(path, { allowEmpty: true })));
  }

  async list(prefix = ''): Promise<string[]> {
    const p = normalizeProjectPath(prefix, { allowEmpty: true });
    const out: string[] = [];
    const walk = async (relative: string): Promise<void> => {
      let entries: FolderEntry[];
      try {
        entries = await this.opts.fs.readDir(this.fullPath(relative));
      } catch (error) {
        if (isNotFoundError(error)) return;
        throw error;
      }
      for (const entry of entries) {
        if (!entry.name || entry.isSymlink || hiddenFromListing(entry.name)) continue;
        const child = relative ? `${relative}/${entry.name}` : entry.name;
        if (entry.isDirectory) await walk(child);
        else if (entry.isFile) out.push(child);
      }
    };
    await walk('');
    return out.filter((f) => p === '' || f === p || f.startsWith(p + '/')).sort();
  }

  assetUrl(path: string): string {
    const full = this.fullPath(normalizeProjectPath(path));
    return this.opts.toAssetUrl ? this.opts.toAssetUrl(full) : full;
  }

  assertEmptyDestination = async (): Promise<void> => {
    await this.runGuard();
    const entries = await this.opts.fs.readDir(this.root);
    const allowed = (e: FolderEntry) =>
      this.guard !== undefined && e.name === '.dunmarrow.lock' && e.isFile && !e.isSymlink;
    if (entries.some((e) => !allowed(e))) throw new Error(READ_ONLY_EMPTY);
    await this.runGuard();
  };

  setPreviewReadContext(
    context: PreviewReadContext,
    current: () => PreviewReadContext | undefined | Promise<PreviewReadContext | undefined>,
  ): void {
    const valid =
      context !== null &&
      typeof context === 'object' &&
      typeof context.project === 'string' &&
      context.project !== '' &&
      Number.isSafeInteger(context.generation) &&
      context.generation >= 0 &&
      typeof context.locked === 'boolean';
    if (!valid || typeof current !== 'function') throw new Error('Invalid Preview project context.');
    this.previewContext = { project: context.project, generation: context.generation, locked: context.locked };
    this.currentContext = current;
  }

  private async checkPreviewContext(): Promise<PreviewReadContext> {
    const stored = this.previewContext;
    let now: PreviewReadContext | undefined;
    try {
      now = stored && this.currentContext ? await this.currentContext() : undefined;
    } catch {
      now = undefined;
    }
    if (
      !stored ||
      !now ||
      now.project !== stored.project ||
      now.generation !== stored.generation ||
      now.locked !== stored.locked
    ) {
      this.previewContext = undefined;
      throw new Error('The Preview project context changed.');
    }
    return stored;
  }

  async readFileBounded(path: string, limit: number, signal?: AbortSignal): Promise<Uint8Array> {
    throwIfAborted(signal);
    assertByteLimit(limit, 'Invalid Preview byte limit.', PREVIEW_LIMIT);
    const relativePath = normalizeProjectPath(path);
    const context = await this.checkPreviewContext();
    if (!this.opts.previewReader) throw new Error('Preview asset bytes are unavailable.');
    let bytes: unknown;
    try {
      bytes = await this.opts.previewReader({ ...context, relativePath, maxBytes: limit });
    } catch {
      await this.checkPreviewContext();
      throw new Error('Preview asset bytes are unavailable.');
    }
    await this.checkPreviewContext();
    if (!(bytes instanceof Uint8Array) || bytes.length > limit) throw new Error('Invalid Preview asset byte response.');
    return bytes;
  }
}
