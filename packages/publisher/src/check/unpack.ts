// Reads a package zip for checking: every entry name is judged in archive
// order before anything is unpacked, and refused entries stay packed.
import { unzipSync } from 'fflate';
import { isForeignPlayerPath } from '../package/normalize';
import { isSafePackageUri } from '../package/uri';

export const INVALID_ZIP = 'Invalid ZIP archive';

export interface Unpacked {
  files: Map<string, Uint8Array>;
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

/** Unpacks the accepted entries; null when the bytes are no readable zip. */
export function unpackPackage(zip: Uint8Array, rules: UnpackRules): Unpacked | null {
  const seen = new Set<string>();
  const names: string[] = [];
  const problems: string[] = [];
  let raw: Record<string, Uint8Array>;
  try {
    raw = unzipSync(zip, {
      filter(file) {
        const name = file.name;
        names.push(name);
        const key = rules.ignoreCase ? name.toLowerCase() : name;
        const judged = rules.allowFolderEntries && name.endsWith('/') ? name.slice(0, -1) : name;
        let problem: string | null = null;
        if (seen.has(key)) problem = `Duplicate package entry: ${name}`;
        else if (name === '__proto__') problem = 'Unsupported package entry: __proto__';
        else if (!isSafePackageUri(judged)) problem = `Unsafe package entry: ${name}`;
        else if (isForbiddenName(name)) problem = `Forbidden package entry: ${name}`;
        seen.add(key);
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
