// The last theme change with its undo, and restyling the plain objects to follow the theme.
import { applyCourseLook, type OperationLogEntry } from '@dunmarrow/ops';
import { defineStore } from 'pinia';
import { computed, shallowRef, watch } from 'vue';

import { useDocumentStore } from '../../stores/document';

export interface ThemeToast {
  message: string;
  entry: OperationLogEntry | undefined;
}

export const CHOOSE_SLIDE = 'Choose a slide first.';

export const useThemeToastStore = defineStore('themeToast', () => {
  const documents = useDocumentStore();
  const toast = shallowRef<ThemeToast | null>(null);
  const canUndo = computed(() => {
    void documents.changes;
    const entry = toast.value?.entry;
    const log = documents.log;
    return entry !== undefined && log.cursor > 0 && log.entries[log.cursor - 1] === entry;
  });
  watch(
    () => documents.doc,
    () => (toast.value = null),
  );

  const show = (next: ThemeToast) => void (toast.value = next);
  function undo(): boolean {
    if (!canUndo.value) return false;
    const undone = documents.undo();
    if (undone) toast.value = null;
    return undone;
  }
  const dismiss = () => void (toast.value = null);
  return { toast, canUndo, show, undo, dismiss };
});

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The sentence for a restyle: nothing to do, or the label with the skipped objects counted. */
export function restyleMessage(scope: 'slide' | 'course', label: string, changed: boolean, skipped: number): string {
  if (!changed) return `No plain objects to restyle ${scope === 'slide' ? 'on this slide' : 'in the course'}.`;
  const kept =
    skipped > 0
      ? ` ${skipped} ${plural(skipped, 'object', 'objects')} with their own look ${plural(skipped, 'was', 'were')} left as ${plural(skipped, 'it was', 'they were')}.`
      : '';
  return `${label}.${kept} Undo reverses it.`;
}

/** Restyles plain objects of the current slide or of every slide as one batch; the sentence to show. */
export function restyleToTheme(
  scope: 'slide' | 'course',
  slideId: string | null,
): { message: string; entry?: OperationLogEntry } {
  const documents = useDocumentStore();
  const doc = documents.doc;
  if (scope === 'slide' && !slideId) return { message: CHOOSE_SLIDE };
  if (!doc) return { message: 'Open a course first.' };
  let planned;
  try {
    planned = applyCourseLook(doc, scope === 'slide' ? { slideIds: [slideId] } : { allSlides: true });
  } catch (error) {
    return { message: error instanceof Error ? error.message : 'That change was not applied.' };
  }
  if (planned.ops.length === 0) return { message: restyleMessage(scope, planned.label, false, 0) };
  try {
    const entry = documents.edit(planned.label, planned.ops);
    return { message: restyleMessage(scope, planned.label, true, planned.skipped.length), entry };
  } catch (error) {
    return { message: error instanceof Error ? error.message : 'That change was not applied.' };
  }
}
