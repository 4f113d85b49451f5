// Background fills of slides and blocks: solid, image and two-point linear gradients.
import type { ObjectRecord, GradientStop } from './database.js';
import { isObjectRef } from './tables.js';

export interface FillSourceRef {
  id?: string;
  kind?: string;
  part?: string;
}

export type FillValue =
  | { type: 'solid'; color: string }
  | { type: 'image'; assetId: string; fit?: 'cover' | 'contain' | 'stretch' | 'tile' | 'none' }
  | {
      type: 'gradient';
      gradient: { kind: 'linear'; angleDeg: number; stops: Array<{ color: string; position: number }> };
    };

export interface DecodedBackground {
  fill: FillValue;
  opacity?: number;
  inherit?: boolean;
  sourceRef?: FillSourceRef;
}

/** Where fill failures go: the importer's omission collector fits this shape. */
export interface FillOmissionSink {
  unsupported(fields: { message: string; path?: string; sourceRef?: FillSourceRef; aspect?: 'styling' }): unknown;
}

export interface FillOptions {
  classic?: boolean;
  imageRef?: number;
  resolveAsset?: (recordId: number) => string | undefined;
  sourceRef?: FillSourceRef;
  inherit?: boolean;
  fit?: 'cover' | 'contain' | 'stretch' | 'tile' | 'none';
  sink?: FillOmissionSink;
  path?: string;
  onFailure?: (code: string) => void;
}

const FILL_MODE = 2186;
const OPACITY_INT = 2117;
const OPACITY_REAL = 2116;
const IMAGE_REF = 2395;
const COLOR = 82;
const STOPS = 2189;
const POINTS = 2190;
const STOP_COLORS = 900913;
const GRADIENT_KIND = 2187;

export function gradientAngle(x1: number, y1: number, x2: number, y2: number): number {
  let angle = Math.round(((Math.atan2(y2 - y1, x2 - x1) * 180) / Math.PI) * 100) / 100;
  angle = ((angle % 360) + 360) % 360;
  return angle === 360 ? 0 : angle;
}

export function decodeFill(object: ObjectRecord | undefined, options: FillOptions = {}): DecodedBackground | undefined {
  const classic = options.classic === true;
  const fail = (code: string): undefined => {
    options.onFailure?.(code);
    options.sink?.unsupported({
      message: `Unreadable Captivate background fill (${code})`,
      aspect: 'styling',
      ...(options.path !== undefined ? { path: options.path } : {}),
      ...(options.sourceRef ? { sourceRef: options.sourceRef } : {}),
    });
    return undefined;
  };
  const givenRef = isObjectRef(options.imageRef) ? options.imageRef : undefined;
  if (!object && givenRef === undefined) return undefined;
  const modeValue = object?.value(FILL_MODE, 3);
  const mode = typeof modeValue === 'number' ? modeValue : 1;
  const imageMode = classic ? 3 : 2;
  const gradientMode = classic ? 2 : 3;
  const wrap = (fill: FillValue, opacity?: number): DecodedBackground => ({
    fill,
    ...(opacity !== undefined ? { opacity } : {}),
    ...(options.inherit ? { inherit: true } : {}),
    ...(options.sourceRef ? { sourceRef: options.sourceRef } : {}),
  });

  let opacity: number | undefined;
  const stated = object?.value(OPACITY_INT, 3) ?? object?.value(OPACITY_REAL, 5);
  if (stated !== null && stated !== undefined) {
    if (typeof stated !== 'number' || !Number.isFinite(stated) || stated < 0 || stated > 100)
      return fail('invalid-opacity');
    opacity = stated / 100;
  }

  const storedRef = object?.value(IMAGE_REF, 2);
  const imageRef = givenRef ?? (mode === imageMode && isObjectRef(storedRef) ? storedRef : undefined);
  if (imageRef !== undefined || mode === imageMode) {
    const assetId = imageRef !== undefined ? options.resolveAsset?.(imageRef) : undefined;
    if (!assetId) return fail('missing-image');
    return wrap({ type: 'image', assetId, ...(options.fit ? { fit: options.fit } : {}) }, opacity);
  }
  if (!object) return undefined;
  if (mode === 1) {
    const color = object.value(COLOR, 10);
    if (typeof color !== 'string') return fail('unreadable-color');
    return wrap({ type: 'solid', color }, opacity);
  }
  if (mode !== gradientMode) return fail(`unsupported-fill-mode ${mode}`);

  const stopsValue = object.value(STOPS, 12);
  const stops = Array.isArray(stopsValue) ? (stopsValue as GradientStop[]) : [];
  let colors = stops.map((s) => s.color);
  if (!classic) {
    const strings = object.value(STOP_COLORS, 7);
    if (Array.isArray(strings) && strings.some((s) => typeof s === 'string' && s.startsWith('#'))) {
      if (
        strings.length !== stops.length ||
        !strings.every((s) => typeof s === 'string' && /^#[0-9A-Fa-f]{6}(ff|FF)?$/.test(s))
      ) {
        return fail('unsupported-gradient-colors');
      }
      colors = (strings as string[]).map((s) => s.slice(0, 7).toLowerCase());
    }
  }
  const kind = object.value(GRADIENT_KIND, 3) ?? 0;
  if (kind !== 0) return fail('unsupported-gradient-kind');
  const points = object.value(POINTS, 8);
  const readable =
    stops.length >= 2 &&
    stops.every(
      (s, i) =>
        colors[i] !== undefined &&
        Number.isInteger(s.flag) &&
        s.flag >= 0 &&
        s.flag <= 255 &&
        (i === 0 || s.flag >= stops[i - 1]!.flag),
    ) &&
    Array.isArray(points) &&
    points.length === 2 &&
    (points as number[][]).every((p) => p.length === 2 && p.every(Number.isFinite));
  if (!readable) return fail('unreadable-gradient');
  const scale = classic ? 1 : 100;
  const [[x1, y1], [x2, y2]] = (points as number[][]).map((p) => p.map((v) => v / scale)) as [
    [number, number],
    [number, number],
  ];
  if (![x1, y1, x2, y2].every((v) => v >= 0 && v <= 1) || (x1 === x2 && y1 === y2))
    return fail('unsupported-gradient-points');
  return wrap(
    {
      type: 'gradient',
      gradient: {
        kind: 'linear',
        angleDeg: gradientAngle(x1, y1, x2, y2),
        stops: stops.map((s, i) => ({ color: colors[i]!, position: s.flag / 255 })),
      },
    },
    opacity,
  );
}
