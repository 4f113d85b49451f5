// The editor's import report dialog: opened from the header while a course is open and nothing
// modal is busy; choosing an item closes it and selects that item.
import { ref } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';
import { ITEM_GONE, selectCourseItem, type SelectionLike } from './select-item';

export interface ReportHooks {
  doc(): JsonObject | undefined;
  /** Something modal or busy stands in the way. */
  blocked(): boolean;
  selection: SelectionLike;
  edit(label: string, ops: unknown[]): void;
  status(text: string): void;
}

export function useImportReport(hooks: ReportHooks) {
  const open = ref(false);
  return {
    open,
    show() {
      if (!hooks.doc() || hooks.blocked()) return;
      open.value = true;
    },
    close() {
      open.value = false;
    },
    target(id: string) {
      open.value = false;
      if (!selectCourseItem(hooks.doc(), id, hooks.selection)) hooks.status(ITEM_GONE);
    },
    edit: (label: string, ops: unknown[]) => hooks.edit(label, ops),
  };
}
