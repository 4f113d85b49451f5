// Command-line publishing: builds an LMS package from a project's course file
// so a package can be made and inspected without the editor. It reads the
// project and writes only the package (first under a temporary name beside it).
import { randomBytes } from 'node:crypto';
import {
  closeSync,
  existsSync,
  fstatSync,
  openSync,
  readFileSync,
  readSync,
  renameSync,
  rmSync,
  statSync,
  writeSync,
} from 'node:fs';
import { dirname, join, resolve, sep } from 'node:path';
import { loadSchemaValidators } from '@dunmarrow/zoz';
import { InvalidCourseError, lmsPackageFiles } from '../package/builder';
import { collectPackageAssetFiles } from '../package/assets';
import { referenceProblemsIn } from '../package/references';
import { zipIndexReader } from '../package/zip-index';
import { writeZipStream } from '../package/zip-stream';
import { collectCourseFontFiles } from '../fonts/bundle';
import { nodeFontSource } from './font-files';
import { NODE_AHEAD_BUDGET, filePieces, nodeDeflate, nodeDeflatePieces } from './deflate';

const USAGE =
  'Usage: publish <course.zoz.json> [--standard scorm12|scorm2004] [-o out.zip] [--date YYYY-MM-DDTHH:MM:SS]';
const SHOWN_PROBLEMS = 5;

export interface CliIo {
  out(line: string): void;
  err(line: string): void;
}

export type CliStandard = 'scorm12' | 'scorm2004';

// The command line needs no LRS launch set-up, so it makes the SCORM packages only.
export const notAvailableYet = (standard: string) =>
  `Publishing ${standard} packages is not available yet; use scorm12 or scorm2004.`;

/** The scripts a package carries: the classic runtime and the adapter of each standard. */
export interface PackageScripts {
  runtime(): string | Promise<string>;
  adapter(standard: CliStandard): string | Promise<string>;
}

interface Args {
  course: string;
  standard: string;
  output: string;
  date?: Date;
}

function parseArgs(argv: string[]): Args | string {
  let course: string | undefined;
  let standard = 'scorm12';
  let output: string | undefined;
  let date: Date | undefined;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const value = () => {
      const v = argv[++i];
      if (v === undefined) throw new Error(`The option ${arg} needs a value.`);
      return v;
    };
    try {
      if (arg === '--standard' || arg === '-s') standard = value();
      else if (arg === '-o' || arg === '--output') output = value();
      else if (arg === '--date') date = new Date(value());
      else if (arg.startsWith('-')) return `Unknown option ${arg}. ${USAGE}`;
      else if (course === undefined) course = arg;
      else return `Only one course file can be published at a time. ${USAGE}`;
    } catch (err) {
      return (err as Error).message;
    }
  }
  if (!course) return `Name the course file to publish. ${USAGE}`;
  return { course, standard, output: output ?? `${course.replace(/\.zoz\.json$|\.json$/, '')}-${standard}.zip`, date };
}

/** Reads project files below the project folder only. */
function folderStore(root: string) {
  const inside = (path: string) => {
    const full = resolve(root, path);
    return full.startsWith(root + sep) ? full : null;
  };
  return {
    exists: (path: string) => {
      const full = inside(path);
      return full !== null && existsSync(full) && statSync(full).isFile();
    },
    readFile: (path: string) => new Uint8Array(readFileSync(inside(path)!)),
    readPieces: (path: string) => filePieces(inside(path)!),
    sizeOf: (path: string) => statSync(inside(path)!).size,
  };
}

/** The first problems, then how many more, as one clause. */
export function problemList(problems: string[]): string {
  const shown = problems.slice(0, SHOWN_PROBLEMS).join('; ');
  const more = problems.length - SHOWN_PROBLEMS;
  return more > 0 ? `${shown}; and ${more} more problem${more === 1 ? '' : 's'}` : shown;
}

function writeFailure(folder: string, err: unknown): string {
  const code = (err as NodeJS.ErrnoException)?.code;
  const why =
    code === 'EACCES' || code === 'EPERM'
      ? 'permission denied'
      : code === 'EROFS'
        ? 'the folder is read-only'
        : code === 'ENOSPC'
          ? 'the disk is full'
          : (err as Error).message;
  return `The package could not be written to ${folder} (${why}). Choose an output folder you can write to.`;
}

export async function main(argv: string[], io: CliIo, scripts: PackageScripts): Promise<number> {
  const args = parseArgs(argv);
  if (typeof args === 'string') {
    io.err(args);
    return 2;
  }
  if (args.standard !== 'scorm12' && args.standard !== 'scorm2004') {
    io.err(
      args.standard === 'xapi' || args.standard === 'cmi5'
        ? notAvailableYet(args.standard)
        : `Unsupported publish standard: ${args.standard}`,
    );
    return 2;
  }
  const standard: CliStandard = args.standard;
  // npm runs workspace scripts in the package folder; paths are the caller's.
  const base = process.env.INIT_CWD ?? process.cwd();
  const coursePath = resolve(base, args.course);
  const outputPath = resolve(base, args.output);
  const folder = dirname(outputPath);

  if (!existsSync(coursePath)) {
    io.err(`The course file ${args.course} does not exist.`);
    return 1;
  }
  if (!existsSync(folder) || !statSync(folder).isDirectory()) {
    io.err(`The output folder ${folder} does not exist. Create it first or choose another -o path.`);
    return 1;
  }
  if (existsSync(outputPath) && statSync(outputPath).isDirectory()) {
    io.err(
      `The output path ${outputPath} is a folder. Name the package file with -o, for example -o ${join(outputPath, 'course.zip')}.`,
    );
    return 1;
  }
  let doc: Record<string, unknown>;
  try {
    doc = JSON.parse(readFileSync(coursePath, 'utf8'));
  } catch (err) {
    io.err(`The course file ${args.course} could not be read as JSON: ${(err as Error).message}`);
    return 1;
  }

  // Written beside the target and renamed when checked, so a failure never leaves a partial zip.
  // The package goes to the file entry by entry; it is never held whole in memory.
  const temporary = `${outputPath}.${randomBytes(6).toString('hex')}.tmp`;
  let fd: number;
  try {
    fd = openSync(temporary, 'wx+');
  } catch (err) {
    io.err(writeFailure(folder, err));
    return 1;
  }
  const discard = () => {
    try {
      closeSync(fd);
    } catch {
      /* already closed */
    }
    rmSync(temporary, { force: true });
  };
  let size: number;
  let summary: { files: number; warnings: Array<{ code: string; path: string; message: string }> };
  try {
    await loadSchemaValidators();
    const assets = await collectPackageAssetFiles(doc, folderStore(dirname(coursePath)));
    const fontFiles = collectCourseFontFiles(doc, nodeFontSource);
    const encoder = new TextEncoder();
    const built = lmsPackageFiles({
      document: doc,
      assets,
      fontFiles,
      runtimeScript: encoder.encode(await scripts.runtime()),
      adapterBundle: encoder.encode(await scripts.adapter(standard)),
      standard,
      zipDate: args.date,
    });
    summary = { files: built.files.length, warnings: built.warnings };
    let written: number;
    try {
      written = await writeZipStream(
        built.entries,
        built.files,
        (chunk) => {
          for (let at = 0; at < chunk.length;) at += writeSync(fd, chunk, at);
        },
        args.date,
        { deflate: nodeDeflate, deflatePieces: nodeDeflatePieces, aheadBudget: NODE_AHEAD_BUDGET },
      );
    } catch (err) {
      if ((err as NodeJS.ErrnoException)?.code !== undefined) {
        discard();
        io.err(writeFailure(folder, err));
        return 1;
      }
      throw err;
    }
    size = written;
  } catch (err) {
    discard();
    if (err instanceof InvalidCourseError) {
      io.err(
        `The course ${args.course} cannot be published because it is not valid: ${problemList(err.problems.map((p) => `${p.path || '/'}: ${p.message}`))}.`,
      );
    } else {
      io.err(`The package could not be built: ${(err as Error).message}`);
    }
    return 1;
  }
  // The same check the editor runs before it saves a package, over the file as written.
  let problems: string[];
  try {
    const readAt = (offset: number, length: number) => {
      const out = new Uint8Array(length);
      for (let got = 0; got < length;) {
        const n = readSync(fd, out, got, length - got, offset + got);
        if (n === 0) break;
        got += n;
      }
      return out;
    };
    problems = referenceProblemsIn(zipIndexReader(readAt, fstatSync(fd).size));
  } catch {
    problems = ['Invalid ZIP archive'];
  }
  if (problems.length > 0) {
    discard();
    io.err(`The package was not written because it would be incomplete: ${problemList(problems)}.`);
    return 1;
  }
  try {
    closeSync(fd);
    renameSync(temporary, outputPath);
  } catch (err) {
    rmSync(temporary, { force: true });
    io.err(writeFailure(folder, err));
    return 1;
  }
  io.out(`Wrote ${args.output} (${summary.files} files, ${size} bytes).`);
  for (const w of summary.warnings) io.out(`warning ${w.code} at ${w.path || '/'}: ${w.message}`);
  return 0;
}
