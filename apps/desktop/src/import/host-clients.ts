// The page's clients of the host's import commands: extraction with its progress and one cancel,
// and the destination reserved beside the new project folder.
import { ImportCleanupError, cancellationError } from '@dunmarrow/importers/client';
import { Channel, invoke as nativeInvoke } from '../native';
import type {
  ExtractLimits,
  ExtractionResult,
  ImportCommitResult,
  ImportDestination,
} from '../native/host-commands.generated';
import { importFolderNameError } from './folder-names';

/** A named host command call; tests pass their own. */
export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export const defaultInvoke: Invoke = (command, args) =>
  (nativeInvoke as unknown as (c: string, a?: Record<string, unknown>) => Promise<unknown>)(command, args);

const CLEANUP_PREFIX = 'IMPORT_CLEANUP_FAILED:';
const CLEANUP_FALLBACK = 'Temporary import files could not be fully removed.';

export interface ExtractionProgress {
  requestId: string;
  stage: string;
  completedBytes: number;
  totalBytes: number | null;
}

/** A progress channel as the transport takes it: an argument value whose messages arrive in order. */
export interface ProgressChannel {
  onmessage: (message: unknown) => void;
  close?(): void;
}

export function isCleanupFailure(error: unknown): boolean {
  return (
    error instanceof ImportCleanupError ||
    (typeof error === 'object' && error !== null && (error as { code?: unknown }).code === 'IMPORT_CLEANUP_FAILED')
  );
}

/** The host's plain sentence as an error, so the author sees it as the host wrote it. */
export function hostSentence(error: unknown): unknown {
  return typeof error === 'string' ? new Error(error) : error;
}

/** A text error of the begin command that says its reserved folder stayed behind. */
export function beginFailure(error: unknown): unknown {
  if (typeof error !== 'string' || !error.startsWith(CLEANUP_PREFIX)) return hostSentence(error);
  const text = error.slice(22).trim().replace(/\s+/g, ' ').slice(0, 300);
  return new ImportCleanupError(text || CLEANUP_FALLBACK);
}

export function randomUuid(): string {
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  const letters = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `${Date.now()}-${letters}`;
}

export interface ExtractionOptions {
  signal?: AbortSignal;
  requestId?: string;
  onProgress?: (progress: ExtractionProgress) => void;
  createProgressChannel?: (onMessage: (message: unknown) => void) => ProgressChannel;
  onExtracted?: (result: ExtractionResult) => void;
}

const nativeChannel = (onMessage: (message: unknown) => void): ProgressChannel => new Channel(onMessage);

/**
 * Runs one extraction. An abort sends one cancel for this request id (even after the call went
 * out) and the call then waits for that cancel before it answers with the cancellation error.
 */
export async function requestArchiveExtraction(
  src: string,
  dest: string,
  limits: ExtractLimits | undefined,
  invoke: Invoke = defaultInvoke,
  options: ExtractionOptions = {},
): Promise<ExtractionResult> {
  const { signal } = options;
  if (signal?.aborted) throw cancellationError();
  const requestId = options.requestId ?? randomUuid();
  let settled = false;
  let cancelling: Promise<void> | undefined;
  const cancel = () => {
    cancelling ??= invoke('cancel_archive_extraction', { requestId }).then(
      () => undefined,
      () => undefined,
    );
  };
  signal?.addEventListener('abort', cancel, { once: true });
  const channel =
    options.onProgress &&
    (options.createProgressChannel ?? nativeChannel)((message) => {
      const progress = message as ExtractionProgress;
      if (settled || signal?.aborted || progress?.requestId !== requestId) return;
      options.onProgress?.(progress);
    });
  try {
    const result = (await invoke('extract_archive', {
      src,
      dest,
      requestId,
      ...(limits ? { limits } : {}),
      ...(channel ? { onProgress: channel } : {}),
    })) as ExtractionResult;
    settled = true;
    options.onExtracted?.(result);
    if (signal?.aborted) throw cancellationError();
    return result;
  } catch (error) {
    settled = true;
    if (isCleanupFailure(error)) throw error;
    if (signal?.aborted) throw cancellationError();
    throw error;
  } finally {
    settled = true;
    signal?.removeEventListener('abort', cancel);
    channel?.close?.();
    if (cancelling) await cancelling;
  }
}

export async function removeExtractedArchive(dest: string, invoke: Invoke = defaultInvoke): Promise<void> {
  await invoke('remove_extracted_archive', { dest });
}

export async function importDefaultLocation(invoke: Invoke = defaultInvoke): Promise<string> {
  const reply = (await invoke('import_default_location')) as { parentDir?: unknown } | null;
  if (typeof reply?.parentDir !== 'string' || reply.parentDir.trim() === '') {
    throw new Error('The default Documents location is unavailable.');
  }
  return reply.parentDir;
}

export async function beginImportDestination(
  destination: { projectName: string; parentDir?: string },
  invoke: Invoke = defaultInvoke,
): Promise<ImportDestination> {
  const problem = importFolderNameError(destination.projectName);
  if (problem) throw new Error(problem);
  try {
    return (await invoke('begin_import_destination', {
      projectName: destination.projectName,
      ...(destination.parentDir ? { parentDir: destination.parentDir } : {}),
    })) as ImportDestination;
  } catch (error) {
    throw beginFailure(error);
  }
}

export async function commitImportDestination(
  token: string,
  invoke: Invoke = defaultInvoke,
): Promise<ImportCommitResult> {
  try {
    return (await invoke('commit_import_destination', { token })) as ImportCommitResult;
  } catch (error) {
    throw hostSentence(error);
  }
}

export async function discardImportDestination(token: string, invoke: Invoke = defaultInvoke): Promise<void> {
  try {
    await invoke('discard_import_destination', { token });
  } catch (error) {
    throw hostSentence(error);
  }
}

/** The host copies an extracted file into the staging folder; its bytes never reach the page. */
export async function copyImportStagingFile(
  token: string,
  extractionDir: string,
  sourcePath: string,
  targetPath: string,
  invoke: Invoke = defaultInvoke,
): Promise<void> {
  try {
    await invoke('copy_import_staging_file', { token, extractionDir, sourcePath, targetPath });
  } catch (error) {
    throw hostSentence(error);
  }
}

export async function renameImportStagingFile(
  token: string,
  oldPath: string,
  newPath: string,
  invoke: Invoke = defaultInvoke,
): Promise<void> {
  try {
    await invoke('rename_import_staging_file', { token, oldPath, newPath });
  } catch (error) {
    throw hostSentence(error);
  }
}

export async function temporaryFolder(invoke: Invoke = defaultInvoke): Promise<string> {
  return String(await invoke('path.resolve_directory', { directory: 'temp' }));
}

export const LOCATION_DIALOG_TITLE = 'Choose where to create the course';

export interface PlannedLocation {
  parentDir: string;
  name: string;
  notice?: string;
}

function planNoticeOf(plan: { parentDir: string; name: string; movedOutOf?: string; renamedFrom?: string }) {
  const parts: string[] = [];
  if (plan.movedOutOf)
    parts.push(`That folder belongs to another course, so "${plan.name}" was put beside it in ${plan.parentDir}.`);
  if (plan.renamedFrom)
    parts.push(`"${plan.renamedFrom}" already exists there, so this course is named "${plan.name}".`);
  return parts.join(' ');
}

/** The Save dialog for where the imported project goes; null when it is closed. */
export async function chooseImportLocation(
  proposedName: string,
  startAt: string | undefined,
  invoke: Invoke = defaultInvoke,
): Promise<PlannedLocation | null> {
  const defaultPath = startAt ? (startAt.endsWith('/') ? startAt : `${startAt}/`) + proposedName : proposedName;
  const chosen = await invoke('dialog.save', { title: LOCATION_DIALOG_TITLE, defaultPath });
  if (typeof chosen !== 'string' || chosen.trim() === '') return null;
  const plan = (await invoke('plan_course_import_location', { chosenPath: chosen })) as {
    parentDir: string;
    name: string;
    movedOutOf?: string;
    renamedFrom?: string;
  };
  const notice = planNoticeOf(plan);
  return { parentDir: plan.parentDir, name: plan.name, ...(notice ? { notice } : {}) };
}

/** Adds the one dropped file to what the page may read; answers its path. */
export async function grantDroppedImportFile(path: string, invoke: Invoke = defaultInvoke): Promise<string> {
  return String(await invoke('grant_dropped_import_file', { path }));
}
