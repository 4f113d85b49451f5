// Question import: comma-separated rows, plain-text blocks and question files read by a supplied reader.
import { applyTextSize, type Text } from '@dunmarrow/zoz';
import { nextAuthoredId } from '../authored-ids';
import { authorSentences, BatchRejectedError, inAuthorWords, problem, reject, type Problem } from '../errors';
import { isObject, jsonEqual, lookupPointer, type JsonObject } from '../json';
import { LABEL_LIMIT } from '../log';
import type { DocumentOperation } from '../types';
import { clip, commitPlan, idsInside, plan, type AppliedEdit, type EditPlan, type EditSession } from './frame';
import { headerIndex, importText, IMPORT_ROW_LIMIT, readCsvRows, rowPath, type CsvRow } from './question-csv';
import {
  appendOps,
  chooseQuiz,
  firstLine,
  insertSlidesOps,
  poolsOf,
  questionSlide,
  questionSlidePlace,
  questionsOf,
  quizJoinOps,
} from './question-place';

const MAX_FIELD = 100_000;

export interface QuestionSpec {
  rowNumber: number;
  type: 'multiple_choice' | 'true_false';
  prompt: string;
  choices: string[];
  correctChoiceIndex?: number;
  correctValue?: boolean;
}

const truth = (v: string): boolean | undefined => {
  const t = v.trim().toLowerCase();
  if (t === 'true' || t === 't' || t === 'yes') return true;
  if (t === 'false' || t === 'f' || t === 'no') return false;
  return undefined;
};

function questionType(raw: string): 'multiple_choice' | 'true_false' | undefined {
  const t = raw
    .trim()
    .toLowerCase()
    .replace(/[\s-]+/g, '_');
  if (t === 'multiple_choice' || t === 'mc') return 'multiple_choice';
  if (t === 'true_false' || t === 'true/false' || t === 'tf') return 'true_false';
  return undefined;
}

/** A 1-based number or "choice<N>" within range, as an index. */
function choiceNumber(v: string, count: number): number | undefined {
  const m = /^(?:choice)?\s*(\d+)$/i.exec(v.trim());
  if (!m) return undefined;
  const n = Number(m[1]);
  return n >= 1 && n <= count ? n - 1 : undefined;
}

// ---- CSV ----

const HEADER_NAMES = /^(type|prompt|correct|choice\d+)$/;

/** Reads question rows; any row with a problem refuses the whole import with every row's problems. */
export function readCsvQuestions(text: unknown): QuestionSpec[] {
  const input = importText(text, 'CSV input must be a string.');
  const rows = readCsvRows(input);
  if (rows.length === 0)
    throw reject(
      '/text',
      'CSV input is empty.',
      'start with a header row such as type,prompt,choice1,choice2,correct.',
    );
  const first = rows[0]!;
  const headerless = isHeaderless(rows);
  if (rows.length === 1 && !headerless)
    throw reject(
      '/text',
      'CSV input contains a header row but no question rows.',
      'add one row per question below the header.',
    );
  const body = headerless ? rows : rows.slice(1);
  if (body.length > IMPORT_ROW_LIMIT) {
    throw reject(
      rowPath(body[IMPORT_ROW_LIMIT]!.rowNumber),
      `CSV input has ${body.length} question rows, exceeding maximum of ${IMPORT_ROW_LIMIT} rows per batch.`,
      `split the import into batches of at most ${IMPORT_ROW_LIMIT} rows.`,
    );
  }
  const problems: Problem[] = [];
  const specs: QuestionSpec[] = [];
  if (headerless) {
    // Without a header the columns are type, prompt, the choices and the correct answer last.
    for (const row of body) {
      const cells = trimTrailing(row.cells);
      const columns = new Map<string, number>([
        ['type', 0],
        ['prompt', 1],
        ['correct', cells.length - 1],
      ]);
      const choiceColumns = cells.slice(2, -1).map((_c, i) => i + 2);
      const spec = csvSpec({ rowNumber: row.rowNumber, cells }, cells.length, columns, choiceColumns, problems);
      if (spec) specs.push(spec);
    }
  } else {
    const columns = headerIndex(first);
    const missing = ['type', 'prompt', 'correct'].filter((c) => !columns.has(c));
    if (missing.length > 0)
      throw reject(
        rowPath(first.rowNumber),
        `Row 1 (header): missing required CSV column(s): ${missing.join(', ')}.`,
        'start with a header row such as type,prompt,choice1,choice2,correct.',
      );
    const choiceColumns = [...columns.entries()]
      .map(([name, index]) => ({ m: /^choice(\d+)$/.exec(name), index }))
      .filter((c) => c.m)
      .sort((a, b) => Number(a.m![1]) - Number(b.m![1]))
      .map((c) => c.index);
    for (const row of body) {
      const spec = csvSpec(row, first.cells.length, columns, choiceColumns, problems);
      if (spec) specs.push(spec);
    }
  }
  if (problems.length > 0) throw new BatchRejectedError(problems);
  return specs;
}

function trimTrailing(cells: string[]): string[] {
  let end = cells.length;
  while (end > 0 && cells[end - 1]!.trim() === '') end--;
  return cells.slice(0, end);
}

/** A file without a header row: no cell names a column and every row starts with a question type. */
function isHeaderless(rows: CsvRow[]): boolean {
  if (rows[0]!.cells.some((c) => HEADER_NAMES.test(c.trim().toLowerCase()))) return false;
  return rows.every((r) => questionType(r.cells[0] ?? '') !== undefined && trimTrailing(r.cells).length >= 3);
}

function csvSpec(
  row: CsvRow,
  width: number,
  columns: Map<string, number>,
  choiceColumns: number[],
  problems: Problem[],
): QuestionSpec | undefined {
  const n = row.rowNumber;
  const fail = (message: string, hint: string) => {
    problems.push(problem(rowPath(n), message, hint));
    return undefined;
  };
  const cells = row.cells;
  if (cells.length > width)
    return fail(
      `Row ${n} has ${cells.length} columns, but the header row only declares ${width} columns.`,
      'remove the extra cells or add header columns.',
    );
  const cell = (name: string) => (cells[columns.get(name)!] ?? '').trim();
  const type = questionType(cell('type'));
  if (!type)
    return fail(`Row ${n}: invalid question type "${cell('type')}".`, 'use multiple_choice (mc) or true_false (tf).');
  const prompt = cell('prompt');
  if (prompt === '') return fail(`Row ${n}: question prompt is empty.`, 'write the question in the prompt column.');
  if (prompt.length > MAX_FIELD)
    return fail(`Row ${n}: prompt exceeds ${MAX_FIELD} characters.`, `shorten the prompt to ${MAX_FIELD} characters.`);
  const choices = choiceColumns.map((i) => (cells[i] ?? '').trim()).filter((c) => c !== '');
  let correct = cell('correct');
  if (correct === '' && type === 'true_false' && cells.length < width) {
    // A short true/false row: its answer is the last non-empty cell after the prompt.
    const after = cells
      .slice(columns.get('prompt')! + 1)
      .map((c) => c.trim())
      .filter((c) => c !== '');
    const last = after.at(-1);
    if (last !== undefined && truth(last) !== undefined) {
      correct = last;
      const drop = choices.lastIndexOf(last);
      if (drop >= 0) choices.splice(drop, 1);
    }
  }
  if (correct === '')
    return fail(
      `Row ${n}: missing declared correct answer in "correct" column.`,
      'write the correct answer in the correct column.',
    );
  if (choices.some((c) => c.length > MAX_FIELD))
    return fail(
      `Row ${n}: a choice exceeds ${MAX_FIELD} characters.`,
      `shorten the choice to ${MAX_FIELD} characters.`,
    );
  const seen = new Set<string>();
  for (const c of choices) {
    if (seen.has(c.toLowerCase()))
      return fail(`Row ${n}: duplicate choice text "${c}".`, 'give every choice its own text.');
    seen.add(c.toLowerCase());
  }
  if (type === 'multiple_choice') {
    if (choices.length < 2)
      return fail(
        `Row ${n}: a multiple_choice question needs at least 2 choices.`,
        'fill at least two choice columns.',
      );
    const index =
      choiceNumber(correct, choices.length) ?? choices.findIndex((c) => c.toLowerCase() === correct.toLowerCase());
    if (index === undefined || index < 0)
      return fail(
        `Row ${n}: invalid correct answer "${correct}" for multiple_choice question with ${choices.length} choices.`,
        'give the choice number (1 = first), choice<N> or the choice text.',
      );
    return { rowNumber: n, type, prompt, choices, correctChoiceIndex: index };
  }
  if (choices.length !== 0 && choices.length !== 2)
    return fail(
      `Row ${n}: true_false question specifies ${choices.length} custom choice label(s); must be 0 or 2.`,
      'leave the choice cells empty or give exactly two labels.',
    );
  let value = truth(correct);
  if (value === undefined && choices.length === 2) {
    const index = choiceNumber(correct, 2);
    if (index !== undefined) value = truth(choices[index]!) ?? index === 0;
  }
  if (value === undefined)
    return fail(`Row ${n}: invalid correct answer "${correct}" for true_false question.`, 'write true or false.');
  return { rowNumber: n, type, prompt, choices, correctValue: value };
}

// ---- plain-text blocks ----

const MARKER = /^\[(multiple_choice|mc|true_false|true\/false|tf)\]\s*/i;
// A bare number needs a space after it, so "3.5 is …" keeps its number.
const NUMBERED = /^(?:(?:q|question)\s*\d*\s*[:.)]\s*|\d{1,4}[.)]\s+)/i;
const ANSWER_LINE = /^(?:answer|correct)\s*:\s*(.*)$/i;

/** Reads question blocks; like the CSV reader, any bad block refuses the import with every block's problems. */
export function readLineQuestions(text: unknown): QuestionSpec[] {
  const input = importText(text, 'Plain-text question input must be a string.');
  const lines = input.replace(/\r\n?/g, '\n').split('\n');
  const blocks: { line: number; lines: string[] }[] = [];
  let current: { line: number; lines: string[] } | undefined;
  lines.forEach((raw, i) => {
    const line = raw.trim();
    if (line === '') {
      current = undefined;
      return;
    }
    if (!current) {
      current = { line: i + 1, lines: [] };
      blocks.push(current);
    }
    current.lines.push(line);
  });
  if (blocks.length === 0)
    throw reject(
      '/text',
      'Plain-text question input is empty.',
      'write one question per block of lines, with a blank line between blocks.',
    );
  if (blocks.length > IMPORT_ROW_LIMIT) {
    throw reject(
      rowPath(blocks[IMPORT_ROW_LIMIT]!.line),
      `Plain-text input has ${blocks.length} questions, exceeding maximum of ${IMPORT_ROW_LIMIT} questions per batch.`,
      `split the import into batches of at most ${IMPORT_ROW_LIMIT} questions.`,
    );
  }
  const problems: Problem[] = [];
  const specs: QuestionSpec[] = [];
  for (const block of blocks) {
    const spec = lineSpec(block, problems);
    if (spec) specs.push(spec);
  }
  if (problems.length > 0) throw new BatchRejectedError(problems);
  return specs;
}

function lineSpec(block: { line: number; lines: string[] }, problems: Problem[]): QuestionSpec | undefined {
  const n = block.line;
  const fail = (message: string, hint: string) => {
    problems.push(problem(rowPath(n), message, hint));
    return undefined;
  };
  let rest = [...block.lines];
  let type: 'multiple_choice' | 'true_false' | undefined;
  const typed = /^type\s*:\s*(.*)$/i.exec(rest[0]!);
  if (typed && rest.length > 1) {
    type = questionType(typed[1]!);
    if (!type)
      return fail(
        `Row ${n}: invalid question type "${typed[1]!.trim()}".`,
        'use multiple_choice (mc) or true_false (tf).',
      );
    rest = rest.slice(1);
  }
  let prompt = rest[0]!;
  const marker = MARKER.exec(prompt);
  if (marker) {
    type = questionType(marker[1]!);
    prompt = prompt.slice(marker[0].length);
  }
  prompt = prompt.replace(NUMBERED, '').trim();
  if (prompt === '')
    return fail(`Row ${n}: question prompt is empty.`, 'write the question on the first line of the block.');
  if (prompt.length > MAX_FIELD)
    return fail(`Row ${n}: prompt exceeds ${MAX_FIELD} characters.`, `shorten the prompt to ${MAX_FIELD} characters.`);
  let answer: string | undefined;
  const choices: string[] = [];
  const starred: number[] = [];
  for (const raw of rest.slice(1)) {
    const a = ANSWER_LINE.exec(raw);
    if (a) {
      answer = a[1]!.trim();
      continue;
    }
    let line = raw;
    let star = false;
    if (line.startsWith('*')) {
      star = true;
      line = line.slice(1).trim();
    }
    line = line.replace(/^(?:[-•]|[A-Za-z0-9]{1,3}[.)])\s*/, '');
    if (!star && line.startsWith('*')) {
      star = true;
      line = line.slice(1).trim();
    }
    if (line === '') continue;
    if (star) starred.push(choices.length);
    choices.push(line);
  }
  const seen = new Set<string>();
  for (const c of choices) {
    if (seen.has(c.toLowerCase()))
      return fail(`Row ${n}: duplicate choice text "${c}".`, 'give every choice its own text.');
    seen.add(c.toLowerCase());
  }
  const tfChoices =
    choices.length === 2 && choices.every((c) => truth(c) !== undefined) && truth(choices[0]!) !== truth(choices[1]!);
  const isTrueFalse =
    type === 'true_false' ||
    (type === undefined &&
      ((choices.length === 0 && answer !== undefined && truth(answer) !== undefined) || tfChoices));
  if (isTrueFalse) {
    let value: boolean | undefined;
    if (starred.length === 1) value = truth(choices[starred[0]!]!) ?? starred[0] === 0;
    else if (starred.length === 0 && answer !== undefined) {
      value = truth(answer);
      if (value === undefined && choices.length === 2) {
        const index =
          choiceNumber(answer, 2) ??
          (/^[ab]$/i.test(answer)
            ? answer.toLowerCase().charCodeAt(0) - 97
            : choices.findIndex((c) => c.toLowerCase() === answer!.toLowerCase()));
        if (index !== undefined && index >= 0) value = truth(choices[index]!) ?? index === 0;
      }
    }
    if (value === undefined || (choices.length !== 0 && choices.length !== 2))
      return fail(
        `Row ${n}: missing or ambiguous correct answer for true_false question.`,
        'star the correct choice or add a line "answer: true".',
      );
    return { rowNumber: n, type: 'true_false', prompt, choices, correctValue: value };
  }
  if (choices.length < 2)
    return fail(
      `Row ${n}: a multiple_choice question needs at least 2 choices.`,
      'write each choice on its own line below the prompt.',
    );
  let index: number | undefined;
  if (starred.length === 1 && answer === undefined) index = starred[0];
  else if (starred.length === 0 && answer !== undefined) {
    index = choiceNumber(answer, choices.length);
    if (index === undefined && /^[A-Za-z]$/.test(answer)) {
      const at = answer.toUpperCase().charCodeAt(0) - 65;
      if (at < choices.length) index = at;
    }
    if (index === undefined) {
      const at = choices.findIndex((c) => c.toLowerCase() === answer!.toLowerCase());
      if (at >= 0) index = at;
    }
  }
  if (index === undefined)
    return fail(
      `Row ${n}: missing or ambiguous correct answer for multiple_choice question.`,
      'star the one correct choice, or add a line "answer: B".',
    );
  return { rowNumber: n, type: 'multiple_choice', prompt, choices, correctChoiceIndex: index };
}

// ---- building the text import ----

function fontSize(value: unknown, field: string): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0 || value > 400)
    throw reject(
      `/${field}`,
      `${field} must be a size in points above 0 and at most 400.`,
      `pass ${field} in points, or omit it.`,
    );
  return value;
}

const sized = (plain: string, size: number | undefined): JsonObject =>
  size === undefined ? { plain } : (applyTextSize({ plain } as Text, size) as unknown as JsonObject);

export interface TextImportInput {
  format: unknown;
  text: unknown;
  promptFontSizePt?: unknown;
  choiceFontSizePt?: unknown;
  quizId?: unknown;
  sectionId?: unknown;
  afterSlideId?: unknown;
}

export interface TextImportEntry {
  rowNumber: number;
  questionId: string;
  slideId: string;
  type: string;
  prompt: string;
  choiceCount?: number;
  correctChoiceId?: string;
  correctValue?: boolean;
}

type NextId = (kind: string) => string;

function idSource(
  doc: JsonObject,
  issued: string[],
  next?: (doc: JsonObject, kind: string, issued: string[]) => string,
): NextId {
  return (kind) => {
    const id = next ? next(doc, kind, issued) : nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
}

/** Plans a text import; `issued` lists ids already handed out in this request. */
export function planTextImport(
  doc: JsonObject,
  input: TextImportInput,
  issued: string[] = [],
  next?: (doc: JsonObject, kind: string, issued: string[]) => string,
): EditPlan & { questions: TextImportEntry[] } {
  try {
    return planTextImportOf(doc, input, issued, next);
  } catch (error) {
    throw inAuthorWords(error);
  }
}

function planTextImportOf(
  doc: JsonObject,
  input: TextImportInput,
  issued: string[],
  next?: (doc: JsonObject, kind: string, issued: string[]) => string,
): EditPlan & { questions: TextImportEntry[] } {
  const format = input?.format;
  if (format !== 'csv' && format !== 'lines')
    throw reject('/format', `Invalid format "${String(format)}".`, 'use format "csv" or "lines".');
  const promptSize = fontSize(input.promptFontSizePt, 'promptFontSizePt');
  const choiceSize = fontSize(input.choiceFontSizePt, 'choiceFontSizePt');
  const quiz = chooseQuiz(doc, input.quizId);
  const place = questionSlidePlace(doc, quiz, input.sectionId, input.afterSlideId);
  const specs = format === 'csv' ? readCsvQuestions(input.text) : readLineQuestions(input.text);
  const nextId = idSource(doc, issued, next);
  const questions: JsonObject[] = [];
  const slides: JsonObject[] = [];
  const report: TextImportEntry[] = [];
  for (const spec of specs) {
    const questionId = nextId('question');
    const question: JsonObject = { id: questionId, type: spec.type, prompt: sized(spec.prompt, promptSize) };
    const entry: TextImportEntry = {
      rowNumber: spec.rowNumber,
      questionId,
      slideId: '',
      type: spec.type,
      prompt: spec.prompt,
    };
    if (spec.type === 'multiple_choice') {
      const choices = spec.choices.map((text) => ({ id: nextId('choice'), content: sized(text, choiceSize) }));
      question.choices = choices;
      question.correctChoiceId = choices[spec.correctChoiceIndex!]!.id;
      entry.choiceCount = choices.length;
      entry.correctChoiceId = choices[spec.correctChoiceIndex!]!.id;
    } else {
      question.correctValue = spec.correctValue!;
      entry.correctValue = spec.correctValue!;
      if (spec.choices.length === 2) {
        // Labels go to the role their text reads as, else in the order given.
        const firstIsFalse = truth(spec.choices[0]!) === false || truth(spec.choices[1]!) === true;
        const [t, f] = firstIsFalse ? [spec.choices[1]!, spec.choices[0]!] : [spec.choices[0]!, spec.choices[1]!];
        question.trueLabel = sized(t, choiceSize);
        question.falseLabel = sized(f, choiceSize);
      }
    }
    question.scoring = { mode: 'graded' };
    question.answerKeyStatus = 'declared';
    const slideId = nextId('slide');
    entry.slideId = slideId;
    questions.push(question);
    slides.push(questionSlide(doc, slideId, firstLine(spec.prompt) || 'Question', questionId));
    report.push(entry);
  }
  const ops: DocumentOperation[] = [...appendOps(doc, 'questions', questions), ...insertSlidesOps(doc, place, slides)];
  const changed = [...questions.map((q) => String(q.id)), ...slides.map((s) => String(s.id))];
  if (place.section) changed.push(String(place.section.id));
  if (quiz) {
    ops.push(
      ...quizJoinOps(
        quiz,
        questions.map((q) => String(q.id)),
      ),
    );
    changed.push(String(quiz.id));
  }
  const label = `Import ${questions.length} question(s) from ${format}`;
  return { ...plan(label, ops, changed), questions: report };
}

function batchSession(
  session: EditSession,
  label: unknown,
  planLabel: string,
): { session: EditSession; label: string } {
  const author = clip(session.author || 'user', 40);
  return {
    session: { ...session, author },
    label: typeof label === 'string' && label.trim() !== '' ? clip(label, LABEL_LIMIT) : planLabel,
  };
}

/** Writes a plan under the caller's own label when given, else "<author>: <plan label>". */
function commitLabelled(session: EditSession, edit: EditPlan, label: unknown): AppliedEdit {
  const { session: s, label: own } = batchSession(session, label, edit.label);
  if (own === edit.label) return commitPlan(s, edit);
  const batch = s.log.applyBatch({ author: s.author, label: own, ops: edit.ops }, s.doc);
  return { batch, changed: edit.changed, warnings: [...edit.warnings] };
}

export function importQuestions(
  session: EditSession,
  input: TextImportInput & { preview?: unknown; label?: unknown },
): Record<string, unknown> {
  try {
    return importQuestionsOf(session, input);
  } catch (error) {
    throw inAuthorWords(error);
  }
}

function importQuestionsOf(
  session: EditSession,
  input: TextImportInput & { preview?: unknown; label?: unknown },
): Record<string, unknown> {
  const doc = session.doc;
  const edit = planTextImport(doc, input, [], (d, kind, issued) => session.log.nextAuthoredId(d, kind, issued));
  const base = {
    label: edit.label,
    questions: edit.questions,
    questionIds: edit.questions.map((q) => q.questionId),
    slideIds: edit.questions.map((q) => q.slideId),
    totalCount: edit.questions.length,
    warnings: edit.warnings,
  };
  if (input.preview === true) return { preview: true, ...base, changed: [] };
  const applied = commitLabelled(session, edit, input.label);
  return { preview: false, ...base, changed: applied.changed, batch: applied.batch };
}

// ---- question files ----

export const QUESTION_FILE_LIMIT = 26_214_400;

/** What a question-file reader returns; the QTI reader of the importers has this shape. */
export interface QuestionFileRead {
  format: string;
  version?: string;
  items: unknown[];
  refusals: { sourceId?: string; title?: string; part?: string; reason: string }[];
  notes: string[];
}

export type QuestionFileReader = (bytes: Uint8Array, options: { fileName?: string }) => Promise<QuestionFileRead>;

export interface QtiImportInput {
  bytes?: unknown;
  base64?: unknown;
  fileName?: unknown;
  poolId?: unknown;
  quizId?: unknown;
  sectionId?: unknown;
  afterSlideId?: unknown;
  label?: unknown;
  preview?: unknown;
}

function decodeBase64(text: string): Uint8Array {
  const clean = text.replace(/\s+/g, '');
  if (clean.length % 4 === 1 || !/^[A-Za-z0-9+/]*={0,2}$/.test(clean))
    throw reject('/base64', 'The base64 text is not valid.', 'pass the file bytes as standard base64 text.');
  try {
    const binary = atob(clean);
    const out = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  } catch {
    throw reject('/base64', 'The base64 text is not valid.', 'pass the file bytes as standard base64 text.');
  }
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

const ID_LIMIT = 128;

/** The id itself, or the first of id.2, id.3 … that the course does not use; `suffix` is tried first. */
function freeId(id: string, used: Set<string>, suffix?: string): string {
  const fit = (tail: string) => `${id.slice(0, ID_LIMIT - tail.length)}${tail}`;
  if (suffix !== undefined && !used.has(fit(suffix))) return fit(suffix);
  if (!used.has(id)) return id;
  for (let n = 2; ; n++) if (!used.has(fit(`.${n}`))) return fit(`.${n}`);
}

function sameContent(a: JsonObject, b: JsonObject): boolean {
  const { id: _a, ...restA } = a;
  const { id: _b, ...restB } = b;
  return jsonEqual(restA, restB);
}

/** The item as an author knows it: its title or identifier, and the file it is in. */
function itemName(r: { sourceId?: string; title?: string; part?: string }): string {
  const name = r.title?.trim() ? `"${r.title.trim()}"` : r.sourceId ? `The item "${r.sourceId}"` : 'An item';
  return r.part ? `${name} in ${r.part}` : name;
}

function promptText(question: JsonObject): string {
  const p = question.prompt;
  return isObject(p) && typeof p.plain === 'string' ? p.plain : '';
}

export async function importQtiQuestions(
  session: EditSession & { readQuestionFile?: QuestionFileReader },
  input: QtiImportInput,
): Promise<Record<string, unknown>> {
  try {
    return await importQtiQuestionsOf(session, input);
  } catch (error) {
    throw inAuthorWords(error);
  }
}

async function importQtiQuestionsOf(
  session: EditSession & { readQuestionFile?: QuestionFileReader },
  input: QtiImportInput,
): Promise<Record<string, unknown>> {
  const doc = session.doc;
  const reader = session.readQuestionFile;
  if (typeof reader !== 'function')
    throw reject(
      '',
      'Reading question files needs the Pelmar app, command line or MCP server.',
      'run this through one of them.',
    );
  let bytes: Uint8Array;
  if (input?.bytes instanceof Uint8Array) bytes = input.bytes;
  else if (input?.bytes instanceof ArrayBuffer) bytes = new Uint8Array(input.bytes);
  else if (typeof input?.base64 === 'string') bytes = decodeBase64(input.base64);
  else bytes = new Uint8Array(0);
  if (bytes.length === 0)
    throw reject('/base64', 'The question file is empty.', 'pass the bytes of a QTI item file or package.');
  if (bytes.length > QUESTION_FILE_LIMIT)
    throw reject(
      '/base64',
      `The question file is ${bytes.length} bytes; the limit is ${QUESTION_FILE_LIMIT}.`,
      'split the package into smaller files.',
    );
  const fileName =
    typeof input.fileName === 'string' && input.fileName.trim() !== '' ? clip(input.fileName, 200) : 'questions';

  let pool: JsonObject | undefined;
  let quiz: JsonObject | null = null;
  if (input.poolId !== undefined && input.poolId !== null) {
    const pools = poolsOf(doc);
    pool = pools.find((p) => p.id === input.poolId);
    if (!pool) {
      const ids = pools.map((p) => String(p.id));
      throw reject(
        '/poolId',
        `Question bank "${String(input.poolId)}" does not exist ${ids.length > 0 ? `(existing banks: ${ids.join(', ')})` : '(the course has no question banks)'}.`,
        'choose an existing question bank, or omit poolId.',
      );
    }
    if ([input.quizId, input.sectionId, input.afterSlideId].some((v) => v !== undefined && v !== null)) {
      throw reject(
        '/poolId',
        'Questions put in a question bank get no slides of their own, so quizId, sectionId and afterSlideId do not apply.',
        'omit quizId, sectionId and afterSlideId, or omit poolId.',
      );
    }
  } else quiz = chooseQuiz(doc, input.quizId);
  const place = pool ? undefined : questionSlidePlace(doc, quiz, input.sectionId, input.afterSlideId);

  let read: QuestionFileRead;
  try {
    read = await reader(bytes, { fileName });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw reject('/base64', clip(message, 400), 'check that the file is a QTI item file or a zipped QTI package.');
  }

  const warnings: string[] = [...(read.notes ?? [])];
  const refusals: { sourceId?: string; title?: string; part?: string; reason: string }[] = [...(read.refusals ?? [])];
  const items = Array.isArray(read.items) ? read.items : [];
  if (items.length > IMPORT_ROW_LIMIT)
    warnings.push(
      `${items.length - IMPORT_ROW_LIMIT} more questions were not added: one import takes at most ${IMPORT_ROW_LIMIT}.`,
    );
  const existing = questionsOf(doc);
  // Choice ids are unique only inside their question, so only the course's other ids can clash.
  const used = new Set(idsInside({ ...doc, questions: existing.map((q) => ({ id: q.id })) }));
  const alreadyInCourse: { sourceId: string; questionId: string; title?: string; part?: string }[] = [];
  const accepted: { item: JsonObject; question: JsonObject }[] = [];
  const known: JsonObject[] = [...existing];
  for (const raw of items.slice(0, IMPORT_ROW_LIMIT)) {
    const read = isObject(raw) ? raw.question : undefined;
    if (
      !isObject(raw) ||
      !isObject(read) ||
      typeof read.id !== 'string' ||
      typeof read.type !== 'string' ||
      typeof raw.slideId !== 'string'
    ) {
      warnings.push('The reader returned an item that is not a question; it was skipped.');
      continue;
    }
    const sourceId = typeof raw.sourceId === 'string' ? raw.sourceId : String(read.id);
    const title = typeof raw.title === 'string' ? raw.title : undefined;
    const part = typeof raw.part === 'string' ? raw.part : undefined;
    // The same item imported again is recognised by its source and content, whatever its id became.
    const twin = known.find((q) => jsonEqual(q.sourceRef, read.sourceRef) && sameContent(q, read));
    if (twin) {
      alreadyInCourse.push({
        sourceId,
        questionId: String(twin.id),
        ...(title !== undefined ? { title } : {}),
        ...(part !== undefined ? { part } : {}),
      });
      continue;
    }
    const question: JsonObject = { ...read, id: freeId(String(read.id), used) };
    const slideId = pool
      ? undefined
      : freeId(
          String(raw.slideId),
          used,
          question.id === read.id ? undefined : String(question.id).slice(String(read.id).length),
        );
    used.add(String(question.id));
    if (slideId !== undefined) used.add(slideId);
    known.push(question);
    accepted.push({ item: slideId !== undefined ? { ...raw, slideId } : raw, question });
  }

  const ops: DocumentOperation[] = [];
  const changed: string[] = [];
  const report: Record<string, unknown>[] = [];
  const slides: JsonObject[] = [];
  const omissions: JsonObject[] = [];
  const baseIndex = existing.length;
  accepted.forEach(({ item, question }, i) => {
    const questionId = String(question.id);
    changed.push(questionId);
    const status = question.answerKeyStatus;
    const survey = question.type === 'likert' || question.type === 'essay';
    const entry: Record<string, unknown> = {
      sourceId: typeof item.sourceId === 'string' ? item.sourceId : questionId,
      questionId,
      type: question.type,
      prompt: promptText(question).slice(0, 200),
      answerKey: survey ? 'none' : typeof status === 'string' ? status : 'declared',
      notes: (Array.isArray(item.losses) ? item.losses : [])
        .map((l) => (isObject(l) ? String(l.message) : ''))
        .filter((m) => m !== ''),
    };
    if (typeof item.title === 'string') entry.title = item.title;
    if (!pool) {
      const slideId = String(item.slideId);
      const title =
        (typeof item.title === 'string' && item.title.trim() !== ''
          ? firstLine(item.title)
          : firstLine(promptText(question))) || 'Question';
      slides.push(questionSlide(doc, slideId, title, questionId));
      entry.slideId = slideId;
      changed.push(slideId);
    }
    for (const loss of Array.isArray(item.losses) ? item.losses : []) {
      if (!isObject(loss)) continue;
      const lossPath =
        typeof loss.path === 'string' && loss.path !== '' && lookupPointer(question, loss.path).found ? loss.path : '';
      const record: JsonObject = {
        path: `/questions/${baseIndex + i}${lossPath}`,
        sourceRef: {
          id: String(entry.sourceId),
          kind: 'qti-item',
          ...(typeof item.part === 'string' ? { part: item.part } : {}),
        },
        reason: String(loss.reason),
        message: String(loss.message),
      };
      if (typeof loss.aspect === 'string') record.aspect = loss.aspect;
      omissions.push(record);
    }
    report.push(entry);
  });
  ops.push(
    ...appendOps(
      doc,
      'questions',
      accepted.map((a) => a.question),
    ),
  );
  if (pool) {
    const list = Array.isArray(pool.questionIds) ? pool.questionIds : [];
    accepted.forEach((a, i) =>
      ops.push({
        kind: 'insert',
        target: { type: 'questionPool', id: String(pool!.id) },
        prop: ['questionIds'],
        index: list.length + i,
        value: String(a.question.id),
      }),
    );
    if (accepted.length > 0) changed.push(String(pool.id));
  } else if (place) {
    ops.push(...insertSlidesOps(doc, place, slides));
    if (place.section && slides.length > 0) changed.push(String(place.section.id));
    if (quiz && accepted.length > 0) {
      ops.push(
        ...quizJoinOps(
          quiz,
          accepted.map((a) => String(a.question.id)),
        ),
      );
      changed.push(String(quiz.id));
    }
  }
  ops.push(...appendOps(doc, 'omissions', omissions));

  const unresolved = report.filter((r) => r.answerKey === 'unresolved').length;
  const inferred = report.filter((r) => r.answerKey === 'inferred').length;
  if (unresolved > 0)
    warnings.push(
      `${unresolved} ${plural(unresolved, 'question has', 'questions have')} no readable answer key; set the correct answer before publishing.`,
    );
  if (inferred > 0)
    warnings.push(
      `${inferred} answer ${plural(inferred, 'key was', 'keys were')} worked out from scoring rules, not stated; check ${plural(inferred, 'it', 'them')}.`,
    );
  if (refusals.length > 0)
    warnings.push(
      `${refusals.length} ${plural(refusals.length, 'item was', 'items were')} not imported; see refusals for the reasons.`,
    );
  if (alreadyInCourse.length > 0)
    warnings.push(
      `${alreadyInCourse.length} ${plural(alreadyInCourse.length, 'question is', 'questions are')} already in the course and ${plural(alreadyInCourse.length, 'was', 'were')} skipped.`,
    );

  if (accepted.length === 0) {
    const problems: Problem[] = [
      ...alreadyInCourse.map((a) =>
        problem(
          `/questions/${a.questionId}`,
          `"${a.title ?? a.sourceId}" is already in the course.`,
          'nothing to do; delete the question first to import it again.',
        ),
      ),
      ...refusals.map((r, i) =>
        problem(
          `/items/${i}`,
          clip(`${itemName(r)}: ${r.reason}`, 400),
          'fix or remove this item in the source file, or add it by hand.',
        ),
      ),
    ];
    if (problems.length === 0)
      problems.push(problem('/base64', 'The file has no questions to import.', 'choose a file that holds QTI items.'));
    throw new BatchRejectedError(problems, authorSentences(problems));
  }

  const format = String(read.format ?? 'qti').toUpperCase();
  const label = `Import ${accepted.length} question(s) from ${format}${read.version ? ` ${read.version}` : ''}`;
  const edit = plan(label, ops, changed, warnings);
  const result: Record<string, unknown> = {
    label,
    ops: edit.ops,
    changed: input.preview === true ? [] : edit.changed,
    questions: report,
    refusals,
    alreadyInCourse,
    notes: read.notes ?? [],
    warnings,
    preview: input.preview === true,
    totalCount: accepted.length,
    questionIds: accepted.map((a) => String(a.question.id)),
    slideIds: slides.map((s) => String(s.id)),
  };
  if (read.version) result.version = read.version;
  if (input.preview === true) return result;
  const applied = commitLabelled(session, edit, input.label);
  return { ...result, changed: applied.changed, batch: applied.batch };
}
