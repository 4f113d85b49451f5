import type { CourseDocument } from '../doc';
import { safeHref, wireExternalLink } from '../colors';
import type { Labels } from './labels';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface PanelDeps {
  owner: Document;
  doc: CourseDocument;
  labels: Labels;
  emit: Emit;
  assets: ((asset: any) => string | null | Promise<string | null>) | null;
  signal: AbortSignal;
  /** Null before a slide is current: link and download activations are ignored then. */
  currentSlideId(): string | null;
}

export interface SidebarPanel {
  key: 'outline' | 'resources' | 'glossary';
  element: HTMLElement;
  heading: HTMLElement;
}

/** Resolves an asset's address, reporting a missing, unresolved or failed one. */
export function resolveChromeAsset(
  deps: PanelDeps,
  assetId: unknown,
  ready: (url: string, asset: any) => void,
): boolean {
  const asset = (deps.doc.assets ?? []).find((a: any) => a?.id === assetId);
  if (!asset) {
    deps.emit({ type: 'assetUnavailable', assetId, reason: 'missing', message: 'not in document assets' });
    return false;
  }
  Promise.resolve()
    .then(() => (deps.assets ? deps.assets(asset) : null))
    .then(
      (url) => {
        if (deps.signal.aborted) return;
        if (url == null)
          deps.emit({ type: 'assetUnavailable', assetId, reason: 'unresolved', message: 'asset address unavailable' });
        else ready(url, asset);
      },
      (error: unknown) => {
        if (deps.signal.aborted) return;
        deps.emit({
          type: 'assetUnavailable',
          assetId,
          reason: 'failed',
          message: error instanceof Error ? error.message : String(error),
        });
      },
    );
  return true;
}

/** A link that the host opens: activation is reported as "openUrlRequested", never followed. */
export function chromeLink(deps: PanelDeps, url: string, text: string, className?: string): HTMLElement {
  const a = deps.owner.createElement('a');
  if (className) a.className = className;
  a.href = url;
  a.target = '_blank';
  a.rel = 'noopener noreferrer';
  a.textContent = text;
  const off = wireExternalLink(a, () => {
    const slideId = deps.currentSlideId();
    if (slideId === null) return;
    deps.emit({ type: 'openUrlRequested', url, newWindow: true, triggerId: null, slideId });
  });
  deps.signal.addEventListener('abort', off, { once: true });
  return a;
}

function panel(deps: PanelDeps, key: SidebarPanel['key'], title: string): SidebarPanel {
  const el = deps.owner.createElement('section');
  el.className = `dm-panel dm-${key}`;
  el.setAttribute('data-ccf-panel', key);
  const heading = deps.owner.createElement('h2');
  heading.className = 'dm-panel-heading';
  heading.textContent = title;
  el.append(heading);
  return { key, element: el, heading };
}

const empty = (deps: PanelDeps, p: SidebarPanel) => {
  const note = deps.owner.createElement('p');
  note.className = 'dm-panel-empty';
  note.textContent = deps.labels('emptyPanel');
  p.element.append(note);
};

const plainOf = (text: any): string => {
  if (typeof text === 'string') return text;
  if (typeof text?.plain === 'string') return text.plain;
  return (text?.paragraphs ?? [])
    .map((p: any) => (p?.runs ?? []).map((r: any) => (typeof r?.text === 'string' ? r.text : '')).join(''))
    .join('\n');
};

/** The glossary panel, or null when it is left out. */
export function createGlossary(deps: PanelDeps): SidebarPanel | null {
  const flag = deps.doc.player?.sidebar?.showGlossary;
  const entries: any[] = Array.isArray(deps.doc.player?.glossary) ? deps.doc.player.glossary : [];
  if (flag === false || (!entries.length && flag !== true)) return null;
  const p = panel(deps, 'glossary', deps.labels('glossary'));
  if (!entries.length) {
    empty(deps, p);
    return p;
  }
  const dl = deps.owner.createElement('dl');
  for (const e of entries) {
    const dt = deps.owner.createElement('dt');
    dt.textContent = String(e?.term ?? '');
    const dd = deps.owner.createElement('dd');
    const paragraphs: any[] = Array.isArray(e?.definition?.paragraphs) ? e.definition.paragraphs : [];
    const linked = paragraphs.some((par) => (par?.runs ?? []).some((r: any) => typeof r?.link?.url === 'string'));
    if (linked) {
      paragraphs.forEach((par, i) => {
        if (i > 0) dd.append('\n');
        for (const r of par?.runs ?? []) {
          const text = typeof r?.text === 'string' ? r.text : '';
          const href = safeHref(r?.link?.url);
          dd.append(href ? chromeLink(deps, href, text) : text);
        }
      });
    } else dd.textContent = plainOf(e?.definition);
    dl.append(dt, dd);
  }
  p.element.append(dl);
  return p;
}

/** The resources panel, or null when it is left out. */
export function createResources(deps: PanelDeps): SidebarPanel | null {
  const flag = deps.doc.player?.sidebar?.showResources;
  const entries: any[] = Array.isArray(deps.doc.player?.resources) ? deps.doc.player.resources : [];
  if (flag === false || (!entries.length && flag !== true)) return null;
  const p = panel(deps, 'resources', deps.labels('resources'));
  if (!entries.length) {
    empty(deps, p);
    return p;
  }
  const ul = deps.owner.createElement('ul');
  ul.className = 'dm-resources';
  for (const e of entries) {
    const li = deps.owner.createElement('li');
    li.className = 'dm-resource';
    const title = String(e?.title ?? '');
    const href = typeof e?.url === 'string' ? safeHref(e.url) : null;
    const asset =
      e?.url === undefined && e?.assetId !== undefined
        ? (deps.doc.assets ?? []).find((a: any) => a?.id === e.assetId)
        : undefined;
    if (href) li.append(chromeLink(deps, href, title));
    else if (asset) {
      const b = deps.owner.createElement('button');
      b.type = 'button';
      b.className = 'dm-resource-download';
      b.setAttribute('data-ccf-asset', String(e.assetId));
      b.textContent = title;
      b.addEventListener(
        'click',
        () => {
          const slideId = deps.currentSlideId();
          if (slideId !== null) deps.emit({ type: 'downloadRequested', assetId: e.assetId, triggerId: null, slideId });
        },
        { signal: deps.signal },
      );
      li.append(b);
    } else {
      if (e?.url === undefined && e?.assetId !== undefined)
        deps.emit({
          type: 'assetUnavailable',
          assetId: e.assetId,
          reason: 'missing',
          message: 'not in document assets',
        });
      li.append(title);
    }
    if (typeof e?.description === 'string' && e.description) {
      const d = deps.owner.createElement('p');
      d.className = 'dm-resource-description';
      d.textContent = e.description;
      li.append(d);
    }
    ul.append(li);
  }
  p.element.append(ul);
  return p;
}

/** The logo strip: the cover image, then the logo; null when neither names an asset. */
export function createLogo(deps: PanelDeps): HTMLElement | null {
  const doc = deps.doc;
  const logo = doc.player?.logo;
  const coverId = doc.player?.coverImageAssetId ?? doc.metadata?.coverImageAssetId;
  const has = (id: unknown) => id !== undefined && (doc.assets ?? []).some((a: any) => a?.id === id);
  if (!has(logo?.assetId) && !has(coverId)) {
    for (const id of [logo?.assetId, coverId])
      if (id !== undefined)
        deps.emit({ type: 'assetUnavailable', assetId: id, reason: 'missing', message: 'not in document assets' });
    return null;
  }
  const strip = deps.owner.createElement('div');
  strip.className = 'dm-logo-strip';
  const image = (assetId: unknown, className: string, alt: unknown) => {
    const img = deps.owner.createElement('img');
    img.className = className;
    img.setAttribute('data-ccf-asset', String(assetId));
    resolveChromeAsset(deps, assetId, (url, asset) => {
      img.src = url;
      if (typeof asset?.width === 'number') img.width = asset.width;
      if (typeof asset?.height === 'number') img.height = asset.height;
      img.alt = typeof asset?.altText === 'string' && asset.altText ? asset.altText : String(alt);
    });
    const asset = (doc.assets ?? []).find((a: any) => a?.id === assetId);
    img.alt = typeof asset?.altText === 'string' && asset.altText ? asset.altText : String(alt);
    return img;
  };
  if (has(coverId)) strip.append(image(coverId, 'dm-cover-photo', deps.labels('logo')));
  if (has(logo?.assetId)) {
    const alt = typeof logo?.altText === 'string' && logo.altText ? logo.altText : deps.labels('logo');
    const img = image(logo.assetId, 'dm-logo', alt);
    const href = safeHref(logo?.linkUrl);
    if (href) {
      const a = chromeLink(deps, href, '', 'dm-logo-link');
      a.append(img);
      strip.append(a);
    } else strip.append(img);
  }
  return strip;
}

/** Tabs over two or more panels, with arrow, Home and End keys. */
export function createSidebarTabs(
  owner: Document,
  items: Array<{ key: string; label: string; panel: HTMLElement; heading?: HTMLElement }>,
  label: string,
  idPrefix: string,
  signal: AbortSignal,
): { element: HTMLElement; select(key: string): void; selected(): string } {
  const list = owner.createElement('div');
  list.className = 'dm-tablist';
  list.setAttribute('role', 'tablist');
  list.setAttribute('aria-label', label);
  const tabs = items.map((item) => {
    const tab = owner.createElement('button');
    tab.type = 'button';
    tab.className = 'dm-tab';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('data-ccf-tab', item.key);
    tab.id = `${idPrefix}-tab-${item.key}`;
    tab.textContent = item.label;
    item.panel.id = `${idPrefix}-panel-${item.key}`;
    item.panel.setAttribute('role', 'tabpanel');
    item.panel.setAttribute('data-ccf-tabpanel', item.key);
    item.panel.setAttribute('aria-labelledby', tab.id);
    tab.setAttribute('aria-controls', item.panel.id);
    if (item.heading) item.heading.hidden = true;
    list.append(tab);
    return tab;
  });
  let current = items[0]?.key ?? '';
  const select = (key: string) => {
    current = key;
    items.forEach((item, i) => {
      const on = item.key === key;
      tabs[i]!.setAttribute('aria-selected', String(on));
      tabs[i]!.tabIndex = on ? 0 : -1;
      item.panel.hidden = !on;
    });
  };
  select(current);
  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => select(items[i]!.key), { signal });
    tab.addEventListener(
      'keydown',
      (e) => {
        const n = tabs.length;
        const to =
          e.key === 'ArrowRight' || e.key === 'ArrowDown'
            ? (i + 1) % n
            : e.key === 'ArrowLeft' || e.key === 'ArrowUp'
              ? (i - 1 + n) % n
              : e.key === 'Home'
                ? 0
                : e.key === 'End'
                  ? n - 1
                  : -1;
        if (to < 0) return;
        e.preventDefault();
        select(items[to]!.key);
        tabs[to]!.focus();
      },
      { signal },
    );
  });
  return { element: list, select, selected: () => current };
}
