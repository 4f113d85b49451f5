// Turns a valid course, its asset bytes and the course fonts into an LMS zip.
import { bundleCourseFonts } from '../fonts/bundle';
import { courseProblems, unknownScriptObjects } from './course-checks';
import { scormSchemaFiles } from './schemas';
import type { ValidationIssue } from '@dunmarrow/zoz';
import { cmi5Xml, scorm12Manifest, scorm2004Manifest, tincanXml, type ManifestResult } from '../manifest';
import type { LmsStandard, PublishDocument, PublishStandard, PublishWarning } from '../types';
import { courseDataScript, lmsLaunchPage } from './launch';
import { isModuleRuntime } from './runtime-script';
import { normalizePackageAssets, type AssetMap } from './normalize';
import { LMS_STANDARD_TABLE, isLmsStandard } from './standards';
import { NameClaims, PackageError, compareUtf8, packageEntryName } from './uri';
import { zipPackage } from './zip';
import { type PackageBytes } from './zip-stream';

export { MODULE_RUNTIME_ERROR, isModuleRuntime } from './runtime-script';
import { MODULE_RUNTIME_ERROR } from './runtime-script';
export const INVALID_COURSE_ERROR = 'Cannot publish invalid ZOZ';

/** The course failed validation; `problems` says where and why. */
export class InvalidCourseError extends PackageError {
  constructor(readonly problems: ValidationIssue[]) {
    super(INVALID_COURSE_ERROR);
    this.name = 'InvalidCourseError';
  }
}

export interface PackageBuildInput {
  document: PublishDocument;
  assets: AssetMap;
  fontFiles: Map<string, Uint8Array>;
  runtimeScript: Uint8Array;
  adapterBundle: Uint8Array;
  standard?: PublishStandard;
  zipDate?: Date;
}

export interface PackageResult {
  zip: Uint8Array;
  files: string[];
  warnings: PublishWarning[];
}

export interface PackageEntries<B extends PackageBytes = Uint8Array> {
  entries: Map<string, B | Uint8Array>;
  warnings: PublishWarning[];
  fontStylesheet: boolean;
}

const MESSAGES = {
  external: 'The external asset remains a URL in ZOZ. It is not packaged or loaded by the offline launch.',
  bundled:
    'The asset remains inside its supplied archive. The offline player cannot resolve archive members and shows a placeholder.',
  unknown: 'The source does not state whether this asset is available; no file availability was inferred.',
  unavailable: 'The asset file is unavailable and was omitted from the package.',
  sourceMissing: 'The source records this asset as missing; no file was packaged.',
};

const encoder = new TextEncoder();

export function collectPackageEntries<B extends PackageBytes = Uint8Array>(
  doc: PublishDocument,
  assets: Map<string, B>,
  fontFiles: Map<string, Uint8Array>,
  /** Further names the package will carry at its root (the SCORM schema files). */
  reserved: Iterable<string> = [],
): PackageEntries<B> {
  const problems = courseProblems(doc);
  if (problems.length > 0) throw new InvalidCourseError(problems);
  const entries = new Map<string, B | Uint8Array>();
  const warnings: PublishWarning[] = [];
  const claims = new NameClaims(reserved);

  // Files are read under the URI as written and packaged under the name it decodes to.
  const take = (uri: string, pointer: string) => {
    const name = packageEntryName(uri);
    if (!claims.claim(name)) return;
    const bytes = assets.get(uri);
    if (bytes === undefined) warnings.push({ code: 'asset-missing', path: pointer, message: MESSAGES.unavailable });
    else entries.set(name, bytes);
  };

  const list: any[] = Array.isArray(doc.assets) ? doc.assets : [];
  list.forEach((asset, index) => {
    const pointer = `/assets/${index}`;
    const availability = asset?.availability;
    if (availability === 'external') {
      warnings.push({ code: 'asset-external', path: `${pointer}/uri`, message: MESSAGES.external });
      return;
    }
    const variants: any[] = Array.isArray(asset?.variants) ? asset.variants : [];
    // A missing asset packages nothing, so its address names no package file to check: an
    // imported course whose source recorded, say, an inline data: picture still publishes.
    if (availability !== 'missing') {
      if (asset?.uri !== undefined) packageEntryName(asset.uri);
      if (asset?.containerUri !== undefined) packageEntryName(asset.containerUri);
      for (const v of variants) if (v?.uri !== undefined) packageEntryName(v.uri);
    }
    switch (availability) {
      case 'present':
        if (typeof asset.uri === 'string') take(asset.uri, `${pointer}/uri`);
        variants.forEach((v, i) => {
          if (typeof v?.uri === 'string') take(v.uri, `${pointer}/variants/${i}/uri`);
        });
        break;
      case 'bundled':
        if (typeof asset.containerUri === 'string') take(asset.containerUri, `${pointer}/containerUri`);
        warnings.push({ code: 'asset-bundled-unresolved', path: pointer, message: MESSAGES.bundled });
        break;
      case 'missing':
        warnings.push({ code: 'asset-missing', path: `${pointer}/uri`, message: MESSAGES.sourceMissing });
        break;
      default:
        warnings.push({ code: 'asset-availability-unknown', path: pointer, message: MESSAGES.unknown });
    }
  });

  for (const finding of unknownScriptObjects(doc)) {
    warnings.push({ code: 'script-unknown-object', path: finding.path, message: finding.message });
  }

  const fonts = bundleCourseFonts(doc, fontFiles);
  for (const [name, bytes] of fonts.entries) entries.set(name, bytes);
  warnings.push(...fonts.warnings);
  return { entries, warnings, fontStylesheet: fonts.families.length > 0 };
}

function manifestFor(standard: LmsStandard, doc: PublishDocument, files: string[]): ManifestResult {
  switch (standard) {
    case 'scorm12':
      return scorm12Manifest(doc, files);
    case 'scorm2004':
      return scorm2004Manifest(doc, files);
    case 'xapi':
      return tincanXml(doc);
    case 'cmi5':
      return cmi5Xml(doc);
  }
}

/** The course document as stored in a project: JSON indented by two spaces and a final line feed. */
export function courseJson(doc: PublishDocument): string {
  return JSON.stringify(doc, null, 2) + '\n';
}

export interface PackageFiles<B extends PackageBytes = Uint8Array> {
  entries: Map<string, B | Uint8Array>;
  files: string[];
  warnings: PublishWarning[];
}

/** Every file of the package, in zip order, with the asset files as the store gave them. */
export function lmsPackageFiles<B extends PackageBytes = Uint8Array>(
  input: Omit<PackageBuildInput, 'assets'> & { assets: Map<string, B> },
): PackageFiles<B> {
  const normalized = normalizePackageAssets(input.document, input.assets);
  const doc = normalized.document;
  const standard = input.standard ?? 'scorm12';
  if (!isLmsStandard(standard)) throw new PackageError(`Unsupported publish standard: ${String(standard)}`);
  const info = LMS_STANDARD_TABLE[standard];
  const schemas =
    standard === 'scorm12' || standard === 'scorm2004' ? scormSchemaFiles(standard) : new Map<string, string>();

  const collected = collectPackageEntries(doc, normalized.assets, input.fontFiles, schemas.keys());
  const entries = collected.entries;
  // The controlling documents sit at the root, where the manifest's schema locations point.
  for (const [name, text] of schemas) entries.set(name, encoder.encode(text));
  const warnings = [...collected.warnings];
  entries.set(
    'index.html',
    encoder.encode(lmsLaunchPage(standard, { fontStylesheet: collected.fontStylesheet, language: doc.language })),
  );

  if (isModuleRuntime(new TextDecoder().decode(input.runtimeScript))) throw new PackageError(MODULE_RUNTIME_ERROR);
  entries.set('runtime.js', input.runtimeScript);
  entries.set(info.adapterFile, input.adapterBundle);
  entries.set('course-data.js', encoder.encode(courseDataScript(doc)));
  entries.set('course.zoz.json', encoder.encode(courseJson(doc)));

  const files = [...entries.keys(), info.manifestFile].sort(compareUtf8);
  const manifest = manifestFor(standard, doc, files);
  warnings.push(...manifest.warnings);
  entries.set(info.manifestFile, encoder.encode(manifest.text));
  return { entries, files, warnings };
}

export function buildLmsPackage(input: PackageBuildInput): PackageResult {
  const built = lmsPackageFiles(input);
  return { zip: zipPackage(built.entries, built.files, input.zipDate), files: built.files, warnings: built.warnings };
}
