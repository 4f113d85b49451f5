// Path and text helpers shared by every package reader.

export function normalizePackagePath(path: string): string {
  const segments = path.replace(/\\/g, '/').split('/');
  const kept: string[] = [];
  segments.forEach((segment, index) => {
    if (segment === '.') return;
    if (segment === '' && index !== segments.length - 1) return;
    kept.push(segment);
  });
  // A lone trailing empty segment keeps the trailing "/" of a directory.
  if (kept.length === 1 && kept[0] === '') return '';
  return kept.join('/');
}

export function isDirectoryEntry(normalizedPath: string): boolean {
  return normalizedPath === '' || normalizedPath.endsWith('/');
}

export function hasParentSegment(path: string): boolean {
  return path.replace(/\\/g, '/').split('/').includes('..');
}

export function stripBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

const utf8 = new TextDecoder('utf-8');

export function decodeText(bytes: Uint8Array): string {
  return stripBom(utf8.decode(bytes));
}

export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function sortPaths(paths: Iterable<string>): string[] {
  return [...paths].sort(compareCodeUnits);
}
