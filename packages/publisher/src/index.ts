export type { PublishStandard, LmsStandard, PublishWarning, PublishDocument } from './types';
export {
  buildLmsPackage,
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
export { LMS_STANDARD_TABLE, isLmsStandard } from './package/standards';
export { lmsLaunchPage, courseDataScript, readCourseDataScript, NOT_FOUND_MESSAGES } from './package/launch';
export {
  normalizePackageAssets,
  relocateForeignPlayerAssets,
  fixMediaExtensions,
  isForeignPlayerPath,
} from './package/normalize';
export { collectPackageAssets, type AssetStore } from './package/assets';
export { bundleCourseFonts, collectCourseFontFiles, type FontSource } from './fonts/bundle';
export * from './manifest';
export { findScorm12Api, findScorm2004Api, discoverApi } from './lms/discover';
export { invokeScorm, scormString } from './lms/returns';
export { createScorm12Adapter } from './lms/scorm12-adapter';
export { createScorm2004Adapter } from './lms/scorm2004-adapter';
export * from './web';
