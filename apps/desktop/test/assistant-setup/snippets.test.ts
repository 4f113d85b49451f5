// The manual set-up snippets read back by the real readers: each command line run by sh and by
// bash against a stub program that prints its arguments, the TOML block by Python's tomllib and
// the JSON blocks by JSON.parse.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

import { manualSnippets, quoteShellArgument, quoteTomlString } from '../../src/assistant-setup/snippets';

const dir = mkdtempSync(join(tmpdir(), "pelmar snip's-"));
const PRINT_ARGS = '#!/bin/sh\nfor a in "$0" "$@"; do printf \'%s\\0\' "$a"; done\n';
const program = join(dir, "the 'server' $HOME");
writeFileSync(program, PRINT_ARGS);
chmodSync(program, 0o755);
// `claude` and `codex` stand-ins on PATH, so the whole pasted command runs.
for (const name of ['claude', 'codex']) {
  writeFileSync(join(dir, name), PRINT_ARGS);
  chmodSync(join(dir, name), 0o755);
}
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function run(shell: 'sh' | 'bash', line: string): string[] {
  const out = execFileSync(shell, ['-c', line], { env: { PATH: `${dir}:/usr/bin:/bin`, HOME: '/nowhere' } });
  return out.toString('utf8').split('\0').slice(0, -1);
}

const FOLDERS = [
  '/home/you/Documents/Pelmar',
  '/home/you/My Courses',
  "/home/you/it's mine",
  '/home/you/$HOME and ${PATH}',
  '/home/you/`id`',
  '/home/you/back\\slash',
  '/home/you/bang!!',
  '/home/you/Zoë Ærø 課程',
  '-/leading dash',
  "/home/you/'",
];

describe('manual snippets', () => {
  it('give exactly the program, --root and the folder to sh and bash', () => {
    for (const folder of FOLDERS) {
      const s = manualSnippets(program, folder);
      for (const shell of ['sh', 'bash'] as const) {
        expect(run(shell, s.commandLine), `${shell} ${folder}`).toEqual([program, '--root', folder]);
        const claude = run(shell, s.claudeCodeCommand);
        expect(claude.slice(1)).toEqual([
          'mcp',
          'add',
          '--transport',
          'stdio',
          '--scope',
          'user',
          'pelmar',
          '--',
          program,
          '--root',
          folder,
        ]);
        expect(run(shell, s.codexCommand).slice(1)).toEqual(['mcp', 'add', 'pelmar', '--', program, '--root', folder]);
        expect(run(shell, `set -- ${s.chatgptArguments}; printf '%s\\0' "$@"`)).toEqual(['--root', folder]);
      }
    }
  });

  it('write TOML and JSON blocks that read back as the same values', () => {
    for (const folder of FOLDERS) {
      const s = manualSnippets(program, folder);
      const toml = execFileSync(
        'python3',
        ['-c', 'import sys, tomllib, json; print(json.dumps(tomllib.loads(sys.stdin.read())))'],
        { input: s.codexToml },
      );
      expect(JSON.parse(toml.toString()), folder).toEqual({
        mcp_servers: { pelmar: { command: program, args: ['--root', folder] } },
      });
      const entry = { type: 'stdio', command: program, args: ['--root', folder] };
      expect(JSON.parse(s.cursorJson)).toEqual({ mcpServers: { pelmar: entry } });
      expect(JSON.parse(s.vscodeJson)).toEqual({ servers: { pelmar: entry } });
      expect(s.cursorJson.endsWith('\n')).toBe(false);
    }
  }, 30000); // a Python reader per folder: slow to start on a loaded machine

  it('refuse blank values and characters a path cannot hold', () => {
    const cases: Array<[string, string, string]> = [
      ['', '/p', 'Enter the program path.'],
      [program, '  ', 'Enter the projects folder.'],
      [program, '/a\nb', 'The projects folder contains a character a path cannot hold.'],
      [program, '/a"b', 'The projects folder contains a character a path cannot hold.'],
      ['/bin/x\r', '/p', 'The program path contains a character a path cannot hold.'],
    ];
    for (const [p, f, sentence] of cases) expect(() => manualSnippets(p, f)).toThrow(sentence);
    expect(manualSnippets('/p', '/f').claudeCodeRemove).toBe('claude mcp remove --scope user dunmarrow');
    expect(manualSnippets('/p', '/f').codexRemove).toBe('codex mcp remove dunmarrow');
  });

  it('quote a dollar sign in single quotes and a single quote in TOML double quotes', () => {
    expect(quoteShellArgument('/a/$x')).toBe("'/a/$x'");
    expect(quoteShellArgument("it's")).toBe("'it'\\''s'");
    expect(quoteTomlString('C:\\a')).toBe("'C:\\a'");
    expect(quoteTomlString('it\'s \\ "x"')).toBe('"it\'s \\\\ \\"x\\""');
  });
});
