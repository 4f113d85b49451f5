// Writes the page's TypeScript view of host-commands.json: one interface per record and the
// argument and reply types of every command, so `invoke` is checked against the description.
// Run `node apps/desktop/src/native/host-commands-types.mjs` after changing the description.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const BASES = {
  text: 'string',
  bool: 'boolean',
  int: 'number',
  uint: 'number',
  number: 'number',
  any: 'unknown',
  null: 'null',
  bytes: 'ArrayBuffer',
  channel: 'ChannelArgument',
};

function tsType(text) {
  return text
    .split('|')
    .map((part) => {
      let t = part.trim();
      let list = false;
      if (t.endsWith('[]')) {
        list = true;
        t = t.slice(0, -2);
      }
      const base = BASES[t] ?? t;
      return list ? `${base}[]` : base;
    })
    .join(' | ');
}

function fields(record, indent) {
  const lines = Object.entries(record).map(([key, type]) => {
    const optional = type.endsWith('?');
    return `${indent}${key}${optional ? '?' : ''}: ${tsType(optional ? type.slice(0, -1) : type)};`;
  });
  return lines.length ? `{\n${lines.join('\n')}\n${indent.slice(2)}}` : 'Record<never, never>';
}

export function generate(description) {
  const out = [
    '// Generated from host-commands.json by host-commands-types.mjs; edit the description instead.',
    '',
    '/** A progress channel passed as an argument. */',
    'export interface ChannelArgument {',
    '  toJSON(): { __pelmarChannel: number };',
    '}',
    '',
  ];
  for (const [name, record] of Object.entries(description.records)) {
    out.push(`export interface ${name} ${fields(record, '  ')}`, '');
  }
  const entry = (name, c) => {
    const args = c.raw ? 'never' : c.open ? 'Record<string, unknown>' : fields(c.args ?? {}, '      ');
    return `  '${name}': {\n    args: ${args};\n    reply: ${tsType(c.reply)};\n  };`;
  };
  const all = { ...description.commands, ...description.shell };
  out.push('/** Every command the page may call, with its arguments and reply. */');
  out.push('export interface HostCommands {');
  for (const [name, c] of Object.entries(all)) if (!c.raw) out.push(entry(name, c));
  out.push('}', '');
  out.push('/** The commands that take a raw byte body with request headers. */');
  out.push('export interface HostRawCommands {');
  for (const [name, c] of Object.entries(all)) {
    if (c.raw)
      out.push(
        `  '${name}': { headers: ${c.raw.length ? c.raw.map((h) => `'${h}'`).join(' | ') : 'never'}; reply: ${tsType(c.reply)} };`,
      );
  }
  out.push('}', '');
  return out.join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = fileURLToPath(new URL('.', import.meta.url));
  const description = JSON.parse(readFileSync(`${here}host-commands.json`, 'utf8'));
  writeFileSync(`${here}host-commands.generated.ts`, generate(description));
}
