// The facts of a published Captivate package's project.txt, and which script variant it carries.
import { isWhiteSpace } from './scan.js';

export type Json = Record<string, any>;

export interface ProjectFacts {
  raw?: Json;
  generator?: string;
  generatorVersion?: string;
  major?: number;
  title?: string;
  totalSlides?: number;
  width?: number;
  height?: number;
  launchFile?: string;
  slideOrder: string[];
  tocTitles: Map<string, string>;
}

const obj = (v: unknown): Json | undefined =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : undefined;
const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export function majorOf(version: string | undefined): number | undefined {
  const m = /^\d+/.exec((version ?? '').trim());
  return m ? Number(m[0]) : undefined;
}

export function readProjectFacts(raw: Json | undefined): ProjectFacts {
  const facts: ProjectFacts = { slideOrder: [], tocTitles: new Map() };
  if (!raw) return facts;
  facts.raw = raw;
  const meta = obj(raw.metadata) ?? {};
  const generator = str(meta.generator);
  if (generator) facts.generator = generator;
  const version =
    str(meta.generatorVersion) ??
    (typeof meta.generatorVersion === 'number' ? String(meta.generatorVersion) : undefined);
  if (version) {
    facts.generatorVersion = version;
    const major = majorOf(version);
    if (major !== undefined) facts.major = major;
  }
  const structure: Json[] = (Array.isArray(raw.contentStructure) ? raw.contentStructure : []).filter((e: unknown) =>
    obj(e),
  );
  const project = structure.find((e) => e.class === 'project');
  const title = str(project?.title)?.trim() || str(meta.title)?.trim();
  if (title) facts.title = title;
  const total = num(meta.totalSlides);
  if (total !== undefined) facts.totalSlides = total;
  const w = num(meta.width);
  const h = num(meta.height);
  if (w !== undefined) facts.width = w;
  if (h !== undefined) facts.height = h;
  const launch = str(meta.launchFile);
  if (launch) facts.launchFile = launch;
  const toc: Json[] = (Array.isArray(raw.toc) ? raw.toc : []).filter((e: unknown) => obj(e));
  const idOf = (e: Json) => (typeof e.id === 'string' || typeof e.id === 'number' ? String(e.id) : undefined);
  const children: unknown[] = Array.isArray(project?.children) ? project!.children : [];
  const fromChildren = children
    .map((c) => (typeof c === 'string' || typeof c === 'number' ? String(c) : obj(c) ? idOf(c as Json) : undefined))
    .filter((c): c is string => !!c);
  facts.slideOrder = fromChildren.length ? fromChildren : toc.map(idOf).filter((c): c is string => !!c);
  for (const e of toc) {
    const id = idOf(e);
    const t = str(e.title);
    if (id && t !== undefined && !facts.tocTitles.has(id)) facts.tocTitles.set(id, t);
  }
  return facts;
}

export interface Variant {
  newer: boolean;
  script?: string;
  format: 'captivateClassic' | 'captivateModern';
}

export function packageVariant(major: number | undefined, hasProjectJs: boolean, hasCpm: boolean): Variant {
  const newer = hasProjectJs && (major === undefined || major >= 12 || !hasCpm);
  const script = newer
    ? 'assets/js/project.js'
    : hasCpm
      ? 'assets/js/CPM.js'
      : hasProjectJs
        ? 'assets/js/project.js'
        : undefined;
  const format =
    major !== undefined && major <= 11 ? 'captivateClassic' : newer ? 'captivateModern' : 'captivateClassic';
  return { newer, ...(script ? { script } : {}), format };
}

const PRETTY_KEYS = new Set(['apsn', 'tag', 'ip', 'parentGroup', 'mdi', 'dn']);
const isWordUnit = (c: number) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;

/**
 * Whether the script holds `key:` and white space before a double quote for one of the keys the
 * pretty writer quotes that way (`\b(?:apsn|tag|ip|parentGroup|mdi|dn):\s+"`). Found from each
 * double quote backwards: a pattern without a leading literal would be tried at every character.
 */
export function prettyKeyed(script: string): boolean {
  for (let q = script.indexOf('"'); q >= 0; q = script.indexOf('"', q + 1)) {
    let j = q - 1;
    if (j < 0 || !isWhiteSpace(script.charCodeAt(j))) continue;
    while (j >= 0 && isWhiteSpace(script.charCodeAt(j))) j--;
    if (j < 0 || script.charCodeAt(j) !== 58) continue;
    let k = j;
    while (k > 0 && isWordUnit(script.charCodeAt(k - 1))) k--;
    if (PRETTY_KEYS.has(script.slice(k, j))) return true;
  }
  return false;
}

/** The export variant recorded in the source, which follows the source format. */
export function exportVariant(format: Variant['format'], script: string, version: string | undefined): string {
  if (format === 'captivateClassic') return 'v11-cpm';
  if (prettyKeyed(script)) return 'newui-pretty-12.5';
  const m = /^(\d+)(?:\.(\d+))?/.exec((version ?? '').trim());
  const later = m ? Number(m[1]) > 12 || (Number(m[1]) === 12 && Number(m[2] ?? 0) >= 5) : false;
  if (later && /:\s+['"{[]/.test(script)) return 'newui-pretty-12.5';
  return 'newui-project-js';
}
