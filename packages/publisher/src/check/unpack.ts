// Reads a package zip for checking: every entry name is judged in archive
// order before anything is unpacked, and refused entries stay packed.
import { unzipSync } from 'fflate';
import { isForeignPlayerPath } from '../package/normalize';
import { isSafePackageUri } from '../package/uri';
import { readZipDirectory, zipEntryBytes, type ZipIndexEntry } from '../package/zip-index';
import type { ZipSource } from './retained';

export const INVALID_ZIP = 'Invalid ZIP archive';

/** The accepted entries' bytes by name. */
export interface PackageFiles {
  has(name: string): boolean;
  get(name: string): Uint8Array | undefined;
}

export interface Unpacked {
  files: PackageFiles;
  /** Every name as stored, in archive order. */
  names: string[];
  problems: string[];
}

export function isForbiddenName(name: string): boolean {
  return isForeignPlayerPath(name) || /\.(story|cptx|cpt)$/i.test(name);
}

export interface UnpackRules {
  /** Web packages also refuse names equal to an earlier one ignoring case. */
  ignoreCase: boolean;
  /** LMS packages let a folder entry keep its one trailing "/". */
  allowFolderEntries: boolean;
}

/** Judges one entry name; answers the problem, or null when it is accepted. */
function judge(name: string, seen: Set<string>, rules: UnpackRules): string | null {
  const key = rules.ignoreCase ? name.toLowerCase() : name;
  const judged = rules.allowFolderEntries && name.endsWith('/') ? name.slice(0, -1) : name;
  let problem: string | null = null;
  if (seen.has(key)) problem = `Duplicate package entry: ${name}`;
  else if (name === '__proto__') problem = 'Unsupported package entry: __proto__';
  else if (!isSafePackageUri(judged)) problem = `Unsafe package entry: ${name}`;
  else if (isForbiddenName(name)) problem = `Forbidden package entry: ${name}`;
  seen.add(key);
  return problem;
}

/** Unpacks the accepted entries; null when the bytes are no readable zip. */
export function unpackPackage(zip: Uint8Array | ZipSource, rules: UnpackRules): Unpacked | null {
  if (!(zip instanceof Uint8Array)) return unpackSource(zip, rules);
  const seen = new Set<string>();
  const names: string[] = [];
  const problems: string[] = [];
  let raw: Record<string, Uint8Array>;
  try {
    raw = unzipSync(zip, {
      filter(file) {
        const name = file.name;
        names.push(name);
        const problem = judge(name, seen, rules);
        if (problem !== null) {
          problems.push(problem);
          return false;
        }
        return !name.endsWith('/');
      },
    });
  } catch {
    return null;
  }
  const files = new Map<string, Uint8Array>();
  for (const name of Object.keys(raw)) files.set(name, raw[name]!);
  return { files, names, problems };
}

/** The same over random access: entries are inflated only when the check reads them. */
function unpackSource(source: ZipSource, rules: UnpackRules): Unpacked | null {
  const seen = new Set<string>();
  const names: string[] = [];
  const problems: string[] = [];
  const accepted = new Map<string, ZipIndexEntry>();
  try {
    for (const { name, ...entry } of readZipDirectory(source.readAt, source.size)) {
      names.push(name);
      const problem = judge(name, seen, rules);
      if (problem !== null) problems.push(problem);
      else if (!name.endsWith('/')) accepted.set(name, entry);
    }
  } catch {
    return null;
  }
  const read = new Map<string, Uint8Array>();
  const files: PackageFiles = {
    has: (name) => accepted.has(name),
    get(name) {
      const entry = accepted.get(name);
      if (entry === undefined) return undefined;
      let bytes = read.get(name);
      if (bytes === undefined) read.set(name, (bytes = zipEntryBytes(source.readAt, entry)));
      return bytes;
    },
  };
  return { files, names, problems };
}
