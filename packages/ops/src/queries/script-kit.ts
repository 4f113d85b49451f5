// The course script kit: a declaration file of this course's names, and the rules for course scripts.
import { isObject, type JsonObject } from '../json';

export const SCRIPT_API_VERSION = 1;
export const DECLARATION_FILE = 'pelmar.d.ts';
const OLDER_DECLARATION_FILE = 'dunmarrow.d.ts';

type Obj = Record<string, any>;
const list = (v: unknown): Obj[] => (Array.isArray(v) ? (v.filter(isObject) as Obj[]) : []);
const literals = (items: readonly string[]) =>
  items.length === 0 ? 'never' : [...new Set(items)].map((s) => JSON.stringify(s)).join(' | ');

/** Every scripted object of a slide (base, layers, children, state objects). */
function scripted(slide: Obj): Obj[] {
  const out: Obj[] = [];
  const visit = (items: unknown, depth: number) => {
    if (depth > 64) return;
    for (const o of list(items)) {
      if (typeof o.scriptName === 'string') out.push(o);
      visit(o.children, depth + 1);
      for (const s of list(o.states)) visit(s.objects, depth + 1);
    }
  };
  visit(slide.objects, 0);
  for (const layer of list(slide.layers)) visit(layer.objects, 0);
  return out;
}

function declaration(doc: JsonObject): string {
  const slides = list(doc.slides);
  const variables = list(doc.variables);
  const lines = [
    `// Course script API version ${SCRIPT_API_VERSION} for ${JSON.stringify(String(doc.title ?? doc.id ?? 'this course'))}.`,
    '// Generated from the course; use only the names declared here.',
    'declare namespace Dunmarrow {',
    `  const apiVersion: ${SCRIPT_API_VERSION};`,
    `  type SlideId = ${literals(slides.map((s) => String(s.id)))};`,
    `  type VariableName = ${literals(variables.map((v) => String(v.name)))};`,
    '  interface Variables {',
    ...variables.map(
      (v) =>
        `    ${JSON.stringify(String(v.name))}: ${v.type === 'number' ? 'number' : v.type === 'boolean' ? 'boolean' : 'string'};`,
    ),
    '  }',
    '  interface Slides {',
  ];
  for (const slide of slides) {
    lines.push(`    ${JSON.stringify(String(slide.id))}: {`);
    lines.push(`      layers: ${literals(list(slide.layers).map((l) => String(l.name ?? l.id)))};`);
    lines.push('      objects: {');
    for (const o of scripted(slide))
      lines.push(
        `        ${JSON.stringify(o.scriptName)}: { type: ${JSON.stringify(String(o.type))}; states: ${literals(list(o.states).map((s) => String(s.name)))} };`,
      );
    lines.push('      };');
    lines.push('    };');
  }
  lines.push(
    '  }',
    '  function getVar<N extends VariableName>(name: N): N extends keyof Variables ? Variables[N] : never;',
    '  function setVar<N extends VariableName>(name: N, value: N extends keyof Variables ? Variables[N] : never): void;',
    '}',
    '',
  );
  return lines.join('\n');
}

const README = `# Course script kit

These files describe the names a course script of this course may use: its slides, the script names of
its objects with their states, its layers and its variables. Write scripts in executeJavaScript actions
against \`${DECLARATION_FILE}\`; the course tools store the script text and never run it.
`;

const SKILL = `# Writing course scripts

- Use only the names declared in \`${DECLARATION_FILE}\`: slide ids, object script names, states, layers and variables.
- Read and change variables with Dunmarrow.getVar and Dunmarrow.setVar.
- Do not touch the page (no DOM access) and do not use the network.
- Keep scripts short; prefer triggers and actions where they can do the job.
`;

export interface ScriptKit {
  apiVersion: number;
  files: Array<{ path: string; text: string }>;
}

export function scriptKit(doc: JsonObject, files?: readonly string[]): ScriptKit {
  const all = [
    { path: DECLARATION_FILE, text: declaration(doc) },
    { path: 'README.md', text: README },
    { path: 'SKILL.md', text: SKILL },
  ];
  if (files === undefined) return { apiVersion: SCRIPT_API_VERSION, files: all };
  const out: ScriptKit['files'] = [];
  for (const name of files) {
    if (name === OLDER_DECLARATION_FILE) out.push({ path: OLDER_DECLARATION_FILE, text: all[0]!.text });
    const file = all.find((f) => f.path === name);
    if (file && !out.includes(file)) out.push(file);
  }
  return { apiVersion: SCRIPT_API_VERSION, files: out };
}
