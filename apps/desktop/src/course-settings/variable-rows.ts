// The variables list: display names, value summaries, groups and use counts of each variable.
import { scanVariableUses, type JsonObject, type VariableUse } from '@dunmarrow/ops';

export const QUIZ_PROPERTY_LABELS: Record<string, string> = {
  scorePercent: 'Score (%)',
  scorePoints: 'Score (points)',
  maxScore: 'Highest possible score',
  passPercent: 'Passing score (%)',
  passPoints: 'Passing score (points)',
  correctCount: 'Questions answered correctly',
  questionCount: 'Number of questions',
  attemptCount: 'Attempts',
};

export const TYPE_LABELS: Record<string, string> = { boolean: 'True / false', number: 'Number', text: 'Text' };
export const KIND_TAGS: Record<string, string> = {
  random: 'Random',
  elapsedTime: 'Timer',
  questionResult: 'Question result',
  quizProperty: 'Quiz',
  system: 'System',
};

/** "attemptCount" → "Attempt count": a camel-case key spelled out. */
export function spellKey(key: string): string {
  const spaced = key
    .replace(/([A-Z])/g, ' $1')
    .toLowerCase()
    .trim();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];
const named = (items: JsonObject[], id: unknown, member = 'title') => {
  const hit = items.find((x) => x.id === id);
  const t = hit?.[member];
  return typeof t === 'string' && t.trim() !== '' ? t : id === undefined ? '' : String(id);
};

export function displayName(doc: JsonObject, v: JsonObject): string {
  if (v.kind === 'quizProperty') {
    const quiz = named(list(doc.quizzes), v.quizId);
    const prop = typeof v.quizProperty === 'string' ? v.quizProperty : '';
    return `${quiz}: ${QUIZ_PROPERTY_LABELS[prop] ?? spellKey(prop)}`;
  }
  return String(v.name ?? v.id);
}

export function valueSummary(doc: JsonObject, v: JsonObject): string {
  const random = v.random as JsonObject | undefined;
  switch (String(v.kind)) {
    case 'quizProperty':
      return `Result of ${named(list(doc.quizzes), v.quizId)}`;
    case 'elapsedTime':
      return `Elapsed ${String(v.elapsedTimeScope ?? 'project')} time (milliseconds; live at runtime)`;
    case 'questionResult':
      return `Question ${String(v.questionId)}: ${String(v.questionProperty)} (unknown before submission)`;
    case 'random':
      return `Random ${String(random?.min)}..${String(random?.max)} (initialized by runtime)`;
    case 'system':
      return 'System property: set by the player while the course runs';
  }
  const value = v.defaultValue;
  if (random && typeof random === 'object')
    return `Random ${String(random.min)}..${String(random.max)} (initial: ${String(value)})`;
  if (value === undefined || value === null) return 'not set';
  if (value === '') return 'Empty';
  if (typeof value === 'string') return JSON.stringify(value);
  return String(value);
}

export const isAuthored = (v: JsonObject) => v.kind !== 'quizProperty' && v.kind !== 'system';

export interface VariableRow {
  id: string;
  name: string;
  displayName: string;
  authored: boolean;
  type: string;
  kind: string;
  tag?: string;
  uses: number;
  summary: string;
  raw: unknown;
  exposed: boolean;
}

/** Every variable id with its uses, from one walk of the course. */
export function usesByVariable(doc: JsonObject): Map<string, VariableUse[]> {
  const out = new Map<string, VariableUse[]>();
  scanVariableUses(doc, (use) => {
    const bucket = out.get(use.variableId);
    if (bucket) bucket.push(use);
    else out.set(use.variableId, [use]);
  });
  return out;
}

export function variableRows(doc: JsonObject, uses = usesByVariable(doc)): VariableRow[] {
  const all = (doc.interfaceSettings as JsonObject | undefined)?.exposeAllUserVariables === true;
  return list(doc.variables).map((v) => {
    const exposure = (v.exposure ?? {}) as JsonObject;
    const kind = String(v.kind);
    const tag = KIND_TAGS[kind];
    return {
      id: String(v.id),
      name: String(v.name ?? v.id),
      displayName: displayName(doc, v),
      authored: isAuthored(v),
      type: TYPE_LABELS[String(v.type)] ?? String(v.type),
      kind,
      ...(tag ? { tag } : {}),
      uses: uses.get(String(v.id))?.length ?? 0,
      summary: valueSummary(doc, v),
      raw: v.defaultValue,
      exposed: exposure.read === true || exposure.write === true || (all && kind === 'user'),
    };
  });
}

export const usesText = (n: number) => (n === 1 ? '1 use' : `${n} uses`);

/** What a use does, by the walk's place kind and access. */
export function useWhat(use: VariableUse): string {
  switch (use.place.kind) {
    case 'customInteraction':
      return 'Custom interaction';
    case 'triggerEvent':
      return 'Starts an interaction';
    case 'triggerCondition':
      return 'Checked in a condition';
    case 'setVariableValue':
      return 'Copied into another variable';
    case 'objectText':
      return 'Shown in text';
    case 'stateText':
      return 'Shown in a state’s text';
    case 'widgetText':
    case 'blockText':
      return 'Shown in a widget';
    case 'questionText':
      return 'Shown in a question';
    case 'glossaryText':
      return 'Shown in the glossary';
    case 'inputBinding':
      return 'Set by a learner entry field';
    case 'questionResponse':
      return 'Set by a question answer';
    default:
      return use.access === 'write' ? 'Changed by an interaction' : 'Checked in a condition';
  }
}

/** The ids of a use's place, "slide s1 · layer l1 · object o1". */
export function useIds(use: VariableUse): string {
  const p = use.place;
  const parts: string[] = [];
  if (p.slideId) parts.push(`slide ${p.slideId}`);
  if (p.layerId) parts.push(`layer ${p.layerId}`);
  if (p.objectId) parts.push(`object ${p.objectId}`);
  if (p.blockId) parts.push(`block ${p.blockId}`);
  if (p.triggerId) parts.push(`interaction ${p.triggerId}`);
  if (p.actionGroupId) parts.push(`action group ${p.actionGroupId}`);
  if (p.questionId) parts.push(`question ${p.questionId}`);
  return parts.join(' · ');
}

export const MAX_LISTED_USES = 20;

/** Up to 20 reads and 20 changes, and whether more were left out. */
export function listedUses(uses: readonly VariableUse[]): {
  reads: VariableUse[];
  writes: VariableUse[];
  cut: boolean;
} {
  const reads = uses.filter((u) => u.access === 'read');
  const writes = uses.filter((u) => u.access === 'write');
  return {
    reads: reads.slice(0, MAX_LISTED_USES),
    writes: writes.slice(0, MAX_LISTED_USES),
    cut: reads.length > MAX_LISTED_USES || writes.length > MAX_LISTED_USES,
  };
}

/** The confirmation facts shown before renaming a used or exposed variable. */
export function renameFacts(name: string, uses: number, exposed: boolean): string {
  return `Variable ${name} has ${uses} reference(s)${exposed ? ' and is exposed to outside interactions' : ''}`;
}
