// The convert step of the command line: import, place the media, write the project folder.
import { mkdir, readdir, rm, stat } from 'node:fs/promises';
import { basename, resolve } from 'node:path';
import { ensureCourseFile, FolderProjectStore, writeInitialProject } from '@dunmarrow/ops';
import {
  buildFidelityReport,
  ImporterValidationBugError,
  planAssetCopies,
  runCourseImport,
  writeFidelityReportJson,
  writeFidelityReportMarkdown,
  type FidelityReport,
  type ImportResult,
  type PackageReader,
} from '../src/index.js';
import { nodeFolderFileSystem } from './node-files.js';

export interface ConvertInput {
  reader: PackageReader;
  fileName: string;
  sourceSha256?: string;
}

export interface Converted {
  /** The absolute project folder written. */
  target: string;
  result: ImportResult;
  report: FidelityReport;
}

async function isFolder(path: string): Promise<boolean> {
  return stat(path).then(
    (s) => s.isDirectory(),
    () => false,
  );
}

/** Writes the project; a failed convert leaves no folder behind that it made. */
export async function convertToProject(
  input: ConvertInput,
  output: string,
  progress: (message: string) => void = () => undefined,
): Promise<Converted> {
  const target = resolve(output);
  const existed = await isFolder(target);
  if (existed && (await readdir(target)).length > 0)
    throw new Error(`Choose an empty or new output folder; ${target} already holds files.`);
  try {
    const result = await runCourseImport(input.reader, {
      fileName: input.fileName,
      ...(input.sourceSha256 ? { sourceSha256: input.sourceSha256 } : {}),
      onProgress: (p) => progress(p.message),
    });
    if (!result.validation.valid)
      throw new ImporterValidationBugError(result.validation.schemaErrors, result.validation.semanticErrors);
    const { document, assetCopies } = await planAssetCopies(result.document, input.reader, result.kind, result.assets);
    const report = (result.fidelity as FidelityReport | undefined) ?? buildFidelityReport(document);
    await mkdir(target, { recursive: true });
    const store = new FolderProjectStore(target, { fs: nodeFolderFileSystem });
    await writeInitialProject(store, {
      document,
      assetCopies,
      createdAt: new Date().toISOString(),
      fidelityMarkdown: writeFidelityReportMarkdown(report),
      fidelityJson: writeFidelityReportJson(report),
    });
    await ensureCourseFile(store, basename(target));
    return { target, result, report };
  } catch (error) {
    if (existed) {
      for (const name of await readdir(target).catch(() => [] as string[]))
        await rm(resolve(target, name), { recursive: true, force: true });
    } else await rm(target, { recursive: true, force: true });
    throw error;
  }
}
