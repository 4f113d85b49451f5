// Every importer reads a part it parses whole under one of two limits.
import { isPackageError } from '../package/errors.js';
import { decodeText } from '../package/paths.js';
import type { PackageReader } from '../package/reader.js';
import { compareCodeUnits } from '../package/paths.js';

export const PART_LIMITS = Object.freeze({
  /** XML parts. */
  xml: 67_108_864,
  /** JSON, payload scripts, content pages, object databases and text stores. */
  other: 268_435_456,
});

export class PartTooLargeError extends Error {
  override readonly name = 'PartTooLargeError';
  constructor(
    readonly part: string,
    readonly size: number,
    readonly limit: number,
  ) {
    super(`${part} is ${size} bytes; the importer reads up to ${limit}.`);
  }
}

export async function readPartBytes(
  reader: PackageReader,
  part: string,
  kind: keyof typeof PART_LIMITS,
): Promise<Uint8Array> {
  const limit = PART_LIMITS[kind];
  try {
    return await reader.readBytes(part, limit);
  } catch (error) {
    if (isPackageError(error) && error.code === 'entryTooLarge') {
      const size = (await reader.stat(part).catch(() => null))?.sizeBytes ?? limit + 1;
      throw new PartTooLargeError(part, Math.max(size, limit + 1), limit);
    }
    throw error;
  }
}

export async function readPartText(
  reader: PackageReader,
  part: string,
  kind: keyof typeof PART_LIMITS,
): Promise<string> {
  return decodeText(await readPartBytes(reader, part, kind));
}

/** The one order of findings for every importer: path, reason, aspect, message, in code units. */
export function compareFindings(
  a: { path?: string; reason: string; aspect?: string; message: string },
  b: { path?: string; reason: string; aspect?: string; message: string },
): number {
  return (
    compareCodeUnits(a.path ?? '', b.path ?? '') ||
    compareCodeUnits(a.reason, b.reason) ||
    compareCodeUnits(a.aspect ?? '', b.aspect ?? '') ||
    compareCodeUnits(a.message, b.message)
  );
}
