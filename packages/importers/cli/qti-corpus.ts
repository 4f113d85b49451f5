// Imports every QTI file below a folder into a new course, one course per file and one course for
// all of them in turn, and prints what came in and what was left out, grouped by reason. Exits 1
// when a file crashes the reader or an import leaves an invalid course.
import { readdir, readFile, stat } from 'node:fs/promises';
import { extname, join, relative, resolve } from 'node:path';
import { BatchRejectedError, create_course as createCourse, import_qti_questions, OperationLog } from '@dunmarrow/ops';
import { validateDocument } from '@dunmarrow/zoz';
import { readQtiQuestions } from '../src/index.js';

const QTI_FILES = new Set(['.xml', '.zip']);

async function findFiles(folder: string): Promise<string[]> {
  const out: string[] = [];
  const walk = async (dir: string): Promise<void> => {
    const entries = (await readdir(dir, { withFileTypes: true })).sort((a, b) =>
      a.name < b.name ? -1 : a.name > b.name ? 1 : 0,
    );
    for (const entry of entries) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) await walk(path);
      else if (QTI_FILES.has(extname(entry.name).toLowerCase())) out.push(path);
    }
  };
  await walk(folder);
  return out;
}

/** One reason per kind: names, ids and numbers inside a sentence are replaced so alike reasons group. */
export function reasonKind(reason: string): string {
  return reason
    .replace(/^\S+\.(?:xml|zip) /i, '<file> ')
    .replace(/"[^"]*"/g, '"…"')
    .replace(/\([^()]*\)/g, '(…)')
    .replace(/\b\d+\b/g, 'N');
}

interface Session {
  doc: Record<string, unknown>;
  log: OperationLog;
  author: string;
  readQuestionFile: typeof readQtiQuestions;
}

function newSession(): Session {
  const doc = createCourse({ layoutModel: 'fixed', title: 'Corpus' }) as Record<string, unknown>;
  return { doc, log: new OperationLog(doc as never), author: 'user', readQuestionFile: readQtiQuestions };
}

interface Outcome {
  items: number;
  imported: number;
  reasons: string[];
  fileError?: string;
  defect?: string;
  invalid?: string;
}

async function importInto(session: Session, bytes: Uint8Array, fileName: string): Promise<Outcome> {
  try {
    const result = (await import_qti_questions(session as never, { bytes, fileName })) as {
      questionIds: string[];
      refusals: { reason: string }[];
      alreadyInCourse: unknown[];
    };
    const reasons = result.refusals.map((r) => r.reason);
    for (let i = 0; i < result.alreadyInCourse.length; i++) reasons.push('already in the course');
    const outcome: Outcome = {
      items: result.questionIds.length + reasons.length,
      imported: result.questionIds.length,
      reasons,
    };
    const check = validateDocument(session.doc);
    if (!check.valid) {
      const first = [...check.schemaErrors, ...check.semanticErrors][0];
      outcome.invalid = first ? `${first.path}: ${first.message}` : 'invalid';
    }
    return outcome;
  } catch (error) {
    if (error instanceof BatchRejectedError) {
      const whole = error.problems.length === 1 && error.problems[0]!.path === '/base64';
      if (whole) return { items: 0, imported: 0, reasons: [], fileError: error.problems[0]!.message };
      // Nothing came in: the reasons are the reader's own, and the questions already in the course.
      const read = await readQtiQuestions(bytes, { fileName });
      const reasons = read.refusals.map((r) => r.reason);
      for (const p of error.problems) if (p.path.startsWith('/questions/')) reasons.push('already in the course');
      return { items: reasons.length, imported: 0, reasons };
    }
    return {
      items: 0,
      imported: 0,
      reasons: [],
      defect: error instanceof Error ? `${error.name}: ${error.message}` : String(error),
    };
  }
}

function table(rows: Array<[string, string | number]>): string {
  const width = Math.max(...rows.map(([k]) => k.length));
  return rows.map(([k, v]) => `${k.padEnd(width)}  ${v}`).join('\n');
}

export async function runQtiCorpus(folder: string, options: { verbose?: boolean } = {}): Promise<number> {
  const root = resolve(folder);
  if (
    !(await stat(root).then(
      (s) => s.isDirectory(),
      () => false,
    ))
  ) {
    console.error(`${folder} is not a folder.`);
    return 2;
  }
  const files = await findFiles(root);
  const together = newSession();
  const reasons = new Map<string, number>();
  const fileErrors = new Map<string, number>();
  const defects: string[] = [];
  const invalid: string[] = [];
  let items = 0;
  let imported = 0;
  let togetherImported = 0;
  const togetherReasons = new Map<string, number>();
  for (const path of files) {
    const name = relative(root, path);
    const bytes = new Uint8Array(await readFile(path));
    const fileName = path.split('/').pop()!;
    const one = await importInto(newSession(), bytes, fileName);
    const all = await importInto(together, bytes, fileName);
    items += one.items;
    imported += one.imported;
    togetherImported += all.imported;
    for (const reason of one.reasons) reasons.set(reasonKind(reason), (reasons.get(reasonKind(reason)) ?? 0) + 1);
    if (!one.fileError && !one.defect) {
      // What a second import into the shared course adds to the reasons of the file on its own.
      const extra = new Map<string, number>();
      for (const r of all.reasons) extra.set(reasonKind(r), (extra.get(reasonKind(r)) ?? 0) + 1);
      for (const r of one.reasons) extra.set(reasonKind(r), (extra.get(reasonKind(r)) ?? 0) - 1);
      for (const [r, n] of extra) if (n > 0) togetherReasons.set(r, (togetherReasons.get(r) ?? 0) + n);
    }
    if (one.fileError) fileErrors.set(reasonKind(one.fileError), (fileErrors.get(reasonKind(one.fileError)) ?? 0) + 1);
    if (one.defect) defects.push(`${name}: ${one.defect}`);
    if (all.defect) defects.push(`${name} (after the others): ${all.defect}`);
    if (one.invalid) invalid.push(`${name}: ${one.invalid}`);
    if (all.invalid) invalid.push(`${name} (after the others): ${all.invalid}`);
    if (options.verbose) {
      const status = one.defect
        ? `DEFECT ${one.defect}`
        : one.fileError
          ? `file refused: ${one.fileError}`
          : `${one.imported}/${one.items}`;
      console.log(`${name}\t${status}${one.reasons.length ? `\t${one.reasons.join(' | ')}` : ''}`);
    }
  }
  const sorted = (m: Map<string, number>) => [...m].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  console.log(
    table([
      ['files', files.length],
      ['files refused whole', [...fileErrors.values()].reduce((a, b) => a + b, 0)],
      ['items', items],
      ['imported', imported],
      ['left out', items - imported],
      ['imported, all files into one course', togetherImported],
      ['crashes', defects.length],
      ['invalid courses', invalid.length],
    ]),
  );
  console.log('\nLeft out, by reason:');
  for (const [reason, n] of sorted(reasons)) console.log(`${String(n).padStart(5)}  ${reason}`);
  console.log('\nFiles refused whole, by reason:');
  for (const [reason, n] of sorted(fileErrors)) console.log(`${String(n).padStart(5)}  ${reason}`);
  console.log('\nMore left out when all files go into one course:');
  for (const [reason, n] of sorted(togetherReasons)) console.log(`${String(n).padStart(5)}  ${reason}`);
  for (const line of [...defects, ...invalid]) console.log(`FAULT ${line}`);
  return defects.length > 0 || invalid.length > 0 ? 1 : 0;
}
