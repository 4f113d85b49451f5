// Converts every course package below a folder and prints one line per package, so a change to an
// importer can be measured on real published courses. Exits 1 when any package fails with an
// importer defect or loses text without a finding.
import { mkdtemp, readdir, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, extname, join, relative, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import {
  developerTextIn,
  identifyCourseFile,
  importErrorDetails,
  importErrorMessage,
  isImporterFault,
  type FidelityReport,
  type TextRunCounts,
} from '../src/index.js';
import { convertToProject } from './convert.js';
import { openCourseArgument } from './open.js';

const COURSE_FILES = new Set(['.zip', '.pptx', '.potx', '.ppsx', '.pptm', '.story', '.cptx', '.cpt']);
const ROOT_MARKERS = [
  'imsmanifest.xml',
  'tincan.xml',
  'cmi5.xml',
  'story/story.xml',
  'ppt/presentation.xml',
  '[Content_Types].xml',
];

/** Errors that are the package's fault and come with a sentence for the author. */
const REFUSALS = new Set([
  'UnsupportedCourseFileError',
  'InspectCourseError',
  'PackageError',
  'PptxImportError',
  'RiseCourseDataError',
  'UnsupportedRisePackageError',
  'FormattedImportError',
  'CptxImportError',
  'UnsupportedCaptivatePackageError',
]);

interface Row {
  name: string;
  kind: string;
  exit: 'ok' | 'refused' | 'DEFECT';
  seconds: number;
  pages?: number;
  objects?: number;
  byReason?: Record<string, number>;
  valid?: boolean;
  text?: TextRunCounts;
  message?: string;
}

async function isDirectory(path: string): Promise<boolean> {
  return stat(path).then(
    (s) => s.isDirectory(),
    () => false,
  );
}

async function holdsRoot(dir: string): Promise<boolean> {
  for (const marker of ROOT_MARKERS)
    if (
      await stat(join(dir, marker)).then(
        () => true,
        () => false,
      )
    )
      return true;
  const names = await readdir(dir).catch(() => [] as string[]);
  return names.some((n) => n.toLowerCase().endsWith('.html'));
}

/** Course files and package folders below `folder`; a top-level folder with no course inside is still listed, so a damaged package shows. */
export async function findPackages(folder: string): Promise<string[]> {
  const found: string[] = [];
  const walk = async (dir: string, depth: number, top: boolean): Promise<void> => {
    if (!top && (await holdsRoot(dir))) {
      found.push(dir);
      return;
    }
    const before = found.length;
    const entries = (await readdir(dir, { withFileTypes: true })).sort((a, b) =>
      a.name < b.name ? -1 : a.name > b.name ? 1 : 0,
    );
    for (const entry of entries) {
      const full = join(dir, entry.name);
      if (entry.isFile() && COURSE_FILES.has(extname(entry.name).toLowerCase())) found.push(full);
      else if (entry.isDirectory() && !entry.name.startsWith('.') && depth < 6) await walk(full, depth + 1, false);
    }
    if (found.length === before && depth === 1) found.push(dir);
  };
  if (await holdsRoot(folder)) return [folder];
  await walk(folder, 0, true);
  return found;
}

async function convertOne(path: string, root: string): Promise<Row> {
  const name = relative(root, path) || basename(path);
  const started = performance.now();
  const row: Row = { name, kind: '-', exit: 'ok', seconds: 0 };
  const scratch = await mkdtemp(join(tmpdir(), 'pelmar-corpus-'));
  const target = join(scratch, 'project');
  try {
    const opened = await openCourseArgument(path);
    try {
      row.kind = (await identifyCourseFile(opened.reader, { fileName: opened.fileName })).kind;
    } catch {
      // The convert below reports the same failure with its sentence.
    }
    const { result, report } = await convertToProject(opened, target);
    const counts = (report as FidelityReport).counts;
    row.pages = counts.slides;
    row.objects = (counts.objects ?? 0) + (counts.blocks ?? 0);
    row.byReason = (report as FidelityReport).byReason;
    row.valid = true;
    if (result.textRuns) row.text = result.textRuns;
  } catch (error) {
    const sentence = importErrorMessage(error, { fileName: basename(path) });
    const name = (error as { name?: unknown })?.name;
    row.exit = typeof name === 'string' && REFUSALS.has(name) && !isImporterFault(error) ? 'refused' : 'DEFECT';
    row.message = sentence;
    if (developerTextIn(sentence)) {
      row.exit = 'DEFECT';
      row.message += ' [developer text shown to the author]';
    }
    if (row.exit === 'DEFECT') row.message += ` [${importErrorDetails(error).slice(0, 400)}]`;
    if (await isDirectory(target)) {
      row.exit = 'DEFECT';
      row.message += ' [the failed convert left its output folder behind]';
    }
  } finally {
    row.seconds = (performance.now() - started) / 1000;
    await rm(scratch, { recursive: true, force: true });
  }
  return row;
}

const REASONS: Array<[string, string]> = [
  ['unsupported', 'uns'],
  ['unmapped', 'unm'],
  ['ambiguous', 'amb'],
  ['unverified', 'unv'],
  ['invalidSource', 'inv'],
  ['lossy', 'los'],
];

function table(rows: Row[]): string {
  const head = [
    'package',
    'kind',
    'exit',
    's',
    'pages',
    'obj/blk',
    'findings uns/unm/amb/unv/inv/los',
    'valid',
    'text kept/named/lost',
  ];
  const body = rows.map((r) => [
    r.name,
    r.kind,
    r.exit,
    r.seconds.toFixed(2),
    r.pages === undefined ? '-' : String(r.pages),
    r.objects === undefined ? '-' : String(r.objects),
    r.byReason ? REASONS.map(([k]) => String(r.byReason![k] ?? 0)).join('/') : '-',
    r.valid === undefined ? '-' : r.valid ? 'yes' : 'no',
    r.text ? `${r.text.kept}/${r.text.named}/${r.text.lost}` : '-',
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...body.map((b) => b[i]!.length)));
  const line = (cells: string[]) => `| ${cells.map((c, i) => c.padEnd(widths[i]!)).join(' | ')} |`;
  return [line(head), `|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`, ...body.map(line)].join('\n');
}

export async function runCorpus(folder: string, print: (line: string) => void = console.log): Promise<number> {
  const root = resolve(folder);
  if (!(await isDirectory(root))) {
    print(`${root} is not a folder.`);
    return 2;
  }
  const packages = await findPackages(root);
  const rows: Row[] = [];
  for (const path of packages) rows.push(await convertOne(path, root));
  print(table(rows));
  const notes = rows.filter((r) => r.message || r.text?.lost);
  if (notes.length) print('');
  for (const r of notes) {
    if (r.message) print(`${r.name} (${r.exit}): ${r.message}`);
    if (r.text?.lost)
      print(
        `${r.name}: ${r.text.lost} text run(s) lost without a finding, for example ${r.text.lostSamples.map((s) => JSON.stringify(s)).join(', ')}`,
      );
  }
  const converted = rows.filter((r) => r.exit === 'ok').length;
  const refused = rows.filter((r) => r.exit === 'refused').length;
  const defects = rows.filter((r) => r.exit === 'DEFECT').length;
  const lost = rows.reduce((n, r) => n + (r.text?.lost ?? 0), 0);
  print('');
  print(
    `${rows.length} package(s): ${converted} converted and valid, ${refused} refused with a sentence, ${defects} importer defect(s); ${lost} text run(s) lost without a finding.`,
  );
  return defects || lost ? 1 : 0;
}
