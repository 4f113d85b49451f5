export {
  buildPreviewPackage,
  buildWebPackage,
  webPackageFiles,
  webRuntimeScript,
  RUNTIME_BUNDLE_REQUIRED,
  type WebPackageFiles,
  type WebPackageInput,
} from './package';
export {
  webLaunchPage,
  webLaunchScript,
  PREVIEW_BANNER_TEXT,
  RESUME_LIMITS,
  RESUME_UNAVAILABLE,
  WEB_RESUME_PREFIX,
  type WebLaunchOptions,
} from './launch';
