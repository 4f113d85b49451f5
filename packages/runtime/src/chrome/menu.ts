import type { CourseDocument, SlideDoc } from '../doc';
import type { NavigationTarget } from '../engine/navigator';
import type { ProfileResolver } from '../profiles/profiles';
import { fillLabel, type Labels } from './labels';

export interface MenuItem {
  label: string;
  target: NavigationTarget;
  slideId: string | null;
  sectionId: string | null;
  entersSlideId: string | null;
  number: number | null;
  expanded: boolean | null;
  children: MenuItem[];
}

const blank = (v: unknown): v is undefined => typeof v !== 'string' || v.trim() === '';

/** Replaces the first "{n}" of the template with the 1-based position. */
export function deriveSlideLabel(slide: SlideDoc, index: number, options: { slideNumber: string }): string {
  if (!blank(slide.title)) return slide.title!;
  if (!blank(slide.displayTitle)) return slide.displayTitle as string;
  return options.slideNumber.replace('{n}', String(index + 1));
}

export function slideDisplayLabel(doc: CourseDocument, resolver: ProfileResolver, slide: SlideDoc): string {
  const index = doc.slides.findIndex((s) => s.id === slide.id);
  return deriveSlideLabel(slide, index, { slideNumber: String(resolver.resolve('menu.slideNumberLabel').value) });
}

const listed = (slide: SlideDoc, resolver: ProfileResolver) =>
  resolver.resolve('slide.menu.hidden', slide.menu?.hidden).value !== true;

/** The menu's items from its entries, else the sections, else the listed slides. */
export function buildMenuItems(doc: CourseDocument, resolver: ProfileResolver): MenuItem[] {
  const slides = new Map(doc.slides.map((s) => [s.id, s]));
  const sections: any[] = (doc.sections ?? []).filter((s: any) => typeof s?.id === 'string');
  const sectionsById = new Map(sections.map((s) => [s.id, s]));
  const slideItem = (slide: SlideDoc, label?: unknown): MenuItem => ({
    label: blank(label) ? slideDisplayLabel(doc, resolver, slide) : (label as string),
    target: { kind: 'slide', slideId: slide.id },
    slideId: slide.id,
    sectionId: null,
    entersSlideId: slide.id,
    number: null,
    expanded: null,
    children: [],
  });
  const sectionItem = (section: any, label: unknown, children: MenuItem[], declared: unknown): MenuItem => ({
    label: blank(label) ? (blank(section.title) ? section.id : section.title) : (label as string),
    target: { kind: 'section', sectionId: section.id } as NavigationTarget,
    slideId: null,
    sectionId: section.id,
    entersSlideId: children.find((c) => c.entersSlideId)?.entersSlideId ?? null,
    number: null,
    expanded: children.length
      ? typeof declared === 'boolean'
        ? declared
        : resolver.resolve('menuEntry.expanded').value === true
      : null,
    children,
  });
  const listedSlidesOf = (section: any): MenuItem[] =>
    (section.slideIds ?? [])
      .map((id: string) => slides.get(id))
      .filter((s: SlideDoc | undefined): s is SlideDoc => !!s && listed(s, resolver))
      .map((s: SlideDoc) => slideItem(s));

  let items: MenuItem[];
  const entries = doc.player?.menu?.entries;
  if (Array.isArray(entries)) {
    const fromEntries = (list: any[]): MenuItem[] => {
      const out: MenuItem[] = [];
      for (const e of list) {
        if (typeof e?.slideId === 'string') {
          const s = slides.get(e.slideId);
          if (s && listed(s, resolver)) {
            const item = slideItem(s, e.label);
            if (Array.isArray(e.children) && e.children.length) {
              item.children = fromEntries(e.children);
              item.expanded = item.children.length
                ? typeof e.expanded === 'boolean'
                  ? e.expanded
                  : resolver.resolve('menuEntry.expanded', e.expanded).value === true
                : null;
            }
            out.push(item);
          }
        } else if (typeof e?.sectionId === 'string') {
          const section = sectionsById.get(e.sectionId);
          if (!section) continue;
          const children =
            Array.isArray(e.children) && e.children.length ? fromEntries(e.children) : listedSlidesOf(section);
          out.push(sectionItem(section, e.label, children, e.expanded));
        }
      }
      return out;
    };
    items = fromEntries(entries);
  } else if (sections.length) {
    items = [];
    const placed = new Set<string>();
    const emptyOnes: any[] = [];
    for (const section of sections)
      if (!(section.slideIds ?? []).some((id: string) => slides.has(id))) emptyOnes.push(section);
    const sectionOf = (slideId: string) => sections.find((s) => (s.slideIds ?? []).includes(slideId));
    for (const slide of doc.slides) {
      const section = sectionOf(slide.id);
      if (!section) {
        if (listed(slide, resolver)) items.push(slideItem(slide));
        continue;
      }
      if (placed.has(section.id)) continue;
      // Sections none of whose slides exist go before the first later section.
      const at = sections.indexOf(section);
      for (const e of emptyOnes.filter((x) => !placed.has(x.id) && sections.indexOf(x) < at)) {
        placed.add(e.id);
        items.push(sectionItem(e, undefined, [], undefined));
      }
      placed.add(section.id);
      items.push(
        sectionItem(section, undefined, listedSlidesOf(section), section.collapsed === true ? false : undefined),
      );
    }
    for (const e of emptyOnes) if (!placed.has(e.id)) items.push(sectionItem(e, undefined, [], undefined));
  } else {
    items = doc.slides.filter((s) => listed(s, resolver)).map((s) => slideItem(s));
  }

  if (doc.player?.menu?.style === 'flat') {
    const flat: MenuItem[] = [];
    const walk = (list: MenuItem[]) => {
      for (const i of list) {
        flat.push({ ...i, expanded: null, children: [] });
        walk(i.children);
      }
    };
    walk(items);
    items = flat;
  }
  if (resolver.resolve('player.menu.showSlideNumbers', doc.player?.menu?.showSlideNumbers).value === true) {
    let n = 0;
    const walk = (list: MenuItem[]) => {
      for (const i of list) {
        if (i.slideId) i.number = ++n;
        walk(i.children);
      }
    };
    walk(items);
  }
  return items;
}

export interface MenuDeps {
  owner: Document;
  doc: CourseDocument;
  resolver: ProfileResolver;
  labels: Labels;
  items: MenuItem[];
  signal: AbortSignal;
  navigate(target: NavigationTarget): void;
}

export interface MenuView {
  element: HTMLElement;
  items: MenuItem[];
  update(state: { currentSlideId: string | null; visitedSlideIds: readonly string[] }): void;
  links(): HTMLElement[];
}

let listCounter = 0;

/** The course menu: nested lists of rows with link and toggle buttons. */
export function createMenu(deps: MenuDeps): MenuView {
  const { owner: d, doc, resolver, labels, signal } = deps;
  const style = doc.player?.menu?.style;
  const nav = d.createElement('nav');
  nav.className = 'dm-menu';
  nav.setAttribute('aria-label', labels('courseMenu'));
  if (typeof style === 'string') nav.setAttribute('data-ccf-menu-style', style);
  const rows: Array<{ item: MenuItem; row: HTMLElement; link: HTMLElement; eyebrow: HTMLElement; base: string }> = [];
  const sectionIndex = (id: string) => (doc.sections ?? []).findIndex((s: any) => s?.id === id) + 1;
  const slideIndex = (id: string) => doc.slides.findIndex((s) => s.id === id) + 1;
  const slideNumberLabel = String(resolver.resolve('menu.slideNumberLabel').value);

  const list = (items: MenuItem[], depth: number): HTMLElement => {
    const ul = d.createElement('ul');
    ul.className = 'dm-menu-list';
    ul.setAttribute('data-ccf-menu-depth', String(depth));
    ul.id = `dm-menu-list-${++listCounter}`;
    items.forEach((item, i) => {
      const li = d.createElement('li');
      if (item.slideId) li.setAttribute('data-ccf-slide', item.slideId);
      else if (item.sectionId) li.setAttribute('data-ccf-section', item.sectionId);
      const row = d.createElement('div');
      row.className = 'dm-menu-row';
      row.setAttribute('data-ccf-menu-kind', item.slideId ? 'slide' : 'section');
      row.style.setProperty('--dm-menu-depth', String(depth));
      if (style === 'compact') row.style.paddingLeft = `${depth * 0.5}em`;
      const ordinal = item.sectionId
        ? sectionIndex(item.sectionId) || i + 1
        : item.slideId
          ? slideIndex(item.slideId) || i + 1
          : i + 1;
      const marker = d.createElement('span');
      marker.className = 'dm-menu-marker';
      marker.setAttribute('aria-hidden', 'true');
      const num = d.createElement('span');
      num.className = 'dm-menu-marker-number';
      num.textContent = String(ordinal);
      const play = d.createElement('span');
      play.className = 'dm-menu-marker-play';
      play.textContent = '▶';
      marker.append(num, play);
      const text = d.createElement('span');
      text.className = 'dm-menu-text';
      const eyebrow = d.createElement('span');
      eyebrow.className = 'dm-menu-eyebrow';
      eyebrow.setAttribute('aria-hidden', 'true');
      const base = item.sectionId
        ? fillLabel(labels('sectionNumber'), ordinal)
        : slideNumberLabel.replace('{n}', String(ordinal));
      eyebrow.textContent = base;
      const link = d.createElement('button');
      link.type = 'button';
      link.className = 'dm-menu-link';
      link.textContent = item.number !== null ? `${item.number}. ${item.label}` : item.label;
      if (blank(item.label) && item.slideId) link.setAttribute('aria-label', `Slide ${slideIndex(item.slideId)}`);
      link.addEventListener(
        'click',
        () => {
          if (link.getAttribute('aria-disabled') === 'true') return;
          deps.navigate(item.target);
        },
        { signal },
      );
      text.append(eyebrow, link);
      row.append(marker, text);
      li.append(row);
      if (item.children.length) {
        const child = list(item.children, depth + 1);
        const toggle = d.createElement('button');
        toggle.type = 'button';
        toggle.className = 'dm-menu-toggle';
        toggle.setAttribute('aria-controls', child.id);
        const named = !blank(item.label) && item.label !== (item.sectionId ?? item.slideId);
        const sync = (open: boolean) => {
          const word = labels(open ? 'collapse' : 'expand');
          toggle.textContent = word;
          toggle.setAttribute('aria-expanded', String(open));
          toggle.setAttribute('aria-label', named ? `${word}: ${item.label}` : word);
          child.hidden = !open;
        };
        let open = item.expanded !== false;
        sync(open);
        toggle.addEventListener(
          'click',
          () => {
            open = !open;
            sync(open);
          },
          { signal },
        );
        row.append(toggle);
        li.append(child);
      }
      rows.push({ item, row, link, eyebrow, base });
      ul.append(li);
    });
    return ul;
  };
  nav.append(list(deps.items, 0));

  const navigation = String(resolver.resolve('player.navigation', doc.player?.navigation).value);
  return {
    element: nav,
    items: deps.items,
    links: () => rows.map((r) => r.link),
    update({ currentSlideId, visitedSlideIds }) {
      const visited = new Set(visitedSlideIds);
      let seenCurrent = false;
      let markedNext = false;
      for (const r of rows) {
        const current = r.item.slideId !== null && r.item.slideId === currentSlideId;
        if (current) r.link.setAttribute('aria-current', 'page');
        else r.link.removeAttribute('aria-current');
        r.row.toggleAttribute('data-ccf-current', current);
        r.row.toggleAttribute('data-ccf-visited', r.item.slideId !== null && visited.has(r.item.slideId));
        const enters = r.item.entersSlideId;
        const refused =
          enters !== null && (navigation === 'locked' || (navigation === 'restricted' && !visited.has(enters)));
        if (refused) r.link.setAttribute('aria-disabled', 'true');
        else r.link.removeAttribute('aria-disabled');
        let eyebrow = r.base;
        if (current) eyebrow += ` · ${labels('nowPlaying')}`;
        else if (seenCurrent && !markedNext && r.item.slideId) {
          eyebrow += ` · ${labels('upNext')}`;
          markedNext = true;
        }
        r.eyebrow.textContent = eyebrow;
        if (current) seenCurrent = true;
      }
    },
  };
}
