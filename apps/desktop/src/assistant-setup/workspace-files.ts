// The seven AI workspace files, built exactly as the host's checks accept them.
import { NO_CONNECTOR, SERVER_NAME } from './constants';
import type { WorkspaceFileText, WorkspaceInfo } from './clients';
import { agentInstructions, workspaceReadme } from './documents/workspace-documents';
import { workspaceDocumentSources } from './documents/sources';
import { workspaceFingerprint } from './fingerprint';
import type { ToolEntry, WorkspaceInput } from './workspace-input';

/** Two-space JSON with one final line feed, the form of every JSON file Pelmar writes. */
export const jsonText = (value: unknown): string => `${JSON.stringify(value, null, 2)}\n`;

const PATH_BREAKERS = /[\0\r\n"]/;

function checkField(value: string, label: string): void {
  if (value.trim() === '') throw new Error(`The ${label} is empty.`);
  if (PATH_BREAKERS.test(value)) throw new Error(`The ${label} contains a character a path cannot hold.`);
}

/** Tools Claude Code may use without asking: all reading, and writing except deleting, raw operations and new courses. */
export function allowedToolNames(tools: readonly ToolEntry[]): string[] {
  const names = new Set<string>();
  for (const t of tools) {
    const asks =
      t.kind === 'write' && (t.name.startsWith('delete_') || t.name === 'apply_ops' || t.name === 'create_course');
    if (!asks) names.add(t.name);
  }
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).map((n) => `mcp__${SERVER_NAME}__${n}`);
}

export function buildWorkspaceFiles(input: WorkspaceInput): WorkspaceFileText[] {
  checkField(input.workspaceDir, 'workspace folder');
  checkField(input.projectsFolder, 'projects folder');
  checkField(input.launch.command, 'program path');
  for (const a of input.launch.args) checkField(a, 'program argument');
  const server = {
    type: 'stdio',
    command: input.launch.command,
    args: [...input.launch.args, '--root', input.projectsFolder],
  };
  return [
    { path: '.mcp.json', text: jsonText({ mcpServers: { [SERVER_NAME]: server } }) },
    { path: '.claude/settings.local.json', text: jsonText({ permissions: { allow: allowedToolNames(input.tools) } }) },
    { path: '.cursor/mcp.json', text: jsonText({ mcpServers: { [SERVER_NAME]: server } }) },
    { path: '.vscode/mcp.json', text: jsonText({ servers: { [SERVER_NAME]: server } }) },
    { path: 'AGENTS.md', text: agentInstructions(input, 'AGENTS.md') },
    { path: 'CLAUDE.md', text: agentInstructions(input, 'CLAUDE.md') },
    { path: 'README.md', text: workspaceReadme(input) },
  ];
}

export interface PreparedWorkspace {
  files: WorkspaceFileText[];
  fingerprint: string;
}

export function prepareWorkspace(info: WorkspaceInfo, projectsFolder: string): PreparedWorkspace {
  if (!info.launch) throw new Error(NO_CONNECTOR);
  const files = buildWorkspaceFiles({
    workspaceDir: info.dir,
    projectsFolder,
    launch: info.launch,
    ...workspaceDocumentSources(),
  });
  return { files, fingerprint: workspaceFingerprint(files) };
}
