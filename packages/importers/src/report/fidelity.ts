// The fidelity report of an imported course and its two files.
import { authorAction, authorMessage } from './guidance.js';
import { catalogueFont } from '@dunmarrow/zoz';
import { pointerSegments, resolvePointer } from '../support/pointer.js';

type Json = Record<string, any>;

export type EvidenceLevel = 'observed' | 'implemented' | 'behaviourVerified' | 'publishedAcceptance';

export const EVIDENCE_TEXTS: Record<EvidenceLevel, string> = {
  observed: 'observed (source pattern identified; not yet verified against the original player)',
  implemented: 'implemented (not yet verified against the original player)',
  behaviourVerified: 'behaviour verified (matched the original player on a recorded harness run)',
  publishedAcceptance: 'published acceptance (verified in an LMS)',
};

const REASONS = ['unsupported', 'unmapped', 'ambiguous', 'unverified', 'invalidSource', 'lossy'] as const;
const REASON_HEADINGS: Record<string, string> = {
  unsupported: 'Unsupported feature',
  unmapped: 'Unmapped construct',
  invalidSource: 'Invalid source data',
  ambiguous: 'Ambiguous source data',
  unverified: 'Unverified behaviour or key',
  lossy: 'Approximate import',
};
const GENERIC_FAMILIES = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'emoji',
  'math',
  'fangsong',
]);
const MAX_DEPTH = 256;

export interface ReportEntry {
  path?: string;
  location: string;
  reason: string;
  aspect?: string;
  message: string;
  sourceRef?: unknown;
}

export interface FidelityReport {
  documentId: unknown;
  title: unknown;
  schemaVersion: unknown;
  source: unknown;
  counts: Record<string, number>;
  entries: ReportEntry[];
  byReason: Record<string, number>;
  byAspect: Record<string, number>;
  answerKeys: { declared: string[]; inferred: string[]; unresolved: string[] };
  placeholders: { otherObjects: string[]; otherWidgets: string[]; otherBlocks: string[]; unmappedActions: string[] };
  fonts: { used: string[]; withoutFiles: string[] };
  evidence: EvidenceLevel;
}

const list = (v: unknown): Json[] => (Array.isArray(v) ? (v as Json[]) : []);

function countObjects(objects: Json[], depth = 0): number {
  if (depth > MAX_DEPTH) return 0;
  return objects.reduce((n, o) => n + 1 + countObjects(list(o?.children), depth + 1), 0);
}
function countBlocks(blocks: Json[], depth = 0): number {
  if (depth > MAX_DEPTH) return 0;
  return blocks.reduce((n, b) => n + 1 + countBlocks(list(b?.blocks), depth + 1), 0);
}

const WIDGET_ITEMS: Record<string, string> = {
  flipCards: 'cards',
  tabs: 'tabs',
  carousel: 'items',
  timeline: 'nodes',
  process: 'steps',
  hotspots: 'spots',
  clickToReveal: 'cards',
  accordion: 'items',
};

interface Placeholders {
  otherObjects: string[];
  otherWidgets: string[];
  otherBlocks: string[];
  unmappedActions: string[];
}

function walkActions(actions: Json[], path: string, out: Placeholders, depth: number): void {
  if (depth > MAX_DEPTH) return;
  actions.forEach((a, i) => {
    const p = `${path}/${i}`;
    if (a?.type === 'unmapped') out.unmappedActions.push(p);
    if (a?.type === 'if') {
      walkActions(list(a.then), `${p}/then`, out, depth + 1);
      walkActions(list(a.else), `${p}/else`, out, depth + 1);
    }
  });
}
function walkTriggers(triggers: Json[], path: string, out: Placeholders, depth: number): void {
  triggers.forEach((t, i) => walkActions(list(t?.actions), `${path}/${i}/actions`, out, depth + 1));
}
function walkPanel(panel: Json | undefined, path: string, out: Placeholders, depth: number): void {
  if (!panel || typeof panel !== 'object' || depth > MAX_DEPTH) return;
  walkObjects(list(panel.objects), `${path}/objects`, out, depth + 1);
  walkBlocks(list(panel.blocks), `${path}/blocks`, out, depth + 1);
  walkTriggers(list(panel.triggers), `${path}/triggers`, out, depth + 1);
}
function walkWidget(widget: Json | undefined, path: string, out: Placeholders, depth: number): void {
  if (!widget || typeof widget !== 'object' || depth > MAX_DEPTH) return;
  if (widget.family === 'other') {
    out.otherWidgets.push(path);
    list(widget.panels).forEach((p, i) => walkPanel(p, `${path}/panels/${i}`, out, depth + 1));
    return;
  }
  const key = WIDGET_ITEMS[widget.family as string];
  if (!key) return;
  list(widget[key]).forEach((item, i) => {
    for (const side of ['front', 'back', 'content'])
      walkPanel(item?.[side], `${path}/${key}/${i}/${side}`, out, depth + 1);
  });
}
function walkObjects(objects: Json[], path: string, out: Placeholders, depth: number): void {
  if (depth > MAX_DEPTH) return;
  objects.forEach((o, i) => {
    const p = `${path}/${i}`;
    if (o?.type === 'other') out.otherObjects.push(p);
    walkObjects(list(o?.children), `${p}/children`, out, depth + 1);
    list(o?.states).forEach((s, j) => walkObjects(list(s?.objects), `${p}/states/${j}/objects`, out, depth + 1));
    walkWidget(o?.widget, `${p}/widget`, out, depth + 1);
  });
}
function walkBlocks(blocks: Json[], path: string, out: Placeholders, depth: number): void {
  if (depth > MAX_DEPTH) return;
  blocks.forEach((b, i) => {
    const p = `${path}/${i}`;
    if (b?.type === 'other') out.otherBlocks.push(p);
    walkBlocks(list(b?.blocks), `${p}/blocks`, out, depth + 1);
    walkObjects(list(b?.objects), `${p}/objects`, out, depth + 1);
    walkWidget(b?.widget, `${p}/widget`, out, depth + 1);
  });
}

function fontsOf(doc: Json): { used: string[]; withoutFiles: string[] } {
  const names: string[] = [];
  const add = (value: unknown) => {
    if (typeof value !== 'string') return;
    const name = value.trim();
    if (!name || GENERIC_FAMILIES.has(name.toLowerCase())) return;
    if (!names.some((n) => n.toLowerCase() === name.toLowerCase())) names.push(name);
  };
  const theme = doc.theme as Json | undefined;
  add(theme?.fonts?.major);
  add(theme?.fonts?.minor);
  for (const family of list(theme?.fontFamilies)) add(family?.family);
  const skip = new Set(['vendorExtensions', 'sourceRef', 'source', 'omissions']);
  const stack: Array<{ value: unknown; depth: number }> = [{ value: doc, depth: 0 }];
  while (stack.length) {
    const { value, depth } = stack.pop()!;
    if (!value || typeof value !== 'object' || depth > MAX_DEPTH) continue;
    if (Array.isArray(value)) {
      for (let i = value.length - 1; i >= 0; i--) stack.push({ value: value[i], depth: depth + 1 });
      continue;
    }
    // Keys, not entries, and only containers pushed: a pair and a frame for every text of a large
    // course are most of the walk's cost.
    const keys = Object.keys(value as Json);
    for (let i = keys.length - 1; i >= 0; i--) {
      const key = keys[i]!;
      if (skip.has(key)) continue;
      const v = (value as Json)[key];
      if (key === 'fontFamily') add(v);
      else if (v && typeof v === 'object') stack.push({ value: v, depth: depth + 1 });
    }
  }
  const assetIds = new Set(list(doc.assets).map((a) => a?.id));
  const withFiles = new Set(
    list(theme?.fontFamilies)
      .filter((f) => typeof f?.assetId === 'string' && assetIds.has(f.assetId))
      .map((f) =>
        String(f.family ?? '')
          .trim()
          .toLowerCase(),
      ),
  );
  const withoutFiles = names.filter((n) => !withFiles.has(n.toLowerCase()) && !catalogueFont(n));
  return { used: names, withoutFiles };
}

const COLLECTION_KINDS: Record<string, string> = {
  slides: 'slide',
  sections: 'section',
  questions: 'question',
  questionPools: 'questionPool',
  quizzes: 'quiz',
  variables: 'variable',
  assets: 'asset',
  actionGroups: 'actionGroup',
  canvas: 'canvas',
  breakpoints: 'breakpoint',
  layers: 'layer',
  objects: 'object',
  triggers: 'trigger',
  blocks: 'block',
  cuePoints: 'cuePoint',
  audio: 'audio',
  children: 'object',
  states: 'state',
  widget: 'widget',
  animations: 'animations',
  emphasis: 'emphasis',
  motionPaths: 'motionPath',
  actions: 'action',
  then: 'action',
  else: 'action',
  panels: 'panel',
  cards: 'item',
  tabs: 'item',
  items: 'item',
  nodes: 'item',
  steps: 'item',
  spots: 'item',
  front: 'panel',
  back: 'panel',
  content: 'panel',
  choices: 'choice',
  sources: 'source',
  targets: 'target',
  regions: 'region',
  draggables: 'draggable',
  dropTargets: 'dropTarget',
  tokens: 'token',
  statements: 'statement',
  categories: 'category',
};
const KIND_LABELS: Record<string, string> = {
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

export function findingLocation(document: unknown, path: string | undefined): string {
  if (!path) return '';
  if (!resolvePointer(document, path).found) return path;
  const labels: string[] = [];
  let node: unknown = document;
  let collection: string | undefined;
  for (const segment of pointerSegments(path)) {
    const parent = node;
    node = Array.isArray(parent) ? parent[Number(segment)] : (parent as Json)[segment];
    if (Array.isArray(parent) && collection) {
      const kind = COLLECTION_KINDS[collection];
      const member = node as Json;
      if (kind === 'action') labels.push(`action "${member?.type}"`);
      else if (kind === 'state') labels.push(`state "${member?.name}"`);
      else if (kind && member && typeof member === 'object' && typeof member.id === 'string') {
        let label = `${KIND_LABELS[kind] ?? kind} "${member.id}"`;
        if (kind === 'layer' && typeof member.name === 'string' && member.name) label += ` (${member.name})`;
        if (TITLED.has(kind) && typeof member.title === 'string' && member.title) label += ` (${member.title})`;
        labels.push(label);
      }
      collection = undefined;
    } else collection = segment;
  }
  return labels.length ? labels.join(' > ') : path;
}

export function buildFidelityReport(document: Json, evidence: EvidenceLevel = 'implemented'): FidelityReport {
  const slides = list(document.slides);
  const counts = {
    slides: slides.length,
    sections: list(document.sections).length,
    layers: slides.reduce((n, s) => n + list(s?.layers).length, 0),
    objects: slides.reduce(
      (n, s) =>
        n + countObjects(list(s?.objects)) + list(s?.layers).reduce((m, l) => m + countObjects(list(l?.objects)), 0),
      0,
    ),
    triggers: slides.reduce(
      (n, s) => n + list(s?.triggers).length + list(s?.layers).reduce((m, l) => m + list(l?.triggers).length, 0),
      0,
    ),
    blocks: slides.reduce((n, s) => n + countBlocks(list(s?.blocks)), 0),
    variables: list(document.variables).length,
    questions: list(document.questions).length,
    quizzes: list(document.quizzes).length,
    assets: list(document.assets).length,
    omissions: list(document.omissions).length,
  };
  const answerKeys = { declared: [] as string[], inferred: [] as string[], unresolved: [] as string[] };
  for (const q of list(document.questions)) {
    if (q?.type === 'likert' || q?.type === 'essay') continue;
    const status = (q?.answerKeyStatus ?? 'declared') as keyof typeof answerKeys;
    (answerKeys[status] ?? answerKeys.declared).push(q?.id);
  }
  const placeholders: Placeholders = { otherObjects: [], otherWidgets: [], otherBlocks: [], unmappedActions: [] };
  slides.forEach((s, i) => {
    walkObjects(list(s?.objects), `/slides/${i}/objects`, placeholders, 1);
    walkBlocks(list(s?.blocks), `/slides/${i}/blocks`, placeholders, 1);
    walkTriggers(list(s?.triggers), `/slides/${i}/triggers`, placeholders, 1);
    list(s?.layers).forEach((l, j) => {
      walkObjects(list(l?.objects), `/slides/${i}/layers/${j}/objects`, placeholders, 2);
      walkTriggers(list(l?.triggers), `/slides/${i}/layers/${j}/triggers`, placeholders, 2);
    });
  });
  list(document.actionGroups).forEach((g, i) =>
    walkActions(list(g?.actions), `/actionGroups/${i}/actions`, placeholders, 1),
  );
  const entries: ReportEntry[] = [];
  const byReason: Record<string, number> = Object.fromEntries(REASONS.map((r) => [r, 0]));
  const byAspect: Record<string, number> = {};
  for (const o of list(document.omissions)) {
    const entry: Json = {};
    if (o.path !== undefined) entry.path = o.path;
    entry.location = findingLocation(document, o.path);
    entry.reason = o.reason;
    if (o.aspect !== undefined) entry.aspect = o.aspect;
    entry.message = o.message;
    if (o.sourceRef !== undefined) entry.sourceRef = o.sourceRef;
    entries.push(entry as ReportEntry);
    byReason[o.reason] = (byReason[o.reason] ?? 0) + 1;
    const aspect = o.aspect ?? 'unspecified';
    byAspect[aspect] = (byAspect[aspect] ?? 0) + 1;
  }
  return {
    documentId: document.id,
    title: document.title,
    schemaVersion: document.schemaVersion,
    source: document.source,
    counts,
    entries,
    byReason,
    byAspect,
    answerKeys,
    placeholders,
    fonts: fontsOf(document),
    evidence,
  };
}

export function writeFidelityReportJson(report: FidelityReport): string {
  return `${JSON.stringify(report, null, 2)}\n`;
}

const MARKDOWN_SPECIAL = new Set(['\\', '`', '*', '_', '{', '}', '[', ']', '<', '>', '#', '!', '|']);

export function escapeMarkdown(text: string): string {
  const input = String(text);
  const parts: string[] = [];
  let inControl = false;
  for (let i = 0; i < input.length; i++) {
    const c = input[i]!;
    const code = input.charCodeAt(i);
    if (code <= 0x1f || (code >= 0x7f && code <= 0x9f)) {
      if (!inControl) parts.push(' ');
      inControl = true;
      continue;
    }
    inControl = false;
    if (c === '&') parts.push('&amp;');
    else if (MARKDOWN_SPECIAL.has(c)) parts.push('\\', c);
    else parts.push(c);
  }
  return parts
    .join('')
    .replace(/^(\s*)([-+])(?= )/, '$1\\$2')
    .replace(/^(\s*)(\d+)([.)])(?= )/, '$1$2\\$3');
}

const SECTIONS: Array<[string, string[]]> = [
  ['Needs your attention', ['unsupported', 'unmapped', 'invalidSource']],
  ['Please check', ['ambiguous', 'unverified']],
  ['Good to know', ['lossy']],
];

export function cleanFontName(name: string): string {
  let family = name.trim();
  family = family.replace(/\s+Chars\S*$/, '').replace(/\s+\S*Chars(?:Bold|Italic|BoldItalic)?[0-9A-Fa-f]*$/, '');
  family = family.replace(/\s+Charset\d+_v\d+$/i, '');
  family = family.replace(/\s*(?:BoldItalic|Bold|Italic)$/, '').trim();
  return family || name.trim();
}

export function fontsSentence(names: string[]): string {
  const cleaned = [...new Set(names.map(cleanFontName))].map(escapeMarkdown);
  if (cleaned.length === 1) {
    return `This course uses the font ${cleaned[0]}, which is not in the project. Learners who do not have it installed see a similar standard font instead (sans-serif, or serif for serif fonts). Pelmar cannot add font files yet. To choose the font yourself, change the heading and body fonts in Course settings › Player & appearance, or ask your AI assistant to replace the font across the course.`;
  }
  return `This course uses the fonts ${cleaned.join(', ')}, which are not in the project. Learners who do not have them installed see similar standard fonts instead (sans-serif, or serif for serif fonts). Pelmar cannot add font files yet. To choose the fonts yourself, change the heading and body fonts in Course settings › Player & appearance, or ask your AI assistant to replace the fonts across the course.`;
}

function slideOfQuestion(document: Json, index: number): number | undefined {
  const id = list(document.questions)[index]?.id;
  if (id === undefined) return undefined;
  const holds = (blocks: Json[], depth: number): boolean =>
    depth <= MAX_DEPTH &&
    blocks.some(
      (b) =>
        (b?.type === 'question' && (b.questionId === id || list(b.questionIds).includes(id))) ||
        holds(list(b?.blocks), depth + 1),
    );
  const at = list(document.slides).findIndex((s) => s?.questionId === id || holds(list(s?.blocks), 0));
  return at < 0 ? undefined : at;
}

export function writeFidelityReportMarkdown(report: FidelityReport, document?: Json): string {
  const lines: string[] = [];
  const source = (report.source ?? {}) as Json;
  const name = source.fileName || report.title || report.documentId;
  lines.push(`# Import report: ${escapeMarkdown(String(name ?? ''))}`, '');
  const importer = (source.importer ?? {}) as Json;
  lines.push(
    `Imported from ${escapeMarkdown(String(source.format ?? ''))} (${escapeMarkdown(String(source.artifact ?? ''))}) with ${escapeMarkdown(String(importer.name ?? '@dunmarrow/importers'))} ${escapeMarkdown(String(importer.version ?? '0.0.0'))}`,
  );
  lines.push(`Evidence level: ${EVIDENCE_TEXTS[report.evidence] ?? report.evidence}`, '');
  for (const [title, reasons] of SECTIONS) {
    lines.push(`## ${title}`, '');
    const entries = report.entries.filter((e) => reasons.includes(e.reason));
    if (entries.length === 0) {
      lines.push('Nothing to report.', '');
      continue;
    }
    for (const entry of entries) {
      const heading = entry.aspect
        ? `${REASON_HEADINGS[entry.reason]} (${entry.aspect})`
        : REASON_HEADINGS[entry.reason];
      const message = authorMessage(entry);
      lines.push(`**${heading}** — ${escapeMarkdown(message)}`);
      const technical = entry.message.trim();
      if (technical && technical !== message && technical !== message.replace(/\.$/, ''))
        lines.push(`  Technical details: ${escapeMarkdown(technical)}`);
      lines.push(`  Where: ${escapeMarkdown(entry.location || 'course')}`);
      lines.push(`  Path: \`${(entry.path || '/').replace(/`/g, '\\`')}\``, '');
    }
  }
  if (report.fonts.withoutFiles.length) lines.push('## Fonts', '', fontsSentence(report.fonts.withoutFiles), '');
  if (report.entries.length) {
    lines.push('## By slide', '');
    const slides = list(document?.slides);
    const groups = new Map<number, ReportEntry[]>();
    const course: ReportEntry[] = [];
    for (const entry of report.entries) {
      const slide = /^\/slides\/(\d+)(?:\/|$)/.exec(entry.path ?? '');
      const question = /^\/questions\/(\d+)(?:\/|$)/.exec(entry.path ?? '');
      const at = slide
        ? Number(slide[1])
        : question && document
          ? slideOfQuestion(document, Number(question[1]))
          : undefined;
      if (at === undefined) course.push(entry);
      else groups.set(at, [...(groups.get(at) ?? []), entry]);
    }
    const write = (heading: string, entries: ReportEntry[]) => {
      lines.push(`### ${heading}: ${entries.length} ${entries.length === 1 ? 'finding' : 'findings'}`, '');
      const pairs = new Map<string, { message: string; action: string; count: number }>();
      for (const entry of entries) {
        const message = authorMessage(entry);
        const action = authorAction(entry);
        const key = `${message}\u0000${action}`;
        const known = pairs.get(key);
        if (known) known.count++;
        else pairs.set(key, { message, action, count: 1 });
      }
      for (const pair of pairs.values())
        lines.push(
          `- **${escapeMarkdown(pair.message)}** (${pair.count})`,
          `  What to do: ${escapeMarkdown(pair.action)}`,
        );
      lines.push('');
    };
    for (const index of [...groups.keys()].sort((a, b) => a - b)) {
      const entries = groups.get(index)!;
      const label = `Slide ${index + 1}`;
      let title: string = typeof slides[index]?.title === 'string' ? slides[index]!.title.trim() : '';
      if (!title) title = /^slide "[^"]*" \(([^)]*)\)/.exec(entries[0]!.location)?.[1]?.trim() ?? '';
      write(title && title !== label ? `${label} — ${escapeMarkdown(title)}` : label, entries);
    }
    if (course.length) write('Across the course', course);
  }
  lines.push('## Counts', '', '| Metric | Count |', '| --- | --- |');
  const metrics: Array<[string, string]> = [
    ['Slides', 'slides'],
    ['Sections', 'sections'],
    ['Layers', 'layers'],
    ['Objects', 'objects'],
    ['Triggers', 'triggers'],
    ['Blocks', 'blocks'],
    ['Variables', 'variables'],
    ['Questions', 'questions'],
    ['Quizzes', 'quizzes'],
    ['Assets', 'assets'],
    ['Omissions', 'omissions'],
  ];
  for (const [label, key] of metrics) lines.push(`| ${label} | ${report.counts[key] ?? 0} |`);
  const internals = report.entries.filter(
    (e) =>
      e.message.startsWith('script-uses-player-internals') || e.message.includes('uses player internals: may not work'),
  ).length;
  if (internals) lines.push(`| Scripts using player internals | ${internals} |`);
  return `${lines.join('\n')}\n`;
}
