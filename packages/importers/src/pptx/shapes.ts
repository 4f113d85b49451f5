// The shape tree of one slide: shapes, text, pictures, connectors, frames and groups.
import type { Fill, Paragraph, Run, RunStyle, ShapeStyle, SlideObject, Stroke, Text } from '@dunmarrow/zoz';
import type { OmissionAspect, OmissionReason } from '../support/finding-types.js';
import { checkLink } from '../support/links.js';
import { readColor, type ColorContext } from './colors.js';
import type { TextRunLedger } from '../report/text-runs.js';
import {
  attr,
  child,
  childrenNamed,
  descendants,
  elementChildren,
  localOf,
  numAttr,
  path,
  PPTX_LIMITS,
  type Relationship,
} from './parts.js';

export const EMU_PER_PX = 9525;

export function round3(n: number): number {
  return Math.round(n * 1000) / 1000;
}
export function px(emu: number): number {
  return round3(emu / EMU_PER_PX);
}

export interface Finding {
  reason: OmissionReason;
  aspect: OmissionAspect;
  message: string;
  path: string;
}

export interface Placeholder {
  type?: string;
  idx?: string;
  xfrm?: Element;
}

export interface PictureUse {
  rel: Relationship;
  linkOnly: boolean;
}

export interface SlideScope {
  slideId: string;
  slidePart: string;
  slidePath: string;
  rels: Map<string, Relationship>;
  colors: ColorContext;
  layoutPlaceholders: Placeholder[];
  masterPlaceholders: Placeholder[];
  slideIdsByPart: Map<string, string>;
  claimObjectId(nativeId: string, kind: string): { id: string; sourceRef: { id: string; kind: string; part: string } };
  picture(use: PictureUse): string;
  findings: Finding[];
  notes: Array<{ code: string; message: string; path: string }>;
  shapeCount: number;
  cutOff: boolean;
  inheritedRuns: number;
  languages: Map<string, number>;
  /** The slide's text runs; shapes left out with a finding name theirs here. */
  texts?: TextRunLedger;
}

/** The `a:t` runs under an element, in document order. */
export function textRunsOf(el: Element): string[] {
  return descendants(el, 't').map((t) => t.textContent ?? '');
}

function nameTexts(scope: SlideScope, el: Element): void {
  if (scope.texts) for (const run of textRunsOf(el)) scope.texts.name(run);
}

interface Transform {
  a: number;
  b: number;
  c: number;
  d: number;
}

const IDENTITY: Transform = { a: 1, b: 0, c: 1, d: 0 };

function emit(scope: SlideScope, p: string, reason: OmissionReason, aspect: OmissionAspect, message: string): void {
  scope.findings.push({ reason, aspect, message, path: p });
}

function rotationOf(xfrm: Element): number | undefined {
  const rot = numAttr(xfrm, 'rot');
  if (!rot) return undefined;
  let deg = (rot / 60000) % 360;
  if (deg < 0) deg += 360;
  deg = round3(deg);
  return deg === 0 || deg === 360 ? undefined : deg;
}

interface Geometry {
  x: number;
  y: number;
  w: number;
  h: number;
}

function readXfrm(xfrm: Element | undefined): Geometry | undefined {
  const off = child(xfrm, 'off');
  const ext = child(xfrm, 'ext');
  const x = numAttr(off, 'x');
  const y = numAttr(off, 'y');
  const w = numAttr(ext, 'cx');
  const h = numAttr(ext, 'cy');
  if (x === undefined || y === undefined || w === undefined || h === undefined) return undefined;
  return { x, y, w, h };
}

function place(g: Geometry, t: Transform): SlideObject['bounds'] {
  return {
    x: px(t.a * g.x + t.b),
    y: px(t.c * g.y + t.d),
    width: px(Math.max(0, t.a * g.w)),
    height: px(Math.max(0, t.c * g.h)),
  };
}

function applyGeometry(obj: SlideObject, xfrm: Element, g: Geometry, t: Transform, withRotation: boolean): void {
  obj.bounds = place(g, t)!;
  if (withRotation) {
    const rot = rotationOf(xfrm);
    if (rot !== undefined) obj.rotationDeg = rot;
    if (attr(xfrm, 'flipH') === '1' || attr(xfrm, 'flipH') === 'true') obj.flipHorizontal = true;
    if (attr(xfrm, 'flipV') === '1' || attr(xfrm, 'flipV') === 'true') obj.flipVertical = true;
  }
}

function baseObject(
  scope: SlideScope,
  el: Element,
  kind: string,
  number: number,
  type: SlideObject['type'],
): SlideObject {
  const nv = elementChildren(el).find((c) => localOf(c).startsWith('nv'));
  const cNvPr = child(nv, 'cNvPr');
  const nativeId = attr(cNvPr, 'id');
  const { id, sourceRef } = scope.claimObjectId(`${scope.slideId}.${nativeId ?? `n${number}`}`, kind);
  const obj: SlideObject = { id, type, sourceRef };
  const name = attr(cNvPr, 'name');
  if (name) obj.name = name;
  const descr = attr(cNvPr, 'descr');
  if (descr) obj.accessibility = { altText: descr };
  const hidden = attr(cNvPr, 'hidden');
  if (hidden === '1' || hidden === 'true') obj.initiallyHidden = true;
  return obj;
}

function placeholderOf(el: Element): Placeholder | undefined {
  const nv = elementChildren(el).find((c) => localOf(c).startsWith('nv'));
  const ph = path(nv, 'nvPr', 'ph');
  if (!ph) return undefined;
  const out: Placeholder = {};
  const type = attr(ph, 'type');
  const idx = attr(ph, 'idx');
  if (type) out.type = type;
  if (idx) out.idx = idx;
  return out;
}

export function placeholdersOf(spTree: Element | undefined): Placeholder[] {
  const out: Placeholder[] = [];
  for (const el of elementChildren(spTree)) {
    const ph = placeholderOf(el);
    if (!ph) continue;
    const xfrm = path(el, 'spPr', 'xfrm');
    if (xfrm) ph.xfrm = xfrm;
    out.push(ph);
  }
  return out;
}

const TITLE_TYPES = new Set(['title', 'ctrTitle']);
const BODY_TYPES = new Set(['body', 'obj']);

function matchPlaceholder(ph: Placeholder, list: Placeholder[]): Placeholder | undefined {
  const withXfrm = list.filter((p) => p.xfrm);
  if (ph.idx !== undefined) {
    const hit = withXfrm.find(
      (p) => p.idx === ph.idx && (p.type === undefined || ph.type === undefined || p.type === ph.type),
    );
    if (hit) return hit;
  }
  if (ph.type && TITLE_TYPES.has(ph.type)) return withXfrm.find((p) => p.type && TITLE_TYPES.has(p.type));
  if (ph.type && BODY_TYPES.has(ph.type)) return withXfrm.find((p) => !p.type || BODY_TYPES.has(p.type));
  if (ph.type) return withXfrm.find((p) => p.type === ph.type);
  return withXfrm.find((p) => !p.type || p.type === 'obj');
}

function roleOf(type: string | undefined): SlideObject['placeholderRole'] {
  if (type === 'title' || type === 'ctrTitle') return 'title';
  if (type === 'subTitle') return 'subtitle';
  if (type === undefined || type === 'body' || type === 'obj') return 'content';
  return 'other';
}

type ShapeKind = NonNullable<ShapeStyle['kind']>;

const PRESET_KINDS: Record<string, ShapeKind> = {
  rect: 'rectangle',
  roundRect: 'roundedRectangle',
  ellipse: 'ellipse',
  triangle: 'triangle',
  rtTriangle: 'triangle',
  line: 'line',
  straightConnector1: 'line',
  diamond: 'diamond',
  hexagon: 'hexagon',
  star5: 'star',
  leftRightArrow: 'doubleArrow',
  bentConnector3: 'elbowConnector',
};

const ARROW =
  /^(right|left|up|down|leftRight|upDown|bent|curved|uturn|circular|striped|notched|quad|leftRightUp|leftUp|bentUp)?(Right|Left|Up|Down)?Arrow(Callout)?\d?$/i;
const CALLOUT = /^(wedge\w*Callout|border\w*Callout\d?|accent\w*Callout\d?|callout[1-9])$/;

export function shapeKindOf(preset: string): ShapeKind {
  const direct = PRESET_KINDS[preset];
  if (direct) return direct;
  if (ARROW.test(preset)) return 'arrow';
  if (CALLOUT.test(preset)) return 'callout';
  return 'other';
}

function lossyNotImported(scope: SlideScope, p: string, aspect: OmissionAspect, what: string): void {
  emit(scope, p, 'lossy', aspect, `Not imported: ${what}.`);
}

function readFill(
  spPr: Element | undefined,
  scope: SlideScope,
  p: string,
): { fill?: Fill; visible: boolean; explicit: boolean } {
  for (const el of elementChildren(spPr)) {
    const n = localOf(el);
    if (n === 'noFill') return { fill: { type: 'none' }, visible: false, explicit: true };
    if (n === 'solidFill') {
      const c = readColor(el, scope.colors);
      for (const m of c.unapplied) emit(scope, p, 'lossy', 'styling', `Colour modifier ${m} on a fill is not applied.`);
      if (c.unresolved || c.color === undefined) {
        emit(scope, p, 'lossy', 'styling', 'A fill colour could not be resolved and was not imported.');
        return { visible: true, explicit: true };
      }
      return { fill: { type: 'solid', color: c.color }, visible: true, explicit: true };
    }
    const lost: Record<string, string> = {
      gradFill: 'A gradient fill is not imported.',
      blipFill: 'A picture fill is not imported.',
      pattFill: 'A pattern fill is not imported.',
      grpFill: 'A fill taken from the parent group is not imported.',
    };
    if (lost[n]) {
      emit(scope, p, 'lossy', 'styling', lost[n]!);
      return { visible: true, explicit: true };
    }
  }
  return { visible: false, explicit: false };
}

const DASHES: Record<string, Stroke['dash']> = {
  solid: 'solid',
  dash: 'dash',
  sysDash: 'dash',
  dot: 'dot',
  sysDot: 'dot',
  dashDot: 'dashDot',
  sysDashDot: 'dashDot',
  sysDashDotDot: 'dashDot',
  lgDash: 'longDash',
};

function readOutline(
  spPr: Element | undefined,
  scope: SlideScope,
  p: string,
): { stroke?: Stroke; none?: boolean; visible: boolean; explicit: boolean } {
  const ln = child(spPr, 'ln');
  if (!ln) return { visible: false, explicit: false };
  if (child(ln, 'noFill')) return { none: true, visible: false, explicit: true };
  const w = numAttr(ln, 'w');
  const stroke: Stroke = { widthPx: 1 };
  let any = w !== undefined;
  if (w !== undefined) stroke.widthPx = px(w);
  const solid = child(ln, 'solidFill');
  if (solid) {
    const c = readColor(solid, scope.colors);
    for (const m of c.unapplied)
      emit(scope, p, 'lossy', 'styling', `Colour modifier ${m} on an outline is not applied.`);
    if (c.color !== undefined) stroke.color = c.color;
    any = true;
  }
  if (child(ln, 'gradFill') || child(ln, 'pattFill')) {
    emit(scope, p, 'lossy', 'styling', 'A gradient or pattern outline is not imported.');
    any = true;
  }
  const prstDash = attr(child(ln, 'prstDash'), 'val');
  if (prstDash) {
    const dash = DASHES[prstDash];
    if (dash) stroke.dash = dash;
    else emit(scope, p, 'lossy', 'styling', `Outline dash style ${prstDash} is not imported (drawn solid).`);
  }
  if (child(ln, 'custDash')) emit(scope, p, 'lossy', 'styling', 'A custom outline dash pattern is not imported.');
  const ends = [child(ln, 'headEnd'), child(ln, 'tailEnd')].some(
    (e) => e && attr(e, 'type') && attr(e, 'type') !== 'none',
  );
  if (ends) emit(scope, p, 'lossy', 'styling', 'Arrowheads and line ends are not imported.');
  if (!any) return { visible: false, explicit: false };
  if (stroke.widthPx <= 0) return { none: true, visible: false, explicit: true };
  return { stroke, visible: true, explicit: true };
}

function readEffects(spPr: Element | undefined, scope: SlideScope, p: string): void {
  const effectLst = child(spPr, 'effectLst');
  if (effectLst && elementChildren(effectLst).length)
    emit(scope, p, 'lossy', 'styling', 'Shape effects (shadow, glow, reflection, soft edges) are not imported.');
  if (child(spPr, 'effectDag')) emit(scope, p, 'lossy', 'styling', 'Shape effects (effect graph) are not imported.');
  if (child(spPr, 'scene3d') || child(spPr, 'sp3d'))
    emit(scope, p, 'lossy', 'styling', 'Three-dimensional shape formatting is not imported.');
}

const NUMBER_FORMATS: Record<string, NonNullable<Paragraph['list']>['numberFormat']> = {
  arabic: 'arabic',
  alphaLc: 'alphaLower',
  alphaUc: 'alphaUpper',
  romanLc: 'romanLower',
  romanUc: 'romanUpper',
};
const NUMBER_SUFFIXES: Record<string, NonNullable<Paragraph['list']>['numberSuffix']> = {
  Period: 'period',
  ParenR: 'parenRight',
  ParenBoth: 'parenBoth',
  Plain: 'none',
};

interface TextRead {
  text: Text;
  present: boolean;
}

function readText(txBody: Element, scope: SlideScope, p: string): TextRead {
  const lost = new Set<string>();
  const paragraphs: Paragraph[] = [];
  const lines: string[] = [];
  for (const pe of childrenNamed(txBody, 'p')) {
    const para: Paragraph = { runs: [] };
    const pPr = child(pe, 'pPr');
    readParagraphProps(pPr, para, lost);
    let line = '';
    for (const re of elementChildren(pe)) {
      const n = localOf(re);
      if (n === 'pPr' || n === 'endParaRPr' || n === 'extLst') continue;
      if (n === 'br') {
        const run: Run = { text: '\n' };
        para.runs.push(run);
        line += '\n';
        continue;
      }
      if (n !== 'r' && n !== 'fld') {
        lost.add(`paragraph content ${n}`);
        continue;
      }
      if (n === 'fld') lost.add('a field (slide number or date), imported as its last shown text');
      const t = child(re, 't')?.textContent ?? '';
      const style = readRunStyle(child(re, 'rPr'), scope, lost);
      const run: Run = { text: t };
      if (Object.keys(style).length) run.style = style;
      para.runs.push(run);
      line += t;
    }
    paragraphs.push(para);
    lines.push(line);
  }
  for (const what of [...lost].sort()) lossyNotImported(scope, p, 'styling', what);
  const plain = lines.join('\n');
  return { text: { plain, paragraphs }, present: /\S/.test(plain) };
}

function readParagraphProps(pPr: Element | undefined, para: Paragraph, lost: Set<string>): void {
  if (!pPr) return;
  const algn = attr(pPr, 'algn');
  const align: Record<string, Paragraph['align']> = { l: 'left', ctr: 'center', r: 'right', just: 'justify' };
  if (algn && align[algn]) para.align = align[algn];
  else if (algn === 'dist' || algn === 'justLow' || algn === 'thaiDist') lost.add('distributed alignment');
  if (attr(pPr, 'rtl') === '1') para.direction = 'rtl';
  const marL = numAttr(pPr, 'marL');
  if (marL !== undefined) para.indentPx = px(marL);
  const indent = numAttr(pPr, 'indent');
  if (indent !== undefined) para.firstLineIndentPx = px(indent);
  const lnSpc = child(pPr, 'lnSpc');
  if (lnSpc) {
    const pts = numAttr(child(lnSpc, 'spcPts'), 'val');
    const pct = numAttr(child(lnSpc, 'spcPct'), 'val');
    if (pts !== undefined) para.lineSpacingPx = round3(((pts / 100) * 12700) / EMU_PER_PX);
    else if (pct !== undefined) para.lineSpacing = round3(pct / 100000);
    else lost.add('line spacing');
  }
  for (const [name, key, label] of [
    ['spcBef', 'spaceBeforePt', 'space-before'],
    ['spcAft', 'spaceAfterPt', 'space-after'],
  ] as const) {
    const el = child(pPr, name);
    if (!el) continue;
    const pts = numAttr(child(el, 'spcPts'), 'val');
    if (pts !== undefined) para[key] = round3(pts / 100);
    else if (child(el, 'spcPct')) lost.add(`percentage ${label}`);
    else lost.add(`${label} spacing`);
  }
  const level = numAttr(pPr, 'lvl') ?? 0;
  const buChar = attr(child(pPr, 'buChar'), 'char');
  const auto = child(pPr, 'buAutoNum');
  if (child(pPr, 'buBlip')) lost.add('picture bullets');
  if (child(pPr, 'buNone')) return;
  if (buChar !== undefined) para.list = { type: 'bullet', level, bulletChar: buChar };
  else if (auto) {
    const type = attr(auto, 'type') ?? '';
    const m = /^(arabic|alphaLc|alphaUc|romanLc|romanUc)(Period|ParenR|ParenBoth|Plain)$/.exec(type);
    if (m)
      para.list = {
        type: 'numbered',
        level,
        numberFormat: NUMBER_FORMATS[m[1]!]!,
        numberSuffix: NUMBER_SUFFIXES[m[2]!]!,
      };
    else lost.add(`numbering style ${type}`);
    const startAt = numAttr(auto, 'startAt');
    if (startAt !== undefined && startAt > 1) lost.add('a numbered list that starts above 1');
  }
}

function readRunStyle(rPr: Element | undefined, scope: SlideScope, lost: Set<string>): RunStyle {
  const style: RunStyle = {};
  let ownSize = false;
  let ownFill = false;
  let ownFont = false;
  if (rPr) {
    const sz = numAttr(rPr, 'sz');
    if (sz !== undefined) {
      style.fontSizePt = round3(sz / 100);
      ownSize = true;
    }
    const b = attr(rPr, 'b');
    if (b === '1' || b === 'true') style.bold = true;
    else if (b === '0' || b === 'false') style.bold = false;
    const i = attr(rPr, 'i');
    if (i === '1' || i === 'true') style.italic = true;
    else if (i === '0' || i === 'false') style.italic = false;
    const u = attr(rPr, 'u');
    if (u && u !== 'none') style.underline = true;
    const strike = attr(rPr, 'strike');
    if (strike && strike !== 'noStrike') style.strikethrough = true;
    const cap = attr(rPr, 'cap');
    if (cap === 'all') style.textTransform = 'uppercase';
    else if (cap === 'small') lost.add('small capitals');
    const baseline = numAttr(rPr, 'baseline');
    if (baseline !== undefined && baseline > 0) lost.add('superscript');
    if (baseline !== undefined && baseline < 0) lost.add('subscript');
    const spc = numAttr(rPr, 'spc');
    if (spc !== undefined) style.letterSpacingPx = round3(((spc / 100) * 96) / 72);
    const lang = attr(rPr, 'lang');
    if (lang) scope.languages.set(lang, (scope.languages.get(lang) ?? 0) + 1);
    for (const el of elementChildren(rPr)) {
      const n = localOf(el);
      if (n === 'solidFill') {
        ownFill = true;
        const c = readColor(el, scope.colors);
        for (const m of c.unapplied) lost.add(`text colour modifier ${m}`);
        if (c.color !== undefined) style.color = c.color;
      } else if (n === 'gradFill' || n === 'pattFill' || n === 'blipFill') {
        ownFill = true;
        lost.add('gradient, pattern or picture text fill');
      } else if (n === 'noFill') ownFill = true;
      else if (n === 'highlight') {
        const c = readColor(el, scope.colors);
        if (c.color !== undefined) style.highlightColor = c.color;
      } else if (n === 'latin') {
        const face = attr(el, 'typeface');
        if (face) {
          ownFont = true;
          if (face === '+mj-lt') style.fontRole = 'major';
          else if (face === '+mn-lt') style.fontRole = 'minor';
          else if (!face.startsWith('+')) style.fontFamily = face;
        }
      } else if (n === 'ea') lost.add('East Asian font');
      else if (n === 'cs') lost.add('complex-script font');
      else if (n === 'sym') lost.add('symbol font');
      else if (n === 'ln' || n === 'effectLst' || n === 'effectDag') lost.add('text effects or outline');
      else if (n === 'hlinkClick') {
        const rel = scope.rels.get(attr(el, 'id') ?? '');
        if (rel && !rel.external && rel.type === 'slide' && scope.slideIdsByPart.has(rel.target))
          style.linkSlideId = scope.slideIdsByPart.get(rel.target)!;
        else if (rel && rel.external && /^(https?|mailto):/i.test(rel.target.trim())) {
          const check = checkLink(rel.target);
          if (check.ok) style.linkUrl = check.url;
          else lost.add('a hyperlink whose target is missing or is not an http, https or mailto address');
        } else if (!(rel && !rel.external && rel.type === 'slide')) {
          // Action links without a relationship (next slide, end show) name no target either.
          lost.add('a hyperlink whose target is missing or is not an http, https or mailto address');
        }
      }
    }
  }
  if (!ownSize && !ownFill && !ownFont) scope.inheritedRuns++;
  return style;
}

function readBodyPr(bodyPr: Element | undefined, obj: SlideObject, scope: SlideScope, p: string): void {
  if (!bodyPr) return;
  const box: NonNullable<SlideObject['textBox']> = {};
  const anchor = attr(bodyPr, 'anchor');
  const anchors: Record<string, 'top' | 'middle' | 'bottom'> = { t: 'top', ctr: 'middle', b: 'bottom' };
  if (anchor && anchors[anchor]) box.verticalAlign = anchors[anchor];
  else if (anchor) lossyNotImported(scope, p, 'layout', `vertical anchor ${anchor}`);
  const wrap = attr(bodyPr, 'wrap');
  if (wrap === 'square') box.wrap = true;
  else if (wrap === 'none') box.wrap = false;
  if (child(bodyPr, 'noAutofit')) box.autoFit = 'none';
  const norm = child(bodyPr, 'normAutofit');
  if (norm) {
    box.autoFit = 'shrinkText';
    if (attr(norm, 'fontScale') || attr(norm, 'lnSpcReduction'))
      lossyNotImported(scope, p, 'layout', 'the shrink-text scale PowerPoint last applied');
  }
  if (child(bodyPr, 'spAutoFit')) box.autoFit = 'resizeShape';
  const ins = ['lIns', 'tIns', 'rIns', 'bIns'].map((k) => numAttr(bodyPr, k));
  if (ins.every((v) => v !== undefined)) {
    box.marginsPx = { left: px(ins[0]!), top: px(ins[1]!), right: px(ins[2]!), bottom: px(ins[3]!) };
  } else if (ins.some((v) => v !== undefined)) lossyNotImported(scope, p, 'layout', 'partly set text margins');
  const vert = attr(bodyPr, 'vert');
  if (vert && vert !== 'horz') lossyNotImported(scope, p, 'layout', 'vertical text direction');
  const cols = numAttr(bodyPr, 'numCol');
  if (cols !== undefined && cols > 1) lossyNotImported(scope, p, 'layout', 'text columns');
  if (numAttr(bodyPr, 'rot')) lossyNotImported(scope, p, 'layout', 'rotated text inside the shape');
  if (Object.keys(box).length) obj.textBox = box;
}

function presetOf(spPr: Element | undefined): { preset?: string; custom: boolean; adjusted: boolean } {
  const prst = child(spPr, 'prstGeom');
  if (prst) {
    const av = child(prst, 'avLst');
    return { preset: attr(prst, 'prst') ?? 'rect', custom: false, adjusted: !!av && elementChildren(av).length > 0 };
  }
  return { custom: !!child(spPr, 'custGeom'), adjusted: false };
}

function styleFor(kind: ShapeKind, preset: string | undefined): ShapeStyle {
  const style: ShapeStyle = { kind };
  if (preset && preset !== 'rect' && preset !== 'ellipse') style.nativePreset = preset;
  return style;
}

export interface TreeContext {
  scope: SlideScope;
  depth: number;
  transform: Transform;
}

/** Converts the members of a shape tree or group into objects placed at `basePath`/<i>. */
export function convertTree(
  container: Element,
  scope: SlideScope,
  basePath: string,
  depth: number,
  transform: Transform = IDENTITY,
): SlideObject[] {
  const out: SlideObject[] = [];
  const members: Element[] = [];
  for (const el of elementChildren(container)) {
    const n = localOf(el);
    if (n === 'nvGrpSpPr' || n === 'grpSpPr' || n === 'extLst') continue;
    if (n === 'AlternateContent') {
      const fallback = child(el, 'Fallback');
      if (fallback) members.push(...elementChildren(fallback));
      else {
        emit(
          scope,
          scope.slidePath,
          'unsupported',
          'content',
          'Content that needs a newer PowerPoint feature (a compatibility block without a fallback) is not imported.',
        );
        nameTexts(scope, el);
      }
      continue;
    }
    members.push(el);
  }
  for (const [at, el] of members.entries()) {
    if (scope.cutOff || scope.shapeCount >= PPTX_LIMITS.shapesPerSlide) {
      if (!scope.cutOff)
        emit(
          scope,
          scope.slidePath,
          'unsupported',
          'structure',
          `Slides with more than ${PPTX_LIMITS.shapesPerSlide} shapes are cut off at that number.`,
        );
      scope.cutOff = true;
      for (const rest of members.slice(at)) nameTexts(scope, rest);
      break;
    }
    scope.shapeCount++;
    const number = scope.shapeCount;
    const prospective = `${basePath}/${out.length}`;
    const mark = scope.findings.length;
    const obj = convertOne(el, scope, prospective, number, depth, transform);
    if (obj) out.push(obj);
    else {
      // Every way of leaving a member out records a finding; its text is named by it.
      nameTexts(scope, el);
      for (let i = mark; i < scope.findings.length; i++) {
        const f = scope.findings[i]!;
        if (f.path === prospective || f.path.startsWith(`${prospective}/`)) f.path = fallbackOf(basePath, scope);
      }
    }
  }
  return out;
}

function fallbackOf(basePath: string, scope: SlideScope): string {
  // The members list of a group is its /children; the group itself is the place of a dropped member.
  return basePath.endsWith('/children') ? basePath.slice(0, -'/children'.length) : scope.slidePath;
}

function convertOne(
  el: Element,
  scope: SlideScope,
  p: string,
  number: number,
  depth: number,
  t: Transform,
): SlideObject | undefined {
  const n = localOf(el);
  switch (n) {
    case 'sp':
      return convertShape(el, scope, p, number, t);
    case 'pic':
      return convertPicture(el, scope, p, number, t);
    case 'cxnSp':
      return convertConnector(el, scope, p, number, t);
    case 'graphicFrame':
      return convertFrame(el, scope, p, number, t);
    case 'grpSp':
      return convertGroup(el, scope, p, number, depth, t);
    case 'contentPart':
      emit(
        scope,
        scope.slidePath,
        'unsupported',
        'content',
        'An embedded content part (ink or an inserted object) is not imported.',
      );
      return undefined;
    default:
      emit(scope, scope.slidePath, 'unmapped', 'content', `A ${n} element in the shape tree is not imported.`);
      return undefined;
  }
}

function convertShape(
  el: Element,
  scope: SlideScope,
  p: string,
  number: number,
  t: Transform,
): SlideObject | undefined {
  const spPr = child(el, 'spPr');
  const ph = placeholderOf(el);
  let xfrm = child(spPr, 'xfrm');
  let g = readXfrm(xfrm);
  if (!g && ph) {
    for (const [where, list] of [
      ['layout', scope.layoutPlaceholders],
      ['master', scope.masterPlaceholders],
    ] as const) {
      const hit = matchPlaceholder(ph, list);
      const hg = readXfrm(hit?.xfrm);
      if (hit && hg) {
        xfrm = hit.xfrm;
        g = hg;
        scope.notes.push({
          code: 'pptx.placeholder-geometry',
          message: `Position and size were taken from the slide ${where} because the placeholder sets none; later changes to the ${where} are not followed.`,
          path: p,
        });
        break;
      }
    }
  }
  const txBody = child(el, 'txBody');
  const fill = readFill(spPr, scope, p);
  const outline = readOutline(spPr, scope, p);
  const geom = presetOf(spPr);
  const plainRect = !geom.custom && (geom.preset === undefined || geom.preset === 'rect');
  const styleRef = child(el, 'style');
  const themeStyled = !!styleRef && !fill.explicit && !outline.explicit;
  const visible = fill.visible || outline.visible || themeStyled;
  const text = txBody ? readText(txBody, scope, p) : undefined;
  if (!text?.present && !visible && plainRect) {
    emit(
      scope,
      p,
      'unmapped',
      'content',
      ph
        ? 'An empty placeholder (only prompt text in PowerPoint) was not imported.'
        : 'An empty, invisible shape was not imported.',
    );
    return undefined;
  }
  if (!g || !xfrm) {
    emit(
      scope,
      p,
      'unmapped',
      'layout',
      'The shape has no position or size of its own and none could be taken from its layout.',
    );
    return undefined;
  }
  const isText = !!text?.present && !visible && plainRect;
  const obj = baseObject(scope, el, 'sp', number, isText ? 'text' : 'shape');
  applyGeometry(obj, xfrm, g, t, true);
  if (ph) obj.placeholderRole = roleOf(ph.type)!;
  if (!isText) {
    let kind: ShapeKind;
    if (geom.custom) {
      kind = 'freeform';
      emit(
        scope,
        p,
        'unmapped',
        'content',
        'A custom-geometry (freeform) outline is not imported; the object keeps its position and size.',
      );
    } else kind = shapeKindOf(geom.preset ?? 'rect');
    const style = styleFor(kind, geom.preset);
    if (fill.fill) style.fill = fill.fill;
    if (outline.stroke) style.stroke = outline.stroke;
    obj.shape = style;
    if (geom.adjusted)
      emit(
        scope,
        p,
        'lossy',
        'styling',
        'Shape adjustment handles (corner radius, arrow proportions) are not imported.',
      );
    if (themeStyled)
      emit(
        scope,
        p,
        'lossy',
        'styling',
        'The fill and outline come from the presentation theme style, which is not applied.',
      );
  }
  readEffects(spPr, scope, p);
  if (text?.present) {
    obj.text = text.text;
    readBodyPr(child(txBody, 'bodyPr'), obj, scope, p);
  }
  return obj;
}

const BLIP_IGNORED = new Set(['extLst']);

function convertPicture(
  el: Element,
  scope: SlideScope,
  p: string,
  number: number,
  t: Transform,
): SlideObject | undefined {
  const spPr = child(el, 'spPr');
  const xfrm = child(spPr, 'xfrm');
  const g = readXfrm(xfrm);
  if (!g || !xfrm) {
    emit(scope, p, 'unmapped', 'layout', 'The picture has no position or size.');
    return undefined;
  }
  const blipFill = child(el, 'blipFill');
  const blip = child(blipFill, 'blip');
  const embed = attr(blip, 'embed');
  const link = attr(blip, 'link');
  const rel = (embed ? scope.rels.get(embed) : undefined) ?? (link ? scope.rels.get(link) : undefined);
  if (!rel) {
    emit(scope, p, 'invalidSource', 'media', 'The picture refers to an image the presentation does not contain.');
    return undefined;
  }
  const linkOnly = !(embed && scope.rels.get(embed));
  const obj = baseObject(scope, el, 'pic', number, 'image');
  applyGeometry(obj, xfrm, g, t, true);
  const assetId = scope.picture({ rel, linkOnly });
  const image: NonNullable<SlideObject['image']> = { assetId };
  if (child(blipFill, 'stretch')) image.fit = 'stretch';
  if (child(blipFill, 'tile')) {
    image.fit = 'none';
    emit(scope, p, 'lossy', 'styling', 'A tiled picture is shown once, not tiled.');
  }
  const src = child(blipFill, 'srcRect');
  if (src) {
    const vals = ['l', 't', 'r', 'b'].map((k) => (numAttr(src, k) ?? 0) / 100000);
    if (vals.some((v) => v < 0))
      emit(scope, p, 'lossy', 'layout', 'Negative picture crop (padding around the picture) is not imported.');
    const c = vals.map((v) => round3(Math.min(1, Math.max(0, v))));
    if (c.some((v) => v !== 0)) image.crop = { left: c[0]!, top: c[1]!, right: c[2]!, bottom: c[3]! };
  }
  obj.image = image;
  for (const adj of elementChildren(blip)) {
    const n = localOf(adj);
    if (!BLIP_IGNORED.has(n))
      emit(
        scope,
        p,
        'lossy',
        'media',
        `Picture adjustment ${n} (recolouring, brightness, transparency) is not imported.`,
      );
  }
  const ln = child(spPr, 'ln');
  if (ln && !child(ln, 'noFill') && elementChildren(ln).length)
    emit(scope, p, 'lossy', 'styling', 'A picture border is not imported.');
  const prst = attr(child(spPr, 'prstGeom'), 'prst');
  if ((prst && prst !== 'rect') || child(spPr, 'custGeom'))
    emit(scope, p, 'lossy', 'styling', 'A picture cropped to a shape is shown as a rectangle.');
  readEffects(spPr, scope, p);
  const nvPr = path(el, 'nvPicPr', 'nvPr');
  if (
    nvPr &&
    elementChildren(nvPr).some(
      (c) =>
        ['videoFile', 'audioFile', 'quickTimeFile', 'wavAudioFile', 'audioCd'].includes(localOf(c)) ||
        (localOf(c) === 'extLst' && /media/i.test(c.toString())),
    )
  ) {
    emit(
      scope,
      p,
      'unsupported',
      'media',
      'An audio or video file attached to this picture is not imported; only its poster picture is.',
    );
  }
  return obj;
}

function convertConnector(
  el: Element,
  scope: SlideScope,
  p: string,
  number: number,
  t: Transform,
): SlideObject | undefined {
  const spPr = child(el, 'spPr');
  const xfrm = child(spPr, 'xfrm');
  const g = readXfrm(xfrm);
  if (!g || !xfrm) {
    emit(
      scope,
      p,
      'unmapped',
      'layout',
      'The shape has no position or size of its own and none could be taken from its layout.',
    );
    return undefined;
  }
  const obj = baseObject(scope, el, 'cxnSp', number, 'shape');
  applyGeometry(obj, xfrm, g, t, true);
  const geom = presetOf(spPr);
  const preset = geom.preset ?? 'line';
  let kind = shapeKindOf(preset);
  if (preset === 'bentConnector3') {
    if (geom.adjusted)
      emit(
        scope,
        p,
        'lossy',
        'styling',
        'The bend position of an elbow connector is not imported; it is drawn with the bend at half its width.',
      );
  } else if (/^(bent|curved)Connector/.test(preset)) {
    kind = 'other';
    emit(
      scope,
      p,
      'lossy',
      'styling',
      'A bent or curved connector is imported as a placeholder shape; its path is not drawn.',
    );
  }
  const style = styleFor(kind, preset);
  style.nativePreset = preset;
  const outline = readOutline(spPr, scope, p);
  if (outline.stroke) style.stroke = outline.stroke;
  obj.shape = style;
  readEffects(spPr, scope, p);
  return obj;
}

function convertFrame(
  el: Element,
  scope: SlideScope,
  p: string,
  number: number,
  t: Transform,
): SlideObject | undefined {
  const xfrm = child(el, 'xfrm');
  const g = readXfrm(xfrm);
  if (!g || !xfrm) {
    emit(
      scope,
      p,
      'unmapped',
      'layout',
      'The shape has no position or size of its own and none could be taken from its layout.',
    );
    return undefined;
  }
  const uri = attr(path(el, 'graphic', 'graphicData'), 'uri') ?? '';
  let nativeKind = 'pptx.graphic';
  let label = 'graphic frame';
  if (uri.endsWith('/table')) [nativeKind, label] = ['pptx.table', 'table'];
  else if (uri.includes('/chart')) [nativeKind, label] = ['pptx.chart', 'chart'];
  else if (uri.endsWith('/diagram')) [nativeKind, label] = ['pptx.diagram', 'diagram (SmartArt)'];
  else if (uri.includes('ole')) [nativeKind, label] = ['pptx.embedded', 'embedded object'];
  const obj = baseObject(scope, el, 'graphicFrame', number, 'other');
  obj.nativeKind = nativeKind;
  applyGeometry(obj, xfrm, g, t, true);
  emit(scope, p, 'unsupported', 'content', `A ${label} is not imported; a placeholder keeps its position and size.`);
  nameTexts(scope, el);
  return obj;
}

function convertGroup(
  el: Element,
  scope: SlideScope,
  p: string,
  number: number,
  depth: number,
  t: Transform,
): SlideObject | undefined {
  if (depth >= PPTX_LIMITS.groupDepth) {
    emit(
      scope,
      scope.slidePath,
      'unsupported',
      'structure',
      `Shapes nested more than ${PPTX_LIMITS.groupDepth} groups deep are not imported.`,
    );
    return undefined;
  }
  const xfrm = child(child(el, 'grpSpPr'), 'xfrm');
  const g = readXfrm(xfrm);
  if (!g || !xfrm) {
    emit(scope, p, 'unmapped', 'layout', 'A group without a position or size was not imported.');
    return undefined;
  }
  const obj = baseObject(scope, el, 'grpSp', number, 'group');
  applyGeometry(obj, xfrm, g, t, false);
  if (rotationOf(xfrm) !== undefined || attr(xfrm, 'flipH') === '1' || attr(xfrm, 'flipV') === '1') {
    emit(scope, p, 'lossy', 'layout', 'Rotation or flipping of a group is not applied to its members.');
  }
  const chOff = child(xfrm, 'chOff');
  const chExt = child(xfrm, 'chExt');
  const cx = numAttr(chOff, 'x') ?? 0;
  const cy = numAttr(chOff, 'y') ?? 0;
  const cw = numAttr(chExt, 'cx') ?? 0;
  const ch = numAttr(chExt, 'cy') ?? 0;
  const sx = cw ? g.w / cw : 1;
  const sy = ch ? g.h / ch : 1;
  const inner: Transform = { a: t.a * sx, b: t.a * (g.x - cx * sx) + t.b, c: t.c * sy, d: t.c * (g.y - cy * sy) + t.d };
  const children = convertTree(el, scope, `${p}/children`, depth + 1, inner);
  if (!children.length) {
    emit(scope, p, 'unmapped', 'content', 'A group with no importable members was not imported.');
    return undefined;
  }
  obj.children = children;
  return obj;
}

export function plainTitle(objects: SlideObject[]): string | undefined {
  const stack = [...objects];
  while (stack.length) {
    const o = stack.shift()!;
    if (o.placeholderRole === 'title' && o.text) {
      const t = o.text.plain.replace(/\s+/g, ' ').trim();
      if (t) return t;
    }
    if (o.children) stack.unshift(...o.children);
  }
  return undefined;
}

/** The text runs of the speaker notes: those of the notes' body placeholders. */
export function notesTextRuns(notesRoot: Element): string[] {
  const spTree = path(notesRoot, 'cSld', 'spTree');
  return childrenNamed(spTree, 'sp')
    .filter((sp) => placeholderOf(sp)?.type === 'body')
    .flatMap((sp) => textRunsOf(sp));
}

export function readNotesText(notesRoot: Element, scope: SlideScope, p: string): Text | undefined {
  const spTree = path(notesRoot, 'cSld', 'spTree');
  const bodies = childrenNamed(spTree, 'sp').filter((sp) => placeholderOf(sp)?.type === 'body' && child(sp, 'txBody'));
  for (const [at, sp] of bodies.entries()) {
    const local: SlideScope = { ...scope, findings: [], languages: new Map(), inheritedRuns: 0 };
    const read = readText(child(sp, 'txBody')!, local, p);
    if (!read.present) continue;
    for (const f of local.findings) {
      scope.findings.push({
        ...f,
        aspect: 'content',
        message: f.message.replace(/^Not imported: /, 'Not imported from the speaker notes: '),
      });
    }
    // The notes are the first body text; a further one (rare, added by hand) is named, not dropped silently.
    const further = bodies.slice(at + 1).filter((other) => textRunsOf(other).some((t) => t.trim()));
    if (further.length) {
      emit(scope, p, 'lossy', 'content', 'Not imported from the speaker notes: the text of a further notes text box.');
      for (const other of further) nameTexts(scope, other);
    }
    return read.text;
  }
  return undefined;
}
