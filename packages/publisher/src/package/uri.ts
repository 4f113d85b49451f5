// Names inside a package: relative "/"-paths that no unzip tool or browser can
// turn into something outside the package.

export const RESERVED_PACKAGE_NAMES = [
  'imsmanifest.xml',
  'tincan.xml',
  'cmi5.xml',
  'index.html',
  'runtime.js',
  'scorm12.js',
  'scorm2004.js',
  'xapi.js',
  'cmi5.js',
  'course.zoz.json',
  'course-data.js',
  'dunmarrow-fonts',
] as const;

export class PackageError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'PackageError';
  }
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/** Throws with a sentence when the value is not a safe package path. */
export function checkPackageUri(uri: unknown): asserts uri is string {
  if (uri === '__proto__') throw new PackageError('Unsupported package URI: __proto__');
  const bad = () => new PackageError(`Unsafe package URI: ${String(uri)}`);
  if (typeof uri !== 'string' || uri === '' || uri.startsWith('/') || uri.includes('\\') || SCHEME.test(uri))
    throw bad();
  for (let i = 0; i < uri.length; i++) {
    const unit = uri.charCodeAt(i);
    if (unit < 32 || unit === 127) throw bad();
  }
  for (const segment of uri.split('/')) if (segment === '' || segment === '.' || segment === '..') throw bad();
}

/**
 * The entry name of a document URI: course documents hold URI references, packages hold
 * files, so the name is the percent-decoded form, itself a safe package path.
 */
export function packageEntryName(uri: unknown): string {
  checkPackageUri(uri);
  let name: string;
  try {
    name = decodeURIComponent(uri);
  } catch {
    throw new PackageError(`Unsafe package URI: ${uri}`);
  }
  if (name !== uri) {
    try {
      checkPackageUri(name);
    } catch {
      throw new PackageError(`Unsafe package URI: ${uri}`);
    }
  }
  return name;
}

export function isSafePackageUri(uri: unknown): boolean {
  try {
    checkPackageUri(uri);
    return true;
  } catch {
    return false;
  }
}

/** Claims package names case-insensitively against the reserved names and each other. */
export class NameClaims {
  private readonly taken = new Map<string, string>();
  private readonly reserved: string[];

  constructor(extraReserved: Iterable<string> = []) {
    this.reserved = [...RESERVED_PACKAGE_NAMES, ...extraReserved].map((n) => n.toLowerCase());
  }

  /** Returns true when the name was newly claimed, false when it was already ours exactly. */
  claim(name: string): boolean {
    const lower = name.toLowerCase();
    const clash = (other: string) => lower === other || lower.startsWith(`${other}/`) || other.startsWith(`${lower}/`);
    for (const [otherLower, original] of this.taken) {
      if (!clash(otherLower)) continue;
      if (original === name) return false;
      throw new PackageError(`Package file collision: ${name}`);
    }
    for (const r of this.reserved) if (clash(r)) throw new PackageError(`Package file collision: ${name}`);
    this.taken.set(lower, name);
    return true;
  }
}

/** Byte order of the UTF-8 encodings; a shorter name first on a tie. */
export function compareUtf8(a: string, b: string): number {
  const ea = new TextEncoder().encode(a);
  const eb = new TextEncoder().encode(b);
  const n = Math.min(ea.length, eb.length);
  for (let i = 0; i < n; i++) if (ea[i] !== eb[i]) return ea[i]! - eb[i]!;
  return ea.length - eb.length;
}

const UNRESERVED = /[A-Za-z0-9\-._~]/;

/**
 * The URI reference of a package file for manifests: each path segment with every byte
 * outside the unreserved characters percent-encoded, so that decoding gives the entry name
 * back exactly (also for "%", "#", "+", spaces and non-ASCII letters).
 */
export function encodePackageHref(name: string): string {
  return name
    .split('/')
    .map((segment) => {
      let out = '';
      for (const ch of segment) {
        if (UNRESERVED.test(ch)) out += ch;
        else
          for (const byte of new TextEncoder().encode(ch))
            out += `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
      }
      return out;
    })
    .join('/');
}

/** The entry name a manifest reference names: its percent-decoded form, or null when it does not decode. */
export function decodePackageHref(href: string): string | null {
  try {
    return decodeURIComponent(href);
  } catch {
    return null;
  }
}
