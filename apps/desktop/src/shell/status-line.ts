// The shell's one status line: every assignment counts, and each text stays for a time that
// grows with its length.
import { computed, ref } from 'vue';

export function statusDuration(text: string): number {
  return Math.min(15000, Math.max(6000, 60 * text.length));
}

export function createStatusLine() {
  const text = ref('');
  const counter = ref(0);
  const seen = ref(0);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let paused = false;

  function clear() {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  }

  function arm() {
    clear();
    if (paused) return;
    const at = counter.value;
    timer = setTimeout(() => {
      timer = undefined;
      if (counter.value === at) seen.value = at;
    }, statusDuration(text.value));
  }

  function show(message: string) {
    text.value = message;
    counter.value += 1;
    arm();
  }

  return {
    text,
    counter,
    visible: computed(() => counter.value > seen.value),
    show,
    pause() {
      paused = true;
      clear();
    },
    resume() {
      paused = false;
      if (counter.value > seen.value) arm();
    },
    dismiss() {
      clear();
      seen.value = counter.value;
    },
    stop: clear,
  };
}

export type StatusLine = ReturnType<typeof createStatusLine>;

/** What an error reads as in the status line. */
export function errorText(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error.trim() !== '') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    const m = (error as { message: string }).message;
    if (m.trim() !== '') return m;
  }
  return fallback;
}
