// Opening a search result: the Player properties dialog and its group when it lies there, every
// enclosing disclosure, then the control scrolled to the centre, highlighted and focused.
import type { IndexEntry } from './sections';
import { labelText, ownText } from './sections';

const CONTROL = 'input, select, textarea, button, [tabindex]:not([tabindex="-1"])';
const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The control a label stands for: its target, the first control after a settings label, or itself. */
export function controlOf(label: Element): HTMLElement {
  if (label instanceof HTMLLabelElement) {
    const target = label.control ?? label.querySelector<HTMLElement>(CONTROL);
    if (target instanceof HTMLElement) return target;
  }
  if (label.matches(CONTROL)) return label as HTMLElement;
  if (label.matches('[data-settings-label]')) {
    const scope = label.parentElement;
    if (scope) {
      const all = Array.from(scope.querySelectorAll<HTMLElement>(CONTROL));
      const after = all.find((c) => label.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING);
      if (after) return after;
    }
  }
  return label as HTMLElement;
}

function findAgain(root: Element, entry: IndexEntry): Element | undefined {
  if (entry.element?.isConnected) return entry.element;
  const forId = entry.element instanceof HTMLLabelElement ? entry.element.htmlFor : '';
  if (forId) {
    const hit = root.querySelector(`label[for="${CSS.escape(forId)}"]`);
    if (hit) return hit;
  }
  return Array.from(
    root.querySelectorAll('label, legend, h3, h4, summary, dt, [data-settings-label], [data-open-player-properties]'),
  ).find((el) => labelText(ownText(el)) === entry.label);
}

export async function openSettingResult(root: Element, entry: IndexEntry, openPlayer: () => void): Promise<void> {
  let el = findAgain(root, entry);
  if (!el) return;
  const player = el.closest('[data-player-properties]');
  if (player instanceof HTMLDialogElement) {
    if (!player.open) {
      openPlayer();
      for (let i = 0; i < 40 && !(player.open && player.contains(document.activeElement)); i++) await wait(25);
    }
    const group = el.closest<HTMLElement>('[data-player-group]');
    if (group?.hidden)
      player.querySelector<HTMLElement>(`[data-player-group-tab="${group.dataset.playerGroup}"]`)?.click();
    await wait(0);
  }
  el = findAgain(root, entry) ?? el;
  for (let d = el.parentElement?.closest('details'); d; d = d.parentElement?.closest('details') ?? null) d.open = true;
  const control = controlOf(el);
  control.scrollIntoView?.({ block: 'center' });
  el.classList.add('dm-settings-highlight');
  setTimeout(() => el?.classList.remove('dm-settings-highlight'), 2000);
  const usable = !(control as HTMLInputElement).disabled;
  if (usable) control.focus();
  else {
    (el as HTMLElement).tabIndex = -1;
    (el as HTMLElement).focus();
  }
}
