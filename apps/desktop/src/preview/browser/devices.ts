// The device sizes of the preview toolbar, shared with the preview panel's device switcher.

export type PreviewDevice = 'fit' | 'desktop' | 'tablet' | 'phone';
export type PreviewOrientation = 'landscape' | 'portrait';
export interface DeviceSize {
  width: number;
  height: number;
}

export const PREVIEW_DEVICES: readonly PreviewDevice[] = ['fit', 'desktop', 'tablet', 'phone'];
export const PREVIEW_ORIENTATIONS: readonly PreviewOrientation[] = ['landscape', 'portrait'];
export const DEVICE_LABELS: Record<PreviewDevice, string> = {
  fit: 'Fit',
  desktop: 'Desktop',
  tablet: 'Tablet',
  phone: 'Phone',
};
export const ORIENTATION_LABELS: Record<PreviewOrientation, string> = { landscape: 'Landscape', portrait: 'Portrait' };

const FIXED: Record<'tablet' | 'phone', Record<PreviewOrientation, DeviceSize>> = {
  tablet: { landscape: { width: 1024, height: 768 }, portrait: { width: 768, height: 1024 } },
  phone: { landscape: { width: 667, height: 375 }, portrait: { width: 390, height: 844 } },
};

function canvasSide(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;
}

/** The size in CSS pixels, or null for "fit" (fill the window). */
export function previewDeviceSize(
  device: PreviewDevice,
  orientation: PreviewOrientation,
  doc?: unknown,
): DeviceSize | null {
  if (device === 'fit') return null;
  if (device === 'desktop') {
    const canvas = (doc as { canvas?: { width?: unknown; height?: unknown } } | undefined)?.canvas;
    const w = canvasSide(canvas?.width, 1280);
    const h = canvasSide(canvas?.height, 720);
    const wide = Math.max(w, h);
    const narrow = Math.min(w, h);
    return orientation === 'landscape' ? { width: wide, height: narrow } : { width: narrow, height: wide };
  }
  return { ...FIXED[device][orientation] };
}

/** Phone turns to portrait, desktop to landscape; fit and tablet keep the current orientation. */
export function orientationOnSelect(device: PreviewDevice, current: PreviewOrientation): PreviewOrientation {
  if (device === 'phone') return 'portrait';
  if (device === 'desktop') return 'landscape';
  return current;
}
