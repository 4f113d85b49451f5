export {
  PREVIEW_DEVICES,
  PREVIEW_ORIENTATIONS,
  DEVICE_LABELS,
  ORIENTATION_LABELS,
  previewDeviceSize,
  orientationOnSelect,
  type DeviceSize,
  type PreviewDevice,
  type PreviewOrientation,
} from './devices';
export {
  addDeviceToolbar,
  deviceToolbarConfig,
  DEVICE_STORAGE_PREFIX,
  NO_LAUNCH_PAGE,
  TOOLBAR_PRESENT,
  UNEXPECTED_SHAPE,
  type DeviceToolbarConfig,
} from './toolbar';
export {
  buildPreviewCopy,
  writePreviewCopy,
  previewCopyMessage,
  openPreviewCopyInBrowser,
  COURSE_HAS_PROBLEMS,
  OPEN_FAILED_PREFIX,
  OPENED_MESSAGE,
  type PreviewCopyHost,
  type PreviewCopyResult,
} from './copy';
export { previewCopyHost } from './host';
export { createOpenInBrowserAction, type OpenInBrowserDeps } from './action';
export { loadRuntimeBundle, RUNTIME_BUNDLE_FILE } from './runtime-bundle';
