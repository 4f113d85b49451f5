// Lesson pages: lists of content blocks drawn into a reading column, revealed section by section by continue gates.
import { isSafeLinkUrl, LITERAL, resolveColorValue, safeHref } from '../colors';
import { themeButtonTextColor } from '../palette';
import { nonBlank, resolveWhenAbsent } from '../profiles/profiles';
import { candidates, note, renderObject, renderObjects, renderWidgetPanel, type RenderedList } from '../render/objects';
import type { RenderOptions } from '../render/options';
import { applyCssFill } from '../render/shapes';
import { appendPlainLabel, renderText } from '../render/text';
import { renderWidget, panelVisible } from '../widgets/widgets';

export interface BlockRenderOptions extends RenderOptions {
  inWidgetPanel?: boolean;
  /** The list is the option list of a radio-group container. */
  radioGroupOptions?: boolean;
  renderQuestion?: (
    questionId: string,
    parent: HTMLElement,
    inBlock: boolean,
    flags: { excludeFocus: boolean; isActive: () => boolean },
  ) => { media?: unknown[]; dispose: () => void } | null | undefined | void;
}

export const UNSAFE_ASSET_URL = 'unsafe asset URL';
const GATE = 'data-ccf-continue-gate';
const SAFE_PROTOCOLS = ['http:', 'https:', 'blob:', 'data:'];

/** Continue buttons under `root` still pending, leaving out those inside widget panels. */
export function pendingPageGates(root: Element): number {
  let n = 0;
  for (const b of root.querySelectorAll(`[${GATE}="pending"]`))
    if (b.getAttribute('data-ccf-continue-gate-scope') !== 'panel') n += 1;
  return n;
}

/** The last path segment of a file address, decoded; nothing for inline data or no path. */
function fileNameOf(uri: unknown): string | undefined {
  if (typeof uri !== 'string' || /^(data|blob):/i.test(uri)) return undefined;
  const last = uri.split(/[?#]/)[0]!.split('/').pop() ?? '';
  try {
    return nonBlank(decodeURIComponent(last));
  } catch {
    return nonBlank(last);
  }
}

/** A vertical flex column with the profile's block gap. */
export function styleReadingColumn(host: HTMLElement, options: RenderOptions): void {
  const gap = Number(options.resolver.resolve('blocks.gapPx').value);
  Object.assign(host.style, { display: 'flex', flexDirection: 'column', gap: `${gap}px` });
}

const color = (v: unknown) => (typeof v === 'string' && LITERAL.test(v) ? v : null);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const flexAlign: Record<string, string> = {
  start: 'flex-start',
  center: 'center',
  end: 'flex-end',
  stretch: 'stretch',
};
const flexJustify: Record<string, string> = {
  start: 'flex-start',
  center: 'center',
  end: 'flex-end',
  spread: 'space-between',
};

const blockStyleOf = (block: any) => block?.vendorExtensions?.dunmarrow?.blockStyle;

/** The editor's own block style: padding, auto layout, background, border and shadow. */
export function applyBlockVendorStyle(wrapper: HTMLElement, style: any): void {
  if (!style || typeof style !== 'object') return;
  const s = wrapper.style;
  if (finite(style.paddingPx)) s.padding = `${style.paddingPx}px`;
  const layout = style.autoLayout;
  if (layout && (layout.direction === 'horizontal' || layout.direction === 'vertical')) {
    s.display = 'flex';
    s.flexDirection = layout.direction === 'horizontal' ? 'row' : 'column';
    if (finite(layout.gapPx)) s.gap = `${layout.gapPx}px`;
    if (flexAlign[layout.align]) s.alignItems = flexAlign[layout.align]!;
    if (flexJustify[layout.justify]) s.justifyContent = flexJustify[layout.justify]!;
  }
  const bg = color(style.background?.color);
  if (bg) s.backgroundColor = bg;
  const border = style.border;
  if (border && finite(border.widthPx)) {
    const kind = ['solid', 'dashed', 'dotted'].includes(border.style) ? border.style : 'solid';
    s.border = `${border.widthPx}px ${kind} ${color(border.color) ?? 'currentColor'}`;
  }
  if (border && finite(border.radiusPx)) s.borderRadius = `${border.radiusPx}px`;
  const shadow = style.shadow;
  const shadowColor = color(shadow?.color);
  if (shadow && finite(shadow.blurPx) && shadowColor) {
    const x = finite(shadow.offsetXPx) ? shadow.offsetXPx : 0;
    const y = finite(shadow.offsetYPx) ? shadow.offsetYPx : 0;
    s.boxShadow = `${x}px ${y}px ${shadow.blurPx}px ${shadowColor}`;
  }
}

/** The block's own background, unless the editor's block style gives it a colour. */
export function applyBlockBackground(wrapper: HTMLElement, block: any, options: RenderOptions): void {
  const bg = block?.background;
  if (!bg || bg.hidden === true || !bg.fill || bg.fill.type === 'none') return;
  if (color(blockStyleOf(block)?.background?.color)) return;
  const layer = options.ownerDocument.createElement('div');
  layer.setAttribute('data-ccf-block-fill', String(bg.fill.type));
  layer.setAttribute('aria-hidden', 'true');
  Object.assign(layer.style, {
    position: 'absolute',
    inset: '0',
    zIndex: '-1',
    pointerEvents: 'none',
    borderRadius: 'inherit',
  });
  if (finite(bg.opacity)) layer.style.opacity = String(bg.opacity);
  applyCssFill(layer, bg.fill, options);
  if (!wrapper.style.position) wrapper.style.position = 'relative';
  wrapper.style.isolation = 'isolate';
  wrapper.prepend(layer);
}

/** Sizes and places a media box in the column; see the narrow rule for the responsive width. */
export function applyMediaSize(size: any, box: HTMLElement, media: HTMLElement | null, options: RenderOptions): void {
  if (!size || typeof size !== 'object') return;
  const r = options.resolver;
  const align = String(r.resolve('blocks.media.align', size.align).value);
  box.setAttribute('data-ccf-media-align', align);
  const margins = (el: HTMLElement) => {
    el.style.marginLeft = align === 'left' ? '0' : 'auto';
    el.style.marginRight = align === 'right' ? '0' : 'auto';
  };
  const raw = size.widthPercent;
  const percent = finite(raw) && raw > 0 ? Math.min(raw, 100) : null;
  if (percent !== null) {
    box.setAttribute('data-ccf-media-width', String(percent));
    const narrow = r.resolve('blocks.media.narrow', size.narrow).value;
    if (percent === 100 || narrow === 'keep') box.style.width = `${percent}%`;
    else {
      const below = Number(r.resolve('blocks.media.narrowBelowPx').value);
      box.style.width = `clamp(${percent}%, (${below}px - 100%) * 1000, 100%)`;
    }
    if (media) media.style.width = '100%';
  }
  margins(box);
  if (!media) return;
  if (finite(size.maxHeightPx) && size.maxHeightPx > 0) {
    Object.assign(media.style, {
      width: 'auto',
      maxWidth: '100%',
      maxHeight: `${size.maxHeightPx}px`,
      height: 'auto',
      display: 'block',
    });
    margins(media);
  } else if (percent === null) {
    media.style.display = 'block';
    margins(media);
  }
}

/** Paints the theme's button style on a button; false when the theme has none. */
export function applyThemeButtonStyle(button: HTMLElement, options: RenderOptions): boolean {
  const theme = options.theme ?? options.doc?.theme;
  const style = theme?.objectStyles?.button;
  if (!style || typeof style !== 'object') return false;
  button.setAttribute('data-ccf-theme-button', '');
  if (style.fill) {
    applyCssFill(button, style.fill, options);
    if (style.fill.type === 'solid') {
      const bg = button.style.backgroundColor;
      const ink = themeButtonTextColor(toHex(bg) ?? String(style.fill.color ?? ''));
      if (ink) button.style.color = ink;
    }
  }
  if (finite(style.cornerRadiusPx)) button.style.borderRadius = `${style.cornerRadiusPx}px`;
  if (style.stroke && finite(style.stroke.widthPx)) {
    const c = resolveColorValue(options.resolver.resolve('stroke.color', style.stroke.color).value, theme);
    button.style.border = `${style.stroke.widthPx}px solid ${c ?? 'currentColor'}`;
  }
  return true;
}

function toHex(css: string): string | null {
  const m = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(css);
  if (!m) return LITERAL.test(css) ? css : null;
  return `#${[m[1], m[2], m[3]].map((v) => Number(v).toString(16).padStart(2, '0')).join('')}`;
}

/** A text box for a block, at its natural height; headings take the theme's major font. */
export function renderBlockText(block: any, options: RenderOptions, heading: boolean): HTMLElement {
  const level = Math.min(6, Math.max(1, Math.trunc(Number(block?.headingLevel) || 2)));
  const box = renderText(
    {
      id: String(block?.id),
      type: 'text',
      text: block?.text ?? { plain: '' },
      ...(heading ? { accessibility: { role: 'heading', headingLevel: level } } : {}),
    },
    { ...options, skipAutoFit: true },
  );
  box.style.height = 'auto';
  box.style.overflow = 'visible';
  if (heading && nonBlank((options.theme ?? options.doc?.theme)?.fonts?.major) && !box.style.fontFamily)
    box.style.fontFamily = 'var(--dm-font-major)';
  return box;
}

/** Resolves a block asset with the address check; `fail` replaces the element with a note. */
function resolveBlockAsset(
  assetId: string,
  options: RenderOptions,
  alive: () => boolean,
  ok: (url: string, asset: any) => void,
  fail: () => void,
): void {
  const emit = (reason: string, message: string) =>
    options.emit?.({ type: 'assetUnavailable', assetId, reason, message });
  const asset = (options.doc?.assets ?? []).find((a: any) => a?.id === assetId);
  if (!asset) {
    emit('missing', 'not in document assets');
    // The element is placed by the caller first.
    queueMicrotask(() => alive() && fail());
    return;
  }
  Promise.resolve()
    .then(() => (options.assets ? options.assets(asset) : (asset.uri ?? null)))
    .then(
      (url) => {
        if (!alive()) return;
        if (url == null) {
          emit('unresolved', 'no address');
          return fail();
        }
        if (!safeAssetUrl(String(url), options.ownerDocument)) {
          emit('failed', UNSAFE_ASSET_URL);
          return fail();
        }
        ok(String(url), asset);
      },
      (e: unknown) => {
        if (!alive()) return;
        emit('failed', e instanceof Error ? e.message : String(e));
        fail();
      },
    );
}

/** http, https, blob or data; file only when the page itself is a file. */
export function safeAssetUrl(url: string, doc: Document): boolean {
  let protocol: string;
  try {
    protocol = new URL(url, doc.baseURI).protocol;
  } catch {
    return false;
  }
  if (SAFE_PROTOCOLS.includes(protocol)) return true;
  return protocol === 'file:' && new URL(doc.baseURI).protocol === 'file:';
}

const assetNote = (doc: Document, id: string) => note(doc, `Asset unavailable: ${id}`);

function hasBlockClick(options: RenderOptions, blockId: string): boolean {
  const slide = options.doc?.slides?.find((s) => s.id === options.slideId);
  if (!slide) return false;
  const triggers = [...(slide.triggers ?? []), ...(slide.layers ?? []).flatMap((l: any) => l?.triggers ?? [])];
  return triggers.some((t: any) => t?.enabled !== false && t?.event?.type === 'click' && t?.event?.blockId === blockId);
}

interface Entry {
  block: any;
  wrap: HTMLElement;
  display: string;
  gate: { done: boolean } | null;
}

/** Draws a list of content blocks, one wrapper each, in order. */
export function renderBlocks(blocks: any[], given: BlockRenderOptions): RenderedList {
  const options: BlockRenderOptions = { ...given, blockRenderer: renderBlocks };
  const doc = options.ownerDocument;
  let alive = true;
  const cleanups: Array<() => void> = [];
  const media: unknown[] = [];
  const entries: Entry[] = [];
  const regate = () => {
    let pending = false;
    for (const e of entries) {
      const hide = pending || (e.gate?.done ?? false);
      e.wrap.hidden = hide;
      e.wrap.style.display = hide ? 'none' : e.display;
      if (e.gate && !e.gate.done) pending = true;
    }
  };
  const list = Array.isArray(blocks) ? blocks : [];
  for (const block of list) {
    const wrap = doc.createElement('div');
    wrap.className = `dm-block dm-block-${String(block?.type)}`;
    wrap.setAttribute('data-ccf-block', String(block?.id));
    wrap.setAttribute('data-ccf-block-type', String(block?.type));
    const column = ['inset', 'left', 'right'].includes(block?.column) ? block.column : 'full';
    wrap.setAttribute('data-ccf-column', column);
    const s = wrap.style;
    s.boxSizing = 'border-box';
    s.minWidth = '0';
    if (column === 'inset') Object.assign(s, { width: '80%', marginLeft: 'auto', marginRight: 'auto' });
    else if (column === 'left') s.width = '50%';
    else if (column === 'right') Object.assign(s, { width: '50%', marginLeft: 'auto' });
    if (finite(block?.spacing?.topPx)) s.marginTop = `${block.spacing.topPx}px`;
    if (finite(block?.spacing?.bottomPx)) s.marginBottom = `${block.spacing.bottomPx}px`;
    applyBlockVendorStyle(wrap, blockStyleOf(block));
    applyBlockBackground(wrap, block, options);
    const live = () => alive && panelVisible(wrap);
    const gated = <A extends unknown[]>(fn: ((...a: A) => void) | undefined) =>
      fn ? (...a: A) => (live() ? fn(...a) : undefined) : undefined;
    const inner: BlockRenderOptions = {
      ...options,
      onObjectEvent: gated(options.onObjectEvent),
      onInputValueChanged: gated(options.onInputValueChanged),
      onInputLostFocus: gated(options.onInputLostFocus),
      onMediaEnded: gated(options.onMediaEnded),
      onNavigate: gated(options.onNavigate),
      onOpenUrl: gated(options.onOpenUrl),
      onDownload: gated(options.onDownload),
    };
    const entry: Entry = { block, wrap, display: '', gate: null };
    drawContent(block, wrap, inner, { alive: () => alive, live, cleanups, media, entry, regate, entries });
    entry.display = wrap.style.display;
    if (options.excludeFocus) for (const el of candidates(wrap)) if (el !== wrap) el.tabIndex = -1;
    entries.push(entry);
  }
  regate();
  let disposed = false;
  return {
    frames: entries.map((e) => e.wrap),
    media,
    dispose() {
      if (disposed) return;
      disposed = true;
      alive = false;
      for (const c of cleanups.splice(0)) c();
    },
  };
}

interface DrawContext {
  /** The list is not disposed. */
  alive: () => boolean;
  /** Alive and the wrapper visible. */
  live: () => boolean;
  cleanups: Array<() => void>;
  media: unknown[];
  entry: Entry;
  regate: () => void;
  entries: Entry[];
}

function picture(
  assetId: string,
  caption: string | undefined,
  size: any,
  options: BlockRenderOptions,
  ctx: DrawContext,
): HTMLElement {
  const doc = options.ownerDocument;
  const figure = doc.createElement('figure');
  figure.style.margin = '0';
  const img = doc.createElement('img');
  Object.assign(img.style, { maxWidth: '100%', height: 'auto' });
  const asset = (options.doc?.assets ?? []).find((a: any) => a?.id === assetId);
  img.alt = resolveWhenAbsent(
    options.resolver,
    [nonBlank(asset?.altText), nonBlank(caption)],
    assetId,
    'image.altText.whenAbsent',
  );
  figure.append(img);
  if (nonBlank(caption)) {
    const cap = doc.createElement('figcaption');
    cap.textContent = caption!;
    figure.append(cap);
  }
  applyMediaSize(size, figure, img, options);
  let failed = false;
  img.addEventListener('error', () => {
    if (failed || !ctx.live() || !img.getAttribute('src')) return;
    failed = true;
    options.emit?.({ type: 'assetUnavailable', assetId, reason: 'failed', message: 'image decode failed' });
    img.replaceWith(note(doc, `Image unavailable: ${assetId}`));
  });
  resolveBlockAsset(
    assetId,
    options,
    ctx.alive,
    (url) => {
      img.src = url;
    },
    () => figure.replaceWith(assetNote(doc, assetId)),
  );
  return figure;
}

function blockButton(options: BlockRenderOptions, label: string): HTMLButtonElement {
  const doc = options.ownerDocument;
  const b = doc.createElement('button');
  b.type = 'button';
  b.className = 'dm-block-button';
  appendPlainLabel(b, label, options);
  applyThemeButtonStyle(b, options);
  return b;
}

/** Block buttons sit in a flex row aligned as the text's first paragraph. */
function styleBlockButton(wrap: HTMLElement, block: any): void {
  const align = block?.text?.paragraphs?.[0]?.align ?? block?.text?.paragraphs?.[0]?.style?.align;
  Object.assign(wrap.style, {
    display: 'flex',
    justifyContent: align === 'center' ? 'center' : align === 'right' ? 'flex-end' : 'flex-start',
  });
  if (typeof align === 'string') wrap.setAttribute('data-ccf-block-align', align);
}

function drawContent(block: any, wrap: HTMLElement, options: BlockRenderOptions, ctx: DrawContext): void {
  const doc = options.ownerDocument;
  const r = options.resolver;
  const type = block?.type;
  const text = typeof block?.text?.plain === 'string' ? block.text.plain : '';
  switch (type) {
    case 'heading':
      wrap.append(renderBlockText(block, options, true));
      return;
    case 'text':
      // Options of a radio group are radio blocks, whether or not the import marked each one.
      if (
        (block.nativeKind === 'radio' || options.radioGroupOptions === true) &&
        Array.isArray(block.objects) &&
        block.objects.length
      ) {
        const o = renderObject(block.objects[0], 0, options);
        Object.assign(o.frame.style, { position: 'relative', left: '', top: '', width: '100%', height: 'auto' });
        o.frame.style.contain = '';
        wrap.append(o.frame);
        ctx.media.push(...o.media);
        ctx.cleanups.push(o.dispose);
        return;
      }
      wrap.append(renderBlockText(block, options, false));
      return;
    case 'list':
      wrap.append(renderBlockText(block, options, false));
      return;
    case 'statement': {
      const aside = doc.createElement('aside');
      aside.append(renderBlockText(block, options, false));
      wrap.append(aside);
      return;
    }
    case 'quote': {
      const q = doc.createElement('blockquote');
      q.style.margin = '0';
      q.append(renderBlockText(block, options, false));
      wrap.append(q);
      if (nonBlank(block.attribution?.plain)) {
        const cite = doc.createElement('cite');
        appendPlainLabel(cite, block.attribution.plain, options);
        wrap.append(cite);
      }
      return;
    }
    case 'image': {
      if (typeof block.assetId !== 'string') {
        wrap.append(note(doc, 'Image configuration unavailable'));
        return;
      }
      const fig = picture(block.assetId, nonBlank(text), block.mediaSize, options, ctx);
      wrap.append(fig);
      if (hasBlockClick(options, block.id)) {
        fig.setAttribute('role', 'button');
        fig.tabIndex = 0;
        fig.style.cursor = 'pointer';
        fig.setAttribute('data-ccf-block-click', '');
        const alt = fig.querySelector('img')?.alt;
        if (alt) fig.setAttribute('aria-label', alt);
        const send = () => options.onObjectEvent?.({ type: 'click', blockId: block.id });
        fig.addEventListener('click', send);
        fig.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' && e.key !== ' ') return;
          e.preventDefault();
          send();
        });
      }
      return;
    }
    case 'gallery': {
      const ids: string[] = Array.isArray(block.assetIds) ? block.assetIds : [];
      for (const id of ids) wrap.append(picture(id, undefined, block.mediaSize, options, ctx));
      if (!block.mediaSize && ids.length > 1) {
        wrap.setAttribute('data-ccf-gallery-grid', '');
        Object.assign(wrap.style, {
          display: 'grid',
          gridTemplateColumns: 'repeat(auto-fit, minmax(min(100%, 14rem), 1fr))',
          gap: `${Number(r.resolve('blocks.gapPx').value)}px`,
          alignItems: 'start',
        });
      }
      return;
    }
    case 'media': {
      const asset = (options.doc?.assets ?? []).find((a: any) => a?.id === block.assetId);
      if (!asset || (asset.type !== 'audio' && asset.type !== 'video')) {
        if (!asset)
          options.emit?.({
            type: 'assetUnavailable',
            assetId: block.assetId,
            reason: 'missing',
            message: 'not in document assets',
          });
        wrap.append(note(doc, 'Media configuration unavailable'));
        return;
      }
      const same = findMediaObject(options, block.assetId);
      const object = {
        id: block.id,
        type: asset.type,
        name: text || undefined,
        media: { ...(same?.media ?? {}), assetId: block.assetId },
      };
      const h = (options.media ?? ((o: any, opt: any) => renderObject(o, 0, opt) as any))(object, options);
      const el: HTMLElement = h.element ?? h.frame;
      el.style.height = 'auto';
      const m = el.querySelector<HTMLElement>('video, audio');
      if (m) m.style.height = 'auto';
      if (asset.type === 'video') applyMediaSize(block.mediaSize, el, m, options);
      wrap.append(el);
      ctx.media.push(h);
      ctx.cleanups.push(() => h.dispose());
      return;
    }
    case 'video':
    case 'videoGrid': {
      if (nonBlank(text)) {
        wrap.setAttribute('role', 'group');
        wrap.setAttribute('aria-label', text);
      }
      const objects: any[] = Array.isArray(block.objects) ? block.objects : [];
      if (!objects.length || objects.some((o) => o?.type !== 'video')) {
        wrap.append(note(doc, 'Video configuration unavailable'));
        options.emit?.({
          type: 'actionSkipped',
          action: 'mount',
          reason: 'invalid',
          triggerId: null,
          slideId: options.slideId ?? null,
          detail: { problem: 'videoBlockObjects', blockId: block.id },
        });
        return;
      }
      if (type === 'videoGrid')
        Object.assign(wrap.style, {
          display: 'grid',
          gridTemplateColumns: 'repeat(auto-fit, minmax(min(100%, 20rem), 1fr))',
          gap: '1rem',
        });
      const drawn = renderObjects(objects, {
        ...options,
        media: options.media
          ? (o, opt) => {
              const h = options.media!(o, opt);
              h.silentAutoplayOnly = true;
              return h;
            }
          : undefined,
      });
      for (const f of drawn.frames) {
        Object.assign(f.style, {
          position: 'relative',
          left: '',
          top: '',
          width: '100%',
          height: 'auto',
          minWidth: '0',
        });
        f.style.contain = '';
        const box = f.firstElementChild as HTMLElement | null;
        if (box) box.style.height = 'auto';
      }
      if (objects.length === 1 && drawn.frames[0])
        applyMediaSize(block.mediaSize, drawn.frames[0], drawn.frames[0].querySelector('video'), options);
      wrap.append(...drawn.frames);
      ctx.media.push(...drawn.media);
      ctx.cleanups.push(drawn.dispose);
      return;
    }
    case 'embed': {
      const url = block.link?.url;
      if (!isSafeLinkUrl(url) || !/^https?:/i.test(String(url))) {
        wrap.append(note(doc, 'Embed unavailable'));
        return;
      }
      const href = safeHref(url)!;
      const label = String(r.resolve('webObject.loadLabel').value);
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'dm-block-button';
      b.setAttribute('data-ccf-embed-load', '');
      b.textContent = label;
      wrap.append(b);
      const newWindow = r.resolve('webObject.openInNewWindow', block.link?.openInNewWindow).value === true;
      b.addEventListener('click', () => {
        if (!ctx.live()) return;
        if (newWindow) {
          options.onOpenUrl?.(href, true);
          return;
        }
        const frame = doc.createElement('iframe');
        frame.title = resolveWhenAbsent(r, [nonBlank(text)], block.id);
        frame.setAttribute('sandbox', '');
        frame.setAttribute('referrerpolicy', 'no-referrer');
        Object.assign(frame.style, { width: '100%', border: '0', minHeight: '320px' });
        frame.src = href;
        const had = doc.activeElement === b;
        b.replaceWith(frame);
        if (options.excludeFocus) frame.tabIndex = -1;
        if (had) frame.focus();
      });
      return;
    }
    case 'attachment': {
      if (typeof block.assetId !== 'string') {
        wrap.append(note(doc, 'Attachment unavailable'));
        return;
      }
      const a = doc.createElement('a');
      a.className = 'dm-block-attachment';
      a.setAttribute('download', '');
      // A link with no words is neither seen nor announced: an untitled attachment is named by
      // its file's alternative text or, failing that, its file name.
      const file = (options.doc?.assets ?? []).find((x: any) => x?.id === block.assetId);
      const label = resolveWhenAbsent(
        r,
        [nonBlank(text), nonBlank(file?.altText), fileNameOf(file?.uri)],
        block.assetId,
      );
      appendPlainLabel(a, label, options);
      wrap.append(a);
      resolveBlockAsset(
        block.assetId,
        options,
        ctx.alive,
        (url) => {
          a.href = url;
        },
        () => a.replaceWith(assetNote(doc, block.assetId)),
      );
      if (options.onDownload) {
        a.addEventListener('click', (e) => {
          e.preventDefault();
          options.onDownload?.(block.assetId);
        });
      }
      return;
    }
    case 'divider':
      wrap.append(doc.createElement('hr'));
      return;
    case 'button':
    case 'continue': {
      const label = nonBlank(text) ?? String(r.resolve('block.labels.continue').value);
      const b = blockButton(options, label);
      styleBlockButton(wrap, block);
      wrap.append(b);
      if (type === 'continue') {
        const gate = { done: false };
        ctx.entry.gate = gate;
        b.setAttribute(GATE, 'pending');
        if (options.inWidgetPanel) b.setAttribute('data-ccf-continue-gate-scope', 'panel');
        b.addEventListener('click', () => {
          if (gate.done || !ctx.live()) return;
          gate.done = true;
          b.disabled = true;
          b.setAttribute(GATE, 'done');
          ctx.regate();
          options.onContinueGate?.();
          const i = ctx.entries.indexOf(ctx.entry);
          const next = ctx.entries[i + 1]?.wrap;
          if (next) {
            next.tabIndex = -1;
            next.focus();
          } else {
            (wrap.parentElement?.closest('[tabindex]') as HTMLElement | null)?.focus();
          }
        });
        return;
      }
      const slideId = options.slideId;
      b.addEventListener('click', () => {
        if (!ctx.live()) return;
        options.onObjectEvent?.({ type: 'click', blockId: block.id });
        if (!ctx.live() || (slideId && options.currentSlideId && options.currentSlideId() !== slideId)) return;
        const link = block.link;
        if (typeof link?.slideId === 'string') options.onNavigate?.(link.slideId);
        else if (typeof link?.url === 'string') {
          const href = safeHref(link.url);
          if (href) options.onOpenUrl?.(href, link.openInNewWindow !== false);
        }
      });
      return;
    }
    case 'container': {
      const col = doc.createElement('div');
      col.className = 'dm-block-container';
      styleReadingColumn(col, options);
      applyBlockVendorStyle(col, blockStyleOf(block));
      const children = renderBlocks(block.blocks ?? [], {
        ...options,
        radioGroupOptions: block.nativeKind === 'radio-group',
      });
      if (col.style.flexDirection === 'row') {
        col.style.flexWrap = 'wrap';
        const basis = Number(r.resolve('blocks.media.narrowBelowPx').value) / 2;
        children.frames.forEach((f, i) => {
          if (!['inset', 'left', 'right'].includes(block.blocks?.[i]?.column)) f.style.flex = `1 1 ${basis}px`;
        });
      }
      col.append(...children.frames);
      wrap.append(col);
      ctx.media.push(...children.media);
      ctx.cleanups.push(children.dispose);
      return;
    }
    case 'widget': {
      const rendered = renderWidget(
        { id: block.id, type: 'widget', name: text.trim() || undefined, widget: block.widget },
        { ...options, flow: true, renderPanel: (panel, host) => renderWidgetPanel(panel, host, options) },
      );
      wrap.append(rendered.element);
      ctx.media.push(...rendered.media);
      ctx.cleanups.push(rendered.dispose);
      return;
    }
    case 'question': {
      const drawn = options.renderQuestion?.(block.questionId, wrap, true, {
        excludeFocus: options.excludeFocus === true,
        isActive: ctx.live,
      });
      if (drawn) {
        ctx.media.push(...(drawn.media ?? []));
        ctx.cleanups.push(drawn.dispose);
        return;
      }
      const q = (options.doc?.questions ?? []).find((x: any) => x?.id === block.questionId);
      const prompt = q?.prompt?.plain ?? q?.text?.plain;
      wrap.append(note(doc, q ? String(prompt ?? block.questionId) : 'Question unavailable'));
      return;
    }
    case 'objects': {
      const objects = Array.isArray(block.objects) ? block.objects : [];
      const drawn = renderObjects(objects, options);
      const canvas = block.canvas;
      if (canvas && finite(canvas.width) && finite(canvas.height)) {
        const scroller = doc.createElement('div');
        scroller.style.overflow = 'auto';
        const inner = doc.createElement('div');
        Object.assign(inner.style, { position: 'relative', width: `${canvas.width}px`, height: `${canvas.height}px` });
        inner.append(...drawn.frames);
        scroller.append(inner);
        wrap.append(scroller);
      } else {
        wrap.setAttribute('data-ccf-objects-flow', '');
        for (const f of drawn.frames) {
          Object.assign(f.style, { position: 'relative', left: '', top: '', width: '100%' });
          f.style.contain = '';
          f.style.height = 'auto';
          for (const el of f.querySelectorAll<HTMLElement>('input, textarea, select')) el.style.height = 'auto';
        }
        wrap.append(...drawn.frames);
      }
      ctx.media.push(...drawn.media);
      ctx.cleanups.push(drawn.dispose);
      return;
    }
    default: {
      const el = doc.createElement('div');
      el.hidden = true;
      el.setAttribute('data-ccf-unsupported', String(block?.nativeKind ?? type));
      wrap.append(el);
    }
  }
}

function findMediaObject(options: RenderOptions, assetId: string): any {
  for (const s of options.doc?.slides ?? [])
    for (const b of s.blocks ?? []) for (const o of b?.objects ?? []) if (o?.media?.assetId === assetId) return o;
  return null;
}
