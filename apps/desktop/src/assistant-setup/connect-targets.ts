// The rows of the Connect dialog and the file descriptions of its details.
import type { AssistantClientKind } from './constants';

export interface ConnectTarget {
  id: 'claude' | 'claude-code' | 'codex' | 'cursor' | 'vscode';
  name: string;
  detail: string;
  apps: readonly AssistantClientKind[];
  kind: 'extension' | 'folder' | 'plugin';
  finish: readonly string[];
}

export const connectTargets: readonly ConnectTarget[] = [
  {
    id: 'claude',
    name: 'Claude',
    detail: 'Chats in the Claude desktop app.',
    apps: ['claude-desktop'],
    kind: 'extension',
    finish: ['Claude opens and shows the Pelmar extension.', 'Click Install.'],
  },
  {
    id: 'claude-code',
    name: 'Claude Code',
    detail: 'Code sessions in the Claude desktop app, or claude in a terminal.',
    apps: ['claude-code'],
    kind: 'folder',
    finish: [
      'Start a local Code session in the folder below, or run claude in a terminal there.',
      'Approve the "pelmar" server when asked.',
    ],
  },
  {
    id: 'codex',
    name: 'Codex',
    detail: 'Codex in the ChatGPT desktop app.',
    apps: ['chatgpt', 'codex'],
    kind: 'plugin',
    finish: ['Restart Codex.', 'Open Plugins › Personal Plugins and install the Pelmar plugin.'],
  },
  {
    id: 'cursor',
    name: 'Cursor',
    detail: 'The Cursor editor.',
    apps: ['cursor'],
    kind: 'folder',
    finish: ['Open the folder below in Cursor.', 'Turn the "pelmar" server on when offered.'],
  },
  {
    id: 'vscode',
    name: 'VS Code',
    detail: 'Chat in Visual Studio Code.',
    apps: ['vscode'],
    kind: 'folder',
    finish: ['Open the folder below in VS Code.', 'Allow the "pelmar" server to start.'],
  },
];

export const WORKSPACE_FILE_DESCRIPTIONS: ReadonlyArray<[string, string]> = [
  ['.mcp.json', 'Connection settings for Claude Code'],
  [
    '.claude/settings.local.json',
    'Lets Claude Code use Pelmar tools that read and add to a course without asking each time',
  ],
  ['.cursor/mcp.json', 'Connection settings for Cursor'],
  ['.vscode/mcp.json', 'Connection settings for VS Code'],
  ['AGENTS.md', 'How to work with Pelmar, for Cursor, VS Code and other apps'],
  ['CLAUDE.md', 'The same guidance, for Claude Code'],
  ['README.md', 'These steps, in plain language'],
];
