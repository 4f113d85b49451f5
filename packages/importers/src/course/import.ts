// The inspect and import steps of the import worker.
import type { RootOptions } from '../detect/subroot.js';
import { acceptedCrcMismatchesOf } from '../package/zip.js';
import { isPackageReader, type PackageReader } from '../package/reader.js';
import { compareCodeUnits } from '../package/paths.js';
import { buildFidelityReport, type FidelityReport } from '../report/fidelity.js';
import type { TextRunCounts } from '../report/text-runs.js';
import { packageEntriesHash, sha256Hex } from './hash.js';
import { COURSE_IMPORTERS, type ImporterOutput } from './dispatch.js';
import { ImporterMissingError, UnsupportedCourseFileError } from './errors.js';
import { identifyCourseFile, openCourseInput, type Identification } from './identify.js';
import { KIND_PHRASES, lastSegment, OUT_OF_SCOPE_TOOLS, type CourseKind } from './kinds.js';
import { formatLabel } from './kinds.js';
import { validateDocument, loadSchemaValidators } from '@dunmarrow/zoz';
import { cancellationError, throwIfAborted } from './cancel.js';

export { cancellationError, throwIfAborted };

export interface ImportResult {
  kind: CourseKind;
  document: Record<string, unknown>;
  assets: Map<string, Uint8Array>;
  /** Package files to copy unchanged, named instead of read when the caller asked for that. */
  packageAssets?: string[];
  fidelity: FidelityReport | unknown;
  warnings: string[];
  /** Present for importers that count the source's text runs. */
  textRuns?: TextRunCounts;
}

export interface ImportOptions {
  fileName?: string;
  title?: string;
  sourceSha256?: string;
  acceptedCrcMismatches?: string[];
  rootOptions?: RootOptions;
  /** Name the package files to copy in `packageAssets` rather than read them into `assets`. */
  packageAssetsByPath?: boolean;
}

function refuseUnknown(identification: Identification, fileName: string | undefined, atImport: boolean): never {
  const { detectedTool = 'unknown', detectedToolLabel, courseFormat = '' } = identification.detail;
  const fields = {
    kind: 'unknown' as const,
    detectedTool,
    courseFormat,
    ...(detectedToolLabel ? { detectedToolLabel } : {}),
  };
  if ((OUT_OF_SCOPE_TOOLS as readonly string[]).includes(detectedTool)) {
    throw new UnsupportedCourseFileError(
      'OUT_OF_SCOPE_COURSE_TOOL',
      `Refusing to import out-of-scope course package: detected tool "${detectedTool}"${detectedToolLabel ? ` (${detectedToolLabel})` : ''} is out of scope for v1.`,
      fields,
    );
  }
  const segment = fileName ? lastSegment(fileName) : '';
  const dot = segment.lastIndexOf('.');
  const extension = dot > 0 ? segment.slice(dot).toLowerCase() : '';
  const named: Record<string, string> = {
    '.story': KIND_PHRASES.story,
    '.cptx': KIND_PHRASES.cptx,
    '.cpt': KIND_PHRASES.cpt,
    '.pptx': KIND_PHRASES.pptx,
  };
  if (atImport && named[extension]) {
    throw new UnsupportedCourseFileError(
      'UNKNOWN_COURSE_FILE',
      `This file is named ${extension}, but its contents are not ${named[extension]} or any other course format Pelmar can read (detected tool "${detectedTool}", ${courseFormat}).`,
      fields,
    );
  }
  throw new UnsupportedCourseFileError(
    'UNKNOWN_COURSE_FILE',
    `Refusing to import unrecognized course package: detected tool "${detectedTool}" (${courseFormat}).`,
    fields,
  );
}

export async function importCourseFile(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: ImportOptions = {},
): Promise<ImportResult> {
  await loadSchemaValidators();
  const fromBytes = !isPackageReader(input);
  const reader = await Promise.resolve().then(() => openCourseInput(input));
  const identification = await identifyCourseFile(reader, {
    ...(options.fileName !== undefined ? { fileName: options.fileName } : {}),
    ...(options.rootOptions ? { rootOptions: options.rootOptions } : {}),
  });
  const kind = identification.kind;
  if (kind === 'unknown') refuseUnknown(identification, options.fileName, true);
  const entry = COURSE_IMPORTERS[kind];
  if (!entry.run) throw new ImporterMissingError(kind, entry.importer);

  let packageHash: string | undefined;
  if (kind === 'story') {
    if (fromBytes)
      packageHash = await sha256Hex(input instanceof Uint8Array ? input : new Uint8Array(input as ArrayBuffer));
    else if (options.sourceSha256 !== undefined) {
      const given = options.sourceSha256.trim().toLowerCase();
      if (!/^[0-9a-f]{64}$/.test(given)) throw new Error('sourceSha256 must be 64 hexadecimal characters.');
      packageHash = given;
    } else packageHash = await packageEntriesHash(reader);
  }
  const published = kind === 'storyline-published' || kind === 'captivate-published' || kind === 'rise-published';
  let output: ImporterOutput;
  try {
    output = await entry.run({
      reader,
      identification,
      ...(options.title !== undefined && (kind === 'story' || kind === 'cptx' || kind === 'cpt')
        ? { title: options.title }
        : {}),
      ...(packageHash ? { packageHash } : {}),
      ...(options.rootOptions ? { rootOptions: options.rootOptions } : {}),
    });
  } catch (error) {
    if (kind === 'rise-published' && error instanceof Error && error.name === 'RiseCourseDataError') {
      throw new UnsupportedCourseFileError(
        'INVALID_COURSE_ARCHIVE',
        `This looks like an Articulate Rise package, but its course content could not be read: ${error.message}`,
        { kind, cause: error },
      );
    }
    throw error;
  }
  const document = output.document;
  if (options.title !== undefined && (kind === 'pptx' || kind === 'rise-published')) document.title = options.title;

  const assets = new Map(output.assets ?? []);
  const byPath = options.packageAssetsByPath === true && !published;
  if (!byPath) for (const part of output.packageAssets ?? []) assets.set(part, await reader.readBytes(part));

  let fidelity: unknown = output.fidelity;
  const omissions = (document.omissions as Array<Record<string, unknown>> | undefined) ?? [];
  if (kind === 'cpt' || kind === 'cptx') {
    const stale = [...new Set([...acceptedCrcMismatchesOf(reader), ...(options.acceptedCrcMismatches ?? [])])].sort(
      compareCodeUnits,
    );
    for (const path of stale) {
      omissions.push({
        path: '',
        reason: 'invalidSource',
        aspect: 'content',
        message: `package.stale-checksum: ${path}`,
      });
    }
  }
  const mismatch = identification.detail.fileNameMismatch;
  if (mismatch) {
    omissions.push({
      path: '',
      reason: 'ambiguous',
      aspect: 'structure',
      message: `package.extension-mismatch: named ${mismatch.extension}, imported as ${KIND_PHRASES[kind]}`,
    });
  }
  if (omissions.length) document.omissions = omissions;
  if (fidelity === undefined || mismatch || kind === 'story' || kind === 'cpt' || kind === 'cptx') {
    fidelity = buildFidelityReport(document as never, 'implemented');
  }
  return {
    kind,
    document,
    assets: published ? new Map() : assets,
    ...(byPath && output.packageAssets?.length ? { packageAssets: [...output.packageAssets] } : {}),
    fidelity,
    warnings: published ? [...(identification.detail.detection?.warnings ?? [])] : [],
    ...(output.textRuns ? { textRuns: output.textRuns } : {}),
  };
}

export interface ImportInspection {
  kind: CourseKind;
  formatLabel: string;
  fileName: string;
  requiresTitle: boolean;
  defaultTitle: string;
  titleSource: 'file' | 'fileName';
  embeddedTitle?: string;
  identification: Identification;
}

export interface ProgressMessage {
  stage: 'detecting' | 'importing' | 'validating';
  message: string;
}

export interface StepOptions {
  fileName?: string;
  sourceSha256?: string;
  signal?: AbortSignal;
  onProgress?: (progress: ProgressMessage) => void;
}

export function titleFromFileName(fileName: string | undefined): string {
  const name = lastSegment(fileName ?? '').trim();
  if (!name) return '';
  const known = /\.(story|cptx|cpt|pptx|zip)$/i.exec(name);
  if (known) return name.slice(0, known.index).trim();
  const ext = /(?<=.)\.[^./\\]+$/.exec(name);
  return ext ? name.slice(0, ext.index).trim() : name;
}

export async function inspectCourseFile(reader: PackageReader, options: StepOptions = {}): Promise<ImportInspection> {
  await loadSchemaValidators();
  throwIfAborted(options.signal);
  options.onProgress?.({ stage: 'detecting', message: 'Detecting course format…' });
  const identification = await identifyCourseFile(
    reader,
    options.fileName !== undefined ? { fileName: options.fileName } : {},
  );
  throwIfAborted(options.signal);
  if (identification.kind === 'unknown') refuseUnknown(identification, options.fileName, false);
  const fileName = (options.fileName ?? '').trim();
  const inspection: ImportInspection = {
    kind: identification.kind,
    formatLabel: formatLabel(identification.kind, identification.detail),
    fileName,
    requiresTitle: identification.kind === 'story',
    defaultTitle: titleFromFileName(fileName),
    titleSource: 'fileName',
    identification,
  };
  if (identification.kind === 'story') {
    try {
      const result = await importCourseFile(reader, {
        ...(options.fileName !== undefined ? { fileName: options.fileName } : {}),
        ...(options.sourceSha256 !== undefined ? { sourceSha256: options.sourceSha256 } : {}),
      });
      const title = typeof result.document.title === 'string' ? result.document.title.trim() : '';
      if (title) {
        inspection.defaultTitle = title;
        inspection.embeddedTitle = title;
        inspection.titleSource = 'file';
      }
    } catch (error) {
      if ((error as { code?: unknown })?.code !== 'title-unknown') throw error;
    }
    throwIfAborted(options.signal);
  }
  return inspection;
}

export interface CourseValidation {
  valid: boolean;
  schemaErrors: Array<{ path: string; message: string }>;
  semanticErrors: Array<{ path: string; message: string }>;
}

export async function runCourseImport(
  reader: PackageReader,
  options: StepOptions & {
    title?: string;
    acceptedCrcMismatches?: string[];
    validate?: (document: unknown) => CourseValidation;
  } = {},
): Promise<ImportResult & { validation: CourseValidation }> {
  await loadSchemaValidators();
  throwIfAborted(options.signal);
  options.onProgress?.({ stage: 'detecting', message: 'Detecting course format…' });
  await identifyCourseFile(reader, options.fileName !== undefined ? { fileName: options.fileName } : {});
  throwIfAborted(options.signal);
  options.onProgress?.({ stage: 'importing', message: 'Importing course content…' });
  const result = await importCourseFile(reader, {
    ...(options.fileName !== undefined ? { fileName: options.fileName } : {}),
    ...(options.title !== undefined ? { title: options.title } : {}),
    ...(options.sourceSha256 !== undefined ? { sourceSha256: options.sourceSha256 } : {}),
    ...(options.acceptedCrcMismatches?.length ? { acceptedCrcMismatches: options.acceptedCrcMismatches } : {}),
    // The caller places the assets from its own reader over the same files, so unchanged package
    // files need not be read here and carried back.
    packageAssetsByPath: true,
  });
  throwIfAborted(options.signal);
  options.onProgress?.({ stage: 'validating', message: 'Checking the imported course…' });
  const validation = (options.validate ?? validateDocument)(result.document);
  throwIfAborted(options.signal);
  return { ...result, validation };
}
