// What both recovery dialogs do while open: a modal dialog, a minute clock for "Today hh:mm",
// focus on the first usable button, and focus handed back when they close.
import { nextTick, onBeforeUnmount, ref, watch, type Ref } from 'vue';

export function useRecoveryDialogState(open: () => boolean, dialog: Ref<HTMLDialogElement | undefined>) {
  const now = ref(new Date());
  let ticker: ReturnType<typeof setInterval> | undefined;
  let returnFocus: Element | null = null;

  watch(
    open,
    async (isOpen) => {
      if (isOpen) {
        returnFocus = document.activeElement;
        now.value = new Date();
        ticker = setInterval(() => (now.value = new Date()), 60_000);
        await nextTick();
        if (dialog.value && !dialog.value.open) dialog.value.showModal();
        dialog.value?.querySelector<HTMLButtonElement>('button:not([disabled])')?.focus();
      } else {
        if (ticker) clearInterval(ticker);
        ticker = undefined;
        dialog.value?.close();
        const back = returnFocus;
        returnFocus = null;
        if (back instanceof HTMLElement && back.isConnected && !document.querySelector('dialog[open]')) back.focus();
      }
    },
    { immediate: true },
  );
  onBeforeUnmount(() => {
    if (ticker) clearInterval(ticker);
  });
  return { now };
}
