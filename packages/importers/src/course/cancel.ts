// The error a cancelled import ends with; kept apart so the page can name it without the importers.
export function cancellationError(): Error {
  const error = new Error('Import cancelled.');
  error.name = 'AbortError';
  (error as Error & { code: string }).code = 'IMPORT_CANCELLED';
  return error;
}

export function throwIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) throw cancellationError();
}
