// The folder a published course really starts in, and a reader rooted there.
import { normalizePackagePath } from '../package/paths.js';
import type { ExtractedFile, PackageFileStat, PackageReader } from '../package/reader.js';
import { LAUNCH_FILE_PRIORITY } from './tables.js';

const MANIFESTS = new Set(['imsmanifest.xml', 'tincan.xml', 'cmi5.xml']);

function holdsLaunchPage(names: string[]): boolean {
  return names.some((n) => {
    const lower = n.toLowerCase();
    return LAUNCH_FILE_PRIORITY.includes(lower) || lower.endsWith('.html');
  });
}

export function findPackageSubRoot(paths: string[], options: { maxDepth?: number } = {}): string {
  const maxDepth = options.maxDepth ?? 5;
  if (paths.length === 0) return '';
  let current = '';
  const listing = (folder: string) => {
    const files: string[] = [];
    const folders = new Set<string>();
    for (const path of paths) {
      if (!path.startsWith(folder)) continue;
      const rest = path.slice(folder.length);
      const slash = rest.indexOf('/');
      if (slash < 0) files.push(rest);
      else folders.add(rest.slice(0, slash));
    }
    return { files, folders: [...folders] };
  };
  for (let step = 0; step < maxDepth; step++) {
    const { files, folders } = listing(current);
    if (holdsLaunchPage(files) || files.some((f) => MANIFESTS.has(f.toLowerCase()))) return current.replace(/\/$/, '');
    if (folders.length !== 1) break;
    current = `${current}${folders[0]}/`;
  }
  return holdsLaunchPage(listing(current).files) ? current.replace(/\/$/, '') : '';
}

export class SubRootReader implements PackageReader {
  private readonly prefix: string;
  constructor(
    private readonly inner: PackageReader,
    readonly subRoot: string,
  ) {
    this.prefix = `${subRoot}/`;
  }
  private full(path: string): string {
    return this.prefix + normalizePackagePath(path.replace(/^\/+/, ''));
  }
  async listFiles(): Promise<string[]> {
    return (await this.inner.listFiles())
      .filter((p) => p.startsWith(this.prefix))
      .map((p) => p.slice(this.prefix.length));
  }
  exists(path: string): Promise<boolean> {
    return this.inner.exists(this.full(path));
  }
  async stat(path: string): Promise<PackageFileStat | null> {
    const stat = await this.inner.stat(this.full(path));
    return stat
      ? {
          path: stat.path.startsWith(this.prefix) ? stat.path.slice(this.prefix.length) : stat.path,
          sizeBytes: stat.sizeBytes,
        }
      : null;
  }
  readText(path: string, maxBytes?: number): Promise<string> {
    return this.inner.readText(this.full(path), maxBytes);
  }
  readBytes(path: string, maxBytes?: number): Promise<Uint8Array> {
    return this.inner.readBytes(this.full(path), maxBytes);
  }
  async locate(path: string): Promise<ExtractedFile | null> {
    return (await this.inner.locate?.(this.full(path))) ?? null;
  }
}

export interface RootOptions {
  maxDepth?: number;
}

export async function openPackageView(
  reader: PackageReader,
  rootOptions: RootOptions = {},
): Promise<{ subRoot: string; view: PackageReader }> {
  let files: string[];
  try {
    files = await reader.listFiles();
  } catch {
    files = [];
  }
  const subRoot = findPackageSubRoot(files, rootOptions);
  return { subRoot, view: subRoot === '' ? reader : new SubRootReader(reader, subRoot) };
}
