export type { PublishStandard, LmsStandard, PublishWarning, PublishDocument } from './types';
export {
  buildLmsPackage,
  collectPackageEntries,
  isModuleRuntime,
  MODULE_RUNTIME_ERROR,
  type PackageBuildInput,
  type PackageResult,
  type PackageEntries,
} from './package/builder';
export { checkPackageUri, isSafePackageUri, compareUtf8, RESERVED_PACKAGE_NAMES, PackageError } from './package/uri';
export { packageZipDate, zipPackage } from './package/zip';
export { LMS_STANDARD_TABLE, isLmsStandard } from './package/standards';
export { lmsLaunchPage, courseDataScript, readCourseDataScript, NOT_FOUND_MESSAGES } from './package/launch';
export { normalizePackageAssets, relocateForeignPlayerAssets, fixMediaExtensions, isForeignPlayerPath } from './package/normalize';
export { collectPackageAssets, type AssetStore } from './package/assets';
export { bundleCourseFonts, collectCourseFontFiles, type FontSource } from './fonts/bundle';
export * from './manifest';
export { findScorm12Api, findScorm2004Api, discoverApi } from './lms/discover';
export { invokeScorm, scormString } from './lms/returns';
export { createScorm12Adapter } from './lms/scorm12-adapter';
export { createScorm2004Adapter } from './lms/scorm2004-adapter';
export * from './web';
