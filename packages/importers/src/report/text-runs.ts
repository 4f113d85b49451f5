// Text completeness of an import: every text run the source holds ends up in the course (kept),
// is left out with a finding that says so (named), or neither (lost, an importer defect).
//
// An importer lists the source's runs with `add` while it reads, independently of how it converts
// them, and calls `name` where it leaves text out with a finding. `settle` then looks for each run
// in the finished document, so a conversion that silently drops text is caught here rather than
// trusted.
import { SubstringIndex } from './substring-index.js';

export interface TextRunCounts {
  kept: number;
  named: number;
  lost: number;
  /** The first few lost runs, for the report and the corpus runner. */
  lostSamples: string[];
}

const SAMPLE_LIMIT = 5;

/** Keys whose values are not text the author wrote or the learner sees. */
const NOT_VISIBLE = new Set([
  'vendorExtensions',
  'omissions',
  'sourceRef',
  'source',
  'id',
  'uri',
  'mimeType',
  'nativeKind',
  'nativePreset',
  'nativeEffect',
  'type',
  'kind',
  'layout',
]);

const ASCII = /^[\x00-\x7f]*$/;
const BLANKS = /[\s\u200b-\u200d\ufeff]+/;

/**
 * Runs compare without white space: importers split and join paragraphs, runs and table cells
 * differently from their sources, and only the characters matter for completeness.
 */
export function normaliseRunText(text: string): string {
  // Composition changes nothing in plain ASCII, the bulk of most courses. Split and join rather
  // than a global replace: the replace returns a tree of every piece, which the ledger would hold
  // until each lookup flattens it.
  if (text.length <= COPY_LIMIT) {
    const copied = asciiWithoutBlanks(text);
    if (copied !== undefined) return copied;
  } else if (ASCII.test(text)) return text.split(BLANKS).join('');
  return text.normalize('NFC').split(BLANKS).join('');
}

const COPY_LIMIT = 65_536;
// Below 0x80 every label of this decoder maps a byte to the same code point.
const asciiDecoder = new TextDecoder('latin1');
const utf8 = new TextEncoder();
// Room for the UTF-8 form of any text up to the copy limit (three bytes a code unit at most).
const copyBuffer = new Uint8Array(3 * COPY_LIMIT);

/**
 * ASCII text without its blanks (tab to carriage return, and space); undefined for other text. The
 * text is encoded into a buffer first: its UTF-8 form is as long as the text only when every code
 * unit is ASCII, and bytes are walked faster than code units.
 */
function asciiWithoutBlanks(text: string): string | undefined {
  const { written } = utf8.encodeInto(text, copyBuffer);
  if (written !== text.length) return undefined;
  let i = 0;
  while (i < written && !isBlank(copyBuffer[i]!)) i++;
  if (i === written) return text;
  let n = i;
  for (; i < written; i++) {
    const c = copyBuffer[i]!;
    if (!isBlank(c)) copyBuffer[n++] = c;
  }
  return asciiDecoder.decode(copyBuffer.subarray(0, n));
}

const isBlank = (c: number) => c === 32 || (c >= 9 && c <= 13);

function collect(value: unknown, out: string[], depth: number): void {
  if (depth > 256 || value === null || value === undefined) return;
  if (typeof value === 'string') {
    out.push(value);
    return;
  }
  if (typeof value !== 'object') return;
  if (Array.isArray(value)) {
    for (const member of value) collect(member, out, depth + 1);
    return;
  }
  // Keys rather than entries: a pair for every member of a large course is most of the walk's cost.
  for (const key of Object.keys(value)) {
    if (NOT_VISIBLE.has(key) || key.endsWith('Id') || key.endsWith('Ids')) continue;
    collect((value as Record<string, unknown>)[key], out, depth + 1);
  }
}

/** The strings of a course document that reach the author or the learner, in document order. */
export function visibleCourseText(document: unknown): string[] {
  const out: string[] = [];
  collect(document, out, 0);
  return out;
}

function findingMessages(document: unknown): string[] {
  const omissions = (document as { omissions?: unknown } | null)?.omissions;
  if (!Array.isArray(omissions)) return [];
  return omissions.map((o) =>
    o && typeof (o as { message?: unknown }).message === 'string' ? (o as { message: string }).message : '',
  );
}

class TextPool {
  private readonly exact = new Set<string>();
  private readonly order: string[] = [];
  private joined: SubstringIndex | undefined;
  /** `known` holds texts already normalised, which are not normalised again. */
  constructor(texts: string[], known: Map<string, string>) {
    // A document often holds one string in several places (a text's plain form and its run).
    const normalised = new Map<string, string>();
    for (const t of texts) {
      let normal = known.get(t) ?? normalised.get(t);
      if (normal === undefined) normalised.set(t, (normal = normaliseRunText(t)));
      if (!normal) continue;
      this.exact.add(normal);
      this.order.push(normal);
    }
  }
  has(run: string): boolean {
    if (this.exact.has(run)) return true;
    // Joined only when a run is not a whole string of the course: most runs are.
    this.joined ??= new SubstringIndex(this.order.join(''));
    return this.joined.includes(run);
  }
}

export class TextRunLedger {
  private readonly runs: string[] = [];
  private readonly dropped = new Set<string>();
  /**
   * The normal form of each text given, by the text: an importer usually puts the very string it
   * counted into the course, so the settling walk finds it here instead of normalising it again.
   */
  private readonly normals = new Map<string, string>();

  /** A text run of the source; blank runs are not counted. */
  add(text: unknown): void {
    if (typeof text !== 'string') return;
    const normal = this.normalOf(text);
    if (normal) this.runs.push(normal);
  }

  /** Text the importer left out of the course with a finding that covers it. */
  name(text: unknown): void {
    if (typeof text !== 'string') return;
    const normal = this.normalOf(text);
    if (normal) this.dropped.add(normal);
  }

  private normalOf(text: string): string {
    let normal = this.normals.get(text);
    if (normal === undefined) this.normals.set(text, (normal = normaliseRunText(text)));
    return normal;
  }

  get size(): number {
    return this.runs.length;
  }

  settle(document: unknown): TextRunCounts {
    const course = new TextPool(visibleCourseText(document), this.normals);
    const findings = new TextPool([...findingMessages(document), ...this.dropped], this.normals);
    const counts: TextRunCounts = { kept: 0, named: 0, lost: 0, lostSamples: [] };
    for (const run of this.runs) {
      if (course.has(run)) counts.kept += 1;
      else if (this.dropped.has(run) || findings.has(run)) counts.named += 1;
      else {
        counts.lost += 1;
        if (counts.lostSamples.length < SAMPLE_LIMIT)
          counts.lostSamples.push(run.length > 80 ? `${run.slice(0, 80)}…` : run);
      }
    }
    return counts;
  }
}

/** Adds counts of several ledgers (a course read from several parts). */
export function addTextRunCounts(a: TextRunCounts, b: TextRunCounts): TextRunCounts {
  return {
    kept: a.kept + b.kept,
    named: a.named + b.named,
    lost: a.lost + b.lost,
    lostSamples: [...a.lostSamples, ...b.lostSamples].slice(0, SAMPLE_LIMIT),
  };
}
