// The course script kit: a declaration file with this course's names as literal types, a README and
// a skill file with the rules for course scripts.
import type { JsonObject } from '../json';
import { list } from './course-text';
import { scriptScopes, type ScriptScope } from './summary';

export const SCRIPT_API_VERSION = 1;
export const SCRIPT_API_STATUS = 'preview';
export const DECLARATION_FILE = 'pelmar.d.ts';
export const OLDER_DECLARATION_FILE = 'dunmarrow.d.ts';
export const SCRIPT_KIT_FILES = [DECLARATION_FILE, 'README.md', 'SKILL.md'] as const;

export const SCRIPT_OBJECT_TYPES = [
  'text',
  'image',
  'vector',
  'shape',
  'button',
  'video',
  'audio',
  'webObject',
  'table',
  'textEntry',
  'slider',
  'dial',
  'checkbox',
  'radioButton',
  'dropdown',
  'group',
  'widget',
  'other',
] as const;

export interface ScriptKit {
  apiVersion: number;
  files: Array<{ path: string; text: string }>;
}

const literal = (s: string) => JSON.stringify(s);
const union = (items: Iterable<string>) => {
  const unique = [...new Set(items)];
  return unique.length === 0 ? 'never' : unique.map(literal).join(' | ');
};
const titleOf = (doc: JsonObject) =>
  typeof doc.title === 'string' && doc.title !== '' ? doc.title : String(doc.id ?? '');

function commentText(text: string): string {
  return [...text.replace(/\*\//g, '* /').replace(/\r\n|\r|\n|\u2028|\u2029/g, ' ')].slice(0, 200).join('');
}

function variableType(type: unknown): string {
  return type === 'number' ? 'number' : type === 'boolean' ? 'boolean' : 'string';
}

function declaration(doc: JsonObject, scopes: ScriptScope[]): string {
  const objects = scopes.flatMap((s) => s.objects);
  const types = new Map<string, Set<string>>();
  const states = new Map<string, Set<string>>();
  for (const o of objects) {
    if (!types.has(o.scriptName)) types.set(o.scriptName, new Set());
    if (!states.has(o.scriptName)) states.set(o.scriptName, new Set());
    types.get(o.scriptName)!.add(o.type);
    for (const s of o.states) states.get(o.scriptName)!.add(s);
  }
  const layers = list(doc.slides).flatMap((s) =>
    list(s.layers).flatMap((l) => [l.id, l.name].filter((x): x is string => typeof x === 'string' && x !== '')),
  );
  const variables = list(doc.variables).filter((v) => typeof v.name === 'string' && v.name !== '');
  const slides = scopes.filter((s) => s.kind === 'slide');
  const lines = [
    `// Course script API version ${SCRIPT_API_VERSION} (${SCRIPT_API_STATUS}: names may change before sign-off).`,
    `// Course: ${commentText(`${titleOf(doc)} (${String(doc.id ?? '')})`)}`,
    '// Generated from this course: export the script kit again after renaming objects, states, layers or variables.',
    '// VS Code: put these two lines at the top of a .js file beside this one:',
    '//   /// <reference path="./pelmar.d.ts" />',
    '//   // @ts-check',
    '',
    'declare namespace Dunmarrow {',
    `  type ObjectType = ${union(SCRIPT_OBJECT_TYPES)};`,
    `  type SlideId = ${union(slides.map((s) => s.id))};`,
    '  interface SlideObjects {',
    ...slides.map((s) => {
      const entries = s.objects.map((o) => `${literal(o.scriptName)}: ${literal(o.type)}`);
      return `    ${literal(s.id)}: { ${entries.join('; ')}${entries.length ? ';' : ''} };`;
    }),
    '  }',
    `  type ScriptName = ${union(types.keys())};`,
    '  interface ScriptObjectTypes {',
    ...[...types].map(([name, t]) => `    ${literal(name)}: ${union(t)};`),
    '  }',
    '  interface ScriptObjectStates {',
    ...[...states].map(([name, s]) => `    ${literal(name)}: ${union(s)};`),
    '  }',
    `  type LayerName = ${union(layers)};`,
    '  interface VariableTypes {',
    ...variables.map((v) => `    ${literal(String(v.name))}: ${variableType(v.type)};`),
    '  }',
    `  type VariableName = ${union(variables.map((v) => String(v.name)))};`,
    '',
    '  interface ObjectHandle<T extends ObjectType = ObjectType, S extends string = string> {',
    '    readonly id: string;',
    '    readonly scriptName: string | null;',
    '    readonly name: string | null;',
    '    readonly type: T;',
    "    /** The object's id in the tool it was imported from (Storyline or Captivate), or null. */",
    '    readonly sourceId: string | null;',
    '    /** Layer name or id; null on the base layer. */',
    '    readonly layer: string | null;',
    '    readonly states: readonly S[];',
    '    /** Canvas pixels, before the player scales the slide. */',
    '    x: number;',
    '    y: number;',
    '    width: number;',
    '    height: number;',
    '    visible: boolean;',
    '    /** Null for objects without states; an unknown state logs a warning. */',
    '    state: S | null;',
    "    /** Plain text, null for objects without text; setting it keeps the first run's formatting. */",
    '    text: string | null;',
    '    /** 0 to 1. */',
    '    opacity: number;',
    '    /** Degrees, clockwise. */',
    '    rotation: number;',
    '    move(x: number, y: number): void;',
    '    resize(width: number, height: number): void;',
    '    show(): void;',
    '    hide(): void;',
    '    /** Only "click" is supported; returns a function that removes the handler. */',
    '    on(event: "click", handler: () => void): () => void;',
    '  }',
    '  type HandleFor<N extends ScriptName> = ObjectHandle<ScriptObjectTypes[N], ScriptObjectStates[N]>;',
    '  interface ObjectFilter {',
    '    type?: ObjectType | ObjectType[];',
    '    /** A layer name, or "base". */',
    '    layer?: LayerName | "base";',
    '    /** Only objects with a script name. */',
    '    named?: boolean;',
    '    visible?: boolean;',
    '  }',
    '  interface LayerHandle {',
    '    readonly id: string;',
    '    readonly name: string | null;',
    '    readonly visible: boolean;',
    '    show(): void;',
    '    hide(): void;',
    '  }',
    '  interface SlideInfo {',
    '    readonly id: SlideId;',
    '    readonly title: string;',
    '    readonly index: number;',
    '  }',
    '  interface Variables {',
    '    get<N extends VariableName>(name: N): VariableTypes[N];',
    '    set<N extends VariableName>(name: N, value: VariableTypes[N]): void;',
    '  }',
    '  interface Course {',
    `    readonly apiVersion: ${SCRIPT_API_VERSION};`,
    `    readonly status: ${literal(SCRIPT_API_STATUS)};`,
    '    /** The object with this script name on the current slide; throws an error naming it when the slide has none. */',
    '    object<N extends ScriptName>(name: N): HandleFor<N>;',
    '    /** Objects of the current slide, base layer first, back to front. */',
    '    objects(filter?: ObjectFilter): ObjectHandle[];',
    '    objectBySourceId(sourceId: string): ObjectHandle | null;',
    '    readonly slide: SlideInfo | null;',
    '    readonly slides: readonly SlideInfo[];',
    '    goToSlide(id: SlideId): void;',
    '    next(): void;',
    '    previous(): void;',
    '    layer(nameOrId: LayerName): LayerHandle | null;',
    '    readonly layers: readonly LayerHandle[];',
    '    readonly variables: Variables;',
    '  }',
    '}',
    '',
    '/** The course script API inside "Execute JavaScript" actions. */',
    'declare const course: Dunmarrow.Course;',
    '/** For imported scripts. */',
    'declare function GetPlayer(): {',
    '  GetVar<N extends Dunmarrow.VariableName>(name: N): Dunmarrow.VariableTypes[N];',
    '  SetVar<N extends Dunmarrow.VariableName>(name: N, value: Dunmarrow.VariableTypes[N]): void;',
    '};',
    '',
  ];
  return lines.join('\n');
}

function cell(text: string): string {
  return [...text.replace(/\r\n|\r|\n/g, ' ').replace(/[\\`*_|<>[\]]/g, (c) => '\\' + c)].slice(0, 200).join('');
}

function scriptNameTable(scopes: ScriptScope[]): string[] {
  const rows = scopes.flatMap((s) =>
    s.objects.map((o) => {
      const slide = s.kind === 'slide' ? s.id : s.title;
      const name = o.scriptName.replace(/[`\r\n]/g, '').replace(/\|/g, '\\|');
      const layer = o.layerName ?? o.layerId ?? 'base';
      const states = o.states.length ? o.states.join(', ') : '-';
      return `| ${cell(slide)} | \`${name}\` | ${cell(o.type)} | ${cell(layer)} | ${cell(states)} |`;
    }),
  );
  if (rows.length === 0)
    return [
      'No object in this course has a script name yet. Set **Script name** under **Object name & ID** in the',
      'inspector and export the kit again; filters such as `course.objects({ type: "image" })` work without names.',
    ];
  return ['| Slide | Script name | Type | Layer | States |', '| --- | --- | --- | --- | --- |', ...rows];
}

const API_LINES = [
  '- `course.object(name)`: the object with that script name on the current slide (throws when the slide has none).',
  '- `course.objects(filter?)`: objects of the current slide, base layer first, back to front; filter by `type`, `layer`, `named`, `visible`.',
  '- `course.objectBySourceId(sourceId)`: the object imported with that id, or null.',
  '- `course.slide`, `course.slides`, `course.goToSlide(id)`, `course.next()`, `course.previous()`.',
  '- `course.layer(nameOrId)` (or null), `course.layers`; a layer has `show()` and `hide()`.',
  '- `course.variables.get(name)`, `course.variables.set(name, value)`.',
  '- An object has `x`, `y`, `width`, `height` (canvas pixels), `visible`, `state`, `text`, `opacity` (0 to 1),',
  '  `rotation` (degrees, clockwise), `move(x, y)`, `resize(width, height)`, `show()`, `hide()` and `on("click", handler)`.',
  '- `GetPlayer().GetVar(name)` and `GetPlayer().SetVar(name, value)` for imported scripts.',
];

function readme(doc: JsonObject, scopes: ScriptScope[]): string {
  return [
    `# Course script kit: ${titleOf(doc).replace(/\r\n|\r|\n/g, ' ')}`,
    '',
    `Course script API version ${SCRIPT_API_VERSION}, status ${SCRIPT_API_STATUS}: names may change before sign-off.`,
    '',
    "This folder holds `pelmar.d.ts` (the course script API with this course's names), this README and",
    '`SKILL.md` (the rules for an AI assistant that writes course scripts).',
    '',
    'Course scripts run in the published course, and in Preview when it can run them; they never run while',
    'you edit the course.',
    '',
    '## Set up VS Code',
    '',
    'Put these two lines at the top of a script file beside `pelmar.d.ts`:',
    '',
    '```js',
    '/// <reference path="./pelmar.d.ts" />',
    '// @ts-check',
    '```',
    '',
    'Kits exported by earlier versions named the declaration file `dunmarrow.d.ts`. Scripts that reference',
    'that name keep working with the older file beside them; change the reference to `./pelmar.d.ts` to use',
    'this kit.',
    '',
    '## The API',
    '',
    ...API_LINES,
    '',
    'Changes last until the learner leaves the slide. They survive scaling, layers, state changes and',
    'responsive layouts, and are never saved into the course.',
    '',
    '## Examples',
    '',
    'Shuffle the positions of all images on the slide:',
    '',
    '```js',
    'const images = course.objects({ type: "image" });',
    'const spots = images.map((o) => [o.x, o.y]).sort(() => Math.random() - 0.5);',
    'images.forEach((o, i) => o.move(spots[i][0], spots[i][1]));',
    '```',
    '',
    'Show one named object and fade the other images:',
    '',
    '```js',
    'const hero = course.object("Hero");',
    'hero.show();',
    'for (const o of course.objects({ type: "image" })) if (o.id !== hero.id) o.opacity = 0.3;',
    '```',
    '',
    'Set a variable when a named button is clicked:',
    '',
    '```js',
    'course.object("StartButton").on("click", () => course.variables.set("Started", true));',
    '```',
    '',
    '## Script names in this course',
    '',
    ...scriptNameTable(scopes),
    '',
    'Publishing checks every literal `course.object("Name")` call against the slide the script runs on.',
    '',
    '## Sharing a script',
    '',
    "A script meant for other courses uses filters or inputs rather than one course's names. It may start",
    'with a header comment:',
    '',
    '```js',
    '/* @dunmarrow-script',
    '   name: Shuffle images',
    '   description: Shuffles the positions of the images on the slide.',
    `   api: ${SCRIPT_API_VERSION}`,
    '   input objects: none (uses course.objects({ type: "image" }))',
    '*/',
    '```',
    '',
    '## Rules',
    '',
    '- Use only `course`, `GetPlayer().GetVar` and `GetPlayer().SetVar`.',
    "- Do not reach into the page, the player's internals or the network.",
    '- Script names are case-sensitive.',
    '',
    '## Put the script into the course',
    '',
    'Add an interaction with the action **Execute JavaScript** to the object or slide that should run it, and',
    'paste the script. A connected assistant can add it for you.',
    '',
  ].join('\n');
}

function skill(doc: JsonObject, scopes: ScriptScope[]): string {
  return [
    '---',
    'name: dunmarrow-script',
    `description: Write course scripts for Pelmar "Execute JavaScript" actions against course script API version ${SCRIPT_API_VERSION} (${SCRIPT_API_STATUS}).`,
    '---',
    '',
    `# Pelmar course scripts (${titleOf(doc).replace(/\r\n|\r|\n/g, ' ')})`,
    '',
    'Use this skill when the author asks for a script that moves, shows, hides or changes objects on a',
    'slide, reacts to clicks, or reads and sets course variables in this course.',
    '',
    '## Rules (follow all of them)',
    '',
    '1. Use only the API declared in `pelmar.d.ts`.',
    '2. Use only names from `pelmar.d.ts`; never invent a script name, state, layer or variable. When a name',
    '   is missing, use a filter such as `course.objects({ type: "image" })`, or ask the author to set a',
    '   script name and export the kit again.',
    '3. No page access, player internals, network, `eval`, `new Function` or storage.',
    '4. `course.object(name)` throws when the current slide has no object of that name; `course.layer` and',
    '   `course.objectBySourceId` return null instead.',
    '5. Positions and sizes are canvas pixels, opacity runs from 0 to 1, rotation is in degrees clockwise.',
    '6. `on` supports only "click".',
    '7. Write plain JavaScript: it runs as the body of a function each time the interaction runs.',
    '8. Reusable scripts prefer filters or inputs, optionally with the `@dunmarrow-script` header of the README.',
    '',
    '## API reference',
    '',
    ...API_LINES,
    '',
    '## Check your script',
    '',
    'Type-check it beside the declaration file, with `/// <reference path="./pelmar.d.ts" />` and',
    '`// @ts-check` at the top, then remove those two setup lines before handing it back.',
    '',
    '## Hand the script back',
    '',
    "Say which object or slide runs it and on which event. When connected to Pelmar's course tools, add it",
    'with `add_trigger` and an `executeJavaScript` action.',
    '',
    '## This course',
    '',
    ...scriptNameTable(scopes),
    '',
  ].join('\n');
}

/** The three files of the kit, in order. */
export function buildScriptKit(doc: JsonObject): ScriptKit {
  const scopes = scriptScopes(doc);
  return {
    apiVersion: SCRIPT_API_VERSION,
    files: [
      { path: DECLARATION_FILE, text: declaration(doc, scopes) },
      { path: 'README.md', text: readme(doc, scopes) },
      { path: 'SKILL.md', text: skill(doc, scopes) },
    ],
  };
}

/** The kit, or the named files of it; "dunmarrow.d.ts" alone gives the declaration file under that name. */
export function scriptKit(doc: JsonObject, files?: readonly string[]): ScriptKit {
  const kit = buildScriptKit(doc);
  if (files === undefined) return kit;
  const out: ScriptKit['files'] = [];
  for (const name of new Set(files)) {
    if (name === OLDER_DECLARATION_FILE && !files.includes(DECLARATION_FILE))
      out.push({ path: OLDER_DECLARATION_FILE, text: kit.files[0]!.text });
    const file = kit.files.find((f) => f.path === name);
    if (file) out.push(file);
  }
  return { apiVersion: kit.apiVersion, files: out };
}
