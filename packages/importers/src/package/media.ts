// Media records that are themselves zip containers, unpacked under one byte budget per import.
import { isPackageError } from './errors.js';
import { openZipPackage } from './zip.js';

export interface MediaBudgetLimits {
  entryBytes: number;
  totalBytes: number;
}

export class MediaBudget {
  readonly entryBytes: number;
  readonly totalBytes: number;
  usedBytes = 0;

  constructor(limits: Partial<MediaBudgetLimits> = {}) {
    this.entryBytes = limits.entryBytes ?? 2_147_483_648;
    this.totalBytes = limits.totalBytes ?? 4_294_967_296;
  }

  get remainingBytes(): number {
    return Math.max(0, this.totalBytes - this.usedBytes);
  }

  reserve(bytes: number): 'entry' | 'total' | undefined {
    if (bytes > this.entryBytes) return 'entry';
    if (bytes > this.remainingBytes) return 'total';
    this.usedBytes += bytes;
    return undefined;
  }

  release(bytes: number): void {
    this.usedBytes = Math.max(0, this.usedBytes - bytes);
  }
}

export type MediaUnpackResult =
  | { status: 'notArchive'; message: string }
  | { status: 'noEntry' }
  | { status: 'tooLarge'; path: string; sizeBytes: number; limit: 'entry' | 'total'; limitBytes: number }
  | { status: 'read'; path: string; bytes: Uint8Array }
  | { status: 'invalidEntry'; path: string; message: string };

export type MediaTooLarge = Extract<MediaUnpackResult, { status: 'tooLarge' }>;

export class NestedArchiveTooLargeError extends Error {
  override readonly name = 'NestedArchiveTooLargeError';
  constructor(readonly refusal: MediaTooLarge) {
    const reason =
      refusal.limit === 'entry'
        ? `it expands to ${refusal.sizeBytes} bytes, over the ${refusal.limitBytes}-byte limit for one media file`
        : `it expands to ${refusal.sizeBytes} bytes, and only ${refusal.limitBytes} bytes remain of the limit for all media unpacked in one import`;
    super(`The media container was not unpacked: ${reason}.`);
  }
}

const NO_LIMIT = Number.MAX_SAFE_INTEGER;

export async function unpackMediaContainer(
  bytes: Uint8Array,
  budget: MediaBudget,
  options: { single?: boolean } = {},
): Promise<MediaUnpackResult> {
  let reader;
  try {
    reader = openZipPackage(bytes, { archiveBytes: NO_LIMIT, expandedBytes: NO_LIMIT });
  } catch (error) {
    return { status: 'notArchive', message: error instanceof Error ? error.message : String(error) };
  }
  const files = await reader.listFiles();
  let candidate: { path: string; sizeBytes: number } | null = null;
  if (options.single) {
    if (files.length !== 1) return { status: 'noEntry' };
    candidate = await reader.stat(files[0]!);
  } else {
    for (const path of files) {
      const stat = await reader.stat(path);
      if (stat && stat.sizeBytes > 0) {
        candidate = stat;
        break;
      }
    }
  }
  if (!candidate) return { status: 'noEntry' };
  const refusal = budget.reserve(candidate.sizeBytes);
  if (refusal) {
    return {
      status: 'tooLarge',
      path: candidate.path,
      sizeBytes: candidate.sizeBytes,
      limit: refusal,
      limitBytes: refusal === 'entry' ? budget.entryBytes : budget.remainingBytes,
    };
  }
  try {
    return { status: 'read', path: candidate.path, bytes: await reader.readBytes(candidate.path, candidate.sizeBytes) };
  } catch (error) {
    if (!isPackageError(error)) throw error;
    budget.release(candidate.sizeBytes);
    return { status: 'invalidEntry', path: candidate.path, message: error.message };
  }
}
