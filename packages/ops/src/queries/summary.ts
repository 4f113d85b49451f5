// Read-only views shared by the export, the inspector and the script tools: the course summary,
// readable locations of JSON pointers, script scopes and the script reference check.
import { fontsUsed, fontsWithoutFiles, resolveJsonPointer, toJsonPointer, type CommonCourse } from '@dunmarrow/zoz';
import { isObject } from '../json';
import { list, quote, slidesOf, str, type Obj } from './course-text';

const MAX_DEPTH = 200;
export const OMISSION_REASONS = [
  'unsupported',
  'unmapped',
  'ambiguous',
  'unverified',
  'invalidSource',
  'lossy',
] as const;

export interface SummaryEntry {
  path: string;
  location: string;
  reason: string;
  aspect?: string;
  message: string;
  sourceRef?: unknown;
}

export interface CourseSummary {
  documentId: string;
  title: string;
  schemaVersion: string;
  source: unknown;
  counts: Record<
    | 'slides'
    | 'sections'
    | 'layers'
    | 'objects'
    | 'triggers'
    | 'blocks'
    | 'variables'
    | 'questions'
    | 'quizzes'
    | 'assets'
    | 'omissions',
    number
  >;
  entries: SummaryEntry[];
  byReason: Record<string, number>;
  byAspect: Record<string, number>;
  answerKeys: { declared: string[]; inferred: string[]; unresolved: string[] };
  placeholders: { otherObjects: string[]; otherWidgets: string[]; otherBlocks: string[]; unmappedActions: string[] };
  fonts: { used: string[]; withoutFiles: string[] };
  evidence: string;
}

// ---- readable locations ----

const ROOT_KINDS: Record<string, string> = {
  slides: 'slide',
  sections: 'section',
  questions: 'question',
  questionPools: 'questionPool',
  quizzes: 'quiz',
  variables: 'variable',
  assets: 'asset',
  actionGroups: 'actionGroup',
  canvas: 'canvas',
};
const ITEM_LISTS = ['cards', 'tabs', 'items', 'nodes', 'steps', 'spots'];
const CHILD_KINDS: Record<string, Record<string, string>> = {
  canvas: { breakpoints: 'breakpoint' },
  slide: {
    layers: 'layer',
    objects: 'object',
    triggers: 'trigger',
    blocks: 'block',
    cuePoints: 'cuePoint',
    audio: 'audio',
  },
  layer: { objects: 'object', triggers: 'trigger' },
  object: { children: 'object', states: 'state', widget: 'widget', animations: 'animations' },
  animations: { emphasis: 'emphasis', motionPaths: 'motionPath' },
  state: { objects: 'object' },
  trigger: { actions: 'action' },
  action: { then: 'action', else: 'action' },
  actionGroup: { actions: 'action' },
  block: { blocks: 'block', objects: 'object', widget: 'widget' },
  widget: { panels: 'panel', ...Object.fromEntries(ITEM_LISTS.map((k) => [k, 'item'])) },
  item: { front: 'panel', back: 'panel', content: 'panel' },
  panel: { objects: 'object', blocks: 'block', triggers: 'trigger' },
  question: {
    choices: 'choice',
    items: 'item',
    sources: 'source',
    targets: 'target',
    regions: 'region',
    draggables: 'draggable',
    dropTargets: 'dropTarget',
    tokens: 'token',
    statements: 'statement',
    categories: 'category',
  },
};
const LABELS: Record<string, string> = {
  slide: 'slide',
  layer: 'layer',
  object: 'object',
  trigger: 'trigger',
  block: 'block',
  question: 'question',
  questionPool: 'question pool',
  quiz: 'quiz',
  variable: 'variable',
  asset: 'asset',
  section: 'section',
  panel: 'panel',
  item: 'item',
  actionGroup: 'action group',
  breakpoint: 'breakpoint',
  cuePoint: 'cue point',
  audio: 'audio',
  emphasis: 'emphasis',
  motionPath: 'motion path',
  choice: 'choice',
  source: 'source',
  target: 'target',
  region: 'region',
  draggable: 'draggable',
  dropTarget: 'drop target',
  token: 'token',
  statement: 'statement',
  category: 'category',
};
const TITLED = new Set(['slide', 'section', 'quiz', 'questionPool']);
const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

function segmentsOf(pointer: string): string[] {
  return pointer
    .slice(1)
    .split('/')
    .map((s) => s.replace(/~1/g, '/').replace(/~0/g, '~'));
}

function labelOf(kind: string, value: Obj): string | undefined {
  if (kind === 'action') return `action ${quote(value.type)}`;
  if (kind === 'state') return typeof value.name === 'string' ? `state ${quote(value.name)}` : 'state';
  if (!own(LABELS, kind) || typeof value.id !== 'string') return undefined;
  let label = `${LABELS[kind]} ${quote(value.id)}`;
  if (kind === 'layer' && typeof value.name === 'string' && value.name !== '') label += ` (${value.name})`;
  if (TITLED.has(kind) && typeof value.title === 'string' && value.title !== '') label += ` (${value.title})`;
  return label;
}

export function readableLocation(course: unknown, pointer: string): string {
  if (pointer === '') return '';
  if (!pointer.startsWith('/') || !resolveJsonPointer(course, pointer).found) return pointer;
  const labels: string[] = [];
  let value: unknown = course;
  let kind: string | undefined = 'course';
  for (const segment of segmentsOf(pointer)) {
    if (Array.isArray(value)) {
      value = value[Number(segment)];
    } else if (isObject(value)) {
      const map: Record<string, string> | undefined =
        kind === 'course' ? ROOT_KINDS : kind !== undefined && own(CHILD_KINDS, kind) ? CHILD_KINDS[kind] : undefined;
      kind = map && own(map, segment) ? map[segment] : undefined;
      value = value[segment];
    } else return pointer;
    if (isObject(value) && !Array.isArray(value) && kind !== undefined) {
      const label = labelOf(kind, value);
      if (label) labels.push(label);
    }
  }
  return labels.length > 0 ? labels.join(' > ') : pointer;
}

// ---- course summary ----

function objectTree(items: unknown, visit: (o: Obj) => void, depth = 0): void {
  if (depth > MAX_DEPTH) return;
  for (const o of list(items)) {
    visit(o);
    objectTree(o.children, visit, depth + 1);
  }
}

function blockTree(items: unknown, visit: (b: Obj) => void, depth = 0): void {
  if (depth > MAX_DEPTH) return;
  for (const b of list(items)) {
    visit(b);
    blockTree(b.blocks, visit, depth + 1);
  }
}

function placeholders(course: Obj): CourseSummary['placeholders'] {
  const out: CourseSummary['placeholders'] = {
    otherObjects: [],
    otherWidgets: [],
    otherBlocks: [],
    unmappedActions: [],
  };
  type Path = (string | number)[];
  const actions = (items: unknown, path: Path, depth: number) => {
    if (depth > MAX_DEPTH) return;
    list(items).forEach((a, i) => {
      const at = [...path, i];
      if (a.type === 'unmapped') out.unmappedActions.push(toJsonPointer(at));
      if (a.type === 'if') {
        actions(a.then, [...at, 'then'], depth + 1);
        actions(a.else, [...at, 'else'], depth + 1);
      }
    });
  };
  const triggers = (items: unknown, path: Path) =>
    list(items).forEach((t, i) => actions(t.actions, [...path, i, 'actions'], 0));
  const panel = (p: Obj, path: Path, depth: number) => {
    objects(p.objects, [...path, 'objects'], depth + 1);
    blocks(p.blocks, [...path, 'blocks'], depth + 1);
    triggers(p.triggers, [...path, 'triggers']);
  };
  const widget = (w: unknown, path: Path, depth: number) => {
    if (!isObject(w)) return;
    if (w.family === 'other') {
      out.otherWidgets.push(toJsonPointer(path));
      list(w.panels).forEach((p, i) => panel(p, [...path, 'panels', i], depth));
      return;
    }
    for (const key of ITEM_LISTS) {
      list(w[key]).forEach((item, i) => {
        for (const side of ['front', 'back', 'content'])
          if (isObject(item[side])) panel(item[side] as Obj, [...path, key, i, side], depth);
      });
    }
  };
  const objects = (items: unknown, path: Path, depth: number): void => {
    if (depth > MAX_DEPTH) return;
    list(items).forEach((o, i) => {
      const at = [...path, i];
      if (o.type === 'other') out.otherObjects.push(toJsonPointer(at));
      objects(o.children, [...at, 'children'], depth + 1);
      list(o.states).forEach((s, j) => objects(s.objects, [...at, 'states', j, 'objects'], depth + 1));
      widget(o.widget, [...at, 'widget'], depth);
    });
  };
  const blocks = (items: unknown, path: Path, depth: number): void => {
    if (depth > MAX_DEPTH) return;
    list(items).forEach((b, i) => {
      const at = [...path, i];
      if (b.type === 'other') out.otherBlocks.push(toJsonPointer(at));
      objects(b.objects, [...at, 'objects'], depth + 1);
      widget(b.widget, [...at, 'widget'], depth);
      blocks(b.blocks, [...at, 'blocks'], depth + 1);
    });
  };
  slidesOf(course).forEach((slide, i) => {
    const at = ['slides', i];
    objects(slide.objects, [...at, 'objects'], 0);
    triggers(slide.triggers, [...at, 'triggers']);
    list(slide.layers).forEach((layer, j) => {
      objects(layer.objects, [...at, 'layers', j, 'objects'], 0);
      triggers(layer.triggers, [...at, 'layers', j, 'triggers']);
    });
    blocks(slide.blocks, [...at, 'blocks'], 0);
  });
  list(course.actionGroups).forEach((g, i) => actions(g.actions, ['actionGroups', i, 'actions'], 0));
  return out;
}

export function courseSummary(course: Obj, evidence?: string): CourseSummary {
  const slides = slidesOf(course);
  let layers = 0;
  let objects = 0;
  let triggers = 0;
  let blocks = 0;
  for (const slide of slides) {
    objectTree(slide.objects, () => objects++);
    triggers += list(slide.triggers).length;
    blockTree(slide.blocks, () => blocks++);
    for (const layer of list(slide.layers)) {
      layers++;
      objectTree(layer.objects, () => objects++);
      triggers += list(layer.triggers).length;
    }
  }
  const omissions = list(course.omissions);
  const byReason: Record<string, number> = Object.fromEntries(OMISSION_REASONS.map((r) => [r, 0]));
  const byAspect: Record<string, number> = {};
  const entries = omissions.map((o) => {
    const reason = String(o.reason);
    byReason[reason] = (own(byReason, reason) ? byReason[reason]! : 0) + 1;
    const aspect = typeof o.aspect === 'string' ? o.aspect : 'unspecified';
    byAspect[aspect] = (own(byAspect, aspect) ? byAspect[aspect]! : 0) + 1;
    const path = typeof o.path === 'string' ? o.path : '';
    const entry: SummaryEntry = {
      path,
      location: path === '' ? 'course' : readableLocation(course, path),
      reason,
      message: String(o.message ?? ''),
    };
    if (typeof o.aspect === 'string') entry.aspect = o.aspect;
    if (o.sourceRef !== undefined) entry.sourceRef = o.sourceRef;
    return entry;
  });
  const answerKeys: CourseSummary['answerKeys'] = { declared: [], inferred: [], unresolved: [] };
  for (const q of list(course.questions)) {
    if (q.type === 'likert' || q.type === 'essay' || typeof q.id !== 'string') continue;
    const status =
      q.answerKeyStatus === 'inferred' || q.answerKeyStatus === 'unresolved' ? q.answerKeyStatus : 'declared';
    answerKeys[status].push(q.id);
  }
  const typed = course as unknown as CommonCourse;
  return {
    documentId: String(course.id ?? ''),
    title: String(course.title ?? ''),
    schemaVersion: String(course.schemaVersion ?? ''),
    source: course.source,
    counts: {
      slides: slides.length,
      sections: list(course.sections).length,
      layers,
      objects,
      triggers,
      blocks,
      variables: list(course.variables).length,
      questions: list(course.questions).length,
      quizzes: list(course.quizzes).length,
      assets: list(course.assets).length,
      omissions: omissions.length,
    },
    entries,
    byReason,
    byAspect,
    answerKeys,
    placeholders: placeholders(course),
    fonts: { used: fontsUsed(typed), withoutFiles: fontsWithoutFiles(typed) },
    evidence: evidence ?? 'implemented',
  };
}

// ---- script names ----

export interface ScriptObject {
  scriptName: string;
  objectId: string;
  type: string;
  name?: string;
  layerId: string | null;
  layerName: string | null;
  states: string[];
}

export interface ScriptScope {
  kind: 'slide' | 'master' | 'layout';
  id: string;
  title: string;
  objects: ScriptObject[];
}

export interface ScriptReferenceProblem {
  path: string;
  slideId?: string;
  name: string;
  message: string;
}

export function isScriptName(name: unknown): boolean {
  return typeof name === 'string' && name.length <= 128 && /^[A-Za-z][A-Za-z0-9_]*$/.test(name);
}

const SKIP_FOR_SCRIPTS = new Set(['vendorExtensions', 'triggers', 'layers']);

function scriptObjects(root: unknown, layer: Obj | undefined): ScriptObject[] {
  const out: ScriptObject[] = [];
  const walk = (value: unknown, depth: number) => {
    if (depth > MAX_DEPTH) return;
    if (Array.isArray(value)) {
      for (const v of value) walk(v, depth);
      return;
    }
    if (!isObject(value)) return;
    if (typeof value.scriptName === 'string' && typeof value.id === 'string' && typeof value.type === 'string') {
      const entry: ScriptObject = {
        scriptName: value.scriptName,
        objectId: value.id,
        type: value.type,
        layerId: null,
        layerName: null,
        states: [],
      };
      if (typeof value.name === 'string') entry.name = value.name;
      entry.layerId = layer && typeof layer.id === 'string' ? layer.id : null;
      entry.layerName = layer && typeof layer.name === 'string' ? layer.name : null;
      entry.states = list(value.states)
        .map((s) => s.name)
        .filter((n): n is string => typeof n === 'string');
      out.push(entry);
    }
    for (const key of Object.keys(value)) if (!SKIP_FOR_SCRIPTS.has(key)) walk(value[key], depth + 1);
  };
  walk(root, 0);
  return out;
}

export function scriptScopes(course: Obj): ScriptScope[] {
  const scopes: ScriptScope[] = slidesOf(course).map((slide, i) => ({
    kind: 'slide' as const,
    id: String(slide.id ?? ''),
    title: typeof slide.title === 'string' && slide.title !== '' ? slide.title : `Slide ${i + 1}`,
    objects: [
      ...scriptObjects(slide, undefined),
      ...list(slide.layers).flatMap((layer) => scriptObjects(layer, layer)),
    ],
  }));
  if (isObject(course.master))
    scopes.push({
      kind: 'master',
      id: 'master',
      title: 'Slide master',
      objects: scriptObjects(course.master.objects, undefined),
    });
  for (const layout of list(course.layouts)) {
    const id = String(layout.id ?? '');
    scopes.push({
      kind: 'layout',
      id,
      title: typeof layout.name === 'string' && layout.name !== '' ? layout.name : id,
      objects: scriptObjects(layout.objects, undefined),
    });
  }
  return scopes;
}

const REFERENCE = /course\s*\.\s*object\s*\(\s*(?:'([^'\\\r\n]*)'|"([^"\\\r\n]*)"|`([^`\\\r\n$]*)`)\s*\)/g;

export function scriptReferences(code: string): Array<{ name: string; index: number }> {
  const out: Array<{ name: string; index: number }> = [];
  for (const m of code.matchAll(REFERENCE)) {
    const name = m[1] ?? m[2] ?? m[3] ?? '';
    const open = m[0].search(/['"`]/);
    out.push({ name, index: m.index! + open + 1 });
  }
  return out;
}

export function checkScriptReferences(course: Obj): ScriptReferenceProblem[] {
  const scopes = scriptScopes(course);
  const names = (s: ScriptScope) => s.objects.map((o) => o.scriptName);
  const shared = scopes.filter((s) => s.kind !== 'slide').flatMap(names);
  const everywhere = new Set(scopes.flatMap(names));
  const bySlide = new Map(
    scopes.filter((s) => s.kind === 'slide').map((s) => [s.id, new Set([...names(s), ...shared])]),
  );
  const problems: ScriptReferenceProblem[] = [];
  const check = (code: string, path: string, slideId: string | undefined) => {
    const available = slideId !== undefined ? (bySlide.get(slideId) ?? new Set(shared)) : everywhere;
    const seen = new Set<string>();
    for (const { name } of scriptReferences(code)) {
      if (available.has(name) || seen.has(name)) continue;
      seen.add(name);
      const message =
        slideId !== undefined
          ? `The script asks for object "${name}", but this slide has no object with that script name.`
          : `The script asks for object "${name}", but no slide has an object with that script name.`;
      problems.push({ path, ...(slideId !== undefined ? { slideId } : {}), name, message });
    }
  };
  const walk = (value: unknown, path: (string | number)[], slideId: string | undefined, depth: number) => {
    if (depth > MAX_DEPTH) return;
    if (Array.isArray(value)) {
      value.forEach((v, i) => walk(v, [...path, i], slideId, depth));
      return;
    }
    if (!isObject(value)) return;
    if (value.type === 'executeJavaScript' && typeof value.code === 'string')
      check(value.code, toJsonPointer(path), slideId);
    for (const key of Object.keys(value))
      if (key !== 'vendorExtensions') walk(value[key], [...path, key], slideId, depth + 1);
  };
  slidesOf(course).forEach((slide, i) => walk(slide, ['slides', i], str(slide.id), 0));
  list(course.actionGroups).forEach((g, i) => walk(g.actions, ['actionGroups', i, 'actions'], str(g.slideId), 0));
  return problems;
}
