// info.cpi: a byte-order mark and the application version.
import { ByteCursor, DatabaseFormatError } from './cursor.js';

export const VERSION_MARK_ERROR = 'Unsupported info.cpi header.';

/** The version text; fails with the header sentence when the mark is missing. */
export function readVersionFile(bytes: Uint8Array): string {
  const c = new ByteCursor(bytes);
  if (c.remaining < 2 || c.uint16() !== 0xfeff) throw new DatabaseFormatError(VERSION_MARK_ERROR);
  return c.string();
}

/** The digits before the first ".", or null. */
export function majorVersion(version: string): number | null {
  const digits = /^\d+/.exec(version.split('.')[0] ?? '')?.[0];
  return digits === undefined ? null : Number(digits);
}
