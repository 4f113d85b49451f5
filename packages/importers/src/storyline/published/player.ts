// The player frame: theme, controls and the slide map.
import { compareCodeUnits } from '../../package/paths.js';
import { readPartText, PartTooLargeError } from '../../support/parts.js';
import { makeSourceRef } from '../../support/ids.js';
import { parseXmlStrict, localNameOf, descendantElements, childElements } from '../../xml/parse.js';
import { hexColor } from '../common.js';
import { Ctx, FRAME } from './context.js';
import { type Json, arr, idOf, isObj, lastSeg, numOf, str, stripMarkup } from './values.js';

export async function readFrameTheme(ctx: Ctx, data: Json, frame: { root?: Element }): Promise<Json> {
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

/** The published slide map: its references and one edge per link, with the slides they name. */
export function readSlideMap(ctx: Ctx, map: unknown): Json | undefined {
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
export function framePlayer(ctx: Ctx, root: Element, theme: Json): Json {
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
