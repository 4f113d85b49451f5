// Writing and reading a course archive: a stored zip of one project snapshot and its
// "archive-info.json", written last.
import { zipSync, type Zippable } from 'fflate';
import type { ProjectStore } from '@dunmarrow/ops';
import {
  ARCHIVE_ENTRY_LIMIT,
  ARCHIVE_INFO_FILE,
  ARCHIVE_INFO_MISSING,
  ARCHIVE_MAX_BYTES,
  ARCHIVE_MAX_ENTRIES,
  ARCHIVE_READ_ONLY,
  ARCHIVE_TOO_LARGE,
  DEFAULT_ARCHIVE_APP_VERSION,
} from './format';
import { archiveInfoText, parseArchiveInfo, type CourseArchiveInfo } from './info';
import { captureProjectSnapshot, type ProjectSnapshot } from './snapshot';
import { zipEntries, zipEntryBytes } from './unpack';

/** What a reader needs of an archive: its entry names and each entry's bytes. */
export interface ArchiveEntryReader {
  list(): Promise<string[]> | string[];
  read(path: string): Promise<Uint8Array>;
}

export interface CourseArchiveContent {
  info: CourseArchiveInfo;
  files: ProjectSnapshot;
}

const utf8 = new TextEncoder();
const UNIX_FILE = (0o100644 << 16) >>> 0;

export async function writeCourseArchive(
  store: ProjectStore,
  options: { appVersion?: string; clock?: () => string } = {},
): Promise<Uint8Array> {
  const createdAt = options.clock ? options.clock() : new Date().toISOString();
  const info = parseArchiveInfo(
    utf8.encode(
      archiveInfoText({ formatVersion: 1, appVersion: options.appVersion ?? DEFAULT_ARCHIVE_APP_VERSION, createdAt }),
    ),
  );
  const files = await captureProjectSnapshot(store);
  // Every entry carries the moment the archive was written, in local time as zip dates are.
  const mtime = new Date(info.createdAt);
  const entries: Zippable = {};
  for (const file of files) entries[file.path] = file.bytes;
  entries[ARCHIVE_INFO_FILE] = utf8.encode(archiveInfoText(info));
  // Marked as made on Unix with plain read-write files, so unpacking tools keep the UTF-8 names
  // (the zip flag says so too) instead of reading them as an old DOS code page.
  const bytes = zipSync(entries, { level: 0, mtime, os: 3, attrs: UNIX_FILE });
  if (bytes.length > ARCHIVE_MAX_BYTES) throw new Error(ARCHIVE_TOO_LARGE);
  return bytes;
}

/** The archive's content as a read-only project store, for the same capture the writer runs. */
function readOnlyView(reader: ArchiveEntryReader, paths: readonly string[]): ProjectStore {
  const known = new Set(paths);
  const list = (prefix = '') =>
    [...known].filter((p) => prefix === '' || p === prefix || p.startsWith(prefix.replace(/\/$/, '') + '/')).sort();
  const refuse = async () => {
    throw new Error(ARCHIVE_READ_ONLY);
  };
  return {
    readFile: (path) => reader.read(path),
    readFileBounded: async (path, limit) => {
      const bytes = await reader.read(path);
      if (bytes.length > limit) throw new Error('Project file exceeds its byte limit.');
      return bytes;
    },
    writeFile: refuse,
    exists: async (path) => known.has(path),
    list: async (prefix) => list(prefix),
    assetUrl: (path) => 'memory://' + path,
  };
}

export async function readCourseArchive(reader: ArchiveEntryReader): Promise<CourseArchiveContent> {
  const paths = [...(await reader.list())];
  if (paths.length > ARCHIVE_MAX_ENTRIES) throw new Error(ARCHIVE_ENTRY_LIMIT);
  if (paths.filter((p) => p === ARCHIVE_INFO_FILE).length !== 1) throw new Error(ARCHIVE_INFO_MISSING);
  const info = parseArchiveInfo(await reader.read(ARCHIVE_INFO_FILE));
  const files = await captureProjectSnapshot(
    readOnlyView(
      reader,
      paths.filter((p) => p !== ARCHIVE_INFO_FILE),
    ),
  );
  return { info, files };
}

/** An archive held in memory; every entry name is listed, duplicates included. */
export function unpackCourseArchive(bytes: Uint8Array): ArchiveEntryReader {
  // Folder entries carry no file; the folders come from the file paths.
  const entries = zipEntries(bytes).filter((e) => !(e.name.endsWith('/') && e.size === 0));
  const byName = new Map(entries.map((e) => [e.name, e]));
  return {
    list: () => entries.map((e) => e.name),
    read: async (path) => {
      const entry = byName.get(path);
      if (!entry) throw new Error(`Missing course archive entry: ${path}`);
      return zipEntryBytes(bytes, entry);
    },
  };
}

/** A project store (an extracted folder) read as the entries of an archive. */
export function storeEntryReader(store: ProjectStore): ArchiveEntryReader {
  return { list: () => store.list(), read: (path) => store.readFile(path) };
}
