// One build of the publish dialog: validate, make the package copy, build,
// read the zip back with the package check, and hash it.
import {
  lmsPackageFiles,
  webPackageFiles,
  writeZipStream,
  zipPackageAsync,
  RetainedPackage,
  checkLmsPackage,
  checkWebPackage,
  collectCourseFontFiles,
  collectPackageAssetFiles,
  isValidAbsoluteIri,
  type AssetStore,
  type FontSource,
  type PackageBytes,
  type ZipSource,
  type PublishStandard,
  type PublishWarning,
} from '@dunmarrow/publisher';
import { loadSchemaValidators, validateDocument, type ValidationIssue } from '@dunmarrow/zoz';

import { EXAMPLE_ACTIVITY_ID } from './dialog-terms';
import { packageFileName } from './file-name';

export { EXAMPLE_ACTIVITY_ID, completionUnknownWarning } from './dialog-terms';

export const INVALID_ACTIVITY_ID =
  'Activity ID must be a valid absolute IRI with a scheme and no whitespace or credentials.';

export function blankActivityIdMessage(standard: 'xapi' | 'cmi5'): string {
  return `Enter an absolute Activity ID (IRI) to build an ${standard === 'xapi' ? 'xAPI' : 'cmi5'} package (for example, ${EXAMPLE_ACTIVITY_ID}).`;
}

/** Why an activity id cannot be used, or null when it can. */
export function activityIdProblem(standard: 'xapi' | 'cmi5', id: string): string | null {
  if (id.trim() === '') return blankActivityIdMessage(standard);
  return isValidAbsoluteIri(id) ? null : INVALID_ACTIVITY_ID;
}

/** The scripts a package carries, shipped beside the editor page. */
export interface PackageScripts {
  classicRuntime(): Promise<Uint8Array>;
  moduleRuntime(): Promise<Uint8Array>;
  adapter(standard: Exclude<PublishStandard, 'web'>): Promise<Uint8Array>;
}

/** A built package: its size, and its bytes when they are wanted whole (a browser download, an upload). */
export interface BuiltPackage {
  size: number;
  bytes(): Promise<Uint8Array>;
}

/** One package streaming out as it is built. */
export interface PackageWriter {
  write(chunk: Uint8Array): Promise<void>;
  /** Every chunk is written: the package as stored and its SHA-256. */
  finish(): Promise<{ pkg: BuiltPackage; sha256: string }>;
  /** Drops a package that will not be used (overtaken, or refused by the check). */
  discard(): Promise<void>;
}

/** Where builds write their packages instead of memory (the desktop: a prepared file). */
export interface PackageOutput {
  begin(): Promise<PackageWriter>;
  /** Drops a finished package once the dialog no longer offers it. */
  discard(pkg: BuiltPackage): Promise<void>;
}

export interface BuildRequest {
  document: unknown;
  store: AssetStore;
  standard: PublishStandard;
  activityId: string;
  fonts: FontSource;
  scripts: PackageScripts;
  now?: Date;
  /** Where the package goes as it is built; in memory when absent. */
  output?: PackageOutput;
  /** False once the dialog closed or a newer build started; later steps then stop. */
  current(): boolean;
}

export interface BuildOutcome {
  validationErrors: ValidationIssue[];
  activityIdProblem: string | null;
  warnings: PublishWarning[];
  check: { ok: boolean; problems: string[] } | null;
  files: string[];
  zip: BuiltPackage | null;
  fileName: string;
  sha256: string;
}

const issues = (doc: unknown): ValidationIssue[] => {
  const result = validateDocument(doc);
  return [...result.schemaErrors, ...result.semanticErrors];
};

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** The document as it goes into the package; the open project is never changed. */
export function packageCopy(doc: any, standard: PublishStandard, activityId: string): any {
  if (standard !== 'xapi' && standard !== 'cmi5') return doc;
  const copy = structuredClone(doc);
  const tracking = { ...(copy.tracking ?? {}) };
  tracking.packaging = standard;
  tracking.xapi = { ...(tracking.xapi ?? {}), activityId };
  if (standard === 'cmi5') tracking.xapi.manifestFile = 'cmi5.xml';
  copy.tracking = tracking;
  return copy;
}

type Check = { ok: boolean; problems: string[] };

/**
 * Zips the entries, checks the package and hashes it: in memory, or streamed to the output with
 * the check reading what was kept of the stream. Null when the check refused it (then `check` says why).
 */
async function zipChecked(
  entries: Map<string, PackageBytes>,
  names: string[],
  now: Date,
  checkOf: (zip: Uint8Array | ZipSource) => Check,
  output: PackageOutput | undefined,
): Promise<{ check: Check; pkg: BuiltPackage | null; sha256: string }> {
  if (!output) {
    const zip = await zipPackageAsync(entries, names, now);
    const check = checkOf(zip);
    if (!check.ok) return { check, pkg: null, sha256: '' };
    return { check, pkg: { size: zip.length, bytes: async () => zip }, sha256: await sha256Hex(zip) };
  }
  const writer = await output.begin();
  try {
    const kept = new RetainedPackage();
    await writeZipStream(
      entries,
      names,
      async (chunk) => {
        kept.take(chunk);
        await writer.write(chunk);
      },
      now,
    );
    const check = checkOf(kept.source());
    if (!check.ok) {
      await writer.discard();
      return { check, pkg: null, sha256: '' };
    }
    const { pkg, sha256 } = await writer.finish();
    return { check, pkg, sha256 };
  } catch (err) {
    await writer.discard();
    throw err;
  }
}

/** Null when the build was overtaken; a thrown failure is the build error. */
export async function runBuild(request: BuildRequest): Promise<BuildOutcome | null> {
  await loadSchemaValidators();
  const empty: BuildOutcome = {
    validationErrors: [],
    activityIdProblem: null,
    warnings: [],
    check: null,
    files: [],
    zip: null,
    fileName: '',
    sha256: '',
  };
  const errors = issues(request.document);
  if (errors.length > 0) return { ...empty, validationErrors: errors };
  const { standard } = request;
  if (standard === 'xapi' || standard === 'cmi5') {
    const problem = activityIdProblem(standard, request.activityId);
    if (problem) return { ...empty, activityIdProblem: problem };
  }
  const copy = packageCopy(request.document, standard, request.activityId.trim());
  if (copy !== request.document) {
    const copyErrors = issues(copy);
    if (copyErrors.length > 0) return { ...empty, validationErrors: copyErrors };
  }
  // Asset files are read one at a time as the zip writer reaches them.
  const assets = await collectPackageAssetFiles(copy, request.store);
  const fontFiles = collectCourseFontFiles(copy, request.fonts);
  if (!request.current()) return null;
  const now = request.now ?? new Date();
  let files: { entries: Map<string, PackageBytes>; files: string[]; warnings: PublishWarning[] };
  let checkOf: (zip: Uint8Array | ZipSource) => Check;
  if (standard === 'web') {
    files = webPackageFiles(
      { document: copy, assets, fontFiles, runtimeBundle: await request.scripts.moduleRuntime(), zipDate: now },
      false,
    );
    checkOf = (zip) => {
      const web = checkWebPackage(zip);
      return { ok: web.valid, problems: web.errors };
    };
  } else {
    const [runtimeScript, adapterBundle] = await Promise.all([
      request.scripts.classicRuntime(),
      request.scripts.adapter(standard),
    ]);
    files = lmsPackageFiles({
      document: copy,
      assets,
      fontFiles,
      runtimeScript,
      adapterBundle,
      standard,
      zipDate: now,
    });
    checkOf = (zip) => checkLmsPackage(zip, { standard });
  }
  const built = await zipChecked(files.entries, files.files, now, checkOf, request.output);
  const outcome: BuildOutcome = { ...empty, warnings: files.warnings, check: built.check, files: files.files };
  if (!built.pkg) return outcome;
  if (!request.current()) {
    await request.output?.discard(built.pkg);
    return null;
  }
  const doc = request.document as { title?: unknown; id?: unknown };
  return { ...outcome, zip: built.pkg, sha256: built.sha256, fileName: packageFileName(doc.title, doc.id, standard) };
}
