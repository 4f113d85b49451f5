// Variable references inside editable text: tokens, the "%" query, picker options and the
// one batch that creates new variables together with the text edit.
import {
  deepCopy,
  OperationLog,
  variables as variableBuilders,
  type DocumentOperation,
  type JsonObject,
} from '@dunmarrow/ops';
import { toRaw } from 'vue';

export interface CourseVariable {
  id: string;
  name: string;
  type?: string;
  kind?: string;
  defaultValue?: unknown;
}

export type VariableTypeName = 'text' | 'number' | 'boolean';

export interface NewVariableInput {
  name: string;
  type: VariableTypeName;
  initialValue: string | number | boolean;
}

/** A variable made in the picker during an edit; created in the edit's own batch. */
export interface PendingVariable {
  input: NewVariableInput;
  variable: CourseVariable;
  ops: DocumentOperation[];
}

export interface VariableOption {
  variable: CourseVariable;
  typeLabel: string;
  valueLabel: string;
}

export const MAX_QUERY = 64;
const TEXT_VALUE_LIMIT = 40;
const QUERY_CHAR = /[\p{L}\p{N}_.]/u;
const WORD_BEFORE = /[\p{L}\p{N}_%]/u;

export function courseVariables(doc: JsonObject | undefined): CourseVariable[] {
  const list = Array.isArray(doc?.variables) ? (doc!.variables as unknown[]) : [];
  return list
    .filter((v): v is JsonObject => typeof v === 'object' && v !== null && typeof (v as JsonObject).id === 'string')
    .map((v) => ({
      id: String(v.id),
      name: typeof v.name === 'string' ? v.name : String(v.id),
      ...(typeof v.type === 'string' ? { type: v.type } : {}),
      ...(typeof v.kind === 'string' ? { kind: v.kind } : {}),
      ...(v.defaultValue !== undefined ? { defaultValue: v.defaultValue } : {}),
    }));
}

/** By name between "%" when the name is unique and has no "%", else the id in double braces. */
export function variableToken(variable: CourseVariable, variables: readonly CourseVariable[]): string {
  const unique = variables.filter((v) => v.name === variable.name).length === 1;
  return unique && !variable.name.includes('%') ? `%${variable.name}%` : `{{${variable.id}}}`;
}

export function typeLabel(variable: CourseVariable): string {
  if (variable.type === 'number') return 'Number';
  if (variable.type === 'boolean') return 'True/false';
  return 'Text';
}

export function valueLabel(variable: CourseVariable): string {
  if ((variable.kind ?? 'user') !== 'user') return 'Set by the player';
  const value = variable.defaultValue;
  if (value === undefined) return 'No starting value recorded';
  if (typeof value === 'boolean') return value ? 'Starts true' : 'Starts false';
  if (typeof value === 'number') return `Starts ${value}`;
  const text = String(value);
  if (text === '') return 'Starts empty';
  const chars = [...text];
  const shown = chars.length > TEXT_VALUE_LIMIT ? `${chars.slice(0, 39).join('')}…` : text;
  return `Starts “${shown}”`;
}

export function variableOption(variable: CourseVariable): VariableOption {
  return { variable, typeLabel: typeLabel(variable), valueLabel: valueLabel(variable) };
}

/** The "%" query that ends at the caret, or undefined when the caret is not in one. */
export function percentQuery(text: string, caret: number): { start: number; query: string } | undefined {
  let at = caret;
  while (at > 0 && QUERY_CHAR.test(text[at - 1]!)) at--;
  if (at === 0 || text[at - 1] !== '%') return undefined;
  const start = at - 1;
  if (start > 0 && WORD_BEFORE.test(text[start - 1]!)) return undefined;
  const query = text.slice(at, caret);
  if (query.length > MAX_QUERY) return undefined;
  return { start, query };
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Names that begin with the query first, then names that contain it; each group by name. */
export function searchVariables(variables: readonly CourseVariable[], query: string): CourseVariable[] {
  const q = query.toLowerCase();
  const scored = variables
    .map((v) => {
      const name = v.name.toLowerCase();
      const group = q === '' || name.startsWith(q) ? 0 : name.includes(q) ? 1 : -1;
      return { v, group };
    })
    .filter((s) => s.group >= 0);
  scored.sort((a, b) => a.group - b.group || collator.compare(a.v.name, b.v.name));
  return scored.map((s) => s.v);
}

export function spliceText(text: string, start: number, end: number, insert: string): { text: string; caret: number } {
  return { text: text.slice(0, start) + insert + text.slice(end), caret: start + insert.length };
}

export function danglingReferenceSentence(name: string, suggestion?: string): string {
  return `References a variable that doesn't exist: ${name}.${suggestion ? ` Did you mean ${suggestion}?` : ''}`;
}

// ---- new variables in the edit's batch ----

export interface BuiltEdit {
  label: string;
  ops: DocumentOperation[];
}

export interface WorkingCopy {
  doc: JsonObject;
  log: OperationLog;
}

/** A throw-away copy of the course and its history, so ids come out as they will for real. */
export function workingCopy(doc: JsonObject, history: OperationLog): WorkingCopy {
  const copy = deepCopy(doc, toRaw) as JsonObject;
  const log = new OperationLog(copy, { entries: history.entries, cursor: history.cursor });
  for (const id of history.retiredIds) log.retiredIds.add(id);
  return { doc: copy, log };
}

const lowerFirst = (s: string) => (s === '' ? s : s[0]!.toLowerCase() + s.slice(1));
const VARIABLE_FAILED = 'That variable could not be added.';

function addOn(copy: WorkingCopy, input: NewVariableInput): { variableId: string; ops: DocumentOperation[] } {
  const applied = variableBuilders.addVariable({ doc: copy.doc, log: copy.log, author: 'user' }, input);
  return { variableId: applied.variableId, ops: applied.batch.ops };
}

/** Creates a picker variable on a copy: the variable it will be and its operations. */
export function planPendingVariable(
  doc: JsonObject,
  history: OperationLog,
  earlier: readonly PendingVariable[],
  input: NewVariableInput,
): PendingVariable {
  const copy = workingCopy(doc, history);
  for (const p of earlier) addOn(copy, p.input);
  const made = addOn(copy, input);
  return {
    input,
    ops: made.ops,
    variable: {
      id: made.variableId,
      name: input.name,
      type: input.type,
      kind: 'user',
      defaultValue: input.initialValue,
    },
  };
}

/** The edit's batch, preceded by the creation of the new variables when there are any. */
export function addVariablesAndEdit(
  doc: JsonObject,
  history: OperationLog,
  inputs: readonly NewVariableInput[],
  build: (doc: JsonObject) => BuiltEdit,
): BuiltEdit {
  if (inputs.length === 0) return build(doc);
  const copy = workingCopy(doc, history);
  const ops: DocumentOperation[] = [];
  for (const input of inputs) {
    try {
      ops.push(...addOn(copy, input).ops);
    } catch (error) {
      throw error instanceof Error && error.message ? error : new Error(VARIABLE_FAILED);
    }
  }
  const edit = build(copy.doc);
  return {
    label: `Add variable ${inputs.map((i) => i.name).join(', ')} and ${lowerFirst(edit.label)}`,
    ops: [...ops, ...edit.ops],
  };
}
