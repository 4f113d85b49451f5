import { resolveColorValue } from '../colors';
import { transferAutoFitHandle } from './autofit';
import type { ObjectDoc } from '../doc';
import { resolveWhenAbsent } from '../profiles/profiles';
import type { RenderOptions } from './options';
import { renderText } from './text';
import { ensureDrawingStyles } from './drawing-styles';

const SVG_NS = 'http://www.w3.org/2000/svg';

export const DASH: Record<string, string | null> = {
  solid: null,
  dash: '4 2',
  dot: '1 2',
  dashDot: '4 2 1 2',
  longDash: '8 2',
};

export const OPEN_KINDS = new Set(['line', 'elbowConnector']);
export const STAR_RADII = [1, 0.381966];
const BOX_KINDS = new Set(['rectangle', 'roundedRectangle', 'ellipse', 'other']);

let paintCounter = 0;
export function nextPaintId(): string {
  paintCounter += 1;
  return `dm-shape-paint-${paintCounter}`;
}

const r3 = (v: number) => Math.round(v * 1000) / 1000;
const fmt = (v: number) => String(r3(v));

export function roundedRectPath(w: number, h: number, radius: number): string {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2));
  if (r === 0) return `M0 0H${fmt(w)}V${fmt(h)}H0Z`;
  return [
    `M${fmt(r)} 0`,
    `H${fmt(w - r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 ${fmt(w)} ${fmt(r)}`,
    `V${fmt(h - r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 ${fmt(w - r)} ${fmt(h)}`,
    `H${fmt(r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 0 ${fmt(h - r)}`,
    `V${fmt(r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 ${fmt(r)} 0`,
    'Z',
  ].join('');
}

export function starPath(w: number, h: number): string {
  const pts: Array<[number, number]> = [];
  for (let i = 0; i < 10; i += 1) {
    const radius = STAR_RADII[i % 2]!;
    const a = ((-90 + i * 36) * Math.PI) / 180;
    pts.push([radius * Math.cos(a), radius * Math.sin(a)]);
  }
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  const minX = Math.min(...xs);
  const minY = Math.min(...ys);
  const spanX = Math.max(...xs) - minX || 1;
  const spanY = Math.max(...ys) - minY || 1;
  return (
    pts
      .map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${fmt(((x - minX) / spanX) * w)} ${fmt(((y - minY) / spanY) * h)}`)
      .join('') + 'Z'
  );
}

const poly = (pts: Array<[number, number]>, close = true) =>
  pts.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${fmt(x)} ${fmt(y)}`).join('') + (close ? 'Z' : '');

export function geometryPath(kind: string, w: number, h: number, radius = 0): string {
  switch (kind) {
    case 'ellipse':
      return `M0 ${fmt(h / 2)}A${fmt(w / 2)} ${fmt(h / 2)} 0 1 1 ${fmt(w)} ${fmt(h / 2)}A${fmt(w / 2)} ${fmt(h / 2)} 0 1 1 0 ${fmt(h / 2)}Z`;
    case 'line':
      return w === 0 ? `M0 0L0 ${fmt(h)}` : `M0 ${fmt(h / 2)}L${fmt(w)} ${fmt(h / 2)}`;
    case 'triangle':
      return poly([
        [w / 2, 0],
        [w, h],
        [0, h],
      ]);
    case 'arrow':
      return poly([
        [0, h / 4],
        [w / 2, h / 4],
        [w / 2, 0],
        [w, h / 2],
        [w / 2, h],
        [w / 2, (3 * h) / 4],
        [0, (3 * h) / 4],
      ]);
    case 'callout':
      return poly([
        [0, 0],
        [w, 0],
        [w, (3 * h) / 4],
        [w / 2, (3 * h) / 4],
        [w / 4, h],
        [w / 4, (3 * h) / 4],
        [0, (3 * h) / 4],
      ]);
    case 'roundedRectangle':
      return roundedRectPath(w, h, radius);
    case 'diamond':
      return poly([
        [w / 2, 0],
        [w, h / 2],
        [w / 2, h],
        [0, h / 2],
      ]);
    case 'hexagon': {
      const i = Math.min(w / 2, h / (2 * Math.sqrt(3)));
      return poly([
        [i, 0],
        [w - i, 0],
        [w, h / 2],
        [w - i, h],
        [i, h],
        [0, h / 2],
      ]);
    }
    case 'star':
      return starPath(w, h);
    case 'doubleArrow': {
      const head = Math.min(w / 2, Math.min(w, h) / 2);
      return poly([
        [0, h / 2],
        [head, 0],
        [head, h / 4],
        [w - head, h / 4],
        [w - head, 0],
        [w, h / 2],
        [w - head, h],
        [w - head, (3 * h) / 4],
        [head, (3 * h) / 4],
        [head, h],
      ]);
    }
    case 'elbowConnector':
      return poly(
        [
          [0, 0],
          [w / 2, 0],
          [w / 2, h],
          [w, h],
        ],
        false,
      );
    case 'pointerCallout': {
      const body = (3 * h) / 4;
      const half = Math.min(w / 10, h / 4);
      const r = Math.max(0, Math.min(radius, w / 2 - half, body / 2));
      return [
        `M${fmt(r)} 0`,
        `L${fmt(w - r)} 0`,
        `Q${fmt(w)} 0 ${fmt(w)} ${fmt(r)}`,
        `L${fmt(w)} ${fmt(body - r)}`,
        `Q${fmt(w)} ${fmt(body)} ${fmt(w - r)} ${fmt(body)}`,
        `L${fmt(w / 2 + half)} ${fmt(body)}`,
        `L${fmt(w / 2)} ${fmt(h)}`,
        `L${fmt(w / 2 - half)} ${fmt(body)}`,
        `L${fmt(r)} ${fmt(body)}`,
        `Q0 ${fmt(body)} 0 ${fmt(body - r)}`,
        `L0 ${fmt(r)}`,
        `Q0 0 ${fmt(r)} 0`,
        'Z',
      ].join('');
    }
    case 'banner': {
      const n = Math.min(w / 7, h / 2);
      return poly([
        [0, 0],
        [w, 0],
        [w - n, h / 2],
        [w, h],
        [0, h],
        [n, h / 2],
      ]);
    }
    case 'badge': {
      const rr = Math.min(w, h) / 2;
      const cx = w / 2;
      const cy = h / 2;
      return `M${fmt(cx - rr)} ${fmt(cy)}A${fmt(rr)} ${fmt(rr)} 0 1 1 ${fmt(cx + rr)} ${fmt(cy)}A${fmt(rr)} ${fmt(rr)} 0 1 1 ${fmt(cx - rr)} ${fmt(cy)}Z`;
    }
    default:
      return `M0 0H${fmt(w)}V${fmt(h)}H0Z`;
  }
}

export function fillImageCss(fit: string): { size: string; repeat: string; position: string } {
  switch (fit) {
    case 'cover':
      return { size: 'cover', repeat: 'no-repeat', position: 'center' };
    case 'contain':
      return { size: 'contain', repeat: 'no-repeat', position: 'center' };
    case 'stretch':
      return { size: '100% 100%', repeat: 'no-repeat', position: 'center' };
    case 'tile':
      return { size: 'auto', repeat: 'repeat', position: 'top left' };
    default:
      return { size: 'auto', repeat: 'no-repeat', position: 'center' };
  }
}

export function cssImageUrl(url: string): string {
  const escaped = url.replace(/[\\"\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `url("${escaped}")`;
}

export function resolveFillAsset(fill: any, options: RenderOptions, ready: (url: string, asset: any) => void): void {
  if (options.isActive && !options.isActive()) return;
  const assetId = fill?.assetId;
  const asset = (options.doc?.assets ?? []).find((a: any) => a?.id === assetId);
  if (!asset) {
    options.emit?.({ type: 'assetUnavailable', assetId, reason: 'missing', message: 'not in document assets' });
    return;
  }
  const active = () => !options.isActive || options.isActive();
  Promise.resolve()
    .then(() => (options.assets ? options.assets(asset) : null))
    .then(
      (url) => {
        if (!active()) return;
        if (url == null) {
          options.emit?.({
            type: 'assetUnavailable',
            assetId,
            reason: 'unresolved',
            message: 'asset address unavailable',
          });
          return;
        }
        ready(url, asset);
      },
      (error: unknown) => {
        if (!active()) return;
        options.emit?.({
          type: 'assetUnavailable',
          assetId,
          reason: 'failed',
          message: error instanceof Error ? error.message : String(error),
        });
      },
    );
}

const pct = (v: number) => `${Math.round(v * 100 * 100) / 100}%`;

function gradientStops(fill: any, theme: any): Array<{ color: string; position: number }> | null {
  const stops = fill?.gradient?.stops;
  if (!Array.isArray(stops) || stops.length === 0) return null;
  const out: Array<{ color: string; position: number }> = [];
  for (const s of stops) {
    const c = resolveColorValue(s?.color, theme);
    if (!c || typeof s?.position !== 'number' || !Number.isFinite(s.position)) return null;
    out.push({ color: c, position: s.position });
  }
  return out;
}

export function applyCssFill(el: HTMLElement, fill: any, options: RenderOptions): void {
  const s = el.style;
  s.backgroundColor = 'transparent';
  s.backgroundImage = 'none';
  s.backgroundSize = '';
  s.backgroundRepeat = '';
  s.backgroundPosition = '';
  if (!fill || fill.type === 'none') return;
  const theme = options.theme ?? options.doc?.theme;
  const r = options.resolver;
  if (fill.type === 'solid') {
    const c = resolveColorValue(fill.color, theme);
    if (c) s.backgroundColor = c;
  } else if (fill.type === 'gradient') {
    const stops = gradientStops(fill, theme);
    if (!stops) return;
    const list = stops.map((st) => `${st.color} ${pct(st.position)}`).join(', ');
    if (fill.gradient.kind === 'radial') {
      const c = r.resolve('gradient.center', fill.gradient.center).value;
      s.backgroundImage = `radial-gradient(circle at ${pct(c.x)} ${pct(c.y)}, ${list})`;
    } else {
      const angle = Number(r.resolve('gradient.angleDeg', fill.gradient.angleDeg).value);
      const css = (((angle + 90) % 360) + 360) % 360;
      s.backgroundImage = `linear-gradient(${css}deg, ${list})`;
    }
  } else if (fill.type === 'image') {
    const fit = r.resolve('fillImage.fit', fill.fit).value;
    const css = fillImageCss(fit);
    s.backgroundSize = css.size;
    s.backgroundRepeat = css.repeat;
    s.backgroundPosition = css.position;
    resolveFillAsset(fill, options, (url) => {
      s.backgroundImage = cssImageUrl(url);
    });
  }
}

function svgEl(doc: Document, name: string): SVGElement {
  return doc.createElementNS(SVG_NS, name) as SVGElement;
}

const round12 = (v: number) => Math.round(v * 1e12) / 1e12;

export function svgFill(
  path: SVGElement,
  defs: SVGElement,
  fill: any,
  w: number,
  h: number,
  options: RenderOptions,
): void {
  if (!fill || fill.type === 'none') return;
  const doc = options.ownerDocument;
  const theme = options.theme ?? options.doc?.theme;
  const r = options.resolver;
  if (fill.type === 'solid') {
    const c = resolveColorValue(fill.color, theme);
    if (c) path.setAttribute('fill', c);
    return;
  }
  if (fill.type === 'gradient') {
    const stops: any[] = Array.isArray(fill.gradient?.stops) ? fill.gradient.stops : [];
    const id = nextPaintId();
    let g: SVGElement;
    if (fill.gradient?.kind === 'radial') {
      g = svgEl(doc, 'radialGradient');
      const c = r.resolve('gradient.center', fill.gradient.center).value;
      const cx = c.x * w;
      const cy = c.y * h;
      const radius = Math.max(
        ...[
          [0, 0],
          [w, 0],
          [0, h],
          [w, h],
        ].map(([x, y]) => Math.hypot(x! - cx, y! - cy)),
      );
      g.setAttribute('cx', String(cx));
      g.setAttribute('cy', String(cy));
      g.setAttribute('r', String(radius));
    } else {
      g = svgEl(doc, 'linearGradient');
      const a = (Number(r.resolve('gradient.angleDeg', fill.gradient?.angleDeg).value) * Math.PI) / 180;
      const dx = round12(Math.cos(a));
      const dy = round12(Math.sin(a));
      const e = (Math.abs(w * dx) + Math.abs(h * dy)) / 2;
      g.setAttribute('x1', String(w / 2 - dx * e));
      g.setAttribute('y1', String(h / 2 - dy * e));
      g.setAttribute('x2', String(w / 2 + dx * e));
      g.setAttribute('y2', String(h / 2 + dy * e));
    }
    g.setAttribute('id', id);
    g.setAttribute('gradientUnits', 'userSpaceOnUse');
    for (const st of stops) {
      const stop = svgEl(doc, 'stop');
      stop.setAttribute('offset', String(st?.position ?? 0));
      const c = resolveColorValue(st?.color, theme);
      if (c) stop.setAttribute('stop-color', c);
      g.append(stop);
    }
    defs.append(g);
    path.setAttribute('fill', `url(#${id})`);
    return;
  }
  if (fill.type === 'image') {
    const id = nextPaintId();
    const pattern = svgEl(doc, 'pattern');
    pattern.setAttribute('id', id);
    pattern.setAttribute('patternUnits', 'userSpaceOnUse');
    pattern.setAttribute('x', '0');
    pattern.setAttribute('y', '0');
    pattern.setAttribute('width', String(w));
    pattern.setAttribute('height', String(h));
    const image = svgEl(doc, 'image');
    pattern.append(image);
    defs.append(pattern);
    const fit = r.resolve('fillImage.fit', fill.fit).value;
    resolveFillAsset(fill, options, (url, asset) => {
      image.setAttribute('href', url);
      const place = (nw: number, nh: number) => {
        if (fit === 'tile') {
          pattern.setAttribute('width', String(nw));
          pattern.setAttribute('height', String(nh));
          image.setAttribute('x', '0');
          image.setAttribute('y', '0');
        } else {
          image.setAttribute('x', String((w - nw) / 2));
          image.setAttribute('y', String((h - nh) / 2));
        }
        image.setAttribute('width', String(nw));
        image.setAttribute('height', String(nh));
        path.setAttribute('fill', `url(#${id})`);
      };
      if (fit === 'tile' || fit === 'none') {
        if (asset.width > 0 && asset.height > 0) {
          place(asset.width, asset.height);
        } else {
          const probe = new (doc.defaultView?.Image ?? Image)();
          probe.onload = () => {
            if (options.isActive && !options.isActive()) return;
            place(probe.naturalWidth, probe.naturalHeight);
          };
          probe.onerror = () => {
            options.emit?.({
              type: 'assetUnavailable',
              assetId: fill.assetId,
              reason: 'failed',
              message: 'image dimensions unavailable',
            });
          };
          probe.src = url;
        }
      } else {
        image.setAttribute('x', '0');
        image.setAttribute('y', '0');
        image.setAttribute('width', String(w));
        image.setAttribute('height', String(h));
        image.setAttribute(
          'preserveAspectRatio',
          fit === 'cover' ? 'xMidYMid slice' : fit === 'contain' ? 'xMidYMid meet' : 'none',
        );
        path.setAttribute('fill', `url(#${id})`);
      }
    });
  }
}

const SHAPE_BASE = 'position:relative;width:100%;height:100%;box-sizing:border-box';
const BUTTON_BASE = 'appearance:none;border:none;padding:0;font:inherit;color:inherit;text-align:inherit';

function mergeStyle(base: any, own: any): any {
  if (!base) return own ?? {};
  if (!own) return base;
  const out: any = { ...base };
  for (const [k, v] of Object.entries(own)) if (v !== undefined) out[k] = v;
  return out;
}

function hasText(textEl: Element | null): boolean {
  return !!textEl && /\S/u.test(textEl.textContent ?? '');
}

const BLOCK_TAGS = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'a', 'div']);
const LINK_ATTRIBUTES = new Set(['href', 'target', 'rel', 'role', 'tabindex']);

/** Turns a text box into content a button may hold: spans only. */
export function buttonText(box: HTMLElement): HTMLElement {
  const doc = box.ownerDocument;
  // Every button draws this on the first frame: no arrays built per element.
  const convert = (el: Element): Element => {
    for (let child = el.firstElementChild; child;) {
      const next = child.nextElementSibling;
      convert(child);
      child = next;
    }
    const tag = el.tagName.toLowerCase();
    if (!BLOCK_TAGS.has(tag)) return el;
    const span = doc.createElement('span');
    const attrs = el.attributes;
    for (let i = 0; i < attrs.length; i += 1) {
      const attr = attrs[i]!;
      if (!LINK_ATTRIBUTES.has(attr.name)) span.setAttribute(attr.name, attr.value);
    }
    if (tag === 'li') span.style.display = 'list-item';
    else if (tag !== 'a') span.style.display = tag === 'div' ? span.style.display || 'flex' : 'block';
    while (el.firstChild) span.append(el.firstChild);
    if (el.parentNode) el.replaceWith(span);
    return span;
  };
  // The box comes out of its parent, if any: its span is returned, not put in its place.
  box.remove();
  return convert(box) as HTMLElement;
}

export function renderShape(object: ObjectDoc, options: RenderOptions): HTMLElement {
  const doc = options.ownerDocument;
  const r = options.resolver;
  const isButton = object.type === 'button';
  let el: HTMLElement;
  let keptText: Element | null = null;
  if (options.target) {
    el = options.target;
    if (options.preserveText) {
      keptText = [...el.children].find((c) => c.classList.contains('dm-shape-text')) ?? null;
    }
    for (const child of [...el.childNodes]) if (child !== keptText) child.remove();
    for (const a of ['style', 'aria-label', 'aria-hidden', 'role', 'tabindex', 'data-ccf-native-preset'])
      el.removeAttribute(a);
    el.classList.add('dm-shape');
  } else {
    el = doc.createElement(isButton ? 'button' : 'div');
    el.className = 'dm-shape';
  }
  const s = el.style;
  // The element has no inline style here (a repainted one lost it above). A block's base comes
  // from the drawing sheet; a button keeps its own inline, where no page rule for buttons can reach it.
  ensureDrawingStyles(doc);
  if (isButton) s.cssText = `${SHAPE_BASE};${BUTTON_BASE}`;
  if (isButton) el.setAttribute('type', 'button');
  const theme = options.theme ?? options.doc?.theme;
  const themeStyle = isButton ? theme?.objectStyles?.button : theme?.objectStyles?.shape;
  const style = mergeStyle(themeStyle, object.shape);
  const kind = r.resolve('shape.kind', style.kind).value as string;
  el.setAttribute('data-ccf-shape-kind', kind);
  if (typeof style.nativePreset === 'string') el.setAttribute('data-ccf-native-preset', style.nativePreset);
  let radius = 0;
  if (typeof style.cornerRadiusPx === 'number') radius = style.cornerRadiusPx;
  else if (kind === 'roundedRectangle') radius = Number(r.resolve('shape.cornerRadiusPx').value);
  const isPath = typeof style.pathData === 'string' || !BOX_KINDS.has(kind);
  const th = theme;
  if (!isPath) {
    if (kind === 'ellipse') s.borderRadius = '50%';
    else if (kind === 'roundedRectangle' || typeof style.cornerRadiusPx === 'number') s.borderRadius = `${radius}px`;
    applyCssFill(el, style.fill, { ...options, theme: th });
    const shadows: string[] = [];
    if (style.shadow) {
      const c = resolveColorValue(style.shadow.color, th);
      if (c) {
        const ox = r.resolve('shadow.offsetXPx', style.shadow.offsetXPx).value;
        const oy = r.resolve('shadow.offsetYPx', style.shadow.offsetYPx).value;
        const blur = r.resolve('shadow.blurPx', style.shadow.blurPx).value;
        shadows.push(`${ox}px ${oy}px ${blur}px ${c}`);
      }
    }
    if (style.glow) {
      const c = resolveColorValue(style.glow.color, th);
      if (c) shadows.push(`0px 0px ${style.glow.radiusPx ?? 0}px ${c}`);
    }
    if (shadows.length) s.boxShadow = shadows.join(', ');
  } else {
    s.background = 'transparent';
  }
  const stroke = style.stroke;
  if (isPath || (stroke && typeof stroke.widthPx === 'number')) {
    const bounds = object.bounds;
    if (!bounds) {
      el.setAttribute('data-ccf-unrendered-shape', 'missing bounds');
    } else {
      let bw = bounds.width;
      let bh = bounds.height;
      let scaled = false;
      const pb = options.pathBox;
      if (
        typeof style.pathData === 'string' &&
        pb &&
        pb.width > 0 &&
        pb.height > 0 &&
        (pb.width !== bw || pb.height !== bh)
      ) {
        bw = pb.width;
        bh = pb.height;
        scaled = true;
      }
      const svg = svgEl(doc, 'svg');
      svg.setAttribute('viewBox', `0 0 ${bw} ${bh}`);
      if (bw > 0 && bh > 0) svg.setAttribute('preserveAspectRatio', 'none');
      svg.setAttribute('aria-hidden', 'true');
      svg.setAttribute('focusable', 'false');
      svg.setAttribute('class', 'dm-shape-layer');
      if (bounds.width === 0 || bounds.height === 0)
        svg.setAttribute(
          'style',
          `width:${bounds.width === 0 ? '1px' : '100%'};height:${bounds.height === 0 ? '1px' : '100%'}`,
        );
      const defs = svgEl(doc, 'defs');
      const path = svgEl(doc, 'path');
      path.setAttribute('fill', 'none');
      let d: string;
      if (typeof style.pathData === 'string') d = style.pathData;
      else if (!isPath && radius > 0 && kind !== 'ellipse') d = roundedRectPath(bw, bh, radius);
      else d = geometryPath(kind, bw, bh, radius);
      path.setAttribute('d', d);
      if (isPath && !(OPEN_KINDS.has(kind) && typeof style.pathData !== 'string')) {
        svgFill(path, defs, style.fill, bw, bh, { ...options, theme: th });
      }
      if (stroke && typeof stroke.widthPx === 'number') {
        const c = resolveColorValue(r.resolve('stroke.color', stroke.color).value, th);
        if (c) path.setAttribute('stroke', c);
        path.setAttribute('stroke-width', String(stroke.widthPx));
        const dash = DASH[r.resolve('stroke.dash', stroke.dash).value as string];
        if (dash) path.setAttribute('stroke-dasharray', dash);
      }
      if (scaled) path.setAttribute('vector-effect', 'non-scaling-stroke');
      if (isPath && (style.shadow || style.glow)) {
        const sc = style.shadow ? resolveColorValue(style.shadow.color, th) : undefined;
        const gc = style.glow ? resolveColorValue(style.glow.color, th) : undefined;
        if (sc || gc) {
          const ox = sc ? Number(r.resolve('shadow.offsetXPx', style.shadow.offsetXPx).value) : 0;
          const oy = sc ? Number(r.resolve('shadow.offsetYPx', style.shadow.offsetYPx).value) : 0;
          const blur = sc ? Number(r.resolve('shadow.blurPx', style.shadow.blurPx).value) : 0;
          const glow = gc ? Number(style.glow.radiusPx ?? 0) : 0;
          const mx = (sc ? Math.abs(ox) + 1.5 * blur : 0) + 1.5 * glow;
          const my = (sc ? Math.abs(oy) + 1.5 * blur : 0) + 1.5 * glow;
          const id = nextPaintId();
          const filter = svgEl(doc, 'filter');
          filter.setAttribute('id', id);
          filter.setAttribute('filterUnits', 'userSpaceOnUse');
          filter.setAttribute('x', String(-mx));
          filter.setAttribute('y', String(-my));
          filter.setAttribute('width', String(bw + 2 * mx));
          filter.setAttribute('height', String(bh + 2 * my));
          if (sc) {
            const ds = svgEl(doc, 'feDropShadow');
            ds.setAttribute('dx', String(ox));
            ds.setAttribute('dy', String(oy));
            ds.setAttribute('stdDeviation', String(blur / 2));
            ds.setAttribute('flood-color', sc);
            filter.append(ds);
          }
          if (gc) {
            const ds = svgEl(doc, 'feDropShadow');
            ds.setAttribute('dx', '0');
            ds.setAttribute('dy', '0');
            ds.setAttribute('stdDeviation', String(glow / 2));
            ds.setAttribute('flood-color', gc);
            filter.append(ds);
          }
          defs.append(filter);
          path.setAttribute('filter', `url(#${id})`);
        }
      }
      // An empty defs draws nothing and costs every shape an element to style.
      if (defs.firstChild) svg.append(defs);
      svg.append(path);
      if (keptText) el.insertBefore(svg, keptText);
      else el.append(svg);
    }
  }
  let textEl = keptText;
  if (object.text && !keptText) {
    let box = renderText(object, options);
    // Placed over the shape by the drawing sheet.
    box.classList.add('dm-shape-text');
    if (isButton) {
      const drawn = box;
      box = buttonText(box);
      transferAutoFitHandle(drawn, box);
    }
    el.append(box);
    textEl = box;
  }
  // Accessibility.
  const acc = object.accessibility ?? {};
  const text = hasText(textEl);
  const fillNone = !style.fill || style.fill.type === 'none';
  const strokeNone = !stroke || !(stroke.widthPx > 0);
  const unpainted = !text && fillNone && strokeNone;
  const hotspot = !isButton && unpainted && acc.role === 'button';
  if (acc.hidden) {
    el.setAttribute('aria-hidden', 'true');
    if (isButton) el.tabIndex = -1;
  } else {
    if (typeof acc.altText === 'string' && acc.altText) {
      el.setAttribute('aria-label', acc.altText);
      if (!isButton && !hotspot) el.setAttribute('role', text ? 'group' : 'img');
    } else if ((isButton || hotspot) && !text) {
      const name = resolveWhenAbsent(r, [object.name], object.id);
      if (name) el.setAttribute('aria-label', name);
    }
    if (hotspot && acc.role !== 'none') {
      el.setAttribute('role', 'button');
      el.tabIndex = 0;
      if (!el.hasAttribute('data-ccf-hotspot-keys')) {
        el.setAttribute('data-ccf-hotspot-keys', 'true');
        el.addEventListener('keydown', (e) => {
          if (e.target !== el || el.getAttribute('role') !== 'button') return;
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            el.click();
          }
        });
      }
    }
    if (!isButton && acc.role === 'none') {
      el.setAttribute('role', 'none');
      el.removeAttribute('aria-label');
      el.removeAttribute('tabindex');
    }
  }
  return el;
}
