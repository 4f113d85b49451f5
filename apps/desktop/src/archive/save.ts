// Saving the open course as a course archive: the bytes are built in the page, the host checks
// the source folder and the target path, and the file goes where the host says.
import type { ArchiveCaptureSource } from '@dunmarrow/publisher';
import { isDesktop } from '../native';
import { archiveHost, type ArchiveHost } from './host';

export const SAVE_ARCHIVE_TITLE = 'Save Course Archive';
export const ARCHIVE_FILTER = { name: 'Pelmar Project Archive (.pelmarzip)', extensions: ['pelmarzip'] };
const DEFAULT_APP_VERSION = '0.0.0';

function parentFolder(path: string): string | undefined {
  const at = path.lastIndexOf('/');
  return at > 0 ? path.slice(0, at) : undefined;
}

/** The browser's way to hand over a file: a download of a temporary object address. */
function download(bytes: Uint8Array, fileName: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/zip' }));
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.click();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** True when the archive was written or downloaded, false when the save dialog was closed. */
export async function saveCourseArchive(options: {
  store: ArchiveCaptureSource;
  courseTitle: string;
  appVersion?: string;
  host?: ArchiveHost;
  desktop?: boolean;
}): Promise<boolean> {
  const host = options.host ?? archiveHost;
  const desktop = options.desktop ?? isDesktop();
  const { courseArchiveFileName, writeCourseArchive } = await import('@dunmarrow/publisher');
  const fileName = courseArchiveFileName(options.courseTitle);
  const root = options.store.rootDir;
  if (desktop && root) await host.preflight(root);
  const bytes = await writeCourseArchive(options.store, { appVersion: options.appVersion ?? DEFAULT_APP_VERSION });
  if (!desktop) {
    download(bytes, fileName);
    return true;
  }
  // Beside the project folder by default: the archive may not go inside it.
  const folder = root ? parentFolder(root) : undefined;
  const chosen = await host.saveDialog({
    title: SAVE_ARCHIVE_TITLE,
    defaultPath: folder ? `${folder}/${fileName}` : fileName,
    filters: [ARCHIVE_FILTER],
  });
  if (chosen === null || chosen.trim() === '') return false;
  const target = await host.validateSavePath(chosen.trim(), root);
  await host.writeFile(target, bytes);
  return true;
}
