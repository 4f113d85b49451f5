// The comma-separated reader that question and variable imports share, with its size limits.
import { BatchRejectedError, problem, reject, type Problem } from '../errors';

export const IMPORT_TEXT_LIMIT = 262_144;
export const IMPORT_ROW_LIMIT = 500;
export const IMPORT_COLUMN_LIMIT = 32;

export interface CsvRow {
  rowNumber: number;
  cells: string[];
}

export const rowPath = (n: number) => `/text/row/${n}`;
const CSV_HINT = 'fix the comma-separated text and import it again.';

/** Checks the text argument of an import: a string within the size limit, without a byte-order mark. */
export function importText(value: unknown, notText: string): string {
  if (typeof value !== 'string') throw reject('/text', notText, 'pass the text to import as a string.');
  if (value.length > IMPORT_TEXT_LIMIT) {
    throw reject(
      '/text',
      `Input length (${value.length} characters) exceeds maximum of ${IMPORT_TEXT_LIMIT} characters.`,
      `split the import into batches of at most ${IMPORT_TEXT_LIMIT} characters (${IMPORT_ROW_LIMIT} questions).`,
    );
  }
  return value.charCodeAt(0) === 0xfeff ? value.slice(1) : value;
}

/**
 * Splits text into rows of cells. Row numbers count physical lines, so a quoted cell holding a line
 * break moves the number of every later row.
 */
export function readCsvRows(text: string, maxColumns = IMPORT_COLUMN_LIMIT): CsvRow[] {
  const rows: CsvRow[] = [];
  const problems: Problem[] = [];
  let i = 0;
  let line = 1;
  const n = text.length;
  const isBreak = (c: string | undefined) => c === '\r' || c === '\n';
  const skipBreak = () => {
    if (text[i] === '\r' && text[i + 1] === '\n') i += 2;
    else i += 1;
    line += 1;
  };
  while (i < n) {
    const rowNumber = line;
    const cells: string[] = [];
    for (;;) {
      let j = i;
      while (text[j] === ' ' || text[j] === '\t') j++;
      if (text[j] === '"') {
        i = j + 1;
        let cell = '';
        let closed = false;
        while (i < n) {
          const c = text[i]!;
          if (c === '"') {
            if (text[i + 1] === '"') {
              cell += '"';
              i += 2;
              continue;
            }
            i += 1;
            closed = true;
            break;
          }
          if (isBreak(c)) {
            cell += '\n';
            skipBreak();
            continue;
          }
          cell += c;
          i += 1;
        }
        if (!closed)
          throw reject(
            rowPath(rowNumber),
            `Row ${rowNumber}: unclosed quoted field at end of CSV input.`,
            'close the quoted field with a double quote.',
          );
        while (text[i] === ' ' || text[i] === '\t') i++;
        if (i < n && text[i] !== ',' && !isBreak(text[i])) {
          throw reject(
            rowPath(rowNumber),
            `Row ${rowNumber}: unexpected character after closing quote.`,
            'put a comma or a line break right after a closing quote, or double quotes inside a quoted field.',
          );
        }
        cells.push(cell);
      } else {
        let end = i;
        while (end < n && text[end] !== ',' && !isBreak(text[end])) end++;
        cells.push(text.slice(i, end));
        i = end;
      }
      if (i < n && text[i] === ',') {
        i += 1;
        continue;
      }
      break;
    }
    if (i < n) skipBreak();
    if (cells.length === 1 && cells[0]!.trim() === '') continue;
    if (cells.length > maxColumns) {
      problems.push(
        problem(
          rowPath(rowNumber),
          `Row ${rowNumber} has ${cells.length} columns, exceeding maximum of ${maxColumns} columns.`,
          `use at most ${maxColumns} columns per row.`,
        ),
      );
      continue;
    }
    rows.push({ rowNumber, cells });
  }
  if (problems.length > 0) throw new BatchRejectedError(problems);
  return rows;
}

/** Header columns by lower-cased, trimmed name. */
export function headerIndex(
  header: CsvRow,
  normalize: (name: string) => string = (s) => s.trim().toLowerCase(),
): Map<string, number> {
  const map = new Map<string, number>();
  header.cells.forEach((cell, index) => {
    const key = normalize(cell);
    if (!map.has(key)) map.set(key, index);
  });
  return map;
}

export { CSV_HINT };
