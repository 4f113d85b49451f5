// The open course as a value that changes with every batch: the document keeps its identity through
// edits, so a plain computed over it would never tell the page to draw again.
import { shallowRef, triggerRef, watch, type ShallowRef } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import { useDocumentStore } from '../stores/document';

export function useCourse(): Readonly<ShallowRef<JsonObject | undefined>> {
  const documents = useDocumentStore();
  const doc = shallowRef<JsonObject | undefined>(documents.doc);
  watch(
    () => [documents.doc, documents.changes] as const,
    () => {
      doc.value = documents.doc;
      triggerRef(doc);
    },
    { flush: 'sync' },
  );
  return doc;
}
