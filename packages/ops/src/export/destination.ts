// Where an export may go: never the open project folder or anything inside it, and only an empty folder.
import { FolderProjectStore } from '../project/folder-store';
import { sha256Hex } from '../project/hash';
import type { ProjectStore } from '../project/store';

const inside = (path: string, folder: string) =>
  path === folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');

/**
 * True when the destination folder is the source project folder or lies below it, links followed.
 * Without a way to resolve links, a short-lived marker file written into the (empty) destination
 * shows whether the project's own listing reaches it.
 */
export async function destinationInsideProject(destination: ProjectStore, source: ProjectStore): Promise<boolean> {
  if (destination === source) return true;
  if (!(destination instanceof FolderProjectStore) || !(source instanceof FolderProjectStore)) return false;
  if (inside(destination.root, source.root)) return true;
  const [destReal, sourceReal] = await Promise.all([destination.realRoot(), source.realRoot()]);
  if (destReal !== undefined && sourceReal !== undefined) return inside(destReal, sourceReal);
  const marker = `.pelmar-export-check-${(await sha256Hex(`${Date.now()}:${Math.random()}`)).slice(0, 16)}`;
  await destination.writeFile(marker, new Uint8Array(0));
  try {
    return (await source.list()).some((p) => p === marker || p.endsWith('/' + marker));
  } finally {
    await destination.removeFile(marker);
  }
}

/** Entries at the top of the destination: a folder's own listing, else the first segment of each file. */
export async function rootEntryCount(store: ProjectStore): Promise<number> {
  if (store instanceof FolderProjectStore) return (await store.rootEntries()).length;
  return new Set((await store.list()).map((p) => p.split('/')[0])).size;
}
