// The device sizes are those of the browser preview's toolbar, so both previews agree.
export {
  DEVICE_LABELS,
  ORIENTATION_LABELS,
  PREVIEW_DEVICES,
  PREVIEW_ORIENTATIONS,
  orientationOnSelect,
  previewDeviceSize,
  type DeviceSize as ViewportSize,
  type PreviewDevice,
  type PreviewOrientation,
} from '../browser/devices';
