// "Find a setting": the registry rows, their scores against a query, and the sentences it shows.
import { pluralTypeName, singularTypeName } from './names';

export type SettingScope = 'object' | 'slide' | 'course';

export interface SettingEntry {
  id: string;
  label: string;
  synonyms: string[];
  scope: SettingScope;
  tab?: string;
  section?: string;
  appliesTo?: string[];
  slideNote?: string;
  selector?: string;
  courseSection?: string;
  ribbon?: { tab: string; group: string; field?: string; details?: string; command?: string; focus?: string };
}

export interface SettingResult {
  entry: SettingEntry;
  score: number;
  applies: boolean;
}

export const MAX_RESULTS = 12;

export function normaliseSettingText(text: string): string {
  return text
    .toLowerCase()
    .replace(/[&›/()·,.]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** 100 equal, 80 prefix, 60 every query word starts a word, 40 every query word occurs, else 0. */
export function matchScore(text: string, query: string): number {
  const t = normaliseSettingText(text);
  const q = normaliseSettingText(query);
  if (t === '' || q === '') return 0;
  if (t === q) return 100;
  if (t.startsWith(q)) return 80;
  const words = q.split(' ');
  const textWords = t.split(' ');
  if (words.every((w) => textWords.some((tw) => tw.startsWith(w)))) return 60;
  if (words.every((w) => t.includes(w))) return 40;
  return 0;
}

export function entryApplies(entry: SettingEntry, objectType: string | undefined): boolean {
  if (entry.scope !== 'object') return true;
  if (objectType === undefined) return false;
  return !entry.appliesTo || entry.appliesTo.includes(objectType);
}

export function entryScore(entry: SettingEntry, query: string): number {
  let best = matchScore(entry.label, query);
  for (const s of entry.synonyms) best = Math.max(best, matchScore(s, query) - 5);
  if (entry.section) best = Math.max(best, matchScore(entry.section, query) - 30);
  return best;
}

export function searchSettings(
  entries: readonly SettingEntry[],
  query: string,
  objectType: string | undefined,
  scope: SettingScope,
): SettingResult[] {
  const scored: SettingResult[] = [];
  for (const entry of entries) {
    const base = entryScore(entry, query);
    if (base <= 0) continue;
    const applies = entryApplies(entry, objectType);
    scored.push({ entry, applies, score: base + (applies ? 3 : 0) + (entry.scope === scope ? 2 : 0) });
  }
  scored.sort(
    (a, b) =>
      b.score - a.score || a.entry.label.length - b.entry.label.length || a.entry.label.localeCompare(b.entry.label),
  );
  const seen = new Set<string>();
  const out: SettingResult[] = [];
  for (const r of scored) {
    if (seen.has(r.entry.id)) continue;
    seen.add(r.entry.id);
    out.push(r);
    if (out.length === MAX_RESULTS) break;
  }
  return out;
}

const TAB_NAMES: Record<string, string> = { animation: 'Animation', states: 'States', triggers: 'Interactions' };

export function settingLocation(entry: SettingEntry): string {
  if (entry.scope === 'course') return 'Course settings' + (entry.section ? ` › ${entry.section}` : '');
  if (entry.ribbon) return `Ribbon › ${entry.ribbon.tab} › ${entry.ribbon.group}`;
  const tab = (entry.tab && TAB_NAMES[entry.tab]) || 'Design';
  return (entry.scope === 'slide' ? `Slide ${tab}` : tab) + (entry.section ? ` › ${entry.section}` : '');
}

function joinAnd(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export function appliesText(entry: SettingEntry): string {
  if (entry.scope === 'slide') return entry.slideNote ?? 'every slide';
  if (entry.scope === 'course') return 'the whole course';
  if (entry.appliesTo && entry.appliesTo.length > 0) return joinAnd(entry.appliesTo.map(pluralTypeName));
  return 'every object';
}

/** The sentence for an object setting that cannot be shown for the selection, or nothing when it applies. */
export function notApplicableMessage(entry: SettingEntry, objectType: string | undefined): string | undefined {
  if (entry.scope !== 'object' || entryApplies(entry, objectType)) return undefined;
  const applies = appliesText(entry);
  if (objectType === undefined)
    return `${entry.label} is an object setting. Select an object first; it applies to ${applies}.`;
  const singular = singularTypeName(objectType);
  const what = singular ? `this ${singular}` : 'this selection';
  return `${entry.label} doesn't apply to ${what}. It applies to ${applies}.`;
}

export const notAvailableMessage = (entry: SettingEntry) =>
  `${entry.label} isn't available for this selection right now. It applies to ${appliesText(entry)}.`;

export function resultStatus(query: string, count: number): string {
  if (query.trim() === '') return '';
  if (count === 0) return `No settings match “${query}”.`;
  return count === 1 ? '1 setting found.' : `${count} settings found.`;
}

/** A course settings section (id, label, description, keywords) as a registry row. */
export function courseEntry(section: {
  id: string;
  label: string;
  description: string;
  keywords: string;
}): SettingEntry {
  return {
    id: `course.${section.id}`,
    label: section.label,
    synonyms: [section.description, ...section.keywords.split(' ').filter((w) => w !== '')],
    scope: 'course',
    section: section.label,
    courseSection: section.id,
  };
}
