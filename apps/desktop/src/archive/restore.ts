// Restoring a course archive into a new project folder: the road of an import, with the
// archive's limits. The extraction folder always goes; the staging folder is committed or
// discarded, so no half-restored project is left behind.
import { importErrorMessage } from '@dunmarrow/importers/client';
import {
  FolderProjectStore,
  MemoryProjectStore,
  checkProjectFolderName,
  ensureCourseFile,
  rememberRecentProject,
  type ProjectStore,
  type ReminderStorage,
} from '@dunmarrow/ops';
import type { CourseArchiveInfo, ProjectSnapshot } from '@dunmarrow/publisher';
import { desktopFileSystem, desktopFolderStore } from '../project/desktop-store';
import { archiveHost, type ArchiveHost, type RestoreChoice } from './host';

export const OPEN_ARCHIVE_TITLE = 'Open Course Archive';
export const RESTORE_PARENT_TITLE = 'Choose Parent Folder for Restored Course Project';
export const OPEN_ARCHIVE_FILTER = {
  name: 'Pelmar Project Archive (.pelmarzip, .coursezip)',
  extensions: ['pelmarzip', 'coursezip'],
};
export const NEEDS_CLEANUP = 'The archive could not be restored, and its temporary project needs cleanup.';
const EXTRACTION_PREFIX = 'dunmarrow-import-';

export interface RestoreResult {
  store: FolderProjectStore;
  info: CourseArchiveInfo;
  destinationDir: string;
  displayName: string;
  cleanupWarning?: string;
}

/** Where the restored project goes; null when the author closed the dialog. */
export type RestoreChooser = (offer: {
  projectName: string;
  defaultParent?: string;
  info: CourseArchiveInfo;
}) => Promise<RestoreChoice | null>;

export interface RestoreOptions {
  sourcePath?: string;
  chooseParent?: RestoreChooser;
  host?: ArchiveHost;
  /** Staging writes finish through the host, which owns the reserved folder. */
  stagingStore?: (
    stagingDir: string,
    token: string,
    host: ArchiveHost,
  ) => ProjectStore & { assertEmptyDestination?: () => Promise<void> };
  openStore?: (folder: string) => FolderProjectStore;
  randomId?: () => string;
  /** Where the recent-project list lives. */
  storage?: ReminderStorage;
}

function randomId(): string {
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return `${Date.now()}-${[...bytes].map((b) => (b % 36).toString(36)).join('')}`;
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

function text(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error || (error && typeof (error as { message?: unknown }).message === 'string')) {
    return String((error as { message: string }).message);
  }
  return String(error);
}

function joinFolder(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

export function folderStagingStore(stagingDir: string, token: string, host: ArchiveHost): FolderProjectStore {
  return new FolderProjectStore(stagingDir, {
    fs: desktopFileSystem,
    renameRelative: (from, to) => host.renameStaging(token, from, to),
  });
}

/**
 * The proposed name, or the first of "name (2)" to "name (99)" not taken in the parent: the
 * folder dialog offers no name field, and restoring beside the original project is common.
 */
export async function freeProjectName(
  parentDir: string,
  name: string,
  exists: (path: string) => Promise<boolean>,
): Promise<string> {
  for (let n = 1; n <= 99; n++) {
    const candidate = n === 1 ? name : `${name} (${n})`;
    if (checkProjectFolderName(candidate) !== null) break;
    if (!(await exists(joinFolder(parentDir, candidate)))) return candidate;
  }
  return name;
}

const chooseWithDialog =
  (host: ArchiveHost): RestoreChooser =>
  async ({ projectName, defaultParent }) => {
    const chosen = await host.openDialog({
      title: RESTORE_PARENT_TITLE,
      directory: true,
      ...(defaultParent ? { defaultPath: defaultParent } : {}),
    });
    if (chosen === null || chosen.trim() === '') return null;
    const parentDir = chosen.trim();
    const free = await freeProjectName(parentDir, projectName, (path) => desktopFileSystem.exists(path)).catch(
      () => projectName,
    );
    return { projectName: free, parentDir, projectArchive: true };
  };

/** Reserves the destination, writes the snapshot into its staging folder and commits it. */
export async function restoreArchiveIntoDestination(
  files: ProjectSnapshot,
  choice: RestoreChoice,
  options: Pick<RestoreOptions, 'host' | 'stagingStore' | 'openStore'> = {},
): Promise<Omit<RestoreResult, 'info'>> {
  const host = options.host ?? archiveHost;
  const problem = checkProjectFolderName(choice.projectName);
  if (problem) throw new Error(problem);
  const { stageProjectSnapshot } = await import('@dunmarrow/publisher');
  const reserved = await host.begin(choice);
  let committed: Awaited<ReturnType<ArchiveHost['commit']>>;
  try {
    const staging = (options.stagingStore ?? folderStagingStore)(reserved.stagingDir, reserved.token, host);
    const empty = staging.assertEmptyDestination;
    await stageProjectSnapshot(files, staging, empty ? { assertDestinationEmpty: () => empty.call(staging) } : {});
    // A course file named after the folder opens the project with a double-click.
    await ensureCourseFile(staging, reserved.projectName || choice.projectName);
    committed = await host.commit(reserved.token);
  } catch (error) {
    try {
      await host.discard(reserved.token);
    } catch (cleanup) {
      throw new Error(`${NEEDS_CLEANUP} ${text(error)} ${text(cleanup)}`, { cause: cleanup });
    }
    throw error;
  }
  const destinationDir = committed.destinationDir;
  return {
    store: (options.openStore ?? desktopFolderStore)(destinationDir),
    destinationDir,
    displayName: lastSegment(destinationDir),
    ...(committed.cleanupWarning ? { cleanupWarning: committed.cleanupWarning } : {}),
  };
}

/** The whole desktop restore; null when a dialog was closed. */
export async function openCourseArchive(options: RestoreOptions = {}): Promise<RestoreResult | null> {
  const host = options.host ?? archiveHost;
  let source = options.sourcePath?.trim() ?? '';
  if (!options.sourcePath) {
    const chosen = await host.openDialog({
      title: OPEN_ARCHIVE_TITLE,
      directory: false,
      filters: [OPEN_ARCHIVE_FILTER],
    });
    source = chosen?.trim() ?? '';
    if (source === '') return null;
  }
  const { readCourseArchive, restoredProjectName, storeEntryReader } = await import('@dunmarrow/publisher');
  const fileName = lastSegment(source);
  const folder = joinFolder(await host.tempFolder(), EXTRACTION_PREFIX + (options.randomId ?? randomId)());
  try {
    await host.extract(source, folder, (options.randomId ?? randomId)());
  } catch (error) {
    throw new Error(importErrorMessage(error, { fileName }), { cause: error });
  }
  try {
    const { info, files } = await readCourseArchive(
      storeEntryReader((options.openStore ?? desktopFolderStore)(folder)),
    );
    let defaultParent: string | undefined;
    try {
      defaultParent = await host.defaultParent();
    } catch {
      defaultParent = undefined;
    }
    const projectName = restoredProjectName(source);
    const choice = await (options.chooseParent ?? chooseWithDialog(host))({
      projectName,
      info,
      ...(defaultParent ? { defaultParent } : {}),
    });
    if (!choice) return null;
    const restored = await restoreArchiveIntoDestination(
      files,
      { ...choice, parentDir: choice.parentDir.trim() },
      options,
    );
    rememberRecentProject(options.storage ?? globalThis.localStorage, {
      path: restored.destinationDir,
      name: restored.displayName,
    });
    return { ...restored, info };
  } finally {
    await host.removeExtracted(folder).catch(() => undefined);
  }
}

/** The browser's restore: the archive's bytes unpacked and staged in memory. */
export async function openCourseArchiveBytes(
  bytes: Uint8Array,
  fileName = 'course.pelmarzip',
): Promise<{ store: MemoryProjectStore; info: CourseArchiveInfo; displayName: string }> {
  const {
    ARCHIVE_MAX_BYTES,
    UNREADABLE_ZIP,
    readCourseArchive,
    restoredProjectName,
    stageProjectSnapshot,
    unpackCourseArchive,
  } = await import('@dunmarrow/publisher');
  if (bytes.length > ARCHIVE_MAX_BYTES) {
    throw new Error(
      importErrorMessage(`Archive size ${bytes.length} bytes exceeds limit of ${ARCHIVE_MAX_BYTES} bytes`, {
        fileName,
      }),
    );
  }
  let content;
  try {
    content = await readCourseArchive(unpackCourseArchive(bytes));
  } catch (error) {
    if (!text(error).startsWith(UNREADABLE_ZIP)) throw error;
    const unreadable = new Error(`not a readable zip archive (${text(error)})`, { cause: error });
    throw new Error(importErrorMessage(unreadable, { fileName }), { cause: error });
  }
  const { info, files } = content;
  const store = new MemoryProjectStore();
  await stageProjectSnapshot(files, store);
  return { store, info, displayName: restoredProjectName(fileName) };
}
