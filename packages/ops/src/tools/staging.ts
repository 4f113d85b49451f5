// Asset staging: tools write files into a staging copy of the project store; a commit writes them,
// applies the one batch, and takes the files away again, newest first, when anything fails.
import { BatchRejectedError, InvalidOperationError } from '../errors';
import { normalizeProjectPath } from '../project/paths';
import type { ProjectStore } from '../project/store';

/** Reads see staged files first, then the real store; writes stay here until a commit. */
export class StagingStore implements ProjectStore {
  readonly staged = new Map<string, Uint8Array>();
  constructor(private readonly base: ProjectStore) {}

  async readFile(path: string): Promise<Uint8Array> {
    const bytes = this.staged.get(normalizeProjectPath(path));
    return bytes ? bytes.slice() : this.base.readFile(path);
  }

  async readFileBounded(path: string, limit: number, signal?: AbortSignal): Promise<Uint8Array> {
    const bytes = this.staged.get(normalizeProjectPath(path));
    if (!bytes) return this.base.readFileBounded(path, limit, signal);
    if (bytes.length > limit) throw new Error('Project file exceeds its byte limit.');
    return bytes.slice();
  }

  async writeFile(path: string, bytes: Uint8Array): Promise<void> {
    this.staged.set(normalizeProjectPath(path), bytes.slice());
  }

  async removeFile(path: string): Promise<void> {
    this.staged.delete(normalizeProjectPath(path));
  }

  async exists(path: string): Promise<boolean> {
    return this.staged.has(normalizeProjectPath(path)) || this.base.exists(path);
  }

  async list(prefix = ''): Promise<string[]> {
    const base = await this.base.list(prefix);
    const p = prefix === '' ? '' : normalizeProjectPath(prefix);
    const extra = [...this.staged.keys()].filter((k) => p === '' || k === p || k.startsWith(p + '/'));
    return [...new Set([...base, ...extra])].sort();
  }

  assetUrl(path: string): string {
    return this.base.assetUrl(path);
  }
}

const busyStores = new WeakSet<ProjectStore>();
const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);
const reason = (error: unknown) => (error instanceof Error ? error.message : String(error));

export const COURSE_CHANGED =
  'The course changed while preparing this asset insertion. Try: inspect the current course and retry.';

function originalProblem(error: unknown): string {
  const text =
    error instanceof BatchRejectedError
      ? error.problems.map((p) => `${p.message} ${p.hint}`).join('; ')
      : reason(error);
  return text.replace(/\.$/, '');
}

/**
 * Writes the staged files and runs `apply` (the live batch) once they are in place. The revision
 * must not move from `revision` before the writes and again before `apply`.
 */
export async function commitStagedFiles<T>(
  store: ProjectStore,
  staged: ReadonlyMap<string, Uint8Array>,
  currentRevision: () => number,
  revision: number,
  apply: () => T,
): Promise<T> {
  if (currentRevision() !== revision) throw new InvalidOperationError(COURSE_CHANGED);
  if (busyStores.has(store))
    throw new InvalidOperationError('Another asset insertion is in progress. Try: wait for it to finish and retry.');
  if (staged.size > 0 && typeof store.removeFile !== 'function') {
    throw new InvalidOperationError(
      'This project store cannot roll back asset writes. Try: use a store with asset rollback support.',
    );
  }
  busyStores.add(store);
  const written: string[] = [];
  try {
    try {
      for (const [path, bytes] of staged) {
        if (await store.exists(path)) {
          if (sameBytes(await store.readFile(path), bytes)) continue;
          throw new InvalidOperationError(
            `Asset path changed while preparing the request: ${path}. Try: retry the request.`,
          );
        }
        await store.writeFile(path, bytes);
        written.push(path);
      }
      if (currentRevision() !== revision) throw new InvalidOperationError(COURSE_CHANGED);
      return apply();
    } catch (error) {
      const failures: string[] = [];
      for (const path of [...written].reverse()) {
        try {
          await store.removeFile!(path);
        } catch (removal) {
          failures.push(`${path}: ${reason(removal)}`);
        }
      }
      if (failures.length === 0) throw error;
      throw new InvalidOperationError(
        `Asset cleanup failed for ${failures.join('; ')}. Course/history were not committed. Original request: ${originalProblem(error)}. Try: inspect these residual files before retrying.`,
      );
    }
  } finally {
    busyStores.delete(store);
  }
}
