export type { PublishStandard, LmsStandard, PublishWarning, PublishDocument } from './types';
export {
  buildLmsPackage,
  lmsPackageFiles,
  collectPackageEntries,
  InvalidCourseError,
  INVALID_COURSE_ERROR,
  isModuleRuntime,
  MODULE_RUNTIME_ERROR,
  type PackageBuildInput,
  type PackageResult,
  type PackageEntries,
} from './package/builder';
export {
  checkPackageUri,
  isSafePackageUri,
  compareUtf8,
  encodePackageHref,
  decodePackageHref,
  packageEntryName,
  RESERVED_PACKAGE_NAMES,
  PackageError,
} from './package/uri';
export { packageReferenceProblems } from './package/references';
export { scormSchemaFiles, SCHEMA_LOCATIONS } from './package/schemas';
export { courseProblems, unknownScriptObjects } from './package/course-checks';
export { packageZipDate, zipPackage } from './package/zip';
export { writeZipStream, zipPackageAsync, type LazyFile, type PackageBytes, type ZipSink } from './package/zip-stream';
export { LMS_STANDARD_TABLE, isLmsStandard } from './package/standards';
export { lmsLaunchPage, courseDataScript, readCourseDataScript, NOT_FOUND_MESSAGES } from './package/launch';
export {
  normalizePackageAssets,
  relocateForeignPlayerAssets,
  fixMediaExtensions,
  isForeignPlayerPath,
} from './package/normalize';
export { collectPackageAssets, collectPackageAssetFiles, type AssetStore } from './package/assets';
export { bundleCourseFonts, collectCourseFontFiles, type FontSource } from './fonts/bundle';
export * from './manifest';
export { findScorm12Api, findScorm2004Api, discoverApi } from './lms/discover';
export { invokeScorm, scormString } from './lms/returns';
export { createScorm12Adapter } from './lms/scorm12-adapter';
export { createScorm2004Adapter } from './lms/scorm2004-adapter';
export * from './web';
export { parseXapiLaunch, discoverXapiLaunch, normalizeActor, type XapiLaunch, type Actor } from './lms/xapi-launch';
export { parseCmi5Launch, discoverCmi5Launch, type Cmi5Launch } from './lms/cmi5-launch';
export { isValidAbsoluteIri } from './lms/launch-address';
export { createXapiAdapter } from './lms/xapi-adapter';
export { createCmi5Adapter, CMI5_LAUNCH_INVALID } from './lms/cmi5-adapter';
export { formatAuthHeaderValue, scrubToken } from './lms/cmi5-token';
export { XAPI_VERSION } from './lms/lrs-transport';
export { RESUME_STATE_ID, type LrsAdapter } from './lms/lrs-adapter';
export { checkLmsPackage, type LmsCheckResult } from './check/lms-check';
export { checkWebPackage, type WebCheckResult } from './check/web-check';
export { RetainedPackage, type ZipSource } from './check/retained';
export { checkScorm2004Items } from './check/manifest-checks';
export { CREDENTIAL_PATTERN } from './check/credentials';
export { decodeXmlText, topLevelElements } from './check/xml-text';
export { buildScanDocument, type ScanStep } from './a11y/scan-document';
export { compactAxeResult, summarizeAxeResult, mergeScanResults, criterionOf, levelOf } from './a11y/axe-results';
export {
  accessibilityScan,
  runAxe,
  WCAG_RULE_TAGS,
  ACCESSIBILITY_REPORT_FILE,
  accessibilityReportText,
  type AccessibilityReport,
} from './a11y/scan';
export * from './archive';
