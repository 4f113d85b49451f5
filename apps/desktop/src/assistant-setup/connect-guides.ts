// The manual guides of the settings dialog, one per assistant app, built from the program path
// and the projects folder.
import { ASSISTANT_KINDS, type AssistantClientKind } from './constants';
import { manualSnippets } from './snippets';

export const EXAMPLE_PROGRAM = '/home/you/.local/share/Pelmar/pelmar-mcp';
export const EXAMPLE_FOLDER = '/home/you/Documents/Pelmar';
const WATCH_STEP =
  'To watch changes happen in Pelmar, open your course and turn on "Allow assistants to connect" in Settings.';

export interface ConnectGuide {
  id: AssistantClientKind;
  name: string;
  hint: string;
  icon: 'app' | 'terminal' | 'editor';
  snippets: Array<{ label: string; text: string }>;
  steps: string[];
  note?: string;
}

export function connectGuides(program: string, folder: string, extensionPath: string | null): ConnectGuide[] {
  const s = manualSnippets(program, folder);
  const guides: Record<AssistantClientKind, Omit<ConnectGuide, 'id'>> = {
    'claude-desktop': {
      name: 'Claude Desktop',
      hint: 'One-click extension',
      icon: 'app',
      snippets: [
        {
          label: 'Extension file (for the manual route)',
          text: extensionPath ?? 'pelmar.mcpb (in the Pelmar program folder)',
        },
      ],
      steps: [
        'Click "Install the Claude Desktop extension" above. Claude Desktop opens and shows the Pelmar extension.',
        "Click Install and follow Claude's prompts.",
        `When Claude asks for "Allowed Course Project Folders", choose your projects folder: ${folder}`,
        "If the button does not open Claude, install the file shown below from Claude Desktop's Settings: Desktop app, Manage next to Extensions, Advanced settings, Install Extension.",
        WATCH_STEP,
      ],
    },
    'claude-code': {
      name: 'Claude Code',
      hint: 'Paste one command',
      icon: 'terminal',
      snippets: [
        { label: 'Command', text: s.claudeCodeCommand },
        { label: 'Remove the old connection (only if you had one)', text: s.claudeCodeRemove },
      ],
      steps: [
        'Open a terminal.',
        'Paste the command below and press Enter.',
        'Run claude mcp list and check that the "pelmar" server is connected.',
        'In Claude Code, type /mcp to see the Pelmar tools.',
        'If you connected before the rename, run the second command to remove the old "dunmarrow" server, so the tools are not listed twice.',
        WATCH_STEP,
      ],
    },
    chatgpt: {
      name: 'ChatGPT desktop',
      hint: 'One-click plugin install',
      icon: 'app',
      snippets: [
        { label: 'Program (command)', text: program },
        { label: 'Arguments', text: s.chatgptArguments },
      ],
      steps: [
        'Easiest: click "Install for ChatGPT and Codex" above, check the changes, confirm, and restart ChatGPT desktop.',
        'Then open the Plugins Directory, choose Personal Plugins and install Pelmar.',
        'By hand instead: open Settings, MCP servers, and add a server named "pelmar".',
        'Choose STDIO, never the streamable network transport.',
        'Enter the program below, and the arguments (after the program when there is no arguments box).',
        'Save, restart, and type /mcp to check.',
        'Delete a server you added by hand under the old name "dunmarrow"; the plugin install updates its own entry.',
        WATCH_STEP,
      ],
      note: "ChatGPT's own documentation does not name every label; look for the closest one.",
    },
    codex: {
      name: 'Codex CLI',
      hint: 'Command or config file',
      icon: 'terminal',
      snippets: [
        { label: 'Command', text: s.codexCommand },
        { label: 'config.toml block', text: s.codexToml },
        { label: 'Remove the old connection (only if you had one)', text: s.codexRemove },
      ],
      steps: [
        'Open a terminal.',
        'Paste the command below and press Enter.',
        'Check with codex mcp list, or type /mcp in Codex.',
        'Or add the config.toml block below to ~/.codex/config.toml.',
        'If you connected before the rename, run the remove command, or delete the old [mcp_servers.dunmarrow] table.',
        WATCH_STEP,
      ],
    },
    cursor: {
      name: 'Cursor',
      hint: 'Add to mcp.json',
      icon: 'editor',
      snippets: [{ label: 'mcp.json', text: s.cursorJson }],
      steps: [
        'Open ~/.cursor/mcp.json (create it when it is missing).',
        'Paste the block below. When the file already has an "mcpServers" section, add only the "pelmar" entry, and delete an old "dunmarrow" entry.',
        'Save the file and restart Cursor.',
        "Check under Customize in Cursor's sidebar that the server is listed and on.",
        WATCH_STEP,
      ],
      note: "Cursor's own documentation does not name every label; look for the closest one.",
    },
    vscode: {
      name: 'VS Code (GitHub Copilot)',
      hint: 'Add to .vscode/mcp.json',
      icon: 'editor',
      snippets: [
        { label: 'Command', text: s.commandLine },
        { label: '.vscode/mcp.json', text: s.vscodeJson },
      ],
      steps: [
        'Run MCP: Add Server from the Command Palette (Ctrl+Shift+P).',
        'Choose Command (stdio) and paste the command below.',
        'Enter "pelmar" as the server id.',
        'Choose Global, then Copilot Global.',
        'Review the trust prompt, then ask Copilot in agent mode to use Pelmar.',
        'For one folder only, put the JSON block below into .vscode/mcp.json in that folder (your global settings are in ~/.config/Code/User/mcp.json).',
        'If you connected before the rename, delete the "dunmarrow" entry (for a global server through MCP: Open User Configuration).',
        WATCH_STEP,
      ],
    },
  };
  return ASSISTANT_KINDS.map((id) => ({ id, ...guides[id] }));
}
