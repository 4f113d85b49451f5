// Project snapshots: the files of one project captured from a store, checked, and staged into an
// empty store. Both directions of a course archive go through these steps.
import { ProjectFileNotFoundError, listUnder, loadProject, type LoadResult, type ProjectStore } from '@dunmarrow/ops';
import { checkSnapshotPaths, compareUtf16 } from './paths';

export interface SnapshotFile {
  path: string;
  bytes: Uint8Array;
}
export type ProjectSnapshot = SnapshotFile[];

export interface SnapshotLimits {
  maxEntries: number;
  maxFileBytes: number;
  maxTotalBytes: number;
}

export const SNAPSHOT_LIMITS: Readonly<SnapshotLimits> = Object.freeze({
  maxEntries: 10_000,
  maxFileBytes: 268_435_456,
  maxTotalBytes: 536_870_912,
});

export const SNAPSHOT_ENTRY_LIMIT = 'Project snapshot entry limit exceeded';
export const SNAPSHOT_BYTE_LIMIT = 'Project snapshot byte limit exceeded';
export const SNAPSHOT_CHANGED = 'Project files changed while capturing the snapshot';
export const SNAPSHOT_INVALID = 'Project snapshot contains invalid ZOZ; no files were restored';
export const SNAPSHOT_NOT_BYTES = 'Project snapshot files must contain bytes';
export const DESTINATION_NOT_EMPTY = 'Choose an empty project folder; existing files will not be replaced';
export const RESTORED_INVALID = 'Restored project contains invalid ZOZ; discard the staging folder';
const INVALID_LIMIT = 'Invalid project snapshot limit: ';

/** Project opened from snapshot files: its store and what opening it read. */
export interface OpenedSnapshot extends LoadResult {
  store: ProjectStore;
}

/** The defaults, tightened where the caller asks; a limit can never be widened. */
export function snapshotLimits(limits: Partial<SnapshotLimits> = {}): SnapshotLimits {
  const out = { ...SNAPSHOT_LIMITS };
  for (const key of Object.keys(SNAPSHOT_LIMITS) as Array<keyof SnapshotLimits>) {
    const value = limits[key];
    if (value === undefined) continue;
    if (!Number.isSafeInteger(value) || value < 1 || value > SNAPSHOT_LIMITS[key]) throw new Error(INVALID_LIMIT + key);
    out[key] = value;
  }
  return out;
}

function checkedPaths(paths: readonly string[], limits: SnapshotLimits): string[] {
  if (paths.length > limits.maxEntries) throw new Error(SNAPSHOT_ENTRY_LIMIT);
  return checkSnapshotPaths(paths);
}

function byteCounter(limits: SnapshotLimits) {
  let total = 0;
  return (size: number) => {
    total += size;
    if (size > limits.maxFileBytes || total > limits.maxTotalBytes) throw new Error(SNAPSHOT_BYTE_LIMIT);
  };
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((p, i) => p === b[i]);
}

/** Reads every file of the store under the snapshot rules and checks the course it holds. */
export async function captureProjectSnapshot(
  store: ProjectStore,
  limits?: Partial<SnapshotLimits>,
): Promise<ProjectSnapshot> {
  const bounds = snapshotLimits(limits);
  const paths = checkedPaths(await store.list(), bounds);
  const count = byteCounter(bounds);
  const files: ProjectSnapshot = [];
  for (const path of paths) {
    const bytes = await store.readFile(path);
    count(bytes.length);
    files.push({ path, bytes });
  }
  const again = [...(await store.list())].sort(compareUtf16);
  if (!sameList(paths, again)) throw new Error(SNAPSHOT_CHANGED);
  await validateSnapshotDocument(files);
  return files;
}

/** The path rules and byte limits over files given in memory; answers copies sorted by path. */
export function checkSnapshotFiles(files: readonly SnapshotFile[], limits?: Partial<SnapshotLimits>): ProjectSnapshot {
  return checkedFiles(files, limits).map((f) => ({ path: f.path, bytes: f.bytes.slice() }));
}

function checkedFiles(files: readonly SnapshotFile[], limits?: Partial<SnapshotLimits>): ProjectSnapshot {
  const bounds = snapshotLimits(limits);
  const sorted = checkedPaths(
    files.map((f) => f.path),
    bounds,
  );
  const byPath = new Map(files.map((f) => [f.path, f.bytes]));
  const count = byteCounter(bounds);
  return sorted.map((path) => {
    const bytes = byPath.get(path);
    if (!(bytes instanceof Uint8Array)) throw new Error(SNAPSHOT_NOT_BYTES);
    count(bytes.length);
    return { path, bytes };
  });
}

/**
 * Snapshot files seen as a read-only project, without copying them: a course archive may hold
 * half a gigabyte of media, and opening the project reads only the course and its records.
 */
export class SnapshotProjectStore implements ProjectStore {
  private readonly files: Map<string, Uint8Array>;
  constructor(
    files: readonly SnapshotFile[],
    private readonly readOnlyMessage = 'Project snapshot is read only',
  ) {
    this.files = new Map(files.map((f) => [f.path, f.bytes]));
  }
  async readFile(path: string): Promise<Uint8Array> {
    const bytes = this.files.get(path);
    if (!bytes) throw new ProjectFileNotFoundError(path);
    return bytes;
  }
  async readFileBounded(path: string, limit: number): Promise<Uint8Array> {
    const bytes = await this.readFile(path);
    if (bytes.length > limit) throw new Error('Project file exceeds its byte limit.');
    return bytes;
  }
  async writeFile(): Promise<void> {
    throw new Error(this.readOnlyMessage);
  }
  async exists(path: string): Promise<boolean> {
    return this.files.has(path);
  }
  async list(prefix = ''): Promise<string[]> {
    return listUnder(this.files.keys(), prefix);
  }
  assetUrl(path: string): string {
    return 'memory://' + path;
  }
}

/** Opens the files as an in-memory project; its course must validate. */
export async function validateSnapshotDocument(files: readonly SnapshotFile[]): Promise<OpenedSnapshot> {
  const store = new SnapshotProjectStore(files);
  const opened = await loadProject(store);
  if (!opened.validation.valid) throw new Error(SNAPSHOT_INVALID);
  return { ...opened, store };
}

async function assertEmpty(target: ProjectStore, assertDestinationEmpty?: () => Promise<void>): Promise<void> {
  if (assertDestinationEmpty) await assertDestinationEmpty();
  if ((await target.list()).length > 0) throw new Error(DESTINATION_NOT_EMPTY);
}

/** Writes checked snapshot files into an empty store and opens the project they make. */
export async function stageProjectSnapshot(
  files: readonly SnapshotFile[],
  target: ProjectStore,
  options: { assertDestinationEmpty?: () => Promise<void> } = {},
): Promise<OpenedSnapshot> {
  // Checked without copying: the files are written at once, and an archive's worth of media
  // should not be held twice.
  const checked = checkedFiles(files);
  await assertEmpty(target, options.assertDestinationEmpty);
  await validateSnapshotDocument(checked);
  await assertEmpty(target, options.assertDestinationEmpty);
  for (const file of checked) await target.writeFile(file.path, file.bytes);
  const opened = await loadProject(target);
  if (!opened.validation.valid) throw new Error(RESTORED_INVALID);
  return { ...opened, store: target };
}
