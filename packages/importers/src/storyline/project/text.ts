// Rich text: paragraphs, spans, their styles and colours, variable references.
import type { SourceRef } from '@dunmarrow/zoz';
import { parseXmlStrict, childElements, localNameOf, descendantElements } from '../../xml/parse.js';
import { readBool, spanVariant } from '../common.js';
import type { Ctx, Json, SlideCtx } from './context.js';
import { attr, child, num, textOf } from './xml.js';
import { colourIn, normalStateShape } from './appearance.js';

// Rich text: a nested XML document of Blocks and Spans.
export function readRichText(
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

/** Run defaults from bG: the text colour, the default font size (resize fontSz wins) and style. */
export function textDefaults(ctx: Ctx, sc: SlideCtx, el: Element, path: string, ref: SourceRef): Json {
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

export function textDirectionOf(root: Element): 'rtl' | 'ltr' | undefined {
  const d = (attr(root, 'textDirection') ?? attr(root, 'dir'))?.toLowerCase();
  if (d === 'rtl' || d === 'righttoleft') return 'rtl';
  if (d === 'ltr' || d === 'lefttoright') return 'ltr';
  const r = readBool(attr(root, 'rtl'));
  return r === undefined ? undefined : r ? 'rtl' : 'ltr';
}
