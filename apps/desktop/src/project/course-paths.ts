// The page's side of the host's course path commands: the Open course dialog, the start-up and
// handed-over course, dropped course files and new course folders for Save.
import type { ReminderStorage } from '@dunmarrow/ops';
import { dialog, fs, invoke } from '../native';
import type { CourseFolderPlan, CourseLocation } from '../native/host-commands.generated';

export const LAST_COURSE_PARENT_KEY = 'dunmarrow.last-course-parent';
export const OPEN_COURSE_TITLE = 'Open course';
export const DROPPED_NOT_OPENED = 'The dropped course could not be opened.';
export const DROP_GUIDE =
  'Drop a Storyline .story, a Captivate .cptx or .cpt, a PowerPoint .pptx, a published Storyline, Captivate or Rise .zip package, or a Pelmar .pelmar course file.';
const PARENT_LIMIT = 4096;

/** The host's replies naming a granted course folder and a folder it created for a course. */
export type { CourseFolderPlan, CourseLocation };

export interface NewCourseFolder {
  path: string;
  name: string;
  /** What the author is told about where the folder went. */
  notice?: string;
}

function isLocation(value: unknown): value is CourseLocation {
  return typeof value === 'object' && value !== null && typeof (value as CourseLocation).projectDir === 'string';
}

/** A parent worth remembering: absolute, no control characters, no "." or ".." segments. */
export function usableCourseParent(path: string): boolean {
  if (path.length === 0 || path.length > PARENT_LIMIT) return false;
  if (/[\u0000-\u001f\u007f]/.test(path)) return false;
  const absolute = /^[A-Za-z]:[\\/]/.test(path) || /^\/(?!\/)/.test(path);
  if (!absolute) return false;
  return !path.split(/[\\/]/).some((s) => s === '.' || s === '..');
}

export function parentOf(path: string): string | undefined {
  const trimmed = path.length > 1 ? path.replace(/[\\/]+$/, '') : path;
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (at < 0) return undefined;
  if (at === 0) return '/';
  const parent = trimmed.slice(0, at);
  return /^[A-Za-z]:$/.test(parent) ? parent + trimmed[at] : parent;
}

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

export function readLastCourseParent(storage: ReminderStorage | undefined): string | undefined {
  try {
    const value = storage?.getItem(LAST_COURSE_PARENT_KEY);
    return typeof value === 'string' && usableCourseParent(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

export function rememberCourseParent(storage: ReminderStorage | undefined, projectDir: string): void {
  const parent = parentOf(projectDir);
  if (!parent || !usableCourseParent(parent)) return;
  try {
    storage?.setItem(LAST_COURSE_PARENT_KEY, parent);
  } catch {
    // Remembering the folder is a convenience only.
  }
}

async function startFolder(storage: ReminderStorage | undefined): Promise<string | undefined> {
  const last = readLastCourseParent(storage);
  if (last) return last;
  try {
    const folder = await invoke('course_default_location');
    return typeof folder === 'string' && folder.trim() ? folder : undefined;
  } catch {
    return undefined;
  }
}

/** The Open course dialog; the granted project folder, or undefined when cancelled. */
export async function openCourseDialog(
  storage: ReminderStorage | undefined,
  startAt?: string,
): Promise<CourseLocation | undefined> {
  const defaultPath = startAt ?? (await startFolder(storage));
  const chosen = await dialog.open({
    title: OPEN_COURSE_TITLE,
    multiple: false,
    directory: false,
    filters: [
      { name: 'Pelmar course', extensions: ['pelmar', 'course'] },
      { name: 'Older Pelmar project (course.zoz.json)', extensions: ['json'] },
    ],
    ...(defaultPath ? { defaultPath } : {}),
  });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (typeof path !== 'string' || path.trim() === '') return undefined;
  const location = await invoke('authorize_course_path', { path });
  if (!isLocation(location) || !location.projectDir.trim()) throw new Error('The course could not be opened.');
  rememberCourseParent(storage, location.projectDir);
  return location;
}

/** The course named on the command line or handed over by a second launch, taken once. */
export async function takePendingStartupCourse(): Promise<CourseLocation | undefined> {
  const location = await invoke('take_pending_startup_course');
  return isLocation(location) && location.projectDir.trim() ? location : undefined;
}

export async function authorizeDroppedCourse(path: string): Promise<CourseLocation> {
  const location = await invoke('authorize_dropped_course', { path });
  if (!isLocation(location) || !location.projectDir.trim()) throw new Error(DROPPED_NOT_OPENED);
  return location;
}

export function planNotice(plan: CourseFolderPlan): string | undefined {
  const parts: string[] = [];
  if (plan.movedOutOf)
    parts.push(`That folder belongs to another course, so "${plan.name}" was put beside it in ${plan.parentDir}.`);
  if (plan.renamedFrom)
    parts.push(`"${plan.renamedFrom}" already exists there, so this course is named "${plan.name}".`);
  return parts.length ? parts.join(' ') : undefined;
}

function joinFolder(parent: string, name: string): string {
  return parent.endsWith('/') || parent.endsWith('\\') ? parent + name : `${parent}/${name}`;
}

function fileNameFor(title: string): string {
  const cleaned = title.replace(/[\u0000-\u001f\u007f<>:"/\\|?*]+/g, ' ').trim();
  return `${cleaned || 'Untitled Course'}.pelmar`;
}

/** The save dialog for a course without a folder, then the host makes the folder. */
export async function createCourseFolder(
  title: string,
  dialogTitle: string,
  storage: ReminderStorage | undefined,
): Promise<NewCourseFolder | undefined> {
  const folder = await startFolder(storage);
  const file = fileNameFor(title);
  const chosen = await dialog.save({
    title: dialogTitle,
    defaultPath: folder ? joinFolder(folder, file) : file,
    filters: [{ name: 'Pelmar course', extensions: ['pelmar'] }],
  });
  if (typeof chosen !== 'string' || chosen === '') return undefined;
  const plan = await invoke('create_course_folder', { chosenPath: chosen });
  const path = joinFolder(plan.parentDir, plan.name);
  rememberCourseParent(storage, path);
  const notice = planNotice(plan);
  return { path, name: plan.name, ...(notice ? { notice } : {}) };
}

/** Removes a folder made for a save that then failed, only while it is still empty. */
export async function removeIfEmpty(path: string): Promise<void> {
  try {
    const entries = await fs.readDir(path);
    if (entries.length === 0) await fs.remove(path);
  } catch {
    // A folder that cannot be checked is left as it is.
  }
}

export type DropPlan =
  | { kind: 'open-course'; path: string; name: string }
  | { kind: 'import'; path: string; name: string }
  | { kind: 'refuse'; message: string };

/** What a drop of these paths (or file names) asks for. */
export function classifyDroppedPaths(entries: readonly unknown[]): DropPlan {
  const texts = entries.filter((e): e is string => typeof e === 'string' && e.trim() !== '');
  if (texts.length === 0) return { kind: 'refuse', message: `That was not a file. ${DROP_GUIDE}` };
  if (texts.length > 1) return { kind: 'refuse', message: 'Drop one file at a time. Nothing was imported.' };
  const path = texts[0]!;
  const name =
    path
      .replace(/[\\/]+$/, '')
      .split(/[\\/]/)
      .pop() ?? '';
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (ext === 'pelmar' || ext === 'course') return { kind: 'open-course', path, name };
  if (['story', 'cptx', 'cpt', 'pptx', 'zip'].includes(ext)) return { kind: 'import', path, name };
  if (ext === 'pelmarzip' || ext === 'coursezip') {
    return {
      kind: 'refuse',
      message: `${name} is a course archive. Open it with File > Open course archive. ${DROP_GUIDE}`,
    };
  }
  return {
    kind: 'refuse',
    message: name ? `${name} cannot be imported. ${DROP_GUIDE}` : `That item cannot be imported. ${DROP_GUIDE}`,
  };
}

export const RECENT_MISSING =
  'This project was moved or deleted, so it cannot open from Recent. Choose its course file to open it, or remove it from Recent.';
export const RECENT_NOT_REMEMBERED =
  'Choose this project once more to allow access. After that it opens from Recent with one click.';

/**
 * Reopens a recent entry: with one click when the host still remembers its folder, otherwise
 * through the Open course dialog after saying why.
 */
export async function reopenRecentCourse(
  path: string,
  storage: ReminderStorage | undefined,
  tell: (text: string) => void,
): Promise<string | undefined> {
  let reason = 'notRemembered';
  try {
    const reply = await invoke('reopen_recent_course', { path });
    if (reply?.kind === 'opened' && typeof reply.projectDir === 'string' && usableCourseParent(reply.projectDir))
      return reply.projectDir;
    if (reply?.kind === 'needsPicker' && reply.reason === 'missing') reason = 'missing';
  } catch {
    // A failed call counts as not remembered.
  }
  tell(reason === 'missing' ? RECENT_MISSING : RECENT_NOT_REMEMBERED);
  const chosen = await openCourseDialog(storage, reason === 'missing' ? undefined : path);
  return chosen?.projectDir;
}

/** Removing an entry from the page's list also lets the host forget the folder. */
export function forgetRecentCourse(path: string): void {
  void invoke('forget_recent_course', { path }).catch(() => undefined);
}
