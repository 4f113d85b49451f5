import type { ProfileResolver } from '../profiles/profiles';

export type OperandResult =
  { ok: true; value: unknown } | { ok: false; reason: 'noOperand' | 'unknownVariable' | 'unknownObject' };

export interface ConditionContext {
  resolver: ProfileResolver;
  getVariable(id: string): unknown;
  hasVariable(id: string): boolean;
  /** Current state name of an object on a slide ("master" for master objects); undefined when unknown. */
  objectState?(slideId: string | undefined, objectId: string): string | null | undefined;
}

export function resolveOperand(operand: any, ctx: ConditionContext): OperandResult {
  if (operand === undefined || operand === null || typeof operand !== 'object')
    return { ok: false, reason: 'noOperand' };
  if ('literal' in operand) return { ok: true, value: operand.literal };
  if (typeof operand.variableId === 'string') {
    if (!ctx.hasVariable(operand.variableId)) return { ok: false, reason: 'unknownVariable' };
    const value = ctx.getVariable(operand.variableId);
    return value === undefined ? { ok: false, reason: 'unknownVariable' } : { ok: true, value };
  }
  const objectId = operand.target?.object ?? operand.objectStateOf;
  if (typeof objectId === 'string') {
    const slideId = operand.target?.slide ?? operand.slideId;
    const state = ctx.objectState?.(slideId, objectId);
    return state === undefined ? { ok: false, reason: 'unknownObject' } : { ok: true, value: state ?? '' };
  }
  return { ok: false, reason: 'noOperand' };
}

const asText = (v: unknown) => (v === undefined ? '' : String(v));

export function evaluateComparison(cmp: any, ctx: ConditionContext): boolean {
  const op = cmp?.operator;
  const left = resolveOperand(cmp?.left, ctx);
  if (op === 'isEmpty' || op === 'isNotEmpty') {
    const empty = !left.ok || left.value === undefined || left.value === '';
    return op === 'isEmpty' ? empty : !empty;
  }
  const right = resolveOperand(cmp?.right, ctx);
  if (!left.ok || !right.ok) return false;
  let a = left.value;
  let b = right.value;
  if (typeof a === 'boolean' && typeof b === 'boolean') {
    a = a ? 1 : 0;
    b = b ? 1 : 0;
  }
  if (typeof a === 'number' && typeof b === 'number' && typeof left.value === typeof right.value) {
    switch (op) {
      case 'eq':
        return a === b;
      case 'neq':
        return a !== b;
      case 'gt':
        return a > b;
      case 'gte':
        return a >= b;
      case 'lt':
        return a < b;
      case 'lte':
        return a <= b;
      default:
        return false;
    }
  }
  a = left.value;
  b = right.value;
  const textual = op === 'contains' || op === 'notContains' || typeof a !== typeof b || typeof a === 'string';
  if (!textual) return false;
  let x = asText(a);
  let y = asText(b);
  const cs = ctx.resolver.resolve('comparison.caseSensitive', cmp?.caseSensitive).value === true;
  if (!cs) {
    x = x.toLowerCase();
    y = y.toLowerCase();
  }
  switch (op) {
    case 'eq':
      return x === y;
    case 'neq':
      return x !== y;
    case 'gt':
      return x > y;
    case 'gte':
      return x >= y;
    case 'lt':
      return x < y;
    case 'lte':
      return x <= y;
    case 'contains':
      return x.includes(y);
    case 'notContains':
      return !x.includes(y);
    default:
      return false;
  }
}

export function evaluateCondition(condition: any, ctx: ConditionContext): boolean {
  if (condition && Array.isArray(condition.all)) return condition.all.every((c: any) => evaluateCondition(c, ctx));
  if (condition && Array.isArray(condition.any)) return condition.any.some((c: any) => evaluateCondition(c, ctx));
  if (condition && 'not' in condition) return !evaluateCondition(condition.not, ctx);
  return evaluateComparison(condition, ctx);
}
