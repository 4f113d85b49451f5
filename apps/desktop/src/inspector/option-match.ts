// The option picker's search, its rows and its recent picks.
export interface PickerOption {
  value: string;
  label: string;
  group: string;
  description?: string;
  keywords?: string[];
}

export interface PickerGroup {
  key: string;
  label: string;
}

export interface PickerRowGroup {
  key: string;
  label: string;
  options: PickerOption[];
}

export const RECENT_GROUP = 'Recently used';
const MAX_RECENT = 3;

export function foldText(text: string): string {
  return text.normalize('NFKD').replace(/\p{M}/gu, '').toLowerCase();
}

const wordsOf = (text: string) =>
  foldText(text)
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w !== '');

export function optionMatches(option: PickerOption, groupLabel: string, query: string): boolean {
  const words = wordsOf(query);
  if (words.length === 0) return true;
  const label = foldText(option.label);
  const all = [
    ...wordsOf(option.label),
    ...wordsOf(groupLabel),
    ...wordsOf(option.description ?? ''),
    ...(option.keywords ?? []).flatMap(wordsOf),
  ];
  return words.every((w) => label.includes(w) || all.some((a) => a.startsWith(w)));
}

export function readRecent(key: string | undefined): string[] {
  if (!key) return [];
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(key) ?? 'null');
    return Array.isArray(parsed) && parsed.every((v) => typeof v === 'string') ? parsed : [];
  } catch {
    return [];
  }
}

export function rememberRecent(key: string | undefined, value: string, current: readonly string[]): string[] {
  const next = [value, ...current.filter((v) => v !== value)].slice(0, MAX_RECENT);
  if (key) {
    try {
      localStorage.setItem(key, JSON.stringify(next));
    } catch {
      // Recent picks are a convenience; the pick itself still counts.
    }
  }
  return next;
}

export function pickerRows(
  options: readonly PickerOption[],
  groups: readonly PickerGroup[],
  query: string,
  recent: readonly string[],
): PickerRowGroup[] {
  const out: PickerRowGroup[] = [];
  const labels = new Map(groups.map((g) => [g.key, g.label]));
  const order = [...groups.map((g) => g.key)];
  for (const o of options) if (!labels.has(o.group) && !order.includes(o.group)) order.push(o.group);
  if (query.trim() === '') {
    const seen = new Set<string>();
    const rec: PickerOption[] = [];
    for (const v of recent) {
      if (seen.has(v) || rec.length === MAX_RECENT) continue;
      seen.add(v);
      const o = options.find((x) => x.value === v);
      if (o) rec.push(o);
    }
    if (rec.length > 0) out.push({ key: '__recent__', label: RECENT_GROUP, options: rec });
  }
  for (const key of order) {
    const label = labels.get(key) ?? key;
    const matching = options.filter((o) => o.group === key && optionMatches(o, label, query));
    if (matching.length > 0) out.push({ key, label, options: matching });
  }
  return out;
}

export const matchStatus = (n: number) => (n === 1 ? '1 match' : `${n} matches`);
