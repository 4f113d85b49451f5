// Published Storyline package reader: data.js and the per-slide payloads become a course document.
import { validateDocument } from '@dunmarrow/zoz';
import type { Omission, SourceRef } from '@dunmarrow/zoz';
import type { PackageReader } from '../package/reader.js';
import { compareCodeUnits } from '../package/paths.js';
import { openCourseInput } from '../course/identify.js';
import { openPackageView, type RootOptions } from '../detect/subroot.js';
import { detectPackageTool, type DetectionResult } from '../detect/detector.js';
import { readPublishedSourceFacts } from '../detect/facts.js';
import { readMetaXml, readManifestMetadata, fingerprint } from '../published/metadata.js';
import { readPartText, compareFindings, PartTooLargeError } from '../support/parts.js';
import { IdRegistry, makeSourceRef } from '../support/ids.js';
import { checkLink } from '../support/links.js';
import { resolvePointer } from '../support/pointer.js';
import { findPlayerInternals } from '../support/scripts.js';
import { parseXmlStrict, localNameOf, descendantElements, childElements } from '../xml/parse.js';
import type { OmissionAspect, OmissionReason } from '../support/finding-types.js';
import { buildFidelityReport } from '../report/fidelity.js';
import { TextRunLedger, type TextRunCounts } from '../report/text-runs.js';
import { decodeEntities, riseHtmlText } from '../rise/html.js';
import { parseProvideData, scriptBodies } from './payload.js';
import { canonical, hexColor, PLAYER_BUILT_INS } from './common.js';

type Json = Record<string, any>;

export class UnsupportedStorylinePackageError extends Error {
  override readonly name = 'UnsupportedStorylinePackageError';
  readonly code = 'UNSUPPORTED_STORYLINE_PACKAGE';
}

export interface PublishedImportOptions {
  detection?: DetectionResult;
  rootOptions?: RootOptions;
  fileName?: string;
}

export interface PublishedImportResult {
  document: Json;
  omissions: { total: number; byReason: Record<string, number>; byAspect: Record<string, number>; entries: Omission[] };
  fidelityReport: unknown;
  fingerprint?: string;
  subRoot: string;
  detection: DetectionResult;
  /** the source's text runs: kept in the course, named by a finding, or lost */
  textRuns: TextRunCounts;
}

const DATA_JS = 'html5/data/js/data.js';
const FRAME = 'story_content/frame.xml';
const MAX_JSON_DEPTH = 512;

const TOP_ORDER = [
  'schemaVersion',
  'id',
  'title',
  'description',
  'language',
  'textDirection',
  'source',
  'metadata',
  'canvas',
  'theme',
  'player',
  'tracking',
  'variables',
  'assets',
  'actionGroups',
  'sections',
  'startSlideId',
  'slides',
  'questions',
  'questionPools',
  'quizzes',
  'omissions',
  'vendorExtensions',
];

/** Whether objects and arrays nest more than `limit` levels (the recursion stops at the limit). */
function jsonDepthExceeds(value: unknown, limit: number): boolean {
  if (!value || typeof value !== 'object') return false;
  if (limit < 1) return true;
  if (Array.isArray(value)) {
    for (const c of value) if (c && typeof c === 'object' && jsonDepthExceeds(c, limit - 1)) return true;
    return false;
  }
  for (const k in value) {
    const c = (value as Json)[k];
    if (c && typeof c === 'object' && jsonDepthExceeds(c, limit - 1)) return true;
  }
  return false;
}

const isObj = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);
const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const str = (v: unknown): string | undefined =>
  typeof v === 'string' ? v : typeof v === 'number' ? String(v) : undefined;
const numOf = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};
/** A native id: a non-empty text or a number; an empty string is no id at all. */
const idOf = (v: unknown): string | undefined => {
  const s = str(v)?.trim();
  return s ? s : undefined;
};
const stripMarkup = (s: string) => s.replace(/<[^>]*>/g, '').trim();
/** A date-time that states its offset; a local time without one cannot be placed on the time line. */
const ZONED_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/i;

function cleanText(s: string): string {
  return s
    .replace(/[\u200b\ue000-\uf8ff]/g, '')
    .replace(/&nbsp;/g, '\u00a0')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

interface Finding {
  path: string;
  reason: OmissionReason;
  aspect?: OmissionAspect;
  message: string;
  sourceRef?: SourceRef;
}

const QUIZ_PROPERTIES: Record<string, string> = {
  Score: 'scorePoints',
  PercentScore: 'scorePercent',
  ScorePercent: 'scorePercent',
  PassScore: 'passPoints',
  PassPercent: 'passPercent',
  MaxScore: 'maxScore',
};

class Ctx {
  readonly findings: Finding[] = [];
  readonly texts = new TextRunLedger();
  readonly ids = new IdRegistry();
  readonly variables: Json[] = [];
  readonly implicitVariables: Json[] = [];
  readonly assets: Json[] = [];
  readonly implicitAssets: Json[] = [];
  readonly assetsByLib = new Map<string, Json>();
  readonly slidesByNative = new Map<string, Json>();
  readonly sectionsByNative = new Map<string, Json>();
  readonly actionGroups: Json[] = [];
  /** prompt lines of the message scenes' "InvalidPromptSlide" slides, by "scene.slide" */
  readonly messagePrompts = new Map<string, string[]>();
  /** jumps to such a prompt window, waiting for their slide's questions */
  readonly promptJumps: Array<{ action: Json; path: string; message: string; prompt: string[] }> = [];
  /** menu labels from the frame's outline, by slide id */
  menuLabels = new Map<string, string>();
  readonly scripts = new Map<string, string>();
  /** quiz actions with the native quiz they name, resolved once the quiz is built */
  readonly quizActions: Array<{
    action: Json;
    quizNative: string;
    path: string;
    jump?: { slideId?: string; target: string };
    review?: { slideId: string; kind: string; reference: string };
  }> = [];
  readonly files: Set<string>;
  constructor(
    readonly view: PackageReader,
    files: string[],
  ) {
    this.files = new Set(files);
  }
  add(reason: OmissionReason, path: string, message: string, aspect?: OmissionAspect, sourceRef?: SourceRef): void {
    this.findings.push({ path, reason, ...(aspect ? { aspect } : {}), message, ...(sourceRef ? { sourceRef } : {}) });
  }
  claim(nativeId: string, kind: string, part: string, fallback: string): { id: string; ref: SourceRef } {
    let ref = makeSourceRef(nativeId, kind, part);
    let id = this.ids.peek(ref);
    if (this.ids.has(id)) {
      ref = makeSourceRef(fallback, kind, part);
      id = this.ids.peek(ref);
      for (let n = 2; this.ids.has(id); n++) {
        ref = makeSourceRef(`${fallback}_${n}`, kind, part);
        id = this.ids.peek(ref);
      }
    }
    this.ids.claim(ref);
    return { id, ref };
  }
  readonly quizPropertyVars: Array<{ variable: Json; quizNative: string }> = [];
  /** The number variable a "_player.<quiz>.$<property>" reference reads, created on first use. */
  quizProperty(ref: string): Json | undefined {
    const m = /^_player\.([^.]+)\.\$([A-Za-z]+)$/.exec(ref.trim());
    const property = m ? QUIZ_PROPERTIES[m[2]!] : undefined;
    if (!m || !property) return undefined;
    const known = this.quizPropertyVars.find((x) => x.variable.name === ref.trim());
    if (known) return known.variable;
    const claimed = this.claim(ref.trim(), 'variable', DATA_JS, `${ref.trim()}_quizProperty`);
    const variable: Json = {
      id: claimed.id,
      name: ref.trim(),
      type: 'number',
      kind: 'quizProperty',
      quizId: '',
      quizProperty: property,
      sourceRef: claimed.ref,
    };
    this.implicitVariables.push(variable);
    this.quizPropertyVars.push({ variable, quizNative: m[1]! });
    return variable;
  }
  // Variables are only ever appended, so the lookups index each one once, in document order.
  private indexed: number[] = [0, 0];
  private readonly byName = new Map<string, Json>();
  private readonly byTail = new Map<string, Json[]>();
  private readonly byId = new Map<string, Json>();
  private readonly declared = new Set<string>();
  private index(): void {
    const lists = [this.variables, this.implicitVariables];
    // A declared variable that arrives after implicit ones still comes first by name.
    if (this.indexed[0] !== this.variables.length && this.indexed[1]! > 0) {
      this.indexed = [0, 0];
      this.byName.clear();
      this.byTail.clear();
      this.byId.clear();
      this.declared.clear();
    }
    lists.forEach((list, k) => {
      for (let i = this.indexed[k]!; i < list.length; i++) {
        const v = list[i]!;
        const name = String(v.name);
        if (!this.byName.has(name)) this.byName.set(name, v);
        const tail = name.split('.').pop()!;
        const same = this.byTail.get(tail);
        if (same) same.push(v);
        else this.byTail.set(tail, [v]);
        if (!this.byId.has(v.id)) this.byId.set(v.id, v);
        if (k === 0) this.declared.add(name);
      }
      this.indexed[k] = list.length;
    });
  }
  variableByName(name: string): Json | undefined {
    this.index();
    const exact = this.byName.get(name);
    if (exact) return exact;
    const matches = this.byTail.get(name.split('.').pop()!) ?? [];
    return matches.length === 1 ? matches[0] : undefined;
  }
  variableById(id: string): Json | undefined {
    this.index();
    return this.byId.get(id);
  }
  /** a name data.js declares */
  isDeclared(name: string): boolean {
    this.index();
    return this.declared.has(name);
  }
}

async function readPayload(ctx: Ctx, part: string): Promise<{ value?: unknown; error?: string; missing?: boolean }> {
  if (!ctx.files.has(part)) return { missing: true };
  let text: string;
  try {
    text = await readPartText(ctx.view, part, 'other');
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
  try {
    const { value } = parseProvideData(text);
    if (jsonDepthExceeds(value, MAX_JSON_DEPTH)) return { error: `JSON nests deeper than ${MAX_JSON_DEPTH} levels` };
    return { value };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

// Text runs from a textLib entry's vartext blocks.
function vartextParagraphs(ctx: Ctx, vartext: unknown, path: string): Json[] {
  const out: Json[] = [];
  for (const block of arr(isObj(vartext) ? vartext.blocks : undefined)) {
    if (!isObj(block)) continue;
    const bstyle = isObj(block.style) ? block.style : {};
    const base = isObj(bstyle.baseSpanStyle)
      ? bstyle.baseSpanStyle
      : isObj(block.baseSpanStyle)
        ? block.baseSpanStyle
        : {};
    const runs: Json[] = [];
    for (const span of arr(block.spans)) {
      if (!isObj(span)) continue;
      const style = runStyle({ ...base, ...(isObj(span.style) ? span.style : {}) });
      const text = cleanText(String(span.text ?? '').replace(/\^%\^/g, '%'));
      runs.push(...textRuns(ctx, text, style, path));
    }
    if (!runs.length && Object.keys(base).length) runs.push({ text: '', ...withStyle(runStyle(base)) });
    const paragraph: Json = { runs };
    const align = (
      { left: 'left', center: 'center', right: 'right', justify: 'justify', justified: 'justify' } as Record<
        string,
        string
      >
    )[String(bstyle.justification ?? '').toLowerCase()];
    if (align) paragraph.align = align;
    const dir = String(block.direction ?? bstyle.direction ?? '').toLowerCase();
    if (dir === 'rtl' || dir === 'righttoleft' || block.direction === true) paragraph.direction = 'rtl';
    else if (dir === 'ltr' || dir === 'lefttoright') paragraph.direction = 'ltr';
    for (const [from, to] of [
      ['leadingMargin', 'indentPx'],
      ['spacingBefore', 'spaceBeforePt'],
      ['spacingAfter', 'spaceAfterPt'],
    ] as const) {
      const n = numOf(bstyle[from]);
      if (n !== undefined && n > 0) paragraph[to] = n;
    }
    if (!runs.length && Object.keys(paragraph).length === 1) continue;
    out.push(paragraph);
  }
  return out;
}

/** Storyline's font lists name an embedded face first ("Arial Charset0_…"), then the family. */
function firstPlainFamily(css: string): string {
  return css.replace(/font-family\s*:\s*([^;"]*(?:"[^"]*"[^;"]*)*)/gi, (whole, list: string) => {
    const family = list
      .split(',')
      .map((f) => f.replace(/["']/g, '').trim())
      .find((f) => f && !/charset/i.test(f));
    return family ? `font-family: ${family}` : whole;
  });
}

// Older packages write a text entry's vartext as an HTML fragment of paragraphs and styled spans.
function htmlParagraphs(ctx: Ctx, html: string, path: string): Json[] {
  const source = html.replace(
    /style\s*=\s*"([^"]*)"/gi,
    (_w, css: string) => `style="${firstPlainFamily(css.replace(/&quot;/g, '"')).replace(/"/g, "'")}"`,
  );
  const parsed = riseHtmlText(source).text;
  if (!parsed) return [];
  const paragraphs: Json[] = parsed.paragraphs ?? [{ runs: [{ text: parsed.plain }] }];
  return paragraphs.map((p) => {
    const runs = (p.runs as Json[]).flatMap((r) =>
      typeof r.text === 'string' ? textRuns(ctx, cleanText(r.text.replace(/\^%\^/g, '%')), r.style, path) : [r],
    );
    return { ...p, runs };
  });
}

const withStyle = (style: Json | undefined) => (style && Object.keys(style).length ? { style } : {});

function runStyle(s: Json): Json | undefined {
  const style: Json = {};
  if (typeof s.fontFamily === 'string') {
    const family = s.fontFamily
      .split(',')
      .map((f: string) => f.replace(/["']/g, '').trim())
      .find((f: string) => f && !/charset/i.test(f));
    if (family) style.fontFamily = family;
  }
  const size = numOf(s.fontSize);
  if (size !== undefined && size > 0) style.fontSizePt = size;
  for (const [from, to] of [
    ['fontIsBold', 'bold'],
    ['fontIsItalic', 'italic'],
    ['fontIsUnderline', 'underline'],
    ['fontIsStrikeout', 'strikethrough'],
  ] as const) {
    if (typeof s[from] === 'boolean') style[to] = s[from];
  }
  const color = hexColor(s.foregroundColor);
  if (color) style.color = color;
  const tt = (
    { upper: 'uppercase', lower: 'lowercase', capitalize: 'capitalize', none: 'none' } as Record<string, string>
  )[String(s.displayCase ?? '')];
  if (tt) style.textTransform = tt;
  return Object.keys(style).length ? style : undefined;
}

function textRuns(ctx: Ctx, text: string, style: Json | undefined, path: string): Json[] {
  const runs: Json[] = [];
  const re = /%(_player\.)?([A-Za-z_#][A-Za-z0-9_.#$]*)%/g;
  let last = 0;
  let buffer = '';
  for (let m = re.exec(text); m; m = re.exec(text)) {
    buffer += text.slice(last, m.index);
    last = m.index + m[0].length;
    // "_player." before an id that starts with a digit is left to the name by the pattern.
    const player = !!m[1] || m[2]!.startsWith('_player.');
    const name = m[2]!.replace(/^_player\./, '');
    let variable = (player ? ctx.quizProperty(`_player.${name}`) : undefined) ?? ctx.variableByName(name);
    if (!variable && player && Object.hasOwn(PLAYER_BUILT_INS, name)) {
      const { id, ref } = ctx.claim(name, 'variable', DATA_JS, name);
      variable = {
        id,
        name,
        type: PLAYER_BUILT_INS[name],
        kind: 'system',
        sourceRef: ref,
        vendorExtensions: { storyline: { builtInTextReference: true } },
      };
      ctx.implicitVariables.push(variable);
    }
    if (variable) {
      if (buffer) runs.push({ text: buffer, ...withStyle(style) });
      buffer = '';
      runs.push({ variableId: variable.id, ...withStyle(style) });
    } else {
      buffer += m[0];
      ctx.add(
        'invalidSource',
        path,
        `Text references the Storyline variable "${name}" (${m[0]}), which data.js does not declare and which is not a Storyline built-in; the reference was kept as literal text.`,
        'variables',
      );
    }
  }
  buffer += text.slice(last);
  if (buffer || !runs.length) runs.push({ text: buffer, ...withStyle(style) });
  return runs;
}

function textOfObject(ctx: Ctx, obj: Json, nativeId: string, path: string): Json | undefined {
  const lib = arr(obj.textLib).filter(isObj);
  const own = lib.filter((e) => e.linkId === `txt__default_${nativeId}`);
  const entries = own.length
    ? own
    : lib.filter(
        (e) => !String(e.linkId ?? '').startsWith('txt_') || !lib.some((x) => x.linkId === `txt__default_${nativeId}`),
      );
  const paragraphs = entries.flatMap((e) => entryParagraphs(ctx, e, path));
  if (!paragraphs.length) return undefined;
  return { plain: plainOf(paragraphs), paragraphs };
}

const entryParagraphs = (ctx: Ctx, e: Json, path: string): Json[] =>
  typeof e.vartext === 'string' ? htmlParagraphs(ctx, e.vartext, path) : vartextParagraphs(ctx, e.vartext, path);
const plainOf = (paragraphs: Json[]): string =>
  paragraphs.map((p) => p.runs.map((r: Json) => (r.variableId ? `{{${r.variableId}}}` : r.text)).join('')).join('\n');

/** Texts of the object's state entries ("txt_<state>_<object>") that differ from its own text. */
function stateTexts(
  ctx: Ctx,
  obj: Json,
  nativeId: string,
  own: string | undefined,
  path: string,
): Array<{ state: string; text: string }> {
  const out: Array<{ state: string; text: string }> = [];
  for (const e of arr(obj.textLib).filter(isObj)) {
    const link = String(e.linkId ?? '');
    const suffix = `_${nativeId}`;
    if (!link.startsWith('txt_') || link.startsWith('txt__default_') || !link.endsWith(suffix)) continue;
    const state = link.slice(4, -suffix.length);
    const paragraphs = entryParagraphs(ctx, e, path);
    const text = paragraphs.length ? plainOf(paragraphs) : '';
    if (state && text && text !== own) out.push({ state, text });
  }
  return out;
}

/** Literal words of a text with its "%variable%" references taken out (they become variable runs). */
const wordsOf = (text: string): string[] =>
  cleanText(text.replace(/\^%\^/g, '%')).split(/%(?:_player\.)?[A-Za-z_#][A-Za-z0-9_.#$]*%/);

/** The words of objects nested in one that is not a group (an expanding label's content, for one). */
function nestedTexts(ctx: Ctx, list: unknown, path: string, out: string[] = []): string[] {
  for (const n of arr(list).filter(isObj)) {
    const own =
      textOfObject(ctx, n, idOf(n.id) ?? '', path)?.plain ??
      (drawnAsPaths(n) || String(n.accType ?? '').toLowerCase() === 'text' ? altTextOf(n) : '');
    if (own.trim()) out.push(own);
    nestedTexts(ctx, n.objects, path, out);
  }
  return out;
}

/** The text runs an object's payload holds, read from the source independently of the conversion. */
function sourceTextRuns(o: Json): string[] {
  const out: string[] = [];
  for (const e of arr(o.textLib).filter(isObj)) {
    if (typeof e.vartext === 'string') {
      for (const para of e.vartext.split(/<\/p>|<br\s*\/?>/i))
        out.push(...wordsOf(decodeEntities(para.replace(/<[^>]*>/g, ''))));
    } else if (isObj(e.vartext)) {
      for (const block of arr(e.vartext.blocks).filter(isObj))
        out.push(
          ...wordsOf(
            arr(block.spans)
              .filter(isObj)
              .map((sp) => String(sp.text ?? ''))
              .join(''),
          ),
        );
    }
  }
  const alt = altTextOf(o);
  if (alt) out.push(alt);
  return out;
}

const GROUP_KINDS = new Set(['objgroup', 'scrollarea', 'shufflegroup', 'stategroup']);

function objectType(o: Json): string {
  const kind = String(o.kind ?? '').toLowerCase();
  const acc = String(o.accType ?? '').toLowerCase();
  if (GROUP_KINDS.has(kind)) return 'group';
  if (kind === 'textinput') return 'textEntry';
  if (kind === 'video') return 'video';
  if (kind === 'audio') return 'audio';
  if (acc === 'text') return 'text';
  if (acc === 'image') return 'image';
  if (acc === 'button') return 'button';
  if (acc === 'radio') return 'radioButton';
  if (acc === 'checkbox') return 'checkbox';
  if (kind === 'vectorshape' || kind === 'expandinglabel') return 'shape';
  return 'other';
}

function assetFor(ctx: Ctx, libId: unknown): Json | undefined {
  const key = str(libId);
  if (key === undefined) return undefined;
  const found = ctx.assetsByLib.get(key);
  if (found) return found;
  const { id, ref } = ctx.claim(`implicit-${key}`, 'asset', DATA_JS, `implicit-${key}`);
  const asset: Json = {
    id,
    type: 'other',
    uri: `story_content/asset-${key}`,
    availability: 'missing',
    sourceRef: ref,
    vendorExtensions: { storyline: { libId: key } },
  };
  ctx.implicitAssets.push(asset);
  ctx.assetsByLib.set(key, asset);
  return asset;
}

/** The object's alternative text: its own, else the one its vector drawing carries. */
function altTextOf(o: Json): string {
  const own = typeof o.altText === 'string' ? o.altText.trim() : '';
  if (own) return own;
  const vector = isObj(o.data) && isObj(o.data.vectorData) ? o.data.vectorData.altText : undefined;
  return typeof vector === 'string' ? vector.trim() : '';
}

/** Text entries that hold no runs but a vector drawing of the words. */
function drawnAsPaths(o: Json): boolean {
  return arr(o.textLib).some(
    (e) =>
      isObj(e) &&
      (String(e.type ?? '').toLowerCase() === 'vectortext' || isObj(e.vectortext)) &&
      !(typeof e.vartext === 'string' || isObj(e.vartext)),
  );
}

interface SlideScope {
  /** objects whose text came from their alternative text, for the slide's finding */
  pathTexts: string[];
  slideNative: string;
  slideId: string;
  part: string;
  path: string;
  objectsByNative: Map<string, Json>;
  objectsById: Map<string, Json>;
  layersByNative: Map<string, Json>;
  nativeOf: Map<Json, string>;
}

function convertObjects(
  ctx: Ctx,
  sc: SlideScope,
  list: unknown,
  path: string,
  offset: { x: number; y: number },
  prefix: string,
): Json[] {
  const items = arr(list)
    .filter(isObj)
    .map((o, i) => ({ o, i }))
    .sort((a, b) => (numOf(a.o.depth) ?? 0) - (numOf(b.o.depth) ?? 0) || a.i - b.i);
  const out: Json[] = [];
  for (const { o, i } of items) {
    const native = idOf(o.id) ?? idOf(o.referenceName) ?? `${sc.slideNative}_${prefix}_${i}`;
    const kind = String(o.kind ?? '');
    const { id, ref } = ctx.claim(native, kind || 'object', sc.part, `${sc.slideNative}:${native}:${i}`);
    const here = `${path}/${out.length}`;
    let type = objectType(o);
    const x = (numOf(o.xPos) ?? 0) + offset.x;
    const y = (numOf(o.yPos) ?? 0) + offset.y;
    const w = Math.max(0, numOf(o.width) ?? 0);
    const h = Math.max(0, numOf(o.height) ?? 0);
    const obj: Json = { id, type };
    if (typeof o.referenceName === 'string' && stripMarkup(o.referenceName)) obj.name = stripMarkup(o.referenceName);
    obj.bounds = { x, y, width: w, height: h };
    const rot = numOf(o.rotation);
    if (rot) obj.rotationDeg = rot;
    const sx = numOf(o.scaleX),
      sy = numOf(o.scaleY);
    if ((sx !== undefined && sx !== 100) || (sy !== undefined && sy !== 100)) {
      obj.scale = { x: (sx ?? 100) / 100, y: (sy ?? 100) / 100 };
      ctx.add(
        'unverified',
        here,
        `Object "${native}" has non-unit scale (${sx ?? 100}%, ${sy ?? 100}%); whether Storyline published bounds already include scale is unverified.`,
        'layout',
        ref,
      );
    }
    const alpha = numOf(o.alpha);
    if (alpha !== undefined && alpha < 100 && alpha >= 0) obj.opacity = alpha / 100;
    obj.sourceRef = ref;
    const vendor: Json = { kind, accType: o.accType, depth: o.depth };
    if (offset.x || offset.y) vendor.groupRelativeBounds = { x: numOf(o.xPos) ?? 0, y: numOf(o.yPos) ?? 0 };
    sc.objectsByNative.set(native, obj);
    sc.objectsById.set(id, obj);
    sc.nativeOf.set(obj, native);

    if (type === 'group') {
      obj.children = convertObjects(ctx, sc, o.objects, `${here}/children`, { x, y }, `${prefix}_${native}`);
    } else if (type === 'image') {
      const entry = arr(o.imagelib).find(isObj);
      const asset = entry ? assetFor(ctx, entry.assetId) : undefined;
      if (asset) {
        obj.image = { assetId: asset.id };
        vendor.assetRef = entry!.assetId;
      } else type = 'other';
    } else if (type === 'video' || type === 'audio') {
      const entry = type === 'video' ? (isObj(o.videodata) ? o.videodata : undefined) : arr(o.audiolib).find(isObj);
      const asset = entry ? assetFor(ctx, entry.assetId) : undefined;
      if (asset) {
        obj.media = { assetId: asset.id };
        vendor.assetRef = entry!.assetId;
      } else type = 'other';
    } else if (type === 'textEntry') {
      const numeric = o.numeric === true;
      const wanted = numeric ? 'number' : 'text';
      const bind =
        typeof o.bindto === 'string' && o.bindto.trim()
          ? o.bindto.trim().replace(/^_player\./i, '')
          : `${sc.slideNative}_${native}_value`;
      let v = ctx.variableByName(bind);
      if (!v || v.type !== wanted) {
        const vname = v ? `${bind}_${wanted}` : bind;
        const claimed = ctx.claim(vname, 'variable', DATA_JS, vname);
        v = {
          id: claimed.id,
          name: vname,
          type: wanted,
          kind: 'user',
          defaultValue: numeric ? 0 : '',
          sourceRef: claimed.ref,
        };
        ctx.implicitVariables.push(v);
      }
      obj.input = { variableId: v.id, ...(numeric ? { numeric: true } : {}) };
      const maxchars = numOf(o.maxchars);
      if (maxchars !== undefined && maxchars > 0 && Number.isInteger(maxchars)) obj.input.maxLength = maxchars;
    } else if (type === 'radioButton' || type === 'checkbox') {
      const vname = `${sc.slideNative}_${native}_checked`;
      const claimed = ctx.claim(vname, 'variable', DATA_JS, vname);
      ctx.implicitVariables.push({
        id: claimed.id,
        name: vname,
        type: 'boolean',
        kind: 'user',
        defaultValue: false,
        sourceRef: claimed.ref,
      });
      obj.input = { variableId: claimed.id, ...(type === 'radioButton' ? { checkedValue: true } : {}) };
    }
    if (type === 'other') {
      obj.type = 'other';
      obj.nativeKind = kind || 'unknown';
      delete obj.image;
      delete obj.media;
      ctx.add(
        'unmapped',
        here,
        `Storyline object "${native}" (kind="${kind}", accType="${String(o.accType ?? '')}") mapped to type "other".`,
        'content',
        ref,
      );
    }
    const strokeWidth = numOf(isObj(o.data) && isObj(o.data.html5data) ? o.data.html5data.strokewidth : undefined);
    if (type === 'shape' || ((type === 'button' || type === 'other') && strokeWidth !== undefined)) {
      obj.shape = { ...(strokeWidth !== undefined && strokeWidth > 0 ? { stroke: { widthPx: strokeWidth } } : {}) };
      ctx.add(
        'unverified',
        here,
        `Shape fill and stroke colour for "${native}" live in paths.js Lib and are not recoverable from the slide JSON.`,
        'styling',
        ref,
      );
    }
    const alt = altTextOf(o);
    if (!['image', 'video', 'audio', 'group'].includes(type)) {
      const text = textOfObject(ctx, o, native, here);
      if (text) obj.text = text;
      else if (alt && drawnAsPaths(o)) {
        // The player draws this text as vector paths; the readable words are its alternative text.
        obj.text = { plain: alt };
        sc.pathTexts.push(native);
      } else if (type === 'text') obj.text = { plain: typeof o.altText === 'string' ? o.altText : '' };
      const states = stateTexts(ctx, o, native, text?.plain, here);
      if (states.length) {
        vendor.stateText = states;
        for (const st of states) for (const w of wordsOf(st.text)) ctx.texts.name(w);
        ctx.add(
          'lossy',
          here,
          `Object shows different text in ${states.length} state(s) (${states.map((x) => x.state).join(', ')}); ZOZ states carry no text, so the object keeps its own text in every state. The state text is preserved in vendorExtensions.storyline.stateText.`,
          'states',
          ref,
        );
      }
    }
    if (alt) obj.accessibility = { altText: alt };
    const inner = type !== 'group' ? arr(o.objects).filter(isObj) : [];
    if (inner.length) {
      // Only groups hold members in the course; the words inside become this object's text when it has none.
      const words = nestedTexts(ctx, inner, here);
      const adopt = words.length > 0 && !obj.text?.plain && !['image', 'video', 'audio'].includes(type);
      if (adopt) obj.text = { plain: words.join('\n') };
      else for (const w of words) for (const piece of wordsOf(w)) ctx.texts.name(piece);
      ctx.add(
        'lossy',
        here,
        `Storyline object "${native}" (kind "${kind}") holds ${inner.length} nested object(s), and only groups hold members in the course; ${adopt ? "their text became the object's text and the rest of them was left out" : words.length ? `they were left out with their text: ${words.map((w) => JSON.stringify(w)).join(', ')}` : 'they were left out'}.`,
        'content',
        ref,
      );
    }
    const states = arr(o.states)
      .filter(isObj)
      .map((s) => str(s.name))
      .filter((n): n is string => !!n);
    if (states.length) {
      obj.states = [...new Set(states)].map((name) => ({
        name,
        ...(stateRole(name) ? { builtIn: stateRole(name) } : {}),
      }));
      const init = str(o.initialState);
      if (init !== undefined) {
        if (states.includes(init)) obj.initialState = init;
      } else {
        const derived = derivedInitialState(o, states);
        if (derived.state) obj.initialState = derived.state;
        if (derived.message) ctx.add('lossy', here, derived.message, 'states', ref);
      }
    }
    obj.vendorExtensions = { storyline: vendor };
    out.push(obj);
  }
  return out;
}

function stateRole(name: string): string | undefined {
  const n = name.toLowerCase();
  if (n === '_default' || n === 'normal' || n.endsWith('_normal')) return 'normal';
  if (n.includes('disabled')) return 'disabled';
  if (n.includes('down')) return 'down';
  if (n.includes('hover')) return 'hover';
  if (n.includes('selected')) return 'selected';
  if (n.includes('visited')) return 'visited';
  if (n.includes('drag')) return 'dragOver';
  if (n.includes('drop')) return /incorrect|wrong/.test(n) ? 'dropIncorrect' : 'dropCorrect';
  if (n.includes('hidden')) return 'hidden';
  return undefined;
}

function backgroundOf(layer: Json): Json | undefined {
  const fill =
    isObj(layer.background) && isObj(layer.background.fill)
      ? layer.background.fill
      : isObj(layer.fill)
        ? layer.fill
        : undefined;
  if (!fill) return undefined;
  const colors = arr(fill.colors)
    .filter(isObj)
    .map((c) => ({ color: hexColor(c.rgb), stop: numOf(c.stop), alpha: numOf(c.alpha) }))
    .filter((c) => c.color);
  if (!colors.length) return undefined;
  const type = String(fill.type ?? '').toLowerCase();
  if ((type === 'linear' || type === 'radial') && colors.length >= 2) {
    return {
      fill: {
        type: 'gradient',
        gradient: {
          kind: type,
          ...(type === 'linear' && numOf(fill.rotation) !== undefined ? { angleDeg: numOf(fill.rotation) } : {}),
          stops: colors.map((c, i) => ({
            color: c.color,
            position: Math.min(1, Math.max(0, c.stop !== undefined ? c.stop / 100 : i / (colors.length - 1))),
          })),
        },
      },
    };
  }
  const first = colors[0]!;
  const bg: Json = { fill: { type: 'solid', color: first.color } };
  if (first.alpha !== undefined && first.alpha / 100 < 1 && first.alpha >= 0) bg.opacity = first.alpha / 100;
  return bg;
}

// Triggers: the event and action tables.
const EVENT_TYPES: Record<string, string> = {
  onslidestart: 'timelineStart',
  ontransitionin: 'timelineStart',
  onbeforeslidein: 'timelineStart',
  ontimelinetick: 'timelineStart',
  ontimelinestart: 'timelineStart',
  ontopmostlayer: 'timelineStart',
  ontransitionincomplete: 'timelineStart',
  ontimelinecomplete: 'timelineEnd',
  ontransitionout: 'timelineEnd',
  onrelease: 'click',
  onclick: 'click',
  onpress: 'click',
  onclickoutside: 'click',
  ondragout: 'click',
  onobjectevent: 'click',
  onanimationcomplete: 'click',
  onrollover: 'mouseEnter',
  onrollout: 'mouseLeave',
  onnextslide: 'playerNext',
  onprevslide: 'playerPrevious',
  onsubmitslide: 'playerSubmit',
  onsubmit: 'playerSubmit',
  onmediacomplete: 'mediaEnded',
  onvarchanged: 'variableChanged',
  onvariablechanged: 'variableChanged',
  onkeypress: 'keyPress',
};
const KEY_NAMES: Record<number, string> = {
  8: 'Backspace',
  9: 'Tab',
  13: 'Enter',
  27: 'Escape',
  32: 'Space',
  37: 'ArrowLeft',
  38: 'ArrowUp',
  39: 'ArrowRight',
  40: 'ArrowDown',
  46: 'Delete',
};

function keyName(code: number): string {
  if (KEY_NAMES[code]) return KEY_NAMES[code]!;
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return String.fromCharCode(code);
  return `KeyCode${code}`;
}

const targetOf = (a: Json): string | undefined =>
  str(isObj(a.objRef) ? a.objRef.value : a.objRef) ?? str(a.target) ?? str(a.slide);
const lastSeg = (s: string) => s.split('.').pop()!;

interface TriggerScope extends SlideScope {
  layerId?: string;
  path: string;
  /** the object whose event this is */
  ownerId?: string;
  /** the slide's own action groups by native name */
  groups?: Map<string, Json>;
  /** per object id, the state the action list being converted last set itself */
  facts?: Map<string, string>;
}

// The player's built-in state groups and the state each sets on the object concerned.
const STATE_GROUPS: Record<string, string> = {
  ActGrpSetHoverState: '_default_Hover',
  ActGrpClearHoverState: '_default',
  ActGrpSetDownState: '_default_Down',
  ActGrpSetVisitedState: '_default_Visited',
  ActGrpSetDisabledState: '_default_Disabled',
  ActGrpSetCheckedState: '_default_Selected',
  ActGrpSetReviewState: '_default_Review',
  ActGrpSetStatesFinal: '_default',
  ActGrpSetDropCorrectState: '_default_Drop Correct',
  ActGrpSetDropIncorrectState: '_default_Drop Incorrect',
  ActGrpUnchecked: '_default',
};
const COMPLETION: Record<string, string> = {
  completed: 'completed',
  complete: 'completed',
  passed: 'passed',
  pass: 'passed',
  failed: 'failed',
  fail: 'failed',
  incomplete: 'incomplete',
};

const LOCAL_FLAGS = new Set([
  'state',
  'down',
  'hover',
  'visited',
  'disabled',
  'checked',
  'savechecked',
  'selected',
  'review',
  'dropcorrect',
  'dropincorrect',
]);

interface LocalValue {
  flag: string;
  obj?: Json;
  /** how findings name the object */
  words: string;
  /** how findings name the value */
  what: string;
}

/** An object-local value ("btn._state", "_this.#_checked"…), or undefined for an ordinary variable. */
function objectLocal(ctx: Ctx, ts: TriggerScope, ref: string): LocalValue | undefined {
  const segs = ref.split('.');
  if (segs[0] === '_player' || segs[0] === '_playerVars') return undefined;
  const last = (segs[segs.length - 1] ?? '').replace(/^#/, '');
  const flag = last.startsWith('_') ? last.slice(1).toLowerCase() : '';
  if (!LOCAL_FLAGS.has(flag) || ctx.isDeclared(ref)) return undefined;
  const what = flag === 'state' ? 'state name' : `"${last}" flag`;
  const rest = segs.slice(0, -1).filter((x) => x !== '_parent' && x !== '_this');
  const none = { flag, what, words: `"${ref}" (no single object)` };
  if (rest.includes('_children')) return none;
  const native = rest.pop();
  const obj = native ? ts.objectsByNative.get(native) : ts.ownerId ? ts.objectsById.get(ts.ownerId) : undefined;
  if (!obj) return none;
  return { flag, what, obj, words: `object "${native ?? ts.nativeOf.get(obj) ?? obj.id}"` };
}

/** The object state an eq condition tests, through single-member "and" wrappers. */
function testedState(c: Json): { objectId: string; state: string } | undefined {
  let cur = c;
  while (Array.isArray(cur.all) && cur.all.length === 1) cur = cur.all[0];
  if (
    cur.operator === 'eq' &&
    isObj(cur.left) &&
    typeof cur.left.objectStateOf === 'string' &&
    isObj(cur.right) &&
    typeof cur.right.literal === 'string'
  ) {
    return { objectId: cur.left.objectStateOf, state: cur.right.literal };
  }
  return undefined;
}

const stateNamed = (obj: Json | undefined, name: unknown) =>
  typeof name === 'string'
    ? (((obj?.states as Json[] | undefined) ?? []).find((x) => x.name === name)?.name as string | undefined)
    : undefined;

/** The object a dotted reference names on this slide ("_this", "_parent" and "_children" as the player reads them). */
function objectNamed(ts: TriggerScope, ref: string | undefined): { obj?: Json; native?: string; none?: boolean } {
  const segs = (ref ?? '').split('.').filter((x) => x && x !== '_this' && x !== '_parent');
  if (segs[0] === '_children') return { none: true };
  const native = segs.pop();
  if (!native) return ts.ownerId ? { obj: ts.objectsById.get(ts.ownerId) } : { none: true };
  return { obj: ts.objectsByNative.get(native), native };
}

function convertAction(ctx: Ctx, ts: TriggerScope, a: Json, path: string, depth: number): Json {
  const kind = String(a.kind ?? '').toLowerCase();
  const unmapped = (message: string): Json => {
    ctx.add('unmapped', path, message, 'interactions');
    return { type: 'unmapped', nativeKind: kind || 'unknown', description: message };
  };
  const target = targetOf(a);
  switch (kind) {
    case 'gotoplay':
    case 'gotoslide': {
      const slide = target ? ctx.slidesByNative.get(lastSeg(target)) : undefined;
      if (slide) return { type: 'goToSlide', slideId: slide.id };
      const message = `Storyline action "${kind}" target "${target ?? ''}" did not resolve to an imported slide.`;
      const prompt =
        String(a.window ?? '') === 'MessageWnd' && target
          ? ctx.messagePrompts.get(target.replace(/^_player\./, ''))
          : undefined;
      const action = unmapped(message);
      if (prompt) ctx.promptJumps.push({ action, path, message, prompt });
      return action;
    }
    case 'trigger_next_slide':
      return { type: 'nextSlide' };
    case 'trigger_prev_slide':
    case 'history_prev':
      return { type: 'previousSlide' };
    case 'close_player':
      return { type: 'exitCourse' };
    case 'show':
    case 'show_slidelayer':
    case 'hide':
    case 'hide_slidelayer': {
      const show = kind.startsWith('show');
      const seg = target ? lastSeg(target) : undefined;
      const layer = seg ? ts.layersByNative.get(seg) : undefined;
      if (layer) return { type: show ? 'showLayer' : 'hideLayer', layerId: layer.id };
      const obj = seg ? ts.objectsByNative.get(seg) : undefined;
      if (obj) return { type: show ? 'showObject' : 'hideObject', objectId: obj.id };
      if (!show && !seg && ts.layerId) return { type: 'hideLayer', layerId: ts.layerId };
      return unmapped(
        `Storyline action "${kind}" target "${target ?? ''}" did not resolve to a layer or object on slide "${ts.slideNative}".`,
      );
    }
    case 'adjustvar': {
      const written = str(isObj(a.variable) ? a.variable.value : a.variable);
      const name = written?.replace(/^_player\./, '');
      if (!name) return unmapped('Storyline adjustvar action has no target variable name.');
      const op = String(a.operator ?? 'set').toLowerCase();
      const local = objectLocal(ctx, ts, written!);
      if (local) {
        const value = isObj(a.value) ? a.value.value : a.value;
        const state =
          local.flag === 'state' && ['set', 'assign', '=', 'eq'].includes(op)
            ? stateNamed(local.obj, value)
            : undefined;
        if (local.obj && local.flag === 'state') {
          if (typeof value === 'string' && ['set', 'assign', '=', 'eq'].includes(op))
            ts.facts?.set(local.obj.id, value);
          else ts.facts?.delete(local.obj.id);
        }
        if (local.obj && state) return { type: 'setState', objectId: local.obj.id, state };
        return unmapped(
          `Storyline adjustvar writes the ${local.what} of ${local.words} ("${written}"), an object-local value the published player uses to pick the object's look; ZOZ has no equivalent write, so it is kept as source data and no course variable is created.`,
        );
      }
      const operator =
        (
          {
            add: 'add',
            '+': 'add',
            sub: 'subtract',
            subtract: 'subtract',
            '-': 'subtract',
            mul: 'multiply',
            mult: 'multiply',
            multiply: 'multiply',
            '*': 'multiply',
            div: 'divide',
            divide: 'divide',
            '/': 'divide',
            mod: 'modulo',
            modulo: 'modulo',
            '%': 'modulo',
            toggle: 'toggle',
            not: 'toggle',
          } as Record<string, string>
        )[op] ?? 'assign';
      const rawValue = isObj(a.value) ? a.value.value : a.value;
      let v = ctx.variableByName(name);
      if (!v) {
        const type =
          operator === 'toggle'
            ? 'boolean'
            : operator !== 'assign' || typeof rawValue === 'number'
              ? 'number'
              : typeof rawValue === 'boolean'
                ? 'boolean'
                : 'text';
        const claimed = ctx.claim(name, 'variable', DATA_JS, name);
        v = {
          id: claimed.id,
          name,
          type,
          kind: 'user',
          defaultValue: type === 'number' ? 0 : type === 'boolean' ? false : '',
          sourceRef: claimed.ref,
        };
        ctx.implicitVariables.push(v);
      }
      if (operator === 'toggle' && v.type !== 'boolean')
        return unmapped(`Storyline adjustvar toggle targets non-boolean variable "${name}" (${v.type}).`);
      if (!['assign', 'toggle'].includes(operator) && v.type !== 'number')
        return unmapped(`Storyline adjustvar operator "${op}" targets non-number variable "${name}" (${v.type}).`);
      const action: Json = { type: 'setVariable', variableId: v.id, operator };
      if (operator !== 'toggle') {
        const localValue =
          typeof rawValue === 'string' && isObj(a.value) && a.value.type === 'var'
            ? objectLocal(ctx, ts, rawValue)
            : undefined;
        const other =
          !localValue && typeof rawValue === 'string' && isObj(a.value) && a.value.type === 'var'
            ? (ctx.quizProperty(rawValue) ?? ctx.variableByName(rawValue.replace(/^_player\./, '')))
            : undefined;
        if (localValue?.obj && localValue.flag === 'state' && v.type === 'text')
          action.value = { objectStateOf: localValue.obj.id };
        else if (localValue) {
          ctx.add(
            'lossy',
            path,
            `Storyline adjustvar reads the ${localValue.what} of ${localValue.words}, an object-local value with no ZOZ operand; the variable is set to a fixed value.`,
            'interactions',
          );
          action.value = { literal: v.type === 'boolean' ? false : v.type === 'number' ? 0 : '' };
        } else if (other && other.type === v.type) action.value = { variableId: other.id };
        else {
          const literal =
            v.type === 'boolean'
              ? rawValue === true ||
                rawValue === 'true' ||
                rawValue === '1' ||
                (typeof rawValue === 'number' && rawValue !== 0)
              : v.type === 'number'
                ? (numOf(rawValue) ?? 0)
                : String(rawValue ?? '');
          action.value = { literal };
        }
      }
      return action;
    }
    case 'openurl':
    case 'gotourl': {
      const url = str(a.url) ?? target ?? '';
      if (!url.trim()) return unmapped(`Storyline "${kind}" action had an empty URL.`);
      const check = checkLink(url);
      if (!check.ok) return unmapped(`Storyline "${kind}" action was not imported. ${check.message}`);
      const w = String(a.window ?? '').toLowerCase();
      return {
        type: 'openUrl',
        url: check.url,
        ...(w === '_blank' || w === 'new'
          ? { target: 'newWindow' }
          : w === '_self' || w === 'current' || w === 'same'
            ? { target: 'sameWindow' }
            : {}),
      };
    }
    case 'gotoscene': {
      const section = target ? ctx.sectionsByNative.get(lastSeg(target)) : undefined;
      return section
        ? { type: 'goToSection', sectionId: section.id }
        : unmapped(`Storyline action "${kind}" target "${target ?? ''}" did not resolve to an imported section.`);
    }
    case 'setobjstate': {
      const { obj, native } = objectNamed(ts, target);
      const state = str(isObj(a.stateRef) ? a.stateRef.value : a.stateRef) ?? str(a.state) ?? '';
      const found = ((obj?.states as Json[] | undefined) ?? []).find((x) => x.name === state);
      if (obj) ts.facts?.delete(obj.id);
      if (obj && found) return { type: 'setState', objectId: obj.id, state: found.name };
      return unmapped(
        `Storyline setobjstate sets "${native ?? target ?? ''}" to state "${state}", which the object does not have; no state was set or added.`,
      );
    }
    case 'set_enabled': {
      const { obj } = target === '_this' || !target ? objectNamed(ts, undefined) : objectNamed(ts, target);
      const on = a.enable ?? a.enabled;
      if (!obj)
        return unmapped(
          `Storyline action "${kind}" target "${target ?? ''}" did not resolve to a layer or object on slide "${ts.slideNative}".`,
        );
      return { type: on === false || on === 'false' ? 'disableObject' : 'enableObject', objectId: obj.id };
    }
    case 'media_play':
    case 'media_toggle':
    case 'media_pause':
    case 'media_stop': {
      const { obj } = objectNamed(ts, target);
      if (!obj || !['video', 'audio'].includes(obj.type))
        return unmapped(
          `Storyline action "${kind}" target "${target ?? ''}" did not resolve to a layer or object on slide "${ts.slideNative}".`,
        );
      return {
        type: kind === 'media_pause' ? 'pauseMedia' : kind === 'media_stop' ? 'stopMedia' : 'playMedia',
        objectId: obj.id,
      };
    }
    case 'media_seek': {
      const ms = numOf(a.seekTime ?? a.time ?? a.position);
      const seconds = numOf(a.timeSeconds) ?? (ms !== undefined ? ms / 1000 : undefined);
      if (seconds === undefined || seconds < 0)
        return unmapped('Storyline media_seek action had no numeric seek time and was emitted as unmapped.');
      return { type: 'seekTimeline', timeSeconds: seconds, ...(ts.layerId ? { layerId: ts.layerId } : {}) };
    }
    case 'exe_actiongroup': {
      const id = idOf(a.id) ?? target ?? idOf(a.actionGroup) ?? '';
      const segs = id.split('.');
      const group = segs[segs.length - 1] ?? '';
      if (segs[0] === '_player' && group === 'EvaluateQuiz' && segs.length === 3) {
        const action: Json = { type: 'submitQuiz', quizId: '' };
        ctx.quizActions.push({ action, quizNative: segs[1]!, path });
        return action;
      }
      const own =
        ts.groups?.get(segs.filter((x) => x !== '_this' && x !== '_parent').join('.')) ?? ts.groups?.get(group);
      if (own) {
        ts.facts?.clear();
        return { type: 'runActionGroup', actionGroupId: own.id };
      }
      if (id === '_player._setstates' || group === 'ActGrpClearStateVars') {
        const routine =
          group === 'ActGrpClearStateVars'
            ? 'state flag reset (ActGrpClearStateVars)'
            : 'built-in state routine (_player._setstates)';
        const scopeRef =
          group === 'ActGrpClearStateVars'
            ? segs.slice(0, -1).join('.')
            : (str(isObj(a.scopeRef) ? a.scopeRef.value : a.scopeRef) ?? '');
        const { obj, native, none } =
          !scopeRef || scopeRef === '_this'
            ? objectNamed(ts, undefined)
            : scopeRef.split('.').includes('_children')
              ? ({ none: true } as ReturnType<typeof objectNamed>)
              : objectNamed(ts, scopeRef);
        if (!obj || none)
          return unmapped(
            `Storyline ${routine} with scope "${scopeRef || '_this'}" did not resolve to one object on slide "${ts.slideNative}"; no state was set.`,
          );
        const label = native ?? ts.nativeOf.get(obj) ?? obj.id;
        const fact = ts.facts?.get(obj.id);
        if (!fact)
          return unmapped(
            `Storyline ${routine} on "${label}" re-derives its state from flags at run time and this list does not state which; no state was set (Pelmar's built-in hover, down and visited states still apply).`,
          );
        const found = stateNamed(obj, fact);
        if (!found)
          return unmapped(
            `Storyline ${routine} on "${label}" names state "${fact}", which the object does not have; no state was set.`,
          );
        return { type: 'setState', objectId: obj.id, state: found };
      }
      const state = STATE_GROUPS[group];
      if (state !== undefined) {
        const { obj, native } =
          id.startsWith('_children.') || segs.length < 2
            ? objectNamed(ts, undefined)
            : objectNamed(ts, segs.slice(0, -1).join('.'));
        if (!obj) return unmapped(`Storyline exe_actiongroup target "${id}" did not resolve to an action group.`);
        const states = (obj.states as Json[] | undefined) ?? [];
        const found = states.find((x) => String(x.name).toLowerCase() === state.toLowerCase());
        if (found) return { type: 'setState', objectId: obj.id, state: found.name };
        if (state !== '_default')
          return unmapped(
            `Storyline built-in state group "${group}" sets "${native ?? obj.sourceRef?.id ?? ''}" to "${state}", which the object does not have; no state was set or added.`,
          );
        obj.states = [...states, { name: '_default', builtIn: 'normal', isDefault: true }];
        return { type: 'setState', objectId: obj.id, state: '_default' };
      }
      if (group === '_show' && segs.length >= 2) {
        const { obj } = objectNamed(ts, segs.slice(0, -1).join('.'));
        if (obj) return { type: 'showObject', objectId: obj.id };
      }
      return unmapped(`Storyline exe_actiongroup target "${id}" did not resolve to an action group.`);
    }
    case 'lightbox':
    case 'lightboxslide': {
      const slide = target ? ctx.slidesByNative.get(lastSeg(target)) : undefined;
      if (!slide || slide.id === ts.slideId)
        return unmapped(`Storyline "${kind}" target "${target ?? ''}" did not resolve to a distinct imported slide.`);
      return { type: 'lightboxSlide', slideId: slide.id };
    }
    case 'complete_course':
    case 'completecourse':
    case 'set_complete': {
      const status = COMPLETION[String(a.status ?? '').toLowerCase()];
      return { type: 'completeCourse', ...(status ? { status } : {}) };
    }
    case 'print_slide':
    case 'printslide':
    case 'exe_actionprintslide': {
      const slide = target ? ctx.slidesByNative.get(lastSeg(target)) : undefined;
      return { type: 'printSlide', ...(slide ? { slideId: slide.id } : {}) };
    }
    case 'nextviewedslide': {
      const reference = target ?? str(a.quiz) ?? '';
      const segs = reference.split('.');
      const quizNative = segs[0] === '_player' ? (segs[1] ?? '') : (segs[segs.length - 1] ?? '');
      const action: Json = { type: 'reviewQuiz', quizId: '' };
      ctx.quizActions.push({ action, quizNative, path, review: { slideId: ts.slideId, kind, reference } });
      return action;
    }
    case 'resetquiz':
      return unmapped(
        `Storyline "${kind}" resets the quiz without moving, and this action list does not end with a jump to the quiz's first question, so it has no ZOZ equivalent (ZOZ retryQuiz resets and enters the first question).`,
      );
    case 'eval_interaction':
    case 'trigger_submit_slide':
    case 'submit_interaction':
      return { type: 'submitQuestion' };
    case 'exe_javascript':
    case 'execute_javascript':
    case 'executejavascript':
    case 'javascript': {
      const ref = str(a.id) ?? str(a.script) ?? target;
      const code = (ref ? ctx.scripts.get(ref) : undefined) ?? str(a.code) ?? str(a.js);
      if (!code) return unmapped(`Storyline action "${kind}" names no script body in the package.`);
      const names = findPlayerInternals(code);
      if (names.length)
        ctx.add(
          'unverified',
          path,
          `script-uses-player-internals: JavaScript trigger uses player internals (${names.join(', ')}): may not work.`,
          'interactions',
        );
      return { type: 'executeJavaScript', code };
    }
    case 'if_action': {
      if (depth >= 16) return unmapped('Storyline if_action nests deeper than 16 levels and was not imported.');
      const condition = convertCondition(ctx, a.condition, ts, path);
      if (!condition) return unmapped('Storyline if_action had no valid condition or thenActions.');
      // Each branch starts from the facts so far; the then-branch also knows the state its condition tests.
      const thenScope: TriggerScope = { ...ts, facts: new Map(ts.facts ?? []) };
      const elseScope: TriggerScope = { ...ts, facts: new Map(ts.facts ?? []) };
      const tested = testedState(condition);
      if (tested) thenScope.facts!.set(tested.objectId, tested.state);
      const thenActions = arr(a.thenActions)
        .filter(isObj)
        .map((x, i) => convertAction(ctx, thenScope, x, `${path}/then/${i}`, depth + 1));
      const elseActions = arr(a.elseActions)
        .filter(isObj)
        .map((x, i) => convertAction(ctx, elseScope, x, `${path}/else/${i}`, depth + 1));
      if (ts.facts) {
        ts.facts.clear();
        for (const [k, v] of thenScope.facts!) if (elseScope.facts!.get(k) === v) ts.facts.set(k, v);
      }
      return { type: 'if', condition, then: thenActions, ...(elseActions.length ? { else: elseActions } : {}) };
    }
    default:
      return unmapped(`Storyline action kind "${kind}" has no ZOZ equivalent and was emitted as ActionUnmapped.`);
  }
}

const OPERATORS: Record<string, string> = {
  eq: 'eq',
  '==': 'eq',
  '=': 'eq',
  iceq: 'eq',
  neq: 'neq',
  noteq: 'neq',
  ne: 'neq',
  '!=': 'neq',
  icneq: 'neq',
  icne: 'neq',
  icnoteq: 'neq',
  gt: 'gt',
  '>': 'gt',
  gte: 'gte',
  ge: 'gte',
  '>=': 'gte',
  lt: 'lt',
  '<': 'lt',
  lte: 'lte',
  le: 'lte',
  '<=': 'lte',
  contains: 'contains',
  notcontains: 'notContains',
  not_contains: 'notContains',
  isempty: 'isEmpty',
  is_empty: 'isEmpty',
  isnotempty: 'isNotEmpty',
  is_not_empty: 'isNotEmpty',
};
const CASE_SENSITIVE: Record<string, boolean> = {
  eq: true,
  neq: true,
  noteq: true,
  ne: true,
  iceq: false,
  icneq: false,
  icne: false,
  icnoteq: false,
};

/**
 * Conditions as the player writes them: a "statement" wrapper around "compare" nodes (valuea/typea,
 * valueb/typeb) and "and"/"or" nodes with their statements; the left/operator/right form passes through.
 */
export function normalizeCondition(c: unknown): unknown {
  if (!isObj(c)) return c;
  if (isObj(c.statement) && c.left === undefined && c.operator === undefined && !Array.isArray(c.statements))
    return normalizeCondition(c.statement);
  const kind = String(c.kind ?? '').toLowerCase();
  if (Array.isArray(c.statements))
    return { type: kind === 'and' || kind === 'or' ? kind : c.type, statements: c.statements.map(normalizeCondition) };
  if (kind === 'compare' || 'valuea' in c) {
    return {
      operator: c.operator,
      left: { type: c.typea, value: c.valuea },
      ...('valueb' in c || 'typeb' in c ? { right: { type: c.typeb, value: c.valueb } } : {}),
    };
  }
  return c;
}

function convertCondition(ctx: Ctx, raw: unknown, ts: TriggerScope, path: string): Json | undefined {
  const c = normalizeCondition(raw);
  if (!isObj(c)) return undefined;
  if (Array.isArray(c.statements)) {
    const parts = c.statements.map((s) => convertCondition(ctx, s, ts, path));
    if (parts.some((p) => !p) || !parts.length) return undefined;
    return { [String(c.type ?? 'and').toLowerCase() === 'or' ? 'any' : 'all']: parts };
  }
  const written = String(c.operator ?? '').toLowerCase();
  const op = OPERATORS[written] ?? 'eq';
  const fixed = (local: LocalValue) => {
    ctx.add(
      'lossy',
      path,
      `Storyline condition reads the ${local.what} of ${local.words}, an object-local value with no ZOZ operand (or a state the object does not have); the comparison uses a fixed value and never changes.`,
      'interactions',
    );
    return { literal: local.flag === 'state' ? '' : false };
  };
  const variableOf = (side: Json | undefined) =>
    typeof side?.variableId === 'string' ? ctx.variableById(side.variableId) : undefined;
  let leftSide: Json | undefined;
  /** The type a comparison gives its operands: ordering is numeric, text tests are textual, else the other side's type. */
  const comparisonType = (side: 'left' | 'right'): string => {
    if (['gt', 'gte', 'lt', 'lte'].includes(op)) return 'number';
    if (['contains', 'notContains', 'isEmpty', 'isNotEmpty'].includes(op)) return 'text';
    if (side === 'right')
      return (
        variableOf(leftSide)?.type ??
        (typeof leftSide?.literal === 'number' ? 'number' : typeof leftSide?.literal === 'boolean' ? 'boolean' : 'text')
      );
    const other = isObj(c.right) ? c.right : undefined;
    const declared =
      other?.type === 'var' && typeof other.value === 'string'
        ? (ctx.quizProperty(other.value) ?? ctx.variableByName(other.value.trim().replace(/^_player\./, '')))
        : undefined;
    if (declared) return String(declared.type);
    if (other?.type === 'boolean' || typeof other?.value === 'boolean') return 'boolean';
    if (other?.type === 'number' || typeof other?.value === 'number') return 'number';
    return 'text';
  };
  // A variable the package never declares: the player's own built-ins keep their kind and type, others are user variables.
  const undeclared = (name: string, side: 'left' | 'right'): Json => {
    const builtIn = Object.hasOwn(PLAYER_BUILT_INS, name) ? PLAYER_BUILT_INS[name] : undefined;
    const type = builtIn ?? comparisonType(side);
    const claimed = ctx.claim(name, 'variable', DATA_JS, name);
    const v: Json = builtIn
      ? { id: claimed.id, name, type, kind: 'system', sourceRef: claimed.ref }
      : {
          id: claimed.id,
          name,
          type,
          kind: 'user',
          defaultValue: type === 'number' ? 0 : type === 'boolean' ? false : '',
          sourceRef: claimed.ref,
        };
    ctx.implicitVariables.push(v);
    return v;
  };
  const operand = (o: unknown, side: 'left' | 'right'): Json | undefined => {
    if (!isObj(o)) return undefined;
    const ref = typeof o.value === 'string' ? o.value.trim() : '';
    if ((o.type === 'var' || o.type === 'property') && ref) {
      // A control's own value reads through the variable the control is bound to.
      const box = controlOf(ts, ref, '#_checked', ts.ownerId);
      if ((box?.type === 'radioButton' || box?.type === 'checkbox') && typeof box.input?.variableId === 'string')
        return { variableId: box.input.variableId };
      const entry = controlOf(ts, ref, '$Text', ts.ownerId);
      if (entry?.type === 'textEntry' && typeof entry.input?.variableId === 'string')
        return { variableId: entry.input.variableId };
      const local = objectLocal(ctx, ts, ref);
      if (local) {
        const state = isObj(c.right) ? stateNamed(local.obj, c.right.value) : undefined;
        if (side === 'left' && local.obj && local.flag === 'state' && (op === 'eq' || op === 'neq') && state)
          return { objectStateOf: local.obj.id };
        return fixed(local);
      }
      const v = ctx.quizProperty(ref) ?? ctx.variableByName(ref.replace(/^_player\./, ''));
      if (v) return { variableId: v.id };
      if (o.type === 'property' || /^[$#]/.test(lastSeg(ref))) {
        if (side === 'left') {
          ctx.add(
            'lossy',
            path,
            `Storyline condition reads the player property "${ref}", which has no ZOZ operand; the comparison uses the property name as fixed text and never changes.`,
            'interactions',
          );
          return { literal: ref };
        }
        ctx.add(
          'lossy',
          path,
          `Storyline condition reads the player property "${ref}", which has no ZOZ operand; the comparison uses a fixed value in its place and never changes.`,
          'interactions',
        );
        const type =
          variableOf(leftSide)?.type ??
          (typeof leftSide?.literal === 'number'
            ? 'number'
            : typeof leftSide?.literal === 'boolean'
              ? 'boolean'
              : 'text');
        return {
          literal: type === 'number' ? (numOf(ref) ?? 0) : type === 'boolean' ? ref === 'true' || ref === '1' : ref,
        };
      }
      return { variableId: undeclared(ref.replace(/^_player\./, ''), side).id };
    }
    if (typeof o.value !== 'string' && typeof o.value !== 'number' && typeof o.value !== 'boolean') return undefined;
    const type = comparisonType(side);
    return {
      literal:
        type === 'boolean'
          ? o.value === true || o.value === 'true' || o.value === '1' || (typeof o.value === 'number' && o.value !== 0)
          : type === 'number'
            ? (numOf(o.value) ?? 0)
            : String(o.value),
    };
  };
  const left = operand(c.left, 'left');
  if (!left) return undefined;
  leftSide = left;
  if (op === 'isEmpty' || op === 'isNotEmpty') return { left, operator: op };
  const right = operand(c.right, 'right');
  if (!right) return undefined;
  const leftVar = variableOf(left);
  // The course compares only numbers by order; a text or boolean left side has no faithful form.
  if (
    ['gt', 'gte', 'lt', 'lte'].includes(op) &&
    (leftVar ? leftVar.type !== 'number' : typeof left.literal !== 'number')
  )
    return undefined;
  const text = leftVar?.type === 'text' || typeof left.literal === 'string' || typeof left.objectStateOf === 'string';
  const sensitive = text ? CASE_SENSITIVE[written] : undefined;
  return { left, operator: op, right, ...(sensitive !== undefined ? { caseSensitive: sensitive } : {}) };
}

// Events through which the player keeps an object's hover, down, visited and checked looks itself.
const STATE_EVENT_KINDS = new Set([
  'onrollover',
  'onrollout',
  'onpress',
  'onreleaseoutside',
  'ontransitionin',
  'onvarchanged',
  'onvariablechanged',
]);

/**
 * The player's own state bookkeeping on the event's owner: writes of its state flags, its state
 * routine with no state this list names, and (for a whole event) its built-in state groups.
 */
function isBookkeeping(ctx: Ctx, ts: TriggerScope, a: Json, wholeEvent: boolean): boolean {
  const kind = String(a.kind ?? '').toLowerCase();
  const onOwner = (ref: string) => !!ts.ownerId && objectNamed(ts, ref || undefined).obj?.id === ts.ownerId;
  if (kind === 'adjustvar') {
    const written = str(isObj(a.variable) ? a.variable.value : a.variable);
    const local = written ? objectLocal(ctx, ts, written) : undefined;
    return !!local?.obj && local.obj.id === ts.ownerId && local.flag !== 'state';
  }
  if (kind !== 'exe_actiongroup') return false;
  const id = idOf(a.id) ?? targetOf(a) ?? '';
  const segs = id.split('.');
  const group = segs[segs.length - 1] ?? '';
  const noFact = !ts.facts?.get(ts.ownerId ?? '');
  if (id === '_player._setstates')
    return noFact && onOwner(str(isObj(a.scopeRef) ? a.scopeRef.value : a.scopeRef) ?? '');
  if (group === 'ActGrpClearStateVars') return noFact && onOwner(segs.slice(0, -1).join('.'));
  if (wholeEvent && STATE_GROUPS[group] !== undefined && !id.startsWith('_children.'))
    return onOwner(segs.slice(0, -1).join('.'));
  return false;
}

function convertEvents(
  ctx: Ctx,
  ts: TriggerScope,
  events: unknown,
  key: string,
  objectId: string | undefined,
  triggers: Json[],
  unmappedEvents: Json[],
  path: string,
): void {
  const owner = objectId ? ts.objectsById.get(objectId) : undefined;
  const builtIn = (): Json[] => ((owner!.vendorExtensions.storyline as Json).builtInStateEvents ??= []) as Json[];
  arr(events)
    .filter(isObj)
    .forEach((e, i) => {
      const kind = String(e.kind ?? '').toLowerCase();
      if (owner) {
        const probe: TriggerScope = { ...ts, ownerId: objectId, facts: new Map() };
        const list = arr(e.actions).filter(isObj);
        if (list.length && STATE_EVENT_KINDS.has(kind) && list.every((a) => isBookkeeping(ctx, probe, a, true))) {
          builtIn().push(e);
          return;
        }
      }
      const type = EVENT_TYPES[kind];
      const native = `${key}_${i}_trig_${triggers.length}`;
      if (!type) {
        unmappedEvents.push(e);
        ctx.add(
          'unmapped',
          path,
          `Storyline event "${kind}" has no resolved ZOZ event; its complete event and actions are retained as inert source data.`,
          'interactions',
        );
        return;
      }
      const { id, ref } = ctx.claim(native, 'trigger', ts.part, `${native}_x`);
      const owned: TriggerScope = { ...ts, ...(objectId ? { ownerId: objectId } : {}), facts: new Map() };
      const tpath = `${path}/triggers/${triggers.length}`;
      const event: Json = { type };
      if (type === 'click' || type === 'mouseEnter' || type === 'mouseLeave' || type === 'mediaEnded') {
        if (!objectId) {
          unmappedEvents.push(e);
          ctx.add(
            'unmapped',
            path,
            `Storyline event "${kind}" has no object to listen on; it was retained as inert source data.`,
            'interactions',
          );
          return;
        }
        event.objectId = objectId;
      }
      if (type === 'variableChanged') {
        const watched =
          idOf(e.varname) ?? idOf(isObj(e.variable) ? e.variable.value : e.variable) ?? idOf(e.variableName);
        const local = watched ? objectLocal(ctx, owned, watched) : undefined;
        const variable =
          watched && !local
            ? (ctx.quizProperty(watched) ?? ctx.variableByName(watched.replace(/^_player\./, '')))
            : undefined;
        if (!variable) {
          unmappedEvents.push(e);
          const why = !watched
            ? 'names no variable'
            : local
              ? `watches the ${local.what} of ${local.words}, an object-local value with no ZOZ variable`
              : `watches the variable "${watched}", which data.js does not declare`;
          ctx.add(
            'unmapped',
            path,
            `Storyline event "${kind}" ${why}; its complete event and actions are retained as inert source data.`,
            'interactions',
          );
          return;
        }
        event.variableId = variable.id;
      }
      if (type === 'keyPress') {
        const code = numOf(e.key ?? e.keyCode);
        if (code === undefined) {
          unmappedEvents.push(e);
          return;
        }
        event.key = keyName(code);
      }
      if (!arr(e.actions).length) return;
      const actions: Json[] = [];
      const time = numOf(e.time);
      const vendor: Json = { rawEvent: { ...e, actions: undefined }, rawActions: e.actions };
      if (kind === 'ontimelinetick' && time !== undefined && time > 0) {
        actions.push({ type: 'delay', durationSeconds: time / 1000 });
        vendor.timeMs = time;
        const s = time / 1000;
        const count = arr(e.actions).length;
        // Named by the objects the actions act on, when they name any.
        const names = [
          ...new Set(
            arr(e.actions)
              .filter(isObj)
              .map((x) => ts.objectsByNative.get(lastSeg(targetOf(x) ?? '')))
              .filter((o): o is Json => !!o)
              .map((o) => String(o.name ?? ts.nativeOf.get(o) ?? o.id)),
          ),
        ];
        const where = names.length ? `for ${names.map((n) => `"${n}"`).join(', ')}` : 'on this slide';
        ctx.add(
          'lossy',
          `${tpath}/actions/0`,
          `Storyline runs ${count === 1 ? 'an action' : `${count} actions`} ${where} when the timeline reaches ${s} s. It was imported as a ${s} s wait after the timeline starts: it runs at the same moment in normal play and waits while the timeline is paused, but if the timeline is moved with the seekbar or a trigger, it can run at a different moment.`,
          'interactions',
        );
      }
      if (kind === 'onpress') {
        ctx.add(
          'lossy',
          tpath,
          'Storyline runs this trigger when the learner presses the object (onpress); ZOZ has no press event, so it is imported as a click, which runs when the learner releases it.',
          'interactions',
        );
      }
      const list = arr(e.actions).filter(isObj);
      const fold = resetFold(list);
      const kept: Json[] = [];
      list.forEach((a, k) => {
        if (fold && (k === fold.reset || k === fold.jump)) return;
        if (owner && isBookkeeping(ctx, owned, a, false)) kept.push(a);
        else actions.push(convertAction(ctx, owned, a, `${tpath}/actions/${actions.length}`, 0));
      });
      if (kept.length) builtIn().push({ kind: e.kind, actions: kept });
      if (fold) {
        // The reset and its jump become one retry at the end; the adjustments between them stay before it.
        const action: Json = { type: 'retryQuiz', quizId: '' };
        const target = targetOf(list[fold.jump]!) ?? '';
        const slideId = ctx.slidesByNative.get(lastSeg(target))?.id;
        ctx.quizActions.push({
          action,
          quizNative: fold.quiz,
          path: `${tpath}/actions/${actions.length}`,
          jump: { target, ...(slideId ? { slideId } : {}) },
        });
        actions.push(action);
      }
      if (!actions.length) return;
      triggers.push({ id, event, actions, sourceRef: ref, vendorExtensions: { storyline: vendor } });
    });
}

function collectObjectEvents(
  ctx: Ctx,
  ts: TriggerScope,
  list: unknown,
  key: string,
  triggers: Json[],
  unmappedEvents: Json[],
  path: string,
): void {
  for (const o of arr(list).filter(isObj)) {
    const native = idOf(o.id) ?? idOf(o.referenceName);
    const obj = native ? ts.objectsByNative.get(native) : undefined;
    if (!obj || !native) continue;
    convertEvents(ctx, ts, o.events, `${key}_${native}`, obj.id, triggers, unmappedEvents, path);
    if (Array.isArray(o.objects))
      collectObjectEvents(ctx, ts, o.objects, `${key}_${native}`, triggers, unmappedEvents, path);
  }
}

export async function importPublishedStoryline(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: PublishedImportOptions = {},
): Promise<PublishedImportResult> {
  const reader = openCourseInput(input);
  const { subRoot, view } = await openPackageView(reader, options.rootOptions ?? {});
  const detection = options.detection ?? (await detectPackageTool(view));
  if (detection.detectedTool !== 'articulate_storyline') {
    throw new UnsupportedStorylinePackageError(
      `Refusing to import non-Storyline package: detected tool "${detection.detectedTool}" (${detection.courseFormat}); expected "articulate_storyline".`,
    );
  }
  const files = await view.listFiles();
  const ctx = new Ctx(view, files);
  const facts = await readPublishedSourceFacts(detection, view);

  // Metadata
  let meta: ReturnType<typeof readMetaXml> = {};
  if (ctx.files.has('meta.xml')) {
    try {
      meta = readMetaXml(await readPartText(view, 'meta.xml', 'xml'));
    } catch (error) {
      ctx.add(
        'invalidSource',
        '/source',
        `storyline:meta failed to read meta.xml: ${error instanceof Error ? error.message : String(error)}`,
      );
    }
  }
  let manifest: Awaited<ReturnType<typeof readManifestMetadata>> | undefined;
  if (ctx.files.has('imsmanifest.xml')) {
    try {
      manifest = await readManifestMetadata(view);
    } catch (error) {
      ctx.add(
        'invalidSource',
        '/source',
        `storyline:manifest failed to read imsmanifest.xml: ${error instanceof Error ? error.message : String(error)}`,
        'tracking',
      );
    }
  }

  // data.js
  let data: Json = {};
  const loaded = await readPayload(ctx, DATA_JS);
  if (loaded.missing) ctx.add('invalidSource', '/source', `storyline:data.js missing ${DATA_JS}.`, 'structure');
  else if (loaded.error !== undefined)
    ctx.add('invalidSource', '/source', `storyline:data.js failed to parse ${DATA_JS}: ${loaded.error}`, 'structure');
  else if (!isObj(loaded.value))
    ctx.add('invalidSource', '/source', `storyline:data.js payload in ${DATA_JS} is not a JSON object.`, 'structure');
  else data = loaded.value;

  // Assets
  const libAssets = arr(data.assetLib);
  const numericIds = new Set(
    libAssets
      .filter(isObj)
      .map((a) => str(a.id))
      .filter(Boolean),
  );
  libAssets.forEach((a, index) => {
    if (!isObj(a)) return;
    const url = typeof a.url === 'string' ? a.url.trim() : '';
    if (!url) return;
    const libId = numOf(a.id) !== undefined ? String(numOf(a.id)) : String(index);
    const { id, ref } = ctx.claim(libId, 'asset', DATA_JS, `${libId}_${index}`);
    const ext = /\.([a-z0-9]+)(?:[?#].*)?$/.exec(url.toLowerCase())?.[1] ?? '';
    const type = a.imageType
      ? 'image'
      : a.videoType
        ? 'video'
        : ['mp3', 'm4a', 'ogg', 'wav', 'aac'].includes(ext)
          ? 'audio'
          : ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp'].includes(ext)
            ? 'image'
            : ['mp4', 'webm', 'mov', 'm4v'].includes(ext)
              ? 'video'
              : ['pdf', 'doc', 'docx', 'ppt', 'pptx', 'xls', 'xlsx', 'txt'].includes(ext)
                ? 'document'
                : 'other';
    const mime = (
      {
        png: 'image/png',
        jpg: 'image/jpeg',
        jpeg: 'image/jpeg',
        gif: 'image/gif',
        svg: 'image/svg+xml',
        webp: 'image/webp',
        bmp: 'image/bmp',
        mp3: 'audio/mpeg',
        m4a: 'audio/mp4',
        ogg: 'audio/ogg',
        wav: 'audio/wav',
        aac: 'audio/aac',
        mp4: 'video/mp4',
        m4v: 'video/mp4',
        webm: 'video/webm',
        mov: 'video/quicktime',
        pdf: 'application/pdf',
      } as Record<string, string>
    )[ext];
    // Only a plain package path can be present; anything else stays a reference that is never fetched.
    const inPackage =
      !/^[a-z][a-z0-9+.-]*:/i.test(url) && !url.startsWith('/') && !url.split('/').includes('..') && ctx.files.has(url);
    const asset: Json = { id, type, uri: encodeURI(url), availability: inPackage ? 'present' : 'missing' };
    if (mime) asset.mimeType = mime;
    const size = numOf(a.size);
    if (size !== undefined && Number.isInteger(size) && size >= 0) asset.sizeBytes = size;
    const w = numOf(a.width),
      h = numOf(a.height);
    if (w !== undefined && w > 0) asset.width = w;
    if (h !== undefined && h > 0) asset.height = h;
    asset.sourceRef = ref;
    asset.vendorExtensions = { storyline: { libId } };
    ctx.assets.push(asset);
    ctx.assetsByLib.set(libId, asset);
    if (!numericIds.has(String(index)) && !ctx.assetsByLib.has(String(index)))
      ctx.assetsByLib.set(String(index), asset);
  });

  // Variables
  arr(data.variables).forEach((v, i) => {
    if (!isObj(v) || typeof v.name !== 'string' || !v.name) {
      ctx.add('invalidSource', '/variables', `data.js variables[${i}] has no name and was skipped.`, 'variables');
      return;
    }
    if (ctx.isDeclared(v.name)) return;
    const name = v.name;
    const { id, ref } = ctx.claim(name, 'variable', DATA_JS, `${name}_${i}`);
    if (['Project.ElapsedTime', 'Scene.ElapsedTime', 'Slide.ElapsedTime'].includes(name)) {
      ctx.variables.push({ id, name, type: 'number', kind: 'system', sourceRef: ref });
      return;
    }
    const t = String(v.type ?? '').toLowerCase();
    const type =
      t === 'boolean' || t === 'bool'
        ? 'boolean'
        : ['number', 'int', 'float', 'double'].includes(t)
          ? 'number'
          : 'text';
    const defaultValue =
      type === 'boolean'
        ? v.value === true || v.value === 'true'
        : type === 'number'
          ? (numOf(v.value) ?? 0)
          : v.value === undefined || v.value === null
            ? ''
            : String(v.value);
    const variable: Json = { id, name, type, kind: 'user', defaultValue, sourceRef: ref };
    if (name.startsWith('_playerVars') || name.startsWith('#') || name.includes('_RetryMode'))
      variable.vendorExtensions = { storyline: { generatedVariablePattern: true } };
    ctx.variables.push(variable);
  });

  // Scripts (their bodies are kept for executeJavaScript; never run here).
  const scripts = ctx.scripts;
  for (const part of ['story_content/user.js', 'story_content/triggers.js']) {
    if (!ctx.files.has(part)) continue;
    try {
      for (const [k, v] of scriptBodies(await readPartText(view, part, 'other'))) scripts.set(k, v);
    } catch {
      /* unread scripts leave the actions that call them unmapped */
    }
  }

  // Scenes and slides: first the identities, then the payloads (jumps resolve across slides).
  const slides: Json[] = [];
  const sections: Json[] = [];
  const entries: Array<{ entry: Json; slide: Json; native: string }> = [];
  const skippedMessageScenes: string[] = [];
  const messageScenes: Json[] = [];
  arr(data.scenes).forEach((scene, i) => {
    if (!isObj(scene)) {
      ctx.add('invalidSource', '/slides', `data.js scenes[${i}] is not an object and was skipped.`, 'structure');
      return;
    }
    if (scene.isMessageScene === true) {
      skippedMessageScenes.push(idOf(scene.id) ?? String(i));
      messageScenes.push(scene);
      return;
    }
    const slideIds: string[] = [];
    arr(scene.slides).forEach((entry, j) => {
      if (!isObj(entry)) {
        ctx.add(
          'invalidSource',
          '/slides',
          `data.js scenes[${i}].slides[${j}] is not an object and was skipped.`,
          'structure',
        );
        return;
      }
      const native = idOf(entry.id) ?? idOf(entry.lmsId);
      if (!native) {
        ctx.add(
          'invalidSource',
          '/slides',
          `data.js scenes[${i}].slides[${j}] has neither id nor lmsId; skipped because deterministic ZOZ ids require native identity.`,
          'structure',
        );
        return;
      }
      const { id, ref } = ctx.claim(native, 'slide', DATA_JS, `${native}_${i}_${j}`);
      const slide: Json = { id, kind: 'content', layout: 'fixed', sourceRef: ref };
      ctx.slidesByNative.set(native, slide);
      slides.push(slide);
      slideIds.push(id);
      entries.push({ entry, slide, native });
    });
    const sceneNative = idOf(scene.id) ?? idOf(scene.lmsId) ?? idOf(scene.sceneNumber);
    if (!sceneNative) {
      ctx.add(
        'invalidSource',
        '/slides',
        `data.js scenes[${i}] has no id or sceneNumber; its slides were imported without a section wrapper.`,
        'structure',
      );
      return;
    }
    if (!slideIds.length) return;
    const { id, ref } = ctx.claim(sceneNative, 'scene', DATA_JS, `${sceneNative}_${i}`);
    const title =
      typeof scene.title === 'string' && stripMarkup(scene.title)
        ? stripMarkup(scene.title)
        : `Scene ${scene.sceneNumber ?? i + 1}`;
    const section = {
      id,
      title,
      slideIds,
      sourceRef: ref,
      vendorExtensions: { storyline: { sceneNumber: scene.sceneNumber, lmsId: scene.lmsId } },
    };
    ctx.sectionsByNative.set(sceneNative, section);
    sections.push(section);
  });

  await readMessagePrompts(ctx, messageScenes);

  let canvas: Json | undefined;
  const questions: Json[] = [];
  for (const [index, { entry, slide, native }] of entries.entries()) {
    const jumpsBefore = ctx.promptJumps.length;
    const path = `/slides/${index}`;
    const file =
      typeof entry.html5url === 'string' && entry.html5url.trim()
        ? entry.html5url.trim()
        : `html5/data/js/${native}.js`;
    const safe = !file.startsWith('/') && !file.split(/[\\/]/).includes('..') && !/^[a-z][a-z0-9+.-]*:/i.test(file);
    const part = safe ? file : file;
    const payload = safe ? await readPayload(ctx, part) : { missing: true };
    let body: Json = {};
    if (payload.missing)
      ctx.add(
        'invalidSource',
        path,
        `Per-slide file "${file}" referenced by slide "${native}" is missing from the package.`,
        'content',
      );
    else if (payload.error !== undefined)
      ctx.add('invalidSource', path, `Failed to parse per-slide file "${file}": ${payload.error}`, 'content');
    else if (!isObj(payload.value))
      ctx.add('invalidSource', path, `Per-slide file "${file}" did not contain a JSON object payload.`, 'content');
    else body = payload.value;
    const title = stripMarkup(String(entry.title ?? body.title ?? ''));
    if (title) slide.title = title;
    const w = numOf(body.width),
      h = numOf(body.height);
    if (w !== undefined && h !== undefined && w > 0 && h > 0) {
      if (!canvas) canvas = { layout: 'fixed', width: w, height: h };
      else if (canvas.width !== w || canvas.height !== h) slide.canvas = { width: w, height: h };
    }
    // The layers are read in place: the timeline step only takes out the show and hide ticks it consumes.
    const layers = arr(body.slideLayers).filter(isObj);
    const countRuns = (list: unknown): void => {
      for (const o of arr(list).filter(isObj)) {
        for (const run of sourceTextRuns(o)) ctx.texts.add(run);
        countRuns(o.objects);
      }
    };
    for (const l of layers) countRuns(l.objects);
    const baseIndex = Math.max(
      0,
      layers.findIndex((l) => l.isBaseLayer === true),
    );
    const base = layers[baseIndex];
    const scope: TriggerScope = {
      pathTexts: [],
      slideNative: native,
      slideId: slide.id,
      part,
      path,
      objectsByNative: new Map(),
      objectsById: new Map(),
      layersByNative: new Map(),
      nativeOf: new Map(),
    };
    const duration = numOf(isObj(base?.timeline) ? base!.timeline.duration : undefined);
    if (duration !== undefined && duration > 0) slide.durationSeconds = duration / 1000;
    const bg = base ? backgroundOf(base) : undefined;
    if (bg) slide.background = bg;
    if (base) {
      const objects = convertObjects(ctx, scope, base.objects, `${path}/objects`, { x: 0, y: 0 }, 'base');
      applyTimeline(base, objects, scope.nativeOf);
      if (objects.length) slide.objects = objects;
    }
    const layerOut: Json[] = [];
    const layerSrc: Json[] = [];
    layers.forEach((l, li) => {
      if (li === baseIndex) return;
      const lnative = idOf(l.id) ?? `${native}_layer_${li}`;
      const { id, ref } = ctx.claim(`${native}.${lnative}`, 'layer', part, `${native}.${lnative}_${li}`);
      const lpath = `${path}/layers/${layerOut.length}`;
      const layer: Json = { id, kind: 'layer' };
      if (typeof l.title === 'string' && stripMarkup(l.title)) layer.name = stripMarkup(l.title);
      for (const [from, to] of [
        ['hideSlide', 'hideBaseLayer'],
        ['hideOthers', 'hideOtherLayers'],
        ['pauseParent', 'pauseBaseTimeline'],
        ['modal', 'modal'],
        ['preventClicks', 'preventBaseClicks'],
      ] as const) {
        if (typeof l[from] === 'boolean') layer[to] = l[from];
      }
      const ldur = numOf(isObj(l.timeline) ? l.timeline.duration : undefined);
      if (ldur !== undefined && ldur > 0) layer.durationSeconds = ldur / 1000;
      const lbg = backgroundOf(l);
      if (lbg) layer.background = lbg;
      const lscope: TriggerScope = { ...scope, path: lpath };
      const objects = convertObjects(ctx, lscope, l.objects, `${lpath}/objects`, { x: 0, y: 0 }, lnative);
      applyTimeline(l, objects, scope.nativeOf);
      if (objects.length) layer.objects = objects;
      layer.sourceRef = ref;
      layer.vendorExtensions = { storyline: { depth: l.depth } };
      scope.layersByNative.set(lnative, layer);
      layerOut.push(layer);
      layerSrc.push(l);
    });
    if (layerOut.length) slide.layers = layerOut;
    if (scope.pathTexts.length) {
      ctx.add(
        'lossy',
        path,
        `${scope.pathTexts.length} object(s) on slide "${native}" show text that Storyline drew as vector paths; their words were imported from the alternative text as plain text, without the drawn font, size, colour and line breaks.`,
        'styling',
      );
    }

    // The slide's own action groups: names first, so groups and triggers can run each other.
    const groupSources: Array<[string, Json]> = Array.isArray(body.actionGroups)
      ? body.actionGroups.filter(isObj).map((g, k) => [idOf(g.id) ?? idOf(g.name) ?? `group_${k}`, g] as [string, Json])
      : isObj(body.actionGroups)
        ? Object.entries(body.actionGroups).filter((e): e is [string, Json] => isObj(e[1]))
        : [];
    const emptyGroups = groupSources.filter(([, g]) => !arr(g.actions).some(isObj)).map(([n]) => n);
    if (emptyGroups.length)
      ctx.add(
        'unmapped',
        path,
        `Storyline action group(s) ${emptyGroups.map((n) => `"${n}"`).join(', ')} on slide "${native}" hold no actions and were not imported.`,
        'interactions',
      );
    groupSources.splice(0, groupSources.length, ...groupSources.filter(([n]) => !emptyGroups.includes(n)));
    scope.groups = new Map();
    for (const [gname] of groupSources) {
      const { id: gid, ref: gref } = ctx.claim(`${native}.${gname}`, 'actionGroup', part, `${native}.${gname}_group`);
      scope.groups.set(gname, { id: gid, name: gname, slideId: slide.id, actions: [], sourceRef: gref });
    }
    for (const [gname, g] of groupSources) {
      const group = scope.groups.get(gname)!;
      const gpath = `/actionGroups/${ctx.actionGroups.length}`;
      ctx.actionGroups.push(group);
      const groupScope: TriggerScope = { ...scope, facts: new Map() };
      arr(g.actions)
        .filter(isObj)
        .forEach((a, k) => group.actions.push(convertAction(ctx, groupScope, a, `${gpath}/actions/${k}`, 0)));
    }

    // Triggers, after every slide's identity and this slide's objects and layers exist.
    const triggers: Json[] = [];
    const unmappedEvents: Json[] = [];
    convertEvents(ctx, scope, body.events, `${native}_slide`, undefined, triggers, unmappedEvents, path);
    if (base) {
      convertEvents(ctx, scope, base.events, `${native}_base`, undefined, triggers, unmappedEvents, path);
      convertEvents(
        ctx,
        scope,
        isObj(base.timeline) ? base.timeline.events : undefined,
        `${native}_timeline`,
        undefined,
        triggers,
        unmappedEvents,
        path,
      );
      collectObjectEvents(ctx, scope, base.objects, native, triggers, unmappedEvents, path);
    }
    if (triggers.length) slide.triggers = triggers;
    layerOut.forEach((layer, li) => {
      const l = layerSrc[li]!;
      const lnative = [...scope.layersByNative].find(([, v]) => v === layer)![0];
      const lscope: TriggerScope = { ...scope, layerId: layer.id, path: `${path}/layers/${li}` };
      const lt: Json[] = [];
      const lu: Json[] = [];
      convertEvents(ctx, lscope, l.events, `${native}_${lnative}_layer`, undefined, lt, lu, lscope.path);
      convertEvents(
        ctx,
        lscope,
        isObj(l.timeline) ? l.timeline.events : undefined,
        `${native}_${lnative}_timeline`,
        undefined,
        lt,
        lu,
        lscope.path,
      );
      collectObjectEvents(ctx, lscope, l.objects, `${native}_${lnative}`, lt, lu, lscope.path);
      if (lt.length) layer.triggers = lt;
      if (lu.length) layer.vendorExtensions.storyline.unmappedEvents = lu;
    });
    const extras: Json = {};
    for (const [k, v] of Object.entries(entry)) if (!['id', 'title'].includes(k)) extras[k] = v;
    const slideQuestions = convertInteractions(ctx, entry, native, part, path, questions, extras, scope, body);
    if (slideQuestions.length) {
      slide.kind = 'question';
      slide.questionId = slideQuestions[0]!.id;
      if (slideQuestions.length > 1) {
        ctx.add(
          'lossy',
          path,
          `Slide "${native}" contains ${slideQuestions.length} interactions; slide.questionId references "${slideQuestions[0]!.id}" while all ${slideQuestions.length} questions are preserved in questions[].`,
          'assessment',
        );
      }
    }
    foldPromptJumps(ctx, ctx.promptJumps.slice(jumpsBefore), slideQuestions, path);
    if (unmappedEvents.length) extras.unmappedEvents = unmappedEvents;
    slide.vendorExtensions = { storyline: extras };
  }
  if (!slides.length) {
    const { id, ref } = ctx.claim('placeholder', 'slide', DATA_JS, 'placeholder_1');
    slides.push({ id, kind: 'content', layout: 'fixed', sourceRef: ref });
    ctx.add(
      'invalidSource',
      '/slides/0',
      'No content slides were found in data.js; a placeholder slide was emitted so the document remains valid.',
    );
  }
  if (!canvas) {
    canvas = { layout: 'fixed', width: 720, height: 540 };
    ctx.add(
      'invalidSource',
      '/canvas',
      'No per-slide JS file provided positive width and height; canvas dimensions defaulted to 720x540.',
      'layout',
    );
  }

  // Start slide
  let startSlideId: string | undefined;
  if (typeof data.entryPoint === 'string' && data.entryPoint) {
    const seg = lastSeg(data.entryPoint);
    const direct = ctx.slidesByNative.get(seg);
    const scene = arr(data.scenes).find((s) => isObj(s) && idOf(s.id) === seg) as Json | undefined;
    const viaScene =
      scene && typeof scene.startingSlide === 'string'
        ? ctx.slidesByNative.get(lastSeg(scene.startingSlide))
        : undefined;
    startSlideId = (direct ?? viaScene)?.id;
    if (!startSlideId)
      ctx.add(
        'invalidSource',
        '/slides',
        `data.js entryPoint "${data.entryPoint}" does not resolve to any imported slide; startSlideId was left unset.`,
      );
  }

  const { quizzes, tracking: scoringTracking } = convertScorings(ctx, data, questions);
  resolveQuizActions(ctx, data, quizzes);

  // Theme from the frame.
  const frame: { root?: Element } = {};
  const theme = await readFrameTheme(ctx, data, frame);
  const player = frame.root ? framePlayer(ctx, frame.root, theme) : undefined;

  // Identity and metadata
  const title = (meta.title ?? manifest?.title ?? '').trim() || slides[0]?.title || 'Untitled Course';
  const courseNative =
    idOf(data.projectId) ??
    idOf(data.courseId) ??
    idOf(meta.id) ??
    idOf(meta.courseId) ??
    idOf(manifest?.identifier) ??
    'storyline-course';
  const { id: courseId } = ctx.claim(courseNative, 'course', DATA_JS, `${courseNative}_course`);
  const source: Json = { ...facts.source, format: 'storyline' };
  if (options.fileName) source.fileName = options.fileName;
  if (meta.applicationName ?? meta.applicationVersion)
    source.generator = meta.applicationName ?? meta.applicationVersion;
  if (meta.applicationVersion) source.applicationVersion = meta.applicationVersion;
  if (typeof data.version === 'string' && data.version) source.playerVersion = data.version;
  const tracking: Json | undefined =
    facts.tracking || Object.keys(scoringTracking).length
      ? { ...(facts.tracking ?? {}), ...scoringTracking }
      : undefined;
  if (tracking && manifest?.identifier) tracking.packageIdentifier = manifest.identifier;
  const vendor: Json = {};
  for (const k of [
    'projectId',
    'courseId',
    'version',
    'tincanVersion',
    'tincanLanguage',
    'defaultFont',
    'fontScale',
    'display',
    'scorings',
  ]) {
    if (data[k] !== undefined) vendor[k] = data[k];
  }
  for (const [k, v] of Object.entries(data)) {
    if (!['scenes', 'slideMap', 'assetLib', 'variables', 'scorings'].includes(k) && vendor[k] === undefined)
      vendor[k] = v;
  }
  if (skippedMessageScenes.length) vendor.skippedMessageScenes = skippedMessageScenes;
  const slideMap = readSlideMap(ctx, data.slideMap);
  if (slideMap) vendor.slideMap = slideMap;
  if (meta.durationText) vendor.durationText = meta.durationText;
  if (scripts.size) vendor.scripts = Object.fromEntries([...scripts].sort(([a], [b]) => compareCodeUnits(a, b)));

  const language = (manifest?.language ?? (typeof data.tincanLanguage === 'string' ? data.tincanLanguage : '')).trim();
  const doc: Json = { schemaVersion: '0.1.0', id: courseId, title };
  if (language && language !== 'und') doc.language = language;
  const dir = String(data.textDirection ?? (isObj(data.display) ? data.display.textDirection : '') ?? '').toLowerCase();
  if (dir === 'rtl' || dir === 'ltr') doc.textDirection = dir;
  doc.source = source;
  const authors = [meta.author, manifest?.author].filter((a): a is string => !!a?.trim()).map((a) => a.trim());
  const metadata: Json = {};
  if (authors.length) metadata.authors = [...new Set(authors)].map((name) => ({ name }));
  const keywords = [...new Set([...(meta.keywords ?? []), ...(manifest?.keywords ?? [])])];
  if (keywords.length) metadata.keywords = keywords;
  const published = meta.datePublished ?? manifest?.date;
  if (published) {
    if (ZONED_DATE_TIME.test(published.trim()) && !Number.isNaN(Date.parse(published)))
      metadata.publishedAt = published.trim();
    else vendor.datePublished = published;
  }
  if (Object.keys(metadata).length) doc.metadata = metadata;
  doc.canvas = canvas;
  doc.theme = theme;
  if (player && Object.keys(player).length) doc.player = player;
  if (tracking && Object.keys(tracking).length) doc.tracking = tracking;
  const variables = [...ctx.variables, ...ctx.implicitVariables];
  if (variables.length) doc.variables = variables;
  const assets = [...ctx.assets, ...ctx.implicitAssets];
  if (assets.length) doc.assets = assets;
  if (sections.length) doc.sections = sections;
  if (startSlideId) doc.startSlideId = startSlideId;
  doc.slides = slides;
  if (questions.length) doc.questions = questions;
  if (quizzes.length) doc.quizzes = quizzes;
  if (ctx.actionGroups.length) doc.actionGroups = ctx.actionGroups;
  if (Object.keys(vendor).length) doc.vendorExtensions = { storyline: vendor };
  for (const a of assets)
    if (a.availability === 'missing')
      ctx.add(
        'invalidSource',
        '/assets',
        `Referenced asset file "${a.uri}" was not found in the package.`,
        'media',
        a.sourceRef,
      );

  // Findings share long path prefixes; each prefix is walked once.
  const nodes = new Map<string, { value: unknown } | null>([['', { value: doc }]]);
  const nodeAt = (pointer: string): { value: unknown } | null => {
    const known = nodes.get(pointer);
    if (known !== undefined) return known;
    const cut = pointer.lastIndexOf('/');
    const parent = cut < 0 ? null : nodeAt(pointer.slice(0, cut));
    const found = parent && resolvePointer(parent.value, `/${pointer.slice(cut + 1)}`);
    const node = found && found.found ? { value: found.value } : null;
    nodes.set(pointer, node);
    return node;
  };
  const pointsInto = (pointer: string): boolean =>
    pointer === '' || (pointer.startsWith('/') && nodeAt(pointer) !== null);
  const omissions: Omission[] = [
    ...ctx.findings.map((f) => {
      const path = pointsInto(f.path) ? f.path : '';
      return {
        path,
        ...(f.sourceRef ? { sourceRef: f.sourceRef } : {}),
        reason: f.reason,
        ...(f.aspect ? { aspect: f.aspect } : {}),
        message: f.message,
      } as Omission;
    }),
    ...facts.omissions,
  ].sort(compareFindings as (a: Omission, b: Omission) => number);
  if (omissions.length) doc.omissions = omissions;

  const ordered = orderDocument(doc);
  const check = validateDocument(ordered);
  if (!check.valid) {
    throw new Error(
      `importPublishedStoryline produced an invalid ZOZ document: ${[...check.schemaErrors, ...check.semanticErrors].map((e) => `${e.path}: ${e.message}`).join('; ')}`,
    );
  }
  // A document made only of JSON values reads back as itself, so its text validates as it did.
  const reparsed = survivesJson(ordered) ? check : validateDocument(JSON.parse(JSON.stringify(ordered)));
  if (!reparsed.valid) {
    throw new Error(
      `importPublishedStoryline serialized output failed validateInput: ${[...reparsed.schemaErrors, ...reparsed.semanticErrors].map((e) => `${e.path}: ${e.message}`).join('; ')}`,
    );
  }
  const byReason: Record<string, number> = {};
  const byAspect: Record<string, number> = {};
  for (const o of omissions) {
    byReason[o.reason] = (byReason[o.reason] ?? 0) + 1;
    if (o.aspect) byAspect[o.aspect] = (byAspect[o.aspect] ?? 0) + 1;
  }
  const launch = detection.launchFile;
  const print = await fingerprint(files, launch);
  return {
    document: ordered,
    omissions: { total: omissions.length, byReason, byAspect, entries: omissions },
    fidelityReport: buildFidelityReport(ordered as never, 'implemented'),
    textRuns: ctx.texts.settle(ordered),
    ...(print ? { fingerprint: print } : {}),
    subRoot,
    detection,
  };
}

/** Whether a value is made only of plain JSON values, so that writing and reading it gives it back. */
export function survivesJson(value: unknown, depth = 0): boolean {
  if (depth > 2000) return false;
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (typeof value !== 'object') return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) if (!(i in value) || !survivesJson(value[i], depth + 1)) return false;
    return true;
  }
  const proto = Object.getPrototypeOf(value);
  if ((proto !== Object.prototype && proto !== null) || typeof (value as Json).toJSON === 'function') return false;
  for (const k of Object.keys(value)) if (!survivesJson((value as Json)[k], depth + 1)) return false;
  return true;
}

/** A resetquiz of "_player.<quiz>" that its list's closing jump can join, with only neutral adjustments between. */
function resetFold(list: Json[]): { reset: number; jump: number; quiz: string } | undefined {
  const reset = list.findIndex((a) => String(a.kind ?? '').toLowerCase() === 'resetquiz');
  if (reset < 0) return undefined;
  const segs = (targetOf(list[reset]!) ?? '').split('.');
  if (segs[0] !== '_player' || segs.length !== 2 || !segs[1]) return undefined;
  const quiz = segs[1];
  const jump = list.length - 1;
  const last = list[jump]!;
  const w = String(last.window ?? '');
  if (jump <= reset || String(last.kind ?? '').toLowerCase() !== 'gotoplay' || (w !== '' && w !== '_current'))
    return undefined;
  for (const a of list.slice(reset + 1, jump)) {
    if (String(a.kind ?? '').toLowerCase() !== 'adjustvar') return undefined;
    const text = JSON.stringify(a);
    const value = isObj(a.value) && a.value.type === 'var' ? String(a.value.value ?? '') : '';
    if (text.includes(`_player.${quiz}.`) || value.startsWith('_player.')) return undefined;
  }
  return { reset, jump, quiz };
}

/** A quiz action names the quiz by its scoring id or by one of the scoring's quiz references. */
function resolveQuizActions(ctx: Ctx, data: Json, quizzes: Json[]): void {
  const names = new Map<string, string>();
  for (const q of quizzes) {
    const native = String((q.sourceRef as SourceRef).id);
    names.set(native, q.id);
    const scoring = arr(data.scorings).find((x) => isObj(x) && str(x.id) === native) as Json | undefined;
    for (const r of arr(scoring?.scoreRefs).filter(isObj))
      if (String(r.type ?? '').toLowerCase() === 'quiz' && str(r.id)) names.set(str(r.id)!, q.id);
  }
  for (const { variable, quizNative } of ctx.quizPropertyVars) {
    const quizId = names.get(quizNative);
    if (quizId) {
      variable.quizId = quizId;
      continue;
    }
    delete variable.quizId;
    delete variable.quizProperty;
    Object.assign(variable, {
      kind: 'user',
      defaultValue: 0,
      vendorExtensions: { storyline: { unresolvedQuizProperty: quizNative } },
    });
    const at = ctx.variables.length + ctx.implicitVariables.indexOf(variable);
    ctx.add(
      'unmapped',
      `/variables/${at}`,
      `Storyline quiz property "${variable.name}" names a quiz that was not imported; it became a plain number variable that stays 0 and never follows a score.`,
      'variables',
      variable.sourceRef,
    );
  }
  const words: Record<string, [string, string]> = {
    submitQuiz: ['exe_actiongroup', 'EvaluateQuiz'],
    reviewQuiz: ['nextviewedslide', 'Review Quiz'],
    retryQuiz: ['resetquiz', 'Retry Quiz'],
  };
  const slideOfQuestion = new Map<string, string>();
  for (const slide of ctx.slidesByNative.values())
    if (typeof slide.questionId === 'string') slideOfQuestion.set(slide.questionId, slide.id);
  for (const { action, quizNative, path, jump, review } of ctx.quizActions) {
    const quizId = names.get(quizNative);
    const quiz = quizzes.find((q) => q.id === quizId);
    const first = quiz ? slideOfQuestion.get((quiz.questionIds as string[])[0] ?? '') : undefined;
    if (review) {
      const onQuestion = quiz && (quiz.questionIds as string[]).some((q) => slideOfQuestion.get(q) === review.slideId);
      const message = !quiz
        ? `Storyline review action "${review.kind}" names no imported quiz ("${review.reference}").`
        : onQuestion
          ? `Storyline "${review.kind}" on a question slide moves an ongoing quiz review to its next slide; the quiz review moves between the quiz's slides itself, so this action is not needed.`
          : undefined;
      if (!message) {
        action.quizId = quizId;
        continue;
      }
      for (const k of Object.keys(action)) delete action[k];
      Object.assign(action, { type: 'unmapped', nativeKind: review.kind, description: message });
      ctx.add('unmapped', path, message, 'assessment');
      continue;
    }
    if (quizId && (!jump || (jump.slideId && jump.slideId === first))) {
      action.quizId = quizId;
      continue;
    }
    const [nativeKind, word] = words[action.type as string]!;
    const message = jump
      ? `Storyline "resetquiz" followed by a jump to "${jump.target}" ${quizId ? "does not go to the quiz's first question" : 'names no imported quiz'}, so it has no ZOZ equivalent (ZOZ retryQuiz resets and enters the first question).`
      : `Storyline ${word} names a quiz that was not imported.`;
    for (const k of Object.keys(action)) delete action[k];
    Object.assign(action, { type: 'unmapped', nativeKind, description: message });
    ctx.add('unmapped', path, message, 'assessment');
  }
}

function orderDocument(doc: Json): Json {
  const out: Json = {};
  const keys = Object.keys(doc);
  for (const k of TOP_ORDER)
    if (doc[k] !== undefined) out[k] = k === 'omissions' ? doc[k].map(canonical) : canonical(doc[k]);
  for (const k of keys.filter((k) => !TOP_ORDER.includes(k)).sort(compareCodeUnits))
    if (doc[k] !== undefined) out[k] = canonical(doc[k]);
  return out;
}

async function readFrameTheme(ctx: Ctx, data: Json, frame: { root?: Element }): Promise<Json> {
  const frameRef = { id: FRAME, kind: 'frame', part: FRAME };
  const defaultFont = typeof data.defaultFont === 'string' ? data.defaultFont : undefined;
  const fontScale = numOf(data.fontScale);
  const fallback = (extra: Json): Json => ({
    ...(defaultFont ? { fonts: { minor: defaultFont } } : {}),
    ...(fontScale !== undefined && fontScale > 0 ? { fontScalePercent: fontScale } : {}),
    sourceRef: frameRef,
    vendorExtensions: { storyline: { ...extra, defaultFont, fontScale } },
  });
  if (!ctx.files.has(FRAME)) {
    ctx.add(
      'unsupported',
      '/theme',
      'Theme palette unavailable: no story_content/frame.xml in package (pre-2020 Storyline build); only data.js defaultFont/fontScale recovered.',
      'styling',
    );
    return fallback({ frameXmlMissing: true });
  }
  let root: Element;
  try {
    root = parseXmlStrict(await readPartText(ctx.view, FRAME, 'xml')).documentElement;
  } catch (error) {
    const message = error instanceof PartTooLargeError || error instanceof Error ? error.message : String(error);
    ctx.add(
      'invalidSource',
      '/theme',
      `storyline:frame.xml failed to read or parse story_content/frame.xml: ${message}`,
      'styling',
    );
    return fallback({});
  }
  frame.root = root;
  const schemes = descendantElements(root, (e) => localNameOf(e) === 'colorscheme');
  const palette: Json = {};
  const custom: Json = {};
  for (const scheme of schemes) {
    for (const group of descendantElements(scheme, (e) => localNameOf(e) === 'color_group')) {
      const gname = group.getAttribute('name') ?? '';
      for (const c of descendantElements(group, (e) => localNameOf(e) === 'color')) {
        const fill = hexColor((c.getAttribute('fill') ?? '').replace(/^#/, ''));
        const cname = c.getAttribute('name') ?? '';
        if (!fill || !cname) continue;
        const key = `${gname}.${cname}`;
        palette[key] ??= fill;
        const slot = key.toLowerCase().replace(/[^a-z0-9]/g, '_');
        custom[slot] ??= fill;
      }
    }
  }
  const name = schemes[0]?.getAttribute('name') ?? undefined;
  const font = descendantElements(root, (e) => localNameOf(e) === 'font')[0]?.getAttribute('name') ?? defaultFont;
  return {
    ...(name ? { name } : {}),
    ...(Object.keys(custom).length ? { colors: { custom } } : {}),
    ...(font ? { fonts: { minor: font } } : {}),
    ...(fontScale !== undefined && fontScale > 0 ? { fontScalePercent: fontScale } : {}),
    sourceRef: frameRef,
    vendorExtensions: { storyline: { schemeId: name, defaultFont, fontScale, palette } },
  };
}

/** The prompt of each message scene's "InvalidPromptSlide": its title, then the alternative text of its text shapes. */
async function readMessagePrompts(ctx: Ctx, scenes: Json[]): Promise<void> {
  for (const scene of scenes) {
    const sceneId = idOf(scene.id);
    for (const entry of arr(scene.slides).filter(isObj)) {
      const native = idOf(entry.id);
      if (!sceneId || native !== 'InvalidPromptSlide') continue;
      const file =
        typeof entry.html5url === 'string' && entry.html5url.trim()
          ? entry.html5url.trim()
          : `html5/data/js/${native}.js`;
      if (file.startsWith('/') || file.split(/[\\/]/).includes('..') || /^[a-z][a-z0-9+.-]*:/i.test(file)) continue;
      const payload = await readPayload(ctx, file);
      const body: Json = isObj(payload.value) ? payload.value : {};
      const lines = [stripMarkup(String(entry.title ?? body.title ?? ''))];
      const visit = (objects: unknown) => {
        for (const o of arr(objects).filter(isObj)) {
          if (
            String(o.kind ?? '').toLowerCase() === 'vectorshape' &&
            String(o.accType ?? '').toLowerCase() === 'text' &&
            altTextOf(o)
          )
            lines.push(altTextOf(o));
          visit(o.objects);
        }
      };
      for (const layer of arr(body.slideLayers).filter(isObj)) visit(layer.objects);
      const kept = lines.filter(Boolean);
      if (kept.length) ctx.messagePrompts.set(`${sceneId}.${native}`, kept);
    }
  }
}

/** Jumps to the empty-submission prompt become submits when the prompt can be the questions' incomplete feedback. */
function foldPromptJumps(ctx: Ctx, jumps: Ctx['promptJumps'], questions: Json[], path: string): void {
  if (!jumps.length || !questions.length) return;
  const prompt = jumps[0]!.prompt;
  if (jumps.some((j) => j.prompt.join('\n') !== prompt.join('\n'))) return;
  if (questions.some((q) => q.scoring?.mode === 'survey' || q.type === 'likert' || q.feedback?.incomplete)) return;
  const text = { plain: prompt.join('\n'), paragraphs: prompt.map((line) => ({ runs: [{ text: line }] })) };
  for (const q of questions) q.feedback = { ...(q.feedback ?? {}), incomplete: { text } };
  for (const j of jumps) {
    for (const k of Object.keys(j.action)) delete j.action[k];
    j.action.type = 'submitQuestion';
    const at = ctx.findings.findIndex((f) => f.path === j.path && f.message === j.message);
    if (at >= 0) ctx.findings.splice(at, 1);
  }
  ctx.add(
    'lossy',
    path,
    `Storyline shows "${prompt.join(': ')}" in its own prompt window with an OK button when the learner submits with nothing chosen; it is imported as the question's incomplete feedback text, which the player shows without a window.`,
    'assessment',
  );
}

/** The published slide map: its references and one edge per link, with the slides they name. */
function readSlideMap(ctx: Ctx, map: unknown): Json | undefined {
  if (!isObj(map) || !Array.isArray(map.slideRefs)) return undefined;
  const slideOf = (ref: string | undefined) => (ref ? ctx.slidesByNative.get(lastSeg(ref))?.id : undefined);
  const edges: Json[] = [];
  for (const r of map.slideRefs.filter(isObj)) {
    const from = idOf(r.id) ?? idOf(r.slideId);
    if (!from) continue;
    for (const link of arr(r.linksTo)) {
      const to =
        typeof link === 'string'
          ? link
          : isObj(link)
            ? (idOf(link.id) ?? idOf(link.slideId) ?? idOf(link.target))
            : undefined;
      if (!to) continue;
      const fromSlideId = slideOf(from);
      const toSlideId = slideOf(to);
      const label = isObj(link) ? str(link.label) : undefined;
      const fallback = toSlideId ? ctx.menuLabels.get(toSlideId) : undefined;
      edges.push({
        from,
        to,
        ...(fromSlideId ? { fromSlideId } : {}),
        ...(toSlideId ? { toSlideId } : {}),
        ...(isObj(link) && str(link.type) ? { type: str(link.type) } : {}),
        ...((label ?? fallback) ? { label: label ?? fallback } : {}),
      });
    }
  }
  return { slideRefs: map.slideRefs, edges };
}

const CONTROLS: Record<string, string> = {
  previous: 'previous',
  next: 'next',
  submit: 'submit',
  pauseplay: 'playPause',
  playpause: 'playPause',
  replay: 'replay',
  seekbar: 'seekBar',
  volume: 'volume',
  transcript: 'captions',
  captions: 'captions',
  closed_captions: 'captions',
  outline: 'menuButton',
  menu: 'menuButton',
  fullscreen: 'fullscreen',
};

/** Player controls, menu, colours, font and string table from the frame. */
function framePlayer(ctx: Ctx, root: Element, theme: Json): Json {
  const player: Json = {};
  const named = (name: string) => descendantElements(root, (e) => localNameOf(e) === name);
  // The default layout is named by an attribute or an element of that name; without a match every control layout counts.
  const defaultName = (() => {
    for (const e of [root, ...descendantElements(root, () => true)]) {
      if (e.hasAttribute('default_layout')) return e.getAttribute('default_layout')!.trim();
      if (localNameOf(e) === 'default_layout')
        return (e.getAttribute('name') ?? e.getAttribute('value') ?? e.textContent ?? '').trim();
    }
    return '';
  })();
  const layouts = named('control_layout');
  const chosen = layouts.filter((l) => defaultName && (l.getAttribute('name') ?? l.getAttribute('id')) === defaultName);
  const controls: Json = {};
  let menuEnabled: boolean | undefined;
  const unknown = new Set<string>();
  for (const layout of chosen.length ? chosen : layouts) {
    for (const c of descendantElements(layout, (e) => localNameOf(e) === 'control')) {
      const cname = (c.getAttribute('name') ?? '').trim();
      const enabled = c.getAttribute('enabled');
      if (enabled !== 'true' && enabled !== 'false') continue;
      const key = CONTROLS[cname.toLowerCase()];
      if (!key) {
        if (cname) unknown.add(cname);
        continue;
      }
      if (controls[key] === undefined) controls[key] = enabled === 'true';
      if (key === 'menuButton') menuEnabled ??= enabled === 'true';
    }
  }
  if (Object.keys(controls).length) player.controls = controls;
  if (unknown.size) {
    ctx.add(
      'unsupported',
      '/player',
      `Storyline frame controls ${[...unknown]
        .sort(compareCodeUnits)
        .map((n) => `"${n}"`)
        .join(', ')} have no player control in the course; they are left to the player's defaults.`,
      'interactions',
    );
  }
  // Navigation outline
  const labelsBySlide = new Map<string, string>();
  const entry = (link: Element): Json[] => {
    const kids = childElements(link)
      .flatMap((k) => (localNameOf(k) === 'links' ? childElements(k) : [k]))
      .filter((k) => localNameOf(k) === 'slidelink');
    const children = kids.flatMap(entry);
    const target = lastSeg((link.getAttribute('slideid') ?? '').trim());
    const slide = target ? ctx.slidesByNative.get(target) : undefined;
    const section = !slide && target ? ctx.sectionsByNative.get(target) : undefined;
    if (!slide && !section) return children;
    const label = stripMarkup(link.getAttribute('displaytext') ?? '') || target;
    if (slide) labelsBySlide.set(slide.id, label);
    const expand = link.getAttribute('expand');
    return [
      {
        label,
        ...(slide ? { slideId: slide.id } : { sectionId: section!.id }),
        ...(expand === 'true' || expand === 'false' ? { expanded: expand === 'true' } : {}),
        ...(children.length ? { children } : {}),
        sourceRef: makeSourceRef(target, 'slidelink', FRAME),
      },
    ];
  };
  const outline = descendantElements(
    root,
    (e) => localNameOf(e) === 'outline' && localNameOf(e.parentNode as Element) === 'nav_data',
  )[0];
  const entries = outline
    ? childElements(outline)
        .flatMap((k) => (localNameOf(k) === 'links' ? childElements(k) : [k]))
        .filter((k) => localNameOf(k) === 'slidelink')
        .flatMap(entry)
    : [];
  if (entries.length || menuEnabled !== undefined)
    player.menu = {
      ...(menuEnabled !== undefined ? { enabled: menuEnabled } : {}),
      ...(entries.length ? { entries } : {}),
    };
  ctx.menuLabels = labelsBySlide;
  // Colours by their names in the first scheme's palette
  const palette = (theme.vendorExtensions?.storyline?.palette ?? {}) as Record<string, string>;
  const byName = (names: string[]) => {
    for (const n of names) for (const [k, v] of Object.entries(palette)) if (k.split('.').pop() === n) return v;
    return undefined;
  };
  const colors: Json = {};
  const bg = byName(['base_bg', 'menu_bg', 'bg_bg']);
  const text = byName(['base_text', 'menu_text', 'listitem_text']);
  const accent = byName(['button_bg', 'accessibility_focus_rect', 'search_hover']);
  if (bg) colors.background = bg;
  if (text) colors.text = text;
  if (accent) colors.accent = accent;
  if (Object.keys(colors).length) player.colors = colors;
  const font = named('font')[0]?.getAttribute('name')?.trim();
  if (font) player.fontFamily = font;
  // String table
  const labels: Json = {};
  for (const st of named('string')) {
    const id = (st.getAttribute('id') ?? '').trim();
    const value = st.getAttribute('value') ?? st.textContent ?? '';
    if (id && labels[id] === undefined) labels[id] = value;
  }
  if (Object.keys(labels).length) {
    player.labels = labels;
    player.vendorExtensions = { storyline: { uiStrings: labels } };
  }
  return player;
}

const plainText = (text: string): Json => ({ plain: text });

const PATTERN_BROKEN =
  'Published answer feedback does not follow the one-layer-per-outcome attempt-count pattern; feedback layers are not linked to the question and the answer actions are kept in vendorExtensions.storyline.answerActions.';

/** Feedback layers from answer actions that show one layer per outcome by the attempt count. */
function feedbackLayers(
  ctx: Ctx,
  raw: Json,
  nativeId: string,
  question: Json,
  layers: Map<string, Json>,
  qpath: string,
  ref: SourceRef,
): unknown[] | undefined {
  const answers = arr(raw.answers).filter(isObj);
  if (!answers.some((a) => arr(a.actions).some(isObj))) return undefined;
  const roles: Record<string, Json | undefined> = {};
  const counts = new Set<number>();
  const shown = (list: unknown): Json[] | undefined => {
    const out: Json[] = [];
    for (const x of arr(list).filter(isObj)) {
      const k = String(x.kind ?? '').toLowerCase();
      if (k !== 'show_slidelayer' && k !== 'show') continue;
      const layer = layers.get(lastSeg(targetOf(x) ?? ''));
      if (!layer) return undefined;
      out.push(layer);
    }
    return out.length <= 1 ? out : undefined;
  };
  const fits = (() => {
    for (const a of answers) {
      const acts = arr(a.actions).filter(isObj);
      if (!acts.length) continue;
      const status = String(a.status ?? '').toLowerCase();
      if (status !== 'correct' && status !== 'incorrect') return false;
      for (const act of acts) {
        const kind = String(act.kind ?? '').toLowerCase();
        if (kind === 'show_slidelayer') return false;
        if (kind !== 'if_action') continue;
        const normal = normalizeCondition(act.condition);
        const c: Json = isObj(normal) ? normal : {};
        const left = String((isObj(c.left) ? c.left.value : c.left) ?? '');
        const n = numOf(isObj(c.right) ? c.right.value : c.right);
        const op = String(c.operator ?? '').toLowerCase();
        if (!left.endsWith(`${nativeId}.$AttemptCount`) || n === undefined || !Number.isInteger(n) || n < 1)
          return false;
        counts.add(n);
        const then = shown(act.thenActions);
        const other = shown(act.elseActions);
        const hasElse = arr(act.elseActions).length > 0;
        if (!then || !other) return false;
        if (status === 'correct' && (op === 'lte' || op === '<=') && !hasElse) roles.correct = then[0];
        else if (status === 'incorrect' && (op === 'gte' || op === '>=')) {
          roles.incorrect = then[0];
          roles.tryAgain = other[0];
        } else if (status === 'incorrect' && (op === 'lt' || op === '<') && !hasElse) roles.tryAgain = then[0];
        else return false;
      }
    }
    return counts.size === 1;
  })();
  if (!fits) {
    ctx.add('ambiguous', qpath, PATTERN_BROKEN, 'assessment', ref);
    return answers.map((a) => a.actions ?? null);
  }
  const feedback: Json = { ...(question.feedback ?? {}) };
  const uses = new Map<Json, string[]>();
  for (const role of ['correct', 'incorrect', 'tryAgain']) {
    const layer = roles[role];
    if (!layer) continue;
    feedback[role] = { layerId: layer.id };
    uses.set(layer, [...(uses.get(layer) ?? []), role]);
  }
  for (const [layer, list] of uses) {
    layer.kind = 'feedback';
    layer.feedbackRole = list.length > 1 ? 'other' : list[0];
  }
  if (Object.keys(feedback).length) question.feedback = feedback;
  question.attempts ??= [...counts][0];
  return undefined;
}

function convertInteractions(
  ctx: Ctx,
  entry: Json,
  slide: string,
  part: string,
  path: string,
  questions: Json[],
  extras: Json,
  scope: SlideScope,
  body: Json,
): Json[] {
  const layers = scope.layersByNative;
  const out: Json[] = [];
  const omitted: Json[] = [];
  arr(entry.interactions).forEach((raw, i) => {
    if (!isObj(raw)) return;
    const type = String(raw.type ?? '').toLowerCase();
    const kindText = `${type} ${String(raw.kind ?? '').toLowerCase()}`;
    const promptText = stripMarkup(cleanText(String(raw.prompt ?? raw.title ?? raw.text ?? '')));
    const nativeId = idOf(raw.id) ?? `${slide}_interaction_${i}`;
    if (/shortcut|keypress|hotkey|key[-_]press/.test(kindText)) {
      omitted.push(raw);
      ctx.add(
        'unsupported',
        path,
        promptText
          ? `Storyline shortcut-key question "${promptText}" on slide "${slide}" has no ZOZ question type and was omitted; its prompt text is preserved in vendorExtensions.`
          : `Storyline shortcut-key question "${nativeId}" on slide "${slide}" has no ZOZ question type and was omitted.`,
        'interactions',
      );
      return;
    }
    const choices = arr(raw.choices).filter(isObj);
    const statements = arr(raw.statements).filter(isObj);
    if (!choices.length && !statements.length) {
      ctx.add(
        'invalidSource',
        path,
        `Interaction ${i} on slide "${slide}" has no choices or statements and was skipped.`,
        'assessment',
      );
      return;
    }
    const qpath = `/questions/${questions.length}`;
    const { id, ref } = ctx.claim(nativeId, type || 'interaction', part, `${nativeId}_${slide}`);
    const choiceText = (c: Json) => stripMarkup(cleanText(String(c.text ?? c.lmsId ?? c.id ?? '')));
    const correct = new Set<string>();
    let correctPoints: number | undefined;
    let incorrectPoints: number | undefined;
    for (const a of arr(raw.answers).filter(isObj)) {
      const status = String(a.status ?? '').toLowerCase();
      if (status === 'correct') {
        for (const st of arr(isObj(a.evaluate) ? a.evaluate.statements : undefined).filter(isObj))
          if (typeof st.choiceid === 'string') correct.add(st.choiceid);
        correctPoints ??= numOf(a.correctPoints ?? a.points);
      } else if (status === 'incorrect') incorrectPoints ??= numOf(a.incorrectPoints ?? a.points);
    }
    const choiceList = choices.map((c, k) => {
      const cnative = (idOf(c.id) ?? `choice_${k}`).replace(/^choices\./, '') || `choice_${k}`;
      const claimed = ctx.claim(`${nativeId}.${cnative}`, 'choice', part, `${nativeId}.${cnative}_${k}`);
      return {
        raw: c,
        id: claimed.id,
        ref: claimed.ref,
        text: choiceText(c),
        correct: correct.has(String(c.id)) || correct.has(cnative) || correct.has(`choices.${cnative}`),
      };
    });
    const twoTF =
      choiceList.length === 2 &&
      choiceList
        .map((c) => c.text.toLowerCase())
        .sort()
        .join() === 'false,true';
    let qtype: string;
    if (raw.issurvey === true) qtype = 'likert';
    else if (type.includes('truefalse')) qtype = 'true_false';
    else if (type.includes('fillin') || type.includes('textentry')) qtype = 'fill_in_blank';
    else if (type.includes('matching')) qtype = 'matching';
    else if (twoTF) qtype = 'true_false';
    else if (type.includes('multipleresponse')) qtype = 'multiple_response';
    else if (type.includes('multiplechoice'))
      qtype = choiceList.filter((c) => c.correct).length > 1 ? 'multiple_response' : 'multiple_choice';
    else qtype = 'unknown';
    const statementList = statements.map((st, k) => {
      const snative = (idOf(st.id) ?? `statement_${k}`).replace(/^statements\./, '') || `statement_${k}`;
      const claimed = ctx.claim(`${nativeId}.${snative}`, 'statement', part, `${nativeId}.${snative}_${k}`);
      return { raw: st, native: snative, id: claimed.id, ref: claimed.ref, text: choiceText(st) };
    });
    const finishQuestion = (question: Json) => {
      const answerActions =
        question.scoring?.mode === 'graded'
          ? feedbackLayers(ctx, raw, nativeId, question, layers, qpath, ref)
          : undefined;
      question.sourceRef = ref;
      const vendor: Json = {};
      for (const [k, v] of Object.entries(raw)) if (!['id', 'choices', 'answers'].includes(k)) vendor[k] = v;
      vendor.answers = raw.answers;
      if (answerActions) vendor.answerActions = answerActions;
      question.vendorExtensions = { storyline: vendor };
      questions.push(question);
      out.push(question);
    };
    if (qtype === 'likert') {
      if (choiceList.length < 2) {
        ctx.add(
          'invalidSource',
          path,
          `Survey interaction "${nativeId}" on slide "${slide}" has fewer than 2 scale choices and could not be represented as a Likert question.`,
          'assessment',
          ref,
        );
        return;
      }
      const rows = statementList.length
        ? statementList.map((st) => ({
            id: st.id,
            content: plainText(st.text || 'Survey statement'),
            sourceRef: st.ref,
          }))
        : [
            {
              id: ctx.claim(`${nativeId}.statement`, 'statement', part, `${nativeId}.statement_0`).id,
              content: plainText(promptText || 'Survey statement'),
            },
          ];
      finishQuestion({
        id,
        type: 'likert',
        prompt: plainText(promptText),
        scoring: { mode: 'survey' },
        statements: rows,
        scale: choiceList.map((c, k) => ({ value: k + 1, label: c.text || `Option ${k + 1}` })),
      });
      return;
    }
    if (qtype === 'matching') {
      // Sources are the statements, targets the choices; without statements the choices are split in half.
      const half = Math.floor(choiceList.length / 2);
      const sources = statementList.length
        ? statementList
        : choiceList.slice(0, half).map((c) => ({ ...c, native: '' }));
      const targets = statementList.length ? choiceList : choiceList.slice(half, half * 2);
      const nativeIds = (c: { raw: Json; native?: string }) => {
        const raw = String(c.raw.id ?? '');
        return new Set([raw, raw.replace(/^(choices|statements)\./, ''), c.native ?? ''].filter(Boolean));
      };
      const sourceIds = sources.map((c) => nativeIds(c));
      const targetIds = targets.map((c) => nativeIds(c));
      const pairs = new Map<number, number>();
      for (const a of arr(raw.answers).filter(isObj)) {
        if (String(a.status ?? '').toLowerCase() !== 'correct') continue;
        for (const st of arr(isObj(a.evaluate) ? a.evaluate.statements : undefined).filter(isObj)) {
          const values = Object.values(st).filter((v): v is string => typeof v === 'string');
          const si = sourceIds.map((ids, k) => (values.some((v) => ids.has(v)) ? k : -1)).filter((k) => k >= 0);
          const ti = targetIds.map((ids, k) => (values.some((v) => ids.has(v)) ? k : -1)).filter((k) => k >= 0);
          if (si.length === 1 && ti.length === 1 && !pairs.has(si[0]!)) pairs.set(si[0]!, ti[0]!);
        }
      }
      const question: Json = {
        id,
        type: 'matching',
        prompt: plainText(promptText),
        scoring: { mode: 'graded' },
        sources: sources.map((c) => ({ id: c.id, content: plainText(c.text), sourceRef: c.ref })),
        targets: targets.map((c) => ({ id: c.id, content: plainText(c.text), sourceRef: c.ref })),
      };
      if (correctPoints !== undefined && correctPoints >= 0) question.scoring.correctPoints = correctPoints;
      if (incorrectPoints !== undefined) question.scoring.incorrectPoints = incorrectPoints;
      if (sources.length && pairs.size === sources.length) {
        question.correctPairs = [...pairs]
          .sort((a, b) => a[0] - b[0])
          .map(([si, ti]) => ({ sourceId: sources[si]!.id, targetId: targets[ti]!.id }));
        question.answerKeyStatus = 'declared';
      } else {
        question.answerKeyStatus = 'unresolved';
        ctx.add(
          'ambiguous',
          qpath,
          `Matching interaction "${nativeId}" on slide "${slide}" has no complete declared source-to-target answer key.`,
          'assessment',
          ref,
        );
      }
      finishQuestion(question);
      return;
    }
    if (
      (qtype === 'unknown' || qtype === 'multiple_choice' || qtype === 'multiple_response') &&
      choiceList.length < 2
    ) {
      // A choice question needs two choices; a free-form pick of one object has no choice form.
      ctx.add(
        'unmapped',
        qpath,
        qtype === 'unknown'
          ? `Unrecognised Storyline interaction type "${type}" on slide "${slide}" with ${choiceList.length} choice(s) was imported with an unresolved answer key.`
          : `Storyline interaction "${nativeId}" (type "${type}") on slide "${slide}" has ${choiceList.length} choice(s), fewer than a choice question needs; it was imported as a fill-in question with an unresolved answer key.`,
        'assessment',
        ref,
      );
      finishQuestion({
        id,
        type: 'fill_in_blank',
        prompt: plainText(promptText),
        scoring: { mode: 'graded' },
        answerKeyStatus: 'unresolved',
      });
      return;
    }
    const question: Json = {
      id,
      type: qtype === 'unknown' ? 'multiple_choice' : qtype,
      prompt: plainText(promptText),
      scoring: { mode: 'graded' },
    };
    if (correctPoints !== undefined && correctPoints >= 0) question.scoring.correctPoints = correctPoints;
    if (incorrectPoints !== undefined) question.scoring.incorrectPoints = incorrectPoints;
    const right = choiceList.filter((c) => c.correct);
    let declared = false;
    if (qtype === 'true_false') {
      const t = choiceList.find((c) => c.text.toLowerCase() === 'true');
      const f = choiceList.find((c) => c.text.toLowerCase() === 'false');
      if (t) question.trueLabel = plainText(t.text);
      if (f) question.falseLabel = plainText(f.text);
      if (right.length === 1 && (right[0] === t || right[0] === f)) {
        question.correctValue = right[0] === t;
        declared = true;
      } else
        ctx.add(
          'ambiguous',
          qpath,
          `True/false interaction "${nativeId}" on slide "${slide}" has no resolvable boolean answer key.`,
          'assessment',
          ref,
        );
    } else if (qtype === 'fill_in_blank') {
      const texts = [...new Set(right.map((c) => c.text).filter(Boolean))];
      if (texts.length) {
        const caseSensitive = raw.ignorecase === false ? true : raw.ignorecase === true ? false : undefined;
        question.acceptedAnswers = texts.map((text) => ({
          text,
          ...(caseSensitive !== undefined ? { caseSensitive } : {}),
        }));
        declared = true;
      } else
        ctx.add(
          'ambiguous',
          qpath,
          `Fill-in interaction "${nativeId}" on slide "${slide}" has no resolvable accepted answer text.`,
          'assessment',
          ref,
        );
    } else {
      question.choices = choiceList.map((c) => ({ id: c.id, content: plainText(c.text), sourceRef: c.ref }));
      if (qtype === 'unknown') {
        ctx.add(
          'unmapped',
          qpath,
          `Unrecognised Storyline interaction type "${type}" on slide "${slide}" with ${choiceList.length} choice(s) was mapped to the closest ZOZ question type (multiple_choice).`,
          'assessment',
          ref,
        );
      }
      if (question.type === 'multiple_choice' && right.length === 1) {
        question.correctChoiceId = right[0]!.id;
        declared = true;
      } else if (question.type === 'multiple_response' && right.length >= 1) {
        question.correctChoiceIds = right.map((c) => c.id);
        declared = true;
      } else
        ctx.add(
          'ambiguous',
          qpath,
          `Interaction "${nativeId}" on slide "${slide}" has no resolvable correct choice; answerKeyStatus set to unresolved.`,
          'assessment',
          ref,
        );
    }
    question.answerKeyStatus = declared ? 'declared' : 'unresolved';
    if (question.type === 'fill_in_blank') bindTextEntry(ctx, question, [raw, body], scope, qpath, ref);
    else bindChoiceControls(ctx, question, choiceList, [raw, body], scope, qpath, ref);
    finishQuestion(question);
  });
  if (omitted.length) extras.omittedQuestions = omitted;
  return out;
}

const walked = new WeakMap<object, Json[]>();

/** Every object inside a payload value, walked without recursion (payload depth is bounded but large). */
function payloadObjects(roots: unknown[]): Json[] {
  // A slide's payload is searched once per question; its walk is kept for the next one.
  if (roots.length > 1) return roots.flatMap((r) => payloadObjects([r]));
  const root = roots[0];
  const known = root && typeof root === 'object' ? walked.get(root) : undefined;
  if (known) return known;
  const out: Json[] = [];
  const stack = [...roots].reverse();
  while (stack.length) {
    const x = stack.pop();
    if (Array.isArray(x)) for (let k = x.length - 1; k >= 0; k--) stack.push(x[k]);
    else if (isObj(x)) {
      out.push(x);
      const values = Object.values(x);
      for (let k = values.length - 1; k >= 0; k--) if (typeof values[k] === 'object') stack.push(values[k]);
    }
  }
  if (root && typeof root === 'object') walked.set(root, out);
  return out;
}

/** The texts of a payload value, in document order. */
const stringsOf = new WeakMap<object, string[]>();
function payloadStrings(roots: unknown[]): string[] {
  if (roots.length !== 1 || !roots[0] || typeof roots[0] !== 'object')
    return roots.flatMap((r) => (r && typeof r === 'object' ? payloadStrings([r]) : []));
  const root = roots[0] as object;
  const known = stringsOf.get(root);
  if (known) return known;
  const out = payloadObjects(roots).flatMap((o) => Object.values(o).filter((v): v is string => typeof v === 'string'));
  stringsOf.set(root, out);
  return out;
}

/** The control a reference such as "_this.opt1.#_checked" or "entry.$Text" names: the segment before its property. */
function controlOf(scope: SlideScope, ref: string, property: string, ownerId?: string): Json | undefined {
  const segs = ref
    .trim()
    .replace(/^_player\./, '')
    .split('.')
    .filter((x) => x && x !== '_this' && x !== '_parent');
  if (segs.pop() !== property) return undefined;
  const native = segs.pop();
  if (native) return scope.objectsByNative.get(native);
  return ownerId ? scope.objectsById.get(ownerId) : undefined;
}

const decisionsOf = new WeakMap<object, Array<{ control: Json; texts: string[] }>>();

/** The if_actions of a payload that test one control's "#_checked", with the texts of their then-branches. */
function checkedDecisions(roots: unknown[], scope: SlideScope): Array<{ control: Json; texts: string[] }> {
  return roots.flatMap((root) => {
    if (!root || typeof root !== 'object') return [];
    const known = decisionsOf.get(root);
    if (known) return known;
    const out: Array<{ control: Json; texts: string[] }> = [];
    for (const node of payloadObjects([root])) {
      if (String(node.kind ?? '').toLowerCase() !== 'if_action') continue;
      const controls = new Set(
        payloadStrings([node.condition])
          .map((t) => controlOf(scope, t, '#_checked'))
          .filter((o): o is Json => !!o && (o.type === 'radioButton' || o.type === 'checkbox')),
      );
      if (controls.size !== 1) continue;
      out.push({
        control: [...controls][0]!,
        texts: arr(node.thenActions)
          .filter(isObj)
          .flatMap((a) => payloadStrings([a])),
      });
    }
    decisionsOf.set(root, out);
    return out;
  });
}

const CHOICE_BINDING_AMBIGUOUS =
  'Published choice binding is incomplete or ambiguous; authored controls and the full question are retained without guessing from labels.';

/**
 * Binds the radio buttons and check boxes that the response definition names to the question's choices:
 * an if_action testing one control's "#_checked" whose then-branch adds one of this question's choices.
 */
function bindChoiceControls(
  ctx: Ctx,
  question: Json,
  choices: Array<{ raw: Json; id: string; text: string }>,
  roots: unknown[],
  scope: SlideScope,
  qpath: string,
  ref: SourceRef,
): void {
  const names = choices.map((c) => {
    const written = String(c.raw.id ?? '');
    const bare = written.replace(/^choices\./, '');
    return new Set([written, bare, `choices.${bare}`].filter(Boolean));
  });
  const choicesNamedBy = (text: string): number[] =>
    names.map((set, k) => ([...set].some((n) => text === n || text.endsWith(`.${n}`)) ? k : -1)).filter((k) => k >= 0);
  const byControl = new Map<Json, Set<number>>();
  for (const { control, texts } of checkedDecisions(roots, scope)) {
    const picked = new Set(texts.flatMap(choicesNamedBy));
    if (!picked.size) continue;
    byControl.set(control, new Set([...(byControl.get(control) ?? []), ...picked]));
  }
  const perChoice = choices.map((_c, k) => [...byControl].filter(([, set]) => set.has(k)).map(([o]) => o));
  const complete =
    choices.length > 0 &&
    perChoice.every((l) => l.length === 1) &&
    [...byControl.values()].every((set) => set.size === 1);
  if (!complete) {
    ctx.add('ambiguous', qpath, CHOICE_BINDING_AMBIGUOUS, 'assessment', ref);
    return;
  }
  perChoice.forEach(([control], k) => {
    const vendor = control!.vendorExtensions.storyline as Json;
    vendor.questionId = question.id;
    if (question.type === 'true_false') vendor.trueFalseValue = choices[k]!.text.toLowerCase() === 'true';
    else vendor.choiceId = choices[k]!.id;
    if (control!.type === 'radioButton') control!.input.groupName = question.id;
  });
}

/** Binds a fill-in question to the one text entry whose "$Text" its response names. */
function bindTextEntry(
  ctx: Ctx,
  question: Json,
  roots: unknown[],
  scope: SlideScope,
  qpath: string,
  ref: SourceRef,
): void {
  const entries = new Set(
    payloadStrings(roots)
      .map((t) => controlOf(scope, t, '$Text'))
      .filter((o): o is Json => !!o && o.type === 'textEntry' && typeof o.input?.variableId === 'string'),
  );
  if (entries.size === 1) question.responseVariableId = [...entries][0]!.input.variableId;
  else
    ctx.add(
      'ambiguous',
      qpath,
      'Published fill-in response does not name exactly one text entry with an input variable; the question is not bound to a control.',
      'assessment',
      ref,
    );
}

function convertScorings(ctx: Ctx, data: Json, questions: Json[]): { quizzes: Json[]; tracking: Json } {
  const scorings = arr(data.scorings).filter(isObj);
  const tracking: Json = {};
  const views = scorings.filter((s) => String(s.type ?? '').toLowerCase() === 'view');
  for (const v of views) {
    const count = numOf(v.viewThreshold);
    tracking.completion = {
      criterion: 'slidesViewed',
      nativeCriterion: 'view',
      ...(count !== undefined && count >= 1 ? { slidesViewedCount: count } : {}),
    };
  }
  const others = scorings.filter((s) => !views.includes(s));
  const quizzes: Json[] = [];
  if (!questions.length) {
    if (others.length) {
      const types = [...new Set(others.map((s) => String(s.type ?? 'unknown')))].join(', ');
      ctx.add(
        'unmapped',
        '',
        `data.js contains ${others.length} non-view scoring entry/entries (${types}) that could not be mapped to a ZOZ quiz; preserved in vendorExtensions.storyline.scorings.`,
        'tracking',
      );
    }
    return { quizzes, tracking };
  }
  const scoring = [...others, ...views].find((s) => {
    const p = numOf(s.passPercent);
    return p !== undefined && p >= 0 && p <= 100;
  });
  if (!scoring) return { quizzes, tracking };
  const index = scorings.indexOf(scoring);
  const native = idOf(scoring.id) ?? `scoring_${index}`;
  const { id, ref } = ctx.claim(native, 'quiz', DATA_JS, `${native}_${index}`);
  const allViews = others.length === 0;
  const vendor: Json = {};
  for (const [k, v] of Object.entries(scoring)) if (!['id', 'title', 'passPercent'].includes(k)) vendor[k] = v;
  const quiz: Json = {
    id,
    title: typeof scoring.title === 'string' && scoring.title.trim() ? scoring.title.trim() : 'Course Quiz',
    questionIds: questions.map((q) => q.id),
    passingScore: { percent: numOf(scoring.passPercent) },
    reportToLms: !allViews,
    sourceRef: ref,
    vendorExtensions: { storyline: vendor },
  };
  quizzes.push(quiz);
  if (!allViews) {
    tracking.reportedQuizId = id;
    tracking.success = { quizId: id, requirePass: true };
    const fail = scoring.failStatus;
    if (fail === 'incomplete') tracking.reportOnFail = 'incomplete';
    else if (fail === 'fail') tracking.reportOnFail = 'failed';
    else if (fail !== undefined) {
      const shown = typeof fail === 'string' ? JSON.stringify(fail.slice(0, 64)) : `of type ${typeof fail}`;
      ctx.add(
        'unmapped',
        '',
        `data.js scoring failStatus ${shown} is not a value read so far ("incomplete" or "fail"); what a failed quiz reports to the LMS is not stated in ZOZ. Kept in the quiz's vendorExtensions.storyline.`,
        'tracking',
      );
    }
    tracking.completion ??= { criterion: 'quizPassed', nativeCriterion: String(scoring.type ?? 'pass'), quizId: id };
  }
  return { quizzes, tracking };
}

/** Every action of an event list, also those nested in if branches, with the event's tick time. */
function timelineActions(events: unknown): Array<{ action: Json; time?: number; list: Json[] }> {
  const out: Array<{ action: Json; time?: number; list: Json[] }> = [];
  const walk = (list: unknown, time: number | undefined) => {
    if (!Array.isArray(list)) return;
    for (const a of list) {
      if (!isObj(a)) continue;
      out.push({ action: a, ...(time !== undefined ? { time } : {}), list });
      walk(a.thenActions, time);
      walk(a.elseActions, time);
    }
  };
  for (const e of arr(events).filter(isObj)) {
    const tick = String(e.kind ?? '').toLowerCase() === 'ontimelinetick' ? numOf(e.time) : undefined;
    walk(e.actions, tick);
  }
  return out;
}

/**
 * Objects a layer's timeline shows start hidden when nothing else shows them; an object shown
 * (and hidden) at single tick times gets its timing, and those ticks' show and hide actions go.
 */
export function applyTimeline(layer: Json, objects: Json[], nativeOf: Map<Json, string>): void {
  const timeline = isObj(layer.timeline) ? layer.timeline : undefined;
  if (!timeline) return;
  const actions = timelineActions(timeline.events);
  const shows = actions.filter((a) => String(a.action.kind ?? '').toLowerCase() === 'show');
  if (shows.length) {
    const shown = new Set(shows.flatMap((a) => (targetOf(a.action) ?? '').split('.')));
    const mark = (list: Json[]): boolean => {
      let any = false;
      for (const o of list) {
        const self = shown.has(nativeOf.get(o) ?? '\u0000');
        const inner = mark((o.children as Json[] | undefined) ?? []);
        if (!self && !inner && o.type !== 'audio') o.initiallyHidden = true;
        any ||= self || inner;
      }
      return any;
    };
    mark(objects);
  }
  const counts = new Map<string, number>();
  const all: Json[] = [];
  const collect = (list: Json[]) => {
    for (const o of list) {
      all.push(o);
      const n = nativeOf.get(o);
      if (n) counts.set(n, (counts.get(n) ?? 0) + 1);
      collect((o.children as Json[] | undefined) ?? []);
    }
  };
  collect(objects);
  // The timed actions by the object they name, in timeline order.
  const timed = new Map<string, typeof actions>();
  for (const a of actions) {
    if (a.time === undefined || a.time < 0) continue;
    const n = lastSeg(targetOf(a.action) ?? '');
    const list = timed.get(n);
    if (list) list.push(a);
    else timed.set(n, [a]);
  }
  for (const o of all) {
    const n = nativeOf.get(o);
    if (!n || counts.get(n) !== 1) continue;
    const mine = timed.get(n) ?? [];
    const kind = (a: { action: Json }) => String(a.action.kind ?? '').toLowerCase();
    const media = o.type === 'video' || o.type === 'audio';
    const starts = mine.filter((a) => kind(a) === 'show' || (media && kind(a) === 'media_play'));
    const hides = mine.filter((a) => kind(a) === 'hide');
    const t = starts.length ? Math.round(starts[0]!.time!) : undefined;
    if (t === undefined || starts.some((a) => Math.round(a.time!) !== t)) continue;
    const h = hides.length ? Math.round(hides[0]!.time!) : undefined;
    if (hides.some((a) => Math.round(a.time!) !== h) || (h !== undefined && h <= t) || (t <= 0 && h === undefined))
      continue;
    o.timing = { startSeconds: t / 1000, ...(h !== undefined ? { durationSeconds: (h - t) / 1000 } : {}) };
    for (const a of mine) {
      const k = kind(a);
      const consumed =
        ((k === 'show' || k === 'hide') && a.time! > 0) ||
        (media &&
          t > 0 &&
          (k === 'media_play' ||
            (k === 'media_seek' && Math.round(a.time!) === t && !numOf(a.action.position ?? a.action.time))));
      if (consumed) a.list.splice(a.list.indexOf(a.action), 1);
    }
  }
}

const FLAG_WORDS: Record<string, string> = {
  _hover: 'Hover',
  _down: 'Down',
  _visited: 'Visited',
  _disabled: 'Disabled',
};

/** The state an object starts in from its "_state" entry and its true flag entries. */
export function derivedInitialState(o: Json, states: string[]): { state?: string; message?: string } {
  const vars = arr(o.variables).filter(isObj);
  const state = vars.find((v) => v.name === '_state' && typeof v.value === 'string' && v.value)?.value as
    string | undefined;
  if (!state) return {};
  const flags = vars
    .filter(
      (v) =>
        typeof v.name === 'string' &&
        v.name.startsWith('_') &&
        v.name !== '_state' &&
        v.name !== '_savevisited' &&
        v.name !== '_savechecked',
    )
    .filter((v) => v.value === true || v.value === 'true')
    .map((v) => v.name as string);
  const quoted = flags.map((f) => `"${f}"`).join(', ');
  if (flags.some((f) => !FLAG_WORDS[f])) {
    return {
      message: `Storyline object starts with state "${state}" and flag(s) ${quoted} on; the importer does not know which state those flags name, so no initial state was set.`,
    };
  }
  if (!flags.length) {
    if (state === '_default') return {};
    if (states.includes(state)) return { state };
    return {
      message: `Storyline object starts in state "${state}", which is not one of its published states; no initial state was set.`,
    };
  }
  const words = flags.map((f) => FLAG_WORDS[f]!).sort();
  const match = states.find((name) => {
    if (!name.startsWith(`${state}_`)) return false;
    return (
      name
        .slice(state.length + 1)
        .split('_')
        .sort()
        .join('_') === words.join('_')
    );
  });
  if (match) return { state: match };
  return {
    message: `Storyline object starts in state "${state}" with ${flags.join(' and ')} on, and has no published state for that combination; no initial state was set.`,
  };
}
