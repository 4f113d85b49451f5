// The command lines and configuration blocks of the manual set-up guides, in the forms a POSIX
// shell, Codex's TOML and the JSON editors read back unchanged.
import { EARLIER_SERVER_NAME, SERVER_NAME } from './constants';

/** POSIX single quotes, each single quote written as '\'' so nothing inside is expanded. */
export function quoteShellArgument(v: string): string {
  return `'${v.replaceAll("'", "'\\''")}'`;
}

/** A TOML literal string, or a basic string when the value holds a single quote. */
export function quoteTomlString(v: string): string {
  if (!v.includes("'")) return `'${v}'`;
  return `"${v.replaceAll('\\', '\\\\').replaceAll('"', '\\"')}"`;
}

function checkField(value: string, label: string): void {
  if (value.trim() === '') throw new Error(`Enter the ${label}.`);
  if (/[\0\r\n"]/.test(value)) throw new Error(`The ${label} contains a character a path cannot hold.`);
}

export interface ManualSnippets {
  commandLine: string;
  claudeCodeCommand: string;
  claudeCodeRemove: string;
  codexCommand: string;
  codexRemove: string;
  codexToml: string;
  cursorJson: string;
  vscodeJson: string;
  chatgptArguments: string;
}

export function manualSnippets(program: string, projectsFolder: string): ManualSnippets {
  checkField(program, 'program path');
  checkField(projectsFolder, 'projects folder');
  const commandLine = `${quoteShellArgument(program)} --root ${quoteShellArgument(projectsFolder)}`;
  const entry = { type: 'stdio', command: program, args: ['--root', projectsFolder] };
  return {
    commandLine,
    claudeCodeCommand: `claude mcp add --transport stdio --scope user ${SERVER_NAME} -- ${commandLine}`,
    claudeCodeRemove: `claude mcp remove --scope user ${EARLIER_SERVER_NAME}`,
    codexCommand: `codex mcp add ${SERVER_NAME} -- ${commandLine}`,
    codexRemove: `codex mcp remove ${EARLIER_SERVER_NAME}`,
    codexToml: [
      `[mcp_servers.${SERVER_NAME}]`,
      `command = ${quoteTomlString(program)}`,
      `args = [${['--root', projectsFolder].map(quoteTomlString).join(', ')}]`,
    ].join('\n'),
    cursorJson: JSON.stringify({ mcpServers: { [SERVER_NAME]: entry } }, null, 2),
    vscodeJson: JSON.stringify({ servers: { [SERVER_NAME]: entry } }, null, 2),
    chatgptArguments: `--root ${quoteShellArgument(projectsFolder)}`,
  };
}
