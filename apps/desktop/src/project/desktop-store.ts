// Folder stores over the shell's scoped file operations.
import { FolderProjectStore, type FolderFileSystem, type PreviewAssetReader } from '@dunmarrow/ops';
import { fs, invoke, invokeRaw } from '../native';

const OUTSIDE = /is outside the folders this window may use/;

function parentOf(path: string): string | undefined {
  const at = path.lastIndexOf('/');
  return at > 0 ? path.slice(0, at) : undefined;
}

/**
 * The shell checks a path by its parent folder, so a path two levels below a folder that does
 * not exist yet reads as outside the scope. Below a granted folder that only means "not there".
 */
async function missingBelowScope(path: string, parentThere?: Promise<boolean>): Promise<boolean> {
  for (let parent = parentOf(path); parent; parent = parentOf(parent)) {
    try {
      return !(await (parent === parentOf(path) && parentThere ? parentThere : fs.exists(parent)));
    } catch (error) {
      if (!OUTSIDE.test(String((error as Error)?.message ?? error))) return false;
    }
  }
  return false;
}

async function notFoundWhenMissing<T>(
  path: string,
  run: () => Promise<T>,
  missing: T | (() => never),
  parentThere?: Promise<boolean>,
): Promise<T> {
  try {
    return await run();
  } catch (error) {
    if (OUTSIDE.test(String((error as Error)?.message ?? error)) && (await missingBelowScope(path, parentThere))) {
      if (typeof missing === 'function') return (missing as () => never)();
      return missing;
    }
    throw error;
  }
}

export const desktopFileSystem: FolderFileSystem = {
  readFile: (path) =>
    notFoundWhenMissing(
      path,
      () => fs.readFile(path),
      () => {
        throw new Error(`not found: ${path}`);
      },
    ),
  writeFile: async (path, bytes, options = {}) => {
    await fs.writeFile(path, bytes, options);
  },
  mkdir: async (path) => {
    // One level at a time, so each new folder's parent already exists when the shell checks it.
    const missing: string[] = [];
    for (let at: string | undefined = path; at; at = parentOf(at)) {
      let there = false;
      try {
        there = await fs.exists(at);
      } catch (error) {
        if (!OUTSIDE.test(String((error as Error)?.message ?? error))) throw error;
      }
      if (there) break;
      missing.unshift(at);
    }
    for (const folder of missing) await fs.mkdir(folder, true);
  },
  rename: async (from, to, options = {}) => {
    await fs.rename(from, to, options);
  },
  // The host copies the kept ends from the file on its disk; only the middle crosses over.
  writeSpliced: async (path, base, middle, options = {}) =>
    invokeRaw('project_write_spliced', middle, {
      'x-splice-target': encodeURIComponent(path),
      'x-splice-base': encodeURIComponent(base.path),
      'x-splice-base-sha256': base.sha256,
      'x-splice-head': String(base.head),
      'x-splice-tail': String(base.tail),
      ...(options.sync ? { 'x-splice-sync': 'true' } : {}),
    }),
  sha256: (path) =>
    notFoundWhenMissing(path, async () => (await invoke('project_file_sha256', { path })) ?? undefined, undefined),
  readDir: (path) => fs.readDir(path),
  exists: (path) => {
    // The parent folder is asked beside the path, so a path below a missing folder (a course's
    // recovery copy before the first one) is known to be absent one reply later, not two.
    const parent = parentOf(path);
    const parentThere = parent ? fs.exists(parent) : undefined;
    parentThere?.catch(() => undefined);
    return notFoundWhenMissing(path, () => fs.exists(path), false, parentThere);
  },
  remove: async (path) => {
    await fs.remove(path);
  },
};

/** A page-loadable address of a file the scope allows, served by the shell's asset scheme. */
export function assetSchemeUrl(fullPath: string): string {
  return 'asset://localhost' + fullPath.split('/').map(encodeURIComponent).join('/');
}

// The host takes one argument, `request`, and names the file inside the project "relative".
const previewReader: PreviewAssetReader = async ({ project, generation, locked, relativePath, maxBytes }) =>
  new Uint8Array(
    await invoke('read_preview_asset', {
      request: { project, generation, locked, relative: relativePath, maxBytes },
    }),
  );

export function desktopFolderStore(root: string): FolderProjectStore {
  return new FolderProjectStore(root, { fs: desktopFileSystem, toAssetUrl: assetSchemeUrl, previewReader });
}
