// File names around archives: the archive a course is saved as and the folder a restore proposes.
import { checkProjectFolderName, cleanProjectName, projectNameFromFileName } from '@dunmarrow/ops';
import { ARCHIVE_FORMAT, archiveExtensionOf } from './format';

export const RESTORED_COURSE_NAME = 'Restored course';

export function courseArchiveFileName(courseTitle: string): string {
  const title = courseTitle.trim() || 'course';
  return `${projectNameFromFileName(title)}.${ARCHIVE_FORMAT.extension}`;
}

export function restoredProjectName(archivePath: string, fallback?: string): string {
  const parts = archivePath.replace(/\\/g, '/').split('/');
  let name = parts[parts.length - 1] ?? '';
  const extension = archiveExtensionOf(name);
  if (extension) name = name.slice(0, name.length - extension.length - 1);
  const proposed = cleanProjectName(name || fallback?.trim() || RESTORED_COURSE_NAME);
  return checkProjectFolderName(proposed) === null ? proposed : RESTORED_COURSE_NAME;
}
