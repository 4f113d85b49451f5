// The two assistant components the build writes into the program folder: the Claude Desktop
// extension, checked by the bundle format's own validator, and the plug-in template that the
// host's install accepts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, describe, expect, it } from 'vitest';

import { BUILD, ROOT } from '../support/webdriver';

const out = mkdtempSync(join(tmpdir(), 'pelmar-mcpb-'));
afterAll(() => rmSync(out, { recursive: true, force: true }));

// Each entry's name and Unix mode, read by Python's zipfile.
function entries(bundle: string): Record<string, number> {
  const script =
    'import sys, zipfile, json; z = zipfile.ZipFile(sys.argv[1]); ' +
    'print(json.dumps({i.filename: i.external_attr >> 16 for i in z.infolist()}))';
  return JSON.parse(execFileSync('python3', ['-c', script, bundle]).toString());
}

describe('the program folder components', () => {
  it('packs the server, executable, under a manifest the validator accepts', () => {
    const bundle = join(BUILD, 'pelmar.mcpb');
    const modes = entries(bundle);
    expect(modes['server/pelmar-mcp']! & 0o777).toBe(0o755);
    expect(modes['manifest.json']! & 0o170000).toBe(0o100000);
    execFileSync('unzip', ['-q', bundle, 'manifest.json', '-d', out]);
    const manifest = JSON.parse(readFileSync(join(out, 'manifest.json'), 'utf8'));
    expect(manifest.server).toEqual({
      type: 'binary',
      entry_point: 'server/pelmar-mcp',
      mcp_config: { command: '${__dirname}/server/pelmar-mcp', args: ['--root', '${user_config.allowed_directories}'] },
    });
    expect(manifest.user_config.allowed_directories).toMatchObject({
      type: 'directory',
      title: 'Allowed Course Project Folders',
      multiple: true,
    });
    const validated = execFileSync('npx', ['mcpb', 'validate', join(out, 'manifest.json')], { cwd: ROOT }).toString();
    expect(validated).toContain('Manifest schema validation passes');
  });

  it('writes the plug-in template whose server runs ./server/pelmar-mcp over stdio', () => {
    const dir = join(BUILD, 'assistant-plugin', 'pelmar');
    expect(JSON.parse(readFileSync(join(dir, 'mcp.json'), 'utf8'))).toEqual({
      mcpServers: { pelmar: { type: 'stdio', command: './server/pelmar-mcp', args: [] } },
    });
    expect(JSON.parse(readFileSync(join(dir, 'plugin.json'), 'utf8')).name).toBe('pelmar');
  });
});
