// Conditions of actions and branches: operators, case rules and object-local tests.
import { PLAYER_BUILT_INS } from '../common.js';
import { type Json, isObj, lastSeg, numOf } from './values.js';
import { Ctx, DATA_JS } from './context.js';
import { type LocalValue, type TriggerScope, objectLocal, stateNamed } from './trigger-scope.js';
import { controlOf } from './objects.js';

const OPERATORS: Record<string, string> = {
  eq: 'eq',
  '==': 'eq',
  '=': 'eq',
  iceq: 'eq',
  neq: 'neq',
  noteq: 'neq',
  ne: 'neq',
  '!=': 'neq',
  icneq: 'neq',
  icne: 'neq',
  icnoteq: 'neq',
  gt: 'gt',
  '>': 'gt',
  gte: 'gte',
  ge: 'gte',
  '>=': 'gte',
  lt: 'lt',
  '<': 'lt',
  lte: 'lte',
  le: 'lte',
  '<=': 'lte',
  contains: 'contains',
  notcontains: 'notContains',
  not_contains: 'notContains',
  isempty: 'isEmpty',
  is_empty: 'isEmpty',
  isnotempty: 'isNotEmpty',
  is_not_empty: 'isNotEmpty',
};
const CASE_SENSITIVE: Record<string, boolean> = {
  eq: true,
  neq: true,
  noteq: true,
  ne: true,
  iceq: false,
  icneq: false,
  icne: false,
  icnoteq: false,
};

/**
 * Conditions as the player writes them: a "statement" wrapper around "compare" nodes (valuea/typea,
 * valueb/typeb) and "and"/"or" nodes with their statements; the left/operator/right form passes through.
 */
export function normalizeCondition(c: unknown): unknown {
  if (!isObj(c)) return c;
  if (isObj(c.statement) && c.left === undefined && c.operator === undefined && !Array.isArray(c.statements))
    return normalizeCondition(c.statement);
  const kind = String(c.kind ?? '').toLowerCase();
  if (Array.isArray(c.statements))
    return { type: kind === 'and' || kind === 'or' ? kind : c.type, statements: c.statements.map(normalizeCondition) };
  if (kind === 'compare' || 'valuea' in c) {
    return {
      operator: c.operator,
      left: { type: c.typea, value: c.valuea },
      ...('valueb' in c || 'typeb' in c ? { right: { type: c.typeb, value: c.valueb } } : {}),
    };
  }
  return c;
}

export function convertCondition(ctx: Ctx, raw: unknown, ts: TriggerScope, path: string): Json | undefined {
  const c = normalizeCondition(raw);
  if (!isObj(c)) return undefined;
  if (Array.isArray(c.statements)) {
    const parts = c.statements.map((s) => convertCondition(ctx, s, ts, path));
    if (parts.some((p) => !p) || !parts.length) return undefined;
    return { [String(c.type ?? 'and').toLowerCase() === 'or' ? 'any' : 'all']: parts };
  }
  const written = String(c.operator ?? '').toLowerCase();
  const op = OPERATORS[written] ?? 'eq';
  const fixed = (local: LocalValue) => {
    ctx.add(
      'lossy',
      path,
      `Storyline condition reads the ${local.what} of ${local.words}, an object-local value with no ZOZ operand (or a state the object does not have); the comparison uses a fixed value and never changes.`,
      'interactions',
    );
    return { literal: local.flag === 'state' ? '' : false };
  };
  const variableOf = (side: Json | undefined) =>
    typeof side?.variableId === 'string' ? ctx.variableById(side.variableId) : undefined;
  let leftSide: Json | undefined;
  /** The type a comparison gives its operands: ordering is numeric, text tests are textual, else the other side's type. */
  const comparisonType = (side: 'left' | 'right'): string => {
    if (['gt', 'gte', 'lt', 'lte'].includes(op)) return 'number';
    if (['contains', 'notContains', 'isEmpty', 'isNotEmpty'].includes(op)) return 'text';
    if (side === 'right')
      return (
        variableOf(leftSide)?.type ??
        (typeof leftSide?.literal === 'number' ? 'number' : typeof leftSide?.literal === 'boolean' ? 'boolean' : 'text')
      );
    const other = isObj(c.right) ? c.right : undefined;
    const declared =
      other?.type === 'var' && typeof other.value === 'string'
        ? (ctx.quizProperty(other.value) ?? ctx.variableByName(other.value.trim().replace(/^_player\./, '')))
        : undefined;
    if (declared) return String(declared.type);
    if (other?.type === 'boolean' || typeof other?.value === 'boolean') return 'boolean';
    if (other?.type === 'number' || typeof other?.value === 'number') return 'number';
    return 'text';
  };
  // A variable the package never declares: the player's own built-ins keep their kind and type, others are user variables.
  const undeclared = (name: string, side: 'left' | 'right'): Json => {
    const builtIn = Object.hasOwn(PLAYER_BUILT_INS, name) ? PLAYER_BUILT_INS[name] : undefined;
    const type = builtIn ?? comparisonType(side);
    const claimed = ctx.claim(name, 'variable', DATA_JS, name);
    const v: Json = builtIn
      ? { id: claimed.id, name, type, kind: 'system', sourceRef: claimed.ref }
      : {
          id: claimed.id,
          name,
          type,
          kind: 'user',
          defaultValue: type === 'number' ? 0 : type === 'boolean' ? false : '',
          sourceRef: claimed.ref,
        };
    ctx.implicitVariables.push(v);
    return v;
  };
  const operand = (o: unknown, side: 'left' | 'right'): Json | undefined => {
    if (!isObj(o)) return undefined;
    const ref = typeof o.value === 'string' ? o.value.trim() : '';
    if ((o.type === 'var' || o.type === 'property') && ref) {
      // A control's own value reads through the variable the control is bound to.
      const box = controlOf(ts, ref, '#_checked', ts.ownerId);
      if ((box?.type === 'radioButton' || box?.type === 'checkbox') && typeof box.input?.variableId === 'string')
        return { variableId: box.input.variableId };
      const entry = controlOf(ts, ref, '$Text', ts.ownerId);
      if (entry?.type === 'textEntry' && typeof entry.input?.variableId === 'string')
        return { variableId: entry.input.variableId };
      const local = objectLocal(ctx, ts, ref);
      if (local) {
        const state = isObj(c.right) ? stateNamed(local.obj, c.right.value) : undefined;
        if (side === 'left' && local.obj && local.flag === 'state' && (op === 'eq' || op === 'neq') && state)
          return { objectStateOf: local.obj.id };
        return fixed(local);
      }
      const v = ctx.quizProperty(ref) ?? ctx.variableByName(ref.replace(/^_player\./, ''));
      if (v) return { variableId: v.id };
      if (o.type === 'property' || /^[$#]/.test(lastSeg(ref))) {
        if (side === 'left') {
          ctx.add(
            'lossy',
            path,
            `Storyline condition reads the player property "${ref}", which has no ZOZ operand; the comparison uses the property name as fixed text and never changes.`,
            'interactions',
          );
          return { literal: ref };
        }
        ctx.add(
          'lossy',
          path,
          `Storyline condition reads the player property "${ref}", which has no ZOZ operand; the comparison uses a fixed value in its place and never changes.`,
          'interactions',
        );
        const type =
          variableOf(leftSide)?.type ??
          (typeof leftSide?.literal === 'number'
            ? 'number'
            : typeof leftSide?.literal === 'boolean'
              ? 'boolean'
              : 'text');
        return {
          literal: type === 'number' ? (numOf(ref) ?? 0) : type === 'boolean' ? ref === 'true' || ref === '1' : ref,
        };
      }
      return { variableId: undeclared(ref.replace(/^_player\./, ''), side).id };
    }
    if (typeof o.value !== 'string' && typeof o.value !== 'number' && typeof o.value !== 'boolean') return undefined;
    const type = comparisonType(side);
    return {
      literal:
        type === 'boolean'
          ? o.value === true || o.value === 'true' || o.value === '1' || (typeof o.value === 'number' && o.value !== 0)
          : type === 'number'
            ? (numOf(o.value) ?? 0)
            : String(o.value),
    };
  };
  const left = operand(c.left, 'left');
  if (!left) return undefined;
  leftSide = left;
  if (op === 'isEmpty' || op === 'isNotEmpty') return { left, operator: op };
  const right = operand(c.right, 'right');
  if (!right) return undefined;
  const leftVar = variableOf(left);
  // The course compares only numbers by order; a text or boolean left side has no faithful form.
  if (
    ['gt', 'gte', 'lt', 'lte'].includes(op) &&
    (leftVar ? leftVar.type !== 'number' : typeof left.literal !== 'number')
  )
    return undefined;
  const text = leftVar?.type === 'text' || typeof left.literal === 'string' || typeof left.objectStateOf === 'string';
  const sensitive = text ? CASE_SENSITIVE[written] : undefined;
  return { left, operator: op, right, ...(sensitive !== undefined ? { caseSensitive: sensitive } : {}) };
}
