// Typed wrappers over the shell's built-in operations that the editor uses.
import { invoke, invokeRaw, listen } from './transport';

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number;
  atime: number;
  mode: number;
  readonly: boolean;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const fs = {
  async readFile(path: string): Promise<Uint8Array> {
    return new Uint8Array(await invoke<ArrayBuffer>('fs.read_file', { path }));
  },
  writeFile(path: string, data: Uint8Array, options: { append?: boolean; sync?: boolean } = {}): Promise<null> {
    return invokeRaw('fs.write_file', data, {
      'X-Fs-Path': encodeURIComponent(path),
      ...(options.append ? { 'X-Fs-Append': 'true' } : {}),
      ...(options.sync ? { 'X-Fs-Sync': 'true' } : {}),
    });
  },
  exists: (path: string) => invoke<boolean>('fs.exists', { path }),
  mkdir: (path: string, recursive = false) => invoke<null>('fs.mkdir', { path, recursive }),
  readDir: (path: string) => invoke<DirEntry[]>('fs.read_dir', { path }),
  remove: (path: string, recursive = false) => invoke<null>('fs.remove', { path, recursive }),
  rename: (oldPath: string, newPath: string, options: { sync?: boolean } = {}) =>
    invoke<null>('fs.rename', options.sync ? { oldPath, newPath, sync: true } : { oldPath, newPath }),
  stat: (path: string) => invoke<FileStat>('fs.stat', { path }),
};

export const dialog = {
  open(options: { title?: string; multiple?: boolean; directory?: boolean; defaultPath?: string; filters?: DialogFilter[] } = {}) {
    return invoke<string | string[] | null>('dialog.open', options);
  },
  save(options: { title?: string; defaultPath?: string; filters?: DialogFilter[] } = {}) {
    return invoke<string | null>('dialog.save', options);
  },
};

export const app = {
  name: () => invoke<string>('app.name'),
  version: () => invoke<string>('app.version'),
  identifier: () => invoke<string>('app.identifier'),
};

export const currentWindow = {
  destroy: () => invoke<null>('window.destroy'),
  /** The title bar's close asks the page first: the handler decides and destroys the window. */
  onCloseRequested(handler: () => void | Promise<void>): Promise<() => void> {
    return listen('shell://close-requested', () => {
      void handler();
    });
  },
};

/** Tells the host that the page has painted; the start-up benchmark and tests read it. */
export function reportBooted(details: Record<string, unknown> = {}): Promise<null> {
  return invoke<null>('shell.boot', details);
}
