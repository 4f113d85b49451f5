// The course data export: the whole course in open, readable files with a digest of each.
import { CURRENT_SCHEMA_VERSION, ZOZ_SCHEMA_FILE_NAME, ZOZ_SCHEMA_ID, zozSchemaText } from '@dunmarrow/zoz';
import { exportVariablesCsv } from '../builders/variables';
import { isObject, type JsonObject } from '../json';
import { list } from '../queries/course-text';
import { courseSummary, type CourseSummary } from '../queries/summary';
import { ProjectFileNotFoundError } from '../project/errors';
import { sha256Hex, utf8 } from '../project/hash';
import { COURSE_FILE, normalizeProjectPath } from '../project/paths';
import { REPORT_JSON_FILE, REPORT_MD_FILE } from '../project/save';
import type { ProjectStore } from '../project/store';
import { destinationInsideProject, rootEntryCount } from './destination';
import { assetFileName, originalAssetName, uniqueAssetPath } from './asset-names';
import { courseOutlineMarkdown } from './outline';
import { historyMarkdown, triggersMarkdown, type ExportHistory } from './readable';
import { CC_BY_URL, exportReadme, FORMAT_GUIDE_URL, FORMAT_NAME, FORMAT_SCHEMA_URL, MIT_URL } from './readme';

export interface ExportFile {
  path: string;
  bytes: Uint8Array;
}

export interface AssetIndexEntry {
  id: string;
  type: string;
  projectUri: string;
  exportedPath: string | null;
  originalName: string | null;
  sha256: string | null;
  sizeBytes: number | null;
  availability?: string;
  presentInExport: boolean;
}

export interface ExportManifest {
  courseId: string;
  title: string;
  schemaVersion: string;
  format: JsonObject;
  files: Array<{ path: string; sizeBytes: number; sha256: string }>;
}

export interface CourseDataExport {
  files: ExportFile[];
  manifest: ExportManifest;
  assetsIndex: AssetIndexEntry[];
}

/** The import report Markdown made from a course summary; the importers own its wording. */
export type ImportReportWriter = (summary: CourseSummary, doc: JsonObject) => string;

export interface BuildCourseDataExportInput {
  doc: JsonObject;
  rawCourseBytes?: Uint8Array;
  history: ExportHistory;
  projectFiles?: ProjectStore | ReadonlyMap<string, Uint8Array> | Record<string, Uint8Array>;
  importReportMarkdown: ImportReportWriter;
}

export const MANIFEST_FILE = 'manifest.json';
const collator = new Intl.Collator('en');

/** Export order: one fixed locale comparison, ties broken by code units, the same in Node and the page. */
export function compareExportPaths(a: string, b: string): number {
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

const jsonText = (value: unknown) => JSON.stringify(value, null, 2) + '\n';

interface ProjectFiles {
  read(path: string): Promise<Uint8Array | undefined>;
}

/** Project files as the export reads them: links and paths outside the project count as missing. */
async function projectFilesOf(source: BuildCourseDataExportInput['projectFiles']): Promise<ProjectFiles> {
  if (source === undefined) return { read: async () => undefined };
  if (typeof (source as ProjectStore).readFile === 'function') {
    const store = source as ProjectStore;
    // A folder store's listing leaves out links, so a link inside assets/ is never followed.
    const listed = new Set(await store.list());
    return {
      async read(path) {
        if (!listed.has(path)) return undefined;
        try {
          return await store.readFile(path);
        } catch (error) {
          if (error instanceof ProjectFileNotFoundError) return undefined;
          throw error;
        }
      },
    };
  }
  const map = source instanceof Map ? source : new Map(Object.entries(source as Record<string, Uint8Array>));
  const files = new Map<string, Uint8Array>();
  for (const [path, bytes] of map) {
    try {
      files.set(normalizeProjectPath(path), bytes);
    } catch {
      // A path no project could hold is no file of it.
    }
  }
  return { read: async (path) => files.get(path) };
}

async function readProjectPath(files: ProjectFiles, uri: unknown): Promise<Uint8Array | undefined> {
  let path: string;
  try {
    path = normalizeProjectPath(uri);
  } catch {
    return undefined;
  }
  return files.read(path);
}

interface PlannedFile {
  path: string;
  sizeBytes: number;
  sha256: string;
  /** Absent for an asset that was written as soon as it was read. */
  bytes?: Uint8Array;
}

/** Keep every asset's bytes, or hand each to `write` as it is read so that none is held for long. */
type AssetHandling = { keep: true } | { keep: false; write: (path: string, bytes: Uint8Array) => Promise<void> };

interface Plan {
  files: PlannedFile[];
  manifest: ExportManifest;
  assetsIndex: AssetIndexEntry[];
}

async function planned(path: string, bytes: Uint8Array): Promise<PlannedFile> {
  return { path, bytes, sizeBytes: bytes.length, sha256: await sha256Hex(bytes) };
}

async function planExport(input: BuildCourseDataExportInput, assets: AssetHandling): Promise<Plan> {
  const { doc } = input;
  const files = await projectFilesOf(input.projectFiles);
  const out: PlannedFile[] = [];
  out.push(await planned(COURSE_FILE, input.rawCourseBytes ?? utf8(jsonText(doc))));

  const taken = new Set<string>();
  const assetsIndex: AssetIndexEntry[] = [];
  const assetList = list(doc.assets);
  // The next asset is read while this one is hashed and written, so the disk is never idle waiting.
  const readAt = (i: number) => {
    const reading = i < assetList.length ? readProjectPath(files, assetList[i]!.uri) : Promise.resolve(undefined);
    reading.catch(() => undefined); // awaited below; a write failing first must not leave it unhandled
    return reading;
  };
  let reading = readAt(0);
  for (let i = 0; i < assetList.length; i++) {
    const asset = assetList[i]!;
    const bytes = await reading;
    reading = readAt(i + 1);
    const original = originalAssetName(asset) ?? null;
    const entry: AssetIndexEntry = {
      id: String(asset.id ?? ''),
      type: String(asset.type ?? ''),
      projectUri: String(asset.uri ?? ''),
      exportedPath: null,
      originalName: original,
      sha256: typeof asset.sha256 === 'string' ? asset.sha256 : null,
      sizeBytes: typeof asset.sizeBytes === 'number' ? asset.sizeBytes : null,
      presentInExport: false,
    };
    if (typeof asset.availability === 'string') entry.availability = asset.availability;
    if (bytes !== undefined) {
      const digest = await sha256Hex(bytes);
      const path = uniqueAssetPath(assetFileName(asset, digest), taken);
      Object.assign(entry, { exportedPath: path, sha256: digest, sizeBytes: bytes.length, presentInExport: true });
      const file: PlannedFile = { path, sizeBytes: bytes.length, sha256: digest };
      if (assets.keep) file.bytes = bytes;
      else await assets.write(path, bytes);
      out.push(file);
    }
    assetsIndex.push(entry);
  }
  out.push(await planned('assets-index.json', utf8(jsonText({ assets: assetsIndex }))));
  out.push(await planned('outline.md', utf8(courseOutlineMarkdown(doc))));
  out.push(await planned('variables.csv', utf8(exportVariablesCsv(doc, { includeReadOnly: true }).csv)));
  out.push(await planned('triggers.md', utf8(triggersMarkdown(doc))));
  out.push(await planned('history.md', utf8(historyMarkdown(doc, input.history))));

  const reportMd = await files.read(REPORT_MD_FILE);
  const reportJson = await files.read(REPORT_JSON_FILE);
  const source = isObject(doc.source) ? doc.source : {};
  const imported = source.format !== 'native' && source.format !== 'synthetic';
  const withReports = reportMd !== undefined || reportJson !== undefined || imported;
  if (withReports) {
    const summary = courseSummary(doc, 'implemented');
    out.push(await planned(REPORT_JSON_FILE, reportJson ?? utf8(jsonText(summary))));
    out.push(await planned(REPORT_MD_FILE, reportMd ?? utf8(input.importReportMarkdown(summary, doc))));
  }
  out.push(await planned(ZOZ_SCHEMA_FILE_NAME, utf8(await zozSchemaText())));
  const title = typeof doc.title === 'string' && doc.title !== '' ? doc.title : String(doc.id ?? '');
  const schemaVersion = typeof doc.schemaVersion === 'string' ? doc.schemaVersion : CURRENT_SCHEMA_VERSION;
  out.push(await planned('README.txt', utf8(exportReadme(title, schemaVersion, withReports))));

  out.sort((a, b) => compareExportPaths(a.path, b.path));
  const manifest: ExportManifest = {
    courseId: String(doc.id ?? ''),
    title: String(doc.title ?? ''),
    schemaVersion,
    format: {
      name: FORMAT_NAME,
      schemaVersion,
      schemaId: ZOZ_SCHEMA_ID,
      schemaFile: ZOZ_SCHEMA_FILE_NAME,
      schemaUrl: FORMAT_SCHEMA_URL,
      guideUrl: FORMAT_GUIDE_URL,
      licences: {
        schema: { spdx: 'MIT', name: 'MIT License', url: MIT_URL },
        guide: { spdx: 'CC-BY-4.0', name: 'Creative Commons Attribution 4.0 International', url: CC_BY_URL },
      },
    },
    files: out.map((f) => ({ path: f.path, sizeBytes: f.sizeBytes, sha256: f.sha256 })),
  };
  out.push(await planned(MANIFEST_FILE, utf8(jsonText(manifest))));
  out.sort((a, b) => compareExportPaths(a.path, b.path));
  return { files: out, manifest, assetsIndex };
}

/** Builds every file of the export in memory. */
export async function buildCourseDataExport(input: BuildCourseDataExportInput): Promise<CourseDataExport> {
  const plan = await planExport(input, { keep: true });
  return {
    files: plan.files.map((f) => ({ path: f.path, bytes: f.bytes! })),
    manifest: plan.manifest,
    assetsIndex: plan.assetsIndex,
  };
}

export const SEPARATE_FOLDER = 'Destination folder must be separate from the open project folder.';

export function nonEmptyDestination(count: number): string {
  return `Export destination must be an empty folder (found ${count} existing ${count === 1 ? 'file' : 'files'}).`;
}

export interface ExportCourseDataInput {
  doc: JsonObject;
  history: ExportHistory;
  sourceStore?: ProjectStore;
  destinationStore: ProjectStore;
  importReportMarkdown: ImportReportWriter;
  /** The open course has edits the project file does not hold yet: its own form is exported. */
  unsavedChanges?: boolean;
}

export interface WrittenCourseData {
  files: ExportManifest['files'];
  manifest: ExportManifest;
  assetsIndex: AssetIndexEntry[];
}

/** Checks the destination and writes the export into it; nothing is written to the source project. */
export async function exportCourseData(input: ExportCourseDataInput): Promise<WrittenCourseData> {
  const { sourceStore, destinationStore } = input;
  // The emptiness check comes first: the folder check may leave a marker in the destination for a moment.
  const existing = await rootEntryCount(destinationStore);
  if (sourceStore !== undefined && sourceStore === destinationStore) throw new Error(SEPARATE_FOLDER);
  if (existing > 0) throw new Error(nonEmptyDestination(existing));
  if (sourceStore !== undefined && (await destinationInsideProject(destinationStore, sourceStore)))
    throw new Error(SEPARATE_FOLDER);
  let rawCourseBytes: Uint8Array | undefined;
  if (sourceStore && !input.unsavedChanges && (await sourceStore.exists(COURSE_FILE)))
    rawCourseBytes = await sourceStore.readFile(COURSE_FILE);
  const plan = await planExport(
    {
      doc: input.doc,
      history: input.history,
      importReportMarkdown: input.importReportMarkdown,
      projectFiles: sourceStore ?? new Map(),
      ...(rawCourseBytes ? { rawCourseBytes } : {}),
    },
    // Assets are written as they are read, in course order; the rest follows in path order.
    // An export is a copy the author can make again, so asset names are not synced one by one.
    { keep: false, write: (path, bytes) => destinationStore.writeFile(path, bytes, { durableName: false }) },
  );
  // A failed write stops the export; the files already written stay.
  for (const file of plan.files) if (file.bytes) await destinationStore.writeFile(file.path, file.bytes);
  return {
    files: plan.files.map((f) => ({ path: f.path, sizeBytes: f.sizeBytes, sha256: f.sha256 })),
    manifest: plan.manifest,
    assetsIndex: plan.assetsIndex,
  };
}
