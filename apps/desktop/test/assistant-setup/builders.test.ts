// The assistant set-up builders: the fingerprint, the permission list, the workspace files, the
// merged marketplace and the plug-in settings.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { fnv1a64, hex64, workspaceFingerprint } from '../../src/assistant-setup/fingerprint';
import { allowedToolNames, buildWorkspaceFiles, prepareWorkspace } from '../../src/assistant-setup/workspace-files';
import { WORKSPACE_TOOLS, workspaceDocumentSources } from '../../src/assistant-setup/documents/sources';
import { buildPluginSettings, mergeMarketplace } from '../../src/assistant-setup/marketplace';
import { MARKETPLACE_ENTRY } from '../../src/assistant-setup/constants';
import type { WorkspaceInfo } from '../../src/assistant-setup/clients';

const enc = new TextEncoder();

describe('workspaceFingerprint', () => {
  it('is FNV-1a 64 as published', () => {
    const vectors: Array<[string, string]> = [
      ['', 'cbf29ce484222325'],
      ['a', 'af63dc4c8601ec8c'],
      ['b', 'af63df4c8601f1a5'],
      ['foobar', '85944171f73967e8'],
      ['chongo was here!\n', '46810940eff5f915'],
    ];
    for (const [text, hash] of vectors) expect(hex64(fnv1a64(enc.encode(text))), text).toBe(hash);
  });

  it('covers path, NUL, text and NUL of every file in order', () => {
    const a = { path: '.mcp.json', text: 'x' };
    const b = { path: 'README.md', text: 'y' };
    expect(workspaceFingerprint([a, b])).toBe(hex64(fnv1a64(enc.encode('.mcp.json\0x\0README.md\0y\0'))));
    expect(workspaceFingerprint([a, b])).not.toBe(workspaceFingerprint([b, a]));
    // moving a byte between path and text changes it, thanks to the separator
    expect(workspaceFingerprint([{ path: 'ab', text: 'c' }])).not.toBe(
      workspaceFingerprint([{ path: 'a', text: 'bc' }]),
    );
    expect(workspaceFingerprint([{ path: 'é', text: '' }])).toMatch(/^[0-9a-f]{16}$/);
  });
});

describe('allowedToolNames', () => {
  it('allows the reading and adding tools of this build, 120 of them, sorted and prefixed', () => {
    const names = allowedToolNames(WORKSPACE_TOOLS);
    expect(names).toHaveLength(120);
    expect([...names].sort()).toEqual(names);
    for (const n of names) expect(n).toMatch(/^mcp__pelmar__[a-z0-9_]+$/);
    expect(names).toContain('mcp__pelmar__get_outline');
    expect(names).toContain('mcp__pelmar__list_projects');
  });

  it('leaves deleting, raw operations and new courses to ask every time, and drops repeats', () => {
    const names = allowedToolNames([
      { name: 'delete_slide', kind: 'write' },
      { name: 'apply_ops', kind: 'write' },
      { name: 'create_course', kind: 'write' },
      { name: 'delete_history_view', kind: 'read' },
      { name: 'add_slide', kind: 'write' },
      { name: 'add_slide', kind: 'write' },
      { name: 'Zeta', kind: 'read' },
    ]);
    expect(names).toEqual(['mcp__pelmar__Zeta', 'mcp__pelmar__add_slide', 'mcp__pelmar__delete_history_view']);
  });
});

const launch = { command: '/opt/Pelmar/pelmar-mcp', args: [] as string[], source: 'installed' as const };
const info: WorkspaceInfo = {
  dir: '/home/you/Documents/Pelmar AI Workspace',
  exists: false,
  fingerprint: null,
  projectsFolder: null,
  launch,
  firstRunSuppressed: false,
};

describe('buildWorkspaceFiles', () => {
  it('builds the seven files in order with connection files that start the server with the folder', () => {
    const { files, fingerprint } = prepareWorkspace(info, '/home/you/Documents/Pelmar');
    expect(files.map((f) => f.path)).toEqual([
      '.mcp.json',
      '.claude/settings.local.json',
      '.cursor/mcp.json',
      '.vscode/mcp.json',
      'AGENTS.md',
      'CLAUDE.md',
      'README.md',
    ]);
    const server = { type: 'stdio', command: launch.command, args: ['--root', '/home/you/Documents/Pelmar'] };
    expect(files[0]!.text).toBe(`${JSON.stringify({ mcpServers: { pelmar: server } }, null, 2)}\n`);
    expect(JSON.parse(files[3]!.text)).toEqual({ servers: { pelmar: server } });
    expect(JSON.parse(files[1]!.text).permissions.allow).toHaveLength(120);
    expect(fingerprint).toBe(workspaceFingerprint(files));
  });

  it('refuses blank fields and characters a path cannot hold, naming the field', () => {
    const base = { workspaceDir: info.dir, projectsFolder: '/p', launch, ...workspaceDocumentSources() };
    const cases: Array<[Partial<typeof base>, string]> = [
      [{ workspaceDir: ' ' }, 'The workspace folder is empty.'],
      [{ projectsFolder: '' }, 'The projects folder is empty.'],
      [{ projectsFolder: '/a"b' }, 'The projects folder contains a character a path cannot hold.'],
      [{ projectsFolder: '/a\nb' }, 'The projects folder contains a character a path cannot hold.'],
      [{ launch: { ...launch, command: '\t' } }, 'The program path is empty.'],
      [{ launch: { ...launch, args: ['ok', 'x\0'] } }, 'The program argument contains a character a path cannot hold.'],
    ];
    for (const [change, sentence] of cases) expect(() => buildWorkspaceFiles({ ...base, ...change })).toThrow(sentence);
    expect(() => prepareWorkspace({ ...info, launch: null }, '/p')).toThrow(
      'This copy of Pelmar does not include the assistant connector.',
    );
  });
});

const entry = JSON.parse(JSON.stringify(MARKETPLACE_ENTRY)) as Record<string, unknown>;

describe('mergeMarketplace', () => {
  it('starts a new marketplace from nothing or white space', () => {
    for (const current of [null, '', ' \n']) {
      const m = mergeMarketplace(current);
      expect(JSON.parse(m.text)).toEqual({
        name: 'personal-plugins',
        interface: { displayName: 'Personal Plugins' },
        plugins: [entry],
      });
      expect(m.changed).toBe(true);
      expect(m.text.endsWith('}\n')).toBe(true);
    }
  });

  it('keeps every other entry equal and lists Pelmar exactly once, for any marketplace', () => {
    const plugin = fc.oneof(
      fc.record({ name: fc.string(), version: fc.string() }),
      fc.dictionary(fc.string(), fc.jsonValue()),
      fc.jsonValue(),
    );
    fc.assert(
      fc.property(fc.dictionary(fc.string(), fc.jsonValue()), fc.array(plugin), (top, plugins) => {
        const current = { ...top, plugins };
        const { text } = mergeMarketplace(JSON.stringify(current));
        const after = JSON.parse(text) as { plugins: unknown[] } & Record<string, unknown>;
        // Compared as JSON reads them back: -0 is written as 0.
        for (const [k, v] of Object.entries(current))
          if (k !== 'plugins') expect(after[k]).toEqual(JSON.parse(JSON.stringify(v)));
        const isPelmar = (p: unknown) =>
          p !== null && typeof p === 'object' && !Array.isArray(p) && (p as { name?: unknown }).name === 'pelmar';
        const hadPelmar = plugins.filter(isPelmar).length;
        // The first Pelmar entry is updated; others (never written by Pelmar) stay and the host refuses.
        expect(after.plugins.filter(isPelmar)).toHaveLength(Math.max(1, hadPelmar));
        const others = (list: unknown[]) => {
          const first = list.findIndex(isPelmar);
          return list.filter((_, i) => i !== first);
        };
        expect(others(after.plugins)).toEqual(JSON.parse(JSON.stringify(others(plugins))));
        const updated = after.plugins.find(isPelmar) as Record<string, unknown>;
        for (const [k, v] of Object.entries(entry)) expect(updated[k]).toEqual(v);
      }),
    );
  });

  it('updates the first of two Pelmar entries, keeps a name and adds one when missing', () => {
    const two = mergeMarketplace(
      JSON.stringify({ plugins: [{ name: 'pelmar', extra: 1, category: 'Old' }, { name: 'pelmar' }, { x: 1 }] }),
    );
    const parsed = JSON.parse(two.text);
    expect(parsed.plugins[0]).toEqual({
      name: 'pelmar',
      extra: 1,
      category: 'Productivity',
      source: entry.source,
      policy: entry.policy,
    });
    expect(Object.keys(parsed.plugins[0])).toEqual(['name', 'extra', 'category', 'source', 'policy']);
    expect(parsed.plugins[1]).toEqual({ name: 'pelmar' });
    expect(two.keptPlugins).toEqual(['pelmar', '(unnamed)']);
    expect(Object.keys(parsed)).toEqual(['plugins', 'name']);
    expect(parsed.name).toBe('personal-plugins');
    expect(JSON.parse(mergeMarketplace('{"name":"mine"}').text)).toEqual({ name: 'mine', plugins: [entry] });
  });

  it('says unchanged when the file already holds the merged content, however it is spaced', () => {
    const merged = mergeMarketplace(JSON.stringify({ name: 'mine', plugins: [{ name: 'dunmarrow' }] }));
    expect(merged.keptPlugins).toEqual(['dunmarrow']);
    const again = mergeMarketplace(JSON.stringify(JSON.parse(merged.text)));
    expect(again.changed).toBe(false);
    expect(mergeMarketplace(merged.text).changed).toBe(false);
  });

  it('refuses what it cannot merge, with its sentence', () => {
    const cases: Array<[string, string]> = [
      [
        '{',
        'Your existing marketplace.json is not valid JSON. Pelmar left it unchanged; fix or move it, then try again.',
      ],
      ['[]', 'Your existing marketplace.json is not a marketplace object. Pelmar left it unchanged.'],
      ['null', 'Your existing marketplace.json is not a marketplace object. Pelmar left it unchanged.'],
      ['{"plugins":{}}', 'The "plugins" value in your marketplace.json is not a list. Pelmar left it unchanged.'],
    ];
    for (const [text, sentence] of cases) expect(() => mergeMarketplace(text)).toThrow(sentence);
  });
});

describe('buildPluginSettings', () => {
  const template = '{"mcpServers":{"pelmar":{"type":"stdio","command":"./server/pelmar-mcp","note":"kept"}},"x":1}';
  it('points the template at the installed server with the folder and the Codex author', () => {
    const text = buildPluginSettings(template, '/home/you/Pelmar', '/opt/Pelmar/pelmar-mcp');
    expect(JSON.parse(text)).toEqual({
      mcpServers: {
        pelmar: {
          type: 'stdio',
          command: '/opt/Pelmar/pelmar-mcp',
          note: 'kept',
          args: ['--root', '/home/you/Pelmar', '--author', 'Codex'],
        },
      },
      x: 1,
    });
  });
  it('refuses a bad folder, a missing server and an unexpected template', () => {
    const cases: Array<[string, string, string, string]> = [
      [template, ' ', '/s', 'Enter a projects folder.'],
      [template, '/a"b', '/s', 'Enter a projects folder.'],
      [template, '/p', '', 'This copy of Pelmar does not include the assistant connector.'],
      [
        '{"mcpServers":{"pelmar":{"type":"stdio","command":"./server/other"}}}',
        '/p',
        '/s',
        'The bundled plugin template is not the expected local stdio server.',
      ],
      ['nope', '/p', '/s', 'The bundled plugin template is not the expected local stdio server.'],
    ];
    for (const [t, folder, server, sentence] of cases)
      expect(() => buildPluginSettings(t, folder, server)).toThrow(sentence);
  });
});
