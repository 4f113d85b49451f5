// Relative project paths, course names and the course file beside the course.
import { UnsafeProjectPathError } from './errors';

export const COURSE_FILE = 'course.zoz.json';
export const COURSE_FILE_EXTENSION = '.pelmar';
export const LEGACY_COURSE_FILE_EXTENSION = '.course';

/** The reason texts are matched by callers, so they stay exactly as written here. */
const REASONS = {
  notText: 'path must be a string',
  nul: 'null bytes are not allowed',
  backslash: 'backslashes are not allowed',
  absolute: 'absolute paths are not allowed',
  drive: 'drive-letter paths are not allowed',
  empty: 'path must not be empty',
  emptySegment: 'empty path segments are not allowed',
  traversal: 'relative traversal segments ("." or "..") are not allowed',
} as const;

export function normalizeProjectPath(path: unknown, options: { allowEmpty?: boolean } = {}): string {
  if (typeof path !== 'string') throw new UnsafeProjectPathError(path, REASONS.notText);
  if (path.includes('\0')) throw new UnsafeProjectPathError(path, REASONS.nul);
  if (path.includes('\\')) throw new UnsafeProjectPathError(path, REASONS.backslash);
  if (path.startsWith('/')) throw new UnsafeProjectPathError(path, REASONS.absolute);
  if (/^[A-Za-z]:/.test(path)) throw new UnsafeProjectPathError(path, REASONS.drive);
  const trimmed = path.endsWith('/') ? path.slice(0, -1) : path;
  if (trimmed === '') {
    if (options.allowEmpty) return '';
    throw new UnsafeProjectPathError(path, REASONS.empty);
  }
  for (const segment of trimmed.split('/')) {
    if (segment === '') throw new UnsafeProjectPathError(path, REASONS.emptySegment);
    if (segment === '.' || segment === '..') throw new UnsafeProjectPathError(path, REASONS.traversal);
  }
  return trimmed;
}

const RESERVED_DEVICE = /^(con|prn|aux|nul|conin\$|conout\$|com[1-9]|lpt[1-9])(\..*)?$/i;
const FORBIDDEN_NAME_CHARS = /[<>:"/\\|?*]/;
// Below U+0020 and U+007F-U+009F.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export function isReservedDeviceName(name: string): boolean {
  return RESERVED_DEVICE.test(name);
}

/** The message for a course name the author typed, or undefined when it is usable. */
export function courseNameProblem(name: string): string | undefined {
  if (name === '' || name === '.' || name === '..') return 'Choose a name for the course.';
  if (/^\s|\s$/.test(name) || name.endsWith('.')) {
    return 'A course name cannot start or end with spaces, or end with a period.';
  }
  if (name.length > 120) return 'Use a course name of 120 characters or fewer.';
  if (CONTROL.test(name) || FORBIDDEN_NAME_CHARS.test(name)) {
    return 'Use a course name without slashes or these characters: < > : " | ? *.';
  }
  if (isReservedDeviceName(name)) return 'Choose another course name; this name is reserved by Windows.';
  return undefined;
}

export function folderNameFromTitle(title: string): string {
  let name = title.replace(/\s*:\s+/g, ' - ');
  name = name.replace(/[\u0000-\u001f\u007f-\u009f<>:"/\\|?*]/g, '-');
  name = name
    .trim()
    .slice(0, 100)
    .replace(/[.\s]+$/, '');
  if (name === '' || isReservedDeviceName(name)) return 'Untitled course';
  return name;
}

export function lastPathSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? '';
}

function hasExtension(name: string, ext: string): boolean {
  return name.length > ext.length && name.toLowerCase().endsWith(ext);
}

export function isCourseFileName(name: string): boolean {
  return hasExtension(name, COURSE_FILE_EXTENSION) || hasExtension(name, LEGACY_COURSE_FILE_EXTENSION);
}

function separatorOf(path: string): '\\' | '/' {
  return path.includes('\\') && !path.startsWith('/') ? '\\' : '/';
}

export function joinNativePath(folder: string, name: string): string {
  const sep = separatorOf(folder);
  return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : folder + sep + name;
}

/** The project folder of a path that names a folder, a course file or the course document. */
export function projectFolderOf(path: string): string {
  let p = path;
  while (p.length > 1 && (p.endsWith('/') || p.endsWith('\\')) && !/^[A-Za-z]:[\\/]$/.test(p)) p = p.slice(0, -1);
  const last = lastPathSegment(p);
  if (!(isCourseFileName(last) || last === COURSE_FILE)) return p;
  const cut = p.slice(0, p.length - last.length);
  const rest = cut.replace(/[\\/]+$/, '');
  if (/^[A-Za-z]:$/.test(rest)) return rest + (cut[rest.length] ?? '\\');
  if (rest === '') return /^[\\/]/.test(p) ? p[0]! : '.';
  return rest;
}

/** The course file of a folder: an existing ".pelmar" or ".course" file, else the ".pelmar" name. */
export function courseFilePathOf(folder: string, exists: (path: string) => boolean): string {
  const name = lastPathSegment(folder);
  for (const ext of [COURSE_FILE_EXTENSION, LEGACY_COURSE_FILE_EXTENSION]) {
    const candidate = joinNativePath(folder, name + ext);
    if (exists(candidate)) return candidate;
  }
  return joinNativePath(folder, name + COURSE_FILE_EXTENSION);
}
