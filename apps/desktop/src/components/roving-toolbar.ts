// A row of buttons that is one Tab stop: arrow keys, Home and End move between its buttons, and
// Tab comes back to the one used last. Buttons marked aria-disabled stay in the row, so their
// reason can still be read and shown; natively disabled ones are skipped.
import type { Directive } from 'vue';

const state = new WeakMap<HTMLElement, { current: HTMLElement | null; observer: MutationObserver; off: () => void }>();

function buttonsOf(row: HTMLElement): HTMLElement[] {
  return [...row.querySelectorAll<HTMLElement>('button, [role="button"]')].filter(
    (b) => !b.hidden && !(b as HTMLButtonElement).disabled && b.closest('[data-roving-toolbar]') === row,
  );
}

/** Gives the one Tab stop to the remembered button, else the first. */
export function syncToolbar(row: HTMLElement): void {
  const s = state.get(row);
  const buttons = buttonsOf(row);
  const current = s?.current && buttons.includes(s.current) ? s.current : (buttons[0] ?? null);
  if (s) s.current = current;
  for (const b of buttons) {
    const want = b === current ? '0' : '-1';
    if (b.getAttribute('tabindex') !== want) b.setAttribute('tabindex', want);
  }
}

function keyStep(row: HTMLElement, e: KeyboardEvent) {
  if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.defaultPrevented) return;
  const buttons = buttonsOf(row);
  const at = buttons.indexOf(e.target as HTMLElement);
  if (at < 0) return;
  const n = buttons.length;
  const to =
    e.key === 'ArrowRight'
      ? (at + 1) % n
      : e.key === 'ArrowLeft'
        ? (at - 1 + n) % n
        : e.key === 'Home'
          ? 0
          : e.key === 'End'
            ? n - 1
            : -1;
  if (to < 0) return;
  e.preventDefault();
  buttons[to]!.focus();
}

export const vRovingToolbar: Directive<HTMLElement> = {
  mounted(row) {
    row.setAttribute('data-roving-toolbar', '');
    const onFocus = (e: FocusEvent) => {
      const s = state.get(row);
      const target = e.target as HTMLElement;
      if (!s || !buttonsOf(row).includes(target)) return;
      s.current = target;
      syncToolbar(row);
    };
    const onKey = (e: KeyboardEvent) => keyStep(row, e);
    row.addEventListener('focusin', onFocus);
    row.addEventListener('keydown', onKey);
    // Buttons come and go (and turn disabled) with the editor's state.
    const observer = new MutationObserver(() => syncToolbar(row));
    observer.observe(row, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ['disabled', 'hidden'],
    });
    state.set(row, {
      current: null,
      observer,
      off: () => {
        row.removeEventListener('focusin', onFocus);
        row.removeEventListener('keydown', onKey);
      },
    });
    syncToolbar(row);
  },
  unmounted(row) {
    const s = state.get(row);
    s?.observer.disconnect();
    s?.off();
    state.delete(row);
  },
};
