// Writes the connection server's tool list and guide as a C++ source: the server tools, then the
// course-tool catalogue, each with MCP annotations and a standard JSON Schema for its input.
// Usage: node gen-tool-list.mjs <output.cpp>
import { runnerImport } from 'vite';
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

const tools = resolve(import.meta.dirname, '../../packages/ops/src/tools');
const load = async (p) => (await runnerImport(resolve(tools, p))).module;
const { courseTools } = await load('catalogue.ts');
const { SERVER_TOOLS } = await load('server-tools.ts');
const guide = readFileSync(resolve(tools, 'agent-guide.md'), 'utf8');

const BYTE_ARRAY = { type: 'array', items: { type: 'integer', minimum: 0, maximum: 255 } };
const FILE_PATH = {
  type: 'string',
  minLength: 1,
  maxLength: 4096,
  description: 'a file under the projects folder or the working folder, instead of the contents',
};
// Fields whose contents may come from a file instead.
const fileFields = (properties, name) =>
  Object.keys(properties).filter(
    (k) => properties[k].acceptsByteArray || k === 'base64' || (k === 'text' && /^import_/.test(name)),
  );

function field(f) {
  const out = {};
  if (f.acceptsByteArray) Object.assign(out, BYTE_ARRAY);
  else {
    for (const k of ['type', 'enum', 'minimum', 'maximum', 'minLength', 'maxLength', 'pattern', 'minItems', 'maxItems'])
      if (f[k] !== undefined) out[k] = f[k];
    // Standard JSON Schema has no "Infinity".
    for (const k of ['minimum', 'maximum', 'maxLength', 'maxItems'])
      if (out[k] === Infinity || out[k] === -Infinity) delete out[k];
    if (f.items) out.items = field(f.items);
    if (f.properties) {
      out.properties = Object.fromEntries(Object.entries(f.properties).map(([k, v]) => [k, field(v)]));
      if (f.required?.length) out.required = [...f.required];
      if (f.additionalProperties === false) out.additionalProperties = false;
    }
    if (f.anyOfRequired?.length) out.allOf = f.anyOfRequired.map(oneOfGroup);
  }
  if (f.description) out.description = f.description;
  return splitUnion(out);
}

// At least one field of the group present; each branch names its field so strict checkers
// see the property defined where it is required.
const oneOfGroup = (group) => ({
  anyOf: group.map((n) => ({ type: 'object', properties: { [n]: true }, required: [n] })),
});

// A list of types becomes one branch per type with that type's keywords, the standard form
// that strict validators accept without union types.
const KEYWORDS = {
  string: ['minLength', 'maxLength', 'pattern'],
  number: ['minimum', 'maximum'],
  integer: ['minimum', 'maximum'],
  array: ['items', 'minItems', 'maxItems'],
  object: ['properties', 'required', 'additionalProperties', 'allOf'],
  boolean: [],
  null: [],
};
function splitUnion(s) {
  if (!Array.isArray(s.type)) return s;
  if (s.type.length === 1) return { ...s, type: s.type[0] };
  const out = {};
  if (s.enum) out.enum = s.enum;
  out.anyOf = s.type.map((t) => {
    const branch = { type: t };
    for (const k of KEYWORDS[t]) if (s[k] !== undefined) branch[k] = s[k];
    return branch;
  });
  if (s.description) out.description = s.description;
  return out;
}

function inputSchema(name, schema) {
  const out = field(schema);
  out.type = 'object';
  out.properties ??= {};
  const files = fileFields(schema.properties ?? {}, name);
  if (files.length) {
    out.properties.filePath = FILE_PATH;
    // filePath stands in wherever the contents are required or named in a group.
    const groups = (schema.anyOfRequired ?? []).map((g) => (g.some((n) => files.includes(n)) ? [...g, 'filePath'] : g));
    const required = (schema.required ?? []).filter((n) => !files.includes(n));
    for (const n of schema.required ?? []) if (files.includes(n)) groups.push([n, 'filePath']);
    if (required.length) out.required = required;
    else delete out.required;
    if (groups.length) out.allOf = groups.map(oneOfGroup);
  }
  return out;
}

const destructive = (name) => name.startsWith('delete_') || name === 'apply_ops' || name === 'create_course';
const entry = (t) => ({
  name: t.name,
  title: t.title,
  description: t.description,
  inputSchema: inputSchema(t.name, t.inputSchema),
  annotations: {
    title: t.title,
    readOnlyHint: t.kind === 'read',
    destructiveHint: destructive(t.name),
    openWorldHint: false,
  },
  _kind: t.kind,
});

const list = [...SERVER_TOOLS, ...courseTools().tools].map(entry);
const kinds = Object.fromEntries(list.map((t) => [t.name, t._kind]));
for (const t of list) delete t._kind;
const fileTools = Object.fromEntries(
  [...SERVER_TOOLS, ...courseTools().tools]
    .map((t) => [t.name, fileFields(t.inputSchema.properties ?? {}, t.name)])
    .filter(([, f]) => f.length),
);

const raw = (text) => {
  if (text.includes(')pelmar"')) throw new Error('delimiter found in embedded text');
  return `R"pelmar(${text})pelmar"`;
};
// String literals are split into pieces, since compilers cap the length of one literal.
const literal = (text) => {
  const parts = [];
  for (let i = 0; i < text.length; i += 30000) parts.push(raw(text.slice(i, i + 30000)));
  return parts.join('\n');
};

const out = `// Generated by tools/pelmar-mcp/gen-tool-list.mjs from packages/ops; do not edit.
#include "tool_list.h"

namespace pelmar::mcp {

const char* tool_list_json() {
  return ${literal(JSON.stringify(list))};
}

const char* tool_kinds_json() {
  return ${literal(JSON.stringify(kinds))};
}

const char* file_fields_json() {
  return ${literal(JSON.stringify(fileTools))};
}

const char* agent_guide_markdown() {
  return ${literal(guide)};
}

}  // namespace pelmar::mcp
`;
writeFileSync(process.argv[2], out);
