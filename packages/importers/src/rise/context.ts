// Per-import state of the Rise importer: ids, findings, localised values and media.
import { TextRunLedger } from '../report/text-runs.js';
import type { Asset, SourceRef, Text } from '@dunmarrow/zoz';
import type { OmissionAspect, OmissionReason } from '../support/finding-types.js';
import { IdRegistry, makeSourceRef } from '../support/ids.js';

export type Json = Record<string, any>;

export interface RiseFinding {
  reason: OmissionReason;
  aspect?: OmissionAspect;
  message: string;
  path: string;
  sourceRef?: SourceRef;
}

const EXT_TYPES: Array<[Asset['type'], string[]]> = [
  ['image', ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp', 'avif']],
  ['audio', ['mp3', 'm4a', 'ogg', 'wav', 'aac', 'oga']],
  ['video', ['mp4', 'webm', 'mov', 'm4v', 'ogv']],
  ['document', ['pdf', 'doc', 'docx', 'ppt', 'pptx', 'xls', 'xlsx', 'txt', 'csv', 'rtf', 'odt']],
];
const MIME: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  webp: 'image/webp',
  bmp: 'image/bmp',
  avif: 'image/avif',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  ogg: 'audio/ogg',
  wav: 'audio/wav',
  aac: 'audio/aac',
  oga: 'audio/ogg',
  mp4: 'video/mp4',
  webm: 'video/webm',
  mov: 'video/quicktime',
  m4v: 'video/x-m4v',
  ogv: 'video/ogg',
  pdf: 'application/pdf',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  ppt: 'application/vnd.ms-powerpoint',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  txt: 'text/plain',
  csv: 'text/csv',
  rtf: 'application/rtf',
  odt: 'application/vnd.oasis.opendocument.text',
};

function decodePercent(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function encodeUri(p: string): string {
  return p
    .split('/')
    .map((s) => encodeURIComponent(s))
    .join('/');
}

export class RiseContext {
  readonly registry = new IdRegistry();
  readonly findings: RiseFinding[] = [];
  readonly assets = new Map<string, Asset>();
  /** Every text run of the course data, and the ones left out with a finding. */
  readonly texts = new TextRunLedger();
  private readonly playerFiles = new Set<string>();
  private readonly missingReported = new Set<string>();
  unresolved = 0;

  constructor(
    readonly part: string,
    readonly contentDir: string,
    readonly files: Set<string>,
    readonly defaultLocale: string | undefined,
    readonly translations: Json,
    readonly locales: Set<string>,
  ) {}

  /** Claims an id for a native item: its own id, else scope.index; on a clash scope.id, then scope.id.n. */
  claim(native: unknown, kind: string, scope: string, index: number): { id: string; sourceRef: SourceRef } {
    const nativeId =
      typeof native === 'string' && native.trim()
        ? native.trim()
        : typeof native === 'number'
          ? String(native)
          : `${scope}.${index}`;
    const tries = [nativeId, `${scope}.${nativeId}`];
    for (const candidate of tries) {
      const ref = makeSourceRef(candidate, kind, this.part);
      if (!this.registry.has(this.registry.peek(ref))) return { id: this.registry.claim(ref), sourceRef: ref };
    }
    for (let n = 2; ; n++) {
      const ref = makeSourceRef(`${scope}.${nativeId}.${n}`, kind, this.part);
      if (!this.registry.has(this.registry.peek(ref))) return { id: this.registry.claim(ref), sourceRef: ref };
    }
  }

  add(reason: OmissionReason, path: string, message: string, aspect?: OmissionAspect, sourceRef?: SourceRef): void {
    this.findings.push({ reason, path, message, ...(aspect ? { aspect } : {}), ...(sourceRef ? { sourceRef } : {}) });
  }

  hasFindingAt(path: string): boolean {
    return this.findings.some((f) => f.path === path);
  }

  /** Replaces localised values by the default locale's text; returns a resolved copy. */
  localise(value: unknown, depth = 0): any {
    if (depth > 512 || value === null || typeof value !== 'object') return value;
    if (Array.isArray(value)) return value.map((v) => this.localise(v, depth + 1));
    const obj = value as Json;
    const keys = Object.keys(obj);
    if (keys.length === 1 && typeof obj.l10nId === 'string') {
      const table = this.defaultLocale ? this.translations[this.defaultLocale] : undefined;
      const hit = table && typeof table === 'object' ? (table as Json)[obj.l10nId] : undefined;
      if (hit === undefined) {
        this.unresolved++;
        return '';
      }
      return this.localise(hit, depth + 1);
    }
    if (keys.length && this.locales.size && keys.every((k) => this.locales.has(k))) {
      const hit = this.defaultLocale ? obj[this.defaultLocale] : undefined;
      if (hit === undefined) {
        this.unresolved++;
        return '';
      }
      return this.localise(hit, depth + 1);
    }
    const out: Json = {};
    for (const k of keys) out[k] = this.localise(obj[k], depth + 1);
    return out;
  }

  /** The asset of a media descriptor, or nothing when it names no usable file. */
  media(descriptor: unknown, path: string): string | undefined {
    if (!descriptor || typeof descriptor !== 'object') return undefined;
    const d = descriptor as Json;
    const order =
      d.useCrushedKey === false
        ? ['key', 'crushedKey', 'src', 'filename', 'originalUrl']
        : ['crushedKey', 'src', 'key', 'filename', 'originalUrl'];
    const raw = order.map((k) => d[k]).find((v) => typeof v === 'string' && v.trim());
    if (typeof raw !== 'string') return undefined;
    let rel = decodePercent(
      raw
        .trim()
        .replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, '')
        .split(/[?#]/)[0]!,
    ).replace(/\\/g, '/');
    const segments = rel.split('/').filter((s) => s !== '' && s !== '.' && s !== '..');
    if (segments[0] === 'assets') segments.shift();
    if (!segments.length) return undefined;
    rel = segments.join('/');
    if (segments[0] === 'lib') {
      const playerPath = `${this.contentDir}${rel}`;
      if (!this.playerFiles.has(playerPath)) {
        this.playerFiles.add(playerPath);
        this.add(
          'unsupported',
          path,
          'This media points into the Rise player files, which are not imported. [rise.player-file]',
          'media',
        );
      }
      return undefined;
    }
    const full = `${this.contentDir}assets/${rel}`;
    const known = this.assets.get(full);
    if (known) return known.id;
    const ext = (rel.split('/').pop()!.split('.').length > 1 ? rel.split('.').pop()! : '').toLowerCase();
    const type = EXT_TYPES.find(([, list]) => list.includes(ext))?.[0] ?? 'other';
    const { id, sourceRef } = this.claim(full, 'rise-asset', 'asset', this.assets.size);
    const asset: Asset = { id, type, role: 'content', uri: encodeUri(full), sourceRef };
    if (MIME[ext]) asset.mimeType = MIME[ext];
    const present = this.files.has(full) || this.files.has(encodeUri(full));
    asset.availability = present ? 'present' : 'missing';
    if (!present && !this.missingReported.has(full)) {
      this.missingReported.add(full);
      this.add(
        'invalidSource',
        path,
        `A media file this course uses is not in the package (${segments[segments.length - 1]}). [rise.missing-media]`,
        'media',
      );
    }
    const alt = typeof d.alt === 'string' ? d.alt : typeof d.altText === 'string' ? d.altText : undefined;
    if (alt && alt.trim()) asset.altText = alt.trim();
    if (typeof d.width === 'number' && d.width > 0) asset.width = d.width;
    if (typeof d.height === 'number' && d.height > 0) asset.height = d.height;
    if ((type === 'audio' || type === 'video') && typeof d.duration === 'number' && d.duration > 0)
      asset.durationSeconds = d.duration;
    this.assets.set(full, asset);
    return id;
  }
}

export function plainText(text: string): Text {
  return { plain: text };
}
