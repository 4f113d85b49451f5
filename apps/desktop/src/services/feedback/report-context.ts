// What a problem report says about the editor: the open course, the current slide and the
// selected object with their import-report entries, in cleaned and bounded text.

export interface FidelityEntry {
  path?: string;
  location?: string;
  reason: string;
  message: string;
}

/** The import report's views of a course, as the report context reads them. */
export interface ImportReportViews {
  summary(doc: unknown): {
    counts: { slides: number; objects: number; omissions: number };
    entries: FidelityEntry[];
  };
  codes: readonly string[];
  target(doc: unknown, path: string | undefined): { id?: string };
}

export interface ReportEntry {
  reason: string;
  code: string;
  message: string;
  location: string;
}

export interface ReportContext {
  origin: 'help' | 'import-report';
  appVersion: string;
  os: string;
  course: { title: string; source: string; slides: number; objects: number; omissions: number } | null;
  slide: { id: string; title: string | null; number: number } | null;
  object: {
    id: string;
    name: string | null;
    type: string;
    nativeKind: string | null;
    entries: ReportEntry[];
  } | null;
  lossCodes: Record<string, number>;
}

const MAX_LOSS_CODES = 200;
const MAX_OBJECT_ENTRIES = 50;

/** Control characters become spaces, the text is trimmed and cut to `limit` code points. */
export function cleanReportText(value: unknown, limit: number): string | null {
  if (typeof value !== 'string') return null;
  const text = value.replace(/[\u0000-\u0008\u000B-\u001F\u007F]/g, ' ').trim();
  if (text === '') return null;
  const points = Array.from(text);
  return points.length > limit ? points.slice(0, limit - 1).join('') + '…' : text;
}

const IDENT = '[A-Za-z_][A-Za-z0-9_]*(?:[.-][A-Za-z0-9_]+)+';
const LEADING = new RegExp(`^(${IDENT}):`);
const TRAILING = new RegExp(`\\s\\[(${IDENT})\\]$`);

/** The import-report code an entry stands for; its reason when the message names none. */
export function reportCodeOf(entry: { reason: string; message: string }, codes: readonly string[]): string {
  const known = new Set(codes);
  const text = entry.message.trim();
  if (known.has(text)) return text;
  const lead = LEADING.exec(text);
  if (lead && known.has(lead[1]!)) return lead[1]!;
  const trail = TRAILING.exec(text);
  if (trail && known.has(trail[1]!)) return trail[1]!;
  return entry.reason;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);

function findObject(objects: Obj[], id: string): Obj | undefined {
  for (const o of objects) {
    if (o.id === id) return o;
    const inner = findObject(list(o.children), id);
    if (inner) return inner;
  }
  return undefined;
}

export interface ReportInputs {
  origin: ReportContext['origin'];
  version: unknown;
  osText: unknown;
  course: unknown;
  currentSlideId?: string | null;
  selectedObjectId?: string | null;
  views: ImportReportViews;
}

export function buildReportContext(input: ReportInputs): ReportContext {
  const base = {
    origin: input.origin,
    appVersion: cleanReportText(input.version, 64) ?? 'unknown',
    os: cleanReportText(input.osText, 64) ?? 'unknown',
  };
  const doc = input.course;
  if (!isObj(doc)) return { ...base, course: null, slide: null, object: null, lossCodes: {} };
  const { counts, entries } = input.views.summary(doc);
  const lossCodes: Record<string, number> = {};
  let distinct = 0;
  for (const entry of entries) {
    const code = reportCodeOf(entry, input.views.codes);
    if (Object.prototype.hasOwnProperty.call(lossCodes, code)) lossCodes[code]! += 1;
    else if (distinct < MAX_LOSS_CODES) {
      lossCodes[code] = 1;
      distinct += 1;
    }
  }
  const slides = list(doc.slides);
  const index = input.currentSlideId ? slides.findIndex((s) => s.id === input.currentSlideId) : -1;
  const found = index >= 0 ? slides[index] : undefined;
  let object: ReportContext['object'] = null;
  if (found && input.selectedObjectId) {
    const id = input.selectedObjectId;
    let hit = findObject(list(found.objects), id);
    for (const layer of list(found.layers)) hit ??= findObject(list(layer.objects), id);
    if (hit) {
      object = {
        id: String(hit.id),
        name: cleanReportText(hit.name, 200),
        type: String(hit.type ?? ''),
        nativeKind: cleanReportText(hit.nativeKind, 128),
        entries: entries
          .filter((e) => input.views.target(doc, e.path).id === id)
          .slice(0, MAX_OBJECT_ENTRIES)
          .map((e) => ({
            reason: e.reason,
            code: reportCodeOf(e, input.views.codes),
            message: cleanReportText(e.message, 500) ?? '',
            location: cleanReportText(e.location, 500) ?? '',
          })),
      };
    }
  }
  const source = isObj(doc.source) && typeof doc.source.format === 'string' ? doc.source.format : 'unknown';
  return {
    ...base,
    course: {
      title: cleanReportText(doc.title, 200) ?? 'Untitled course',
      source,
      slides: counts.slides,
      objects: counts.objects,
      omissions: counts.omissions,
    },
    slide: found ? { id: String(found.id), title: cleanReportText(found.title, 200), number: index + 1 } : null,
    object,
    lossCodes,
  };
}

/** The lines the report dialog shows under "Sent with your report". */
export function reportContextLines(context: ReportContext): string[] {
  const lines = [`App version: ${context.appVersion}`, `Operating system: ${context.os}`];
  const c = context.course;
  if (!c) return [...lines, 'Course: none open'];
  lines.push(
    `Course: ${c.title} (from ${c.source}; ${c.slides} slides, ${c.objects} objects, ${c.omissions} import-report entries)`,
  );
  const s = context.slide;
  lines.push(s ? `Slide ${s.number}: ${s.title ?? '(untitled)'} [${s.id}]` : 'Slide: none selected');
  const o = context.object;
  if (o) {
    lines.push(
      `Selected object: ${o.name ?? '(unnamed)'} [${o.id}] (${o.type}${o.nativeKind ? `, ${o.nativeKind}` : ''})`,
    );
    if (o.entries.length === 0) lines.push('  No import-report entries for this object.');
    for (const e of o.entries) lines.push(`  ${e.code}: ${e.message}`);
  } else {
    lines.push('Selected object: none');
  }
  const codes = Object.entries(context.lossCodes).sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
  lines.push(
    codes.length
      ? `Import-report entries by code: ${codes.map(([code, n]) => `${code} ${n}`).join(', ')}`
      : 'Import-report entries by code: none',
  );
  return lines;
}

/** A course file's size as the dialog writes it. */
export function fileSizeText(bytes: number): string {
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}
