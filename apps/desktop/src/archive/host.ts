// The host commands and shell operations the archive flows use on the desktop.
import { ImportCleanupError } from '@dunmarrow/importers/client';
import { dialog, fs, invoke } from '../native';
import type { DialogFilter, ImportCommitResult, ImportDestination } from '../native/host-commands.generated';

const CLEANUP_PREFIX = 'IMPORT_CLEANUP_FAILED:';
const CLEANUP_FALLBACK = 'Temporary import files could not be fully removed.';

function cleanupFailure(error: unknown): unknown {
  if (typeof error !== 'string' || !error.startsWith(CLEANUP_PREFIX)) return error;
  const text = error.slice(CLEANUP_PREFIX.length).trim().replace(/\s+/g, ' ').slice(0, 300);
  return new ImportCleanupError(text || CLEANUP_FALLBACK);
}

export interface RestoreChoice {
  projectName: string;
  parentDir: string;
  projectArchive: true;
}

export const archiveHost = {
  async takeStartupArchive(): Promise<string | null> {
    const path = await invoke('take_pending_startup_archive');
    return typeof path === 'string' && path.trim() !== '' ? path.trim() : null;
  },
  async preflight(projectDir: string): Promise<void> {
    await invoke('preflight_project_archive_source', { projectDir });
  },
  validateSavePath(targetPath: string, activeProjectDir?: string): Promise<string> {
    return invoke(
      'validate_course_archive_save_path',
      activeProjectDir ? { targetPath, activeProjectDir } : { targetPath },
    );
  },
  async writeFile(path: string, bytes: Uint8Array): Promise<void> {
    await fs.writeFile(path, bytes, { sync: true });
  },
  tempFolder: () => invoke('path.resolve_directory', { directory: 'temp' }),
  async extract(src: string, dest: string, requestId: string): Promise<void> {
    await invoke('extract_archive', { src, dest, requestId, limits: { projectArchive: true } });
  },
  async removeExtracted(dest: string): Promise<void> {
    await invoke('remove_extracted_archive', { dest });
  },
  async defaultParent(): Promise<string | undefined> {
    const { parentDir } = await invoke('import_default_location');
    return typeof parentDir === 'string' && parentDir.trim() ? parentDir : undefined;
  },
  async begin(choice: RestoreChoice): Promise<ImportDestination> {
    try {
      return await invoke('begin_import_destination', choice);
    } catch (error) {
      throw cleanupFailure(error);
    }
  },
  async renameStaging(token: string, oldPath: string, newPath: string): Promise<void> {
    await invoke('rename_import_staging_file', { token, oldPath, newPath });
  },
  commit: (token: string): Promise<ImportCommitResult> => invoke('commit_import_destination', { token }),
  async discard(token: string): Promise<void> {
    await invoke('discard_import_destination', { token });
  },
  async saveDialog(options: { title: string; defaultPath: string; filters: DialogFilter[] }): Promise<string | null> {
    const chosen = await dialog.save(options);
    return typeof chosen === 'string' ? chosen : null;
  },
  async openDialog(options: {
    title: string;
    directory: boolean;
    defaultPath?: string;
    filters?: DialogFilter[];
  }): Promise<string | null> {
    const chosen = await dialog.open({ ...options, multiple: false });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    return typeof path === 'string' ? path : null;
  },
};

export type ArchiveHost = typeof archiveHost;
