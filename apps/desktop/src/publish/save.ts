// Saving a package where the author chooses, remembering the folder, and
// showing the saved file in the file manager.
import { dialog, fs, invoke } from '../native';

import { isStagedPackage, type StagedPackage } from './package-file';

export const LAST_PUBLISH_FOLDER_KEY = 'dunmarrow.last-publish-folder';
const MAX_FOLDER = 4096;

/** A folder the save dialog may start in: absolute, no control characters, no ".." segment. */
export function usableFolder(folder: unknown): folder is string {
  if (typeof folder !== 'string' || folder.length < 1 || folder.length > MAX_FOLDER) return false;
  if (/[\u0000-\u001f\u007f-\u009f]/.test(folder)) return false;
  const drive = /^[A-Za-z]:[\\/]/.test(folder);
  const posix = folder.startsWith('/') && !folder.startsWith('//');
  if (!drive && !posix) return false;
  return !folder.split(/[\\/]/).includes('..');
}

export function joinFolder(folder: string, name: string): string {
  if (/[\\/]$/.test(folder)) return folder + name;
  return folder + (/^[A-Za-z]:/.test(folder) ? '\\' : '/') + name;
}

export interface SaveOptions {
  title?: string;
  filterName?: string;
  extensions?: string[];
  defaultDirectory?: string | null;
  validateTargetPath?: (path: string) => Promise<string> | string;
}

export interface SaveShell {
  save(options: {
    title?: string;
    defaultPath?: string;
    filters?: Array<{ name: string; extensions: string[] }>;
  }): Promise<string | null>;
  write(path: string, bytes: Uint8Array | StagedPackage): Promise<unknown>;
}

const desktopShell: SaveShell = {
  save: (options) => dialog.save(options),
  // A package prepared in a file is copied there by the host; it never passes through the page.
  write: (path, bytes) =>
    isStagedPackage(bytes)
      ? invoke('save_staged_package', { path: bytes.path, target: path })
      : fs.writeFile(path, bytes, { sync: true }),
};

export async function savePackageFile(
  bytes: Uint8Array | StagedPackage,
  name: string,
  options: SaveOptions = {},
  shell: SaveShell = desktopShell,
): Promise<string | null> {
  const fileName = name.trim() || 'course-scorm12.zip';
  const extensions = options.extensions?.length ? options.extensions : ['zip'];
  const folder = usableFolder(options.defaultDirectory) ? options.defaultDirectory : null;
  const chosen = await shell.save({
    title: options.title ?? 'Save Published Course Package',
    defaultPath: folder ? joinFolder(folder, fileName) : fileName,
    filters: [{ name: options.filterName ?? 'ZIP Archive', extensions }],
  });
  if (chosen === null || chosen === undefined) return null;
  let target = String(chosen).trim();
  if (options.validateTargetPath) target = await options.validateTargetPath(target);
  await shell.write(target, bytes);
  return target;
}

export interface SavedPackage {
  path: string;
  fileName: string;
  folder: string;
  folderName: string;
  reveal?: () => Promise<void>;
}

export function splitSavedPath(path: string): Omit<SavedPackage, 'reveal'> {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const fileName = path.slice(at + 1);
  let folder = path.slice(0, at);
  if (folder === '' || /^[A-Za-z]:$/.test(folder)) folder = path.slice(0, at + 1);
  const segments = folder.split(/[\\/]/).filter((s) => s !== '');
  const folderName = /^([A-Za-z]:)?[\\/]$/.test(folder) ? folder : (segments.at(-1) ?? folder);
  return { path, fileName, folder, folderName };
}

export interface PublishSaveEnv {
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  downloads(): Promise<string | null>;
  shell?: SaveShell;
}

export async function savePublishedPackage(
  bytes: Uint8Array | StagedPackage,
  name: string,
  env: PublishSaveEnv,
): Promise<Omit<SavedPackage, 'reveal'> | null> {
  let remembered: string | null;
  try {
    remembered = env.storage?.getItem(LAST_PUBLISH_FOLDER_KEY) ?? null;
  } catch {
    remembered = null;
  }
  let folder: string | null = usableFolder(remembered) ? remembered : null;
  if (folder === null) {
    const downloads = await env.downloads().catch(() => null);
    folder = usableFolder(downloads) ? downloads : null;
  }
  const path = await savePackageFile(bytes, name, { defaultDirectory: folder }, env.shell);
  if (path === null) return null;
  const saved = splitSavedPath(path);
  if (usableFolder(saved.folder)) {
    try {
      env.storage?.setItem(LAST_PUBLISH_FOLDER_KEY, saved.folder);
    } catch {
      /* the folder is only a convenience */
    }
  }
  return saved;
}

export function revealSavedPackage(path: string): Promise<null> {
  return invoke('reveal_saved_package', { path });
}
