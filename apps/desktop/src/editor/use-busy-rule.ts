import { computed, ref } from 'vue';

import { isTypingControl } from '../commands/keys';
import { editorDialogOpen } from '../dialogs/editor-dialogs';
import { insertDialogOpen } from '../dialogs/insert/insert-dialogs';
import type { ShellState } from './shell-state';

/** When the window takes no new step (busy), which dialog blocks it, and when the person is busy in it. */
export function useBusyRule({ flags, leaveState, newCourseAnswer }: ShellState) {
  const pressedPointers = new Set<number>();
  const pointerPressed = ref(false);
  const focusTyping = ref(false);

  const modalOpen = computed(
    () =>
      flags.shortcutsOpen ||
      flags.settingsOpen ||
      leaveState.value?.open === true ||
      newCourseAnswer.value !== undefined ||
      editorDialogOpen.value ||
      insertDialogOpen(),
  );
  const busy = computed(() => flags.saving || flags.opening || flags.importing || flags.askingLeave || flags.leaving);
  /** The person is busy in the window: typing, pressing, or inside a dialog. */
  const personBusy = computed(
    () =>
      modalOpen.value ||
      flags.searchOpen ||
      flags.editing ||
      focusTyping.value ||
      pointerPressed.value ||
      flags.previewing ||
      busy.value,
  );

  const onFocus = () => {
    focusTyping.value = isTypingControl(document.activeElement);
  };
  const onPointerDown = (e: PointerEvent) => {
    pressedPointers.add(e.pointerId);
    pointerPressed.value = true;
  };
  const onPointerUp = (e: PointerEvent) => {
    pressedPointers.delete(e.pointerId);
    pointerPressed.value = pressedPointers.size > 0;
  };

  /** Follows focus into typing controls; answers the way to stop. */
  function followFocus(): () => void {
    document.addEventListener('focusin', onFocus);
    document.addEventListener('focusout', onFocus);
    return () => {
      document.removeEventListener('focusin', onFocus);
      document.removeEventListener('focusout', onFocus);
    };
  }

  /** Follows pressed pointers anywhere in the window; answers the way to stop. */
  function followPointers(): () => void {
    window.addEventListener('pointerdown', onPointerDown, true);
    window.addEventListener('pointerup', onPointerUp, true);
    window.addEventListener('pointercancel', onPointerUp, true);
    return () => {
      window.removeEventListener('pointerdown', onPointerDown, true);
      window.removeEventListener('pointerup', onPointerUp, true);
      window.removeEventListener('pointercancel', onPointerUp, true);
    };
  }

  /**
   * Reads the focus again: a focused control that is removed from the page (a dialog closing)
   * sends no focus event, so the last reading can be stale.
   */
  function refreshFocus(): void {
    if (typeof document !== 'undefined') onFocus();
  }

  return { modalOpen, busy, personBusy, followFocus, followPointers, refreshFocus };
}

export type BusyRule = ReturnType<typeof useBusyRule>;
