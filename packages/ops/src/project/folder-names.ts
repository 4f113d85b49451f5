// The folder-name rule of projects made from a file (imports and restored archives), and the
// folder name a file name proposes.
import { isReservedDeviceName, lastPathSegment } from './paths';

export const FOLDER_NAME_LIMIT = 120;
export const IMPORTED_COURSE_NAME = 'Imported course';

const FORBIDDEN = /[<>:"/\\|?*]/;
const FORBIDDEN_ALL = /[<>:"/\\|?*\u0000-\u001f\u007f-\u009f]/g;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const SOURCE_EXTENSION = /\.(story|cptx|cpt|pptx|zip)$/i;

/** null when the name can be a project folder, else the sentence that says what to change. */
export function checkProjectFolderName(name: string): string | null {
  if (name.trim() === '') return 'Enter a project folder name.';
  if (name !== name.trim() || name.endsWith('.') || name.endsWith(' ')) {
    return 'The project folder name cannot start or end with spaces, or end with a period.';
  }
  if (name === '.' || name === '..' || FORBIDDEN.test(name) || CONTROL.test(name)) {
    return 'Use a folder name without slashes or these characters: < > : " | ? *.';
  }
  if (isReservedDeviceName(name)) return 'Choose another folder name; this name is reserved by Windows.';
  if (name.length > FOLDER_NAME_LIMIT) return 'Use a project folder name of 120 characters or fewer.';
  return null;
}

/** The last segment of a file name made into a folder name; it may still break the rule. */
export function cleanProjectName(path: string): string {
  return lastPathSegment(path)
    .replace(SOURCE_EXTENSION, '')
    .replace(FORBIDDEN_ALL, '-')
    .trim()
    .slice(0, FOLDER_NAME_LIMIT)
    .replace(/[. ]+$/, '');
}

/** The folder name a source file proposes; "Imported course" when nothing usable is left. */
export function projectNameFromFileName(path: string): string {
  const name = cleanProjectName(path);
  return checkProjectFolderName(name) === null ? name : IMPORTED_COURSE_NAME;
}
