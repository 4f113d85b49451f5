// The message rules shared by the editor (host) and the sandboxed frame (child). Both sides check
// every message they receive against these and drop or fail on anything else.

export const PREVIEW_FRAME_CHANNEL = 'dunmarrow-preview';
export const PREVIEW_FRAME_VERSION = 1;
export const MAX_PREVIEW_MESSAGE_CHARACTERS = 32_768;
export const PREVIEW_INITIALIZE_MAX_CHARACTERS = 16_000_000;
export const PREVIEW_FONT_CSS_MAX_CHARACTERS = 4_000_000;
export const MESSAGES_PER_MS = 32 / 1000;
export const PREVIEW_ASSET_MAX_BYTES = 50_000_000;
export const PREVIEW_CHILD_ASSET_INTERVAL_MS = 50;
export const PREVIEW_CHILD_ASSET_TIMEOUT_MS = 10_000;
export const MAX_PENDING = 2;
export const MAX_QUEUED = 256;
export const MAX_CACHED = 1_024;
export const MAX_SEED = 4_294_967_295;

export const ENVELOPE_KEYS = ['channel', 'version', 'session', 'sequence', 'type'] as const;

export type FailureCode = 'bootstrap' | 'course' | 'asset';

export interface PreviewStateSnapshot {
  currentSlideId: string | null;
  openLayerIds: string[];
  variables: Record<string, boolean | number | string>;
  quizzes: Record<string, { attemptCount: number; presentedQuestionIds: string[]; drawSeed?: number }>;
}

export interface PreviewLogEntry {
  seq: number;
  at: number;
  summary: string;
  eventType: string;
}

export type NavigateTarget =
  { kind: 'next' } | { kind: 'previous' } | { kind: 'slide'; slideId: string } | { kind: 'section'; sectionId: string };

export interface Envelope {
  channel: string;
  version: number;
  session: string;
  sequence: number;
  type: string;
  [key: string]: unknown;
}

const SESSION_RE = /^[0-9a-f]{32}$/;
export function isPreviewSessionId(value: unknown): value is string {
  return typeof value === 'string' && SESSION_RE.test(value);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** True when the object has exactly the envelope keys plus `extra` (and optionally `optional`). */
export function hasExactKeys(
  value: Record<string, unknown>,
  extra: readonly string[],
  optional: readonly string[] = [],
): boolean {
  const keys = Object.keys(value);
  const allowed = new Set<string>([...ENVELOPE_KEYS, ...extra, ...optional]);
  for (const k of keys) if (!allowed.has(k)) return false;
  for (const k of [...ENVELOPE_KEYS, ...extra]) if (!Object.prototype.hasOwnProperty.call(value, k)) return false;
  return true;
}

function hasOnlyKeys(
  value: Record<string, unknown>,
  required: readonly string[],
  optional: readonly string[] = [],
): boolean {
  const allowed = new Set([...required, ...optional]);
  for (const k of Object.keys(value)) if (!allowed.has(k)) return false;
  for (const k of required) if (!Object.prototype.hasOwnProperty.call(value, k)) return false;
  return true;
}

export function isSafeCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

function isId(value: unknown): value is string {
  return typeof value === 'string' && value.length >= 1 && value.length <= 256;
}

function isIdList(value: unknown, max: number): value is string[] {
  if (!Array.isArray(value) || value.length > max) return false;
  const seen = new Set<string>();
  for (const v of value) {
    if (!isId(v) || seen.has(v)) return false;
    seen.add(v);
  }
  return true;
}

const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
function isRecordKeyed(value: unknown, max: number): value is Record<string, unknown> {
  if (!isPlainObject(value)) return false;
  const keys = Object.keys(value);
  if (keys.length > max) return false;
  return keys.every((k) => isId(k) && !FORBIDDEN_KEYS.has(k));
}

export function isPreviewStateSnapshot(value: unknown): value is PreviewStateSnapshot {
  if (!isPlainObject(value) || !hasOnlyKeys(value, ['currentSlideId', 'openLayerIds', 'variables', 'quizzes']))
    return false;
  if (value.currentSlideId !== null && !isId(value.currentSlideId)) return false;
  if (!isIdList(value.openLayerIds, 256)) return false;
  if (!isRecordKeyed(value.variables, 256)) return false;
  for (const v of Object.values(value.variables)) {
    const ok =
      typeof v === 'boolean' ||
      (typeof v === 'number' && Number.isFinite(v)) ||
      (typeof v === 'string' && v.length <= 8192);
    if (!ok) return false;
  }
  if (!isRecordKeyed(value.quizzes, 128)) return false;
  for (const q of Object.values(value.quizzes)) {
    if (!isPlainObject(q) || !hasOnlyKeys(q, ['attemptCount', 'presentedQuestionIds'], ['drawSeed'])) return false;
    if (!isSafeCount(q.attemptCount) || !isIdList(q.presentedQuestionIds, 256)) return false;
    if ('drawSeed' in q && !(typeof q.drawSeed === 'number' && Number.isFinite(q.drawSeed))) return false;
  }
  return true;
}

export function isPreviewLogEntry(value: unknown): value is PreviewLogEntry {
  if (!isPlainObject(value) || !hasOnlyKeys(value, ['seq', 'at', 'summary', 'eventType'])) return false;
  return (
    isSafeCount(value.seq) &&
    typeof value.at === 'number' &&
    Number.isFinite(value.at) &&
    value.at >= 0 &&
    typeof value.summary === 'string' &&
    value.summary.length <= 4096 &&
    typeof value.eventType === 'string' &&
    value.eventType.length >= 1 &&
    value.eventType.length <= 64
  );
}

const FONT_FACE_RULE =
  /^@font-face\{font-family:"[A-Za-z0-9 ]{1,64}";font-style:(?:normal|italic);font-weight:[1-9]00;font-display:swap;src:url\("data:font\/woff2;base64,[A-Za-z0-9+/]*={0,2}"\) format\("woff2"\);unicode-range:[U+0-9A-F,-]{1,1024}\}$/;

export function isPreviewFontFaceCss(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > PREVIEW_FONT_CSS_MAX_CHARACTERS) return false;
  if (value === '') return true;
  if (!value.endsWith('\n')) return false;
  return value
    .slice(0, -1)
    .split('\n')
    .every((line) => FONT_FACE_RULE.test(line));
}

const MIME_RE = /^[A-Za-z0-9!#$&^_.+-]+\/[A-Za-z0-9!#$&^_.+-]+$/;
export function isAcceptedMimeType(value: unknown): value is string {
  return typeof value === 'string' && value.length <= 128 && MIME_RE.test(value);
}

const RESERVED_STEM = /^(?:CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|COM[1-9¹²³]|LPT[1-9¹²³])$/i;
const utf8 = new TextEncoder();

/** The front-end form of the host's asset path rule; the length is counted in UTF-8 bytes as the host counts it. */
export function isPortablePreviewPath(value: unknown): value is string {
  if (typeof value !== 'string' || value.length === 0) return false;
  if (utf8.encode(value).length > 4096) return false;
  if (/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(value)) return false;
  for (const segment of value.split('/')) {
    if (segment === '' || segment === '.' || segment === '..') return false;
    if (segment.endsWith('.') || segment.endsWith(' ')) return false;
    if (/[<>:/\\|?*"\u0000-\u001f\u007f-\u009f]/.test(segment)) return false;
    const stem = segment.split('.')[0] ?? '';
    if (RESERVED_STEM.test(stem)) return false;
  }
  return true;
}

export function isValidViewportSize(value: unknown): value is { width: number; height: number } | null {
  if (value === null) return true;
  if (!isPlainObject(value) || !hasOnlyKeys(value, ['width', 'height'])) return false;
  const ok = (n: unknown) => Number.isSafeInteger(n) && (n as number) >= 1 && (n as number) <= 16_384;
  return ok(value.width) && ok(value.height);
}

export function isValidSeed(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= MAX_SEED;
}

/** A plain web page object (no interaction manifest) anywhere below the slides; such courses never run in the frame. */
export function courseContainsPlainWebObject(document: unknown): boolean {
  const seen = new Set<unknown>();
  const visit = (value: unknown, depth: number): boolean => {
    if (depth > 64 || value === null || typeof value !== 'object' || seen.has(value)) return false;
    seen.add(value);
    if (!Array.isArray(value)) {
      const o = value as Record<string, unknown>;
      if (o.type === 'webObject') {
        const web = o.web as Record<string, unknown> | undefined;
        const interaction = web && typeof web === 'object' ? web.interaction : undefined;
        if (interaction === null || typeof interaction !== 'object' || Array.isArray(interaction)) return true;
      }
    }
    for (const child of Object.values(value as Record<string, unknown>)) if (visit(child, depth + 1)) return true;
    return false;
  };
  const slides = isPlainObject(document) ? document.slides : undefined;
  return visit(slides, 0);
}

/** Assets the frame may ask for: not external, missing or bundled, no container, a size limit within range. */
export function previewAssetLimit(asset: Record<string, unknown>): number | null {
  const availability = asset.availability;
  if (availability === 'external' || availability === 'missing' || availability === 'bundled') return null;
  if (asset.containerUri !== undefined && asset.containerUri !== null) return null;
  const limit = asset.sizeBytes === undefined ? PREVIEW_ASSET_MAX_BYTES : asset.sizeBytes;
  if (!Number.isSafeInteger(limit) || (limit as number) < 0 || (limit as number) > PREVIEW_ASSET_MAX_BYTES) return null;
  return limit as number;
}
