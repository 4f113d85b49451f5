import type { CourseDocument, SlideDoc } from '../doc';
import type { NavigationTarget } from '../engine/navigator';
import type { ProfileResolver } from '../profiles/profiles';
import { createPlayerBar, type BarActions, type PlayerBar } from './bar';
import { createLabels, fillLabel, type Labels } from './labels';
import { buildMenuItems, createMenu, slideDisplayLabel, type MenuView } from './menu';
import { createGlossary, createLogo, createResources, createSidebarTabs, type SidebarPanel } from './panels';
import { retainPlayerAccessibilityStyles } from './stylesheet';

export const NARROW_PX = 720;
export const COMPACT_PX = 480;
export const TIGHT_PX = 360;

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface ChromeActions extends BarActions {
  goTo(target: NavigationTarget): void;
}

export interface ChromeDeps {
  doc: CourseDocument;
  resolver: ProfileResolver;
  emit: Emit;
  assets: ((asset: any) => string | null | Promise<string | null>) | null;
  owner: Document;
  currentSlideId(): string | null;
  visitedSlideIds(): readonly string[];
  actions: ChromeActions;
  /** A video overlay's child shows only the slide content. */
  contentOnly?: boolean;
}

export interface Chrome {
  root: HTMLElement;
  content: HTMLElement;
  viewport: HTMLElement;
  stage: HTMLElement;
  menu: MenuView | null;
  bar: PlayerBar;
  labels: Labels;
  readonly menuOpen: boolean;
  setMenuOpen(open: boolean): void;
  update(slide: SlideDoc | null): void;
  measure(): void;
  dispose(): void;
}

let chromes = 0;

export function createChrome(deps: ChromeDeps): Chrome {
  const { doc, resolver, owner: d } = deps;
  const prefix = `dm-chrome-${++chromes}`;
  const release = retainPlayerAccessibilityStyles(d);
  const abort = new AbortController();
  const signal = abort.signal;
  const labels = createLabels(doc, resolver);

  const root = d.createElement('div');
  root.className = 'dm-player';
  if (doc.id) root.setAttribute('data-ccf-course', doc.id);
  if (typeof doc.player?.buttonStyle === 'string') root.setAttribute('data-ccf-button-style', doc.player.buttonStyle);
  if (typeof doc.player?.menu?.style === 'string') root.setAttribute('data-ccf-menu-style', doc.player.menu.style);
  Object.assign(root.style, {
    position: 'relative',
    width: '100%',
    height: '100%',
    overflow: 'hidden',
    display: 'flex',
    flexDirection: 'column',
  });

  const content = d.createElement('div');
  content.className = 'dm-slide-content';
  // A column, so that a generated question panel sits below the slide.
  Object.assign(content.style, {
    position: 'relative',
    flex: '1 1 auto',
    display: 'flex',
    flexDirection: 'column',
    minHeight: '0',
    minWidth: '0',
  });
  const viewport = d.createElement('div');
  viewport.className = 'dm-stage-viewport';
  Object.assign(viewport.style, {
    position: 'relative',
    flex: '1 1 auto',
    overflow: 'hidden',
    minWidth: '0',
    minHeight: '0',
  });
  const stage = d.createElement('section');
  stage.className = 'dm-stage';
  stage.tabIndex = -1;
  Object.assign(stage.style, { position: 'absolute', outline: 'none' });
  viewport.append(stage);
  content.append(viewport);

  const panelDeps = {
    owner: d,
    doc,
    labels,
    emit: deps.emit,
    assets: deps.assets,
    signal,
    currentSlideId: deps.currentSlideId,
  };

  let menu: MenuView | null = null;
  let sidebar: HTMLElement | null = null;
  let open = false;
  let bar: PlayerBar;
  let eyebrow: HTMLElement | null = null;
  let title: HTMLElement | null = null;
  const position = String(resolver.resolve('player.menu.position', doc.player?.menu?.position).value);

  const setMenuOpen = (value: boolean) => {
    open = value;
    if (sidebar) sidebar.hidden = !value;
    bar?.setMenuOpen(value);
  };

  if (deps.contentOnly) {
    bar = createPlayerBar({
      owner: d,
      doc: { ...doc, player: { ...(doc.player ?? {}), controls: { playbar: false } } },
      resolver,
      labels,
      emit: deps.emit,
      currentSlideId: deps.currentSlideId,
      sidebarId: null,
      menuOpen: false,
      signal,
      actions: deps.actions,
    });
    root.append(content);
  } else {
    const header = d.createElement('header');
    header.className = 'dm-header';
    const titles = d.createElement('div');
    titles.className = 'dm-header-titles';
    eyebrow = d.createElement('p');
    eyebrow.className = 'dm-header-eyebrow';
    eyebrow.setAttribute('data-ccf-header-position', '');
    title = d.createElement('h1');
    title.className = 'dm-header-title';
    title.setAttribute('data-ccf-header-title', '');
    titles.append(eyebrow, title);
    header.append(titles);
    const logo = createLogo(panelDeps);
    if (logo) header.append(logo);

    const body = d.createElement('div');
    body.className = 'dm-body';

    const panels: SidebarPanel[] = [];
    if (resolver.resolve('player.menu.enabled', doc.player?.menu?.enabled).value === true) {
      const items = buildMenuItems(doc, resolver);
      if (items.length) {
        menu = createMenu({
          owner: d,
          doc,
          resolver,
          labels,
          items,
          signal,
          navigate: (target) => {
            deps.actions.goTo(target);
            if (drawer()) {
              setMenuOpen(false);
              bar.menuButton?.focus({ preventScroll: true });
            }
          },
        });
        const outline = d.createElement('section');
        outline.className = 'dm-panel dm-outline';
        outline.setAttribute('data-ccf-panel', 'outline');
        const heading = d.createElement('h2');
        heading.className = 'dm-panel-heading';
        heading.textContent = labels('outlineHeading');
        outline.append(heading, menu.element);
        panels.push({ key: 'outline', element: outline, heading });
      }
    }
    const resources = createResources(panelDeps);
    const glossary = createGlossary(panelDeps);
    if (resources) panels.push(resources);
    if (glossary) panels.push(glossary);
    const order: string[] = Array.isArray(doc.player?.sidebar?.tabOrder) ? doc.player.sidebar.tabOrder : [];
    const rank = (k: string) => {
      const i = order.indexOf(k);
      return i >= 0 ? i : order.length + ['outline', 'resources', 'glossary'].indexOf(k);
    };
    panels.sort((a, b) => rank(a.key) - rank(b.key));
    if (panels.length) {
      sidebar = d.createElement('aside');
      sidebar.className = `dm-sidebar dm-sidebar-${position}`;
      sidebar.id = `${prefix}-sidebar`;
      sidebar.setAttribute('data-ccf-menu-position', position);
      sidebar.setAttribute('aria-label', labels('panels'));
      if (panels.length > 1) {
        const tabs = createSidebarTabs(
          d,
          panels.map((p) => ({ key: p.key, label: labels(p.key), panel: p.element, heading: p.heading })),
          labels('panels'),
          prefix,
          signal,
        );
        sidebar.append(tabs.element);
      }
      for (const p of panels) sidebar.append(p.element);
      sidebar.addEventListener(
        'keydown',
        (e) => {
          if (e.key !== 'Escape' || !drawer()) return;
          e.preventDefault();
          e.stopPropagation();
          setMenuOpen(false);
          bar.menuButton?.focus({ preventScroll: true });
        },
        { signal },
      );
    }
    if (sidebar && position === 'right') body.append(content, sidebar);
    else if (sidebar) body.append(sidebar, content);
    else body.append(content);

    open =
      !!sidebar &&
      position !== 'overlay' &&
      resolver.resolve('player.sidebar.initiallyOpen', doc.player?.sidebar?.initiallyOpen).value === true;
    bar = createPlayerBar({
      owner: d,
      doc,
      resolver,
      labels,
      emit: deps.emit,
      currentSlideId: deps.currentSlideId,
      sidebarId: sidebar?.id ?? null,
      menuOpen: open,
      signal,
      actions: {
        ...deps.actions,
        toggleMenu: () => {
          setMenuOpen(!open);
          if (open && drawer()) focusIntoDrawer();
        },
      },
    });
    if (bar.menuButton) {
      header.prepend(bar.menuButton);
      root.setAttribute('data-ccf-has-menu-button', '');
    }
    if (bar.element && doc.player?.playbarPosition === 'top') root.append(header, bar.element, body);
    else if (bar.element) root.append(header, body, bar.element);
    else root.append(header, body);
    if (sidebar) sidebar.hidden = !open;
  }

  const drawer = () => !!sidebar && (position === 'overlay' || root.hasAttribute('data-ccf-narrow'));
  const focusIntoDrawer = () => {
    if (!sidebar) return;
    const current = sidebar.querySelector<HTMLElement>('.dm-menu-link[aria-current="page"]');
    const tab = sidebar.querySelector<HTMLElement>('.dm-tab[aria-selected="true"]');
    const first = sidebar.querySelector<HTMLElement>('button, a[href]');
    const target = current && !current.closest('[hidden]') ? current : (tab ?? first);
    target?.focus({ preventScroll: true });
  };

  root.addEventListener('keydown', () => root.setAttribute('data-ccf-input', 'keyboard'), { signal, capture: true });
  root.addEventListener('pointerdown', () => root.setAttribute('data-ccf-input', 'pointer'), { signal, capture: true });

  let narrow = false;
  let openBeforeNarrow = open;
  const measure = () => {
    const width = root.getBoundingClientRect().width || root.offsetWidth;
    if (!(width > 0)) return;
    root.toggleAttribute('data-ccf-compact', width < COMPACT_PX);
    root.toggleAttribute('data-ccf-tight', width < TIGHT_PX);
    const now = width < NARROW_PX;
    root.toggleAttribute('data-ccf-narrow', now);
    if (now === narrow) return;
    narrow = now;
    if (!sidebar || !bar.menuButton) return;
    if (now) {
      openBeforeNarrow = open;
      setMenuOpen(false);
    } else setMenuOpen(openBeforeNarrow);
  };
  d.defaultView?.addEventListener('resize', measure, { signal });

  const chrome: Chrome = {
    root,
    content,
    viewport,
    stage,
    menu,
    bar,
    labels,
    get menuOpen() {
      return open;
    },
    setMenuOpen,
    measure,
    update(slide) {
      menu?.update({ currentSlideId: deps.currentSlideId(), visitedSlideIds: deps.visitedSlideIds() });
      bar.update(slide);
      if (slide && eyebrow && title) {
        const sections: any[] = doc.sections ?? [];
        const at = sections.findIndex((s) => (s?.slideIds ?? []).includes(slide.id));
        eyebrow.textContent =
          at >= 0
            ? fillLabel(labels('sectionPosition'), at + 1, sections.length)
            : fillLabel(labels('slidePosition'), doc.slides.findIndex((s) => s.id === slide.id) + 1, doc.slides.length);
        title.textContent = slideDisplayLabel(doc, resolver, slide);
      }
      measure();
    },
    dispose() {
      abort.abort();
      release();
      root.remove();
    },
  };
  return chrome;
}
