// Widgets the editor builds out of ordinary objects and layers: roles, names, states, id links and arrow keys from
// the template record each part carries. What a click does stays with the course's triggers.
import type { ObjectDoc } from '../doc';
import type { RenderOptions } from '../render/options';

export const TEMPLATE_FAMILIES = [
  'cards',
  'tabs',
  'accordion',
  'carousel',
  'clickToReveal',
  'timeline',
  'process',
  'stackCards',
  'certificate',
] as const;
export const TEMPLATE_ROLES = [
  'container',
  'card',
  'tab',
  'tabpanel',
  'accordionHeader',
  'accordionPanel',
  'carouselDeck',
  'carouselPrev',
  'carouselNext',
  'revealTrigger',
  'revealPanel',
  'timelineNode',
  'timelinePanel',
  'processStep',
  'processPanel',
  'processPrev',
  'processNext',
] as const;

export interface TemplateRecord {
  family: (typeof TEMPLATE_FAMILIES)[number];
  role: (typeof TEMPLATE_ROLES)[number];
  label?: string;
  controlsId?: string;
  controlsLayerId?: string;
  labelledById?: string;
  deckId?: string;
  index?: number;
  count?: number;
  siblingIds?: string[];
}

const TEXT_FIELDS = ['label', 'controlsId', 'controlsLayerId', 'labelledById', 'deckId'] as const;
const nonEmpty = (v: unknown) => typeof v === 'string' && v.length > 0;

/** The template record of an object or layer, or undefined when any field is out of shape. */
export function readMeta(vendorExtensions: unknown): TemplateRecord | undefined {
  const m = (vendorExtensions as any)?.dunmarrow?.widgetTemplate;
  if (!m || typeof m !== 'object') return undefined;
  if (!(TEMPLATE_FAMILIES as readonly string[]).includes(m.family)) return undefined;
  if (!(TEMPLATE_ROLES as readonly string[]).includes(m.role)) return undefined;
  for (const f of TEXT_FIELDS) if (m[f] !== undefined && !nonEmpty(m[f])) return undefined;
  if (m.index !== undefined && !(Number.isInteger(m.index) && m.index >= 0)) return undefined;
  if (m.count !== undefined && !(Number.isInteger(m.count) && m.count >= 1)) return undefined;
  if (m.siblingIds !== undefined && !(Array.isArray(m.siblingIds) && m.siblingIds.every(nonEmpty))) return undefined;
  return m as TemplateRecord;
}

const safe = (t: string) => t.replace(/[^A-Za-z0-9_-]/g, '_');
const scopeOf = (options: RenderOptions) => safe(options.widgetScope ?? options.groupScope ?? '');
export const templateId = (prefix: string, options: RenderOptions, id: string) =>
  `${prefix}${scopeOf(options)}-${safe(id)}`;

const ROLE_ATTR = 'data-dm-widget-role';
const CONTROL_ROLES = ['accordionHeader', 'revealTrigger', 'timelineNode', 'processStep'];
const PANEL_ROLES = ['accordionPanel', 'revealPanel', 'timelinePanel', 'processPanel'];
const noModifier = (e: KeyboardEvent) => !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && !e.isComposing;

function hiddenOrInert(el: HTMLElement, stop: Element): boolean {
  for (let n: HTMLElement | null = el; n && n !== stop; n = n.parentElement)
    if (n.hidden || n.style.display === 'none' || n.hasAttribute('inert')) return true;
  return false;
}

/** Moves focus to a sibling button of the same role in the enclosing group; `activate` also clicks it. */
export function focusSiblingButton(
  frame: HTMLElement,
  role: string,
  direction: 'first' | 'last' | 'next' | 'prev',
  activate: boolean,
): HTMLButtonElement | null {
  const group = frame.closest<HTMLElement>('.dm-group-content');
  if (!group) return null;
  const all = [...group.querySelectorAll<HTMLButtonElement>(`button[${ROLE_ATTR}="${role}"]`)].filter(
    (b) => !b.disabled && !hiddenOrInert(b, group),
  );
  if (!all.length) return null;
  const current = [...frame.querySelectorAll<HTMLButtonElement>('button')].find((b) => all.includes(b)) ?? null;
  const i = current ? all.indexOf(current) : 0;
  const n = all.length;
  const j =
    direction === 'first' ? 0 : direction === 'last' ? n - 1 : direction === 'next' ? (i + 1) % n : (i - 1 + n) % n;
  const target = all[j]!;
  target.focus();
  if (activate && target !== current) target.click();
  return target;
}

/** The direct member frames of the group whose content holds `frame`. */
function groupMembers(frame: HTMLElement): HTMLElement[] {
  const group = frame.closest<HTMLElement>('.dm-group-content');
  if (!group) return [];
  return [...group.children].filter((c): c is HTMLElement => c.hasAttribute('data-ccf-object'));
}

function clickMember(frame: HTMLElement, family: string, role: string): void {
  for (const m of groupMembers(frame)) {
    if (m.getAttribute('data-dm-widget-family') !== family || m.getAttribute(ROLE_ATTR) !== role) continue;
    const b = m.querySelector<HTMLButtonElement>('button');
    if (!b || b.disabled) return;
    b.focus();
    b.click();
    return;
  }
}

/** Semantics of one template object's frame; returns the clean-up. */
export function bindTemplateWidgetObjectSemantics(
  source: ObjectDoc,
  frame: HTMLElement,
  content: HTMLElement | null,
  options: RenderOptions,
): () => void {
  const meta = readMeta(source.vendorExtensions);
  if (!meta) return () => undefined;
  const { family, role } = meta;
  frame.setAttribute('data-dm-widget-family', family);
  frame.setAttribute(ROLE_ATTR, role);
  // A group's buttons belong to its members, which bind their own.
  const button =
    content instanceof HTMLButtonElement
      ? content
      : source.type === 'group'
        ? null
        : frame.querySelector<HTMLButtonElement>('button');
  button?.setAttribute(ROLE_ATTR, role);
  const cleanups: Array<() => void> = [];
  const stateName = () => options.states?.name(source.id) ?? source.initialState ?? null;
  const watch = (update: () => void) => {
    update();
    const off = options.states?.subscribe(source.id, update);
    if (off) cleanups.push(off);
  };
  const keys = (el: HTMLElement, fn: (e: KeyboardEvent) => void) => {
    el.addEventListener('keydown', fn);
    cleanups.push(() => el.removeEventListener('keydown', fn));
  };
  const moves = (el: HTMLElement, activate: boolean) =>
    keys(el, (e) => {
      if (!noModifier(e)) return;
      const dir =
        e.key === 'ArrowRight' || e.key === 'ArrowDown'
          ? 'next'
          : e.key === 'ArrowLeft' || e.key === 'ArrowUp'
            ? 'prev'
            : e.key === 'Home'
              ? 'first'
              : e.key === 'End'
                ? 'last'
                : null;
      if (!dir) return;
      e.preventDefault();
      focusSiblingButton(frame, role, dir, activate);
    });
  const label = meta.label;
  const id = (prefix: string, of: string) => templateId(prefix, options, of);

  if (role === 'container') {
    if (family === 'certificate' || family === 'carousel' || family === 'stackCards')
      frame.setAttribute('role', 'region');
    if (family === 'tabs') frame.setAttribute('role', 'tablist');
    if (family === 'carousel') frame.setAttribute('aria-roledescription', 'carousel');
    if (family === 'stackCards') frame.setAttribute('aria-roledescription', 'card stack');
    if (label && ['certificate', 'tabs', 'carousel', 'stackCards'].includes(family))
      frame.setAttribute('aria-label', label);
    if (source.type === 'group' && (family === 'carousel' || family === 'stackCards')) {
      const members = (source.children ?? []).map((o: any) => ({ o, m: readMeta(o?.vendorExtensions) }));
      const decks = members.filter(
        (x: any) => x.m?.family === family && x.m.role === 'carouselDeck' && nonEmpty(x.o?.id),
      );
      const deck = decks.length === 1 ? id('dm-wpanel-', decks[0]!.o.id) : null;
      for (const { o, m } of members) {
        if (m?.family !== family || (m.role !== 'carouselPrev' && m.role !== 'carouselNext')) continue;
        const f = content?.querySelector(`[data-ccf-object="${cssEscape(String(o.id))}"]`);
        const b = f?.querySelector('button');
        if (!b) continue;
        if (deck) b.setAttribute('aria-controls', deck);
        else b.removeAttribute('aria-controls');
      }
    }
  } else if (role === 'card' && family === 'cards') {
    if (button) {
      // A state repaint redraws the button's own attributes, so everything is written again each time.
      watch(() => {
        button.setAttribute('role', 'button');
        if (label) button.setAttribute('aria-label', label);
        button.setAttribute('aria-pressed', String(stateName() === 'Back'));
      });
      moves(button, false);
    }
  } else if (role === 'tab' && family === 'tabs') {
    frame.removeAttribute('role');
    frame.removeAttribute('aria-label');
    if (button) {
      button.id = id('dm-wtab-', source.id);
      watch(() => {
        button.setAttribute('role', 'tab');
        if (label) button.setAttribute('aria-label', label);
        const selected = stateName() === 'Selected';
        button.setAttribute('aria-selected', String(selected));
        if (selected && meta.controlsLayerId)
          button.setAttribute('aria-controls', id('dm-wtabpanel-', meta.controlsLayerId));
        else button.removeAttribute('aria-controls');
        if (!options.excludeFocus) button.tabIndex = selected ? 0 : -1;
      });
      moves(button, true);
    }
  } else if (CONTROL_ROLES.includes(role)) {
    if (button) {
      button.id = id('dm-wctrl-', source.id);
      if (meta.controlsId) button.setAttribute('aria-controls', id('dm-wpanel-', meta.controlsId));
      watch(() => {
        if (label) button.setAttribute('aria-label', label);
        button.setAttribute('aria-expanded', String(stateName() === 'Selected'));
      });
      moves(button, false);
    }
  } else if (PANEL_ROLES.includes(role)) {
    frame.id = id('dm-wpanel-', source.id);
    frame.setAttribute('role', 'region');
    if (meta.labelledById) frame.setAttribute('aria-labelledby', id('dm-wctrl-', meta.labelledById));
    if (label) frame.setAttribute('aria-label', label);
  } else if (role === 'processPrev' || role === 'processNext' || role === 'carouselPrev' || role === 'carouselNext') {
    const kind = role.startsWith('process') ? 'process' : 'carousel';
    if (button)
      keys(button, (e) => {
        if (!noModifier(e) || (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight')) return;
        e.preventDefault();
        clickMember(frame, family, `${kind}${e.key === 'ArrowLeft' ? 'Prev' : 'Next'}`);
      });
  } else if (role === 'carouselDeck' && (family === 'carousel' || family === 'stackCards')) {
    frame.id = id('dm-wpanel-', source.id);
    if (family === 'stackCards') frame.style.boxShadow = '4px 4px 0 #E2E8F0, 8px 8px 0 #CBD5E1';
    frame.setAttribute('role', 'group');
    frame.setAttribute('aria-roledescription', family === 'carousel' ? 'slide' : 'card');
    frame.setAttribute('aria-live', 'polite');
    frame.setAttribute('aria-atomic', 'true');
    const states: any[] = Array.isArray(source.states) ? source.states : [];
    watch(() => {
      const at = states.findIndex((s) => s?.name === stateName());
      const total = meta.count ?? (states.length || 1);
      frame.setAttribute('aria-label', `${at < 0 ? 1 : at + 1} of ${total}`);
    });
  }
  return () => {
    for (const c of cleanups.splice(0)) c();
  };
}

/** A shown layer that is a template tab panel gets its id, role and label link. */
export function bindTemplateWidgetLayerSemantics(layer: any, element: HTMLElement, options: RenderOptions): void {
  const meta = readMeta(layer?.vendorExtensions);
  if (!meta || meta.family !== 'tabs' || meta.role !== 'tabpanel') return;
  element.id = templateId('dm-wtabpanel-', options, String(layer.id));
  element.setAttribute('role', 'tabpanel');
  element.setAttribute('data-dm-widget-family', meta.family);
  element.setAttribute(ROLE_ATTR, meta.role);
  if (meta.labelledById) element.setAttribute('aria-labelledby', templateId('dm-wtab-', options, meta.labelledById));
  if (!options.excludeFocus) element.tabIndex = 0;
}

function cssEscape(id: string): string {
  return typeof CSS !== 'undefined' && CSS.escape ? CSS.escape(id) : id.replace(/["\\]/g, '\\$&');
}
