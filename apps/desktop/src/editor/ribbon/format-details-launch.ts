// Opening the format details window from a command: a value still being typed into the inspector is
// applied first, and the window opens only if the same course, slide and object are still selected
// afterwards, so it never reads a half-applied object or another one.
import { useDocumentStore } from '../../stores/document';
import { useInspectorDraftStore } from '../../stores/inspector-draft';
import { useSelectionStore } from '../../stores/selection';

export type FormatDetailsTab = 'fill' | 'line' | 'picture';

export async function openFormatDetails(tab: FormatDetailsTab): Promise<boolean> {
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const drafts = useInspectorDraftStore();
  const log = documents.log;
  const slideId = selection.currentSlideId;
  const objectId = selection.selectedObjectId;
  if (!(await drafts.settle())) return false;
  if (documents.log !== log || selection.currentSlideId !== slideId || selection.selectedObjectId !== objectId)
    return false;
  selection.openFormatPane(tab);
  return true;
}
