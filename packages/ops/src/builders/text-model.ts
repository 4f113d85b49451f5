// Course text as plain text, paragraphs and runs; reconciling new words with old formatting.
import { deepCopy, isObject, type JsonObject } from '../json';

export interface Run {
  text?: string;
  variableId?: string;
  style?: JsonObject;
  [key: string]: unknown;
}

export interface Paragraph {
  runs: Run[];
  [key: string]: unknown;
}

export interface CourseText {
  plain: string;
  paragraphs?: Paragraph[];
  [key: string]: unknown;
}

export interface VariableInfo {
  id: string;
  name: string;
}

export const MAX_ALIGNMENT_CELLS = 1_000_000;

export function variablesOf(doc: JsonObject): VariableInfo[] {
  return (Array.isArray(doc.variables) ? doc.variables : [])
    .filter((v): v is JsonObject => isObject(v) && typeof v.id === 'string')
    .map((v) => ({ id: String(v.id), name: typeof v.name === 'string' ? v.name : String(v.id) }));
}

export function plainOfParagraphs(paragraphs: readonly Paragraph[]): string {
  return paragraphs
    .map((p) =>
      (p.runs ?? []).map((r) => (typeof r.variableId === 'string' ? `{{${r.variableId}}}` : (r.text ?? ''))).join(''),
    )
    .join('\n');
}

/** The paragraphs of a text; a plain-only text becomes one unstyled run per line. */
export function paragraphsOf(text: unknown, variables: readonly VariableInfo[] = []): Paragraph[] {
  if (isObject(text) && Array.isArray(text.paragraphs)) return deepCopy(text.paragraphs as unknown as Paragraph[]);
  const plain = isObject(text) && typeof text.plain === 'string' ? text.plain : '';
  return plain.split('\n').map((line) => ({ runs: parseLine(line, variables, []).runs }));
}

/** Splits a typed line into literal and variable runs; unknown tokens stay literal. */
export function parseLine(line: string, variables: readonly VariableInfo[], unknown: string[]): { runs: Run[] } {
  const runs: Run[] = [];
  let literal = '';
  const pattern = /%([^%\n]+)%|\{\{([^{}\n]+)\}\}/g;
  let last = 0;
  for (const m of line.matchAll(pattern)) {
    const byName = m[1];
    const byId = m[2];
    const match =
      byName !== undefined
        ? (variables.find((v) => v.name === byName) ?? variables.find((v) => v.id === byName))
        : (variables.find((v) => v.id === byId) ?? variables.find((v) => v.name === byId));
    literal += line.slice(last, m.index);
    last = m.index! + m[0].length;
    if (!match) {
      literal += m[0];
      if (!unknown.includes(m[0])) unknown.push(m[0]);
      continue;
    }
    if (literal !== '') runs.push({ text: literal });
    literal = '';
    runs.push({ variableId: match.id });
  }
  literal += line.slice(last);
  if (literal !== '' || runs.length === 0) runs.push({ text: literal });
  return { runs };
}

export function unknownTokenWarning(token: string, variables: readonly VariableInfo[]): string {
  const known =
    variables.length === 0
      ? 'The course has no declared variables.'
      : `Known variables: ${variables.map((v) => `%${v.name}% ({{${v.id}}})`).join(', ')}`;
  return `Variable token "${token}" did not match any course variable and was kept as literal text. ${known}`;
}

// ---- alignment ----

interface Cell {
  key: string;
  para: number;
  run: number;
  isVar: boolean;
}

const BREAK = '\n';

function cellsOf(paragraphs: readonly Paragraph[]): Cell[] {
  const cells: Cell[] = [];
  paragraphs.forEach((p, pi) => {
    if (pi > 0) cells.push({ key: BREAK, para: pi, run: -1, isVar: false });
    (p.runs ?? []).forEach((r, ri) => {
      if (typeof r.variableId === 'string')
        cells.push({ key: `\u0000${r.variableId}`, para: pi, run: ri, isVar: true });
      else for (const ch of r.text ?? '') cells.push({ key: ch, para: pi, run: ri, isVar: false });
    });
  });
  return cells;
}

/** For each new cell, the index of the old cell it aligns with, or -1. */
function align(oldCells: Cell[], newCells: Cell[], oldParagraphs: readonly Paragraph[]): number[] {
  const map = new Array<number>(newCells.length).fill(-1);
  let prefix = 0;
  while (prefix < oldCells.length && prefix < newCells.length && oldCells[prefix]!.key === newCells[prefix]!.key) {
    map[prefix] = prefix;
    prefix++;
  }
  let suffix = 0;
  while (
    suffix < oldCells.length - prefix &&
    suffix < newCells.length - prefix &&
    oldCells[oldCells.length - 1 - suffix]!.key === newCells[newCells.length - 1 - suffix]!.key
  ) {
    map[newCells.length - 1 - suffix] = oldCells.length - 1 - suffix;
    suffix++;
  }
  const oldMid = oldCells.slice(prefix, oldCells.length - suffix);
  const newMid = newCells.slice(prefix, newCells.length - suffix);
  const n = oldMid.length;
  const m = newMid.length;
  if (n === 0 || m === 0) return map;
  if (n * m <= MAX_ALIGNMENT_CELLS) {
    // Longest common subsequence, filled from the end so the walk can go forwards.
    const width = m + 1;
    const table = new Uint32Array((n + 1) * width);
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        table[i * width + j] =
          oldMid[i]!.key === newMid[j]!.key
            ? table[(i + 1) * width + j + 1]! + 1
            : Math.max(table[(i + 1) * width + j]!, table[i * width + j + 1]!);
      }
    }
    let i = 0;
    let j = 0;
    while (i < n && j < m) {
      if (oldMid[i]!.key === newMid[j]!.key) {
        map[prefix + j] = prefix + i;
        i++;
        j++;
      } else if (table[(i + 1) * width + j]! >= table[i * width + j + 1]!) {
        i++; // ties advance in the old text
      } else {
        j++;
      }
    }
    return map;
  }
  // Too large for the table: find each old run's text in the new text, in order.
  const newText = newMid.map((c) => c.key);
  let from = 0;
  const runs = new Map<string, number[]>();
  oldMid.forEach((c, k) => {
    const key = `${c.para}:${c.run}`;
    if (!runs.has(key)) runs.set(key, []);
    runs.get(key)!.push(k);
  });
  for (const indices of runs.values()) {
    const needle = indices.map((k) => oldMid[k]!.key);
    outer: for (let start = from; start + needle.length <= newText.length; start++) {
      for (let t = 0; t < needle.length; t++) if (newText[start + t] !== needle[t]) continue outer;
      indices.forEach((k, t) => (map[prefix + start + t] = prefix + k));
      from = start + needle.length;
      break;
    }
  }
  void oldParagraphs;
  return map;
}

const sameStyle = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

function paragraphSettings(p: Paragraph): JsonObject {
  const out: JsonObject = {};
  for (const [k, v] of Object.entries(p)) if (k !== 'runs' && v !== undefined) out[k] = deepCopy(v as never);
  return out;
}

export interface Reconciled {
  text: CourseText;
  unchanged: boolean;
  lost: string[];
}

/** Turns new plain text into course text, keeping old formatting where the words survive. */
export function reconcileText(
  oldText: unknown,
  newPlain: string,
  variables: readonly VariableInfo[],
  unknownTokens: string[] = [],
): Reconciled {
  const hasOld = isObject(oldText) && typeof oldText.plain === 'string';
  const lines = newPlain.split('\n');
  const parsed = lines.map((line) => parseLine(line, variables, unknownTokens).runs);
  const newParagraphsRaw: Paragraph[] = parsed.map((runs) => ({ runs }));
  const normalisedPlain = plainOfParagraphs(newParagraphsRaw);
  if (hasOld && (oldText as JsonObject).plain === normalisedPlain) {
    return { text: deepCopy(oldText as CourseText), unchanged: true, lost: [] };
  }
  const oldParagraphs = hasOld ? paragraphsOf(oldText, variables) : [];
  if (
    !hasOld ||
    (oldParagraphs.every((p) => (p.runs ?? []).every((r) => !r.style)) &&
      oldParagraphs.every((p) => Object.keys(paragraphSettings(p)).length === 0))
  ) {
    // Nothing formatted to keep: a plain text stays plain.
    const text: CourseText = { ...(hasOld ? deepCopy(oldText as CourseText) : {}), plain: normalisedPlain };
    if (parsed.some((runs) => runs.some((r) => r.variableId !== undefined))) text.paragraphs = newParagraphsRaw;
    else delete text.paragraphs;
    return { text, unchanged: false, lost: [] };
  }
  const oldCells = cellsOf(oldParagraphs);
  const newCells = cellsOf(newParagraphsRaw);
  const map = align(oldCells, newCells, oldParagraphs);
  const styleOfOld = (k: number): JsonObject | undefined => {
    const c = oldCells[k]!;
    return oldParagraphs[c.para]!.runs[c.run]?.style;
  };
  const firstStyle = oldParagraphs.flatMap((p) => p.runs).find(() => true)?.style;
  const styles: Array<JsonObject | undefined> = newCells.map((cell, j) => {
    if (cell.key === BREAK) return undefined;
    if (cell.isVar) {
      const old = oldCells.find((c) => c.isVar && c.key === cell.key);
      if (old) return styleOfOld(oldCells.indexOf(old));
    }
    if (map[j]! >= 0 && oldCells[map[j]!]!.key !== BREAK) return styleOfOld(map[j]!);
    for (let b = j - 1; b >= 0; b--)
      if (map[b]! >= 0 && !oldCells[map[b]!]!.isVar && oldCells[map[b]!]!.key !== BREAK) return styleOfOld(map[b]!);
    for (let a = j + 1; a < newCells.length; a++)
      if (map[a]! >= 0 && !oldCells[map[a]!]!.isVar && oldCells[map[a]!]!.key !== BREAK) return styleOfOld(map[a]!);
    return firstStyle;
  });
  // Build paragraphs, merging neighbours of one style.
  const result: Paragraph[] = newParagraphsRaw.map(() => ({ runs: [] }));
  let para = 0;
  const firstOldCellOfPara: number[] = newParagraphsRaw.map(() => -1);
  newCells.forEach((cell, j) => {
    if (cell.key === BREAK) {
      para++;
      return;
    }
    if (firstOldCellOfPara[para] === -1 && map[j]! >= 0) firstOldCellOfPara[para] = map[j]!;
    const runs = result[para]!.runs;
    const style = styles[j];
    const last = runs[runs.length - 1];
    if (cell.isVar) {
      const run: Run = { variableId: cell.key.slice(1) };
      if (style) run.style = deepCopy(style);
      runs.push(run);
    } else if (last && last.variableId === undefined && sameStyle(last.style, style)) {
      last.text = (last.text ?? '') + cell.key;
    } else {
      const run: Run = { text: cell.key };
      if (style) run.style = deepCopy(style);
      runs.push(run);
    }
  });
  // Paragraph settings follow the old paragraph where the first character came from.
  const oldParaOf = (k: number) => oldCells[k]!.para;
  result.forEach((p, pi) => {
    let source: number | undefined;
    if (firstOldCellOfPara[pi]! >= 0) source = oldParaOf(firstOldCellOfPara[pi]!);
    else if (pi > 0) source = undefined;
    let settings: JsonObject | undefined;
    if (source !== undefined) settings = paragraphSettings(oldParagraphs[source]!);
    else if (pi > 0) settings = paragraphSettings(result[pi - 1]! as Paragraph);
    else {
      const next = firstOldCellOfPara.find((k) => k >= 0);
      settings = paragraphSettings(oldParagraphs[next !== undefined ? oldParaOf(next) : 0]!);
    }
    Object.assign(p, settings);
    if (p.runs.length === 0) {
      const mapped = source !== undefined ? oldParagraphs[source]! : undefined;
      p.runs =
        mapped && plainOfParagraphs([mapped]) === '' && mapped.runs.length > 0 ? deepCopy(mapped.runs) : [{ text: '' }];
    }
  });
  const text: CourseText = { ...deepCopy(oldText as CourseText), plain: plainOfParagraphs(result), paragraphs: result };
  return { text, unchanged: false, lost: formattingLoss(oldParagraphs, result) };
}

const RUN_LOSS: Record<string, string> = {
  color: 'colour from some text',
  bold: 'bold styling from some text',
  italic: 'italic styling from some text',
  underline: 'underlining from some text',
  fontFamily: 'the font of some text',
  fontSizePt: 'the font size of some text',
  fontRole: 'the theme font of some text',
  strikethrough: 'strikethrough from some text',
  highlightColor: 'highlighting from some text',
  linkUrl: 'a link from some text',
  linkSlideId: 'a slide link from some text',
  letterSpacing: 'character spacing from some text',
  letterSpacingPx: 'character spacing from some text',
  letterCase: 'letter case from some text',
};
const PARAGRAPH_LOSS: Record<string, string> = {
  align: 'alignment from a paragraph',
  indentPx: 'indentation from a paragraph',
  firstLineIndentPx: 'first-line indentation from a paragraph',
  spaceBeforePt: 'spacing before a paragraph',
  spaceAfterPt: 'spacing after a paragraph',
  lineSpacing: 'line spacing from a paragraph',
  lineSpacingPx: 'line height from a paragraph',
};

function describeLoss(
  lostValue: JsonObject,
  present: JsonObject[],
  table: Record<string, string>,
  other: string,
  combination: string,
  listKind?: (v: unknown) => string | undefined,
): string {
  const missing = Object.keys(lostValue).filter(
    (k) => !present.some((p) => JSON.stringify(p[k]) === JSON.stringify(lostValue[k])),
  );
  const fields = missing.length > 0 ? missing : Object.keys(lostValue);
  if (fields.length !== 1) return combination;
  const field = fields[0]!;
  if (field === 'list' && listKind) return listKind(lostValue.list) ?? other;
  return table[field] ?? other;
}

/** What formatting of the old text appears nowhere in the new one. */
export function formattingLoss(oldParagraphs: readonly Paragraph[], newParagraphs: readonly Paragraph[]): string[] {
  const lost: string[] = [];
  const newStyles = newParagraphs.flatMap((p) =>
    p.runs.map((r) => r.style).filter((s): s is JsonObject => isObject(s)),
  );
  const seen = new Set<string>();
  for (const run of oldParagraphs.flatMap((p) => p.runs ?? [])) {
    if (!isObject(run.style) || Object.keys(run.style).length === 0) continue;
    const key = JSON.stringify(run.style);
    if (seen.has(key)) continue;
    seen.add(key);
    if (newStyles.some((s) => JSON.stringify(s) === key)) continue;
    const kind = describeLoss(
      run.style,
      newStyles,
      RUN_LOSS,
      'formatting from some text',
      'a combination of styles from some text',
    );
    if (!lost.includes(kind)) lost.push(kind);
  }
  const newSettings = newParagraphs.map(paragraphSettings);
  const listKind = (v: unknown) =>
    isObject(v)
      ? v.type === 'numbered'
        ? 'numbering from a paragraph'
        : v.type === 'bullet'
          ? 'bullets from a paragraph'
          : undefined
      : undefined;
  for (const p of oldParagraphs) {
    const settings = paragraphSettings(p);
    if (Object.keys(settings).length === 0) continue;
    const key = JSON.stringify(settings);
    if (newSettings.some((s) => JSON.stringify(s) === key)) continue;
    const kind = describeLoss(
      settings,
      newSettings,
      PARAGRAPH_LOSS,
      'paragraph formatting',
      'a combination of paragraph settings',
      listKind,
    );
    if (!lost.includes(kind)) lost.push(kind);
  }
  return lost;
}

/** Literal and variable sequence of each paragraph: what "the words" are. */
export function wordsOf(paragraphs: readonly Paragraph[]): string {
  return JSON.stringify(
    paragraphs.map((p) =>
      (p.runs ?? [])
        .map((r) => (typeof r.variableId === 'string' ? { v: r.variableId } : (r.text ?? '')))
        .filter((x) => x !== '')
        .reduce<unknown[]>((acc, x) => {
          const last = acc[acc.length - 1];
          if (typeof x === 'string' && typeof last === 'string') acc[acc.length - 1] = last + x;
          else acc.push(x);
          return acc;
        }, []),
    ),
  );
}
