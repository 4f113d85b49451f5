// Shared behaviour of the editor's modal dialogs: remember focus, open modally, restore on close.
import { nextTick, onBeforeUnmount, ref, watch, type Ref } from 'vue';

import { isTabKey } from '../commands/keys';

export function useModalDialog(open: () => boolean, onOpen: () => void) {
  const dialog: Ref<HTMLDialogElement | undefined> = ref();
  let remembered: Element | null = null;
  watch(
    open,
    async (now) => {
      if (now) {
        remembered = document.activeElement;
        await nextTick();
        const el = dialog.value;
        if (el && !el.open) {
          if (typeof el.showModal === 'function') el.showModal();
          else el.setAttribute('open', '');
        }
        onOpen();
      } else {
        const el = dialog.value;
        if (el?.open) el.close();
        await nextTick();
        if (!document.querySelector('dialog[open]') && remembered instanceof HTMLElement) remembered.focus();
        remembered = null;
      }
    },
    { immediate: true },
  );
  onBeforeUnmount(() => {
    if (dialog.value?.open) dialog.value.close();
  });
  return dialog;
}

/** Keeps Tab and Shift+Tab inside the dialog. */
export function trapTab(e: KeyboardEvent, root: HTMLElement | undefined): void {
  if (!isTabKey(e) || !root) return;
  const list = [
    ...root.querySelectorAll<HTMLElement>('button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])'),
  ].filter((el) => !el.hasAttribute('disabled'));
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement as HTMLElement);
  const next = e.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at >= list.length - 1 ? 0 : at + 1;
  e.preventDefault();
  list[next]!.focus();
}
