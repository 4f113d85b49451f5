// Placeholders a slide layout fills: their box, size and text defaults.
import type { SourceRef } from '@dunmarrow/zoz';
import { localNameOf, descendantElements } from '../../xml/parse.js';
import { attr, child, children, num } from './xml.js';
import type { Ctx, Json, SlideCtx } from './context.js';
import { textDefaults } from './text.js';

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
export function applyPlaceholder(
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
