// Fills, strokes, corners, theme colours and the palettes that name them.
import type { SourceRef } from '@dunmarrow/zoz';
import { childElements, localNameOf, descendantElements } from '../../xml/parse.js';
import { spanVariant, tintShade } from '../common.js';
import type { Ctx, Json, SlideCtx } from './context.js';
import {
  type Rel,
  STORY,
  attr,
  child,
  children,
  num,
  readRels,
  readXml,
  relsPathOf,
  resolvePartTarget,
  textOf,
} from './xml.js';

export function solidFill(el: Element | undefined, ctx?: Ctx, sc?: SlideCtx, path?: string, ref?: SourceRef): unknown {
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
export function colourIn(el: Element | undefined, ctx: Ctx, sc: SlideCtx, path: string, ref?: SourceRef): unknown {
  const v = attr(child(el, 'srgbClr'), 'val');
  if (v && /^[0-9a-fA-F]{6}$/.test(v)) return `#${v.toUpperCase()}`;
  const scheme = child(el, 'schemeClr');
  return scheme ? schemeColour(ctx, sc, scheme, path, ref) : undefined;
}

/** The shape a state named "Normal" draws: exactly the one named by its defG. */
export function normalStateShape(el: Element): Element | undefined {
  const normal = children(child(el, 'stateLst'), 'state').find((st) => attr(st, 'name') === 'Normal');
  if (!normal) return undefined;
  const shapes = childElements(child(normal, 'shapeLst') ?? normal).filter(
    (c) => attr(c, 'g') !== undefined && attr(c, 'g') === attr(normal, 'defG'),
  );
  return shapes.length === 1 ? shapes[0] : undefined;
}

/** The outline of shapes, buttons and text boxes: bG/solidLine with its lineStyle width times scale. */
export function readStroke(ctx: Ctx, sc: SlideCtx, el: Element, path: string, ref: SourceRef): Json | undefined {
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
export function arrowheads(el: Element): string[] {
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
export function cornerRadius(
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

// Theme palettes: story.xml's one theme relationship, the theme's masters with their colour
// slots, and the layouts each master claims (keyed by their lower-cased internalG).
export async function readPalettes(ctx: Ctx, rels: Rel[]): Promise<void> {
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
