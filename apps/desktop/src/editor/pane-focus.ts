// The editor's panes as the keyboard meets them: F6 and Shift+F6 go round them, and focus that
// lost its element (a closed dialog's opener, a slide entry drawn again) lands back in its pane.
import { useTextFormatHome } from './ribbon/text-format-home';

export interface Pane {
  name: 'ribbon' | 'slides' | 'stage' | 'inspector' | 'timeline';
  root: string;
  /** Where the pane's focus goes first, before its first focusable control. */
  preferred: string[];
}

/** In the order F6 visits them. */
export const PANES: readonly Pane[] = [
  {
    name: 'ribbon',
    root: '[data-region="header"]',
    preferred: ['.dm-ribbon [role="tab"][aria-selected="true"]', '.dm-ribbon [role="tab"][tabindex="0"]'],
  },
  { name: 'slides', root: '#dm-slides-panel', preferred: ['.dm-slides-panel__entry[aria-current="true"]'] },
  {
    name: 'stage',
    root: '[data-region="stage"]',
    preferred: ['[data-stage-viewport]', '.dm-empty-state .dm-button--primary'],
  },
  { name: 'inspector', root: '#dm-inspector-panel', preferred: ['[role="tab"][aria-selected="true"]'] },
  { name: 'timeline', root: '.dm-timeline-region', preferred: [] },
];

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function usable(el: HTMLElement): boolean {
  if ((el as HTMLButtonElement).disabled || el.tabIndex < 0 || el.closest('[inert]')) return false;
  return el.getClientRects().length > 0;
}

/** The element the pane's focus goes to, if the pane is shown and holds one. */
export function paneTarget(doc: Document, pane: Pane): HTMLElement | undefined {
  const root = doc.querySelector<HTMLElement>(pane.root);
  if (!root || root.closest('[inert]') || root.getClientRects().length === 0) return undefined;
  for (const css of pane.preferred) {
    const el = root.querySelector<HTMLElement>(css);
    if (el && usable(el)) return el;
  }
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].find(usable);
}

export function paneOf(el: Element | null): Pane | undefined {
  return el ? PANES.find((p) => el.closest(p.root)) : undefined;
}

function modalOpen(doc: Document): boolean {
  return !!doc.querySelector(
    'dialog[open], [role="dialog"][aria-modal="true"], [role="alertdialog"], .dm-context-menu-layer',
  );
}

/** Moves the focus to the next (or previous) shown pane; says whether it moved. */
export function cyclePanes(doc: Document, backwards: boolean): boolean {
  const here = paneOf(doc.activeElement);
  const start = here ? PANES.indexOf(here) : backwards ? PANES.length : -1;
  for (let step = 1; step <= PANES.length; step++) {
    const at = (start + (backwards ? -step : step) + PANES.length * 2) % PANES.length;
    const pane = PANES[at]!;
    if (pane === here) continue;
    const target = paneTarget(doc, pane);
    if (target) {
      target.focus();
      return true;
    }
  }
  return false;
}

/** With text on the stage selected, F6 goes to the Text tab's font name instead of the next pane. */
function textOnStage(doc: Document): boolean {
  const active = doc.activeElement;
  return !!active?.closest('[data-stage-viewport]') && !!doc.querySelector('.dm-ribbon [role="tab"][data-tab="Text"]');
}

export function installPaneCycle(doc: Document = document): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'F6' || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented || modalOpen(doc)) return;
    e.preventDefault();
    if (!e.shiftKey && textOnStage(doc)) {
      useTextFormatHome().focus('fontFamily');
      return;
    }
    cyclePanes(doc, e.shiftKey);
  };
  doc.addEventListener('keydown', onKey);
  return () => doc.removeEventListener('keydown', onKey);
}

/**
 * When the focused element leaves the page (its dialog closed, its entry was drawn again), the
 * focus would fall to the page body; it goes to the pane it was in instead, else the stage.
 */
export function installFocusKeeper(doc: Document = document): () => void {
  let last: { el: Element; pane: Pane | undefined } | undefined;
  const onFocus = (e: FocusEvent) => {
    if (e.target instanceof Element) last = { el: e.target, pane: paneOf(e.target) };
  };
  let queued = false;
  const check = () => {
    queued = false;
    if (!last || last.el.isConnected) return;
    const active = doc.activeElement;
    if (active && active !== doc.body && active !== doc.documentElement) return;
    if (modalOpen(doc)) return;
    const stage = PANES.find((p) => p.name === 'stage')!;
    const target = (last.pane && paneTarget(doc, last.pane)) ?? paneTarget(doc, stage);
    target?.focus({ preventScroll: true });
  };
  // Checked after the frame's changes are in, so a pane drawn again in the same turn is found.
  const observer = new MutationObserver(() => {
    if (!queued && last && !last.el.isConnected) {
      queued = true;
      requestAnimationFrame(check);
    }
  });
  doc.addEventListener('focusin', onFocus);
  observer.observe(doc.body, { childList: true, subtree: true });
  return () => {
    doc.removeEventListener('focusin', onFocus);
    observer.disconnect();
  };
}
