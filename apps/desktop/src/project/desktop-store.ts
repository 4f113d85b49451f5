// Folder stores over the shell's scoped file operations.
import { FolderProjectStore, type FolderFileSystem, type PreviewAssetReader } from '@dunmarrow/ops';
import { fs, invoke } from '../native';
import type { AgentProjectClient, EditorContext } from '../shell/project-flows';

export const desktopFileSystem: FolderFileSystem = {
  readFile: (path) => fs.readFile(path),
  writeFile: async (path, bytes) => {
    await fs.writeFile(path, bytes);
  },
  mkdir: async (path) => {
    await fs.mkdir(path, true);
  },
  rename: async (from, to) => {
    await fs.rename(from, to);
  },
  readDir: (path) => fs.readDir(path),
  exists: (path) => fs.exists(path),
  remove: async (path) => {
    await fs.remove(path);
  },
};

/** A page-loadable address of a file the scope allows, served by the shell's asset scheme. */
export function assetSchemeUrl(fullPath: string): string {
  return 'asset://localhost' + fullPath.split('/').map(encodeURIComponent).join('/');
}

const previewReader: PreviewAssetReader = async (request) =>
  new Uint8Array(await invoke<ArrayBuffer>('read_preview_asset', request));

export function desktopFolderStore(root: string): FolderProjectStore {
  return new FolderProjectStore(root, { fs: desktopFileSystem, toAssetUrl: assetSchemeUrl, previewReader });
}

/** The assistant channel's project lease commands. */
export const desktopAgentClient: AgentProjectClient = {
  setProject: (project) => invoke<EditorContext>('agent_set_project', project === null ? {} : { project }),
  openReadOnly: (project) => invoke<EditorContext>('agent_open_read_only', { project }),
  setUnsavedProject: (title) => invoke<EditorContext>('agent_set_unsaved_project', { title }),
  setUnsavedTitle: (title) => invoke<EditorContext>('agent_set_unsaved_title', { title }),
  assertLease: async (generation) => {
    await invoke<null>('agent_assert_lease', { generation });
  },
  reportSaved: async (generation, saved) => {
    await invoke<null>('agent_report_saved', { generation, saved });
  },
};
