// The two clients over the assistant set-up commands. Replies are normalised here, so the
// screens never read a host value they did not expect.
import { invoke } from '../native';
import { ASSISTANT_KINDS, type AssistantClientKind } from './constants';

export interface WorkspaceLaunch {
  command: string;
  args: string[];
  source: 'installed' | 'development';
}

export interface WorkspaceInfo {
  dir: string;
  exists: boolean;
  fingerprint: string | null;
  projectsFolder: string | null;
  launch: WorkspaceLaunch | null;
  firstRunSuppressed: boolean;
}

export interface ConnectorInfo {
  exePath: string | null;
  mcpbPath: string | null;
  pluginTemplate: boolean;
}

export interface OpenAiPluginState {
  pluginDir: string;
  marketplacePath: string;
  marketplaceText: string | null;
  mcpTemplate: string;
}

export interface PluginInstallResult {
  pluginDir: string;
  marketplacePath: string;
  backupPath: string | null;
  filesWritten: string[];
}

export interface WorkspaceFileText {
  path: string;
  text: string;
}

/** The host commands the clients call, one function each. */
export interface AssistantHost {
  connectorInfo(): Promise<unknown>;
  openClaudeExtension(): Promise<unknown>;
  detectApps(): Promise<unknown>;
  workspaceInfo(): Promise<unknown>;
  writeWorkspace(projectsFolder: string, fingerprint: string, files: WorkspaceFileText[]): Promise<unknown>;
  openWorkspace(): Promise<unknown>;
  pluginState(): Promise<unknown>;
  installPlugin(before: string | null, after: string, mcpJson: string): Promise<unknown>;
  defaultLocation(): Promise<unknown>;
  copy(text: string): Promise<void>;
}

export const desktopAssistantHost: AssistantHost = {
  connectorInfo: () => invoke('assistant_connector_info'),
  openClaudeExtension: () => invoke('assistant_open_claude_extension'),
  detectApps: () => invoke('assistant_detect_apps'),
  workspaceInfo: () => invoke('assistant_workspace_info'),
  writeWorkspace: (projectsFolder, fingerprint, files) =>
    invoke('assistant_write_workspace', { projectsFolder, fingerprint, files }),
  openWorkspace: () => invoke('assistant_open_workspace'),
  pluginState: () => invoke('assistant_openai_plugin_state'),
  installPlugin: (before, after, mcpJson) =>
    invoke('assistant_install_openai_plugin', {
      ...(before === null ? {} : { marketplaceBefore: before }),
      marketplaceAfter: after,
      mcpJson,
    }),
  defaultLocation: () => invoke('import_default_location'),
  copy: async (text) => {
    if (!globalThis.navigator?.clipboard) throw new Error('Clipboard unavailable.');
    await navigator.clipboard.writeText(text);
  },
};

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const record = (v: unknown): Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

async function defaultProjectsFolder(host: AssistantHost): Promise<string> {
  const dir = text(record(await host.defaultLocation()).parentDir);
  if (!dir) throw new Error('The default projects folder is unknown.');
  return dir;
}

export function normaliseWorkspaceInfo(value: unknown): WorkspaceInfo {
  const v = record(value);
  const dir = text(v.dir);
  if (!dir) throw new Error('The AI workspace folder is unknown.');
  const l = record(v.launch);
  const args = l.args;
  const launch =
    text(l.command) && Array.isArray(args) && args.every((a) => typeof a === 'string')
      ? {
          command: l.command as string,
          args: [...(args as string[])],
          source: l.source === 'development' ? ('development' as const) : ('installed' as const),
        }
      : null;
  return {
    dir,
    exists: v.exists === true,
    fingerprint: text(v.fingerprint),
    projectsFolder: text(v.projectsFolder),
    launch,
    firstRunSuppressed: v.firstRunSuppressed === true,
  };
}

export interface ConnectorClient {
  info(): Promise<ConnectorInfo>;
  defaultProjectsFolder(): Promise<string>;
  openClaudeExtension(): Promise<void>;
  openAiPluginState(): Promise<OpenAiPluginState>;
  installOpenAiPlugin(args: {
    marketplaceBefore: string | null;
    marketplaceAfter: string;
    mcpJson: string;
  }): Promise<PluginInstallResult>;
  copy(text: string): Promise<void>;
}

export function connectorClient(host: AssistantHost = desktopAssistantHost): ConnectorClient {
  return {
    async info() {
      const v = record(await host.connectorInfo());
      return { exePath: text(v.exePath), mcpbPath: text(v.mcpbPath), pluginTemplate: v.pluginTemplate === true };
    },
    defaultProjectsFolder: () => defaultProjectsFolder(host),
    async openClaudeExtension() {
      await host.openClaudeExtension();
    },
    openAiPluginState: async () => (await host.pluginState()) as OpenAiPluginState,
    installOpenAiPlugin: async (a) =>
      (await host.installPlugin(a.marketplaceBefore, a.marketplaceAfter, a.mcpJson)) as PluginInstallResult,
    copy: (t) => host.copy(t),
  };
}

export interface WorkspaceClient {
  info(): Promise<WorkspaceInfo>;
  detect(): Promise<AssistantClientKind[]>;
  write(args: { projectsFolder: string; fingerprint: string; files: WorkspaceFileText[] }): Promise<unknown>;
  openFolder(): Promise<void>;
  defaultProjectsFolder(): Promise<string>;
}

export function workspaceClient(host: AssistantHost = desktopAssistantHost): WorkspaceClient {
  return {
    info: async () => normaliseWorkspaceInfo(await host.workspaceInfo()),
    async detect() {
      const v = await host.detectApps();
      if (!Array.isArray(v)) return [];
      return v.filter((k): k is AssistantClientKind => (ASSISTANT_KINDS as readonly unknown[]).includes(k));
    },
    write: (a) =>
      host.writeWorkspace(
        a.projectsFolder,
        a.fingerprint,
        a.files.map((f) => ({ path: f.path, text: f.text })),
      ),
    async openFolder() {
      await host.openWorkspace();
    },
    defaultProjectsFolder: () => defaultProjectsFolder(host),
  };
}
