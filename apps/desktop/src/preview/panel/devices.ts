// The preview device sizes shared by the editor's preview panel: CSS pixels per device and
// orientation, with the desktop size taken from the course canvas.

export type PreviewDevice = 'fit' | 'desktop' | 'tablet' | 'phone';
export type PreviewOrientation = 'landscape' | 'portrait';
export interface ViewportSize {
  width: number;
  height: number;
}

export const PREVIEW_DEVICES: readonly PreviewDevice[] = ['fit', 'desktop', 'tablet', 'phone'];
export const PREVIEW_ORIENTATIONS: readonly PreviewOrientation[] = ['landscape', 'portrait'];
export const DEVICE_LABELS: Record<PreviewDevice, string> = { fit: 'Fit', desktop: 'Desktop', tablet: 'Tablet', phone: 'Phone' };
export const ORIENTATION_LABELS: Record<PreviewOrientation, string> = { landscape: 'Landscape', portrait: 'Portrait' };

const FIXED: Record<'tablet' | 'phone', Record<PreviewOrientation, ViewportSize>> = {
  tablet: { landscape: { width: 1024, height: 768 }, portrait: { width: 768, height: 1024 } },
  phone: { landscape: { width: 667, height: 375 }, portrait: { width: 390, height: 844 } },
};

const positive = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : fallback);

export function previewDeviceSize(device: PreviewDevice, orientation: PreviewOrientation, canvas?: { width?: unknown; height?: unknown }): ViewportSize | null {
  if (device === 'fit') return null;
  if (device === 'desktop') {
    const w = positive(canvas?.width, 1280);
    const h = positive(canvas?.height, 720);
    const [wide, narrow] = w >= h ? [w, h] : [h, w];
    return orientation === 'landscape' ? { width: wide, height: narrow } : { width: narrow, height: wide };
  }
  return { ...FIXED[device][orientation] };
}

export function orientationOnSelect(device: PreviewDevice, current: PreviewOrientation): PreviewOrientation {
  if (device === 'phone') return 'portrait';
  if (device === 'desktop') return 'landscape';
  return current;
}
