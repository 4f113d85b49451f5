// One build of the publish dialog: validate, make the package copy, build,
// read the zip back with the package check, and hash it.
import {
  lmsPackageFiles,
  webPackageFiles,
  zipPackageAsync,
  checkLmsPackage,
  checkWebPackage,
  collectCourseFontFiles,
  collectPackageAssets,
  isValidAbsoluteIri,
  type AssetStore,
  type FontSource,
  type PublishStandard,
  type PublishWarning,
} from '@dunmarrow/publisher';
import { validateDocument, type ValidationIssue } from '@dunmarrow/zoz';

import { packageFileName } from './file-name';

export const INVALID_ACTIVITY_ID =
  'Activity ID must be a valid absolute IRI with a scheme and no whitespace or credentials.';
export const EXAMPLE_ACTIVITY_ID = 'https://example.com/courses/my-course';

export function blankActivityIdMessage(standard: 'xapi' | 'cmi5'): string {
  return `Enter an absolute Activity ID (IRI) to build an ${standard === 'xapi' ? 'xAPI' : 'cmi5'} package (for example, ${EXAMPLE_ACTIVITY_ID}).`;
}

/** Why an activity id cannot be used, or null when it can. */
export function activityIdProblem(standard: 'xapi' | 'cmi5', id: string): string | null {
  if (id.trim() === '') return blankActivityIdMessage(standard);
  return isValidAbsoluteIri(id) ? null : INVALID_ACTIVITY_ID;
}

export function completionUnknownWarning(doc: any): PublishWarning | null {
  if (doc?.tracking?.completion?.criterion !== undefined) return null;
  return {
    code: 'completion-unknown',
    path: '/tracking/completion',
    message:
      'This course has no completion rule of its own, so the published package uses the default for the tool it came from: Captivate, all slides viewed or the quiz finished; Storyline, all slides viewed; anything else, the last slide reached.',
  };
}

/** The scripts a package carries, shipped beside the editor page. */
export interface PackageScripts {
  classicRuntime(): Promise<Uint8Array>;
  moduleRuntime(): Promise<Uint8Array>;
  adapter(standard: Exclude<PublishStandard, 'web'>): Promise<Uint8Array>;
}

export interface BuildRequest {
  document: unknown;
  store: AssetStore;
  standard: PublishStandard;
  activityId: string;
  fonts: FontSource;
  scripts: PackageScripts;
  now?: Date;
  /** False once the dialog closed or a newer build started; later steps then stop. */
  current(): boolean;
}

export interface BuildOutcome {
  validationErrors: ValidationIssue[];
  activityIdProblem: string | null;
  warnings: PublishWarning[];
  check: { ok: boolean; problems: string[] } | null;
  files: string[];
  zip: Uint8Array | null;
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

/** Null when the build was overtaken; a thrown failure is the build error. */
export async function runBuild(request: BuildRequest): Promise<BuildOutcome | null> {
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
  const assets = await collectPackageAssets(copy, request.store);
  const fontFiles = collectCourseFontFiles(copy, request.fonts);
  if (!request.current()) return null;
  const now = request.now ?? new Date();
  let built: { zip: Uint8Array; files: string[]; warnings: PublishWarning[] };
  let check: { ok: boolean; problems: string[] };
  if (standard === 'web') {
    const files = webPackageFiles(
      { document: copy, assets, fontFiles, runtimeBundle: await request.scripts.moduleRuntime(), zipDate: now },
      false,
    );
    built = {
      zip: await zipPackageAsync(files.entries, files.files, now),
      files: files.files,
      warnings: files.warnings,
    };
    const web = checkWebPackage(built.zip);
    check = { ok: web.valid, problems: web.errors };
  } else {
    const [runtimeScript, adapterBundle] = await Promise.all([
      request.scripts.classicRuntime(),
      request.scripts.adapter(standard),
    ]);
    const files = lmsPackageFiles({
      document: copy,
      assets,
      fontFiles,
      runtimeScript,
      adapterBundle,
      standard,
      zipDate: now,
    });
    built = {
      zip: await zipPackageAsync(files.entries, files.files, now),
      files: files.files,
      warnings: files.warnings,
    };
    check = checkLmsPackage(built.zip, { standard });
  }
  const outcome: BuildOutcome = { ...empty, warnings: built.warnings, check, files: built.files };
  if (!check.ok) return outcome;
  const sha256 = await sha256Hex(built.zip);
  if (!request.current()) return null;
  const doc = request.document as { title?: unknown; id?: unknown };
  return { ...outcome, zip: built.zip, sha256, fileName: packageFileName(doc.title, doc.id, standard) };
}
