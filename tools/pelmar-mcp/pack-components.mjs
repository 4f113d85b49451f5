// Writes the two assistant components of the program folder: the Claude Desktop extension
// "pelmar.mcpb" (a bundle of the connection server and its renderer, whose install-time setting
// is the allowed course project folders, passed as --root) and the ChatGPT and Codex plug-in
// template "assistant-plugin/pelmar".
// Usage: node pack-components.mjs <program folder> <version>
import { mkdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { zipSync } from 'fflate';

const [programDir, version] = process.argv.slice(2);
if (!programDir || !version) {
  console.error('usage: pack-components.mjs <program folder> <version>');
  process.exit(2);
}

const description = 'Lets Claude read and add to your Pelmar courses through the Pelmar tools.';

const manifest = {
  manifest_version: '0.3',
  name: 'pelmar',
  display_name: 'Pelmar',
  version,
  description,
  author: { name: 'Pelmar' },
  server: {
    type: 'binary',
    entry_point: 'server/pelmar-mcp',
    mcp_config: {
      command: '${__dirname}/server/pelmar-mcp',
      args: ['--root', '${user_config.allowed_directories}'],
    },
  },
  user_config: {
    allowed_directories: {
      type: 'directory',
      title: 'Allowed Course Project Folders',
      description: 'The folders that hold your Pelmar course projects. Claude may open and change courses only there.',
      multiple: true,
      required: true,
      default: ['${DOCUMENTS}/Pelmar'],
    },
  },
  compatibility: { platforms: ['linux', 'darwin', 'win32'] },
};

// A fixed time keeps the bundle the same from build to build.
const FIXED_TIME = new Date('2026-01-01T00:00:00Z');
// Unix mode bits in the entries' external attributes, so the server stays executable.
const UNIX = 3;
const entry = (path, mode) => [
  readFileSync(path),
  { os: UNIX, attrs: ((0o100000 | mode) << 16) >>> 0, mtime: FIXED_TIME },
];

const files = {
  'manifest.json': [
    new TextEncoder().encode(`${JSON.stringify(manifest, null, 2)}\n`),
    { os: UNIX, attrs: (0o100644 << 16) >>> 0, mtime: FIXED_TIME },
  ],
  'server/pelmar-mcp': entry(join(programDir, 'pelmar-mcp'), 0o755),
};
// The renderer and its pages let render_slide work from the extension too.
const renderer = join(programDir, 'pelmar-mcp-render');
if (existsSync(renderer)) files['server/pelmar-mcp-render'] = entry(renderer, statSync(renderer).mode & 0o777);
for (const page of ['render.js', 'scan.js']) {
  const p = join(programDir, 'mcp-render', page);
  if (existsSync(p)) files[`server/mcp-render/${page}`] = entry(p, 0o644);
}
writeFileSync(join(programDir, 'pelmar.mcpb'), zipSync(files, { level: 9 }));

const pluginDir = join(programDir, 'assistant-plugin', 'pelmar');
mkdirSync(pluginDir, { recursive: true });
const json = (v) => `${JSON.stringify(v, null, 2)}\n`;
writeFileSync(
  join(pluginDir, 'plugin.json'),
  json({ name: 'pelmar', version, description, author: { name: 'Pelmar' }, mcpServers: './mcp.json' }),
);
writeFileSync(
  join(pluginDir, 'mcp.json'),
  json({ mcpServers: { pelmar: { type: 'stdio', command: './server/pelmar-mcp', args: [] } } }),
);
