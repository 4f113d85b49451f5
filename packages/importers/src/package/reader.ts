// The read-only view through which every importer reads a course package.

export interface PackageFileStat {
  path: string;
  sizeBytes: number;
}

/** Where a package file lies on disk: a folder the host extracted and the path inside it. */
export interface ExtractedFile {
  folder: string;
  path: string;
}

export interface PackageReader {
  listFiles(): Promise<string[]>;
  exists(path: string): Promise<boolean>;
  stat(path: string): Promise<PackageFileStat | null>;
  readText(path: string, maxBytes?: number): Promise<string>;
  readBytes(path: string, maxBytes?: number): Promise<Uint8Array>;
  /** Present on readers over an extracted folder, so the host can copy a file without the page. */
  locate?(path: string): Promise<ExtractedFile | null>;
}

export function isPackageReader(value: unknown): value is PackageReader {
  if (typeof value !== 'object' || value === null) return false;
  if (value instanceof Uint8Array || value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return false;
  const candidate = value as Record<string, unknown>;
  return (
    typeof candidate.listFiles === 'function' &&
    typeof candidate.readText === 'function' &&
    typeof candidate.readBytes === 'function'
  );
}

/** Largest file any reader reads or inflates to serve a readText prefix. */
export const PREFIX_READ_LIMIT = 268_435_456;
