// Refusals of the project folder code and its stores.

const INTERRUPTED_DEFAULT = 'An interrupted save was detected for this project';
const INTERRUPTED_TRY =
  '. Try: retry Save in the same unsaved session; if that session was lost, preserve the project folder and restore a consistent course/history pair from a backup before editing. No automatic repair was performed.';

export class InterruptedProjectSaveError extends Error {
  constructor(first: string = INTERRUPTED_DEFAULT) {
    super(first + INTERRUPTED_TRY);
    this.name = 'InterruptedProjectSaveError';
  }
}

export class UnsafeProjectPathError extends Error {
  readonly path: unknown;
  readonly reason: string;
  constructor(path: unknown, reason: string) {
    super(`Unsafe project path "${String(path)}": ${reason}`);
    this.name = 'UnsafeProjectPathError';
    this.path = path;
    this.reason = reason;
  }
}

export class ProjectFileNotFoundError extends Error {
  readonly path: string;
  constructor(path: string) {
    super(`Project file not found: "${path}"`);
    this.name = 'ProjectFileNotFoundError';
    this.path = path;
  }
}

export class InvalidProjectPreviewError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'InvalidProjectPreviewError';
  }
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return String(error);
  } catch {
    return 'Unknown error';
  }
}
