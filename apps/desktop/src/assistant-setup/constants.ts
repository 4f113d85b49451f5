// Names and fixed texts of the assistant set-up, in one place.
export const SERVER_NAME = 'pelmar';
/** The server's name before the rename: used only in removal commands and advice. */
export const EARLIER_SERVER_NAME = 'dunmarrow';
export const PLUGIN_TEMPLATE_COMMAND = './server/pelmar-mcp';
export const PLUGIN_AUTHOR = 'Codex';
export const FALLBACK_WORKSPACE_NAME = 'Pelmar AI Workspace';
export const TRY_IT = 'Use Pelmar to show me the outline of my course.';

export const MARKETPLACE_ENTRY = {
  name: 'pelmar',
  source: { source: 'local', path: './.codex/plugins/pelmar' },
  policy: { installation: 'AVAILABLE', authentication: 'ON_INSTALL' },
  category: 'Productivity',
} as const;

export function newMarketplace(): Record<string, unknown> {
  return { name: 'personal-plugins', interface: { displayName: 'Personal Plugins' }, plugins: [] };
}

export const ASSISTANT_KINDS = ['claude-desktop', 'claude-code', 'chatgpt', 'codex', 'cursor', 'vscode'] as const;
export type AssistantClientKind = (typeof ASSISTANT_KINDS)[number];

export const PROJECTS_FOLDER_KEY = 'dunmarrow.assistant-projects-folder';
export const ONBOARDING_KEY = 'dunmarrow.ai-onboarding';

export const NO_CONNECTOR = 'This copy of Pelmar does not include the assistant connector.';

/** The seven workspace files, in the order they are built, checked, written and fingerprinted. */
export const WORKSPACE_PATHS = [
  '.mcp.json',
  '.claude/settings.local.json',
  '.cursor/mcp.json',
  '.vscode/mcp.json',
  'AGENTS.md',
  'CLAUDE.md',
  'README.md',
] as const;
