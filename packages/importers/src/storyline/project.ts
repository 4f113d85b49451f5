// Storyline project (.story) reader: an OPC-style zip of XML parts becomes one course document.
import { validateDocument } from '@dunmarrow/zoz';
import type { Omission, SourceRef } from '@dunmarrow/zoz';
import { openZipPackage } from '../package/zip.js';
import { isPackageError } from '../package/errors.js';
import type { PackageReader } from '../package/reader.js';
import { compareCodeUnits } from '../package/paths.js';
import { readPartBytes, compareFindings } from '../support/parts.js';
import { parseXmlStrict, childElements, localNameOf, descendantElements, XmlRefusal } from '../xml/parse.js';
import { makeSourceRef, zozId } from '../support/ids.js';
import { sniffMime, mediaKind, imageSize } from '../support/media.js';
import { pointerTo } from '../support/pointer.js';
import type { OmissionAspect, OmissionReason } from '../support/finding-types.js';
import { sha256Hex } from '../course/hash.js';
import { mediaNameOfGuid, readBool, spanVariant, tintShade } from './common.js';
import { convertInteractions } from './project-triggers.js';

export type StoryErrorCode =
  'invalid-package' | 'canvas-unknown' | 'title-unknown' | 'slide-order-unknown' | 'slide-identity-unknown';

export class StoryImportError extends Error {
  override readonly name = 'StoryImportError';
  constructor(
    readonly code: StoryErrorCode,
    message: string,
  ) {
    super(message);
  }
}

export interface StoryImportOptions {
  fileName?: string;
  title?: string;
}

export interface StoryImportResult {
  course: Record<string, unknown>;
  assets: Map<string, Uint8Array>;
}

export type Json = Record<string, any>;

const STORY = 'story/story.xml';
const STORY_RELS = 'story/_rels/story.xml.rels';
const GROUP_DEPTH_LIMIT = 64;

const OBJECT_TYPES: Record<string, string> = {
  textBox: 'text',
  feedbackTextBox: 'text',
  btn: 'button',
  button: 'button',
  rsltBtn: 'button',
  feedBackBtn: 'button',
  pic: 'image',
  video: 'video',
  sound: 'audio',
  textEntry: 'textEntry',
  intrTextEntryBox: 'textEntry',
  numericEntry: 'textEntry',
  slider: 'slider',
  webObject: 'webObject',
  rect: 'shape',
  roundRect: 'shape',
  ellipse: 'shape',
  oval: 'shape',
  triangle: 'shape',
  line: 'shape',
  wordBankItem: 'shape',
  seqDragDropItem: 'shape',
  wordBnkDropSpotSL: 'shape',
  matchDragItem: 'shape',
  matchDropArea: 'shape',
  group: 'group',
  importedVector: 'vector',
};

const QUESTION_INTERACTIONS = new Set([
  'multiChoiceIntr',
  'multiRespIntr',
  'trueFalseIntr',
  'textEntryIntr',
  'seqDragDropIntr',
  'matchDragDropIntr',
  'dragDropIntr',
  'wordBankIntr',
  'rsltsIntr',
  'matchDragDropItem',
]);
const SHORTCUT_NAMES = new Set([
  'keypressintr',
  'shortcutintr',
  'shortcutkeyintr',
  'freeformshortcutintr',
  'freeformshortcutkeyintr',
  'freeformkeypressintr',
  'hotkeyintr',
]);

function isInteraction(el: Element): boolean {
  const name = localNameOf(el);
  if (QUESTION_INTERACTIONS.has(name) || SHORTCUT_NAMES.has(name.toLowerCase())) return true;
  if (!name.endsWith('Intr')) return false;
  const kind = `${el.getAttribute('type') ?? ''} ${el.getAttribute('kind') ?? ''}`.toLowerCase();
  return /shortcut|keypress|key[-_ ]press|hotkey/.test(kind);
}

const SHAPE_KINDS: Record<string, string> = {
  rect: 'rectangle',
  roundRect: 'roundedRectangle',
  triangle: 'triangle',
  line: 'line',
};
const DRAG_ITEMS = new Set(['wordBankItem', 'seqDragDropItem', 'wordBnkDropSpotSL', 'matchDragItem', 'matchDropArea']);

interface Finding {
  remapped?: boolean;
  reason: OmissionReason;
  aspect: OmissionAspect;
  path: string;
  message: string;
  sourceRef?: SourceRef;
}

/** Relationship target resolution against the source part's folder; undefined when unsafe. */
export function resolvePartTarget(sourcePart: string, target: string): string | undefined {
  const hash = target.indexOf('#');
  let rest = hash >= 0 ? target.slice(0, hash) : target;
  if (rest === '') return sourcePart;
  try {
    rest = decodeURIComponent(rest);
  } catch {
    return undefined;
  }
  if (/[\\?:\u0000%]/.test(rest)) return undefined;
  const out = rest.startsWith('/') ? [] : sourcePart.split('/').slice(0, -1);
  for (const seg of rest.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') {
      if (!out.length) return undefined;
      out.pop();
    } else out.push(seg);
  }
  return out.length ? out.join('/') : undefined;
}

function relsPathOf(part: string): string {
  const slash = part.lastIndexOf('/');
  return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
}

export function child(el: Element | undefined, name: string): Element | undefined {
  return el ? childElements(el).find((c) => localNameOf(c) === name) : undefined;
}
export function children(el: Element | undefined, name: string): Element[] {
  return el ? childElements(el).filter((c) => localNameOf(c) === name) : [];
}
export function attr(el: Element | undefined, name: string): string | undefined {
  if (!el || !el.hasAttribute(name)) return undefined;
  return el.getAttribute(name) ?? undefined;
}
export function num(text: string | undefined): number | undefined {
  if (text === undefined || text.trim() === '') return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}
export function textOf(el: Element | undefined): string {
  return el?.textContent ?? '';
}

export class Findings {
  readonly list: Finding[] = [];
  add(reason: OmissionReason, aspect: OmissionAspect, path: string, message: string, sourceRef?: SourceRef): void {
    if (this.list.some((f) => f.path === path && f.message === message && f.sourceRef?.id === sourceRef?.id)) return;
    this.list.push({ reason, aspect, path, message, ...(sourceRef ? { sourceRef } : {}) });
  }
}

function parsePart(text: string, part: string, root?: string): Document {
  let doc: Document;
  try {
    doc = parseXmlStrict(text);
  } catch (error) {
    if (error instanceof XmlRefusal && (error.problem === 'dtd' || error.problem === 'entity')) {
      throw new StoryImportError('invalid-package', `${part}: DTDs are unsupported`);
    }
    const message =
      error instanceof XmlRefusal
        ? (error.parserMessage ?? error.message)
        : error instanceof Error
          ? error.message
          : String(error);
    throw new StoryImportError('invalid-package', `${part}: ${message}`);
  }
  if (root && localNameOf(doc.documentElement) !== root)
    throw new StoryImportError('invalid-package', `${part}: Expected ${root} root.`);
  return doc;
}

async function readXml(reader: PackageReader, part: string, root?: string): Promise<{ doc: Document; text: string }> {
  let text: string;
  try {
    const bytes = await readPartBytes(reader, part, 'xml');
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes).replace(/^\ufeff/, '');
  } catch (error) {
    // Damaged or encrypted archive data keeps its own error so the author sees the archive sentence.
    if (isPackageError(error) && error.code === 'invalidArchive') throw error;
    throw new StoryImportError('invalid-package', `${part}: ${error instanceof Error ? error.message : String(error)}`);
  }
  return { doc: parsePart(text, part, root), text };
}

interface Rel {
  id: string;
  target: string;
  type: string;
  external: boolean;
}

function readRels(doc: Document): { rels: Rel[]; faulty: boolean } {
  const rels: Rel[] = [];
  let faulty = false;
  const seen = new Set<string>();
  for (const r of childElements(doc.documentElement)) {
    if (localNameOf(r) !== 'Relationship') continue;
    const id = attr(r, 'Id');
    const target = attr(r, 'Target');
    if (!id || !target || seen.has(id)) {
      faulty = true;
      continue;
    }
    seen.add(id);
    rels.push({
      id,
      target,
      type: attr(r, 'Type') ?? '',
      external: (attr(r, 'TargetMode') ?? '').toLowerCase() === 'external',
    });
  }
  return { rels, faulty };
}

export interface Ctx {
  reader: PackageReader;
  findings: Findings;
  files: Set<string>;
  objectGuids: Map<string, number>;
  layerGuids: Map<string, number>;
  /** media GUID → asset id */
  media: Map<string, { id: string; type: string }>;
  variablesByName: Map<string, string | null>;
  variables: Json[];
  canvas: { width: number; height: number };
  fontSizes: Array<Json>;
  theme?: Json;
  palettes: Map<string, Record<string, string>>;
  /** Layout and master roots by the layout's lower-cased internalG, for inherited backgrounds. */
  layouts?: Map<string, { layout: Element; master: Element }>;
  /** Per slide, filled while converting: objects and layers by native GUID. */
  current?: SlideInfo;
  slideInfos: SlideInfo[];
}

export interface SlideInfo {
  slide: Json;
  sld: Element;
  part: string;
  index: number;
  objects: Map<string, { obj: Json; el: Element }>;
  layers: Map<string, { layer: Json; el: Element }>;
}

interface SlideCtx {
  palette?: Record<string, string>;
  part: string;
  path: string;
  slideRels: Map<string, string>;
  audio: Json[];
  inLayer: boolean;
  /** the slide's layout and master, for placeholders */
  chain?: { layout: Element; master: Element };
}

// Rich text: a nested XML document of Blocks and Spans.
function readRichText(
  ctx: Ctx,
  sc: SlideCtx,
  el: Element,
  path: string,
  ref: SourceRef,
  defaults?: Json,
): Json | undefined {
  const textEl = child(el, 'text');
  const plainEl = child(el, 'plain');
  const paragraphs: Json[] = [];
  if (textEl) {
    const inner = childElements(textEl)[0];
    let root: Element | undefined = inner;
    if (!inner) {
      const source = textOf(textEl).trim();
      if (source) {
        try {
          root = parseXmlStrict(source).documentElement;
        } catch {
          ctx.findings.add(
            'unsupported',
            'styling',
            path,
            `rich-text-unreadable: the text of ${localNameOf(el)} could not be read`,
            ref,
          );
          return undefined;
        }
      }
    }
    if (root) {
      const blocks = descendantElements(root, (e) => localNameOf(e) === 'Block');
      if (!blocks.length) {
        ctx.findings.add(
          'unsupported',
          'styling',
          path,
          `rich-text-unmodeled-document: the text of ${localNameOf(el)} has no blocks`,
          ref,
        );
      }
      for (const block of blocks) {
        const runs: Json[] = [];
        const blockStyle = child(block, 'Style');
        for (const span of descendantElements(block, (e) => localNameOf(e) === 'Span')) {
          const text = attr(span, 'Text');
          if (text === undefined) continue;
          let style = spanStyle(span, child(span, 'Style'), blockStyle);
          const rawColor = [span, child(span, 'Style'), blockStyle]
            .map((x) => attr(x, 'Color') ?? attr(x, 'ForegroundColor'))
            .find((x) => x !== undefined);
          if (rawColor !== undefined && !/^(?:#|0x)?[0-9a-fA-F]{6}$/.test(rawColor.trim())) {
            const color = spanColour(ctx, sc, rawColor.trim(), path, ref);
            if (color) style = { ...(style ?? {}), color };
          }
          runs.push(...variableRuns(ctx, text, style, path, ref));
        }
        const paragraph: Json = { runs };
        const just = attr(block, 'Justification') ?? attr(blockStyle, 'Justification');
        if (just !== undefined) {
          const align = (
            { left: 'left', center: 'center', right: 'right', justify: 'justify' } as Record<string, string>
          )[just.toLowerCase()];
          if (align) paragraph.align = align;
          else
            ctx.findings.add(
              'unsupported',
              'styling',
              path,
              `paragraph-justification-unmodeled: Justification="${just.slice(0, 64)}"`,
              ref,
            );
        }
        paragraphs.push(paragraph);
      }
    }
  }
  if (!textEl && plainEl && textOf(plainEl).trim() !== '') {
    paragraphs.push({ runs: variableRuns(ctx, textOf(plainEl), undefined, path, ref) });
  }
  if (!paragraphs.length) return undefined;
  const plain = paragraphs
    .map((p) =>
      (p.runs as Json[])
        .map((r) => (typeof r.variableId === 'string' ? `{{${r.variableId}}}` : String(r.text)))
        .join(''),
    )
    .join('\n');
  if (!plain.trim()) return undefined;
  if (defaults && Object.keys(defaults).length) {
    for (const p of paragraphs) {
      for (const r of p.runs as Json[]) {
        // A fresh style per run: runs split around a variable share one object.
        const style: Json = { ...defaults, ...((r.style as Json | undefined) ?? {}) };
        r.style = style;
      }
    }
  }
  for (const p of paragraphs)
    for (const r of p.runs as Json[])
      if (r.style && typeof (r.style as Json).fontSizePt === 'number') ctx.fontSizes.push(r.style as Json);
  return { plain, paragraphs };
}

function spanStyle(...sources: Array<Element | undefined>): Json | undefined {
  const style: Json = {};
  const pick = (...names: string[]) => {
    for (const s of sources)
      for (const n of names) {
        const v = attr(s, n);
        if (v !== undefined) return v;
      }
    return undefined;
  };
  const size = num(pick('FontSize'));
  if (size !== undefined && size > 0) style.fontSizePt = size;
  const family = pick('FontFamily');
  if (family && !family.startsWith('+')) style.fontFamily = family;
  for (const [key, names] of [
    ['bold', ['Bold', 'FontIsBold']],
    ['italic', ['Italic', 'FontIsItalic']],
    ['underline', ['Underline', 'FontIsUnderline']],
  ] as const) {
    const b = readBool(pick(...names));
    if (b !== undefined) style[key] = b;
  }
  const color = pick('Color', 'ForegroundColor');
  const m = color ? /^(?:#|0x)?([0-9a-fA-F]{6})$/.exec(color.trim()) : null;
  if (m) style.color = `#${m[1]!.toUpperCase()}`;
  return Object.keys(style).length ? style : undefined;
}

function variableRuns(ctx: Ctx, text: string, style: Json | undefined, path: string, ref: SourceRef): Json[] {
  const runs: Json[] = [];
  const re = /%([A-Za-z_][A-Za-z0-9_.]*)%/g;
  let last = 0;
  let buffer = '';
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const id = ctx.variablesByName.get(m[1]!);
    buffer += text.slice(last, m.index);
    last = m.index + m[0].length;
    if (id) {
      if (buffer) runs.push({ text: buffer, ...(style ? { style } : {}) });
      buffer = '';
      runs.push({ variableId: id, ...(style ? { style } : {}) });
    } else {
      buffer += m[0];
      ctx.findings.add(
        'unsupported',
        'variables',
        path,
        `unresolved-variable-reference: "%${m[1]}%" names no single declared variable and stays as text`,
        ref,
      );
    }
  }
  buffer += text.slice(last);
  if (buffer || !runs.length) runs.push({ text: buffer, ...(style ? { style } : {}) });
  return runs;
}

function solidFill(el: Element | undefined, ctx?: Ctx, sc?: SlideCtx, path?: string, ref?: SourceRef): unknown {
  if (!el) return undefined;
  for (const host of [el, child(el, 'style'), child(el, 'bG')]) {
    const fill = host ? descendantElements(host, (e) => localNameOf(e) === 'solidFill')[0] : undefined;
    const srgb = child(fill, 'srgbClr');
    const v = attr(srgb, 'val');
    if (v && /^[0-9a-fA-F]{6}$/.test(v)) return `#${v.toUpperCase()}`;
    const scheme = child(fill, 'schemeClr');
    if (scheme && ctx && sc && path !== undefined) return schemeColour(ctx, sc, scheme, path, ref);
  }
  return undefined;
}

/** A colour given directly inside an element: srgbClr of six hex digits, or a scheme colour. */
function colourIn(el: Element | undefined, ctx: Ctx, sc: SlideCtx, path: string, ref?: SourceRef): unknown {
  const v = attr(child(el, 'srgbClr'), 'val');
  if (v && /^[0-9a-fA-F]{6}$/.test(v)) return `#${v.toUpperCase()}`;
  const scheme = child(el, 'schemeClr');
  return scheme ? schemeColour(ctx, sc, scheme, path, ref) : undefined;
}

const HORZ: Record<string, string> = { l: 'left', c: 'center', r: 'right', j: 'justify' };

function sizeOf(el: Element | undefined): { w: number; h: number } | undefined {
  const w = num(attr(el, 'w')),
    h = num(attr(el, 'h'));
  return w !== undefined && h !== undefined && w > 0 && h > 0 ? { w, h } : undefined;
}

function boxOf(el: Element | undefined): Json | undefined {
  const loc = child(el, 'loc');
  const l = num(attr(loc, 'l')),
    t = num(attr(loc, 't')),
    r = num(attr(loc, 'r')),
    b = num(attr(loc, 'b'));
  return l !== undefined && t !== undefined && r !== undefined && b !== undefined && r > l && b > t
    ? { x: l, y: t, width: r - l, height: b - t }
    : undefined;
}

/** Text look and geometry an object takes from the layout placeholder its ph names, and the master's of that type. */
function applyPlaceholder(
  ctx: Ctx,
  sc: SlideCtx,
  el: Element,
  obj: Json,
  type: string,
  path: string,
  ref: SourceRef,
): void {
  const phs = children(el, 'ph');
  if (phs.length !== 1) return;
  const pg = attr(phs[0], 'g')?.trim();
  const layoutPhs =
    pg && sc.chain
      ? descendantElements(sc.chain.layout, (e) => localNameOf(e) === 'ph' && attr(e, 'g')?.trim() === pg)
      : [];
  if (layoutPhs.length !== 1) {
    ctx.findings.add(
      'unsupported',
      'styling',
      path,
      `story.placeholder-unresolved: the placeholder of ${attr(el, 'g')} names no single placeholder of its slide layout; nothing is inherited`,
      ref,
    );
    return;
  }
  const layoutShape = layoutPhs[0]!.parentNode as Element;
  const phType = attr(layoutPhs[0], 'type') ?? attr(phs[0], 'type');
  const masterPhs = phType
    ? descendantElements(sc.chain!.master, (e) => localNameOf(e) === 'ph' && attr(e, 'type') === phType)
    : [];
  const masterShape = masterPhs.length === 1 ? (masterPhs[0]!.parentNode as Element) : undefined;
  const inherited: Json = {
    ...(masterShape ? textDefaults(ctx, sc, masterShape, path, ref) : {}),
    ...textDefaults(ctx, sc, layoutShape, path, ref),
  };
  const own = textDefaults(ctx, sc, el, path, ref);
  const text = obj.text as Json | undefined;
  if (text) {
    for (const p of text.paragraphs as Json[]) {
      for (const r of p.runs as Json[]) {
        const old = r.style as Json | undefined;
        const gaps = Object.fromEntries(Object.entries(inherited).filter(([k]) => old?.[k] === undefined));
        if (!Object.keys(gaps).length) continue;
        const style = { ...gaps, ...(old ?? {}) };
        r.style = style;
        // Each run's size is scaled once by the font-scale rule: the new style takes the old one's place.
        const at = old ? ctx.fontSizes.indexOf(old) : -1;
        if (at >= 0) ctx.fontSizes[at] = style;
        else if (typeof style.fontSizePt === 'number') ctx.fontSizes.push(style);
      }
    }
    const horz = attr(child(layoutShape, 'defaults'), 'horzAlign') ?? attr(child(masterShape, 'defaults'), 'horzAlign');
    if (horz !== undefined) {
      const align = HORZ[horz];
      if (align) for (const p of text.paragraphs as Json[]) p.align ??= align;
      else
        ctx.findings.add(
          'unmapped',
          'styling',
          path,
          `story.placeholder-align-unmapped: the placeholder alignment "${horz.slice(0, 16)}" of ${attr(el, 'g')} has no paragraph alignment`,
          ref,
        );
    }
    const va = ({ t: 'top', m: 'middle', b: 'bottom' } as Record<string, string>)[
      attr(layoutShape, 'vertAlign') ?? attr(masterShape, 'vertAlign') ?? ''
    ];
    if (va && ['text', 'shape', 'button'].includes(type) && !(obj.textBox as Json | undefined)?.verticalAlign)
      obj.textBox = { ...(obj.textBox ?? {}), verticalAlign: va };
  }
  const base = boxOf(layoutShape);
  const ownSize =
    own.fontSizePt !== undefined && inherited.fontSizePt !== undefined && own.fontSizePt !== inherited.fontSizePt;
  const ownBox =
    base && obj.bounds && ((obj.bounds as Json).width !== base.width || (obj.bounds as Json).height !== base.height);
  if (ownSize || ownBox)
    ctx.findings.add(
      'lossy',
      'layout',
      path,
      `story.placeholder-own-base-differs: ${attr(el, 'g')} has its own ${ownSize ? 'font size' : 'size'}, which differs from its layout placeholder; its own is kept`,
      ref,
    );
  // Geometry cached for another slide size is scaled to the canvas.
  if (((num(attr(el, 'state')) ?? 0) & 0x2000) !== 0 || !obj.bounds) return;
  const ownSz = sizeOf(child(el, 'sldSz'));
  if (ownSz && ownSz.w === ctx.canvas.width && ownSz.h === ctx.canvas.height) return;
  const layoutSz = sizeOf(child(layoutShape, 'sldSz'));
  const pick =
    layoutSz && base
      ? { box: base, sz: layoutSz, from: 'layout placeholder sldSz cache' }
      : ownSz
        ? { box: obj.bounds as Json, sz: ownSz, from: 'own sldSz cache' }
        : undefined;
  if (!pick) {
    ctx.findings.add(
      'unverified',
      'layout',
      path,
      `story.placeholder-geometry-cached: ${attr(el, 'g')} keeps its cached box; no slide size says how to scale it`,
      ref,
    );
    return;
  }
  const scaleX = ctx.canvas.width / pick.sz.w,
    scaleY = ctx.canvas.height / pick.sz.h;
  if (scaleX === 1 && scaleY === 1 && pick.box === obj.bounds) return;
  obj.bounds = {
    x: pick.box.x * scaleX,
    y: pick.box.y * scaleY,
    width: pick.box.width * scaleX,
    height: pick.box.height * scaleY,
  };
  (obj.vendorExtensions.storyline as Json).derivedBounds = { from: pick.from, scaleX, scaleY };
  ctx.findings.add(
    'unverified',
    'layout',
    path,
    `story.placeholder-geometry-scaled: the box of ${attr(el, 'g')} was scaled from its ${pick.from} to the slide size`,
    ref,
  );
}

/** A media object's transcript: the transcript child's text (rich, else plain) or attribute, and its asset. */
function mediaTranscript(ctx: Ctx, sc: SlideCtx, el: Element, path: string, ref: SourceRef): Json {
  const out: Json = {};
  const t = child(el, 'transcript');
  const own = t ? textOf(t).trim() : '';
  const text =
    (t ? readRichText(ctx, sc, t, path, ref) : undefined) ??
    (own && !childElements(t!).length ? { plain: own } : undefined) ??
    (attr(el, 'transcript')?.trim() ? { plain: attr(el, 'transcript')!.trim() } : undefined);
  if (text) out.transcript = text;
  const tg = attr(el, 'transcriptAssetG')?.trim();
  if (tg) {
    const asset = ctx.media.get(tg);
    if (asset) out.transcriptAssetId = asset.id;
    else
      ctx.findings.add(
        'invalidSource',
        'media',
        path,
        `object-media-reference-unresolved: the transcript of ${attr(el, 'g') ?? localNameOf(el)} names no file in the package`,
        ref,
      );
  }
  return out;
}

/** Start and length of a slide audio track from its one time context. */
function audioTiming(el: Element): Json {
  const contexts = childElements(child(el, 'tmCtxLst') ?? el).filter((c) => localNameOf(c).endsWith('TmCtx'));
  if (contexts.length !== 1) return {};
  const s = num(attr(contexts[0], 'start')),
    d = num(attr(contexts[0], 'dur'));
  return {
    ...(s !== undefined && s >= 0 ? { startSeconds: s / 1000 } : {}),
    ...(d !== undefined && d > 0 ? { durationSeconds: d / 1000 } : {}),
  };
}

/** The shape a state named "Normal" draws: exactly the one named by its defG. */
function normalStateShape(el: Element): Element | undefined {
  const normal = children(child(el, 'stateLst'), 'state').find((st) => attr(st, 'name') === 'Normal');
  if (!normal) return undefined;
  const shapes = childElements(child(normal, 'shapeLst') ?? normal).filter(
    (c) => attr(c, 'g') !== undefined && attr(c, 'g') === attr(normal, 'defG'),
  );
  return shapes.length === 1 ? shapes[0] : undefined;
}

/** Run defaults from bG: the text colour, the default font size (resize fontSz wins) and style. */
function textDefaults(ctx: Ctx, sc: SlideCtx, el: Element, path: string, ref: SourceRef): Json {
  const bg = child(el, 'bG') ?? child(normalStateShape(el), 'bG');
  const out: Json = {};
  if (!bg) return out;
  const fore = child(bg, 'foreClr');
  if (fore) {
    const color = colourIn(fore, ctx, sc, path, ref);
    if (color !== undefined) out.color = color;
    else
      ctx.findings.add(
        'unsupported',
        'styling',
        path,
        `colour-unreadable: the text colour of ${localNameOf(el)} could not be read`,
        ref,
      );
  }
  const font = child(bg, 'defaultFont');
  const resized = num(attr(child(bg, 'resize') ?? child(el, 'resize'), 'fontSz'));
  const size = resized !== undefined && resized > 0 ? resized : num(attr(font, 'sz'));
  if (size !== undefined && size > 0) out.fontSizePt = size;
  const style = attr(font, 'style');
  if (style === 'Bold' || style === 'BoldItalic') out.bold = true;
  if (style === 'Italic' || style === 'BoldItalic') out.italic = true;
  return out;
}

/** The outline of shapes, buttons and text boxes: bG/solidLine with its lineStyle width times scale. */
function readStroke(ctx: Ctx, sc: SlideCtx, el: Element, path: string, ref: SourceRef): Json | undefined {
  const bg = child(el, 'bG');
  const line = child(bg, 'solidLine');
  if (!line) return undefined;
  const style = child(line, 'lineStyle') ?? child(bg, 'lineStyle');
  const w = num(attr(style, 'w'));
  const scale = num(attr(style, 'scale')) ?? 1;
  const width = w !== undefined ? w * scale : undefined;
  if (width === undefined || !(width > 0)) {
    ctx.findings.add(
      'unsupported',
      'styling',
      path,
      `outline-width-unresolved: the outline of ${localNameOf(el)} ${attr(el, 'g')} has no positive width`,
      ref,
    );
    return undefined;
  }
  const color = colourIn(line, ctx, sc, path, ref) ?? colourIn(child(line, 'solidFill'), ctx, sc, path, ref);
  if (color === undefined) {
    ctx.findings.add(
      'unsupported',
      'styling',
      path,
      `colour-unreadable: the outline colour of ${localNameOf(el)} ${attr(el, 'g')} could not be read`,
      ref,
    );
    return undefined;
  }
  return { widthPx: Math.round(width * 1000) / 1000, color };
}

/** A line's arrowheads: a begin or end type other than none or def has no place in the course. */
function arrowheads(el: Element): string[] {
  const found: string[] = [];
  for (const a of descendantElements(el, (e) => localNameOf(e) === 'arrow')) {
    for (const end of ['begin', 'end']) {
      const v = attr(a, end) ?? attr(child(a, end), 'type');
      if (v !== undefined && v !== 'none' && v !== 'def') found.push(`${end} ${v.slice(0, 32)}`);
    }
  }
  return found;
}

/** Corner radius of a rounded rectangle or a rounded picture mask: only the half-round radius 0.5 converts. */
function cornerRadius(
  ctx: Ctx,
  el: Element,
  bounds: Json,
  path: string,
  ref: SourceRef,
  picture: boolean,
): number | undefined {
  const round = descendantElements(
    el,
    (e) => localNameOf(e) === 'roundRect' && localNameOf(e.parentNode as Element) === 'prstGeom',
  )[0];
  const radius = num(attr(round, 'radius'));
  if (!round || radius === undefined) return undefined;
  if (radius === 0.5) {
    const normal = child(normalStateShape(el), 'loc');
    const nl = num(attr(normal, 'l')),
      nt = num(attr(normal, 't')),
      nr = num(attr(normal, 'r')),
      nb = num(attr(normal, 'b'));
    const sizes = [bounds.width as number, bounds.height as number];
    if (nl !== undefined && nr !== undefined) sizes.push(nr - nl);
    if (nt !== undefined && nb !== undefined) sizes.push(nb - nt);
    return Math.max(...sizes) / 2;
  }
  ctx.findings.add(
    'unsupported',
    'layout',
    path,
    picture
      ? 'Picture mask corner radius is preserved in native data; its conversion to pixels is unproven, so the picture shows unmasked.'
      : 'Rounded rectangle corner radius is preserved in native data; its conversion to pixels is unproven.',
    ref,
  );
  return undefined;
}

const THEME_SLOTS: Record<string, string> = {
  dk1: 'dark1',
  lt1: 'light1',
  dk2: 'dark2',
  lt2: 'light2',
  accent1: 'accent1',
  accent2: 'accent2',
  accent3: 'accent3',
  accent4: 'accent4',
  accent5: 'accent5',
  accent6: 'accent6',
  hlink: 'hyperlink',
  folHlink: 'followedHyperlink',
  correct: 'correct',
  incorrect: 'incorrect',
};

/** A schemeClr through the slide's palette: linked to the theme when it is the theme's colour unmodified. */
function schemeColour(ctx: Ctx, sc: SlideCtx, el: Element, path: string, ref?: SourceRef): unknown {
  const slot = attr(el, 'val') ?? '';
  const base = sc.palette?.[slot];
  if (!base) {
    ctx.findings.add(
      'unsupported',
      'styling',
      path,
      `theme-colour-unresolved: the scheme colour "${slot.slice(0, 64)}" names no palette slot`,
      ref,
    );
    return undefined;
  }
  const mods = childElements(el);
  let color = base;
  for (const m of mods) {
    const name = localNameOf(m);
    const v = num(attr(m, 'val'));
    if ((name === 'tint' || name === 'shade') && v !== undefined) color = tintShade(color, name, v);
    else if (name === 'grad' && v !== undefined && v >= 0 && v <= 255) {
      const variant = spanVariant(color, v);
      if (variant) color = variant.color;
    } else if (name !== 'alpha') {
      ctx.findings.add(
        'unsupported',
        'styling',
        path,
        `theme-colour-modifier-unmodelled: the ${name} modifier of "${slot}" was not applied`,
        ref,
      );
    }
  }
  const alpha = mods.find((m) => localNameOf(m) === 'alpha');
  const alphaV = num(attr(alpha, 'val'));
  const themeSlot = THEME_SLOTS[slot];
  if (!mods.length && themeSlot && ctx.theme?.colors?.[themeSlot] === base) return { themeColor: themeSlot };
  if (themeSlot)
    ctx.findings.add(
      'lossy',
      'styling',
      path,
      `theme-colour-link-not-kept: "${slot}" is written as a fixed colour`,
      ref,
    );
  if (alphaV !== undefined && alphaV < 100_000) {
    const a = Math.max(0, Math.round((alphaV / 100_000) * 255));
    return `${color}${a.toString(16).padStart(2, '0').toUpperCase()}`;
  }
  return color;
}

/** A span colour "slot,NN": a shade variant of the slot's colour. */
function spanColour(ctx: Ctx, sc: SlideCtx, text: string, path: string, ref?: SourceRef): string | undefined {
  const m = /^([A-Za-z][A-Za-z0-9_-]*),([0-9A-Fa-f]{2})$/.exec(text);
  const base = m ? sc.palette?.[m[1]!] : undefined;
  const variant = m && base ? spanVariant(base, parseInt(m[2]!, 16)) : undefined;
  if (!m || !variant) {
    ctx.findings.add(
      'unsupported',
      'styling',
      path,
      `colour-unreadable: the span colour "${text.slice(0, 64)}" could not be read`,
      ref,
    );
    return undefined;
  }
  if (!variant.confirmed) {
    ctx.findings.add(
      'lossy',
      'styling',
      path,
      `theme-colour-variant-approximate: "${text}" is drawn as ${variant.color}, the ${variant.band} band's variant, which is not confirmed`,
      ref,
    );
  }
  return variant.color;
}

// GDI+ path point types: 0 start, 1 line, 3 Bézier (runs of three), 0x80 closes the figure.
export function gdiPathData(
  points: Array<[number, number]>,
  types: Uint8Array,
  box: { width: number; height: number },
): string | undefined {
  if (!points.length || points.length !== types.length) return undefined;
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  const minX = Math.min(...xs),
    minY = Math.min(...ys);
  const spanX = Math.max(...xs) - minX || 1,
    spanY = Math.max(...ys) - minY || 1;
  const f = (n: number) => String(Math.round(n * 100) / 100);
  const pt = (i: number) =>
    `${f(((points[i]![0] - minX) / spanX) * box.width)} ${f(((points[i]![1] - minY) / spanY) * box.height)}`;
  const out: string[] = [];
  for (let i = 0; i < types.length; i++) {
    const t = types[i]! & 0x07;
    if (t === 0) out.push(`M ${pt(i)}`);
    else if (t === 1) out.push(`L ${pt(i)}`);
    else if (t === 3) {
      if (i + 2 >= types.length || (types[i + 1]! & 7) !== 3 || (types[i + 2]! & 7) !== 3) return undefined;
      out.push(`C ${pt(i)} ${pt(i + 1)} ${pt(i + 2)}`);
      i += 2;
    } else return undefined;
    if (types[i]! & 0x80) out.push('Z');
    if (i === 0 && t !== 0) return undefined;
  }
  return out.join(' ');
}

function convertObject(
  ctx: Ctx,
  sc: SlideCtx,
  el: Element,
  path: string,
  depth: number,
  siblings: Map<string, Element>,
): Json | undefined {
  const name = localNameOf(el);
  const g = attr(el, 'g')?.trim();
  const fallbackRef = makeSourceRef(g || name, name, sc.part);
  if (!g || ctx.objectGuids.has(g)) {
    if (g) ctx.objectGuids.set(g, (ctx.objectGuids.get(g) ?? 1) + 1);
    ctx.findings.add(
      'unsupported',
      'structure',
      sc.path,
      `object-identity-unresolved: a ${name} element ${g ? `repeats the GUID ${g}` : 'has no GUID'} and was dropped`,
      fallbackRef,
    );
    return undefined;
  }
  ctx.objectGuids.set(g, 1);
  const ref = makeSourceRef(g, name, sc.part);
  const registerObject = (o: Json) => ctx.current?.objects.set(g, { obj: o, el });
  let type = OBJECT_TYPES[name] ?? 'other';
  const loc = child(el, 'loc');
  const l = num(attr(loc, 'l')),
    t = num(attr(loc, 't')),
    r = num(attr(loc, 'r')),
    b = num(attr(loc, 'b'));
  let bounds: Json | undefined;
  if (l !== undefined && t !== undefined && r !== undefined && b !== undefined) {
    const w = r - l,
      h = b - t;
    const ok = name === 'line' ? w >= 0 && h >= 0 && (w > 0 || h > 0) : w > 0 && h > 0;
    if (ok) bounds = { x: l, y: t, width: w, height: h };
  }
  if (!bounds && type !== 'audio') {
    ctx.findings.add(
      'unsupported',
      'layout',
      sc.path,
      `object-bounds-unresolved: ${name} ${g} has no readable loc and was dropped`,
      ref,
    );
    return undefined;
  }
  if (name === 'line' && bounds && (bounds.width as number) > 0 && (bounds.height as number) > 0) {
    ctx.findings.add(
      'unsupported',
      'layout',
      sc.path,
      `story.line-diagonal-unmodelled: the diagonal line ${g} was dropped`,
      ref,
    );
    return undefined;
  }
  const id = zozId(ref);
  const obj: Json = { id, type: type === 'webObject' ? 'other' : type };
  registerObject(obj);
  const objName = attr(el, 'name');
  if (objName) obj.name = objName;
  if (bounds) obj.bounds = bounds;
  obj.sourceRef = ref;
  const vendor: Json = { xml: new XMLSerializerLite().serialize(el) };
  const grp = attr(el, 'grpId');
  if (grp) vendor.buttonSet = grp;
  obj.vendorExtensions = { storyline: vendor };
  const here = `${path}`;

  // Text
  const text = readRichText(
    ctx,
    sc,
    el,
    here,
    ref,
    ['image', 'vector', 'video', 'audio', 'group'].includes(type) ? undefined : textDefaults(ctx, sc, el, here, ref),
  );
  if (text) {
    if (['image', 'vector', 'video', 'audio', 'group'].includes(type)) {
      ctx.findings.add(
        'unsupported',
        'content',
        here,
        `object-text-unrepresentable: the text of ${name} ${g} cannot be shown on this object`,
        ref,
      );
    } else obj.text = text;
  } else if (type === 'text') {
    ctx.findings.add(
      'unsupported',
      'content',
      sc.path,
      `object-text-unresolved: the text box ${g} has no readable text and was dropped`,
      ref,
    );
    return undefined;
  }
  if (obj.text && ['text', 'shape', 'button'].includes(type)) {
    const va = attr(el, 'vertAlign');
    const map: Record<string, string> = { t: 'top', m: 'middle', b: 'bottom' };
    if (va && map[va]) obj.textBox = { verticalAlign: map[va] };
    else if (va && va !== 'not')
      ctx.findings.add(
        'unsupported',
        'styling',
        here,
        `text-vertical-align-unmodeled: vertAlign="${va.slice(0, 64)}"`,
        ref,
      );
  }
  if ((attr(el, 'initState') ?? '') === 'Hidden') obj.initiallyHidden = true;
  applyPlaceholder(ctx, sc, el, obj, type, here, ref);

  if (type === 'shape') {
    const kind = DRAG_ITEMS.has(name) ? 'rectangle' : (SHAPE_KINDS[name] ?? 'ellipse');
    const shape: Json = { kind };
    const fill = solidFill(el, ctx, sc, here, ref);
    if (fill) shape.fill = { type: 'solid', color: fill };
    const stroke = readStroke(ctx, sc, el, here, ref);
    if (stroke) shape.stroke = stroke;
    if (kind === 'roundedRectangle') {
      const radius = cornerRadius(ctx, el, bounds!, here, ref, false);
      if (radius !== undefined) shape.cornerRadiusPx = radius;
    }
    if (kind === 'line') {
      const heads = arrowheads(el);
      if (heads.length)
        ctx.findings.add(
          'unsupported',
          'styling',
          here,
          `story.line-arrowhead-unmodelled: the line ${g} has arrowheads (${heads.join(', ')}) that are not drawn`,
          ref,
        );
    }
    obj.shape = shape;
  } else if (type === 'button' || type === 'text') {
    const fill = solidFill(el, ctx, sc, here, ref);
    const stroke = readStroke(ctx, sc, el, here, ref);
    if (fill || stroke)
      obj.shape = { ...(fill ? { fill: { type: 'solid', color: fill } } : {}), ...(stroke ? { stroke } : {}) };
  } else if (type === 'vector') {
    const pts = descendantElements(el, (e) => localNameOf(e) === 'point').map((p) => [
      num(attr(p, 'x')),
      num(attr(p, 'y')),
    ]);
    const typesText = attr(child(el, 'points'), 'types') ?? attr(el, 'types');
    let data: string | undefined;
    if (typesText && pts.every((p) => p[0] !== undefined && p[1] !== undefined)) {
      let bytes: Uint8Array | undefined;
      try {
        bytes = Uint8Array.from(atob(typesText), (c) => c.charCodeAt(0));
      } catch {
        bytes = undefined;
      }
      if (bytes) data = gdiPathData(pts as Array<[number, number]>, bytes, bounds as { width: number; height: number });
    }
    if (data) {
      obj.type = 'shape';
      obj.shape = { kind: 'freeform', pathData: data };
      ctx.findings.add(
        'unverified',
        'styling',
        here,
        `imported-vector-styling-unverified: the vector ${g} keeps its outline only`,
        ref,
      );
    } else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'content',
        here,
        `imported-vector-geometry-unresolved: the geometry of ${g} could not be read`,
        ref,
      );
    }
  } else if (type === 'group') {
    const ids = children(child(el, 'childLst'), 'g').map((c) => textOf(c).trim());
    const kids: Json[] = [];
    let ok = ids.length > 0 && new Set(ids).size === ids.length && depth < GROUP_DEPTH_LIMIT;
    if (ok) {
      for (const cid of ids) {
        const c = siblings.get(cid);
        if (!c || attr(c, 'parentG')?.trim() !== g || isInteraction(c)) {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      for (const cid of ids) {
        const c = siblings.get(cid)!;
        const k = convertObject(ctx, sc, c, `${here}/children/${kids.length}`, depth + 1, siblings);
        if (k) kids.push(k);
      }
    }
    if (ok && kids.length) obj.children = kids;
    else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'structure',
        here,
        `group-children-unresolved: the children of group ${g} could not be verified`,
        ref,
      );
    }
  } else if (type === 'image' || type === 'video' || type === 'audio') {
    const key = attr(el, 'assetG') ?? attr(el, 'srcG') ?? attr(normalStateShape(el), 'assetG');
    const viaRel = key ? sc.slideRels.get(key) : undefined;
    const media = key
      ? (ctx.media.get(key.trim()) ?? (viaRel ? ctx.media.get(`path:${viaRel}`) : undefined))
      : undefined;
    if (!media || media.type !== type) {
      ctx.findings.add(
        'invalidSource',
        'media',
        bounds ? here : sc.path,
        `object-media-reference-unresolved: ${name} ${g} names no ${type} in the package`,
        ref,
      );
      if (!bounds) return undefined;
      obj.type = 'other';
      obj.nativeKind = name;
    } else if (type === 'image') {
      obj.image = { assetId: media.id };
      const radius = cornerRadius(ctx, el, bounds!, here, ref, true);
      if (radius !== undefined) obj.shape = { cornerRadiusPx: radius };
    } else if (bounds) obj.media = { assetId: media.id, ...mediaTranscript(ctx, sc, el, here, ref) };
    else if (!sc.inLayer) {
      sc.audio.push({
        id,
        assetId: media.id,
        ...audioTiming(el),
        ...mediaTranscript(ctx, sc, el, sc.path, ref),
        sourceRef: ref,
      });
      ctx.findings.add(
        'unverified',
        'media',
        sc.path,
        `audio-timeline-routing-unverified: the slide audio ${g} plays on the slide timeline`,
        ref,
      );
      return undefined;
    } else {
      ctx.findings.add(
        'unsupported',
        'media',
        sc.path,
        `audio-context-unrepresentable: the audio ${g} inside a layer has no place in the course`,
        ref,
      );
      return undefined;
    }
  } else if (type === 'textEntry') {
    const vg = attr(el, 'createVarG') ?? attr(el, 'varG') ?? attr(child(el, 'other'), 'varG');
    const v = vg ? ctx.variables.find((x) => (x.sourceRef as SourceRef).id === vg.trim()) : undefined;
    const wanted = name === 'numericEntry' ? 'number' : 'text';
    if (v && v.type === wanted) obj.input = { variableId: v.id, ...(name === 'numericEntry' ? { numeric: true } : {}) };
    else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'interactions',
        here,
        `input-binding-unresolved: the entry ${g} names no ${wanted} variable`,
        ref,
      );
    }
  } else if (type === 'slider') {
    const vg = attr(el, 'varG') ?? attr(child(el, 'other'), 'varG');
    const v = vg ? ctx.variables.find((x) => (x.sourceRef as SourceRef).id === vg.trim()) : undefined;
    if (v && v.type === 'number') {
      const input: Json = { variableId: v.id };
      const track = child(el, 'track');
      const start = num(attr(track, 'start')),
        end = num(attr(track, 'end'));
      if (start !== undefined && end !== undefined && start <= end) Object.assign(input, { min: start, max: end });
      else
        ctx.findings.add(
          'unsupported',
          'interactions',
          `${here}/input`,
          `slider-range-unresolved: the range of the slider ${g} could not be read`,
          ref,
        );
      const step = num(attr(child(el, 'ticks'), 'step'));
      if (step !== undefined && step > 0) input.step = step;
      else
        ctx.findings.add(
          'unsupported',
          'interactions',
          `${here}/input`,
          `slider-step-unresolved: the step of the slider ${g} could not be read`,
          ref,
        );
      obj.input = input;
      const action = attr(el, 'action');
      if (action !== undefined && action !== 'drag') {
        ctx.findings.add(
          'unverified',
          'interactions',
          here,
          `slider-update-mode-unverified: the slider ${g} updates its variable on "${action.slice(0, 32)}"`,
          ref,
        );
      }
      if (child(el, 'bG') || child(track, 'bG') || child(el, 'style') || child(el, 'stateLst')) {
        ctx.findings.add(
          'lossy',
          'styling',
          here,
          `slider-appearance-unmapped: the look of the slider ${g} is drawn with the player's own`,
          ref,
        );
      }
    } else {
      obj.type = 'other';
      obj.nativeKind = name;
      ctx.findings.add(
        'unsupported',
        'interactions',
        here,
        `input-binding-unresolved: the slider ${g} names no number variable and was kept inert`,
        ref,
      );
    }
  } else if (type === 'webObject') {
    obj.nativeKind = name;
    ctx.findings.add(
      'unsupported',
      'interactions',
      here,
      `web-object-loading-forbidden: the web object ${g} is kept inert`,
      ref,
    );
  } else if (type === 'other') {
    obj.nativeKind = name;
    const code = ['radio', 'checkBox', 'checkbox'].includes(name)
      ? 'input-binding-or-quiz-selection-unresolved'
      : 'unsupported-object-class';
    ctx.findings.add('unsupported', 'content', here, `${code}: ${name} ${g} was kept as a placeholder`, ref);
  }

  // Timing from the one time context.
  const contexts = childElements(child(el, 'tmCtxLst') ?? el.ownerDocument!.createElement('x')).filter((c) =>
    localNameOf(c).endsWith('TmCtx'),
  );
  if (contexts.length === 1) {
    const c = contexts[0]!;
    const timing: Json = {};
    const start = attr(c, 'start');
    const dur = attr(c, 'dur');
    const until = attr(c, 'untilEnd');
    const s = num(start),
      d = num(dur),
      u = readBool(until);
    if (
      (start !== undefined && s === undefined) ||
      (dur !== undefined && d === undefined) ||
      (until !== undefined && u === undefined)
    ) {
      ctx.findings.add(
        'unsupported',
        'interactions',
        here,
        `object-timing-unresolved: the timing of ${g} could not be read`,
        ref,
      );
    } else {
      if (s !== undefined && s >= 0) timing.startSeconds = s / 1000;
      if (u === true) timing.untilEnd = true;
      else if (u === false && d !== undefined && d > 0) timing.durationSeconds = d / 1000;
      if (readBool(attr(c, 'alwysShw')) === true) timing.alwaysShow = true;
      if (Object.keys(timing).length) obj.timing = timing;
    }
  } else if (contexts.length > 1) {
    ctx.findings.add(
      'unsupported',
      'interactions',
      here,
      `object-timing-unresolved: ${g} has ${contexts.length} time contexts`,
      ref,
    );
  }

  // States: each with its built-in role and the look of its own shape.
  const states: Json[] = [];
  const seenStates = new Set<string>();
  const stateList = children(child(el, 'stateLst'), 'state');
  for (const st of stateList) {
    const sname = attr(st, 'name') ?? '';
    if (!sname || sname !== sname.trim() || sname.length > 80 || seenStates.has(sname)) {
      ctx.findings.add(
        'unsupported',
        'states',
        here,
        `state-identity-unresolved: a state of ${g} has no usable name`,
        ref,
      );
      continue;
    }
    seenStates.add(sname);
    const builtIn = STATE_ROLES[sname];
    const state: Json = { name: sname, ...(builtIn ? { builtIn } : {}) };
    const statePath = `${here}/states/${states.length}`;
    if (descendantElements(st, (e) => localNameOf(e) === 'trig').length) {
      ctx.findings.add(
        'unsupported',
        'interactions',
        statePath,
        `state-behavior-unmodeled: the ${sname} state of ${g} has triggers of its own, which were not carried over`,
        ref,
      );
    }
    const list = childElements(child(st, 'shapeLst') ?? st.ownerDocument!.createElement('x'));
    const own = list.filter((c) => attr(c, 'g') !== undefined && attr(c, 'g') === attr(st, 'defG'));
    if (own.length !== 1) {
      ctx.findings.add(
        'unsupported',
        'states',
        statePath,
        `state-visual-unresolved: the ${sname} state of ${g} does not name exactly one shape of its own`,
        ref,
      );
    } else {
      stateVisual(ctx, sc, obj, el, own[0]!, list, state, statePath, ref);
    }
    states.push(state);
  }
  if (states.length) {
    obj.states = states;
    const init = attr(el, 'initState');
    if (init && init !== 'Hidden') {
      if (seenStates.has(init)) obj.initialState = init;
      else if (init !== 'Normal')
        ctx.findings.add(
          'unsupported',
          'states',
          here,
          `initial-state-unresolved: "${init.slice(0, 80)}" is not a state of ${g}`,
          ref,
        );
    }
  }
  return obj;
}

const MEDIA_OR_INPUT = new Set(['video', 'audio', 'textEntry', 'slider', 'other']);

/** A state's look from its own shape: text that differs, fill, outline, picture, and the shapes drawn over it. */
function stateVisual(
  ctx: Ctx,
  sc: SlideCtx,
  obj: Json,
  el: Element,
  shape: Element,
  list: Element[],
  state: Json,
  path: string,
  ref: SourceRef,
): void {
  const sname = state.name as string;
  const g = attr(el, 'g');
  const shapeType = OBJECT_TYPES[localNameOf(shape)] ?? 'other';
  if (MEDIA_OR_INPUT.has(shapeType) || attr(shape, 'initState') === 'Hidden') {
    ctx.findings.add(
      'unsupported',
      'states',
      path,
      `state-visual-unrepresentable: the ${sname} state of ${g} is drawn by a ${localNameOf(shape)}`,
      ref,
    );
    return;
  }
  const objectType = obj.type as string;
  const compatible =
    shapeType === objectType || (objectType === 'button' && (shapeType === 'shape' || shapeType === 'image'));
  if (!compatible) {
    ctx.findings.add(
      'unsupported',
      'states',
      path,
      `state-primary-appearance-unrepresentable: the ${sname} state of ${g} is a ${shapeType}, the object a ${objectType}`,
      ref,
    );
    return;
  }
  state.sourceRef = makeSourceRef(attr(shape, 'g')!.trim(), localNameOf(shape), sc.part);
  const text = readRichText(ctx, sc, shape, path, ref, textDefaults(ctx, sc, shape, path, ref));
  if (text && JSON.stringify(text) !== JSON.stringify(obj.text)) state.text = text;
  const fill = solidFill(shape, ctx, sc, path, ref);
  const objectFill = (obj.shape as Json | undefined)?.fill as Json | undefined;
  if (fill) state.fill = { type: 'solid', color: fill };
  else if (objectFill?.type === 'solid') state.fill = { ...objectFill };
  const stroke = readStroke(ctx, sc, shape, path, ref);
  if (stroke) state.stroke = stroke;
  const key = attr(shape, 'assetG') ?? attr(shape, 'srcG');
  const media = key
    ? (ctx.media.get(key.trim()) ??
      (sc.slideRels.get(key) ? ctx.media.get(`path:${sc.slideRels.get(key)}`) : undefined))
    : undefined;
  if (media?.type === 'image') state.image = { assetId: media.id };
  const lacks =
    (obj.image && !state.image && !state.fill) ||
    (obj.text && !text) ||
    ((obj.shape as Json | undefined)?.fill && !state.fill && !state.image);
  if (lacks)
    ctx.findings.add(
      'unsupported',
      'states',
      path,
      `state-primary-appearance-unrepresentable: the ${sname} state of ${g} lacks the object's own picture, text or fill`,
      ref,
    );
  // Shapes after the state's own shape are drawn over it; shapes before it would sit behind the owner.
  const at = list.indexOf(shape);
  const box = obj.bounds as Json | undefined;
  list
    .slice(0, at)
    .forEach(() =>
      ctx.findings.add(
        'unsupported',
        'states',
        path,
        `state-object-behind-owner-unrepresentable: a shape behind the ${sname} state of ${g} cannot be drawn behind its owner`,
        ref,
      ),
    );
  const extras: Json[] = [];
  const saved = ctx.current;
  ctx.current = undefined; // state objects are not slide objects: triggers and lookups never see them
  try {
    for (const extra of list.slice(at + 1)) {
      const type = OBJECT_TYPES[localNameOf(extra)] ?? 'other';
      const converted =
        MEDIA_OR_INPUT.has(type) || type === 'group'
          ? undefined
          : convertObject(ctx, { ...sc, inLayer: true }, extra, `${path}/objects/${extras.length}`, 0, new Map());
      if (!converted || !converted.bounds || converted.type === 'other') {
        ctx.findings.add(
          'unsupported',
          'states',
          path,
          `state-object-unrepresentable: a ${localNameOf(extra)} in the ${sname} state of ${g} is not a plain object with bounds`,
          ref,
        );
        continue;
      }
      const b = converted.bounds as Json;
      if (box)
        converted.bounds = { ...b, x: (b.x as number) + (box.x as number), y: (b.y as number) + (box.y as number) };
      extras.push(converted);
    }
  } finally {
    ctx.current = saved;
  }
  if (extras.length) state.objects = extras;
  // Position: the Normal state's shape moves the object itself; other states keep a box of their own
  // only when their flags say so (bit 0x2000).
  const loc = child(shape, 'loc');
  if (!box || !loc) return;
  const [l, t, r, b] = ['l', 't', 'r', 'b'].map((k) => num(attr(loc, k)));
  const own = sname === 'Normal' || ((num(attr(shape, 'state')) ?? 0) & 0x2000) !== 0;
  if (!own) return;
  if (l === undefined || t === undefined || r === undefined || b === undefined || !(r > l) || !(b > t)) {
    ctx.findings.add(
      'unsupported',
      'layout',
      path,
      "This state's position and size could not be established. The original geometry is retained in native data.",
      ref,
    );
    return;
  }
  const placed = { x: (box.x as number) + l, y: (box.y as number) + t, width: r - l, height: b - t };
  if (![placed.x, placed.y, placed.width, placed.height].every((v) => Number.isFinite(v) && Math.abs(v) <= 1_000_000)) {
    ctx.findings.add(
      'unsupported',
      'layout',
      path,
      "This state's position is outside the range this import can represent. The original geometry is retained in native data.",
      ref,
    );
    return;
  }
  const same = placed.x === box.x && placed.y === box.y && placed.width === box.width && placed.height === box.height;
  if (sname === 'Normal') {
    if (!same) obj.bounds = placed;
  } else state.bounds = placed;
}

const STATE_ROLES: Record<string, string> = {
  Normal: 'normal',
  Hover: 'hover',
  Down: 'down',
  Visited: 'visited',
  Disabled: 'disabled',
  Hidden: 'hidden',
  Selected: 'selected',
  'Drag Over': 'dragOver',
  'Drop Correct': 'dropCorrect',
  'Drop Incorrect': 'dropIncorrect',
};

/** Serialises one element for vendor data without pulling in a DOM serializer per call. */
class XMLSerializerLite {
  serialize(node: Node): string {
    return String((node as unknown as { toString(): string }).toString());
  }
}

/** The drag item and drop area of a matching pair, held directly or in the pair's own shape list. */
export function matchComponents(item: Element): Element[] {
  const list = child(item, 'shapeLst');
  return [...childElements(item), ...(list ? childElements(list) : [])].filter((e) =>
    ['matchDragItem', 'matchDropArea'].includes(localNameOf(e)),
  );
}

function convertShapeList(ctx: Ctx, sc: SlideCtx, list: Element | undefined, path: string): Json[] {
  const out: Json[] = [];
  const shapes = list ? childElements(list) : [];
  const byGuid = new Map<string, Element>();
  for (const el of shapes) {
    const g = attr(el, 'g')?.trim();
    if (g && !byGuid.has(g)) byGuid.set(g, el);
  }
  for (const el of shapes) {
    if (localNameOf(el) === 'matchDragDropItem') {
      // The pair's drag item and drop area are objects of the slide; the pair itself is question structure.
      for (const part of matchComponents(el)) {
        const obj = convertObject(ctx, sc, part, pointerTo(...path.split('/').slice(1), out.length), 0, byGuid);
        if (obj) out.push(obj);
      }
      continue;
    }
    if (isInteraction(el)) continue;
    const parent = attr(el, 'parentG')?.trim();
    if (parent && byGuid.get(parent) && localNameOf(byGuid.get(parent)!) === 'group') continue;
    const obj = convertObject(ctx, sc, el, pointerTo(...path.split('/').slice(1), out.length), 0, byGuid);
    if (obj) out.push(obj);
  }
  return out;
}

export async function readStoryPackage(
  reader: PackageReader,
  packageHash: string,
  options: StoryImportOptions = {},
): Promise<StoryImportResult> {
  const findings = new Findings();
  const files = new Set(await reader.listFiles());
  const { doc: storyDoc, text: storyText } = await readXml(reader, STORY, 'story');
  const root = storyDoc.documentElement;
  const props = children(child(root, 'propLst'), 'prop');

  // Canvas
  const sz = child(
    props.find((p) => attr(p, 'id') === '15'),
    'sz',
  );
  let width = num(attr(sz, 'w')),
    height = num(attr(sz, 'h'));
  if (!(width! > 0 && height! > 0)) {
    width = num(attr(root, 'projectWidth'));
    height = num(attr(root, 'projectHeight'));
  }
  if (!(width! > 0 && height! > 0))
    throw new StoryImportError(
      'canvas-unknown',
      'story/story.xml: missing positive native 15/sz w,h or projectWidth/projectHeight.',
    );
  const canvas = { width: width!, height: height! };

  // Title
  const metadataParts: Json = {};
  let title: string | undefined;
  let titleSource: string | undefined;
  if (options.title?.trim()) {
    title = options.title.trim();
    titleSource = 'caller';
  }
  let summaryTitle: string | undefined;
  if (files.has('docProps/summary.xml')) {
    try {
      const { doc, text } = await readXml(reader, 'docProps/summary.xml');
      metadataParts['docProps/summary.xml'] = text;
      const t = descendantElements(doc, (e) => e.nodeName === 'dc:title' || localNameOf(e) === 'title')[0];
      if (t && textOf(t).trim()) summaryTitle = textOf(t).trim();
    } catch {
      findings.add(
        'invalidSource',
        'structure',
        '/source',
        'unreadable-summary: docProps/summary.xml could not be read',
      );
    }
  }
  if (!title && summaryTitle) {
    title = summaryTitle;
    titleSource = 'summary';
  }
  const prop3 = props.filter((p) => attr(p, 'id') === '3');
  if (prop3.length > 1)
    throw new StoryImportError('invalid-package', 'Ambiguous native publish title metadata in story/story.xml prop3.');
  let publish: Element | undefined;
  if (prop3.length === 1) {
    const inner = childElements(prop3[0]!)[0];
    if (inner) publish = inner;
    else {
      try {
        publish = parseXmlStrict(textOf(prop3[0]).trim()).documentElement;
      } catch {
        publish = undefined; // a DTD or a broken document counts as absent
      }
    }
    if (publish && localNameOf(publish) !== 'state') publish = undefined;
  }
  const lmsList = publish ? descendantElements(publish, (e) => localNameOf(e) === 'lms') : [];
  if (!title && publish) {
    const lessons = lmsList.flatMap((l) => children(l, 'lesson'));
    const ids = lessons.flatMap((l) => children(l, 'id'));
    if (lmsList.length > 1 || lessons.length > 1 || ids.length > 1 || (ids[0] && childElements(ids[0]).length)) {
      throw new StoryImportError(
        'invalid-package',
        'Ambiguous native publish title metadata in story/story.xml prop3.',
      );
    }
    if (ids[0] && textOf(ids[0]).trim()) {
      title = textOf(ids[0]).trim();
      titleSource = 'publishSettings';
    }
  }
  if (!title)
    throw new StoryImportError(
      'title-unknown',
      'The native course has no readable title; supply an explicit title to repair it.',
    );

  // Application version
  let applicationVersion: string | undefined;
  if (files.has('docProps/app.xml')) {
    try {
      const { doc, text } = await readXml(reader, 'docProps/app.xml');
      metadataParts['docProps/app.xml'] = text;
      const v = descendantElements(doc, (e) => localNameOf(e) === 'AppVersion')[0];
      if (v && textOf(v).trim()) applicationVersion = textOf(v).trim();
    } catch {
      findings.add(
        'unsupported',
        'structure',
        '/source',
        'unreadable-application-version: docProps/app.xml could not be read',
      );
    }
  }

  const ctx: Ctx = {
    reader,
    findings,
    files,
    objectGuids: new Map(),
    layerGuids: new Map(),
    media: new Map(),
    variablesByName: new Map(),
    variables: [],
    canvas,
    fontSizes: [],
    slideInfos: [],
    palettes: new Map(),
  };

  // Variables
  const varGuids = new Map<string, number>();
  // Quiz property variables: each GUID a quiz names once as one of its computed results.
  const QUIZ_PROPERTY_ATTRS: Array<[string, string, string]> = [
    ['scorePct', 'scorePercent', '$PercentScore'],
    ['scorePoints', 'scorePoints', '$Score'],
    ['passPoints', 'passPoints', '$PassScore'],
    ['passPct', 'passPercent', '$PassPercent'],
  ];
  const quizPropertyNames = new Map<string, Array<{ quizG: string; property: string; suffix: string }>>();
  for (const q of descendantElements(
    root,
    (e) => localNameOf(e) === 'quiz' && localNameOf(e.parentNode as Element) === 'quizLst',
  )) {
    const quizG = attr(q, 'g')?.trim();
    for (const [name, property, suffix] of QUIZ_PROPERTY_ATTRS) {
      const vg = attr(q, name)?.trim();
      if (!vg || !quizG) continue;
      quizPropertyNames.set(vg, [...(quizPropertyNames.get(vg) ?? []), { quizG, property, suffix }]);
    }
  }
  const SYSTEM_NAMES = new Set(['Project.ElapsedTime', 'Scene.ElapsedTime', 'Slide.ElapsedTime']);
  for (const v of children(child(root, 'varLst'), 'var')) {
    const g = attr(v, 'g')?.trim();
    const vname = attr(v, 'name');
    const dt = ({ num: 'number', bool: 'boolean', string: 'text', text: 'text' } as Record<string, string>)[
      attr(v, 'dataType') ?? ''
    ];
    const ref = makeSourceRef(g || vname || 'var', 'var', STORY);
    if (!g || !vname || !dt || varGuids.has(g)) {
      if (g && varGuids.has(g)) {
        const earlier = ctx.variables.findIndex((x) => (x.sourceRef as SourceRef).id === g);
        if (earlier >= 0) (ctx.variables[earlier]!.vendorExtensions as Json) = { storyline: { guidRepeated: true } };
      }
      findings.add(
        'unsupported',
        'variables',
        '/variables',
        `unresolved-variable-identity-or-type: variable ${vname ?? '(unnamed)'} has no unique GUID, name or known dataType`,
        ref,
      );
      if (g) varGuids.set(g, (varGuids.get(g) ?? 0) + 1);
      continue;
    }
    varGuids.set(g, 1);
    const vtype = attr(v, 'type') ?? 'user';
    const system = SYSTEM_NAMES.has(vname) || vtype === 'elapsedTime' || vtype === 'system';
    if (!system && vtype !== 'user' && vtype !== 'builtIn' && vtype !== 'prop') {
      findings.add(
        'unsupported',
        'variables',
        '/variables',
        `unknown-variable-kind: variable ${vname} has type "${vtype.slice(0, 64)}"`,
        ref,
      );
      continue;
    }
    if (vtype === 'prop') {
      const named = quizPropertyNames.get(g);
      const propPath = attr(v, 'propPath') ?? '';
      const one = named?.length === 1 ? named[0]! : undefined;
      if (!one || dt !== 'number' || !propPath.endsWith(`.${one.suffix}`)) {
        findings.add(
          'unsupported',
          'variables',
          '/variables',
          `unknown-variable-kind: quiz property variable ${vname} belongs to no imported quiz`,
          ref,
        );
        continue;
      }
      const variable: Json = {
        id: zozId(ref),
        name: vname,
        type: 'number',
        kind: 'quizProperty',
        quizId: zozId(makeSourceRef(one.quizG, 'quiz', STORY)),
        quizProperty: one.property,
      };
      const desc = attr(v, 'desc');
      if (desc) variable.description = desc;
      variable.sourceRef = ref;
      ctx.variables.push(variable);
      continue;
    }
    const raw = attr(v, 'val');
    let value: string | number | boolean | undefined;
    if (raw !== undefined) {
      if (dt === 'text') value = raw;
      else if (dt === 'number') value = raw.trim() !== '' && Number.isFinite(Number(raw)) ? Number(raw) : undefined;
      else value = raw.trim() === '' ? false : readBool(raw);
      if (value === undefined) {
        findings.add(
          'unsupported',
          'variables',
          '/variables',
          `invalid-variable-value: variable ${vname} has the value "${raw.slice(0, 64)}"`,
          ref,
        );
        continue;
      }
    } else if (!system && vtype === 'user') {
      findings.add(
        'unsupported',
        'variables',
        '/variables',
        `unknown-variable-initial-value: variable ${vname} has no value`,
        ref,
      );
      continue;
    }
    const variable: Json = {
      id: zozId(ref),
      name: vname,
      type: dt,
      kind: system || vtype !== 'user' ? 'system' : 'user',
    };
    if (value !== undefined) variable.defaultValue = value;
    const desc = attr(v, 'desc');
    if (desc) variable.description = desc;
    variable.sourceRef = ref;
    ctx.variables.push(variable);
  }
  // Repeated GUIDs no longer resolve: drop the earlier variable as well from lookups.
  for (const v of ctx.variables) {
    const n = v.name as string;
    if (varGuids.get((v.sourceRef as SourceRef).id!)! > 1) continue;
    if (ctx.variablesByName.has(n)) ctx.variablesByName.set(n, null);
    else ctx.variablesByName.set(n, v.id as string);
  }
  for (const [n, id] of ctx.variablesByName) {
    if (id === null)
      findings.add(
        'ambiguous',
        'variables',
        '/variables',
        `ambiguous-variable-name: more than one variable is named "${n}"`,
      );
  }
  for (const v of ctx.variables) delete v.vendorExtensions;

  // Media
  const declared = descendantElements(
    root,
    (e) => ['media', 'audio', 'video'].includes(localNameOf(e)) && !!attr(e, 'g'),
  );
  const assets: Json[] = [];
  const assetBytes = new Map<string, Uint8Array>();
  const claimedGuids = new Map<string, string[]>();
  const mediaFiles = [...files].filter((f) => f.startsWith('story/media/') && !f.endsWith('/')).sort(compareCodeUnits);
  for (const file of mediaFiles) {
    const base = file.slice(file.lastIndexOf('/') + 1).replace(/\.[^.]*$/, '');
    const guids = declared
      .filter((d) => {
        const g = attr(d, 'g')!.trim();
        const src = attr(d, 'src');
        return (
          mediaNameOfGuid(g) === base ||
          (src !== undefined && (src === file || src === `/${file}` || src === file.slice('story/media/'.length)))
        );
      })
      .map((d) => attr(d, 'g')!.trim());
    for (const g of guids) claimedGuids.set(g, [...(claimedGuids.get(g) ?? []), file]);
  }
  for (const file of mediaFiles) {
    const guids = [...claimedGuids].filter(([, fs]) => fs.includes(file)).map(([g]) => g);
    let bytes: Uint8Array;
    try {
      bytes = await readPartBytes(reader, file, 'other');
    } catch (error) {
      // Damaged archive data stops the import; only a plain read failure becomes a finding.
      if (isPackageError(error) && error.code === 'invalidArchive') throw error;
      findings.add(
        'invalidSource',
        'media',
        '/assets',
        `unreadable-media: ${file}: ${error instanceof Error ? error.message : String(error)}`,
      );
      continue;
    }
    const unique = guids.length === 1 && claimedGuids.get(guids[0]!)!.length === 1;
    const ref = unique ? makeSourceRef(guids[0]!, 'media', STORY) : makeSourceRef(file, 'mediaPart', file);
    if (guids.length > 1)
      findings.add(
        'ambiguous',
        'media',
        '/assets',
        `ambiguous-native-media-identity: ${file} is claimed by ${guids.length} media GUIDs`,
        ref,
      );
    const mime = sniffMime(bytes);
    const kind = mediaKind(mime);
    const asset: Json = {
      id: zozId(ref),
      type: kind ?? 'other',
      uri: file,
      availability: 'present',
      mimeType: mime,
      sizeBytes: bytes.length,
    };
    if (!kind)
      findings.add(
        'unsupported',
        'media',
        '/assets',
        `unknown-media-kind: ${file} is not a known image, audio or video file`,
        ref,
      );
    if (kind === 'image') {
      const size = imageSize(bytes, mime);
      if (size) Object.assign(asset, { width: size.width, height: size.height });
    }
    asset.sourceRef = ref;
    assets.push(asset);
    assetBytes.set(file, bytes);
    if (unique) ctx.media.set(guids[0]!, { id: asset.id as string, type: asset.type as string });
    ctx.media.set(`path:${file}`, { id: asset.id as string, type: asset.type as string });
  }
  for (const d of declared) {
    const g = attr(d, 'g')!.trim();
    const fs = claimedGuids.get(g);
    if (!fs || fs.length !== 1)
      findings.add(
        'invalidSource',
        'media',
        '/assets',
        `missing-or-ambiguous-declared-media: media ${g} names ${fs ? 'several files' : 'no file'}`,
        makeSourceRef(g, 'media', STORY),
      );
  }

  // Slide order and relationships
  const sceneEls = children(child(root, 'sceneLst'), 'scene');
  const order: string[] = [];
  for (const scene of sceneEls)
    for (const s of children(child(scene, 'sldIdLst'), 'sldId')) order.push(textOf(s).trim());
  if (!order.length || order.some((o) => !o) || new Set(order).size !== order.length) {
    throw new StoryImportError(
      'slide-order-unknown',
      'Missing or duplicate native scene/sldId order; archive filename order is not authoritative.',
    );
  }
  if (!files.has(STORY_RELS)) throw new StoryImportError('slide-order-unknown', 'Missing story/_rels/story.xml.rels.');
  const { doc: relsDoc } = await readXml(reader, STORY_RELS, 'Relationships');
  const { rels, faulty } = readRels(relsDoc);
  if (faulty) throw new StoryImportError('slide-order-unknown', 'Invalid or duplicate native slide relationship.');
  const relById = new Map(rels.map((r) => [r.id, r]));
  await readPalettes(ctx, rels);
  const slideParts = new Set<string>();
  const slides: Json[] = [];
  const slideIdByRel = new Map<string, string>();
  const slideGuids = new Set<string>();
  for (const rid of order) {
    const rel = relById.get(rid);
    if (!rel)
      throw new StoryImportError('slide-order-unknown', `Native slide ${rid} has no readable internal package target.`);
    if (rel.external) throw new StoryImportError('slide-order-unknown', 'Unsafe native slide relationship target.');
    const part = resolvePartTarget(STORY, rel.target);
    if (!part) throw new StoryImportError('slide-order-unknown', 'Unsafe native slide relationship target.');
    if (!files.has(part) || slideParts.has(part))
      throw new StoryImportError('slide-order-unknown', `Native slide ${rid} has no readable internal package target.`);
    slideParts.add(part);
    const { doc, text } = await readXml(reader, part, 'sld');
    const sld = doc.documentElement;
    const g = attr(sld, 'g')?.trim();
    if (!g || slideGuids.has(g))
      throw new StoryImportError('slide-identity-unknown', 'Missing or duplicate native slide GUID.');
    slideGuids.add(g);
    const index = slides.length;
    const slide = await convertSlide(ctx, part, sld, g, text, index);
    slides.push(slide);
    slideIdByRel.set(rid, slide.id as string);
  }

  // Scenes
  const sections: Json[] = [];
  const sceneGuids = new Set<string>();
  sceneEls.forEach((scene, i) => {
    const g = attr(scene, 'g')?.trim();
    const slideIds = children(child(scene, 'sldIdLst'), 'sldId')
      .map((s) => slideIdByRel.get(textOf(s).trim())!)
      .filter(Boolean);
    if (!g || sceneGuids.has(g)) {
      const code = g ? 'duplicate-scene-identity' : 'missing-scene-identity';
      findings.add(
        'unsupported',
        'structure',
        '/slides',
        `${code}: scene ${i + 1} is not kept as a section; its ${slideIds.length} slide(s) stay in course order`,
      );
      return;
    }
    sceneGuids.add(g);
    if (!slideIds.length) {
      findings.add(
        'unsupported',
        'structure',
        '/slides',
        `empty-scene: scene ${i + 1} lists no slides and is not kept as a section`,
      );
      return;
    }
    const ref = makeSourceRef(g, 'scene', STORY);
    const sname = attr(scene, 'name');
    const vendor: Json = {};
    for (const a of ['name', 'desc', 'sceneType', 'verG', 'primaryId', 'collapse'])
      if (attr(scene, a) !== undefined) vendor[a] = attr(scene, a);
    if (!sname) vendor.titleSource = 'scene-position';
    const section: Json = { id: zozId(ref), title: sname || `Scene ${i + 1}`, slideIds };
    const collapse = attr(scene, 'collapse');
    if (collapse === 'true' || collapse === 'false') section.collapsed = collapse === 'true';
    section.sourceRef = ref;
    section.vendorExtensions = { storyline: vendor };
    sections.push(section);
  });
  const inSections = new Set(sections.flatMap((s) => s.slideIds as string[]));
  if (sections.length && slides.some((s) => !inSections.has(s.id as string))) {
    findings.add(
      'unsupported',
      'structure',
      '/slides',
      'slides-outside-scenes: some slides belong to no kept scene section',
    );
  }

  // Triggers, questions and quizzes
  const quizzes = convertInteractions(ctx, root);
  const questions = quizzes.questions;
  // A quiz the registration refused leaves its property variables without a quiz: they stay (text and
  // conditions may read them) as plain system numbers.
  const importedQuizIds = new Set(quizzes.quizzes.map((q) => q.id as string));
  for (const v of ctx.variables) {
    if (v.kind !== 'quizProperty' || importedQuizIds.has(v.quizId as string)) continue;
    findings.add(
      'unsupported',
      'variables',
      `/variables/${ctx.variables.indexOf(v)}`,
      `quiz-property-without-quiz: the quiz property variable ${v.name as string} belongs to a quiz that was not imported; it is kept as a system number`,
      v.sourceRef as SourceRef,
    );
    v.kind = 'system';
    delete v.quizId;
    delete v.quizProperty;
  }

  // Font scale
  const useNew = attr(root, 'UseNewFontScaling');
  const W = canvas.width,
    H = canvas.height;
  const scale = (W > 720 && H > 540) || (W < 720 && H < 540) ? H / 540 : 1;
  const storyline: Json = { xml: storyText, metadataParts, titleSource };
  if (options.title !== undefined) storyline.titleOverride = options.title;
  if (useNew === 'true') {
    for (const s of new Set(ctx.fontSizes))
      s.fontSizePt = Math.round((s.fontSizePt as number) * scale * 10_000) / 10_000;
    storyline.fontScale = {
      useNewFontScaling: true,
      documentScale: scale,
      rule: 'font sizes scale by canvas height / 540 when the canvas is larger or smaller than 720 x 540 in both directions',
    };
  } else if (ctx.fontSizes.length && scale !== 1) {
    findings.add(
      'unverified',
      'styling',
      '',
      `story.font-scale: The project does not use Storyline's new font scaling (UseNewFontScaling=${useNew === undefined ? 'absent' : JSON.stringify(useNew)}); text sizes are kept as stored and may draw at a different size than in Storyline.`,
    );
  }

  // Learning-system reporting
  let tracking: Json | undefined;
  if (lmsList.length > 1) {
    findings.add(
      'unsupported',
      'tracking',
      '',
      `unread-lms-reporting: ${lmsList.length} lms settings in prop3 publish settings; what a failed quiz reports to the LMS is not stated in ZOZ`,
    );
  } else if (lmsList.length === 1) {
    const reporting = attr(lmsList[0], 'reporting') ?? '';
    if (reporting === 'PassedIncomplete') tracking = { reportOnFail: 'incomplete' };
    else
      findings.add(
        'unsupported',
        'tracking',
        '',
        `unread-lms-reporting: reporting="${reporting.slice(0, 64)}" in prop3 publish settings; what a failed quiz reports to the LMS is not stated in ZOZ`,
      );
  }

  // Unused parts
  const unhandled = [...files]
    .filter(
      (f) =>
        !f.endsWith('/') &&
        f !== STORY &&
        f !== STORY_RELS &&
        f !== 'docProps/summary.xml' &&
        f !== 'docProps/app.xml' &&
        !f.startsWith('story/media/') &&
        !slideParts.has(f),
    )
    .sort(compareCodeUnits);
  if (unhandled.length) {
    storyline.unhandledParts = unhandled;
    findings.add('unsupported', 'structure', '', `unmapped-package-parts: ${unhandled.join(', ')}`);
  }

  const gRoot = attr(root, 'g')?.trim();
  const courseRef = gRoot ? makeSourceRef(gRoot, 'story', STORY) : makeSourceRef(packageHash, 'story-package');
  if (!gRoot) storyline.identity = 'archive-sha256; native course guid absent';
  const direction = textDirectionOf(root);
  const source: Json = {
    format: 'storyline',
    artifact: 'sourceProject',
    sha256: packageHash,
    importer: { name: 'dunmarrow/native-storyline' },
  };
  if (options.fileName) source.fileName = options.fileName;
  if (applicationVersion) source.applicationVersion = applicationVersion;
  const course: Json = { schemaVersion: '0.1.0', id: zozId(courseRef), title };
  if (direction) course.textDirection = direction;
  course.source = source;
  course.canvas = { layout: 'fixed', width: canvas.width, height: canvas.height };
  if (ctx.theme) course.theme = ctx.theme;
  if (tracking) course.tracking = tracking;
  course.variables = ctx.variables;
  course.assets = assets;
  course.slides = slides;
  if (sections.length) course.sections = sections;
  if (questions.length) course.questions = questions;
  if (quizzes.quizzes.length) course.quizzes = quizzes.quizzes;
  const omissions: Omission[] = findings.list
    .map(
      (f) =>
        ({
          path: f.path,
          ...(f.sourceRef ? { sourceRef: f.sourceRef } : {}),
          reason: f.reason,
          aspect: f.aspect,
          message: f.message,
        }) as Omission,
    )
    .sort(compareFindings as (a: Omission, b: Omission) => number);
  if (omissions.length) course.omissions = omissions;
  course.vendorExtensions = { storyline };

  const result = validateDocument(course);
  if (!result.valid) {
    const errors = [...result.schemaErrors, ...result.semanticErrors].map((e) => `${e.path}: ${e.message}`).join('; ');
    throw new StoryImportError('invalid-package', `Native Storyline projection is invalid ZOZ: ${errors}`);
  }
  return { course, assets: assetBytes };
}

function textDirectionOf(root: Element): 'rtl' | 'ltr' | undefined {
  const d = (attr(root, 'textDirection') ?? attr(root, 'dir'))?.toLowerCase();
  if (d === 'rtl' || d === 'righttoleft') return 'rtl';
  if (d === 'ltr' || d === 'lefttoright') return 'ltr';
  const r = readBool(attr(root, 'rtl'));
  return r === undefined ? undefined : r ? 'rtl' : 'ltr';
}

async function convertSlide(
  ctx: Ctx,
  part: string,
  sld: Element,
  g: string,
  text: string,
  index: number,
): Promise<Json> {
  const ref = makeSourceRef(g, 'sld', part);
  const path = `/slides/${index}`;
  const slideRels = new Map<string, string>();
  const relsPart = relsPathOf(part);
  if (ctx.files.has(relsPart)) {
    try {
      const { doc } = await readXml(ctx.reader, relsPart, 'Relationships');
      const { rels, faulty } = readRels(doc);
      if (faulty)
        ctx.findings.add(
          'unsupported',
          'media',
          path,
          `unresolved-slide-media-relationship: ${relsPart} has an entry without Id or Target, or a repeated Id`,
          ref,
        );
      for (const r of rels) {
        if (r.external) {
          ctx.findings.add(
            'unsupported',
            'media',
            path,
            `unresolved-slide-media-relationship: ${r.id} is external`,
            ref,
          );
          continue;
        }
        const target = resolvePartTarget(part, r.target);
        if (!target)
          ctx.findings.add(
            'unsupported',
            'media',
            path,
            `unsafe-slide-media-relationship: ${r.id} has an unsafe target`,
            ref,
          );
        else slideRels.set(r.id, target);
      }
    } catch (error) {
      ctx.findings.add(
        'unsupported',
        'media',
        path,
        `unreadable-slide-media-relationships: ${error instanceof Error ? error.message : String(error)}`,
        ref,
      );
    }
  }
  const layoutG = attr(sld, 'layoutG')?.trim().toLowerCase();
  const palette = layoutG && (attr(sld, 'clrScheme') ?? 'def') === 'def' ? ctx.palettes.get(layoutG) : undefined;
  const layoutChain = layoutG ? ctx.layouts?.get(layoutG) : undefined;
  const sc: SlideCtx = {
    part,
    path,
    slideRels,
    audio: [],
    inLayer: false,
    ...(palette ? { palette } : {}),
    ...(layoutChain ? { chain: layoutChain } : {}),
  };
  const info: SlideInfo = { slide: {}, sld, part, index, objects: new Map(), layers: new Map() };
  ctx.current = info;
  ctx.slideInfos.push(info);
  const slide: Json = { id: zozId(ref), kind: 'content', layout: 'fixed' };
  const name = attr(sld, 'name');
  if (name) slide.title = name;
  // The slide's own background, then its layout's, then its master's: the first that states one decides.
  const chain = layoutG ? ctx.layouts?.get(layoutG) : undefined;
  const decides = (b: Element | undefined) =>
    b && ['solidFill', 'noFill', 'gradFill', 'picFill'].some((n) => child(b, n));
  const sources: Array<[Element | undefined, boolean]> = [
    [child(sld, 'bg'), false],
    [child(chain?.layout, 'bg'), true],
    [child(chain?.master, 'bg'), true],
  ];
  const found = sources.find(([b]) => decides(b));
  if (found) {
    const [bg, inherited] = found as [Element, boolean];
    if (child(bg, 'noFill')) {
      /* no background */
    } else if (child(bg, 'gradFill') || child(bg, 'picFill')) {
      ctx.findings.add(
        'unsupported',
        'content',
        path,
        'slide-background-unmodelled: a gradient or picture background was not carried over',
        ref,
      );
    } else {
      const c = solidFill(bg, ctx, sc, path, ref);
      if (c) slide.background = { fill: { type: 'solid', color: c }, ...(inherited ? { inherit: true } : {}) };
      else
        ctx.findings.add(
          'unsupported',
          'styling',
          path,
          'colour-unreadable: the slide background colour could not be read',
          ref,
        );
    }
  }
  const min = num(attr(child(sld, 'tmProps'), 'min'));
  if (min !== undefined && min > 0) slide.durationSeconds = min / 1000;
  if (descendantElements(sld, (e) => localNameOf(e).startsWith('cue')).length) {
    ctx.findings.add(
      'unsupported',
      'interactions',
      path,
      'cue-points-not-imported: the slide timeline cue points were not carried over',
      ref,
    );
  }
  slide.objects = [];
  slide.layers = [];
  const slideJson = slide;
  slide.objects = convertShapeList(ctx, sc, child(sld, 'shapeLst'), `${path}/objects`);
  const layers: Json[] = [];
  for (const layerEl of childElements(child(sld, 'sldLayerLst') ?? sld).filter((e) =>
    ['sldLayer', 'feedBackLayer'].includes(localNameOf(e)),
  )) {
    const lname = localNameOf(layerEl);
    const lg = attr(layerEl, 'g')?.trim();
    if (!lg || ctx.layerGuids.has(lg)) {
      ctx.findings.add(
        'unsupported',
        'structure',
        path,
        `layer-identity-unresolved: a ${lname} ${lg ? `repeats the GUID ${lg}` : 'has no GUID'} and was dropped`,
        makeSourceRef(lg || lname, lname, part),
      );
      if (lg) ctx.layerGuids.set(lg, 2);
      continue;
    }
    ctx.layerGuids.set(lg, 1);
    const lref = makeSourceRef(lg, lname, part);
    const lpath = `${path}/layers/${layers.length}`;
    const layer: Json = { id: zozId(lref), kind: 'layer' };
    if (attr(layerEl, 'name')) layer.name = attr(layerEl, 'name');
    const lsc: SlideCtx = { ...sc, path: lpath, inLayer: true };
    layer.objects = convertShapeList(ctx, lsc, child(layerEl, 'shapeLst'), `${lpath}/objects`);
    layer.sourceRef = lref;
    layer.vendorExtensions = { storyline: { xml: new XMLSerializerLite().serialize(layerEl) } };
    const hideA = readBool(attr(layerEl, 'hideAllInheritable'));
    const hideB = readBool(attr(child(layerEl, 'tmProps'), 'hideAll'));
    if (hideA !== undefined && hideB !== undefined && hideA === hideB) layer.hideBaseLayer = hideA;
    else if (hideA !== undefined || hideB !== undefined)
      ctx.findings.add(
        'unverified',
        'interactions',
        lpath,
        'unverified-layer-hide-base: the layer hide settings disagree',
        lref,
      );
    const pause = readBool(attr(layerEl, 'pause'));
    if (pause !== undefined) layer.pauseBaseTimeline = pause;
    const modal = readBool(attr(layerEl, 'modal'));
    if (modal !== undefined) layer.modal = modal;
    const lmin = num(attr(child(layerEl, 'tmProps'), 'min'));
    if (lmin !== undefined && lmin > 0) layer.durationSeconds = lmin / 1000;
    if (attr(layerEl, 'stop') !== undefined || attr(layerEl, 'stopInheritable') !== undefined) {
      ctx.findings.add(
        'unsupported',
        'interactions',
        lpath,
        'layer-other-visibility-unverified: how this layer hides other layers was not carried over',
        lref,
      );
    }
    if (lname === 'feedBackLayer')
      ctx.findings.add(
        'unsupported',
        'assessment',
        lpath,
        'feedback-role-unresolved: no question assigns this feedback layer a role',
        lref,
      );
    info.layers.set(lg, { layer, el: layerEl });
    layers.push(layer);
  }
  slideJson.layers = layers;
  // Base objects a layer hides while it shows: extTm entries set to true and naming the layer.
  for (const shape of childElements(child(sld, 'shapeLst') ?? sld)) {
    const known = info.objects.get(attr(shape, 'g')?.trim() ?? '');
    if (!known || !(slideJson.objects as Json[]).includes(known.obj)) continue;
    for (const ext of children(child(shape, 'extTmLst'), 'extTm')) {
      if (readBool(attr(ext, 'val')) !== true) continue;
      const target = info.layers.get(attr(ext, 'id')?.trim() ?? '');
      if (!target) continue;
      const ids = ((target.layer.hideBaseObjectIds as string[] | undefined) ??= []);
      if (!ids.includes(known.obj.id as string)) ids.push(known.obj.id as string);
    }
  }
  if (!(slideJson.objects as Json[]).length) delete slideJson.objects;
  if (!layers.length) delete slideJson.layers;
  if (sc.audio.length) slide.audio = sc.audio;
  const notes = textOf(child(sld, 'notes')).trim();
  if (notes) slide.notes = { plain: notes };
  slide.sourceRef = ref;
  slide.vendorExtensions = { storyline: { xml: text } };
  info.slide = slide;
  return slide;
}

export async function importStoryProject(
  bytes: Uint8Array,
  options: StoryImportOptions = {},
): Promise<StoryImportResult> {
  let reader: PackageReader;
  try {
    reader = openZipPackage(bytes);
  } catch (error) {
    throw new StoryImportError('invalid-package', error instanceof Error ? error.message : String(error));
  }
  return readStoryPackage(reader, await sha256Hex(bytes), options);
}

// Theme palettes: story.xml's one theme relationship, the theme's masters with their colour
// slots, and the layouts each master claims (keyed by their lower-cased internalG).
async function readPalettes(ctx: Ctx, rels: Rel[]): Promise<void> {
  const themes = rels.filter((r) => r.type === 'theme' || r.type.endsWith('/theme'));
  if (themes.length !== 1) {
    if (themes.length > 1)
      ctx.findings.add(
        'unsupported',
        'styling',
        '',
        `theme-unresolved: story/story.xml has ${themes.length} theme relationships`,
      );
    return;
  }
  const themePart = resolvePartTarget(STORY, themes[0]!.target);
  if (!themePart || !ctx.files.has(themePart) || themes[0]!.external) {
    ctx.findings.add(
      'unsupported',
      'styling',
      '',
      'theme-unresolved: the theme relationship names no part in the package',
    );
    return;
  }
  const partRels = async (part: string): Promise<Map<string, string>> => {
    const out = new Map<string, string>();
    const rp = relsPathOf(part);
    if (!ctx.files.has(rp)) return out;
    const { doc } = await readXml(ctx.reader, rp, 'Relationships');
    for (const r of readRels(doc).rels) {
      const t = r.external ? undefined : resolvePartTarget(part, r.target);
      if (t) out.set(r.id, t);
    }
    return out;
  };
  try {
    const { doc: themeDoc } = await readXml(ctx.reader, themePart);
    const themeRels = await partRels(themePart);
    const claims = new Map<string, Record<string, string> | null>();
    const owners = new Map<string, { layout: Element; master: Element; masterPart: string } | null>();
    const masters = descendantElements(
      themeDoc.documentElement,
      (e) => localNameOf(e.parentNode as Element) === 'mstrIdLst',
    );
    let first: Record<string, string> | undefined;
    for (const m of masters) {
      const target = themeRels.get((attr(m, 'r:id') ?? attr(m, 'id') ?? textOf(m)).trim());
      if (!target || !ctx.files.has(target)) continue;
      const { doc: masterDoc } = await readXml(ctx.reader, target);
      const lists = descendantElements(masterDoc.documentElement, (e) => localNameOf(e) === 'clrLst');
      if (lists.length !== 1) continue;
      const palette: Record<string, string> = {};
      for (const slot of childElements(lists[0]!)) {
        const v = attr(child(slot, 'srgbClr'), 'val');
        if (v && /^[0-9a-fA-F]{6}$/.test(v)) palette[localNameOf(slot)] = `#${v.toUpperCase()}`;
      }
      first ??= palette;
      const masterRels = await partRels(target);
      for (const l of descendantElements(
        masterDoc.documentElement,
        (e) => localNameOf(e.parentNode as Element) === 'layoutIdLst',
      )) {
        const lt = masterRels.get((attr(l, 'r:id') ?? attr(l, 'id') ?? textOf(l)).trim());
        if (!lt || !ctx.files.has(lt)) continue;
        const { doc: layoutDoc } = await readXml(ctx.reader, lt);
        const key = attr(layoutDoc.documentElement, 'internalG')?.trim().toLowerCase();
        if (!key) continue;
        const earlier = claims.get(key);
        claims.set(key, earlier === undefined || JSON.stringify(earlier) === JSON.stringify(palette) ? palette : null);
        const owner = owners.get(key);
        owners.set(
          key,
          owner === undefined
            ? { layout: layoutDoc.documentElement, master: masterDoc.documentElement, masterPart: target }
            : owner && owner.masterPart === target
              ? owner
              : null,
        );
      }
    }
    for (const [k, v] of claims) if (v) ctx.palettes.set(k, v);
    ctx.layouts = new Map();
    for (const [k, v] of owners) if (v && claims.get(k)) ctx.layouts.set(k, { layout: v.layout, master: v.master });
    if (first) {
      const colors: Json = {};
      const custom: Json = {};
      for (const [slot, value] of Object.entries(first)) {
        if (THEME_SLOTS[slot]) colors[THEME_SLOTS[slot]!] = value;
        else if (/^[A-Za-z][A-Za-z0-9_-]*$/.test(slot)) custom[slot] = value;
      }
      if (Object.keys(custom).length) colors.custom = custom;
      const name = attr(themeDoc.documentElement, 'name');
      ctx.theme = { ...(name ? { name } : {}), colors };
    }
  } catch (error) {
    ctx.findings.add(
      'unsupported',
      'styling',
      '',
      `theme-unreadable: ${error instanceof Error ? error.message : String(error)}`,
    );
  }
}
