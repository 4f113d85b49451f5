// Effect names, directions and the one-line summaries of an object's animations.
import type { JsonObject } from '@dunmarrow/ops';

export const ENTRANCE_EFFECTS: ReadonlyArray<[string, string]> = [
  ['fade', 'Fade'],
  ['fly', 'Fly'],
  ['float', 'Float'],
  ['grow', 'Grow'],
  ['shrink', 'Shrink'],
  ['growShrink', 'Pop'],
  ['wipe', 'Wipe'],
  ['split', 'Split'],
  ['zoom', 'Zoom'],
  ['spin', 'Spin'],
];
export const EMPHASIS_EFFECTS: ReadonlyArray<[string, string]> = [
  ['pulse', 'Pulse'],
  ['bounce', 'Bounce'],
  ['spin', 'Spin'],
];
export const MOTION_PRESETS: ReadonlyArray<[string, string]> = [
  ['line-left', 'Line left'],
  ['line-right', 'Line right'],
  ['line-up', 'Line up'],
  ['line-down', 'Line down'],
  ['arc', 'Arc'],
];
export const INTENSITIES: ReadonlyArray<[string, string]> = [
  ['low', 'Subtle'],
  ['medium', 'Medium'],
  ['high', 'Strong'],
];
const INTENSITY_WORDS: Record<string, string> = { low: 'subtle', medium: 'medium', high: 'strong' };

export const DIRECTIONS_BY_EFFECT: Record<string, string[]> = {
  fly: ['left', 'right', 'top', 'bottom'],
  float: ['left', 'right', 'top', 'bottom'],
  wipe: ['left', 'right', 'top', 'bottom'],
  split: ['horizontalIn', 'horizontalOut', 'verticalIn', 'verticalOut'],
};
const DIRECTION_LABELS: Record<string, string> = {
  left: 'From left',
  right: 'From right',
  top: 'From top',
  bottom: 'From bottom',
  horizontalIn: 'Horizontal in',
  horizontalOut: 'Horizontal out',
  verticalIn: 'Vertical in',
  verticalOut: 'Vertical out',
  ascending: 'Ascending',
  descending: 'Descending',
};

export function directionLabel(direction: string, exit: boolean): string {
  const label = DIRECTION_LABELS[direction] ?? direction;
  return exit && label.startsWith('From ') ? `To ${label.slice('From '.length)}` : label;
}

export const effectLabel = (effect: unknown) =>
  ENTRANCE_EFFECTS.find(([id]) => id === effect)?.[1] ?? 'Imported effect';
export const emphasisLabel = (effect: unknown) =>
  EMPHASIS_EFFECTS.find(([id]) => id === effect)?.[1] ?? 'Imported emphasis';

/** "{d} s" with two decimals at most and trailing zeros dropped. */
export const secondsWord = (d: number) => `${Math.round(d * 100) / 100} s`;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function entranceExitSummary(kind: 'entrance' | 'exit', a: JsonObject): string {
  const parts = [effectLabel(a.effect)];
  if (typeof a.direction === 'string') parts.push(directionLabel(a.direction, kind === 'exit').toLowerCase());
  if (finite(a.durationSeconds)) parts.push(secondsWord(a.durationSeconds));
  if (finite(a.delaySeconds) && a.delaySeconds > 0) parts.push(`after ${secondsWord(a.delaySeconds)}`);
  const imported =
    a.effect === 'other' || a.nativeEffect !== undefined || !ENTRANCE_EFFECTS.some(([id]) => id === a.effect);
  return parts.join(' · ') + (imported ? ' · imported, kept as recorded' : '');
}

export function emphasisSummary(e: JsonObject): string {
  const parts = [emphasisLabel(e.effect)];
  if (typeof e.intensity === 'string' && INTENSITY_WORDS[e.intensity]) parts.push(INTENSITY_WORDS[e.intensity]!);
  if (finite(e.durationSeconds)) parts.push(secondsWord(e.durationSeconds));
  const imported =
    e.effect === 'other' || e.nativeEffect !== undefined || !EMPHASIS_EFFECTS.some(([id]) => id === e.effect);
  return parts.join(' · ') + (imported ? ' · imported' : '');
}

/** The preset a path was made from, when its points say so. */
export function motionPreset(m: JsonObject): string | undefined {
  const pts = Array.isArray(m.points) ? (m.points as Array<{ x: number; y: number }>) : [];
  if (m.path === 'arc' && pts.length > 2) return 'arc';
  if (pts.length !== 2) return undefined;
  const dx = pts[1]!.x - pts[0]!.x;
  const dy = pts[1]!.y - pts[0]!.y;
  if (dy === 0 && dx < 0) return 'line-left';
  if (dy === 0 && dx > 0) return 'line-right';
  if (dx === 0 && dy < 0) return 'line-up';
  if (dx === 0 && dy > 0) return 'line-down';
  return undefined;
}

export function motionName(m: JsonObject): string {
  if (typeof m.name === 'string' && m.name.trim() !== '') return m.name.trim();
  const preset = motionPreset(m);
  if (preset) return MOTION_PRESETS.find(([id]) => id === preset)![1];
  if (m.path === 'freeform' || typeof m.path !== 'string') return 'Custom path';
  return `${m.path.charAt(0).toUpperCase()}${m.path.slice(1)} path`;
}

export function motionSummary(m: JsonObject): string {
  const parts = [motionName(m)];
  if (finite(m.durationSeconds)) parts.push(secondsWord(m.durationSeconds));
  return parts.join(' · ');
}
