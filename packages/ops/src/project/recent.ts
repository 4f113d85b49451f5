// The front end's list of recent projects and the last folder a package was published to.
import { projectFolderOf } from './paths';
import type { ReminderStorage } from './reminders';

export const RECENT_PROJECTS_KEY = 'dunmarrow.recent-projects';
export const LAST_PUBLISH_FOLDER_KEY = 'dunmarrow.last-publish-folder';
const MAX_ENTRIES = 10;
const MAX_TEXT = 65_536;
const MAX_NAME = 200;
const MAX_PATH = 4_096;

export interface RecentProjectEntry {
  path: string;
  name: string;
  openedAt: string;
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

/** Folder key of a recent entry: Windows paths fold case, POSIX paths keep it. */
export function recentFolderKey(path: string): string | undefined {
  if (typeof path !== 'string' || path.length > MAX_PATH || CONTROL.test(path)) return undefined;
  if (/^[A-Za-z]:[\\/]/.test(path)) {
    const p = path.replace(/\//g, '\\').replace(/\\{2,}/g, '\\');
    if (p.split('\\').some((s) => s === '.' || s === '..')) return undefined;
    const trimmed = p.length > 3 && p.endsWith('\\') ? p.slice(0, -1) : p;
    return trimmed.toLowerCase();
  }
  if (path.startsWith('/') && !path.startsWith('//')) {
    if (path.split('/').some((s) => s === '.' || s === '..')) return undefined;
    return path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
  }
  return undefined;
}

function validEntry(e: unknown): e is RecentProjectEntry {
  if (!e || typeof e !== 'object') return false;
  const r = e as Record<string, unknown>;
  return (
    typeof r.path === 'string' &&
    recentFolderKey(r.path) !== undefined &&
    typeof r.name === 'string' &&
    r.name.length >= 1 &&
    r.name.length <= MAX_NAME &&
    typeof r.openedAt === 'string' &&
    r.openedAt.length <= 32 &&
    !Number.isNaN(Date.parse(r.openedAt))
  );
}

function keyOfProject(path: string): string | undefined {
  return recentFolderKey(projectFolderOf(path));
}

export function readRecentProjects(storage: ReminderStorage | undefined): RecentProjectEntry[] {
  let raw: string | null;
  try {
    raw = storage ? storage.getItem(RECENT_PROJECTS_KEY) : null;
  } catch {
    return [];
  }
  if (raw === null || raw.length > MAX_TEXT) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const out: RecentProjectEntry[] = [];
  const seen = new Set<string>();
  for (const e of value) {
    if (!validEntry(e)) continue;
    const key = keyOfProject(e.path);
    if (key === undefined || seen.has(key)) continue;
    seen.add(key);
    out.push({ path: e.path, name: e.name, openedAt: e.openedAt });
    if (out.length === MAX_ENTRIES) break;
  }
  return out;
}

function write(storage: ReminderStorage | undefined, list: RecentProjectEntry[]): void {
  try {
    storage?.setItem(RECENT_PROJECTS_KEY, JSON.stringify(list.slice(0, MAX_ENTRIES)));
  } catch {
    // The list is a convenience; a full or blocked storage must not stop opening a course.
  }
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? '';
}

export function rememberRecentProject(
  storage: ReminderStorage | undefined,
  entry: { path: string; name?: string; openedAt?: string },
): RecentProjectEntry[] {
  const list = readRecentProjects(storage);
  const path = entry.path.trim();
  const key = keyOfProject(path);
  if (key === undefined) return list;
  const stored = list.find((e) => keyOfProject(e.path) === key);
  const name = (entry.name?.trim() || stored?.name || lastSegment(projectFolderOf(path)) || path).slice(0, MAX_NAME);
  const next = [
    { path, name, openedAt: entry.openedAt ?? new Date().toISOString() },
    ...list.filter((e) => keyOfProject(e.path) !== key),
  ].slice(0, MAX_ENTRIES);
  write(storage, next);
  return next;
}

export function forgetRecentProject(storage: ReminderStorage | undefined, path: string): RecentProjectEntry[] {
  const key = keyOfProject(path);
  const next = readRecentProjects(storage).filter((e) => keyOfProject(e.path) !== key);
  write(storage, next);
  return next;
}

export function renameRecentProject(
  storage: ReminderStorage | undefined,
  path: string,
  name: string,
): RecentProjectEntry[] {
  const clean = name.trim().slice(0, MAX_NAME);
  const key = keyOfProject(path);
  const list = readRecentProjects(storage);
  let changed = false;
  const next = list.map((e) => {
    if (clean === '' || keyOfProject(e.path) !== key || e.name === clean) return e;
    changed = true;
    return { ...e, name: clean };
  });
  if (changed) write(storage, next);
  return next;
}

/** Checks a recent entry against the folder the author picked for it. */
export async function reopenRecentProject(
  entry: unknown,
  pick: (path: string) => Promise<string | undefined>,
): Promise<string | undefined> {
  if (!validEntry(entry)) throw new Error('This recent entry is invalid. Use Open project to choose a folder.');
  const chosen = await pick(entry.path);
  if (!chosen) return undefined;
  if (recentFolderKey(projectFolderOf(chosen)) !== keyOfProject(entry.path)) {
    throw new Error(
      'That is a different course folder. Choose the course shown in Recent, or use Open for a moved course.',
    );
  }
  return chosen;
}

export function readLastPublishFolder(storage: ReminderStorage | undefined): string | undefined {
  let value: string | null;
  try {
    value = storage ? storage.getItem(LAST_PUBLISH_FOLDER_KEY) : null;
  } catch {
    return undefined;
  }
  if (value === null || value.length > MAX_PATH || CONTROL.test(value)) return undefined;
  const absolute = /^[A-Za-z]:[\\/]/.test(value) || (value.startsWith('/') && !value.startsWith('//'));
  if (!absolute || value.split(/[\\/]/).some((s) => s === '..')) return undefined;
  return value;
}
