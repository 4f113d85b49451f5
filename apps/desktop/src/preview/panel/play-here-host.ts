// The shell's side of Play here: where the box goes, and stopping it when the course, the slide,
// preview or editing moves on.
import { shallowRef, watch } from 'vue';

export interface PlayHereTarget {
  slideId: string;
  objectId: string;
  rect: { left: number; top: number; width: number; height: number };
}

export function usePlayHereHost(deps: {
  slideId: () => string | undefined;
  /** Anything whose change stops a running Play here (course revision, slide, preview, editing). */
  stopWhen: () => unknown[];
  status: (text: string) => void;
  page?: Document;
}) {
  const active = shallowRef<PlayHereTarget | null>(null);
  const page = deps.page ?? document;

  function start(objectId: string): void {
    const slideId = deps.slideId();
    if (!slideId || !objectId) return;
    const placeholder = [...page.querySelectorAll('[data-edit-object]')].find(
      (el) => el.getAttribute('data-edit-object') === objectId,
    );
    const box = placeholder?.getBoundingClientRect();
    const rect =
      box && box.width > 0 && box.height > 0
        ? { left: box.left, top: box.top, width: box.width, height: box.height }
        : { left: 40, top: 40, width: 480, height: 320 };
    active.value = { slideId, objectId, rect };
  }

  function stop(message: string | null): void {
    active.value = null;
    if (message) deps.status(message);
  }

  watch(deps.stopWhen, () => {
    active.value = null;
  });

  return { active, start, stop };
}
