// A project folder granted to the page by the browser's directory picker.
import { errorMessage, ProjectFileNotFoundError } from './errors';
import { normalizeProjectPath } from './paths';
import { assertByteLimit, throwIfAborted, type ProjectStore } from './store';

const PREVIEW_LIMIT = 50_000_000;
const NOT_EMPTY = 'Choose an empty project folder. Existing files will not be replaced.';
export const BROWSER_WRITER_LOCK = 'dunmarrow-browser-project-writer';

/** The parts of the File System Access API this store uses. */
export interface DirectoryHandleLike {
  name: string;
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<DirectoryHandleLike>;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<FileHandleLike>;
  removeEntry?: (name: string) => Promise<void>;
  entries(): AsyncIterable<[string, { kind: 'file' | 'directory' }]>;
}

export interface FileHandleLike {
  getFile(): Promise<Blob>;
  createWritable(): Promise<{
    write(data: Uint8Array): Promise<void>;
    close(): Promise<void>;
    abort(reason?: unknown): Promise<void>;
  }>;
}

function isNotFound(error: unknown): boolean {
  return (
    (error as { name?: string } | null)?.name === 'NotFoundError' ||
    /not found|could not be found/i.test(errorMessage(error))
  );
}

export class BrowserProjectStore implements ProjectStore {
  private urls = new Map<string, string>();

  constructor(private readonly root: DirectoryHandleLike) {}

  private async folderOf(path: string, create: boolean): Promise<{ dir: DirectoryHandleLike; name: string }> {
    const segments = path.split('/');
    const name = segments.pop()!;
    let dir = this.root;
    for (const segment of segments) dir = await dir.getDirectoryHandle(segment, { create });
    return { dir, name };
  }

  private async blob(path: string): Promise<Blob> {
    const p = normalizeProjectPath(path);
    try {
      const { dir, name } = await this.folderOf(p, false);
      return await (await dir.getFileHandle(name)).getFile();
    } catch (error) {
      if (isNotFound(error) || (error as { name?: string })?.name === 'TypeMismatchError')
        throw new ProjectFileNotFoundError(p);
      throw error;
    }
  }

  private remember(path: string, bytes: Uint8Array): void {
    if (typeof URL.createObjectURL !== 'function') return;
    const old = this.urls.get(path);
    if (old) URL.revokeObjectURL(old);
    this.urls.set(path, URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>])));
  }

  async readFile(path: string): Promise<Uint8Array> {
    const bytes = new Uint8Array(await (await this.blob(path)).arrayBuffer());
    this.remember(normalizeProjectPath(path), bytes);
    return bytes;
  }

  async readFileBounded(path: string, limit: number, signal?: AbortSignal): Promise<Uint8Array> {
    assertByteLimit(limit, 'Invalid Preview asset byte limit.', PREVIEW_LIMIT);
    throwIfAborted(signal);
    const blob = await this.blob(path);
    // At most limit + 1 bytes are read, so an oversized file is never held whole.
    const bytes = new Uint8Array(await blob.slice(0, limit + 1).arrayBuffer());
    throwIfAborted(signal);
    if (bytes.length > limit) throw new Error('Preview asset exceeds its byte limit.');
    return bytes;
  }

  async writeFile(path: string, bytes: Uint8Array): Promise<void> {
    const p = normalizeProjectPath(path);
    const { dir, name } = await this.folderOf(p, true);
    const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
    try {
      await writable.write(bytes);
      await writable.close();
    } catch (error) {
      try {
        await writable.abort(error);
      } catch (abortError) {
        throw new Error(`${errorMessage(error)}; image stream cleanup failed: ${errorMessage(abortError)}`, {
          cause: abortError,
        });
      }
      throw error;
    }
    this.remember(p, bytes);
  }

  get removeFile(): ((path: string) => Promise<void>) | undefined {
    if (typeof this.root.removeEntry !== 'function') return undefined;
    return async (path: string) => {
      const p = normalizeProjectPath(path);
      let folder: { dir: DirectoryHandleLike; name: string };
      try {
        folder = await this.folderOf(p, false);
      } catch (error) {
        if (isNotFound(error)) return;
        throw error;
      }
      if (typeof folder.dir.removeEntry !== 'function')
        throw new Error('This directory does not provide file rollback support');
      try {
        await folder.dir.removeEntry(folder.name);
      } catch (error) {
        if (!isNotFound(error)) throw error;
      }
      const url = this.urls.get(p);
      if (url) URL.revokeObjectURL(url);
      this.urls.delete(p);
    };
  }

  async exists(path: string): Promise<boolean> {
    try {
      await this.blob(path);
      return true;
    } catch (error) {
      if (error instanceof ProjectFileNotFoundError) return false;
      throw error;
    }
  }

  async list(prefix = ''): Promise<string[]> {
    const p = normalizeProjectPath(prefix, { allowEmpty: true });
    const out: string[] = [];
    const walk = async (dir: DirectoryHandleLike, base: string): Promise<void> => {
      for await (const [name, handle] of dir.entries()) {
        const child = base ? `${base}/${name}` : name;
        if (handle.kind === 'directory') await walk(await dir.getDirectoryHandle(name), child);
        else out.push(child);
      }
    };
    await walk(this.root, '');
    return out.filter((f) => p === '' || f === p || f.startsWith(p + '/')).sort();
  }

  assetUrl(path: string): string {
    const p = normalizeProjectPath(path);
    const url = this.urls.get(p);
    if (url) return url;
    void this.readFile(p).catch(() => undefined);
    return `blob:pending/${p}`;
  }

  assertEmptyDestination = async (): Promise<void> => {
    for await (const _ of this.root.entries()) throw new Error(NOT_EMPTY);
  };

  dispose(): void {
    for (const url of this.urls.values()) URL.revokeObjectURL(url);
    this.urls.clear();
  }
}

/** Asks the page's directory picker for a read-write folder; undefined when the author cancels. */
export async function pickBrowserProjectFolder(): Promise<BrowserProjectStore | undefined> {
  const picker = (globalThis as { showDirectoryPicker?: (o: { mode: string }) => Promise<DirectoryHandleLike> })
    .showDirectoryPicker;
  if (typeof picker !== 'function') {
    throw new Error('File System Access API (showDirectoryPicker) is not supported in this browser.');
  }
  try {
    return new BrowserProjectStore(await picker({ mode: 'readwrite' }));
  } catch (error) {
    if ((error as { name?: string })?.name === 'AbortError') return undefined;
    throw error;
  }
}
