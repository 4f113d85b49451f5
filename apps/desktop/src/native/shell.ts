// Typed wrappers over the shell's built-in operations that the editor uses.
import { invoke, invokeRaw, listen } from './transport';

import type { DialogFilter, DirEntry, FileStat } from './host-commands.generated';

// The records are described once, with the host's commands.
export type { DialogFilter, DirEntry, FileStat };

export const fs = {
  async readFile(path: string): Promise<Uint8Array> {
    return new Uint8Array(await invoke('fs.read_file', { path }));
  },
  writeFile(path: string, data: Uint8Array, options: { append?: boolean; sync?: boolean } = {}): Promise<null> {
    return invokeRaw('fs.write_file', data, {
      'x-fs-path': encodeURIComponent(path),
      ...(options.append ? { 'x-fs-append': 'true' } : {}),
      ...(options.sync ? { 'x-fs-sync': 'true' } : {}),
    });
  },
  exists: (path: string) => invoke('fs.exists', { path }),
  mkdir: (path: string, recursive = false) => invoke('fs.mkdir', { path, recursive }),
  readDir: (path: string) => invoke('fs.read_dir', { path }),
  remove: (path: string, recursive = false) => invoke('fs.remove', { path, recursive }),
  rename: (oldPath: string, newPath: string, options: { sync?: boolean } = {}) =>
    invoke('fs.rename', options.sync ? { oldPath, newPath, sync: true } : { oldPath, newPath }),
  stat: (path: string) => invoke('fs.stat', { path }),
  /** Opens a file for writing from its start, for a file written in pieces; answers its handle. */
  openForWriting: (path: string) => invoke('fs.open', { path, write: true, truncate: true }),
  /** Writes the next piece through a handle of openForWriting. */
  write: (rid: number, data: Uint8Array) => invokeRaw('fs.write', data, { 'x-fs-rid': String(rid) }),
  close: (rid: number) => invoke('resources.close', { rid }),
};

export const dialog = {
  open(
    options: {
      title?: string;
      multiple?: boolean;
      directory?: boolean;
      defaultPath?: string;
      filters?: DialogFilter[];
    } = {},
  ) {
    return invoke('dialog.open', options);
  },
  save(options: { title?: string; defaultPath?: string; filters?: DialogFilter[] } = {}) {
    return invoke('dialog.save', options);
  },
};

export const app = {
  name: () => invoke('app.name'),
  version: () => invoke('app.version'),
  identifier: () => invoke('app.identifier'),
};

export const currentWindow = {
  destroy: () => invoke('window.destroy'),
  /** The title bar's close asks the page first: the handler decides and destroys the window. */
  onCloseRequested(handler: () => void | Promise<void>): Promise<() => void> {
    return listen('shell://close-requested', () => {
      void handler();
    });
  },
};

/** Tells the host that the page has painted; the start-up benchmark and tests read it. */
export function reportBooted(details: Record<string, unknown> = {}): Promise<null> {
  return invoke('shell.boot', details);
}
