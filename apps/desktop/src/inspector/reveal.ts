// Bringing a setting's control into view: open what hides it, focus it and flash it.
export const FOUND_CLASS = 'dm-setting-found';
export const FOUND_MS = 1600;
export const SECTION_OPEN_EVENT = 'dm-inspector-section-open';

const FOCUSABLE =
  'input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), [tabindex]:not([tabindex="-1"])';
const timers = new WeakMap<Element, ReturnType<typeof setTimeout>>();

function isFocusable(el: HTMLElement): boolean {
  return el.matches(FOCUSABLE) && !(el as HTMLInputElement).disabled;
}

export function revealSetting(element: HTMLElement, highlight: boolean): HTMLElement {
  for (let at: HTMLElement | null = element.parentElement; at; at = at.parentElement) {
    if (at instanceof HTMLDetailsElement && !at.open) at.open = true;
    if (at.hasAttribute('data-inspector-section-body') && at.hidden) {
      at.hidden = false;
      at.closest('[data-inspector-section]')?.dispatchEvent(new CustomEvent(SECTION_OPEN_EVENT, { bubbles: false }));
    }
  }
  const target = isFocusable(element) ? element : (element.querySelector<HTMLElement>(FOCUSABLE) ?? element);
  target.scrollIntoView?.({ block: 'center' });
  target.focus({ preventScroll: true });
  if (highlight) {
    target.classList.remove(FOUND_CLASS);
    void target.offsetWidth;
    target.classList.add(FOUND_CLASS);
    const old = timers.get(target);
    if (old) clearTimeout(old);
    timers.set(
      target,
      setTimeout(() => target.classList.remove(FOUND_CLASS), FOUND_MS),
    );
  }
  return target;
}
