// The portable path rule of project snapshots and the rules over a whole list of paths.
export const UNSAFE_PATH = 'Unsafe portable project snapshot path: ';
export const UNEXPECTED_FILE = 'Unexpected project snapshot file: ';
export const CONFLICTING_PATHS = 'Conflicting project snapshot paths: ';

const ROOT_FILES = new Set(['course.zoz.json', 'project.json', 'fidelity-report.json', 'fidelity-report.md']);
const ROOT_FOLDERS = ['assets/', 'history/'];
const PATH_BYTES = 1_024;
const SEGMENT_BYTES = 255;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const RESERVED_CHARS = /[<>:"|?*]/;
const DEVICE = /^(con|prn|aux|nul|conin\$|conout\$|(com|lpt)[0-9¹²³])(\..+)?$/i;
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

const encoder = new TextEncoder();
const utf8Length = (text: string) => encoder.encode(text).length;

/** True when the path is safe to unpack on any system the archive may travel to. */
export function isPortableSnapshotPath(path: string): boolean {
  if (typeof path !== 'string' || path === '' || path.includes('\0') || path.includes('\\')) return false;
  if (path.startsWith('/') || /^[A-Za-z]:/.test(path) || path.endsWith('/')) return false;
  if (LONE_SURROGATE.test(path) || path !== path.normalize('NFC')) return false;
  if (utf8Length(path) > PATH_BYTES || CONTROL.test(path)) return false;
  return path
    .split('/')
    .every(
      (segment) =>
        segment !== '' &&
        segment !== '.' &&
        segment !== '..' &&
        utf8Length(segment) <= SEGMENT_BYTES &&
        !RESERVED_CHARS.test(segment) &&
        !segment.endsWith('.') &&
        !segment.endsWith(' ') &&
        !DEVICE.test(segment),
    );
}

/** A project file a snapshot may hold: the course, its records, assets and history. */
export function isSnapshotRootAllowed(path: string): boolean {
  return ROOT_FILES.has(path) || ROOT_FOLDERS.some((root) => path.startsWith(root));
}

/** UTF-16 code-unit order, the order snapshot files are read and written in. */
export function compareUtf16(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Checks every path and the list as a whole; answers the paths sorted. */
export function checkSnapshotPaths(paths: readonly string[]): string[] {
  for (const path of paths) {
    if (!isPortableSnapshotPath(path)) throw new Error(UNSAFE_PATH + String(path));
  }
  const sorted = [...paths].sort(compareUtf16);
  const lowered = new Set<string>();
  for (const path of sorted) {
    const lower = path.toLowerCase();
    if (lowered.has(lower)) throw new Error(CONFLICTING_PATHS + path);
    lowered.add(lower);
  }
  for (const lower of lowered) {
    for (let at = lower.indexOf('/'); at >= 0; at = lower.indexOf('/', at + 1)) {
      if (lowered.has(lower.slice(0, at))) throw new Error(CONFLICTING_PATHS + lower);
    }
  }
  // After the conflicts, so two spellings of one folder read as the clash they are.
  for (const path of sorted) {
    if (!isSnapshotRootAllowed(path)) throw new Error(UNEXPECTED_FILE + path);
  }
  return sorted;
}
