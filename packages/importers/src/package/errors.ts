export type PackageErrorCode = 'archiveTooLarge' | 'expandedTooLarge' | 'missing' | 'entryTooLarge' | 'invalidArchive';

export class PackageError extends Error {
  override readonly name = 'PackageError';
  readonly code: PackageErrorCode;
  readonly path: string | undefined;

  constructor(code: PackageErrorCode, message: string, path?: string) {
    super(message);
    this.code = code;
    this.path = path;
  }
}

export function missingPath(path: string): PackageError {
  return new PackageError('missing', `the package has no file "${path}"`, path);
}

export function entryTooLarge(path: string, bytes: number, max: number): PackageError {
  return new PackageError('entryTooLarge', `"${path}" is ${bytes} bytes; the caller allows ${max}`, path);
}

export function invalidArchive(message: string, path?: string): PackageError {
  return new PackageError('invalidArchive', message, path);
}

export function isPackageError(error: unknown): error is PackageError {
  return error instanceof PackageError || (error instanceof Error && error.name === 'PackageError');
}
