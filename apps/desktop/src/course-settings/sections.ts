// The seven sections of the course settings workspace and the search over their setting labels.
import { courseEntry } from '../inspector/find-setting';
import { setRegistryPart } from '../inspector/registry';

export interface SectionDef {
  id: SectionId;
  label: string;
  description: string;
  keywords: string;
}

export type SectionId = 'general' | 'appearance' | 'defaults' | 'completion' | 'variables' | 'assets' | 'advanced';

export const SECTIONS: readonly SectionDef[] = [
  {
    id: 'general',
    label: 'General',
    description: 'Course title, language, slide size and device layouts.',
    keywords: 'title name language canvas size responsive breakpoints devices phone tablet',
  },
  {
    id: 'appearance',
    label: 'Player & appearance',
    description: 'The player around your slides, the theme, its fonts and colours.',
    keywords: 'player theme fonts colours colors design preset logo menu controls',
  },
  {
    id: 'defaults',
    label: 'Defaults for new objects',
    description: 'What shapes, buttons and text boxes look like when you add them.',
    keywords: 'new objects shape button text style default formatting fill outline',
  },
  {
    id: 'completion',
    label: 'Completion & reporting',
    description: 'When your LMS marks the course complete, and what it reports.',
    keywords: 'tracking lms scorm completion passing score resume quiz report',
  },
  {
    id: 'variables',
    label: 'Variables',
    description: 'Values your course remembers while the learner works.',
    keywords: 'variables values quiz score csv',
  },
  {
    id: 'assets',
    label: 'Assets',
    description: 'Images, media, documents and fonts used in the course.',
    keywords: 'images media files fonts documents alt text',
  },
  {
    id: 'advanced',
    label: 'Advanced',
    description: 'Import evidence, templates, outside interactions, developer mode and internal details.',
    keywords: 'import report evidence diagnostics templates outside interactions javascript developer ids capability',
  },
];

export const sectionById = (id: string | null | undefined): SectionDef =>
  SECTIONS.find((s) => s.id === id) ?? SECTIONS[0]!;

// Find a setting lists the sections as course rows.
setRegistryPart('course', SECTIONS.map(courseEntry));

export const normaliseQuery = (q: string): string => q.toLowerCase().replace(/\s+/g, ' ').trim();
const words = (q: string) =>
  normaliseQuery(q)
    .split(' ')
    .filter((w) => w !== '');

/** Sections whose label, description and keywords hold every word of the query. */
export function matchingSections(query: string): Set<SectionId> {
  const want = words(query);
  const out = new Set<SectionId>();
  if (want.length === 0) return out;
  for (const s of SECTIONS) {
    const hay = `${s.label} ${s.description} ${s.keywords}`.toLowerCase();
    if (want.every((w) => hay.includes(w))) out.add(s.id);
  }
  return out;
}

export interface IndexEntry {
  label: string;
  section: SectionId;
  position: number;
  element?: Element;
}

export const MAX_LABEL = 90;
export const MAX_RESULTS = 30;

/** A setting label as the index keeps it: whitespace collapsed, a trailing "…" or ":" removed. */
export function labelText(raw: string): string {
  return raw
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[…:]+$/u, '')
    .trim();
}

const INDEXED = 'label, legend, h3, h4, summary, dt, [data-settings-label], [data-open-player-properties]';
// A label's own words: the controls, options and hints inside it are not part of its name.
const NOT_LABEL = new Set(['SELECT', 'OPTION', 'TEXTAREA', 'INPUT', 'SMALL', 'DATALIST', 'UL', 'OL', 'P']);

export function ownText(el: Element): string {
  let out = '';
  for (const node of Array.from(el.childNodes)) {
    if (node.nodeType === 3) out += node.textContent ?? '';
    else if (node.nodeType === 1 && !NOT_LABEL.has((node as Element).tagName)) out += ownText(node as Element);
  }
  return out;
}

/** Every setting label inside the given section roots, in document order. */
export function buildSettingIndex(roots: ReadonlyArray<{ section: SectionId; root: Element }>): IndexEntry[] {
  const out: IndexEntry[] = [];
  for (const { section, root } of roots) {
    for (const el of Array.from(root.querySelectorAll(INDEXED))) {
      const label = labelText(ownText(el));
      if (label === '' || label.length > MAX_LABEL) continue;
      out.push({ label, section, position: out.length, element: el });
    }
  }
  return out;
}

export function scoreLabel(label: string, query: string): number {
  const l = label.toLowerCase();
  const q = normaliseQuery(query);
  if (q === '') return 0;
  if (l === q) return 3;
  if (l.startsWith(q)) return 2;
  return words(q).every((w) => l.includes(w)) ? 1 : 0;
}

/** Ranked results: score, then shorter label, then index position; one per label and section. */
export function rankSettings(entries: readonly IndexEntry[], query: string): IndexEntry[] {
  const seen = new Set<string>();
  const scored: Array<{ e: IndexEntry; score: number }> = [];
  for (const e of entries) {
    const score = scoreLabel(e.label, query);
    if (score === 0) continue;
    const key = `${e.section}\u0000${e.label.toLowerCase()}`;
    if (seen.has(key)) continue;
    seen.add(key);
    scored.push({ e, score });
  }
  scored.sort((a, b) => b.score - a.score || a.e.label.length - b.e.label.length || a.e.position - b.e.position);
  return scored.slice(0, MAX_RESULTS).map((s) => s.e);
}

export function resultsHeading(query: string, count: number): string {
  if (count === 0) return `No settings match “${query}”.`;
  return `${count} matching ${count === 1 ? 'setting' : 'settings'}`;
}
