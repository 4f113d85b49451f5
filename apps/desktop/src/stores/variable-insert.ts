// Which text field a variable may be inserted into, and how to open its variable picker.
import { defineStore } from 'pinia';
import { computed, shallowRef } from 'vue';

export interface VariableInsertTarget {
  element: HTMLElement;
  open: () => void;
}

/** Chrome that serves a text field: moving focus there keeps the field as the insert target. */
export const INSERT_CHROME =
  '[data-ribbon-panel], .dm-ribbon-tabs, [data-command-search], [data-variable-picker], [data-direct-format], [data-direct-link], [data-text-format-panel], [data-command-popup], [role="menu"]';

let listening = false;

export const useVariableInsertStore = defineStore('variable-insert', () => {
  const target = shallowRef<VariableInsertTarget | null>(null);
  const available = computed(() => target.value !== null && target.value.element.isConnected);

  function installFocusWatch() {
    if (listening || typeof document === 'undefined') return;
    listening = true;
    document.addEventListener(
      'focusin',
      (event) => {
        const current = target.value;
        const el = event.target;
        if (!current || !(el instanceof Element)) return;
        if (current.element.contains(el) || el.closest(INSERT_CHROME)) return;
        target.value = null;
      },
      true,
    );
  }

  function register(next: VariableInsertTarget): () => void {
    installFocusWatch();
    target.value = next;
    return () => {
      if (target.value === next) target.value = null;
    };
  }

  function open(): boolean {
    const current = target.value;
    if (!current) return false;
    if (!current.element.isConnected) {
      target.value = null;
      return false;
    }
    current.open();
    return true;
  }

  return { target, available, register, open };
});
