// Saving a template into a folder on disk: written beside it first, then moved into place whole.
import { loadSchemaValidators } from '@dunmarrow/zoz';
import type { JsonObject } from '../../json';
import { FolderProjectStore, type FolderFileSystem } from '../folder-store';
import type { ProjectStore } from '../store';
import { saveAsTemplate, type SaveTemplateOptions, type TemplateManifest } from './files';

async function removeTree(fs: FolderFileSystem, path: string): Promise<void> {
  const sep = path.includes('\\') && !path.startsWith('/') ? '\\' : '/';
  for (const entry of await fs.readDir(path).catch(() => [])) {
    const child = path + sep + entry.name;
    if (entry.isDirectory && !entry.isSymlink) await removeTree(fs, child);
    else await fs.remove(child).catch(() => undefined);
  }
  await fs.remove(path).catch(() => undefined);
}

/** The destination must not exist yet; a failure leaves neither it nor the staging folder behind. */
export async function saveTemplateFolder(
  fs: FolderFileSystem,
  folder: string,
  source: ProjectStore,
  course: unknown,
  options: SaveTemplateOptions & { stagingSuffix?: string } = {},
): Promise<{ manifest: TemplateManifest; templateDoc: JsonObject; copiedAssets: string[] }> {
  await loadSchemaValidators();
  const trimmed = folder.replace(/[\\/]+$/, '');
  if (await fs.exists(trimmed))
    throw new Error('Choose a new folder for the template. Existing files will not be replaced.');
  const staging = `${trimmed}.staging-${options.stagingSuffix ?? Date.now().toString(36)}`;
  await fs.mkdir(staging);
  try {
    const result = await saveAsTemplate(source, course, new FolderProjectStore(staging, { fs }), options);
    await fs.rename(staging, trimmed);
    return result;
  } catch (error) {
    await removeTree(fs, staging);
    throw error;
  }
}
