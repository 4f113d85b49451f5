import { fontFamilyCss, pointToPixel, resolveColorValue, safeHref, wireExternalLink } from '../colors';
import { bindAutoFit, refreshAutoFit } from './autofit';
import type { ObjectDoc } from '../doc';
import type { RenderOptions } from './options';
import { ensureDrawingStyles } from './drawing-styles';

export const NUMBER_FORMAT_CSS: Record<string, string> = {
  arabic: 'decimal',
  alphaLower: 'lower-alpha',
  alphaUpper: 'upper-alpha',
  romanLower: 'lower-roman',
  romanUpper: 'upper-roman',
};

const ROMAN: Array<[number, string]> = [
  [1000, 'm'],
  [900, 'cm'],
  [500, 'd'],
  [400, 'cd'],
  [100, 'c'],
  [90, 'xc'],
  [50, 'l'],
  [40, 'xl'],
  [10, 'x'],
  [9, 'ix'],
  [5, 'v'],
  [4, 'iv'],
  [1, 'i'],
];

export function formatListNumber(n: number, format: string): string {
  switch (format) {
    case 'alphaLower':
    case 'alphaUpper': {
      let out = '';
      let v = n;
      while (v > 0) {
        v -= 1;
        out = String.fromCharCode(97 + (v % 26)) + out;
        v = Math.floor(v / 26);
      }
      return format === 'alphaUpper' ? out.toUpperCase() : out;
    }
    case 'romanLower':
    case 'romanUpper': {
      let out = '';
      let v = n;
      for (const [value, sym] of ROMAN) {
        while (v >= value) {
          out += sym;
          v -= value;
        }
      }
      return format === 'romanUpper' ? out.toUpperCase() : out;
    }
    default:
      return String(n);
  }
}

export function withSuffix(number: string, suffix: string): string {
  switch (suffix) {
    case 'period':
      return `${number}.`;
    case 'parenRight':
      return `${number})`;
    case 'parenBoth':
      return `(${number})`;
    default:
      return number;
  }
}

export function textBoxProfileKey(field: string, objectType: string): string {
  if (field === 'verticalAlign') {
    if (objectType === 'button') return 'button.text.verticalAlign';
    if (objectType === 'shape') return 'shape.text.verticalAlign';
    return 'text.verticalAlign';
  }
  return `text.${field}`;
}

const px = (v: number) => `${v}px`;

function themeFont(options: RenderOptions, role: string): string | undefined {
  const fonts = (options.theme ?? options.doc?.theme)?.fonts;
  const f = role === 'major' ? fonts?.major : role === 'minor' ? fonts?.minor : undefined;
  return typeof f === 'string' && f ? f : undefined;
}

function theme(options: RenderOptions): any {
  return options.theme ?? options.doc?.theme;
}

export function applyRunStyle(el: HTMLElement, style: any, options: RenderOptions): void {
  if (!style || typeof style !== 'object') return;
  const s = el.style;
  const th = theme(options);
  if (typeof style.fontFamily === 'string' && style.fontFamily) {
    s.fontFamily = fontFamilyCss(style.fontFamily, options);
  } else if (typeof style.fontRole === 'string') {
    const fam = themeFont(options, style.fontRole);
    if (fam) s.fontFamily = fontFamilyCss(fam, options);
    el.setAttribute('data-ccf-font-role', style.fontRole);
  }
  if (typeof style.fontSizePt === 'number') s.fontSize = px(pointToPixel(style.fontSizePt, th?.fontScalePercent));
  if (typeof style.bold === 'boolean') s.fontWeight = style.bold ? 'bold' : 'normal';
  if (typeof style.italic === 'boolean') s.fontStyle = style.italic ? 'italic' : 'normal';
  const u = style.underline;
  const st = style.strikethrough;
  if (u !== undefined || st !== undefined) {
    const parts = [u ? 'underline' : '', st ? 'line-through' : ''].filter(Boolean);
    s.textDecoration = parts.length ? parts.join(' ') : 'none';
  }
  const color = resolveColorValue(style.color, th);
  if (color) s.color = color;
  const hi = resolveColorValue(style.highlightColor, th);
  if (hi) s.backgroundColor = hi;
  if (typeof style.letterSpacingPx === 'number') s.letterSpacing = px(style.letterSpacingPx);
  if (typeof style.textTransform === 'string') s.textTransform = style.textTransform;
  const shadows: string[] = [];
  if (style.shadow) {
    const c = resolveColorValue(style.shadow.color, th);
    if (c) {
      const r = options.resolver;
      const ox = r.resolve('shadow.offsetXPx', style.shadow.offsetXPx).value;
      const oy = r.resolve('shadow.offsetYPx', style.shadow.offsetYPx).value;
      const blur = r.resolve('shadow.blurPx', style.shadow.blurPx).value;
      shadows.push(`${px(ox)} ${px(oy)} ${px(blur)} ${c}`);
    }
  }
  if (style.glow) {
    const c = resolveColorValue(style.glow.color, th);
    if (c) shadows.push(`0px 0px ${px(style.glow.radiusPx ?? 0)} ${c}`);
  }
  if (shadows.length) s.textShadow = shadows.join(', ');
  if (style.outline && typeof style.outline.widthPx === 'number') {
    const oc = resolveColorValue(options.resolver.resolve('stroke.color', style.outline.color).value, th) ?? '#000000';
    s.setProperty('-webkit-text-stroke-width', px(style.outline.widthPx));
    s.setProperty('-webkit-text-stroke-color', oc);
    if (!s.getPropertyValue('-webkit-text-stroke-width')) {
      const prior = el.getAttribute('style') ?? '';
      el.setAttribute(
        'style',
        `${prior}${prior && !prior.trim().endsWith(';') ? ';' : ''}-webkit-text-stroke: ${px(style.outline.widthPx)} ${oc};`,
      );
    }
  }
}

function preset(options: RenderOptions, id: unknown): any {
  if (typeof id !== 'string') return undefined;
  const list = options.textStyles ?? options.doc?.textStyles ?? [];
  return list.find((p: any) => p?.id === id);
}

function applySpacing(el: HTMLElement, src: any): void {
  if (typeof src.spaceBeforePt === 'number') el.style.marginTop = px(pointToPixel(src.spaceBeforePt));
  if (typeof src.spaceAfterPt === 'number') el.style.marginBottom = px(pointToPixel(src.spaceAfterPt));
  if (typeof src.lineSpacingPx === 'number') el.style.lineHeight = px(src.lineSpacingPx);
  else if (typeof src.lineSpacing === 'number') el.style.lineHeight = String(src.lineSpacing);
}

export function applyParagraphStyle(el: HTMLElement, paragraph: any, options: RenderOptions): void {
  // A paragraph's zero margin comes from the drawing sheet.
  if (el.classList.contains('dm-paragraph')) ensureDrawingStyles(el.ownerDocument);
  else el.style.margin = '0';
  if (typeof paragraph?.styleId === 'string') {
    el.setAttribute('data-ccf-text-style', paragraph.styleId);
    const p = preset(options, paragraph.styleId);
    if (p) {
      applyRunStyle(el, p, options);
      if (typeof p.align === 'string') el.style.textAlign = p.align;
      applySpacing(el, p);
    }
  }
  if (!paragraph) return;
  if (typeof paragraph.direction === 'string') el.dir = paragraph.direction;
  if (typeof paragraph.align === 'string') el.style.textAlign = paragraph.align;
  if (typeof paragraph.firstLineIndentPx === 'number') el.style.textIndent = px(paragraph.firstLineIndentPx);
  applySpacing(el, paragraph);
}

export function applyObjectRunStyle(el: HTMLElement, object: ObjectDoc, options: RenderOptions): void {
  const paragraphs: any[] = object?.text?.paragraphs ?? [];
  for (const p of paragraphs) {
    for (const run of p?.runs ?? []) {
      if (run?.style && Object.keys(run.style).length > 0) {
        applyRunStyle(el, run.style, options);
        return;
      }
    }
  }
  const first = preset(options, paragraphs[0]?.styleId);
  if (first) applyRunStyle(el, first, options);
}

function blank(text: string): boolean {
  return !/\S/u.test(text);
}

function variableSpan(doc: Document, variableId: string, options: RenderOptions): HTMLElement {
  const span = doc.createElement('span');
  span.className = 'dm-var-run';
  span.setAttribute('data-ccf-var', variableId);
  span.textContent = options.resolveVariable ? options.resolveVariable(variableId) : '';
  return span;
}

type LinkStateStyle = {
  color?: unknown;
  underline?: boolean;
  highlightColor?: unknown;
  bold?: boolean;
  italic?: boolean;
};

function wireHyperlinkStates(
  anchor: HTMLElement,
  span: HTMLElement,
  style: any,
  options: RenderOptions,
): (visited: boolean) => void {
  const states = style.linkStates as Record<string, LinkStateStyle>;
  let focused = false;
  let hovered = false;
  let visited = false;
  const paint = () => {
    const state = focused ? 'focus' : hovered ? 'hover' : visited ? 'visited' : 'normal';
    anchor.setAttribute('data-ccf-link-state', state);
    if (visited) anchor.setAttribute('data-ccf-link-visited', 'true');
    span.removeAttribute('style');
    applyRunStyle(span, style, options);
    const layers: Array<LinkStateStyle | undefined> = [states.normal];
    if (visited) layers.push(states.visited);
    if (focused) layers.push(states.focus ?? states.visited);
    else if (hovered) layers.push(states.hover ?? states.visited);
    for (const l of layers) {
      if (!l) continue;
      const c = resolveColorValue(l.color, theme(options));
      if (c) span.style.color = c;
      const h = resolveColorValue(l.highlightColor, theme(options));
      if (h) span.style.backgroundColor = h;
      if (l.underline === true) span.style.textDecoration = 'underline';
      if (l.underline === false && !style.strikethrough) span.style.textDecoration = 'none';
      if (l.bold !== undefined) span.style.fontWeight = l.bold ? 'bold' : 'normal';
      if (l.italic !== undefined) span.style.fontStyle = l.italic ? 'italic' : 'normal';
    }
  };
  anchor.addEventListener('focus', () => {
    focused = true;
    paint();
  });
  anchor.addEventListener('blur', () => {
    focused = false;
    paint();
  });
  anchor.addEventListener('pointerenter', () => {
    hovered = true;
    paint();
  });
  anchor.addEventListener('pointerleave', () => {
    hovered = false;
    paint();
  });
  paint();
  return (v) => {
    visited = v;
    paint();
  };
}

export function renderRun(run: any, _owner: ObjectDoc | undefined, options: RenderOptions): HTMLElement {
  const doc = options.ownerDocument;
  const style = run?.style ?? {};
  let span: HTMLElement;
  let text: string;
  if (typeof run?.variableId === 'string') {
    span = variableSpan(doc, run.variableId, options);
    text = span.textContent ?? '';
  } else {
    span = doc.createElement('span');
    text = typeof run?.text === 'string' ? run.text : '';
    span.textContent = text;
  }
  applyRunStyle(span, style, options);
  const blankLabel = (id: string) => (typeof run?.variableId === 'string' ? `${run.variableId} (${id})` : id);
  if (typeof style.linkSlideId === 'string') {
    const a = doc.createElement('a');
    a.setAttribute('href', `#slide:${style.linkSlideId}`);
    a.setAttribute('data-ccf-link-type', 'slide');
    a.setAttribute('data-ccf-link-slide', style.linkSlideId);
    if (typeof style.linkUrl === 'string') a.setAttribute('data-ccf-dropped-link', style.linkUrl);
    if (blank(text)) a.setAttribute('aria-label', blankLabel(style.linkSlideId));
    const mark = style.linkStates ? wireHyperlinkStates(a, span, style, options) : undefined;
    a.addEventListener('click', (e) => {
      e.preventDefault();
      mark?.(true);
      a.setAttribute('data-ccf-link-visited', 'true');
      options.onNavigate?.(style.linkSlideId);
    });
    a.append(span);
    return a;
  }
  if (typeof style.linkUrl === 'string') {
    const a = doc.createElement('a');
    const href = safeHref(style.linkUrl);
    if (href) {
      a.setAttribute('href', href);
      a.setAttribute('data-ccf-link-type', 'url');
      a.setAttribute('target', '_blank');
      a.setAttribute('rel', 'noopener');
      if (blank(text)) a.setAttribute('aria-label', blankLabel(href));
      const mark = style.linkStates ? wireHyperlinkStates(a, span, style, options) : undefined;
      wireExternalLink(a, () => {
        mark?.(true);
        a.setAttribute('data-ccf-link-visited', 'true');
        options.onOpenUrl?.(href, true);
      });
    } else {
      a.setAttribute('data-ccf-dropped-link', style.linkUrl);
    }
    a.append(span);
    return a;
  }
  return span;
}

function appendRuns(target: HTMLElement, paragraph: any, owner: ObjectDoc | undefined, options: RenderOptions): void {
  for (const run of paragraph?.runs ?? []) target.append(renderRun(run, owner, options));
}

interface ListStyle {
  type: string;
  bulletChar: string;
  numberFormat: string;
  numberSuffix: string;
}

function resolveListStyle(list: any, options: RenderOptions): { level: number; style: ListStyle } {
  const r = options.resolver;
  const level = Math.max(0, Math.min(8, Math.round(Number(r.resolve('list.level', list.level).value) || 0)));
  const type = list.type === 'numbered' ? 'numbered' : 'bullet';
  return {
    level,
    style: {
      type,
      bulletChar: type === 'bullet' ? String(r.resolve('list.bulletChar', list.bulletChar).value) : '',
      numberFormat: type === 'numbered' ? String(r.resolve('list.numberFormat', list.numberFormat).value) : '',
      numberSuffix: type === 'numbered' ? String(r.resolve('list.numberSuffix', list.numberSuffix).value) : '',
    },
  };
}

const sameStyle = (a: ListStyle, b: ListStyle) =>
  a.type === b.type &&
  a.bulletChar === b.bulletChar &&
  a.numberFormat === b.numberFormat &&
  a.numberSuffix === b.numberSuffix;

export function createListElement(style: ListStyle, nested: boolean, options: RenderOptions): HTMLElement {
  const doc = options.ownerDocument;
  const el = doc.createElement(style.type === 'numbered' ? 'ol' : 'ul');
  el.className = `dm-${style.type}-list`;
  el.style.margin = '0';
  const indent = options.resolver.resolve(nested ? 'list.levelIndentPx' : 'list.indentPx').value;
  el.style.paddingLeft = px(indent);
  if (style.type === 'numbered') {
    el.setAttribute('data-ccf-number-format', style.numberFormat);
    el.setAttribute('data-ccf-number-suffix', style.numberSuffix);
    if (style.numberSuffix === 'period') {
      el.style.listStyleType = NUMBER_FORMAT_CSS[style.numberFormat] ?? 'decimal';
    } else {
      el.style.listStyleType = 'none';
      el.setAttribute('role', 'list');
    }
  } else {
    el.setAttribute('data-ccf-bullet-char', style.bulletChar);
    el.style.listStyleType = style.bulletChar === '•' ? 'disc' : JSON.stringify(style.bulletChar);
  }
  return el;
}

interface OpenList {
  el: HTMLElement;
  level: number;
  style: ListStyle;
  count: number;
  lastItem: HTMLElement | null;
}

export function renderParagraphs(
  target: HTMLElement,
  paragraphs: any[],
  owner: ObjectDoc | undefined,
  options: RenderOptions,
): void {
  const doc = options.ownerDocument;
  const stack: OpenList[] = [];
  for (const paragraph of paragraphs) {
    if (!paragraph?.list) {
      stack.length = 0;
      const p = doc.createElement('p');
      p.className = 'dm-paragraph';
      applyParagraphStyle(p, paragraph, options);
      if (typeof paragraph?.indentPx === 'number') p.style.marginLeft = px(paragraph.indentPx);
      appendRuns(p, paragraph, owner, options);
      target.append(p);
      continue;
    }
    const { level, style } = resolveListStyle(paragraph.list, options);
    while (stack.length && stack[stack.length - 1]!.level > level) stack.pop();
    const top = stack[stack.length - 1];
    if (top && top.level === level && !sameStyle(top.style, style)) stack.pop();
    if (!stack.length) {
      const root = createListElement(style, false, options);
      target.append(root);
      stack.push({ el: root, level: 0, style, count: 0, lastItem: null });
    }
    while (stack[stack.length - 1]!.level < level) {
      const inner = stack[stack.length - 1]!;
      if (!inner.lastItem) {
        const ph = doc.createElement('li');
        ph.className = 'dm-list-placeholder';
        ph.setAttribute('data-ccf-list-placeholder', 'true');
        ph.style.listStyleType = 'none';
        ph.style.display = 'block';
        inner.el.append(ph);
        inner.lastItem = ph;
      }
      const nested = createListElement(style, true, options);
      inner.lastItem.append(nested);
      stack.push({ el: nested, level: inner.level + 1, style, count: 0, lastItem: null });
    }
    const list = stack[stack.length - 1]!;
    const li = doc.createElement('li');
    li.className = 'dm-list-item';
    applyParagraphStyle(li, paragraph, options);
    li.setAttribute('data-ccf-list-level', String(level));
    if (typeof paragraph.indentPx === 'number') li.style.marginLeft = px(paragraph.indentPx);
    list.count += 1;
    if (style.type === 'numbered' && style.numberSuffix !== 'period') {
      const marker = doc.createElement('span');
      marker.className = 'dm-list-marker';
      marker.textContent = `${withSuffix(formatListNumber(list.count, style.numberFormat), style.numberSuffix)} `;
      li.append(marker);
    }
    appendRuns(li, paragraph, owner, options);
    list.el.append(li);
    list.lastItem = li;
  }
}

export function renderHeadingParagraphs(
  target: HTMLElement,
  paragraphs: any[],
  owner: ObjectDoc | undefined,
  options: RenderOptions,
): void {
  const doc = options.ownerDocument;
  const r = options.resolver;
  let counters: Array<{ level: number; style: ListStyle; count: number }> = [];
  for (const paragraph of paragraphs) {
    const span = doc.createElement('span');
    span.style.display = 'block';
    if (!paragraph?.list) {
      counters = [];
      span.className = 'dm-paragraph';
      applyParagraphStyle(span, paragraph, options);
      appendRuns(span, paragraph, owner, options);
      target.append(span);
      continue;
    }
    const { level, style } = resolveListStyle(paragraph.list, options);
    counters = counters.filter((c) => c.level <= level);
    let counter = counters.find((c) => c.level === level);
    if (!counter || !sameStyle(counter.style, style)) {
      counters = counters.filter((c) => c.level !== level);
      counter = { level, style, count: 0 };
      counters.push(counter);
    }
    counter.count += 1;
    span.className = 'dm-list-item';
    applyParagraphStyle(span, paragraph, options);
    span.setAttribute('data-ccf-list-type', style.type);
    span.setAttribute('data-ccf-list-level', String(level));
    const indent =
      r.resolve('list.indentPx').value + level * r.resolve('list.levelIndentPx').value + (paragraph.indentPx ?? 0);
    span.style.marginLeft = px(indent);
    const marker = doc.createElement('span');
    marker.className = 'dm-list-marker';
    marker.textContent =
      style.type === 'bullet'
        ? `${style.bulletChar} `
        : `${withSuffix(formatListNumber(counter.count, style.numberFormat), style.numberSuffix)} `;
    span.append(marker);
    appendRuns(span, paragraph, owner, options);
    target.append(span);
  }
}

export function appendPlainLabel(target: HTMLElement, plain: string, options: RenderOptions): void {
  const doc = options.ownerDocument;
  const text = typeof plain === 'string' ? plain : '';
  const re = /\{\{([^{}]+)\}\}|\n/g;
  let last = 0;
  let appended = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > last) {
      target.append(doc.createTextNode(text.slice(last, m.index)));
      appended += 1;
    }
    if (m[0] === '\n') target.append(doc.createElement('br'));
    else target.append(variableSpan(doc, m[1]!, options));
    appended += 1;
    last = m.index + m[0].length;
  }
  if (last < text.length) {
    target.append(doc.createTextNode(text.slice(last)));
    appended += 1;
  }
  if (appended === 0) target.append(doc.createTextNode(''));
}

export function renderPlainText(target: HTMLElement, plain: string, inHeading: boolean, options: RenderOptions): void {
  const doc = options.ownerDocument;
  const p = doc.createElement(inHeading ? 'span' : 'p');
  p.className = 'dm-paragraph';
  ensureDrawingStyles(doc);
  if (inHeading) p.style.display = 'block';
  appendPlainLabel(p, plain, options);
  target.append(p);
}

export function renderText(object: ObjectDoc, options: RenderOptions): HTMLElement {
  const doc = options.ownerDocument;
  if (!doc) throw new Error('renderText: DOM document is required');
  const r = options.resolver;
  const box = doc.createElement('div');
  box.className = 'dm-text-box';
  const s = box.style;
  const tb = object.textBox ?? {};
  const m = r.resolve('text.marginsPx', tb.marginsPx).value ?? {};
  const margins = [m.top ?? 0, m.right ?? 0, m.bottom ?? 0, m.left ?? 0];
  const va = r.resolve(textBoxProfileKey('verticalAlign', object.type), tb.verticalAlign).value;
  const justify = va === 'middle' ? 'center' : va === 'bottom' ? 'flex-end' : 'flex-start';
  const align = object.type === 'button' ? r.resolve('button.text.align').value : 'start';
  const wrap = r.resolve('text.wrap', tb.wrap).value;
  const scroll = r.resolve('text.scrollOverflow', tb.scrollOverflow).value;
  // The drawing sheet holds the usual box (no margins, top, wrapping, clipped); only what differs
  // goes inline, parsed as one block. The resolver gives only numbers and known words here.
  ensureDrawingStyles(doc);
  let css = margins.some((v) => v !== 0) ? `padding:${margins.map(px).join(' ')};` : '';
  if (justify !== 'flex-start') css += `justify-content:${justify};`;
  if (align !== 'start') css += `text-align:${align};`;
  if (!wrap) css += 'white-space:pre;overflow-wrap:normal;';
  if (scroll) css += 'overflow:auto;';
  if (css) s.cssText = css;
  const th = theme(options);
  const ts = th?.objectStyles?.text;
  if (ts) {
    const c = resolveColorValue(ts.color, th);
    if (c) s.color = c;
    if (typeof ts.fontSizePt === 'number') s.fontSize = px(pointToPixel(ts.fontSizePt, th?.fontScalePercent));
    if (typeof ts.bold === 'boolean') s.fontWeight = ts.bold ? 'bold' : 'normal';
    if (typeof ts.italic === 'boolean') s.fontStyle = ts.italic ? 'italic' : 'normal';
  }
  const text = object.text ?? { plain: '' };
  if (typeof text.direction === 'string') box.dir = text.direction;
  let container: HTMLElement = box;
  const isHeading = object.accessibility?.role === 'heading';
  if (isHeading) {
    const raw = Number(r.resolve('text.headingLevel', object.accessibility?.headingLevel).value);
    const level = Math.min(6, Math.max(1, Math.round(Number.isFinite(raw) ? raw : 1)));
    const h = doc.createElement(`h${level}`);
    h.className = 'dm-heading';
    h.style.margin = '0';
    h.style.font = 'inherit';
    box.append(h);
    container = h;
  }
  const paragraphs = Array.isArray(text.paragraphs) ? text.paragraphs : [];
  if (paragraphs.length) {
    if (isHeading) renderHeadingParagraphs(container, paragraphs, object, options);
    else renderParagraphs(container, paragraphs, object, options);
  } else {
    renderPlainText(container, text.plain ?? '', isHeading, options);
  }
  if (!options.skipAutoFit) bindAutoFit(box, object, options);
  return box;
}

export function updateVariableRuns(root: Element, resolve: (variableId: string) => string): void {
  const spans: Element[] = [];
  if (root.matches?.('[data-ccf-var]')) spans.push(root);
  spans.push(...root.querySelectorAll('[data-ccf-var]'));
  for (const span of spans) {
    const id = span.getAttribute('data-ccf-var');
    if (id !== null) span.textContent = resolve(id);
  }
  refreshAutoFit(root);
}

export function renderTable(object: ObjectDoc, options: RenderOptions): HTMLElement {
  const doc = options.ownerDocument;
  ensureDrawingStyles(doc);
  const wrap = doc.createElement('div');
  wrap.className = 'dm-table-wrap';
  const table = doc.createElement('table');
  table.className = 'dm-table';
  const model = object.table ?? { rows: [] };
  const cellOptions: RenderOptions = { ...options, skipAutoFit: true };
  const textObject = (id: string, text: any): ObjectDoc => ({ id, type: 'text', text: text ?? { plain: '' } });
  if (model.caption !== undefined) {
    const caption = doc.createElement('caption');
    const ctext = typeof model.caption === 'string' ? { plain: model.caption } : model.caption;
    const cbox = renderText(textObject(`${object.id}-caption`, ctext), cellOptions);
    cbox.setAttribute('data-ccf-text-id', `${object.id}-caption`);
    caption.append(cbox);
    table.append(caption);
  }
  const rows: any[] = Array.isArray(model.rows) ? model.rows : [];
  const makeRow = (row: any, r: number, header: boolean) => {
    const tr = doc.createElement('tr');
    (row?.cells ?? []).forEach((cell: any, c: number) => {
      const td = doc.createElement(header ? 'th' : 'td');
      if (header) td.setAttribute('scope', 'col');
      td.className = 'dm-table-cell';
      const cellId = `${object.id}-cell-${r}-${c}`;
      const box = renderText(textObject(cellId, cell?.text), cellOptions);
      box.setAttribute('data-ccf-text-id', cellId);
      td.append(box);
      tr.append(td);
    });
    return tr;
  };
  let start = 0;
  if (model.headerRow === true && rows.length) {
    const thead = doc.createElement('thead');
    thead.append(makeRow(rows[0], 0, true));
    table.append(thead);
    start = 1;
  }
  const tbody = doc.createElement('tbody');
  for (let i = start; i < rows.length; i += 1) tbody.append(makeRow(rows[i], i, false));
  table.append(tbody);
  wrap.append(table);
  return wrap;
}
