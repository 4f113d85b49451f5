import type { ObjectDoc, QuestionDoc, VariableDoc } from './doc';

/** Text form shared by every place a value is shown. */
export function formatValue(value: unknown): string {
  if (value === undefined) return '';
  return String(value);
}

export function coerceValue(type: string, value: unknown): unknown {
  switch (type) {
    case 'number': {
      if (value === true) return 1;
      if (value === false) return 0;
      if (typeof value === 'number') return Number.isNaN(value) ? undefined : value;
      const n = typeof value === 'string' ? Number(value.trim()) : Number(value);
      return Number.isNaN(n) ? undefined : n;
    }
    case 'boolean': {
      if (typeof value === 'boolean') return value;
      if (typeof value === 'number') return value !== 0;
      if (typeof value === 'string') {
        const t = value.trim().toLowerCase();
        if (t === 'true' || t === '1') return true;
        if (t === 'false' || t === '0' || t === '') return false;
        return true;
      }
      return Boolean(value);
    }
    case 'text':
      return typeof value === 'string' ? value : formatValue(value);
    default:
      return undefined;
  }
}

export function initialUserValue(variable: VariableDoc, random: () => number): unknown {
  const range = variable.random;
  if (variable.type === 'number' && range && typeof range.min === 'number' && typeof range.max === 'number') {
    const { min, max } = range;
    const u = random();
    if (!Number.isFinite(max - min)) return (1 - u) * min + u * max;
    if (Number.isInteger(min) && Number.isInteger(max)) return min + Math.floor(u * (max - min + 1));
    return min + u * (max - min);
  }
  return variable.defaultValue;
}

const isRecord = (v: unknown): v is Record<string, any> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function classicQuizBinding(
  object: ObjectDoc | undefined,
): { questionId: string; sourceId?: string } | undefined {
  const classic = object?.vendorExtensions?.captivateClassic;
  if (!isRecord(classic)) return undefined;
  const binding = classic.quizBinding;
  if (!isRecord(binding) || typeof binding.questionId !== 'string') return undefined;
  const out: { questionId: string; sourceId?: string } = { questionId: binding.questionId };
  if (typeof binding.sourceId === 'string') out.sourceId = binding.sourceId;
  return out;
}

export function stageMatchingResponse(
  question: QuestionDoc,
  entries: Array<{ object: ObjectDoc }>,
  getVariable: (id: string) => unknown,
): { pairs: Array<{ sourceId: string; targetId: string }> } | undefined {
  if (question.type !== 'matching') return undefined;
  const targets = new Set<string>((question.targets ?? []).map((t: any) => t?.id));
  const chosen = new Map<string, string>();
  for (const { object } of entries) {
    const binding = classicQuizBinding(object);
    if (!binding || binding.questionId !== question.id || !binding.sourceId || !object.input) continue;
    const variableId = object.input.variableId;
    const value = typeof variableId === 'string' ? getVariable(variableId) : undefined;
    if (typeof value === 'string' && targets.has(value) && !chosen.has(binding.sourceId)) {
      chosen.set(binding.sourceId, value);
    }
  }
  const pairs: Array<{ sourceId: string; targetId: string }> = [];
  for (const source of question.sources ?? []) {
    const targetId = chosen.get(source?.id);
    if (targetId !== undefined) pairs.push({ sourceId: source.id, targetId });
  }
  return { pairs };
}
