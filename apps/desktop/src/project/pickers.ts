// Choosing project folders and the destination of a published package.
import {
  BROWSER_WRITER_LOCK,
  BrowserProjectStore,
  pickBrowserProjectFolder,
  readLastPublishFolder,
  LAST_PUBLISH_FOLDER_KEY,
  type FolderProjectStore,
} from '@dunmarrow/ops';
import { dialog, invoke, isDesktop } from '../native';
import { desktopFileSystem, desktopFolderStore } from './desktop-store';

export interface PickedFolder {
  store: FolderProjectStore | BrowserProjectStore;
  path?: string;
  name: string;
}

function lastSegment(path: string): string {
  const parts = path.split('/').filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

export async function openProjectFolder(
  options: { title?: string; defaultPath?: string } = {},
): Promise<PickedFolder | undefined> {
  const chosen = await dialog.open({
    directory: true,
    multiple: false,
    title: options.title ?? 'Open Pelmar Project Folder',
    ...(options.defaultPath ? { defaultPath: options.defaultPath } : {}),
  });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (typeof path !== 'string' || path.trim() === '') return undefined;
  const store = desktopFolderStore(path);
  return { store, path: store.root, name: lastSegment(store.root) };
}

export async function chooseProjectFolder(
  options: { title?: string; defaultPath?: string } = {},
): Promise<PickedFolder | undefined> {
  if (isDesktop()) return openProjectFolder(options);
  const store = await pickBrowserProjectFolder();
  return store ? { store, name: 'Browser Project' } : undefined;
}

export function chooseDestinationFolder(options: { defaultPath?: string } = {}): Promise<PickedFolder | undefined> {
  return chooseProjectFolder({ ...options, title: 'Select Destination Project Folder' });
}

export interface SavedPackage {
  path: string;
  fileName: string;
  folder: string;
  folderName: string;
}

async function defaultPublishFolder(storage: Storage | undefined): Promise<string | undefined> {
  const last = readLastPublishFolder(storage);
  if (last) return last;
  try {
    return (await invoke('path.resolve_directory', { directory: 'home' })) + '/Downloads';
  } catch {
    return undefined;
  }
}

export async function savePackage(
  bytes: Uint8Array,
  fileName: string,
  options: {
    title?: string;
    extensions?: string[];
    filterName?: string;
    defaultFolder?: string;
    targetCheck?: (path: string) => Promise<string | undefined>;
    storage?: Storage;
  } = {},
): Promise<SavedPackage | undefined> {
  const storage = options.storage ?? globalThis.localStorage;
  const name = fileName.trim() || 'course-scorm12.zip';
  const folder = options.defaultFolder ?? (await defaultPublishFolder(storage));
  const chosen = await dialog.save({
    title: options.title ?? 'Save Published Course Package',
    defaultPath: folder ? `${folder}/${name}` : name,
    filters: [
      {
        name: options.filterName ?? 'ZIP Archive',
        extensions: options.extensions?.length ? options.extensions : ['zip'],
      },
    ],
  });
  if (typeof chosen !== 'string' || chosen === '') return undefined;
  const target = options.targetCheck ? await options.targetCheck(chosen) : chosen;
  if (!target) return undefined;
  await desktopFileSystem.writeFile(target, bytes);
  const slash = target.lastIndexOf('/');
  const savedFolder = slash > 0 ? target.slice(0, slash) : '/';
  try {
    storage?.setItem(LAST_PUBLISH_FOLDER_KEY, savedFolder);
  } catch {
    // Remembering the folder is a convenience only.
  }
  return { path: target, fileName: target.slice(slash + 1), folder: savedFolder, folderName: lastSegment(savedFolder) };
}

interface LockManagerLike {
  request(name: string, options: { ifAvailable: boolean }, run: (lock: unknown) => Promise<void>): Promise<void>;
}

/** Browser mode: the page-wide lock that lets one tab write project folders, taken without waiting. */
export function browserWriterLock(
  locks: LockManagerLike | undefined = (globalThis.navigator as { locks?: LockManagerLike } | undefined)?.locks,
) {
  let release: (() => void) | undefined;
  return {
    get held() {
      return release !== undefined;
    },
    async take(): Promise<boolean> {
      if (release) return true;
      // Without the Web Locks API there is no other tab to coordinate with.
      if (!locks) return true;
      return new Promise<boolean>((answer) => {
        void locks
          .request(BROWSER_WRITER_LOCK, { ifAvailable: true }, (lock) => {
            if (!lock) {
              answer(false);
              return Promise.resolve();
            }
            return new Promise<void>((done) => {
              release = () => {
                release = undefined;
                done();
              };
              answer(true);
            });
          })
          .catch(() => answer(false));
      });
    },
    release() {
      release?.();
    },
  };
}
