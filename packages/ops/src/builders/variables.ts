// Variables, their exposure, the course interface settings and the variables CSV exchange.
import { BatchRejectedError, problem, reject, type Problem } from '../errors';
import { isObject, jsonEqual, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation } from '../types';
import { clip, commitPlan, plan, type AppliedEdit, type EditSession } from './frame';
import { headerIndex, importText, IMPORT_ROW_LIMIT, readCsvRows, rowPath } from './question-csv';

const DOC = { type: 'document' } as const;
const NAME_PATTERN = /^[A-Za-z][A-Za-z0-9_]*$/;
export const MAX_VARIABLE_NAME = 128;
const TYPES = ['text', 'number', 'boolean'];
const AUTHORED_KINDS = ['user', 'random', 'elapsedTime', 'questionResult'];
const HANDLE = /^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$/;
const VARIABLE_HINT = 'choose an existing variableId from the course variables.';

function variablesOf(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.variables) ? doc.variables.filter(isObject) : [];
}

function sessionAuthor(session: EditSession): EditSession {
  return { ...session, author: clip(session.author || 'user', 40) };
}

/** A name that passes the rule and is not taken: parts capitalised and joined, then numbered. */
export function suggestVariableName(name: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  let base = name
    .split(/[^A-Za-z0-9_]+/)
    .filter((p) => p !== '')
    .map((p) => p[0]!.toUpperCase() + p.slice(1))
    .join('');
  if (!/^[A-Za-z]/.test(base)) base = 'Var' + base;
  base = base.slice(0, 124);
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base}${n}`)) return `${base}${n}`;
}

/** The variable name rule; undefined when allowed, else the refusal problem. */
export function variableNameProblem(name: string, taken: Iterable<string>, path: string): Problem | undefined {
  if (name.length <= MAX_VARIABLE_NAME && NAME_PATTERN.test(name)) return undefined;
  return problem(
    path,
    `Variable name "${name}" is not allowed. Variable names use letters, digits and underscores and start with a letter (for example MouseCorrect or Score_2); no spaces. Imported variable names are kept as they are.`,
    `use "${suggestVariableName(name, taken)}" instead.`,
  );
}

function findVariable(doc: JsonObject, id: unknown): { variable: JsonObject & { id: string } } {
  if (typeof id !== 'string' || id.trim() === '') throw reject('/variableId', 'variableId is required.', VARIABLE_HINT);
  const variable = variablesOf(doc).find((v): v is JsonObject & { id: string } => v.id === id);
  if (!variable) throw reject('/variableId', `Variable "${id}" does not exist.`, VARIABLE_HINT);
  return { variable };
}

const describe = (v: unknown) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

function checkInitialValue(type: string, value: unknown): JsonValue {
  if (type === 'text' && typeof value !== 'string')
    throw reject(
      '/initialValue',
      `Initial value for text variable must be a string (got ${describe(value)})`,
      'pass a text initialValue.',
    );
  if (type === 'number' && (typeof value !== 'number' || !Number.isFinite(value))) {
    throw reject(
      '/initialValue',
      `Initial value for number variable must be a finite number (got ${JSON.stringify(value) ?? 'undefined'})`,
      'pass a finite number as initialValue.',
    );
  }
  if (type === 'boolean' && typeof value !== 'boolean')
    throw reject(
      '/initialValue',
      `Initial value for boolean variable must be true or false (got ${describe(value)})`,
      'pass true or false as initialValue.',
    );
  return value as JsonValue;
}

const pick = (input: Record<string, unknown>, ...keys: string[]) => {
  for (const key of keys) if (input[key] !== undefined) return input[key];
  return undefined;
};

function appendVariable(doc: JsonObject, variable: JsonObject): DocumentOperation {
  return Array.isArray(doc.variables)
    ? { kind: 'insert', target: DOC, prop: ['variables'], index: doc.variables.length, value: variable }
    : { kind: 'set', target: DOC, prop: ['variables'], after: [variable] };
}

export interface AddVariableInput {
  name: unknown;
  type: unknown;
  kind?: unknown;
  initialValue?: unknown;
  defaultValue?: unknown;
  description?: unknown;
  random?: unknown;
  elapsedTimeScope?: unknown;
  questionId?: unknown;
  questionProperty?: unknown;
}

export function addVariable(session: EditSession, input: AddVariableInput): AppliedEdit & { variableId: string } {
  const doc = session.doc;
  const raw = (isObject(input) ? input : {}) as Record<string, unknown>;
  if (typeof raw.name !== 'string' || raw.name.trim() === '')
    throw reject('/name', 'Variable name must be non-empty text', 'pass a variable name such as Score.');
  const name = raw.name.trim();
  const type = raw.type;
  if (typeof type !== 'string' || !TYPES.includes(type))
    throw reject('/type', 'Invalid variable type', 'use "text", "number" or "boolean".');
  const kind = raw.kind ?? 'user';
  if (typeof kind !== 'string' || !AUTHORED_KINDS.includes(kind))
    throw reject('/kind', 'Invalid authored variable kind', 'use "user", "random", "elapsedTime" or "questionResult".');
  const variables = variablesOf(doc);
  const existing = variables.find((v) => v.name === name);
  if (existing)
    throw reject(
      '/name',
      `Variable named "${name}" already exists (${String(existing.id)})`,
      'choose another name or edit the existing variable.',
    );
  const nameProblem = variableNameProblem(
    name,
    variables.map((v) => String(v.name)),
    '/name',
  );
  if (nameProblem) throw new BatchRejectedError([nameProblem]);
  if (raw.description !== undefined && typeof raw.description !== 'string')
    throw reject('/description', 'Variable description must be text', 'pass the description as a string.');

  const initial = pick(raw, 'initialValue', 'defaultValue');
  const variable: JsonObject = { id: session.log.nextAuthoredId(doc, 'variable'), name, type, kind };
  if (kind !== 'user' && initial !== undefined)
    throw reject(
      '/initialValue',
      'Runtime-initialized variables cannot have an initialValue',
      'omit initialValue for this kind of variable.',
    );
  if (kind === 'user') {
    if (initial === undefined)
      throw reject(
        '/initialValue',
        'User variables require an explicit initialValue',
        'pass initialValue of the variable type.',
      );
    variable.defaultValue = checkInitialValue(type, initial);
  }
  if (raw.elapsedTimeScope !== undefined && kind !== 'elapsedTime')
    throw reject(
      '/elapsedTimeScope',
      'elapsedTimeScope applies only to elapsedTime variables',
      'omit elapsedTimeScope or use kind elapsedTime.',
    );
  if (kind === 'elapsedTime') {
    if (type !== 'number' || !['project', 'section', 'slide'].includes(raw.elapsedTimeScope as string)) {
      throw reject(
        '/elapsedTimeScope',
        'Elapsed time requires number type and an explicit scope',
        'use type number and elapsedTimeScope "project", "section" or "slide".',
      );
    }
    variable.elapsedTimeScope = raw.elapsedTimeScope as string;
  }
  if ((raw.questionId !== undefined || raw.questionProperty !== undefined) && kind !== 'questionResult') {
    throw reject(
      raw.questionId !== undefined ? '/questionId' : '/questionProperty',
      'questionId and questionProperty apply only to questionResult variables',
      'omit them or use kind questionResult.',
    );
  }
  if (kind === 'questionResult') {
    const questions = Array.isArray(doc.questions) ? doc.questions : [];
    if (typeof raw.questionId !== 'string' || !questions.some((q) => isObject(q) && q.id === raw.questionId)) {
      throw reject(
        '/questionId',
        'Question result needs an existing question',
        'pass the questionId of a course question.',
      );
    }
    const property = raw.questionProperty;
    if (property !== 'points' && property !== 'correct')
      throw reject(
        '/questionProperty',
        'Question result needs questionProperty "points" or "correct"',
        'use "points" or "correct".',
      );
    if ((property === 'correct' && type !== 'boolean') || (property === 'points' && type !== 'number')) {
      throw reject(
        '/type',
        'Question result type does not match its property',
        'use type boolean for correct and number for points.',
      );
    }
    variable.questionId = raw.questionId;
    variable.questionProperty = property;
  }
  if (raw.random !== undefined && kind !== 'user' && kind !== 'random')
    throw reject('/random', 'A random range applies only to user and random variables', 'omit random for this kind.');
  if (raw.random !== undefined || kind === 'random') {
    const r = raw.random;
    const finite =
      isObject(r) &&
      typeof r.min === 'number' &&
      typeof r.max === 'number' &&
      Number.isFinite(r.min) &&
      Number.isFinite(r.max) &&
      r.min <= r.max;
    if (type !== 'number' || !finite)
      throw reject(
        '/random',
        'Variable random range requires finite min and max with min <= max',
        'pass random {min, max} on a number variable.',
      );
    if (kind === 'user' && (!Number.isInteger(r.min) || !Number.isInteger(r.max))) {
      throw reject(
        '/random',
        'Variable random range requires integer min and max with min <= max',
        'pass integer bounds for this legacy user-variable form; use kind random for decimals.',
      );
    }
    variable.random = { min: r.min as number, max: r.max as number };
  }
  if (typeof raw.description === 'string') variable.description = raw.description;
  const id = String(variable.id);
  return {
    ...commitPlan(sessionAuthor(session), plan(`Add variable ${name}`, [appendVariable(doc, variable)], [id])),
    variableId: id,
  };
}

export function renameVariable(session: EditSession, input: { variableId: unknown; name: unknown }): AppliedEdit {
  const doc = session.doc;
  const { variable } = findVariable(doc, input?.variableId);
  const kind = String(variable.kind);
  if (kind === 'system' || kind === 'quizProperty')
    throw reject(
      '/variableId',
      `Cannot rename ${kind} variable "${String(variable.id)}" (${String(variable.name)})`,
      'rename a user, random, elapsed-time or question-result variable.',
    );
  if (typeof input.name !== 'string' || input.name.trim() === '')
    throw reject('/name', 'Variable name must be non-empty text', 'pass the new variable name.');
  const name = input.name.trim();
  const others = variablesOf(doc).filter((v) => v !== variable);
  if (name !== variable.name) {
    const p = variableNameProblem(
      name,
      others.map((v) => String(v.name)),
      '/name',
    );
    if (p) throw new BatchRejectedError([p]);
  }
  const clash = others.find((v) => v.name === name);
  if (clash)
    throw reject(
      '/name',
      `Variable named "${name}" already exists (${String(clash.id)})`,
      'choose a name no other variable uses.',
    );
  const id = variable.id;
  const op: DocumentOperation = {
    kind: 'set',
    target: { type: 'variable', id },
    prop: ['name'],
    before: variable.name,
    after: name,
  };
  return commitPlan(sessionAuthor(session), plan(`Rename variable ${id} to ${name}`, [op], [id]));
}

export function setVariableInitialValue(
  session: EditSession,
  input: { variableId: unknown; initialValue?: unknown; value?: unknown; defaultValue?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const { variable } = findVariable(doc, input?.variableId);
  const id = variable.id;
  if (variable.kind !== 'user')
    throw reject(
      '/variableId',
      `Cannot set initial value on ${String(variable.kind)} variable "${id}" (${String(variable.name)})`,
      'set initial values on user variables only.',
    );
  const value = pick(input as Record<string, unknown>, 'initialValue', 'value', 'defaultValue');
  if (value === undefined)
    throw reject('/initialValue', `Missing initial value for variable "${id}"`, 'pass initialValue.');
  const checked = checkInitialValue(String(variable.type), value);
  const op: DocumentOperation = {
    kind: 'set',
    target: { type: 'variable', id },
    prop: ['defaultValue'],
    before: variable.defaultValue,
    after: checked,
  };
  return commitPlan(sessionAuthor(session), plan(`Set initial value of variable ${id}`, [op], [id]));
}

function isExposed(doc: JsonObject, v: JsonObject): boolean {
  const e = isObject(v.exposure) ? v.exposure : {};
  if (e.read === true || e.write === true) return true;
  const settings = isObject(doc.interfaceSettings) ? doc.interfaceSettings : {};
  return settings.exposeAllUserVariables === true && v.kind === 'user';
}

export function setVariableExposure(
  session: EditSession,
  input: { variableId: unknown; read?: unknown; write?: unknown; description?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const { variable } = findVariable(doc, input?.variableId);
  const id = variable.id;
  if (input.read === undefined && input.write === undefined && input.description === undefined) {
    throw reject(
      '',
      'No variable exposure fields were supplied',
      'pass read, write or description (null clears each).',
    );
  }
  for (const key of ['read', 'write'] as const) {
    const v = input[key];
    if (v !== undefined && v !== null && typeof v !== 'boolean')
      throw reject(
        `/${key}`,
        `Variable exposure ${key} must be true, false or null`,
        `pass ${key} as a boolean or null.`,
      );
  }
  if (input.write === true && variable.kind !== 'user') {
    throw reject(
      '/write',
      `Cannot expose ${String(variable.kind)} variable "${id}" (${String(variable.name)}) for write`,
      'expose only user variables for write; read access is allowed.',
    );
  }
  if (input.description !== undefined && input.description !== null) {
    const d = input.description;
    if (typeof d !== 'string' || d.trim() === '' || /[\r\n\u2028\u2029]/.test(d) || /[\u0000-\u001f\u007f]/.test(d)) {
      throw reject(
        '/description',
        'Variable exposure description must be single-line plain text',
        'pass one line of text, or null to clear it.',
      );
    }
    if (d.length > 280)
      throw reject(
        '/description',
        `Variable exposure description exceeds 280 characters (got ${d.length})`,
        'shorten the description to 280 characters.',
      );
  }
  const next: JsonObject = isObject(variable.exposure) ? { ...variable.exposure } : {};
  for (const key of ['read', 'write', 'description'] as const) {
    const v = input[key];
    if (v === undefined) continue;
    if (v === null) delete next[key];
    else next[key] = v as JsonValue;
  }
  const after: JsonObject = { ...variable, exposure: next };
  if (isExposed(doc, after)) {
    const other = variablesOf(doc).find((v) => v !== variable && v.name === variable.name && isExposed(doc, v));
    if (other) {
      throw reject(
        '/variableId',
        `Cannot expose variable "${id}" (${String(variable.name)}) because exposed variable "${String(other.id)}" already has the same name`,
        'rename one of the variables first.',
      );
    }
  }
  const empty = Object.keys(next).length === 0;
  const op: DocumentOperation = {
    kind: 'set',
    target: { type: 'variable', id },
    prop: ['exposure'],
    before: variable.exposure,
    after: empty ? undefined : next,
  };
  return commitPlan(sessionAuthor(session), plan(`${empty ? 'Clear' : 'Set'} exposure of variable ${id}`, [op], [id]));
}

export function setInterfaceSettings(
  session: EditSession,
  input: { exposeAllUserVariables?: unknown; developerModePreview?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const keys = ['exposeAllUserVariables', 'developerModePreview'] as const;
  if (keys.every((k) => input?.[k] === undefined))
    throw reject(
      '',
      'No interface settings were supplied',
      'pass exposeAllUserVariables or developerModePreview (null clears).',
    );
  for (const k of keys) {
    const v = input[k];
    if (v !== undefined && v !== null && typeof v !== 'boolean')
      throw reject(`/${k}`, `${k} must be true, false or null`, `pass ${k} as a boolean or null.`);
  }
  const next: JsonObject = isObject(doc.interfaceSettings) ? { ...doc.interfaceSettings } : {};
  for (const k of keys) {
    const v = input[k];
    if (v === undefined) continue;
    if (v === null) delete next[k];
    else next[k] = v as boolean;
  }
  if (input.exposeAllUserVariables === true) {
    const exposed = variablesOf(doc).filter(
      (v) => v.kind === 'user' || (isObject(v.exposure) && (v.exposure.read === true || v.exposure.write === true)),
    );
    const seen = new Map<string, JsonObject>();
    for (const v of exposed) {
      const first = seen.get(String(v.name));
      if (first) {
        throw reject(
          '/exposeAllUserVariables',
          `Cannot enable exposeAllUserVariables because variables "${String(first.id)}" and "${String(v.id)}" share the name "${String(v.name)}"`,
          'rename one of the variables first.',
        );
      }
      seen.set(String(v.name), v);
    }
  }
  const empty = Object.keys(next).length === 0;
  const op: DocumentOperation = {
    kind: 'set',
    target: DOC,
    prop: ['interfaceSettings'],
    before: doc.interfaceSettings,
    after: empty ? undefined : next,
  };
  return commitPlan(
    sessionAuthor(session),
    plan(`${empty ? 'Clear' : 'Update'} course interface settings`, [op], [String(doc.id)]),
  );
}

export function exposeActionGroup(
  session: EditSession,
  input: { actionGroupId: unknown; exposedAs?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const groups = Array.isArray(doc.actionGroups) ? doc.actionGroups.filter(isObject) : [];
  const id = input?.actionGroupId;
  const group = groups.find((g) => g.id === id);
  if (typeof id !== 'string' || !group)
    throw reject('/actionGroupId', `Action group "${String(id)}" does not exist`, 'choose an existing actionGroupId.');
  if (!('exposedAs' in input) || input.exposedAs === undefined)
    throw reject(
      '/exposedAs',
      'exposedAs is required (supply a handle string or null to unexpose)',
      'pass a handle such as "startQuiz", or null.',
    );
  const handle = input.exposedAs;
  if (handle !== null) {
    if (typeof handle !== 'string' || !HANDLE.test(handle))
      throw reject(
        '/exposedAs',
        `Invalid exposedAs handle ${JSON.stringify(handle)}`,
        'use letters, digits and _ . : - starting with a letter or digit, at most 128 characters.',
      );
    const other = groups.find((g) => g !== group && g.exposedAs === handle);
    if (other)
      throw reject(
        '/exposedAs',
        `Action group handle "${handle}" is already used by action group "${String(other.id)}"`,
        'choose another handle.',
      );
  }
  const op: DocumentOperation = {
    kind: 'set',
    target: { type: 'actionGroup', id },
    prop: ['exposedAs'],
    before: group.exposedAs,
    after: handle === null ? undefined : handle,
  };
  const label = handle === null ? `Unexpose action group ${id}` : `Expose action group ${id} as ${handle}`;
  return commitPlan(sessionAuthor(session), plan(label, [op], [id]));
}

// ---- CSV exchange ----

function csvCell(text: string): string {
  return /[",\r\n]|^[ \t]|[ \t]$/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function initialText(v: JsonObject): string {
  const value = v.defaultValue;
  if (v.type === 'boolean') return value === true ? 'true' : 'false';
  if (v.type === 'number') return typeof value === 'number' && Number.isFinite(value) ? String(value) : '0';
  return typeof value === 'string' ? value : '';
}

export function exportVariablesCsv(
  doc: JsonObject,
  input: { includeReadOnly?: unknown } = {},
): { csv: string; count: number; variables: { id: string; name: string; type: string; initialValue: JsonValue }[] } {
  const chosen = variablesOf(doc).filter((v) => input?.includeReadOnly === true || v.kind === 'user');
  const variables = chosen.map((v) => {
    const text = initialText(v);
    const initialValue: JsonValue = v.type === 'boolean' ? text === 'true' : v.type === 'number' ? Number(text) : text;
    return { id: String(v.id), name: String(v.name), type: String(v.type), initialValue };
  });
  const lines = [
    'name,type,initialValue',
    ...chosen.map((v) => [String(v.name), String(v.type), initialText(v)].map(csvCell).join(',')),
  ];
  return { csv: lines.join('\n') + '\n', count: chosen.length, variables };
}

const TYPE_WORDS: Record<string, string> = {
  text: 'text',
  string: 'text',
  number: 'number',
  numeric: 'number',
  boolean: 'boolean',
  bool: 'boolean',
  true: 'boolean',
  false: 'boolean',
  true_false: 'boolean',
};

export interface ImportedVariableRow {
  rowNumber: number;
  variableId: string;
  name: string;
  type: string;
  initialValue: JsonValue;
  action: 'added' | 'updated' | 'unchanged';
}

export function importVariablesCsv(
  session: EditSession,
  input: { text: unknown; preview?: unknown },
): Record<string, unknown> & { variables: ImportedVariableRow[] } {
  const doc = session.doc;
  if (input?.text === undefined || input.text === null || input.text === '')
    throw reject(
      '/text',
      'CSV text is required.',
      'pass the variables as comma-separated text with the header name,type,initialValue.',
    );
  const text = importText(input.text, 'CSV text is required.');
  const rows = readCsvRows(text);
  if (rows.length === 0)
    throw reject('/text', 'CSV input is empty.', 'start with the header row name,type,initialValue.');
  const header = headerIndex(rows[0]!, (s) =>
    s
      .trim()
      .toLowerCase()
      .replace(/[\s_-]+/g, ''),
  );
  const valueColumn = ['initialvalue', 'defaultvalue', 'initial', 'value']
    .map((k) => header.get(k))
    .find((i) => i !== undefined);
  const missing = [
    header.has('name') ? '' : 'name',
    header.has('type') ? '' : 'type',
    valueColumn !== undefined ? '' : 'initialValue',
  ].filter((s) => s !== '');
  if (missing.length > 0)
    throw reject(
      rowPath(rows[0]!.rowNumber),
      `Row 1 (header): missing required CSV column(s): ${missing.join(', ')}.`,
      'start with the header row name,type,initialValue.',
    );
  const body = rows.slice(1);
  if (body.length === 0)
    throw reject(
      '/text',
      'CSV input contains a header row but no variable rows.',
      'add one row per variable below the header.',
    );
  if (body.length > IMPORT_ROW_LIMIT) {
    throw reject(
      rowPath(body[IMPORT_ROW_LIMIT]!.rowNumber),
      `CSV input has ${body.length} variable rows, exceeding maximum of ${IMPORT_ROW_LIMIT} rows per batch.`,
      `split the import into batches of at most ${IMPORT_ROW_LIMIT} rows.`,
    );
  }
  const nameAt = header.get('name')!;
  const typeAt = header.get('type')!;
  const width = rows[0]!.cells.length;
  const variables = variablesOf(doc);
  const problems: Problem[] = [];
  const seen = new Map<string, number>();
  const planned: { row: ImportedVariableRow; existing?: JsonObject }[] = [];
  const newNames: string[] = [];
  for (const { rowNumber: n, cells } of body) {
    const path = rowPath(n);
    const fail = (message: string, hint: string) => problems.push(problem(path, message, hint));
    if (cells.length > width) {
      fail(
        `Row ${n} has ${cells.length} columns, but the header row only declares ${width} columns.`,
        'remove the extra cells or add header columns.',
      );
      continue;
    }
    const name = (cells[nameAt] ?? '').trim();
    const typeCell = (cells[typeAt] ?? '').trim();
    const valueCell = cells[valueColumn!] ?? '';
    if (name === '' || /[\r\n]/.test(name)) {
      fail(`Row ${n}: variable name must be non-empty single-line text.`, 'give every row a variable name.');
      continue;
    }
    if (name.length > MAX_VARIABLE_NAME) {
      fail(
        `Row ${n}: variable name "${name.slice(0, 24)}…" exceeds ${MAX_VARIABLE_NAME} characters.`,
        `shorten the name to at most ${MAX_VARIABLE_NAME} characters.`,
      );
      continue;
    }
    const first = seen.get(name);
    if (first !== undefined) {
      fail(`Row ${n}: duplicate variable name "${name}" (already listed on row ${first}).`, 'list each variable once.');
      continue;
    }
    seen.set(name, n);
    const type = TYPE_WORDS[typeCell.toLowerCase()];
    if (!type) {
      fail(`Row ${n}: invalid variable type "${typeCell}" for "${name}".`, 'use text, number or boolean.');
      continue;
    }
    const existing = variables.find((v) => v.name === name);
    if (!existing) {
      const p = variableNameProblem(name, [...variables.map((v) => String(v.name)), ...newNames], path);
      if (p) {
        problems.push({ ...p, message: `Row ${n}: ${p.message}` });
        continue;
      }
    } else if (existing.kind !== 'user') {
      fail(
        `Row ${n}: cannot import over ${String(existing.kind)} variable "${name}" (${String(existing.id)}).`,
        'import only user variables.',
      );
      continue;
    } else if (existing.type !== type) {
      fail(
        `Row ${n}: existing variable "${name}" (${String(existing.id)}) has type "${String(existing.type)}", which does not match CSV type "${type}".`,
        `use type ${String(existing.type)} for this variable.`,
      );
      continue;
    }
    let value: JsonValue;
    if (type === 'text') {
      if (valueCell.length > 4000) {
        fail(`Row ${n}: text initialValue exceeds 4000 characters.`, 'shorten the value to at most 4000 characters.');
        continue;
      }
      value = valueCell;
    } else if (type === 'number') {
      const t = valueCell.trim();
      const num = Number(t);
      if (t === '') {
        fail(
          `Row ${n}: number variable requires a finite numeric initialValue (got empty cell).`,
          'write a finite number such as 0 or 2.5.',
        );
        continue;
      }
      if (!Number.isFinite(num)) {
        fail(`Row ${n}: invalid number initialValue "${valueCell}".`, 'write a finite number such as 0 or 2.5.');
        continue;
      }
      value = num;
    } else {
      const t = valueCell.trim().toLowerCase();
      if (t !== 'true' && t !== 'false') {
        fail(`Row ${n}: invalid boolean initialValue "${valueCell}".`, 'write true or false.');
        continue;
      }
      value = t === 'true';
    }
    if (!existing) newNames.push(name);
    const action = !existing ? 'added' : jsonEqual(existing.defaultValue, value) ? 'unchanged' : 'updated';
    planned.push({
      row: { rowNumber: n, variableId: existing ? String(existing.id) : '', name, type, initialValue: value, action },
      ...(existing ? { existing } : {}),
    });
  }
  if (problems.length > 0) throw new BatchRejectedError(problems);

  const ops: DocumentOperation[] = [];
  const added: JsonObject[] = [];
  const issued: string[] = [];
  for (const entry of planned) {
    if (entry.row.action === 'updated') {
      ops.push({
        kind: 'set',
        target: { type: 'variable', id: entry.row.variableId },
        prop: ['defaultValue'],
        before: entry.existing?.defaultValue,
        after: entry.row.initialValue,
      });
    } else if (entry.row.action === 'added') {
      const id = session.log.nextAuthoredId(doc, 'variable', issued);
      issued.push(id);
      entry.row.variableId = id;
      added.push({
        id,
        name: entry.row.name,
        type: entry.row.type,
        kind: 'user',
        defaultValue: entry.row.initialValue,
      });
    }
  }
  if (added.length > 0) {
    const list = doc.variables;
    if (Array.isArray(list))
      added.forEach((v, i) =>
        ops.push({
          kind: 'insert',
          target: DOC,
          prop: ['variables'],
          index: list.length + i,
          value: v,
        }),
      );
    else ops.push({ kind: 'set', target: DOC, prop: ['variables'], after: added });
  }
  const rowsOut = planned.map((p) => p.row);
  const addedCount = rowsOut.filter((r) => r.action === 'added').length;
  const updatedCount = rowsOut.filter((r) => r.action === 'updated').length;
  const unchangedCount = rowsOut.length - addedCount - updatedCount;
  const changes = addedCount + updatedCount;
  const label =
    changes > 0
      ? `Import ${changes} variable(s) from CSV (${addedCount} added, ${updatedCount} updated)`
      : `Import variables from CSV (0 changes across ${rowsOut.length} row(s))`;
  const changedIds = rowsOut.filter((r) => r.action !== 'unchanged').map((r) => r.variableId);
  const result: Record<string, unknown> & { variables: ImportedVariableRow[] } = {
    preview: input.preview === true,
    label,
    variables: rowsOut,
    addedCount,
    updatedCount,
    unchangedCount,
    totalCount: rowsOut.length,
    changed: input.preview === true || ops.length === 0 ? [] : changedIds,
  };
  if (input.preview === true || ops.length === 0) return result;
  const applied = commitPlan(sessionAuthor(session), plan(label, ops, changedIds));
  return { ...result, changed: applied.changed, batch: applied.batch };
}

// ---- raw operation check ----

/** Checks the variable names that caller-supplied operations introduce, before they are applied. */
export function checkVariableNameOps(doc: JsonObject, ops: readonly unknown[]): void {
  const variables = variablesOf(doc);
  const currentName = (id: unknown) => variables.find((v) => v.id === id)?.name;
  const check = (variable: unknown, path: string) => {
    if (!isObject(variable) || typeof variable.name !== 'string') return;
    if (variable.id !== undefined && currentName(variable.id) === variable.name) return;
    const taken = variables.filter((v) => v.id !== variable.id).map((v) => String(v.name));
    const p = variableNameProblem(variable.name, taken, path);
    if (p) throw new BatchRejectedError([p]);
  };
  ops.forEach((raw, i) => {
    if (!isObject(raw)) return;
    const target = isObject(raw.target) ? raw.target : {};
    const prop = Array.isArray(raw.prop) ? raw.prop : [];
    if (target.type === 'document' && prop.length >= 1 && prop[0] === 'variables') {
      if (raw.kind === 'set' && prop.length === 1 && Array.isArray(raw.after))
        raw.after.forEach((v, n) => check(v, `/ops/${i}/after/${n}/name`));
      else if (raw.kind === 'insert' && prop.length === 1) check(raw.value, `/ops/${i}/value/name`);
      else if (raw.kind === 'set' && prop.length === 2) {
        // The index points into the course's own list, stray entries included.
        const at = prop[1];
        const list = Array.isArray(doc.variables) ? doc.variables : [];
        const found = typeof at === 'number' ? list[at] : undefined;
        const existing = isObject(found) ? found : undefined;
        check(
          isObject(raw.after) && raw.after.id === undefined && existing ? { ...raw.after, id: existing.id } : raw.after,
          `/ops/${i}/after/name`,
        );
      }
    } else if (target.type === 'variable' && raw.kind === 'set') {
      if (prop.length === 1 && prop[0] === 'name' && typeof raw.after === 'string') {
        if (currentName(target.id) === raw.after) return;
        const taken = variables.filter((v) => v.id !== target.id).map((v) => String(v.name));
        const p = variableNameProblem(raw.after, taken, `/ops/${i}/after`);
        if (p) throw new BatchRejectedError([p]);
      } else if (prop.length === 0)
        check(isObject(raw.after) ? { id: target.id, ...raw.after } : raw.after, `/ops/${i}/after/name`);
    }
  });
}
