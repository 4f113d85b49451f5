// Command-line publishing: builds an LMS package from a project's course file
// so a package can be made and inspected without the editor.
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, resolve, sep } from 'node:path';
import { buildLmsPackage } from '../package/builder';
import { collectPackageAssets } from '../package/assets';
import { collectCourseFontFiles } from '../fonts/bundle';
import { buildAdapterScript, buildClassicRuntime, type BuiltAdapter } from './build-scripts';
import { nodeFontSource } from './font-files';

const USAGE = 'Usage: publish <course.zoz.json> [--standard scorm12|scorm2004] [-o out.zip] [--date YYYY-MM-DDTHH:MM:SS]';

export interface CliIo {
  out(line: string): void;
  err(line: string): void;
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
  };
}

export async function main(argv: string[], io: CliIo = { out: console.log, err: console.error }): Promise<number> {
  const args = parseArgs(argv);
  if (typeof args === 'string') {
    io.err(args);
    return 2;
  }
  if (args.standard !== 'scorm12' && args.standard !== 'scorm2004') {
    io.err(
      args.standard === 'xapi' || args.standard === 'cmi5'
        ? `Publishing ${args.standard} packages from the command line is not available yet; use scorm12 or scorm2004.`
        : `Unsupported publish standard: ${args.standard}`,
    );
    return 2;
  }
  // npm runs workspace scripts in the package folder; paths are the caller's.
  const base = process.env.INIT_CWD ?? process.cwd();
  const outputPath = resolve(base, args.output);
  try {
    const coursePath = resolve(base, args.course);
    let doc: Record<string, unknown>;
    try {
      doc = JSON.parse(readFileSync(coursePath, 'utf8'));
    } catch (err) {
      io.err(`The course file ${args.course} could not be read as JSON: ${(err as Error).message}`);
      return 1;
    }
    const assets = await collectPackageAssets(doc, folderStore(dirname(coursePath)));
    const fontFiles = collectCourseFontFiles(doc, nodeFontSource);
    const encoder = new TextEncoder();
    const runtimeScript = encoder.encode(await buildClassicRuntime());
    const adapterBundle = encoder.encode(await buildAdapterScript(args.standard as BuiltAdapter));
    const result = buildLmsPackage({ document: doc, assets, fontFiles, runtimeScript, adapterBundle, standard: args.standard, zipDate: args.date });
    writeFileSync(outputPath, result.zip);
    io.out(`Wrote ${args.output} (${result.files.length} files, ${result.zip.length} bytes).`);
    for (const w of result.warnings) io.out(`warning ${w.code} at ${w.path || '/'}: ${w.message}`);
    return 0;
  } catch (err) {
    io.err(`The package could not be built: ${(err as Error).message}`);
    return 1;
  }
}
