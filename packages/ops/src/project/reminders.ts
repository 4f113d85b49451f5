// Restart reminders: the projects that may hold unsaved work, kept in browser storage.

export const REMINDER_KEY = 'dunmarrow.pending-recovery';
const MAX_ENTRIES = 10;
const MAX_BYTES = 65_536;
const MAX_NAME = 200;
const MAX_PATH = 4_096;

export interface ReminderStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface PendingRecoveryEntry {
  path: string;
  name: string;
  noticedAt: string;
}

export interface ReminderList {
  projects: PendingRecoveryEntry[];
  readable: boolean;
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const WINDOWS_FORBIDDEN = /[<>:"|?*]/;

/** The comparison key of a native folder path, or undefined when the path is not usable. */
export function reminderFolderKey(path: string): string | undefined {
  if (typeof path !== 'string' || path.length > MAX_PATH || CONTROL.test(path)) return undefined;
  if (/^[A-Za-z]:[\\/]/.test(path)) {
    const rest = path.slice(2);
    if (WINDOWS_FORBIDDEN.test(rest)) return undefined;
    const segments = rest.split(/[\\/]+/).filter((s) => s !== '');
    if (segments.some((s) => s === '.' || s === '..')) return undefined;
    return (path.slice(0, 2) + '\\' + segments.join('\\')).toLowerCase();
  }
  if (path.startsWith('/')) {
    const segments = path.split('/').filter((s) => s !== '');
    if (segments.length === 0 || segments.some((s) => s === '.' || s === '..')) return undefined;
    return '/' + segments.join('/');
  }
  return undefined;
}

function isIsoMillis(text: unknown): text is string {
  if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/.test(text)) return false;
  const t = Date.parse(text);
  return !Number.isNaN(t) && new Date(t).toISOString() === text;
}

function validEntry(value: unknown): value is PendingRecoveryEntry {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const keys = Object.keys(value);
  if (keys.length !== 3 || !['path', 'name', 'noticedAt'].every((k) => keys.includes(k))) return false;
  const e = value as Record<string, unknown>;
  return (
    typeof e.path === 'string' &&
    reminderFolderKey(e.path) !== undefined &&
    typeof e.name === 'string' &&
    e.name.length >= 1 &&
    e.name.length <= MAX_NAME &&
    isIsoMillis(e.noticedAt)
  );
}

function byteLength(text: string): number {
  return new TextEncoder().encode(text).length;
}

export function readReminders(storage: ReminderStorage | undefined): ReminderList {
  if (!storage) return { projects: [], readable: false };
  let raw: string | null;
  try {
    raw = storage.getItem(REMINDER_KEY);
  } catch {
    return { projects: [], readable: false };
  }
  if (raw === null) return { projects: [], readable: true };
  const unreadable = { projects: [], readable: false };
  if (raw.length > MAX_BYTES || byteLength(raw) > MAX_BYTES) return unreadable;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return unreadable;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return unreadable;
  const keys = Object.keys(value);
  const v = value as Record<string, unknown>;
  if (keys.length !== 2 || v.version !== 1 || !Array.isArray(v.projects)) return unreadable;
  if (v.projects.length > MAX_ENTRIES || !v.projects.every(validEntry)) return unreadable;
  const projects = v.projects as PendingRecoveryEntry[];
  const seen = new Set(projects.map((p) => reminderFolderKey(p.path)));
  if (seen.size !== projects.length) return unreadable;
  return { projects, readable: true };
}

function store(storage: ReminderStorage, projects: PendingRecoveryEntry[]): boolean {
  const text = JSON.stringify({ version: 1, projects });
  if (projects.length > MAX_ENTRIES || byteLength(text) > MAX_BYTES) return false;
  try {
    storage.setItem(REMINDER_KEY, text);
    return true;
  } catch {
    return false;
  }
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

export function addReminder(
  storage: ReminderStorage | undefined,
  path: string,
  name: string,
  clock: () => string = () => new Date().toISOString(),
): ReminderList & { stored: boolean } {
  const current = readReminders(storage);
  const key = reminderFolderKey(path);
  if (!storage || !current.readable || key === undefined) return { ...current, stored: false };
  let clean = name
    .replace(/[\u0000-\u001f\u007f-\u009f]/g, ' ')
    .trim()
    .slice(0, MAX_NAME);
  if (clean === '') clean = lastSegment(path).slice(0, MAX_NAME);
  const entry: PendingRecoveryEntry = { path, name: clean, noticedAt: new Date(Date.parse(clock())).toISOString() };
  const next = [entry, ...current.projects.filter((p) => reminderFolderKey(p.path) !== key)];
  if (!store(storage, next)) return { ...current, stored: false };
  return { projects: next, readable: true, stored: true };
}

export function removeReminder(storage: ReminderStorage | undefined, path: string): ReminderList & { stored: boolean } {
  const current = readReminders(storage);
  const key = reminderFolderKey(path);
  if (!storage || !current.readable || key === undefined) return { ...current, stored: false };
  const next = current.projects.filter((p) => reminderFolderKey(p.path) !== key);
  if (next.length === current.projects.length) return { ...current, stored: true };
  if (!store(storage, next)) return { ...current, stored: false };
  return { projects: next, readable: true, stored: true };
}
